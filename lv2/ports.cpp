/*
 * Converts between port and normalized values through the parameter laws, with Oversampling's
 * positions handled here.
 */
#include "lv2/ports.h"

#include <algorithm>
#include <cmath>

namespace vesk::lv2 {

double portValue(int index, double normalized) {
    if (index == VeskTarrow::kOversampling) return 1.0 + 2.0 * zovador::valid(index, normalized);
    return zovador::plain(index, normalized);
}

double fromPortValue(int index, double value) {
    if (index != VeskTarrow::kOversampling) return zovador::normalized(index, value);
    // Passed through, as clamping would turn infinity into a valid position.
    if (!std::isfinite(value)) return value;
    // 2.4 rounds to position 2 and gives 0.5; 7 is clamped to 3 and gives 1.0.
    return (std::clamp(std::round(value), 1.0, 3.0) - 1.0) / 2.0;
}

const char* const kParamSymbols[zovador::kParamCount] = {
    "threshold",    "makeup_gain", "attack",   "release",    "ratio",  "sidechain_hpf",    "mix",
    "oversampling", "external_sc", "mix_lock", "compressor", "bypass", "makeup_extension",
};

}  // namespace vesk::lv2
