// Sidechain high-pass with a click-free change of coefficients.
#pragma once

namespace VeskTarrow {

struct Ramp {
    int length = 1;
    double step = 1.0;
    void retime(int n);
};

struct HpfTransition {
    Ramp warmup;
    Ramp fade;
    double requested[5] = {1, 0, 0, 0, 0};
    double pending[5] = {1, 0, 0, 0, 0};
    bool pendingChange = false;
    int chunkLeft = 0;
    void clearState();
};

}  // namespace VeskTarrow
