/*
 * Converts parameter values between normalized, plain and text form by the laws in the parameter
 * table. Snapping happens in valid(); plain() and format() pass through it on the way out and
 * parse() on the way in, so shown and typed values land on the same positions. The make-up
 * functions split one gain in dB over two parameters and map it to a knob. All of it works on its
 * arguments and constant tables, without shared state.
 */
#include "params/params.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>

namespace zovador {

// The rows are in index order and the named indices name them.
static_assert(kParams[VeskTarrow::kThreshold].id == 0 && kParams[VeskTarrow::kRatio].id == 4 &&
                  kParams[VeskTarrow::kCompressor].id == 10 && kParams[VeskTarrow::kBypass].id == kBypassId &&
                  kParams[VeskTarrow::kMakeupExtension].id == kMakeupExtensionId,
              "parameter rows out of index order");
static_assert(kParams[VeskTarrow::kBypass].flags & kFlagBypass, "Bypass is the host's bypass");

namespace {

// Nearest row by normalized value; a tie goes to the later row.
const Choice& nearestByNormalized(const ParamRow& row, double x) {
    const Choice* rows = row.choices;
    int best = 0;
    double bestDiff = std::fabs(rows[0].normalized - x);
    for (int r = 1; r < row.choiceCount; ++r) {
        const double d = std::fabs(rows[r].normalized - x);
        // The <= lets the later row win a tie, the opposite of detail::nearestByValue, which keeps
        // the earlier one.
        if (d <= bestDiff) {
            best = r;
            bestDiff = d;
        }
    }
    return rows[best];
}

bool inRange(int index) { return index >= 0 && index < kParamCount; }

// Case-insensitive comparison of `len` characters of `text` with the whole of `word`.
bool equalsNoCase(const wchar_t* text, size_t len, const wchar_t* word) {
    // `text` need not end at `len`, so the lengths are compared first; a word that is only a
    // beginning of the other does not match.
    if (std::wcslen(word) != len) return false;
    for (size_t i = 0; i < len; ++i) {
        if (std::towupper(static_cast<wint_t>(text[i])) != std::towupper(static_cast<wint_t>(word[i])))
            return false;
    }
    return true;
}

}  // namespace

int indexOfId(uint32_t id) {
    for (int index = 0; index < kParamCount; ++index)
        if (kParams[index].id == id) return index;
    return -1;
}

double valid(int index, double value) {
    if (!inRange(index)) return 0.0;
    // Infinities take the default too, rather than being clamped to an end of the range.
    if (!std::isfinite(value)) return defaults[index];
    const double c = detail::clamp01(value);
    const ParamRow& row = kParams[index];
    switch (row.kind) {
        case Kind::choice:
            // For Attack, 0.8 lies 0.033 from the row at 0.8333 and 0.133 from the one at 0.6667,
            // so it becomes 0.8333, which is 20 ms.
            return nearestByNormalized(row, c).normalized;
        case Kind::factor:
            // Halves round upwards here: 0.2 gives 0, 0.25 gives 0.5, 0.7 gives 0.5 and 0.75 gives
            // 1.
            return std::round(2.0 * c) / 2.0;
        case Kind::toggle:
            return c >= 0.5 ? 1.0 : 0.0;
        case Kind::continuous:
        case Kind::cutoff:
            break;
    }
    return c;
}

double plain(int index, double normalizedValue) {
    // Snapping comes first because some row laws rely on it: Oversampling compares with exactly 0
    // and 0.5.
    const double u = valid(index, normalizedValue);
    if (!inRange(index)) return u;  // 0.0
    const ParamRow& row = kParams[index];
    // Choice rows have a null `plain` pointer, so their value must come from the table before the
    // call below.
    if (row.kind == Kind::choice) return nearestByNormalized(row, u).value;
    return row.plain(u);
}

double normalized(int index, double p) {
    if (!std::isfinite(p)) return inRange(index) ? defaults[index] : 0.0;
    if (!inRange(index)) return 0.0;
    // The result is not yet snapped for every kind, but each row clamps or selects by itself.
    // Release at 5.9 s picks the 1.6 s row, since AUTO starts at 6.
    return kParams[index].normalized(p);
}

void format(int index, double normalizedValue, wchar_t* buffer, unsigned long size) {
    if (!buffer || size == 0) return;
    buffer[0] = 0;
    const double p = plain(index, normalizedValue);
    const double u = valid(index, normalizedValue);

    wchar_t digits[48];
    // Values this close to zero print as "0", not as an exponent form or "-0".
    std::swprintf(digits, 48, L"%.6g", std::fabs(p) < 5e-12 ? +0.0 : p);
    const wchar_t* d = digits;
    // Drops the zero before a decimal point, so 0.3 ms reads ".3 ms"; a lone "0" has no point and
    // stays.
    if (digits[0] == L'0' && digits[1] == L'.') d = digits + 1;

    // Formatted in full first, then cut to the caller's buffer, so a short
    // buffer gets the beginning of the text rather than nothing.
    wchar_t text[128];
    text[0] = 0;
    if (!inRange(index)) {
        std::swprintf(text, 128, L"%ls", d);
    } else {
        const ParamRow& row = kParams[index];
        switch (row.text) {
            case Text::decibels:
                std::swprintf(text, 128, L"%+.1f dB", p);
                // A value that rounds to zero keeps its sign in printf ("-0.0"
                // for -0.04); zero is printed as "+0.0 dB" whichever side it is.
                if (std::wcscmp(text, L"-0.0 dB") == 0) text[0] = L'+';
                break;
            case Text::percent:
                // a normalized -0.0 (which valid keeps) would print "-0%"
                std::swprintf(text, 128, L"%.0f%%", p == 0.0 ? 0.0 : p);
                break;
            case Text::keyword:
                std::swprintf(text, 128, L"%ls", u == 1.0 ? row.keywordOne : row.keywordZero);
                break;
            case Text::digits:
                // Release at 1.0 shows "AUTO" instead of "6 s". Ratio has a keyword for 1.0 as
                // well but showsOne is false, so it prints "40:1" and "X" is only accepted as
                // typed input.
                if (row.showsOne && u == 1.0)
                    std::swprintf(text, 128, L"%ls", row.keywordOne);
                else if (row.keywordZero && p == 0.0)
                    std::swprintf(text, 128, L"%ls", row.keywordZero);
                else
                    std::swprintf(text, 128, row.pattern, d);
                break;
        }
    }
    unsigned long i = 0;
    // Leaves room for the terminator: a buffer of 4 gets "+1." from "+1.0 dB".
    for (; i + 1 < size && text[i]; ++i) buffer[i] = text[i];
    buffer[i] = 0;
    buffer[size - 1] = 0;
}

// On failure `out` keeps its old value. Keywords are tried before numbers, and surrounding spaces
// are ignored in both cases.
bool parse(int32_t index, const wchar_t* text, double& out) {
    if (!inRange(index) || !text || !text[0]) return false;
    const wchar_t* begin = text;
    while (*begin && std::iswspace(static_cast<wint_t>(*begin))) ++begin;
    if (!*begin) return false;
    const wchar_t* end = begin + std::wcslen(begin);
    while (end > begin && std::iswspace(static_cast<wint_t>(end[-1]))) --end;
    const size_t len = static_cast<size_t>(end - begin);

    const ParamRow& row = kParams[index];
    if (row.keywordOne && equalsNoCase(begin, len, row.keywordOne)) {
        out = 1.0;
        return true;
    }
    if (row.keywordZero && equalsNoCase(begin, len, row.keywordZero)) {
        out = 0.0;
        return true;
    }

    std::wstring trimmed(begin, len);
    wchar_t* stop = nullptr;
    const double number = std::wcstod(trimmed.c_str(), &stop);
    // An unmoved `stop` means that no number was found; the finite test turns away typed "inf" and
    // "nan", which wcstod accepts.
    if (stop == trimmed.c_str() || !std::isfinite(number)) return false;
    const wchar_t* rest = stop;
    while (*rest && std::iswspace(static_cast<wint_t>(*rest))) ++rest;
    // Whatever follows the number must be the row's whole unit or nothing: Attack takes "3", "3ms"
    // and "3 MS" but refuses "3 s".
    const size_t restLen = std::wcslen(rest);
    // a row without a unit (the switches) takes no suffix at all
    if (restLen > 0 && (!row.unit || !equalsNoCase(rest, restLen, row.unit))) return false;
    // The typed number is a plain value, so it goes through the row's law and is then snapped. For
    // Ratio, "4.2" is nearest to 4 and gives 0.5.
    out = valid(index, normalized(index, number));
    return true;
}

// --- make-up laws ------------------------------------------------------------------

double makeupTotalDb(double m, double e) {
    // A non-finite gain adds 0 dB, not the -5 dB of the lower end. With m = 1 and e = 0.5 the
    // parts are 15 and 7.5, in total 22.5 dB.
    const double gainPart = !std::isfinite(m) ? 0.0 : (m < 0.0 ? -5.0 : (m < 1.0 ? m : 1.0) * 20.0 - 5.0);
    const double extensionPart = (!std::isfinite(e) || e < 0.0) ? 0.0 : (e < 1.0 ? e : 1.0) * 15.0;
    return gainPart + extensionPart;
}

bool makeupPairOf(double db, double& m, double& e) {
    if (!std::isfinite(db)) return false;
    const double d = std::clamp(db, -5.0, 30.0);
    // The gain takes everything up to 15 dB and the extension only the rest: 22.5 dB gives m = 20
    // / 20 = 1 and e = 7.5 / 15 = 0.5. On a false return neither output is written.
    m = std::clamp((std::min(d, 15.0) + 5.0) / 20.0, 0.0, 1.0);
    e = std::min(std::max(d - 15.0, 0.0) / 15.0, 1.0);
    return true;
}

double makeupKnobPosition(double db) {
    const double p = (db + 5.0) / 35.0;
    // The NaN test keeps NaN away from std::clamp, which needs ordered values; infinities end at 0
    // or 1.
    return std::isnan(p) ? p : std::clamp(p, 0.0, 1.0);
}

// Undoes makeupKnobPosition within the range: 0.5 gives 17.5 - 5 = 12.5 dB.
double makeupKnobDb(double v) { return v < 0.0 ? -5.0 : std::min(v, 1.0) * 35.0 - 5.0; }

}  // namespace zovador

namespace VeskText {

std::u16string utf16(const wchar_t* text) {
    std::u16string out;
    if (!text) return out;
    for (; *text; ++text) {
        const uint32_t cp = static_cast<uint32_t>(*text);
        // Where wchar_t has 16 bits this branch takes every unit, so existing surrogate pairs are
        // copied unchanged.
        if (cp <= 0xFFFF) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give 0xD83D; the low ten bits,
            // 0x200, give 0xDE00. The subtraction does not touch those low bits, so the second
            // line can skip it.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    return out;
}

}  // namespace VeskText
