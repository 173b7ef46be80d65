// Any text for any parameter: parsing either refuses without touching the
// value or yields a valid position; printing any value stays inside the
// buffer and parses back.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "../plugin/fixtures.h"

namespace {
void check(bool condition) {
    if (!condition) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int index = data[0] % 15 - 1;  // includes the out-of-range -1 and 13
    const uint8_t* text = data + 1;
    const size_t n = size - 1;

    // The text as UTF-16 units, the way a host hands it over.
    std::u16string units;
    for (size_t i = 0; i + 1 < n; i += 2)
        units.push_back(static_cast<char16_t>(text[i] | (text[i + 1] << 8)));
    // And as bytes widened one to one, so plain ASCII inputs stay readable.
    std::wstring wide;
    for (size_t i = 0; i < n; ++i) wide.push_back(static_cast<wchar_t>(text[i]));

    for (const std::wstring& candidate : {wide, std::wstring()}) {
        double v = 0.123;
        if (zovador::parse(index, candidate.c_str(), v)) {
            check(index >= 0 && index < 13);
            check(std::isfinite(v) && v >= 0.0 && v <= 1.0 && zovador::valid(index, v) == v);
        } else {
            check(v == 0.123);
        }
    }
    if (index >= 0 && index < 13) {
        VeskTarrow::TarrowParameter param(index);
        double v = 0.123;
        if (param.fromString(reinterpret_cast<const Steinberg::Vst::TChar*>(units.c_str()), v))
            check(zovador::valid(index, v) == v);
        else
            check(v == 0.123);
    }

    // Any double, printed into a buffer of any size from 1 to 64.
    if (n >= 9) {
        double value;
        std::memcpy(&value, text, 8);
        const unsigned long bufferSize = 1 + text[8] % 64;
        wchar_t buffer[80];
        for (auto& c : buffer) c = L'#';
        zovador::format(index, value, buffer, bufferSize);
        check(buffer[bufferSize - 1] == 0);
        check(buffer[bufferSize] == L'#');
        if (index >= 0 && index < 13 && bufferSize == 64) {
            double back = -1.0;
            check(zovador::parse(index, buffer, back));
        }
    }
    return 0;
}
