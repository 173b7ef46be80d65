// The compressor as the LV2 plug-in drives it: plain channel pointers, a
// frame count and the thirteen normalized values, read once per call. No
// SDK or LV2 type appears here.
#pragma once

#include <cstdint>
#include <memory>

#include "plugin/params.h"

namespace vesk::lv2 {

class Processor {
public:
    // Null when the rate is outside 8 kHz .. 384 kHz or the filters cannot be
    // designed for it.
    static std::unique_ptr<Processor> create(double sampleRate);
    virtual ~Processor() = default;

    // Takes the values and clears the running state (filters, envelopes,
    // the dry delay), as a host's activation does.
    virtual void activate(const double (&values)[zovador::kParamCount]) = 0;

    // Runs `frames` frames. `in` and `out` are the two main channels, `key`
    // the two key channels (any pointer may be null: a missing input reads
    // as silence, a missing output leaves the call without effect). The
    // values apply from the first frame; with `keyActive` the key input
    // drives the detector. Never allocates, locks or waits.
    virtual void run(const float* const in[2], float* const out[2], const float* const key[2],
                     uint32_t frames, const double (&values)[zovador::kParamCount], bool keyActive) = 0;

    // Latency of the configuration of the last run (or activation), frames.
    virtual int32_t latency() const = 0;
    // Gain reduction of the last frame, dB, 0 to 40.
    virtual double meterDb() const = 0;
};

}  // namespace vesk::lv2
