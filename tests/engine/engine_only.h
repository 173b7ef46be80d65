// Fixture for tests of the engine on its own: an engine prepared for a rate
// and channel count and configured from parameter values, the way a plug-in
// format's glue drives it, without any plug-in format behind it.
#pragma once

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

}  // namespace enginetest
