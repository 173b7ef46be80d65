// The envelopes' bulk steps of one chunk, on the traits type K of an
// instruction set: decay_chunks_avx2.cpp and decay_chunks_avx512.cpp build
// them (K = DecayAvx2, DecayAvx512), each between its set's begin and end.
// K gives Vector and Out (a vector of doubles, and what marks the lanes
// whose guess leaves its margin), width, group (vectors a margin check
// covers), and zero, broadcast, add, first
// (a double in lane 0 of zeros), sum (of the lanes), none, kept (no lane
// marked) and guessed (the rounded guesses of width steps from j, marking
// out).
#pragma once

#include <cmath>

#include "engine/envelope_decay.h"

namespace VeskTarrow {

// Steps from..to-1 of a chunk from E0 (in units: E0 = e / u), taken one by
// one from E, the exact value before step from: a step whose guess keeps its
// margin subtracts round(x), any other is taken exactly (a power-of-two
// scale commutes with the rounding of normal numbers). Returns what they
// subtract in all.
inline double stepsOneByOne(double E0, const DecaySteps& s, int from, int to, double E) {
    const double start = E;
    for (int j = from; j < to; ++j) {
        const double x = E0 * s.guess[j];
        const double r = (x + 0x1.8p52) - 0x1.8p52;
        if (std::fabs(x - r) < s.margin[j])
            E -= r;
        else
            E = E - s.coef * E;
    }
    return start - E;
}

// What the n steps of a chunk from E0 subtract in all (n a multiple of
// width): in groups of K::group vectors of steps in bulk (then vectors), and a vector of steps
// where a guess leaves its margin one by one from its exact start. The sums
// are of integers below 2^53, exact in any order.
template <class K>
double chunkSteps(double E0, const DecaySteps& s, int n) {
    using Vector = typename K::Vector;
    constexpr int w = K::width;
    const Vector anchor = K::broadcast(E0);
    Vector a = K::zero(), b = K::zero();
    auto byOne = [&](int from) {
        const double subtracted = stepsOneByOne(E0, s, from, from + w, E0 - K::sum(K::add(a, b)));
        a = K::add(a, K::first(subtracted));
    };
    // a vector of a group whose guesses did not all keep their margins
    auto vectorOf = [&](int j) {
        typename K::Out out = K::none();
        const Vector r = K::guessed(anchor, s, j, out);
        if (K::kept(out))
            a = K::add(a, r);
        else
            byOne(j);
    };
    constexpr int g = K::group;  // even
    int j = 0;
    for (; j + g * w <= n; j += g * w) {
        typename K::Out out = K::none();
        Vector r[g];
        for (int k = 0; k < g; ++k) r[k] = K::guessed(anchor, s, j + k * w, out);
        if (__builtin_expect(K::kept(out), 1)) {
            Vector low = r[0], high = r[g / 2];
            for (int k = 1; k < g / 2; ++k) {
                low = K::add(low, r[k]);
                high = K::add(high, r[g / 2 + k]);
            }
            a = K::add(a, low);
            b = K::add(b, high);
        } else {
            for (int k = 0; k < g; ++k) vectorOf(j + k * w);
        }
    }
    for (; j < n; j += w) {
        typename K::Out out = K::none();
        const Vector r = K::guessed(anchor, s, j, out);
        if (__builtin_expect(K::kept(out), 1))
            a = K::add(a, r);
        else
            byOne(j);
    }
    return K::sum(K::add(a, b));
}

// chunkSteps of the two builds.
double chunkStepsAvx2(double E0, const DecaySteps& s, int n);
double chunkStepsAvx512(double E0, const DecaySteps& s, int n);

}  // namespace VeskTarrow
