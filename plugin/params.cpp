/*
 * Converts parameter values between the host's 0..1 scale, real units and text. valid is the base
 * of the other conversions: it clamps a normalized value and snaps it to a position the parameter
 * can take, and plain and format start from its result. parse goes the other way, from text
 * through normalized and then valid, so typed numbers land on the same positions. The functions
 * keep no state and work from constant tables, selected by parameter index rather than by host id.
 */
#include "plugin/params.h"

#include <cmath>
#include <cwchar>
#include <cwctype>

namespace zovador {

// In the three choice tables both normalized and value rise from row to row. valid returns the
// normalized entry itself, so code may compare a snapped value with == against a table position.
const Choice attackChoices[7] = {
    {0.0, 0.1, 0},
    {0.16666666666666666, 0.3, 1},
    {0.3333333333333333, 1.0, 2},
    {0.5, 3.0, 3},
    {0.6666666666666666, 10.0, 4},
    {0.8333333333333334, 20.0, 5},
    {1.0, 30.0, 6},
};

const Choice releaseChoices[9] = {
    {0.0, 0.1, 0},
    {0.08333333333333333, 0.2, -1},
    {0.16666666666666666, 0.3, 1},
    {0.3333333333333333, 0.4, 2},
    {0.5, 0.6, 3},
    {0.6666666666666666, 0.8, 4},
    {0.8333333333333334, 1.2, 5},
    {0.9166666666666666, 1.6, -1},
    {1.0, 6.0, 6},
};

const Choice ratioChoices[8] = {
    {0.0, 1.5, 0},
    {0.16666666666666666, 2.0, 1},
    {0.3333333333333333, 3.0, 2},
    {0.5, 4.0, 3},
    {0.5833333333333334, 5.0, -1},
    {0.6666666666666666, 10.0, 4},
    {0.8333333333333334, 20.0, 5},
    {1.0, 40.0, 6},
};

// In parameter-index order, and already snapped, because valid returns an entry as it stands for
// non-finite input. Through plain they read +20 dB, 0 dB, 10 ms, the 6.0 row (AUTO), 2:1, filter
// off and 100 %; the rest are zero.
const double defaults[kParamCount] = {
    1.0, 0.25, 0.6666666666666666, 1.0, 0.16666666666666666, 0.0, 1.0,
    0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
};

namespace {

struct Table {
    const Choice* rows;
    int count;
};

bool tableOf(int index, Table& t) {
    switch (index) {
        case 2: t = {attackChoices, 7}; return true;
        case 3: t = {releaseChoices, 9}; return true;
        case 4: t = {ratioChoices, 8}; return true;
        default: return false;
    }
}

// Nearest row by normalized value; a tie goes to the later row.
const Choice& nearestByNormalized(const Table& t, double x) {
    int best = 0;
    double bestDiff = std::fabs(t.rows[0].normalized - x);
    for (int r = 1; r < t.count; ++r) {
        const double d = std::fabs(t.rows[r].normalized - x);
        if (d <= bestDiff) {
            best = r;
            bestDiff = d;
        }
    }
    return t.rows[best];
}

// Nearest row by plain value among the first `count` rows; a tie goes to
// the earlier row.
const Choice& nearestByValue(const Choice* rows, int count, double p) {
    int best = 0;
    double bestDiff = std::fabs(rows[0].value - p);
    for (int r = 1; r < count; ++r) {
        const double d = std::fabs(rows[r].value - p);
        if (d < bestDiff) {
            best = r;
            bestDiff = d;
        }
    }
    return rows[best];
}

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

bool inRange(int index) { return index >= 0 && index < kParamCount; }

// Must agree with the units format prints, or parse would refuse the program's own output. A null
// result means that no text may follow the number.
const wchar_t* unitSuffix(int index) {
    switch (index) {
        case 0: case 1: case 12: return L"dB";
        case 2: return L"ms";
        case 3: return L"s";
        case 4: return L":1";
        case 5: return L"Hz";
        case 6: return L"%";
        case 7: return L"x";
        default: return nullptr;
    }
}

void keywords(int index, const wchar_t*& one, const wchar_t*& zero) {
    one = nullptr;
    zero = nullptr;
    switch (index) {
        case 3: one = L"AUTO"; break;
        case 4: one = L"X"; break;
        case 5: case 7: zero = L"OFF"; break;
        case 8: case 11: one = L"ON"; zero = L"OFF"; break;
        case 9: one = L"LOCKED"; zero = L"FREE"; break;
        case 10: one = L"OUT"; zero = L"IN"; break;
        default: break;
    }
}

// Case-insensitive comparison of `len` characters of `text` with the whole of `word`.
bool equalsNoCase(const wchar_t* text, size_t len, const wchar_t* word) {
    if (std::wcslen(word) != len) return false;
    for (size_t i = 0; i < len; ++i) {
        if (std::towupper(static_cast<wint_t>(text[i])) != std::towupper(static_cast<wint_t>(word[i])))
            return false;
    }
    return true;
}

}  // namespace

// Ids and indices part after 10: id 11 is index 12, and index 11 has id 65536. Using an id
// directly as an index would mix up these two.
int indexOfId(uint32_t id) {
    if (id <= 10) return static_cast<int>(id);
    if (id == VeskTarrow::kMakeupExtensionId) return VeskTarrow::kMakeupExtension;
    if (id == VeskTarrow::kBypassId) return VeskTarrow::kBypass;
    return -1;
}

// Clamps first, then snaps. Attack at 0.4 lies 0.067 from the 1 ms row and 0.1 from the 3 ms row,
// so it becomes 0.3333333333333333. Snapping a snapped value changes nothing, which lets callers
// apply this repeatedly.
double valid(int index, double value) {
    if (!inRange(index)) return 0.0;
    if (!std::isfinite(value)) return defaults[index];
    const double c = clamp01(value);
    Table t;
    if (tableOf(index, t)) return nearestByNormalized(t, c).normalized;
    switch (index) {
        // Three positions, with halves rounded away from zero: 0.2 gives 0.0, 0.25 gives 0.5 and
        // 0.75 gives 1.0.
        case 7: return std::round(2.0 * c) / 2.0;
        case 8: case 9: case 10: case 11: return c >= 0.5 ? 1.0 : 0.0;
        default: return c;
    }
}

double plain(int index, double normalizedValue) {
    const double u = valid(index, normalizedValue);
    Table t;
    if (tableOf(index, t)) return nearestByNormalized(t, u).value;
    switch (index) {
        case 0: return 40.0 * u - 20.0;
        case 1: return 20.0 * u - 5.0;
        // The scale jumps at zero: exactly 0.0 means off, the smallest step above it is just over
        // 20 Hz, and 1.0 is 185 Hz.
        case 5: return u <= 0.0 ? 0.0 : 165.0 * u + 20.0;
        case 6: return 100.0 * u;
        case 7: return u == 0.0 ? 0.0 : (u == 0.5 ? 2.0 : 4.0);
        case 12: return 15.0 * u;
        default: return u;  // switches, and 0.0 for an unknown index
    }
}

double normalized(int index, double p) {
    if (!std::isfinite(p)) return inRange(index) ? defaults[index] : 0.0;
    if (!inRange(index)) return 0.0;
    switch (index) {
        case 0: return clamp01((p + 20.0) / 40.0);
        case 1: return clamp01((p + 5.0) / 20.0);
        case 2: return nearestByValue(attackChoices, 7, p).normalized;
        // The search leaves out the ninth row, so a long time does not slip into AUTO: 5.0 s picks
        // 1.6 s, although 6.0 is nearer. From 6.0 up the result is AUTO.
        case 3: return p >= 6.0 ? 1.0 : nearestByValue(releaseChoices, 8, p).normalized;
        // Distance is measured in plain units, and a tie keeps the lower ratio: 7.5 is 2.5 from
        // both 5 and 10 and gives 5.
        case 4: return nearestByValue(ratioChoices, 8, p).normalized;
        // Anything up to 20 Hz gives 0.0, which plain reads as off; 102.5 Hz gives 82.5 / 165 =
        // 0.5.
        case 5: return p <= 0.0 ? 0.0 : clamp01((p - 20.0) / 165.0);
        case 6: return clamp01(p / 100.0);
        case 7: return p < 1.0 ? 0.0 : (p < 3.0 ? 0.5 : 1.0);
        case 12: return clamp01(p / 15.0);
        default: return p >= 0.5 ? 1.0 : 0.0;  // 8 to 11
    }
}

void format(int index, double normalizedValue, wchar_t* buffer, unsigned long size) {
    if (!buffer || size == 0) return;
    buffer[0] = 0;
    const double p = plain(index, normalizedValue);
    const double u = valid(index, normalizedValue);

    wchar_t digits[48];
    // Values within 5e-12 of zero are printed as a plain 0, so neither a minus sign nor an
    // exponent from rounding residue appears.
    std::swprintf(digits, 48, L"%.6g", std::fabs(p) < 5e-12 ? +0.0 : p);
    const wchar_t* d = digits;
    // Drops the zero before the decimal point, so 0.3 shows as ".3". A lone "0" has no point after
    // it and stays whole.
    if (digits[0] == L'0' && digits[1] == L'.') d = digits + 1;

    // Formatted in full first, then cut to the caller's buffer, so a short
    // buffer gets the beginning of the text rather than nothing.
    wchar_t text[128];
    text[0] = 0;
    switch (index) {
        case 0: case 1: case 12:
            std::swprintf(text, 128, L"%+.1f dB", p);
            // A value that rounds to zero keeps its sign in printf ("-0.0"
            // for -0.04); zero is printed as "+0.0 dB" whichever side it is.
            if (std::wcscmp(text, L"-0.0 dB") == 0) text[0] = L'+';
            break;
        case 2: std::swprintf(text, 128, L"%ls ms", d); break;
        case 3:
            if (u == 1.0) std::swprintf(text, 128, L"AUTO");
            else std::swprintf(text, 128, L"%ls s", d);
            break;
        case 4: std::swprintf(text, 128, L"%ls:1", d); break;
        case 5:
            if (p == 0.0) std::swprintf(text, 128, L"OFF");
            else std::swprintf(text, 128, L"%ls Hz", d);
            break;
        case 6: std::swprintf(text, 128, L"%.0f%%", p); break;
        case 7:
            if (p == 0.0) std::swprintf(text, 128, L"OFF");
            else std::swprintf(text, 128, L"%lsx", d);
            break;
        case 8: case 11: std::swprintf(text, 128, L"%ls", u == 1.0 ? L"ON" : L"OFF"); break;
        case 9: std::swprintf(text, 128, L"%ls", u == 1.0 ? L"LOCKED" : L"FREE"); break;
        case 10: std::swprintf(text, 128, L"%ls", u == 1.0 ? L"OUT" : L"IN"); break;
        default: std::swprintf(text, 128, L"%ls", d); break;
    }
    // The i + 1 < size test keeps room for the terminator; with size 1 nothing is copied and the
    // text is empty.
    unsigned long i = 0;
    for (; i + 1 < size && text[i]; ++i) buffer[i] = text[i];
    buffer[i] = 0;
    buffer[size - 1] = 0;
}

double makeupTotalDb(double m, double e) {
    // For example, m = 0.25 gives 0 dB and e = 0.5 adds 7.5 dB. Non-finite input is sorted out
    // before the comparisons, so negative infinity counts as 0 dB and not as -5 dB.
    const double gainPart = !std::isfinite(m) ? 0.0 : (m < 0.0 ? -5.0 : (m < 1.0 ? m : 1.0) * 20.0 - 5.0);
    const double extensionPart = (!std::isfinite(e) || e < 0.0) ? 0.0 : (e < 1.0 ? e : 1.0) * 15.0;
    return gainPart + extensionPart;
}

// Tries the parameter's keywords first, then a number with an optional unit. Surrounding spaces
// and letter case do not matter. On failure out keeps its former value.
bool parse(int32_t index, const wchar_t* text, double& out) {
    if (!inRange(index) || !text || !text[0]) return false;
    const wchar_t* begin = text;
    while (*begin && std::iswspace(static_cast<wint_t>(*begin))) ++begin;
    if (!*begin) return false;
    const wchar_t* end = begin + std::wcslen(begin);
    while (end > begin && std::iswspace(static_cast<wint_t>(end[-1]))) --end;
    const size_t len = static_cast<size_t>(end - begin);

    const wchar_t* one;
    const wchar_t* zero;
    keywords(index, one, zero);
    if (one && equalsNoCase(begin, len, one)) {
        out = 1.0;
        return true;
    }
    if (zero && equalsNoCase(begin, len, zero)) {
        out = 0.0;
        return true;
    }

    std::wstring trimmed(begin, len);
    wchar_t* stop = nullptr;
    const double number = std::wcstod(trimmed.c_str(), &stop);
    // No digits consumed means there was no number. wcstod also accepts words such as "inf" and
    // "nan", which the finite test turns away.
    if (stop == trimmed.c_str() || !std::isfinite(number)) return false;
    const wchar_t* rest = stop;
    while (*rest && std::iswspace(static_cast<wint_t>(*rest))) ++rest;
    const size_t restLen = std::wcslen(rest);
    if (restLen > 0) {
        const wchar_t* unit = unitSuffix(index);
        // The remainder must be the whole unit: for the ratio "4:1" leaves ":1" and passes, while
        // "4:2" is refused.
        if (!unit || !equalsNoCase(rest, restLen, unit)) return false;
    }
    // Out-of-range numbers are pulled in rather than refused: an attack of "12 ms" becomes the 10
    // ms row, and "500" the 30 ms row.
    out = valid(index, normalized(index, number));
    return true;
}

}  // namespace zovador

namespace VeskTarrow {

// The inverse of indexOfId; the two must change together.
const uint32_t kIds[zovador::kParamCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 65536, 11};

const wchar_t* const kTitles[zovador::kParamCount] = {
    L"Threshold", L"Makeup Gain", L"Attack", L"Release", L"Ratio",
    L"Sidechain HPF", L"Dry/Wet Mix", L"Oversampling", L"External S/C",
    L"Mix Lock", L"Compressor", L"Bypass", L"Makeup Extension",
};

}  // namespace VeskTarrow

namespace VeskText {

std::u16string utf16(const wchar_t* text) {
    std::u16string out;
    if (!text) return out;
    for (; *text; ++text) {
        const uint32_t cp = static_cast<uint32_t>(*text);
        if (cp <= 0xFFFF) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // The low ten bits can be taken from cp directly because 0x10000 has none set: 0x1F600
            // becomes 0xD83D 0xDE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    return out;
}

}  // namespace VeskText
