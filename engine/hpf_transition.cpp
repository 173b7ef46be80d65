/*
 * Designs a second-order high-pass and swaps a running filter's coefficients without a click. A
 * new set waits in pending until a chunk starts with no transition in progress, then goes into the
 * incoming slot. That slot runs unheard while warmup ramps, then fade raises its weight to 1, and
 * the slots trade places at a chunk's end.
 */
#include "engine/hpf_transition.h"

#include <cmath>

namespace VeskTarrow {

HpfCoefficients butterworthHighPass(double cutoff, double rate) {
    const double w = 2.0 * 3.14159265358979323846 * cutoff / rate;
    const double s = std::sin(w);
    const double c = std::cos(w);
    const double alpha = s / std::sqrt(2.0);
    const double n = 1.0 / (1.0 + alpha);
    HpfCoefficients h;
    h.c[0] = (1.0 + c) * 0.5 * n;
    h.c[1] = -(1.0 + c) * n;
    h.c[2] = h.c[0];
    h.c[3] = -2.0 * c * n;
    h.c[4] = (1.0 - alpha) * n;
    return h;
}

bool HpfTransition::request(const HpfCoefficients& set) {
    bool differs = false;
    // Negated equality, so that a NaN coefficient counts as a difference.
    for (int i = 0; i < 5; ++i)
        if (!(set.c[i] == requested.c[i])) differs = true;
    if (!differs) return false;
    requested = set;
    pending = set;
    pendingChange = true;
    return true;
}

void HpfTransition::beginChunkOrAdvance(int framesLeft) {
    if (chunkLeft == 0) {
        finishAtBoundary();
        chunkLeft = framesLeft < 128 ? framesLeft : 128;
        // Below 1 the fade still needs both slots, so a new set waits; requests made meanwhile
        // overwrite pending, and only the last is loaded.
        if (fade.value >= 1.0 && pendingChange) {
            HpfSlot& slot = slots[incoming];
            slot.set = pending;
            slot.identity = pending.isIdentity();
            for (HpfSection& section : slot.sections) {
                section.b0 = pending.c[0];
                section.b1 = pending.c[1];
                section.b2 = pending.c[2];
                section.a1 = pending.c[3];
                section.a2 = pending.c[4];
                section.s1 = section.s2 = 0.0;
            }
            pendingChange = false;
            // Both ramps are parked at 0 until advance sees a changed target: a warmup of length 4
            // gives four frames of weight 0, and the fade's first step falls on the fifth.
            warmup.value = warmup.lastTarget = warmup.step = 0.0;
            warmup.position = warmup.length;
            warmup.target = 1.0;
            fade.target = fade.value = fade.lastTarget = fade.step = 0.0;
            fade.position = fade.length;
            running = true;
            fadeArmed = true;
        }
    }
    weight = 1.0;
    if (!running) return;
    if (warmup.value < 1.0) {
        warmup.advance();
        weight = 0.0;
    } else {
        if (fadeArmed) {
            fade.target = 1.0;
            fadeArmed = false;
        }
        fade.advance();
        weight = fade.value;
    }
}

void HpfTransition::clearState() {
    for (HpfSlot& slot : slots)
        for (HpfSection& section : slot.sections) section.s1 = section.s2 = 0.0;
}

}  // namespace VeskTarrow
