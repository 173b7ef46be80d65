// Port layout and URIs of the LV2 plug-in, shared by the DSP module, the UI
// module, the description generator and the tests.
//
// Control ports carry plain values in the parameters' units (dB, ms, s,
// ratio, Hz, %, factor, switch 0/1); the thirteen parameter ports follow the
// parameter index order.
#pragma once

#include <cstdint>

#include "plugin/params.h"

namespace vesk::lv2 {

#define VESK_LV2_URI "https://www.vesk.audio/plugins/orvo"
#define VESK_LV2_UI_URI VESK_LV2_URI "#ui"
#define VESK_LV2_STATE_KEY VESK_LV2_URI "#state"

enum Port : uint32_t {
    kInLeft = 0,
    kInRight = 1,
    kOutLeft = 2,
    kOutRight = 3,
    kKeyLeft = 4,
    kKeyRight = 5,
    kFirstParam = 6,  // parameter index i is port kFirstParam + i
    kLatency = kFirstParam + zovador::kParamCount,
    kGainReduction = kLatency + 1,
    kPortCount = kGainReduction + 1,
};

constexpr uint32_t paramPort(int index) { return kFirstParam + static_cast<uint32_t>(index); }
// Parameter index of a port, or -1.
constexpr int paramOfPort(uint32_t port) {
    return port >= kFirstParam && port < kLatency ? static_cast<int>(port - kFirstParam) : -1;
}

// Port symbols of the thirteen parameters, by index.
extern const char* const kParamSymbols[zovador::kParamCount];

}  // namespace vesk::lv2
