// Parameter table and value laws: one row per parameter (id, title, default,
// steps, flags, the law between normalized and plain values, unit suffix,
// keywords, choice table), the make-up laws, and the conversions between
// normalized values, plain values and text. Plain C++ with no SDK or
// platform header: the shell, the engine, the editor and the panel all use it.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace VeskTarrow {

// Parameter index: the row of the table, and the index of every
// per-parameter array (mailbox, state stream, laws). The host's ids are in
// the rows; they equal the index except for Bypass and Makeup Extension.
enum ParamIndex : int {
    kThreshold = 0,
    kMakeupGain = 1,
    kAttack = 2,
    kRelease = 3,
    kRatio = 4,
    kSidechainHpf = 5,
    kMix = 6,
    kOversampling = 7,
    kExternalSc = 8,
    kMixLock = 9,
    kCompressor = 10,
    kBypass = 11,
    kMakeupExtension = 12,
};

constexpr uint32_t kBypassId = 65536;
constexpr uint32_t kMakeupExtensionId = 11;

}  // namespace VeskTarrow

namespace zovador {

constexpr int kParamCount = 13;

struct Choice {
    double normalized;
    double value;
    int32_t stop;  // index of the model's fixed law point, or -1
};

inline constexpr Choice attackChoices[7] = {
    {0.0, 0.1, 0},  {0.16666666666666666, 0.3, 1}, {0.3333333333333333, 1.0, 2},
    {0.5, 3.0, 3},  {0.6666666666666666, 10.0, 4}, {0.8333333333333334, 20.0, 5},
    {1.0, 30.0, 6},
};

// The last row is AUTO, the model's automatic release.
inline constexpr Choice releaseChoices[9] = {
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

inline constexpr Choice ratioChoices[8] = {
    {0.0, 1.5, 0},
    {0.16666666666666666, 2.0, 1},
    {0.3333333333333333, 3.0, 2},
    {0.5, 4.0, 3},
    {0.5833333333333334, 5.0, -1},
    {0.6666666666666666, 10.0, 4},
    {0.8333333333333334, 20.0, 5},
    {1.0, 40.0, 6},
};

// How a row's normalized values are snapped and shown.
enum class Kind : uint8_t {
    continuous,  // any value in 0..1; shown as its plain value
    choice,      // the positions of the row's choice table
    cutoff,      // continuous, with 0 as off
    factor,      // 0, 0.5 or 1 (off, 2x, 4x)
    toggle,      // 0 or 1
};

// How a row's value is printed.
enum class Text : uint8_t {
    decibels,  // "%+.1f dB" of the plain value
    percent,   // "%.0f%%" of the plain value
    digits,    // the row's pattern with the plain value's digits ("%.6g")
    keyword,   // the row's keywords for 1 and 0
};

// Bits of ParamRow::flags, with the values of the host interface's
// parameter flags.
constexpr int32_t kFlagAutomate = 1;
constexpr int32_t kFlagList = 1 << 3;
constexpr int32_t kFlagBypass = 1 << 16;

struct ParamRow {
    uint32_t id;
    const wchar_t* title;
    double defaultValue;
    int32_t stepCount;
    int32_t flags;  // kFlag bits
    Kind kind;
    const Choice* choices;  // for Kind::choice
    int32_t choiceCount;
    // Plain value of a valid normalized value (not used for Kind::choice),
    // and normalized value of a finite plain value, before snapping.
    double (*plain)(double u);
    double (*normalized)(double p);
    Text text;
    const wchar_t* pattern;  // for Text::digits
    const wchar_t* unit;     // accepted after a typed number; null: none
    // Whole texts typed for 1.0 and 0.0 (null: none). A row with a zero
    // keyword shows it for a plain value of 0; showsOne shows the one
    // keyword for 1.0.
    const wchar_t* keywordOne;
    const wchar_t* keywordZero;
    bool showsOne;
};

namespace detail {

inline double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Nearest row by plain value among the first `count` rows; a tie goes to
// the earlier row.
inline const Choice& nearestByValue(const Choice* rows, int count, double p) {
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

inline double toggleFrom(double p) { return p >= 0.5 ? 1.0 : 0.0; }

}  // namespace detail

using VeskTarrow::kBypassId;
using VeskTarrow::kMakeupExtensionId;

// clang-format off
inline constexpr ParamRow kParams[kParamCount] = {
    {0, L"Threshold", 1.0, 0, kFlagAutomate, Kind::continuous, nullptr, 0,
     [](double u) { return 40.0 * u - 20.0; },
     [](double p) { return detail::clamp01((p + 20.0) / 40.0); },
     Text::decibels, nullptr, L"dB", nullptr, nullptr, false},
    {1, L"Makeup Gain", 0.25, 0, kFlagAutomate, Kind::continuous, nullptr, 0,
     [](double u) { return 20.0 * u - 5.0; },
     [](double p) { return detail::clamp01((p + 5.0) / 20.0); },
     Text::decibels, nullptr, L"dB", nullptr, nullptr, false},
    {2, L"Attack", 0.6666666666666666, 6, kFlagAutomate | kFlagList, Kind::choice, attackChoices, 7,
     nullptr,
     [](double p) { return detail::nearestByValue(attackChoices, 7, p).normalized; },
     Text::digits, L"%ls ms", L"ms", nullptr, nullptr, false},
    // AUTO (6.0 s in the table) is reached only by values from 6 s up
    {3, L"Release", 1.0, 0, kFlagAutomate, Kind::choice, releaseChoices, 9,
     nullptr,
     [](double p) { return p >= 6.0 ? 1.0 : detail::nearestByValue(releaseChoices, 8, p).normalized; },
     Text::digits, L"%ls s", L"s", L"AUTO", nullptr, true},
    {4, L"Ratio", 0.16666666666666666, 0, kFlagAutomate, Kind::choice, ratioChoices, 8,
     nullptr,
     [](double p) { return detail::nearestByValue(ratioChoices, 8, p).normalized; },
     Text::digits, L"%ls:1", L":1", L"X", nullptr, false},
    // every cutoff up to 20 Hz is off
    {5, L"Sidechain HPF", 0.0, 0, kFlagAutomate, Kind::cutoff, nullptr, 0,
     [](double u) { return u <= 0.0 ? 0.0 : 165.0 * u + 20.0; },
     [](double p) { return p <= 0.0 ? 0.0 : detail::clamp01((p - 20.0) / 165.0); },
     Text::digits, L"%ls Hz", L"Hz", nullptr, L"OFF", false},
    {6, L"Dry/Wet Mix", 1.0, 0, kFlagAutomate, Kind::continuous, nullptr, 0,
     [](double u) { return 100.0 * u; },
     [](double p) { return detail::clamp01(p / 100.0); },
     Text::percent, nullptr, L"%", nullptr, nullptr, false},
    {7, L"Oversampling", 0.0, 2, kFlagAutomate | kFlagList, Kind::factor, nullptr, 0,
     [](double u) { return u == 0.0 ? 0.0 : (u == 0.5 ? 2.0 : 4.0); },
     [](double p) { return p < 1.0 ? 0.0 : (p < 3.0 ? 0.5 : 1.0); },
     Text::digits, L"%lsx", L"x", nullptr, L"OFF", false},
    {8, L"External S/C", 0.0, 1, kFlagAutomate | kFlagList, Kind::toggle, nullptr, 0,
     [](double u) { return u; }, detail::toggleFrom,
     Text::keyword, nullptr, nullptr, L"ON", L"OFF", true},
    {9, L"Mix Lock", 0.0, 1, kFlagAutomate | kFlagList, Kind::toggle, nullptr, 0,
     [](double u) { return u; }, detail::toggleFrom,
     Text::keyword, nullptr, nullptr, L"LOCKED", L"FREE", true},
    {10, L"Compressor", 0.0, 1, kFlagAutomate | kFlagList, Kind::toggle, nullptr, 0,
     [](double u) { return u; }, detail::toggleFrom,
     Text::keyword, nullptr, nullptr, L"OUT", L"IN", true},
    {kBypassId, L"Bypass", 0.0, 1, kFlagAutomate | kFlagList | kFlagBypass, Kind::toggle, nullptr, 0,
     [](double u) { return u; }, detail::toggleFrom,
     Text::keyword, nullptr, nullptr, L"ON", L"OFF", true},
    {kMakeupExtensionId, L"Makeup Extension", 0.0, 0, kFlagAutomate, Kind::continuous, nullptr, 0,
     [](double u) { return 15.0 * u; },
     [](double p) { return detail::clamp01(p / 15.0); },
     Text::decibels, nullptr, L"dB", nullptr, nullptr, false},
};

inline constexpr double defaults[kParamCount] = {
    kParams[0].defaultValue, kParams[1].defaultValue, kParams[2].defaultValue, kParams[3].defaultValue,
    kParams[4].defaultValue, kParams[5].defaultValue, kParams[6].defaultValue, kParams[7].defaultValue,
    kParams[8].defaultValue, kParams[9].defaultValue, kParams[10].defaultValue, kParams[11].defaultValue,
    kParams[12].defaultValue,
};
// clang-format on

// Parameter index of a VST id, or -1 when the id belongs to no parameter.
int indexOfId(uint32_t id);

double valid(int index, double value);
double plain(int index, double normalized);
double normalized(int index, double plain);
void format(int index, double normalized, wchar_t* buffer, unsigned long size);
bool parse(int32_t index, const wchar_t* text, double& normalized);

// --- make-up laws ----------------------------------------------------------------
// One make-up control of -5..+30 dB is spread over Makeup Gain (-5..+15 dB)
// and Makeup Extension (0..+15 dB).

// Total make-up gain in dB of a Makeup Gain and a Makeup Extension value:
// 20m - 5 plus 15e, each clamped to its range; a non-finite part counts as
// 0 dB, a negative gain as -5 dB, a negative extension as 0 dB.
double makeupTotalDb(double gainNormalized, double extensionNormalized);

// The inverse: the pair for a total in dB (clamped to -5..+30), Makeup Gain
// first up to +15 dB, the extension above. False for a non-finite total.
bool makeupPairOf(double db, double& gainNormalized, double& extensionNormalized);

// Position 0..1 of the editor's make-up knob for a total in dB: (dB + 5) / 35,
// clamped; a NaN stays NaN.
double makeupKnobPosition(double db);

// The total in dB for a knob position (below 0: -5 dB, above 1: +30 dB).
double makeupKnobDb(double position);

}  // namespace zovador

namespace VeskTarrow {

inline constexpr uint32_t kIds[zovador::kParamCount] = {
    zovador::kParams[0].id,  zovador::kParams[1].id, zovador::kParams[2].id,  zovador::kParams[3].id,
    zovador::kParams[4].id,  zovador::kParams[5].id, zovador::kParams[6].id,  zovador::kParams[7].id,
    zovador::kParams[8].id,  zovador::kParams[9].id, zovador::kParams[10].id, zovador::kParams[11].id,
    zovador::kParams[12].id,
};

inline constexpr const wchar_t* kTitles[zovador::kParamCount] = {
    zovador::kParams[0].title,  zovador::kParams[1].title,  zovador::kParams[2].title,
    zovador::kParams[3].title,  zovador::kParams[4].title,  zovador::kParams[5].title,
    zovador::kParams[6].title,  zovador::kParams[7].title,  zovador::kParams[8].title,
    zovador::kParams[9].title,  zovador::kParams[10].title, zovador::kParams[11].title,
    zovador::kParams[12].title,
};

}  // namespace VeskTarrow

namespace VeskText {

// Null-terminated wide text to UTF-16; code points above 0xFFFF become
// surrogate pairs, nothing is validated.
std::u16string utf16(const wchar_t* text);

}  // namespace VeskText
