/*
 * Presents one row of the parameter table to the host as an SDK parameter. The constructor copies
 * the row into the SDK's info structure; the conversions then pass the stored index to the zovador
 * functions, changing text between the host's UTF-16 and wchar_t on the way.
 */
#include <cwchar>
#include <string>

#include "plugin/tarrow.h"
#include "pluginterfaces/base/ustring.h"

namespace VeskTarrow {

// The table's flag bits are the SDK's.
static_assert(zovador::kFlagAutomate == ParameterInfo::kCanAutomate &&
                  zovador::kFlagList == ParameterInfo::kIsList &&
                  zovador::kFlagBypass == ParameterInfo::kIsBypass,
              "parameter flags differ from the SDK's");

TarrowParameter::TarrowParameter(int32_t idx) : index(idx) {
    const zovador::ParamRow& row = zovador::kParams[idx];
    const std::u16string title = VeskText::utf16(row.title);
    info.id = row.id;
    Steinberg::UString(info.title, str16BufferSize(String128)).assign(title.c_str());
    info.shortTitle[0] = 0;
    info.units[0] = 0;
    info.stepCount = row.stepCount;
    info.defaultNormalizedValue = row.defaultValue;
    info.unitId = kRootUnitId;
    info.flags = row.flags;
    valueNormalized = info.defaultNormalizedValue;
}

void TarrowParameter::toString(ParamValue normalized, String128 string) const {
    wchar_t buffer[128];
    std::wmemset(buffer, 0, 128);
    zovador::format(index, normalized, buffer, 128);
    const std::u16string text = VeskText::utf16(buffer);
    size_t i = 0;
    // Stopping at 127 units leaves the next loop at least one zero to write, which ends the
    // string.
    for (; i < 127 && i < text.size(); ++i) string[i] = static_cast<TChar>(text[i]);
    for (; i < 128; ++i) string[i] = 0;
}

bool TarrowParameter::fromString(const TChar* string, ParamValue& normalized) const {
    if (!string) return false;
    std::wstring text;
    for (const TChar* p = string; *p; ++p) {
        const uint32_t unit = static_cast<uint16_t>(*p);
        const uint32_t next = static_cast<uint16_t>(p[1]);
        // Joins a surrogate pair into one wchar_t: 0xD83D 0xDE00 gives 0x3D * 0x400 + 0x200 +
        // 0x10000 = 0x1F600. Reading p[1] stays inside the string because *p is not the
        // terminator. An unpaired half is passed on unchanged.
        if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            text.push_back(static_cast<wchar_t>((unit - 0xD800) * 0x400 + (next - 0xDC00) + 0x10000));
            ++p;
        } else {
            text.push_back(static_cast<wchar_t>(unit));
        }
    }
    return zovador::parse(index, text.c_str(), normalized);
}

ParamValue TarrowParameter::toPlain(ParamValue normalized) const { return zovador::plain(index, normalized); }

ParamValue TarrowParameter::toNormalized(ParamValue plain) const {
    return zovador::valid(index, zovador::normalized(index, plain));
}

}  // namespace VeskTarrow
