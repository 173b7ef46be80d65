// The model's envelopes over a run of zero detector samples: each envelope
// e <= 0 steps by e - c e with its rising coefficient c, then the flush, and
// nothing else moves until the run's last update. Two ways to the same bits:
// the steps one after another, and steps proved in bulk from a guess.
#pragma once

#include <cstdint>

#include "engine/dynamics.h"

namespace VeskTarrow {

// What the bulk steps of one coefficient c need, built when c changes.
// Within one binade of e, with u the unit in the last place there and E =
// e / u (an integer), step j of a chunk that starts at E0 subtracts the
// integer round(t_j / u), t_j = c e_j rounded. The guess x_j = E0 guess[j]
// lies within c (0.6 j + 4) of t_j / u (the exact steps drift by at most
// j (1/2 + c) units from E0 (1 - c)^j), so where x_j is further than that
// from a half, round(x_j) is that integer: margin[j] = 1/2 - that bound.
struct DecaySteps {
    static constexpr int kChunk = 256;
    // The coefficient these are for (bits); unusable ones run step by step.
    uint64_t coefBits = ~uint64_t(0);
    bool usable = false;
    double coef = 0.0;
    // The chunk length for c (16 to kChunk), and its steps' guesses and
    // margins.
    int length = kChunk;
    double guess[kChunk] = {};   // c (1 - c)^j
    double margin[kChunk] = {};  // 1/2 - the bound of step j
    double keep = 0.0;           // (1 - c)^length rounded down

    // Builds the table for c unless it holds it already (no allocation).
    void prepare(double c);
};

// One table per envelope: the timed, fast and slow coefficients.
struct EnvelopeDecay {
    DecaySteps timed, fast, slow;
};

// count steps of the three envelopes of d, one after another (three chains
// side by side). Every envelope in -1e7..0 and every rising coefficient in
// 0..1, as Engine::modelDecays checks.
void decayEnvelopesInTurn(VeskTarrowModel::SourceDynamics& d, long count);

// The same bits, with the steps of each envelope proved up to 256 at a time
// where its coefficient is small: the AVX2 build (CPUs with AVX2) and the
// AVX-512F build (CPUs with AVX-512F).
void decayEnvelopesAvx2(VeskTarrowModel::SourceDynamics& d, long count, EnvelopeDecay& tables);
void decayEnvelopesAvx512(VeskTarrowModel::SourceDynamics& d, long count, EnvelopeDecay& tables);

}  // namespace VeskTarrow
