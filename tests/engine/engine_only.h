// Fixture for tests of the engine on its own: an engine prepared for a rate
// and channel count and configured from parameter values, the way a plug-in
// format's glue drives it, without any plug-in format behind it.
#pragma once

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "params/params.h"

namespace enginetest {

struct Prepared {
    explicit Prepared(double rate = 48000.0, int channels = 2,
                      std::vector<std::pair<int, double>> settings = {}) {
        for (int i = 0; i < zovador::kParamCount; ++i) values[i] = zovador::defaults[i];
        for (auto& [index, v] : settings) values[index] = zovador::valid(index, v);
        prepared = engine.prepare(rate, channels);
        engine.configure(values);
        engine.clearRunningState();
    }
    // Reconfigures from `values`; true when the latency changed.
    bool configure() { return engine.configure(values); }

    VeskTarrow::Engine engine;
    double values[zovador::kParamCount];
    bool prepared = false;
};

// The block loops' input rule, for the frame-by-frame side: a sample that is
// not finite reads as 0, others are clamped to +-1e6.
inline double sanitized(float s) {
    if (!std::isfinite(s)) return 0.0;
    if (s > 1000000.0f) s = 1000000.0f;
    if (s < -1000000.0f) s = -1000000.0f;
    return static_cast<double>(s);
}

inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace enginetest
