// Parameter table and value laws: thirteen parameters, their ids, titles,
// defaults, the choice tables of the stepped ones, and the conversions
// between normalized values, plain values and text.
#pragma once

#include <cstdint>
#include <string>

namespace zovador {

constexpr int kParamCount = 13;

struct Choice {
    double normalized;
    double value;
    int32_t stop;  // index of the model's fixed law point, or -1
};

extern const Choice attackChoices[7];
extern const Choice releaseChoices[9];
extern const Choice ratioChoices[8];

extern const double defaults[kParamCount];

// Parameter index of a VST id, or -1 when the id belongs to no parameter.
int indexOfId(uint32_t id);

double valid(int index, double value);
double plain(int index, double normalized);
double normalized(int index, double plain);
void format(int index, double normalized, wchar_t* buffer, unsigned long size);
bool parse(int32_t index, const wchar_t* text, double& normalized);

// Total make-up gain in dB of a Makeup Gain and a Makeup Extension value:
// 20m - 5 plus 15e, each clamped to its range; a non-finite part counts as
// 0 dB, a negative gain as -5 dB, a negative extension as 0 dB.
double makeupTotalDb(double gainNormalized, double extensionNormalized);

}  // namespace zovador

namespace VeskTarrow {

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

extern const uint32_t kIds[zovador::kParamCount];
extern const wchar_t* const kTitles[zovador::kParamCount];

}  // namespace VeskTarrow

namespace VeskText {

// Null-terminated wide text to UTF-16; code points above 0xFFFF become
// surrogate pairs, nothing is validated.
std::u16string utf16(const wchar_t* text);

}  // namespace VeskText
