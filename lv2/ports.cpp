#include "lv2/ports.h"

namespace vesk::lv2 {

const char* const kParamSymbols[zovador::kParamCount] = {
    "threshold",    "makeup_gain", "attack",   "release",    "ratio",  "sidechain_hpf",    "mix",
    "oversampling", "external_sc", "mix_lock", "compressor", "bypass", "makeup_extension",
};

}  // namespace vesk::lv2
