// Port layouts and URIs of the LV2 plug-ins (stereo, and mono), shared by
// the DSP module, the UI module, the description generator and the tests.
//
// Both plug-ins number the thirteen parameter ports 0..12 in parameter-index
// order, then the latency and gain-reduction outputs, then their audio
// ports, so one UI serves both. Control ports carry plain values in the
// parameters' units (dB, ms, s, ratio, Hz, %, switch 0/1), and Oversampling
// its position 1..3.
#pragma once

#include <cstdint>

#include "params/params.h"

namespace vesk::lv2 {

#define VESK_LV2_URI "https://www.vesk.audio/plugins/orvo"
#define VESK_LV2_MONO_URI "https://www.vesk.audio/plugins/orvo-mono"
#define VESK_LV2_UI_URI VESK_LV2_URI "#ui"
#define VESK_LV2_STATE_KEY VESK_LV2_URI "#state"

enum Port : uint32_t {
    kFirstParam = 0,  // parameter index i is port kFirstParam + i
    kLatency = kFirstParam + zovador::kParamCount,
    kGainReduction = kLatency + 1,
    kFirstAudio = kGainReduction + 1,
};

constexpr uint32_t paramPort(int index) { return kFirstParam + static_cast<uint32_t>(index); }
// Parameter index of a port, or -1.
constexpr int paramOfPort(uint32_t port) {
    return port < kLatency ? static_cast<int>(port - kFirstParam) : -1;
}

// The audio ports of one plug-in. A mono plug-in has one main input and one
// output (in[1] and out[1] repeat them) and, like the stereo one, a stereo
// key input.
struct Layout {
    const char* uri;
    int channels;
    uint32_t in[2];
    uint32_t out[2];
    uint32_t key[2];
    uint32_t portCount;
};

constexpr Layout kStereo{VESK_LV2_URI,
                         2,
                         {kFirstAudio, kFirstAudio + 1},
                         {kFirstAudio + 2, kFirstAudio + 3},
                         {kFirstAudio + 4, kFirstAudio + 5},
                         kFirstAudio + 6};
constexpr Layout kMono{VESK_LV2_MONO_URI,
                       1,
                       {kFirstAudio, kFirstAudio},
                       {kFirstAudio + 1, kFirstAudio + 1},
                       {kFirstAudio + 2, kFirstAudio + 3},
                       kFirstAudio + 4};

// Port value of parameter `index` at a normalized value: the plain value in
// the parameter's unit, except for Oversampling, whose port counts its
// positions 1, 2, 3 (OFF, 2x, 4x) so that a host that offers the integers of
// the port's range offers only positions. (Descriptions before it used the
// factor 0, 2, 4; each of those values still takes its position.)
double portValue(int index, double normalized);
// Normalized value of a port value, before the laws snap it.
double fromPortValue(int index, double value);

// Port symbols of the thirteen parameters, by index.
extern const char* const kParamSymbols[zovador::kParamCount];

}  // namespace vesk::lv2
