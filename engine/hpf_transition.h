// Sidechain high-pass with a click-free change of coefficients: two filter
// slots, a warm-up of the new slot and a linear cross-fade.
#pragma once

#include <cmath>

namespace VeskTarrow {

// A coefficient set: b0, b1, b2, a1, a2 (a0 = 1).
struct HpfCoefficients {
    double c[5];
    bool isIdentity() const {
        return c[0] == 1.0 && c[1] == 0.0 && c[2] == 0.0 && c[3] == 0.0 && c[4] == 0.0;
    }
};

constexpr HpfCoefficients kHpfIdentity = {{1.0, 0.0, 0.0, 0.0, 0.0}};

// Second-order high-pass of the bilinear transform with quality 1/sqrt(2) at
// `cutoff` Hz for sample rate `rate`.
HpfCoefficients butterworthHighPass(double cutoff, double rate);

// Linear ramp towards `target`, `length` advances from start to end.
struct Ramp {
    double target = 1.0;
    double value = 1.0;
    double lastTarget = 1.0;
    double step = 0.0;
    double inverseLength = 1.0;
    int position = 1;
    int length = 1;

    // New length (at least 1); drops a ramp in progress and sits at the target.
    void retime(int n) {
        length = n < 1 ? 1 : n;
        inverseLength = 1.0 / length;
        position = length;
        value = lastTarget = target;
        step = 0.0;
    }

    void advance() {
        if (target != lastTarget) {
            lastTarget = target;
            step = (target - value) * inverseLength;
            position = 0;
        }
        if (position < length) {
            position += 1;
            if (position < length)
                value += step;
            else
                value = target;
        }
    }
};

// One channel's biquad, transposed direct form II.
struct HpfSection {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    __attribute__((always_inline)) double step(double x) {
        const double y = b0 * x + s1;
        s1 = b1 * x + s2 - a1 * y;
        s2 = b2 * x - a2 * y;
        // A state that has decayed to far below anything the detector can
        // tell from silence is set to zero, so that a long silence never
        // leaves the filter running on denormal numbers.
        s1 = std::fabs(s1) < kFlushLevel ? 0.0 : s1;
        s2 = std::fabs(s2) < kFlushLevel ? 0.0 : s2;
        return y;
    }

    static constexpr double kFlushLevel = 1e-25;
};

struct HpfSlot {
    HpfCoefficients set = kHpfIdentity;  // used to recognise the identity
    HpfSection sections[2];
    bool identity = true;  // set is exactly the identity

    double step(double x, unsigned long channel) { return identity ? x : sections[channel].step(x); }
};

struct HpfTransition {
    HpfSlot slots[2];
    HpfCoefficients requested = kHpfIdentity;
    HpfCoefficients pending = kHpfIdentity;
    Ramp warmup;
    Ramp fade;
    int active = 0;
    int incoming = 1;
    int chunkLeft = 0;
    bool pendingChange = false;
    bool running = false;
    bool fadeArmed = false;
    double weight = 1.0;

    // Stores a newly computed set; a set equal to the last one changes nothing.
    // True when it differed.
    bool request(const HpfCoefficients& set);

    // Once per base-rate frame, before the channels; framesLeft counts this frame.
    void beginFrame(int framesLeft) {
        if (chunkLeft != 0 && !running) {
            weight = 1.0;  // inside a chunk with nothing to fade
            return;
        }
        beginChunkOrAdvance(framesLeft);
    }

    double process(double x, unsigned long channel) {
        if (!running) return slots[active].step(x, channel);
        const double yNew = slots[incoming].step(x, channel);
        const double yOld = slots[active].step(x, channel);
        return weight * yNew + (1.0 - weight) * yOld;
    }

    // After each processed (not bypassed) frame: counts the chunk down and
    // ends a completed transition at the chunk's end.
    void endFrame() {
        chunkLeft -= 1;
        finishAtBoundary();
    }

    // Clears the four section states; keeps coefficients, ramps and flags.
    void clearState();

private:
    void beginChunkOrAdvance(int framesLeft);

    void finishAtBoundary() {
        if (chunkLeft == 0 && running && fade.value >= 1.0) {
            const int t = active;
            active = incoming;
            incoming = t;
            running = false;
        }
    }
};

}  // namespace VeskTarrow
