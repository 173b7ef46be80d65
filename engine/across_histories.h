// The filter state of the oversampling loop that runs the stages across time
// (Engine::acrossFrames): per stage and channel the interpolator input (the
// main's, and the detector's when it is not the main signal) and the
// decimator phases as linear buffers that keep their last window before the
// next samples. The
// loop keeps them from one run to the next; whatever else reads or writes the
// cascade's rings puts them back first.
#pragma once

#include <cstring>

#include "engine/oversampling.h"

namespace VeskTarrowTrueOS {

struct AcrossHistories {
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

    // Per stage and channel: the doubled interpolator input, the decimator's
    // even and odd phases.
    alignas(32) float up[2][2][kLength];
    alignas(32) float even[2][2][kLength];
    alignas(32) float odd[2][2][kOddLength];
    // The detector's doubled interpolator input, while `separate`.
    alignas(32) float upDetector[2][2][kLength];
    // Per channel the main lane of the two-sample alignment delay (two
    // stages), and its detector lane while `separate`.
    float align[2][2] = {};
    float alignDetector[2][2] = {};
    // The detector lanes are held in upDetector and alignDetector; else they
    // repeat the main lanes.
    bool separate = false;
    // Samples per stage since load, modulo its window (which b + 1 divides).
    int taken[2] = {0, 0};
    // The histories hold the state and the rings' memory is stale.
    bool out = false;

    // Takes the rings of a cascade: with ownDetector its interpolators'
    // detector lanes too, else they must repeat the main lanes. Its stage and
    // channel count stay as they are while the histories are out (a new one
    // clears the filters).
    void load(const Cascade& c, bool ownDetector) {
        const int stages = c.stages, channels = c.channels;
        for (int s = 0; s < stages; ++s) {
            const StageState& state = c.state[s];
            const int b = c.coefficients[s].half;
            const int window = 2 * b + 2;
            for (int ch = 0; ch < channels; ++ch) {
                for (int t = 0; t < window; ++t) {
                    const int r = state.upPos + t;
                    up[s][ch][kHistory - window + t] =
                        channels == 2 ? state.up[r][ch] : state.upPairs()[r][0];
                    if (ownDetector)
                        upDetector[s][ch][kHistory - window + t] =
                            channels == 2 ? state.up[r][2 + ch] : state.upPairs()[r][1];
                    even[s][ch][kHistory - window + t] = state.down[state.downPos + t][ch];
                }
                for (int t = 0, j = state.oddIndex; t <= b; ++t, j = j == 0 ? b : j - 1)
                    odd[s][ch][kOddHistory - (b + 1) + t] = state.odd[j][ch];
            }
            taken[s] = 0;
        }
        for (int k = 0; k < 2; ++k)
            for (int ch = 0; ch < channels; ++ch) {
                align[k][ch] = c.align[k][ch];
                alignDetector[k][ch] = c.align[k][channels == 2 ? 2 + ch : 1];
            }
        separate = ownDetector;
        out = true;
    }

    // Back into the rings, at the positions that as many single steps would
    // have left: the interpolators' detector lanes from upDetector, or
    // repeating the main lanes; in mono the decimators' second lane is 0 (as
    // the frame path leaves it).
    void put(Cascade& c) {
        if (!out) return;
        out = false;
        const int stages = c.stages, channels = c.channels;
        for (int s = 0; s < stages; ++s) {
            StageState& state = c.state[s];
            const int b = c.coefficients[s].half;
            const int window = 2 * b + 2;
            const int moved = (state.upPos + taken[s]) % window;
            const int movedDown = (state.downPos + taken[s]) % window;
            for (int t = 0; t < window; ++t) {
                const int q = moved + t < window ? moved + t : moved + t - window;
                const int r = movedDown + t < window ? movedDown + t : movedDown + t - window;
                const float l = up[s][0][kHistory - window + t];
                const float el = even[s][0][kHistory - window + t];
                if (channels == 2) {
                    const float rr = up[s][1][kHistory - window + t];
                    const float dl = separate ? upDetector[s][0][kHistory - window + t] : l;
                    const float dr = separate ? upDetector[s][1][kHistory - window + t] : rr;
                    const float row[kLanes] = {l, rr, dl, dr};
                    std::memcpy(state.up[q], row, sizeof row);
                    std::memcpy(state.up[q + window], row, sizeof row);
                    state.down[r][0] = state.down[r + window][0] = el;
                    state.down[r][1] = state.down[r + window][1] = even[s][1][kHistory - window + t];
                } else {
                    float(*pairs)[kMainLanes] = state.upPairs();
                    const float dl = separate ? upDetector[s][0][kHistory - window + t] : l;
                    pairs[q][0] = pairs[q + window][0] = l;
                    pairs[q][1] = pairs[q + window][1] = dl;
                    state.down[r][0] = state.down[r + window][0] = el;
                    state.down[r][1] = state.down[r + window][1] = 0.0f;
                }
            }
            state.upPos = moved;
            state.downPos = movedDown;
            const int turn = b + 1;
            const int oddIndex = ((state.oddIndex - taken[s] % turn) % turn + turn) % turn;
            for (int t = 0, j = oddIndex; t <= b; ++t, j = j == 0 ? b : j - 1) {
                state.odd[j][0] = odd[s][0][kOddHistory - turn + t];
                state.odd[j][1] = channels == 2 ? odd[s][1][kOddHistory - turn + t] : 0.0f;
            }
            state.oddIndex = oddIndex;
        }
        if (stages == 2) {
            // the full frames: main and detector lanes in stereo, main,
            // detector, 0, 0 in mono (the detector repeating the main unless
            // separate)
            for (int k = 0; k < 2; ++k) {
                const float l = align[k][0], r = channels == 2 ? align[k][1] : l;
                const float dl = separate ? alignDetector[k][0] : l;
                const float dr = channels == 2 ? (separate ? alignDetector[k][1] : r) : 0.0f;
                const float full[kLanes] = {l, channels == 2 ? r : dl, channels == 2 ? dl : 0.0f, dr};
                std::memcpy(c.align[k], full, sizeof full);
            }
        }
    }

    // Whether the detector lanes repeat the main lanes: always unless
    // separate, else when the windows the next samples read are equal.
    bool detectorRepeatsMain(const Cascade& c) const {
        if (!separate) return true;
        for (int s = 0; s < c.stages; ++s) {
            const int window = 2 * c.coefficients[s].half + 2;
            for (int ch = 0; ch < c.channels; ++ch)
                if (std::memcmp(up[s][ch] + kHistory - window, upDetector[s][ch] + kHistory - window,
                                sizeof(float) * static_cast<size_t>(window)) != 0)
                    return false;
        }
        if (c.stages == 2)
            for (int k = 0; k < 2; ++k)
                for (int ch = 0; ch < c.channels; ++ch)
                    if (std::memcmp(&align[k][ch], &alignDetector[k][ch], sizeof(float)) != 0) return false;
        return true;
    }

    // The detector lanes held separately (true) or as the main lanes
    // (false, for lanes that repeat them), without going through the rings.
    void holdDetector(bool own, const Cascade& c) {
        if (own && !separate) {
            for (int s = 0; s < c.stages; ++s)
                for (int ch = 0; ch < c.channels; ++ch)
                    std::memcpy(upDetector[s][ch], up[s][ch], sizeof upDetector[s][ch]);
            std::memcpy(alignDetector, align, sizeof alignDetector);
        }
        separate = own;
    }

    // Forgets the histories, for rings that were cleared meanwhile.
    void drop() { out = false; }
};

}  // namespace VeskTarrowTrueOS
