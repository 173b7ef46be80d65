// Half-band polyphase oversampling: closed-form filter design and the 2x/4x
// cascade that carries the main and detector signals through a gain stage.
#pragma once

#include <cstring>
#include <new>

#include "engine/simd.h"

namespace VeskTarrowTrueOS {

constexpr int kMaxTaps = 119;
constexpr int kMaxHalf = 29;
// Samples that a polyphase branch keeps: the even-index taps of the longest
// filter, 2b + 2 for b = 29.
constexpr int kMaxWindow = 2 * kMaxHalf + 2;
// Lanes carried per oversampled frame: main left, main right, detector left,
// detector right. A mono frame is main, detector, 0, 0, and its interpolator
// rings hold only the first two lanes.
constexpr int kLanes = 4;
// Lanes that come back down: main left and right.
constexpr int kMainLanes = 2;

// Fills result[0..118] with the polynomial expansion of degree n for
// parameter kappa; all zero for n < 0.
void partial(double* result, int n, double kappa);

struct Coefficients {
    float taps[kMaxTaps] = {};  // h[0..length-1]; symmetric, centre 2b+1 is 0.5
    int half = 0;               // b
    int length = 0;             // 4b + 3
    // Tap h[2i], i = 0..b, repeated for the four lanes (filled by generate).
    alignas(16) float evenTaps[kMaxHalf + 1][kLanes] = {};
    // The same for the two main lanes, with three zero rows after the last
    // tap so that four rows can be read from any i <= b.
    alignas(16) float evenTapPairs[kMaxHalf + 4][kMainLanes] = {};

    // Designs the half-band lowpass for parameter x (passband edge (0.5 - x) pi).
    // False when the order would fall outside 1..29 (the set is then left
    // unchanged) or the normalization degenerates (the set is then unusable).
    bool generate(float x);
    // Fills evenTaps and evenTapPairs from taps and half (generate does).
    void deriveTables();
};

// A coefficient set seen with its order b fixed at compile time, for loops
// that have checked it once: the kernels' sums then unroll. The kernels take
// either this or the set itself.
template <int B>
struct FixedHalf {
    static_assert(B >= 1 && B <= kMaxHalf, "an order the design gives");
    static constexpr int half = B;
    const float* taps;
    const float (*evenTaps)[kLanes];
    const float (*evenTapPairs)[kMainLanes];
    explicit FixedHalf(const Coefficients& c)
        : taps(c.taps), evenTaps(c.evenTaps), evenTapPairs(c.evenTapPairs) {}
};

struct Pair {
    float left;
    float right;
};

// Filter state of one 2x stage. Each polyphase branch keeps its last 2b + 2
// inputs in a ring stored twice over, so that the window is always contiguous
// and nothing is shifted; the lanes of one sample sit side by side. The way
// down carries only lanes 0 and 1 (the main lanes; in mono lane 1 is 0), and
// the way up in mono only lanes 0 and 1 (main and detector; upPairs, over the
// memory of up).
struct StageState {
    alignas(16) float up[2 * kMaxWindow][kLanes];        // interpolator input ring
    alignas(16) float down[2 * kMaxWindow][kMainLanes];  // decimator even-phase ring
    alignas(16) float odd[kMaxHalf + 1][kMainLanes];     // decimator odd-phase ring, b + 1 used
    int upPos;
    int downPos;
    int oddIndex;

    float (*upPairs())[kMainLanes] { return reinterpret_cast<float(*)[kMainLanes]>(&up[0][0]); }
    const float (*upPairs() const)[kMainLanes] {
        return reinterpret_cast<const float(*)[kMainLanes]>(&up[0][0]);
    }

    // A stereo interpolator ring whose detector lanes repeat its main lanes
    // (the detector is the main signal) can be run on the main lanes alone:
    // fold moves them to the layout of upPairs, unfold back; rows holds the
    // ring's 2b + 2 rows twice over.
    bool upMirrored(int rows) const {
        __m128i same = _mm_set1_epi32(-1);
        for (int r = 0; r < rows; ++r) {
            const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(up[r]));
            same = _mm_and_si128(same, _mm_cmpeq_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2))));
        }
        return _mm_movemask_epi8(same) == 0xffff;
    }
    // The same for a mono ring (upPairs): lane 1, the detector, repeats lane 0.
    bool upPairsMirrored(int rows) const {
        const float(*pairs)[kMainLanes] = upPairs();
        // two rows per register; rows is even
        __m128i same = _mm_set1_epi32(-1);
        for (int r = 0; r < rows; r += 2) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs[r]));
            same = _mm_and_si128(same, _mm_cmpeq_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1))));
        }
        return _mm_movemask_epi8(same) == 0xffff;
    }
    // rows is a multiple of 4 (twice an even window).
    void foldUp(int rows) {
        float* f = reinterpret_cast<float*>(up);
        // rows r and r + 1 move down from float 4r to 2r: every row is read
        // before anything is written over it
        for (int r = 0; r < rows; r += 2) {
            const __m128 a = _mm_load_ps(f + 4 * r), b = _mm_load_ps(f + 4 * r + 4);
            _mm_storeu_ps(f + 2 * r, _mm_movelh_ps(a, b));
        }
    }
    void unfoldUp(int rows) {
        float* f = reinterpret_cast<float*>(up);
        for (int r = rows - 2; r >= 0; r -= 2) {
            const __m128 v = _mm_loadu_ps(f + 2 * r);
            _mm_store_ps(f + 4 * r, _mm_movelh_ps(v, v));
            _mm_store_ps(f + 4 * r + 4, _mm_movehl_ps(v, v));
        }
    }
};

struct Cascade {
    Coefficients coefficients[2];  // set 0: 1x <-> 2x, set 1: 2x <-> 4x
    StageState state[2];
    alignas(16) float align[2][kLanes];  // two-sample delay used with two stages
    int stages = 0;                      // 0, 1 or 2 (factor 1, 2, 4)
    int channels = 2;                    // 1 or 2

    Cascade() { clear(); }

    // Clears the filter state (not the coefficient sets, stages or channels).
    void clear() {
        std::memset(state, 0, sizeof state);
        std::memset(align, 0, sizeof align);
    }

    // One base-rate frame: main and detector pairs up to the oversampled rate,
    // gainStage(float detector, int channel) -> float gain called once per
    // channel per oversampled frame (left first), main pair back down.
    // In mono only index 0 of each pair is read and both results are equal.
    template <class GainStage>
    Pair process(const float main[2], const float detector[2], GainStage&& gainStage) {
        return runSse2(main, detector, gainStage);
    }

    // The same with plain scalar arithmetic; results and state are bit-identical.
    template <class GainStage>
    Pair processScalar(const float main[2], const float detector[2], GainStage&& gainStage) {
        return runScalar(main, detector, gainStage);
    }

private:
    template <class GainStage>
    Pair runScalar(const float main[2], const float detector[2], GainStage& gainStage);
    template <class GainStage>
    Pair runSse2(const float main[2], const float detector[2], GainStage& gainStage);
};

// --- polyphase kernels -----------------------------------------------------------

namespace detail {

// Symmetric even-tap sum E = sum over i = 0..b of (w[i] + w[W-1-i]) * h[2i]
// for each of L lanes; w is the window of W = 2b + 2 samples, newest last.
// Term i goes to partial sum i mod 4 (in order of i), and E = (s0 + s1) +
// (s2 + s3): four independent chains of additions instead of one long one.
template <int L>
inline void evenSum(const float (*w)[L], const Coefficients& c, float* out) {
    const int b = c.half;
    const int last = 2 * b + 1;
    float acc[4][L] = {};
    for (int i = 0; i <= b; ++i) {
        const float h = c.taps[2 * i];
        float* a = acc[i % 4];
        for (int l = 0; l < L; ++l) {
            const float s = w[i][l] + w[last - i][l];
            const float p = s * h;
            a[l] = a[l] + p;
        }
    }
    for (int l = 0; l < L; ++l) out[l] = (acc[0][l] + acc[1][l]) + (acc[2][l] + acc[3][l]);
}

// Pushes one sample of L lanes into a doubled ring of W entries and returns
// the window, newest last.
template <int L>
inline const float (*push(float (*ring)[L], int& pos, int window, const float* x))[L] {
    for (int l = 0; l < L; ++l) ring[pos][l] = ring[pos + window][l] = x[l];
    const float(*w)[L] = ring + pos + 1;
    pos = pos + 1 == window ? 0 : pos + 1;
    return w;
}

// Interpolator: one input sample per lane gives two output samples.
inline void interpolate(StageState& s, const Coefficients& c, const float* x, float* first, float* second) {
    const int window = 2 * c.half + 2;
    float doubled[kLanes];
    for (int l = 0; l < kLanes; ++l) doubled[l] = 2.0f * x[l];
    const float(*w)[kLanes] = push<kLanes>(s.up, s.upPos, window, doubled);
    evenSum<kLanes>(w, c, first);
    const float centre = c.taps[2 * c.half + 1];
    for (int l = 0; l < kLanes; ++l) second[l] = w[c.half + 1][l] * centre;
}

// Interpolator of a mono frame: lanes 0 and 1 of x give those of first and
// second; lanes 2 and 3 of first are 0, those of second 0 times the centre
// tap (as in the register kernels).
inline void interpolateMono(StageState& s, const Coefficients& c, const float* x, float* first,
                            float* second) {
    const int window = 2 * c.half + 2;
    const float doubled[kMainLanes] = {2.0f * x[0], 2.0f * x[1]};
    const float(*w)[kMainLanes] = push<kMainLanes>(s.upPairs(), s.upPos, window, doubled);
    evenSum<kMainLanes>(w, c, first);
    const float centre = c.taps[2 * c.half + 1];
    for (int l = 0; l < kMainLanes; ++l) second[l] = w[c.half + 1][l] * centre;
    first[2] = first[3] = 0.0f;
    second[2] = second[3] = 0.0f * centre;
}

// Decimator: even-phase and odd-phase input samples of the main lanes give
// one output sample of them.
inline void decimate(StageState& s, const Coefficients& c, const float* even, const float* odd, float* out) {
    const int window = 2 * c.half + 2;
    const float(*w)[kMainLanes] = push<kMainLanes>(s.down, s.downPos, window, even);
    float sum[kMainLanes];
    evenSum<kMainLanes>(w, c, sum);
    const float centre = c.taps[2 * c.half + 1];
    float* ring = s.odd[s.oddIndex];
    for (int l = 0; l < kMainLanes; ++l) {
        const float y = ring[l] * centre;
        ring[l] = odd[l];
        out[l] = sum[l] + y;
    }
    s.oddIndex = s.oddIndex == 0 ? c.half : s.oddIndex - 1;
}

// The same kernels on one SSE2 register per sample (the four lanes).
template <class C>
__attribute__((always_inline)) inline __m128 evenSumSse2(const __m128* w, const C& c) {
    const int b = c.half;
    const int last = 2 * b + 1;
    const __m128* h = reinterpret_cast<const __m128*>(c.evenTaps);
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
    int i = 0;
    for (; i + 3 <= b; i += 4) {
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_add_ps(w[i], w[last - i]), h[i]));
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_add_ps(w[i + 1], w[last - i - 1]), h[i + 1]));
        a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_add_ps(w[i + 2], w[last - i - 2]), h[i + 2]));
        a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_add_ps(w[i + 3], w[last - i - 3]), h[i + 3]));
    }
    if (i <= b) a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_add_ps(w[i], w[last - i]), h[i]));
    if (++i <= b) a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_add_ps(w[i], w[last - i]), h[i]));
    if (++i <= b) a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_add_ps(w[i], w[last - i]), h[i]));
    return _mm_add_ps(_mm_add_ps(a0, a1), _mm_add_ps(a2, a3));
}

__attribute__((always_inline)) inline const __m128* pushSse2(float (*ring)[kLanes], int& pos, int window,
                                                             __m128 x) {
    _mm_store_ps(ring[pos], x);
    _mm_store_ps(ring[pos + window], x);
    const __m128* w = reinterpret_cast<const __m128*>(ring[pos + 1]);
    pos = pos + 1 == window ? 0 : pos + 1;
    return w;
}

template <class C>
__attribute__((always_inline)) inline void interpolateSse2(StageState& s, const C& c, __m128 x, __m128& first,
                                                           __m128& second) {
    const __m128 doubled = _mm_mul_ps(_mm_set1_ps(2.0f), x);
    const __m128* w = pushSse2(s.up, s.upPos, 2 * c.half + 2, doubled);
    first = evenSumSse2(w, c);
    second = _mm_mul_ps(w[c.half + 1], _mm_set1_ps(c.taps[2 * c.half + 1]));
}

// The end of the decimator's sum: terms i to b (at most three) each into
// its partial sum (the other half adds +0, which leaves a partial sum as it
// is: none is ever -0), then E = (s0 + s1) + (s2 + s3). a01 holds partial
// sums 0 and 1, a23 2 and 3.
template <class C>
__attribute__((always_inline)) inline __m128 finishMainSum(const float* w, __m128 newest, const C& c, int i,
                                                           __m128 a01, __m128 a23) {
    const int b = c.half;
    const int last = 2 * b + 1;
    const float* h = &c.evenTapPairs[0][0];
    const __m128 zero = _mm_setzero_ps();
    auto row = [w](int k) { return reinterpret_cast<const __m64*>(w + 2 * k); };
    auto low = [&](int k) { return _mm_loadl_pi(zero, row(k)); };
    auto high = [&](int k) { return _mm_loadh_pi(zero, row(k)); };
    auto newestOr = [&](int k, bool upper) {
        if (k == last) return upper ? _mm_movelh_ps(zero, newest) : _mm_movelh_ps(newest, zero);
        return upper ? high(k) : low(k);
    };
    auto lowTap = [&](int k) { return _mm_loadl_pi(zero, reinterpret_cast<const __m64*>(h + 2 * k)); };
    auto highTap = [&](int k) { return _mm_loadh_pi(zero, reinterpret_cast<const __m64*>(h + 2 * k)); };
    if (i <= b) a01 = _mm_add_ps(a01, _mm_mul_ps(_mm_add_ps(low(i), newestOr(last - i, false)), lowTap(i)));
    if (++i <= b)
        a01 = _mm_add_ps(a01, _mm_mul_ps(_mm_add_ps(high(i), newestOr(last - i, true)), highTap(i)));
    if (++i <= b) a23 = _mm_add_ps(a23, _mm_mul_ps(_mm_add_ps(low(i), newestOr(last - i, false)), lowTap(i)));
    const __m128 s01 = _mm_add_ps(a01, _mm_movehl_ps(a01, a01));
    const __m128 s23 = _mm_add_ps(a23, _mm_movehl_ps(a23, a23));
    return _mm_add_ps(s01, s23);
}

// evenSum of the two main lanes for the decimator: two terms per register,
// term i in the low half for partial sums 0 and 2 and in the high half for 1
// and 3. `newest` holds the sample just pushed (window row 2b + 1) in its low
// half: it is taken from the register rather than read back from the ring.
template <class C>
__attribute__((always_inline)) inline __m128 evenSumMainSse2(const float* w, __m128 newest, const C& c) {
    const int b = c.half;
    const int last = 2 * b + 1;
    const float* h = &c.evenTapPairs[0][0];
    auto row = [w](int i) { return reinterpret_cast<const __m64*>(w + 2 * i); };
    // rows last - i and last - i - 1 in the low and high halves
    auto mirrored = [&](int i) {
        const __m128 v = _mm_loadu_ps(w + 2 * (last - i - 1));
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2));
    };
    __m128 a01 = _mm_setzero_ps(), a23 = _mm_setzero_ps();
    int i = 0;
    for (; i + 3 <= b; i += 4) {
        const __m128 r01 = i == 0 ? _mm_loadh_pi(newest, row(last - 1)) : mirrored(i);
        a01 = _mm_add_ps(a01, _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(w + 2 * i), r01), _mm_loadu_ps(h + 2 * i)));
        a23 = _mm_add_ps(a23, _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(w + 2 * (i + 2)), mirrored(i + 2)),
                                         _mm_loadu_ps(h + 2 * (i + 2))));
    }
    return finishMainSum(w, newest, c, i, a01, a23);
}

// Pushes the main lanes (low half of x) into the decimator's ring.
__attribute__((always_inline)) inline const float* pushMain(float (*ring)[kMainLanes], int& pos, int window,
                                                            __m128 x) {
    _mm_storel_pi(reinterpret_cast<__m64*>(ring[pos]), x);
    _mm_storel_pi(reinterpret_cast<__m64*>(ring[pos + window]), x);
    const float* w = ring[pos + 1];
    pos = pos + 1 == window ? 0 : pos + 1;
    return w;
}

// The decimator's odd phase: the oldest odd-phase sample of the main lanes
// times the centre tap, added to the even-phase sum; odd takes its place.
template <class C>
__attribute__((always_inline)) inline __m128 withOddPhase(StageState& s, const C& c, __m128 sum, __m128 odd) {
    float* ring = s.odd[s.oddIndex];
    const __m128 y = _mm_mul_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(ring)),
                                _mm_set1_ps(c.taps[2 * c.half + 1]));
    _mm_storel_pi(reinterpret_cast<__m64*>(ring), odd);
    s.oddIndex = s.oddIndex == 0 ? c.half : s.oddIndex - 1;
    return _mm_add_ps(sum, y);
}

// The mono interpolator's second output: window row b + 1 of the two lanes
// times the centre tap (lanes 2 and 3: 0 times the centre tap).
template <class C>
__attribute__((always_inline)) inline __m128 centreTapMain(const float* w, const C& c) {
    return _mm_mul_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(w + 2 * (c.half + 1))),
                      _mm_set1_ps(c.taps[2 * c.half + 1]));
}

// Decimator on the main lanes (the low half of even and odd); the output in
// the low half.
template <class C>
__attribute__((always_inline)) inline __m128 decimateSse2(StageState& s, const C& c, __m128 even,
                                                          __m128 odd) {
    const float* w = pushMain(s.down, s.downPos, 2 * c.half + 2, even);
    const __m128 sum = evenSumMainSse2(w, even, c);
    return withOddPhase(s, c, sum, odd);
}

// interpolateMono on a register.
template <class C>
__attribute__((always_inline)) inline void interpolateMonoSse2(StageState& s, const C& c, __m128 x,
                                                               __m128& first, __m128& second) {
    const __m128 doubled = _mm_mul_ps(_mm_set1_ps(2.0f), x);
    const float* w = pushMain(s.upPairs(), s.upPos, 2 * c.half + 2, doubled);
    const __m128 zero = _mm_setzero_ps();
    first = _mm_movelh_ps(evenSumMainSse2(w, doubled, c), zero);
    second = centreTapMain(w, c);
}

// The gain stage at the oversampled rate: each frame's detector lanes (2, 3)
// give the gains of its main lanes (0, 1), in time order, left before right;
// in mono lane 1 gives the gain of lane 0, and the frame keeps lane 0 alone.
template <class GainStage>
__attribute__((always_inline)) inline void applyGains(__m128* frames, int count, bool stereo,
                                                      GainStage& gainStage) {
    for (int f = 0; f < count; ++f) {
        const __m128 v = frames[f];
        const float gl = static_cast<float>(
            gainStage(_mm_cvtss_f32(stereo ? _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2))
                                           : _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))),
                      0));
        if (!stereo) {
            // only the main lane goes on down
            frames[f] = _mm_set_ss(_mm_cvtss_f32(v) * gl);
            continue;
        }
        const float gr =
            static_cast<float>(gainStage(_mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3))), 1));
        frames[f] = _mm_mul_ps(v, _mm_setr_ps(gl, gr, 1.0f, 1.0f));
    }
}

// evenSumSse2 with two taps per 256-bit operation: taps i and i + 1 share one
// register (low and high half), so that partial sums 0 and 1 live in one
// register and 2 and 3 in another. Every lane sees the operations of
// evenSumSse2 in the same order, so the result is the same bit for bit.
template <class C>
__attribute__((target("avx2"), always_inline)) inline __m128 evenSumAvx2(const __m128* w, const C& c) {
    const int b = c.half;
    const int last = 2 * b + 1;
    const float* wf = reinterpret_cast<const float*>(w);
    const float* hf = &c.evenTaps[0][0];
    const __m128* h = reinterpret_cast<const __m128*>(c.evenTaps);
    __m256 a01 = _mm256_setzero_ps(), a23 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 3 <= b; i += 4) {
        // w[last - i] | w[last - i - 1] from two 128-bit loads: the newest
        // sample was just stored with a 128-bit store, which a 256-bit load
        // could not take from the store buffer
        const __m256 r01 = _mm256_insertf128_ps(_mm256_castps128_ps256(w[last - i]), w[last - i - 1], 1);
        const __m256 r23 = _mm256_insertf128_ps(_mm256_castps128_ps256(w[last - i - 2]), w[last - i - 3], 1);
        a01 = _mm256_add_ps(
            a01, _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(wf + 4 * i), r01), _mm256_loadu_ps(hf + 4 * i)));
        a23 = _mm256_add_ps(a23, _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(wf + 4 * (i + 2)), r23),
                                               _mm256_loadu_ps(hf + 4 * (i + 2))));
    }
    __m128 a0 = _mm256_castps256_ps128(a01), a1 = _mm256_extractf128_ps(a01, 1);
    __m128 a2 = _mm256_castps256_ps128(a23), a3 = _mm256_extractf128_ps(a23, 1);
    if (i <= b) a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_add_ps(w[i], w[last - i]), h[i]));
    if (++i <= b) a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_add_ps(w[i], w[last - i]), h[i]));
    if (++i <= b) a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_add_ps(w[i], w[last - i]), h[i]));
    return _mm_add_ps(_mm_add_ps(a0, a1), _mm_add_ps(a2, a3));
}

template <class C>
__attribute__((target("avx2"), always_inline)) inline void interpolateAvx2(StageState& s, const C& c,
                                                                           __m128 x, __m128& first,
                                                                           __m128& second) {
    const __m128 doubled = _mm_mul_ps(_mm_set1_ps(2.0f), x);
    const __m128* w = pushSse2(s.up, s.upPos, 2 * c.half + 2, doubled);
    first = evenSumAvx2(w, c);
    second = _mm_mul_ps(w[c.half + 1], _mm_set1_ps(c.taps[2 * c.half + 1]));
}

// evenSumMainSse2 with four terms per 256-bit operation: row pair k of the
// register holds term i + k, so one register carries all four partial sums.
template <class C>
__attribute__((target("avx2"), always_inline)) inline __m128 evenSumMainAvx2(const float* w, __m128 newest,
                                                                             const C& c) {
    const int b = c.half;
    const int last = 2 * b + 1;
    const float* h = &c.evenTapPairs[0][0];
    auto row = [w](int i) { return reinterpret_cast<const __m64*>(w + 2 * i); };
    __m256 a = _mm256_setzero_ps();
    int i = 0;
    if (b >= 3) {
        // the newest row from its register, the next from a load of its own
        // size: both were stored just before
        const __m128 r01 = _mm_loadh_pi(newest, row(last - 1));
        const __m128 v23 = _mm_loadu_ps(w + 2 * (last - 3));
        const __m128 r23 = _mm_shuffle_ps(v23, v23, _MM_SHUFFLE(1, 0, 3, 2));
        const __m256 r = _mm256_insertf128_ps(_mm256_castps128_ps256(r01), r23, 1);
        a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(w), r), _mm256_loadu_ps(h)));
        i = 4;
    }
    for (; i + 3 <= b; i += 4) {
        // rows last - i .. last - i - 3 in pairs 0..3
        const __m256d v = _mm256_castps_pd(_mm256_loadu_ps(w + 2 * (last - i - 3)));
        const __m256 mirrored = _mm256_castpd_ps(_mm256_permute4x64_pd(v, _MM_SHUFFLE(0, 1, 2, 3)));
        a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(w + 2 * i), mirrored),
                                           _mm256_loadu_ps(h + 2 * i)));
    }
    return finishMainSum(w, newest, c, i, _mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
}

template <class C>
__attribute__((target("avx2"), always_inline)) inline __m128 decimateAvx2(StageState& s, const C& c,
                                                                          __m128 even, __m128 odd) {
    const float* w = pushMain(s.down, s.downPos, 2 * c.half + 2, even);
    const __m128 sum = evenSumMainAvx2(w, even, c);
    return withOddPhase(s, c, sum, odd);
}

template <class C>
__attribute__((target("avx2"), always_inline)) inline void interpolateMonoAvx2(StageState& s, const C& c,
                                                                               __m128 x, __m128& first,
                                                                               __m128& second) {
    const __m128 doubled = _mm_mul_ps(_mm_set1_ps(2.0f), x);
    const float* w = pushMain(s.upPairs(), s.upPos, 2 * c.half + 2, doubled);
    const __m128 zero = _mm_setzero_ps();
    first = _mm_movelh_ps(evenSumMainAvx2(w, doubled, c), zero);
    second = centreTapMain(w, c);
}

}  // namespace detail

// Keeps a paired filter's count of pairs taken bounded for copies kept over
// many runs: store reads it modulo b + 1 (a window's 2b + 2 samples are b + 1
// pairs), and it stays above 0 once a pair was taken.
inline void boundPairs(int& pairs, int half) {
    const int turn = half + 1;
    if (pairs > turn) pairs = pairs % turn + turn;
}

// Filtering two successive samples at once: the first in the low lanes, the
// second in the high ones. A sample is one lane (a mono frame's main signal)
// or two (left and right). The window's samples are kept as rows of two
// successive samples (row r holds samples r and r + 1), so that the low
// lanes of the rows are the first sample's window and the high lanes the
// second's; the kernels then give both with the operations of two single
// steps. Rows are written once, in order, into a linear buffer that moves its
// last rows back to the front when full. load takes a stage's doubled ring of
// `window` samples (one lane: lane 0), store puts the samples back there,
// with the position that as many single steps would have left.
template <int Lanes>
struct PairedWindow {
    static_assert(Lanes == 1 || Lanes == 2, "one or two lanes");
    static constexpr int kRows = 160;
    static constexpr int kRowFloats = 2 * Lanes;
    alignas(16) float rows[kRows][kRowFloats];
    int next = 0;     // row of the next pair's first sample
    __m128 lastPair;  // the pair before

    // The doubled ring holds its last `window` samples, oldest first, at
    // rows pos .. pos + window - 1.
    void load(const float (*ring)[kMainLanes], int pos, int window) {
        // rows of the window before the first pair: the last window - 1
        // samples; row i holds samples i + 1 and i + 2, which sit side by
        // side in the ring
        const float(*last)[kMainLanes] = ring + pos;
        for (int i = 0; i + 2 < window; ++i) {
            const __m128 v = _mm_loadu_ps(last[i + 1]);
            if (Lanes == 2)
                _mm_store_ps(rows[i], v);
            else
                _mm_storel_pi(reinterpret_cast<__m64*>(rows[i]),
                              _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 0, 2, 0)));
        }
        next = window - 1;
        const float* newest = last[window - 1];
        lastPair = Lanes == 1 ? _mm_setr_ps(0.0f, newest[0], 0.0f, 0.0f)
                              : _mm_setr_ps(0.0f, 0.0f, newest[0], newest[1]);
    }

    // taken > 0 samples since load; with one lane, lane 1 of the ring gets
    // the sample too (twin) or 0.
    void store(float (*ring)[kMainLanes], int& pos, int window, int taken, bool twin) const {
        const int moved = (pos + taken) % window;
        // the sample of age window - 1 - t to entry moved + t, wrapped, of
        // both copies
        auto put = [&](int t, int q) {
            const float* x = t == window - 1 ? rows[next - 2] + Lanes : rows[next - window + t];
            const __m128 v = Lanes == 2 ? _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(x))
                                        : _mm_setr_ps(x[0], twin ? x[0] : 0.0f, 0.0f, 0.0f);
            _mm_storel_pi(reinterpret_cast<__m64*>(ring[q]), v);
            _mm_storel_pi(reinterpret_cast<__m64*>(ring[q + window]), v);
        };
        int t = 0;
        for (; moved + t < window; ++t) put(t, moved + t);
        for (; t < window; ++t) put(t, moved + t - window);
        pos = moved;
    }

    // Writes the rows that pair completes (the row before and its own) and
    // returns the window of the first sample, newest row last; the newest row
    // is pair itself.
    __attribute__((always_inline)) const float* push(int window, __m128 pair) {
        if (next >= kRows) {
            std::memmove(rows, rows[next - window + 1], sizeof rows[0] * (window - 2));
            next = window - 1;
        }
        putRows(rows[next - 1], lastPair, pair);
        lastPair = pair;
        const float* w = rows[next - window + 1];
        next += 2;
        return w;
    }

    // Rows k - 1 and k from the pairs (., x[k - 1]) and (x[k], x[k + 1]).
    __attribute__((always_inline)) static void putRows(float* at, __m128 before, __m128 pair) {
        if (Lanes == 1) {
            const __m128 t = _mm_shuffle_ps(before, pair, _MM_SHUFFLE(1, 0, 1, 1));
            _mm_storeu_ps(at, _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 2, 2, 0)));
        } else {
            _mm_store_ps(at, _mm_shuffle_ps(before, pair, _MM_SHUFFLE(1, 0, 3, 2)));
            _mm_store_ps(at + 4, pair);
        }
    }

    // Row i of window w as a register (the low half alone with one lane).
    __attribute__((always_inline)) static __m128 row(const float* w, int i) {
        if (Lanes == 1) return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(w + 2 * i));
        return _mm_load_ps(w + 4 * i);
    }
};

// One stage's decimator taking two successive outputs at once: the
// even-phase window as above, the odd phase (read b + 1 outputs late) kept
// the same way. With one lane, lane 1 of the stage's rings is stored as 0, as
// the mono frame path leaves it.
template <int Lanes>
struct PairedDecimator {
    using Window = PairedWindow<Lanes>;
    Window even;
    alignas(16) float odd[Window::kRows][Window::kRowFloats];
    int nextOdd = 0;  // row of the next first output's odd sample
    int pairs = 0;    // pairs taken since load
    __m128 lastOdds;

    template <class C>
    void load(const StageState& s, const C& c) {
        const int b = c.half;
        even.load(s.down, s.downPos, 2 * b + 2);
        // the odd ring's sample of age a (0 the newest) is at oddIndex + 1 + a,
        // modulo b + 1: oldest first from oddIndex
        const float* oldestFirst[kMaxHalf + 1];
        for (int t = 0, j = s.oddIndex; t <= b; ++t, j = j == 0 ? b : j - 1) oldestFirst[t] = s.odd[j];
        for (int i = 0; i < b; ++i) {
            std::memcpy(odd[i], oldestFirst[i], Lanes * sizeof(float));
            std::memcpy(odd[i] + Lanes, oldestFirst[i + 1], Lanes * sizeof(float));
        }
        nextOdd = b + 1;
        const float* newest = oldestFirst[b];
        lastOdds = Lanes == 1 ? _mm_setr_ps(0.0f, newest[0], 0.0f, 0.0f)
                              : _mm_setr_ps(0.0f, 0.0f, newest[0], newest[1]);
        pairs = 0;
    }

    template <class C>
    void store(StageState& s, const C& c) const {
        if (pairs == 0) return;
        const int b = c.half;
        const int taken = 2 * pairs;
        even.store(s.down, s.downPos, 2 * b + 2, taken, false);
        const int oddIndex = ((s.oddIndex - taken) % (b + 1) + (b + 1)) % (b + 1);
        for (int t = 0, j = oddIndex; t <= b; ++t, j = j == 0 ? b : j - 1) {
            // the sample of age b - t
            const float* x = t == b ? odd[nextOdd - 2] + Lanes : odd[nextOdd - 1 - b + t];
            if (Lanes == 2) {
                std::memcpy(s.odd[j], x, 2 * sizeof(float));
            } else {
                s.odd[j][0] = x[0];
                s.odd[j][1] = 0.0f;
            }
        }
        s.oddIndex = oddIndex;
    }

    // see boundPairs
    template <class C>
    void bound(const C& c) {
        boundPairs(pairs, c.half);
    }

    // The odd phase of both outputs added to their even-phase sums; the odd
    // samples in odds join the ring.
    template <class C>
    __attribute__((always_inline)) __m128 withOdds(const C& c, __m128 sum, __m128 odds) {
        const int b = c.half;
        if (nextOdd >= Window::kRows) {
            std::memmove(odd, odd[nextOdd - b - 1], sizeof odd[0] * b);
            nextOdd = b + 1;
        }
        const __m128 y = _mm_mul_ps(Window::row(odd[0], nextOdd - b - 1), _mm_set1_ps(c.taps[2 * b + 1]));
        Window::putRows(odd[nextOdd - 1], lastOdds, odds);
        lastOdds = odds;
        nextOdd += 2;
        ++pairs;
        return _mm_add_ps(sum, y);
    }
};

// One stage's interpolator taking two successive inputs at once, on a ring
// of main samples: a mono frame's whose detector is its main signal (the
// ring then holds each sample in both lanes, and store writes it so), or a
// stereo ring folded to its main lanes (StageState::foldUp).
template <int Lanes>
struct PairedInterpolator {
    PairedWindow<Lanes> window;
    int pairs = 0;

    template <class C>
    void load(const StageState& s, const C& c) {
        window.load(s.upPairs(), s.upPos, 2 * c.half + 2);
        pairs = 0;
    }
    template <class C>
    void store(StageState& s, const C& c) const {
        if (pairs > 0) window.store(s.upPairs(), s.upPos, 2 * c.half + 2, 2 * pairs, true);
    }
    // see boundPairs
    template <class C>
    void bound(const C& c) {
        boundPairs(pairs, c.half);
    }

    // Pushes the pair x doubled (to doubled) and returns its window.
    template <class C>
    __attribute__((always_inline)) const float* push(const C& c, __m128 x, __m128& doubled) {
        doubled = _mm_mul_ps(_mm_set1_ps(2.0f), x);
        ++pairs;
        return window.push(2 * c.half + 2, doubled);
    }
    // Both second outputs: window row b + 1 times the centre tap.
    template <class C>
    __attribute__((always_inline)) static __m128 centre(const float* w, const C& c) {
        return _mm_mul_ps(PairedWindow<Lanes>::row(w, c.half + 1), _mm_set1_ps(c.taps[2 * c.half + 1]));
    }
};

// The paired copies of a cascade's rings that the block loops work on, kept
// from one run of frames to the next so that a run need not load and store
// them. While a stage's copy is out it holds that ring's samples and the
// ring's memory is stale; in stereo an interpolator ring comes back folded
// (StageState::foldUp), and put unfolds it. Whatever else reads or writes
// the rings puts the copies back first; drop forgets them, for rings that
// were cleared meanwhile.
template <int Lanes>
struct PairedStages {
    PairedInterpolator<Lanes> up[2];
    PairedDecimator<Lanes> down[2];
};

struct PairedRings {
    alignas(16) unsigned char bytes[sizeof(PairedStages<2>)];
    int lanes = 0;  // of the copies in bytes, 0 before the first
    bool upOut[2] = {false, false};
    bool downOut[2] = {false, false};

    // The copies for Lanes lanes; made anew (nothing out) when the lane
    // count changed, which clears the rings.
    template <int Lanes>
    PairedStages<Lanes>& as() {
        static_assert(sizeof(PairedStages<Lanes>) <= sizeof bytes, "room for either lane count");
        if (lanes != Lanes) {
            drop();
            new (bytes) PairedStages<Lanes>;
            lanes = Lanes;
        }
        return *std::launder(reinterpret_cast<PairedStages<Lanes>*>(bytes));
    }
    bool anyOut() const { return upOut[0] || upOut[1] || downOut[0] || downOut[1]; }
    void drop() { upOut[0] = upOut[1] = downOut[0] = downOut[1] = false; }
    // Stage s's interpolator or decimator copy back into its ring, if out.
    void putUp(StageState& s, const Coefficients& c, int stage) {
        if (!upOut[stage]) return;
        upOut[stage] = false;
        if (lanes == 2) {
            as<2>().up[stage].store(s, c);
            s.unfoldUp(2 * (2 * c.half + 2));
        } else {
            as<1>().up[stage].store(s, c);
        }
    }
    void putDown(StageState& s, const Coefficients& c, int stage) {
        if (!downOut[stage]) return;
        downOut[stage] = false;
        if (lanes == 2)
            as<2>().down[stage].store(s, c);
        else
            as<1>().down[stage].store(s, c);
    }
    // Every copy out back into cascade.
    void put(Cascade& cascade) {
        for (int s = 0; s < 2; ++s) {
            putUp(cascade.state[s], cascade.coefficients[s], s);
            putDown(cascade.state[s], cascade.coefficients[s], s);
        }
    }
};

namespace detail {

// Two successive decimator outputs of a stage: the even and odd samples of
// the first in the low lanes of even and odd, of the second in the high ones
// (mono: lanes 0 and 1; stereo: lanes 0, 1 and 2, 3).
template <int Lanes, class C>
__attribute__((always_inline)) inline __m128 decimatePairSse2(PairedDecimator<Lanes>& p, const C& c,
                                                              __m128 even, __m128 odd) {
    const float* w = p.even.push(2 * c.half + 2, even);
    if constexpr (Lanes == 1) return p.withOdds(c, evenSumMainSse2(w, even, c), odd);
    return p.withOdds(c, evenSumSse2(reinterpret_cast<const __m128*>(w), c), odd);
}

// Two successive interpolator inputs, laid out as above in x: their first
// and second outputs laid out so in first and second.
template <int Lanes, class C>
__attribute__((always_inline)) inline void interpolatePairSse2(PairedInterpolator<Lanes>& p, const C& c,
                                                               __m128 x, __m128& first, __m128& second) {
    __m128 doubled;
    const float* w = p.push(c, x, doubled);
    if constexpr (Lanes == 1)
        first = evenSumMainSse2(w, doubled, c);
    else
        first = evenSumSse2(reinterpret_cast<const __m128*>(w), c);
    second = p.centre(w, c);
}

template <int Lanes, class C>
__attribute__((target("avx2"), always_inline)) inline __m128 decimatePairAvx2(PairedDecimator<Lanes>& p,
                                                                              const C& c, __m128 even,
                                                                              __m128 odd) {
    const float* w = p.even.push(2 * c.half + 2, even);
    if constexpr (Lanes == 1) return p.withOdds(c, evenSumMainAvx2(w, even, c), odd);
    return p.withOdds(c, evenSumAvx2(reinterpret_cast<const __m128*>(w), c), odd);
}

template <int Lanes, class C>
__attribute__((target("avx2"), always_inline)) inline void interpolatePairAvx2(PairedInterpolator<Lanes>& p,
                                                                               const C& c, __m128 x,
                                                                               __m128& first,
                                                                               __m128& second) {
    __m128 doubled;
    const float* w = p.push(c, x, doubled);
    if constexpr (Lanes == 1)
        first = evenSumMainAvx2(w, doubled, c);
    else
        first = evenSumAvx2(reinterpret_cast<const __m128*>(w), c);
    second = p.centre(w, c);
}

}  // namespace detail

template <class GainStage>
Pair Cascade::runScalar(const float main[2], const float detector[2], GainStage& gainStage) {
    const bool stereo = channels == 2;
    alignas(16) float frames[4][kLanes];
    frames[0][0] = main[0];
    frames[0][1] = stereo ? main[1] : detector[0];
    frames[0][2] = stereo ? detector[0] : 0.0f;
    frames[0][3] = stereo ? detector[1] : 0.0f;

    // up: frame f becomes frames 2f and 2f + 1
    int count = 1;
    for (int s = 0; s < stages; ++s) {
        float in[2][kLanes];
        for (int f = 0; f < count; ++f)
            for (int l = 0; l < kLanes; ++l) in[f][l] = frames[f][l];
        for (int f = 0; f < count; ++f) {
            if (stereo)
                detail::interpolate(state[s], coefficients[s], in[f], frames[2 * f], frames[2 * f + 1]);
            else
                detail::interpolateMono(state[s], coefficients[s], in[f], frames[2 * f], frames[2 * f + 1]);
        }
        count *= 2;
    }

    if (stages == 2) {
        for (int f = 0; f < count; ++f) {
            for (int l = 0; l < kLanes; ++l) {
                const float out = align[0][l];
                align[0][l] = align[1][l];
                align[1][l] = frames[f][l];
                frames[f][l] = out;
            }
        }
    }

    // gain stage, in time order, left channel first
    for (int f = 0; f < count; ++f) {
        frames[f][0] = frames[f][0] * static_cast<float>(gainStage(frames[f][stereo ? 2 : 1], 0));
        if (stereo) frames[f][1] = frames[f][1] * static_cast<float>(gainStage(frames[f][3], 1));
    }

    // down: only the main lanes carry on (in mono lane 0 alone)
    for (int s = stages - 1; s >= 0; --s) {
        count /= 2;
        for (int f = 0; f < count; ++f) {
            const float even[kLanes] = {frames[2 * f][0], stereo ? frames[2 * f][1] : 0.0f, 0.0f, 0.0f};
            const float odd[kLanes] = {frames[2 * f + 1][0], stereo ? frames[2 * f + 1][1] : 0.0f, 0.0f,
                                       0.0f};
            detail::decimate(state[s], coefficients[s], even, odd, frames[f]);
        }
    }

    return Pair{frames[0][0], stereo ? frames[0][1] : frames[0][0]};
}

template <class GainStage>
Pair Cascade::runSse2(const float main[2], const float detector[2], GainStage& gainStage) {
    const bool stereo = channels == 2;
    __m128 frames[4];
    frames[0] = stereo ? _mm_setr_ps(main[0], main[1], detector[0], detector[1])
                       : _mm_setr_ps(main[0], detector[0], 0.0f, 0.0f);
    auto up = [stereo](StageState& st, const Coefficients& co, __m128 x, __m128& a, __m128& b) {
        if (stereo)
            detail::interpolateSse2(st, co, x, a, b);
        else
            detail::interpolateMonoSse2(st, co, x, a, b);
    };

    int count = 1;
    for (int s = 0; s < stages; ++s) {
        const __m128 in0 = frames[0];
        if (count == 2) {
            const __m128 in1 = frames[1];
            up(state[s], coefficients[s], in0, frames[0], frames[1]);
            up(state[s], coefficients[s], in1, frames[2], frames[3]);
        } else {
            up(state[s], coefficients[s], in0, frames[0], frames[1]);
        }
        count *= 2;
    }

    if (stages == 2) {
        __m128 a0 = _mm_load_ps(align[0]);
        __m128 a1 = _mm_load_ps(align[1]);
        for (int f = 0; f < count; ++f) {
            const __m128 out = a0;
            a0 = a1;
            a1 = frames[f];
            frames[f] = out;
        }
        _mm_store_ps(align[0], a0);
        _mm_store_ps(align[1], a1);
    }

    detail::applyGains(frames, count, stereo, gainStage);

    for (int s = stages - 1; s >= 0; --s) {
        count /= 2;
        for (int f = 0; f < count; ++f)
            frames[f] = detail::decimateSse2(state[s], coefficients[s], frames[2 * f], frames[2 * f + 1]);
    }

    const float left = _mm_cvtss_f32(frames[0]);
    const float right = _mm_cvtss_f32(_mm_shuffle_ps(frames[0], frames[0], _MM_SHUFFLE(1, 1, 1, 1)));
    return Pair{left, stereo ? right : left};
}

}  // namespace VeskTarrowTrueOS
