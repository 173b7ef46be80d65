// The filter state of the oversampling loop that runs a mono main's stages
// across time (Engine::monoOversampledWide): each stage's interpolator input
// and decimator phases as linear buffers that keep their last window before
// the next samples. The loop keeps them from one run to the next; whatever
// else reads or writes the cascade's rings puts them back first.
#pragma once

#include <cstring>

#include "engine/oversampling.h"

namespace VeskTarrowTrueOS {

struct MonoHistories {
    // Frames per segment of the loop.
    static constexpr int kSegment = 64;
    // New samples start at kHistory (kOddHistory for the odd phase), after
    // the window before them: 2b + 2 samples (b + 1 odd ones).
    static constexpr int kHistory = 64;
    static constexpr int kOddHistory = 32;
    static_assert(kMaxWindow <= kHistory && kMaxHalf + 1 <= kOddHistory, "room for a window");
    // Readable samples after the last new one: the loop's sums take 16
    // outputs per turn.
    static constexpr int kPad = 16;
    // A stage takes up to two samples per frame.
    static constexpr int kLength = kHistory + 2 * kSegment + kPad;
    static constexpr int kOddLength = kOddHistory + 2 * kSegment + kPad;

    // Per stage: the doubled interpolator input, the decimator's even and
    // odd phases.
    alignas(32) float up[2][kLength];
    alignas(32) float even[2][kLength];
    alignas(32) float odd[2][kOddLength];
    // The main lanes of the two-sample alignment delay (two stages).
    float align[2] = {0.0f, 0.0f};
    // Samples per stage since load, modulo its window (which b + 1 divides).
    int taken[2] = {0, 0};
    int stages = 0;
    // The histories hold the state and the rings' memory is stale.
    bool out = false;

    // Takes the rings of a mono cascade whose interpolator rings repeat
    // their main lane in the detector lane.
    void load(const Cascade& c) {
        stages = c.stages;
        for (int s = 0; s < stages; ++s) {
            const StageState& state = c.state[s];
            const int b = c.coefficients[s].half;
            const int window = 2 * b + 2;
            const float(*ring)[kMainLanes] = state.upPairs();
            for (int t = 0; t < window; ++t) {
                up[s][kHistory - window + t] = ring[state.upPos + t][0];
                even[s][kHistory - window + t] = state.down[state.downPos + t][0];
            }
            for (int t = 0, j = state.oddIndex; t <= b; ++t, j = j == 0 ? b : j - 1)
                odd[s][kOddHistory - (b + 1) + t] = state.odd[j][0];
            taken[s] = 0;
        }
        align[0] = c.align[0][0];
        align[1] = c.align[1][0];
        out = true;
    }

    // Back into the rings, at the positions that as many single steps would
    // have left: the interpolators' detector lane repeats the main lane, the
    // decimators' second lane is 0 (as the frame path leaves a mono cascade).
    void put(Cascade& c) {
        if (!out) return;
        out = false;
        for (int s = 0; s < stages; ++s) {
            StageState& state = c.state[s];
            const int b = c.coefficients[s].half;
            const int window = 2 * b + 2;
            auto toRing = [&](const float* from, float(*ring)[kMainLanes], int& pos, bool twin) {
                const int moved = (pos + taken[s]) % window;
                for (int t = 0; t < window; ++t) {
                    const float v = from[kHistory - window + t];
                    const int q = moved + t < window ? moved + t : moved + t - window;
                    ring[q][0] = ring[q + window][0] = v;
                    ring[q][1] = ring[q + window][1] = twin ? v : 0.0f;
                }
                pos = moved;
            };
            toRing(up[s], state.upPairs(), state.upPos, true);
            toRing(even[s], state.down, state.downPos, false);
            const int turn = b + 1;
            const int oddIndex = ((state.oddIndex - taken[s] % turn) % turn + turn) % turn;
            for (int t = 0, j = oddIndex; t <= b; ++t, j = j == 0 ? b : j - 1) {
                state.odd[j][0] = odd[s][kOddHistory - turn + t];
                state.odd[j][1] = 0.0f;
            }
            state.oddIndex = oddIndex;
        }
        if (stages == 2) {
            for (int k = 0; k < 2; ++k) {
                const float full[kLanes] = {align[k], align[k], 0.0f, 0.0f};
                std::memcpy(c.align[k], full, sizeof full);
            }
        }
    }

    // Forgets the histories, for rings that were cleared meanwhile.
    void drop() { out = false; }
};

}  // namespace VeskTarrowTrueOS
