// What the engine's block loops share, in engine.cpp and in the translation
// units that build the oversampling loops (oversampled_sse2.cpp,
// oversampled_avx2.cpp, across_frames_avx2.cpp): the input rule, the dry
// delay ring, the resting checks and the two-channel high-pass steps.
// Internal to the engine.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "engine/engine.h"

namespace VeskTarrow {
namespace frames {

// The dry delay ring: a power of two above the longest latency (65 samples
// at 4x and 44.1 kHz), so that positions wrap with a mask.
constexpr int kDryRing = 128;

// Input sample to the engine: not finite -> 0, clamped to +-1e6, so that no
// host buffer can put a NaN or an infinity into the envelopes or filters.
inline double sanitize(float s) {
    if (!std::isfinite(s)) return 0.0;
    if (s > 1000000.0f) s = 1000000.0f;
    if (s < -1000000.0f) s = -1000000.0f;
    return static_cast<double>(s);
}

// Bits of a sample: zero only for positive zero (a negative zero has the
// sign bit).
inline uint32_t bitsOf(float s) {
    uint32_t b;
    std::memcpy(&b, &s, sizeof b);
    return b;
}

inline bool positiveZero(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b == 0;
}

inline bool bitsEqual(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Dry delay ring position `latency` frames before position p.
inline int32_t delayedPosition(int32_t p, int32_t latency) {
    return ((p - latency) % kDryRing + kDryRing) % kDryRing;
}

// One frame through the dry delay ring: the pair goes in at `write` (which
// moves on) and the pair `latency` frames older comes out.
inline void delayDry(double (*ring)[2], int32_t& write, int32_t latency, double left, double right,
                     double& dryL, double& dryR) {
    const int32_t p = write & (kDryRing - 1);
    ring[p][0] = left;
    ring[p][1] = right;
    const int32_t r = delayedPosition(p, latency);
    dryL = ring[r][0];
    dryR = ring[r][1];
    write = (p + 1) & (kDryRing - 1);
}

// --- the per-frame formulas every loop shares --------------------------------------------
// Each has its scalar form here, the one processFrame uses, and its lane
// forms beside it; a loop that computes one of them calls these.

// The meter reading of a gain in dB: the reduction as a positive number, 0 to
// 40 (the model stops near 28.3 dB; 40 bounds the display's scale).
inline double meterReading(double db) { return db > 0.0 ? 0.0 : (-db < 40.0 ? 0.0 - db : 40.0); }

// The wet sample without oversampling: the make-up times the gain rounded to
// single precision, times the sample.
inline double wetPlain(double makeup, double gain, double x) {
    return makeup * static_cast<double>(static_cast<float>(gain)) * x;
}

// The wet sample with oversampling: the make-up times the cascade's output.
inline double wetOversampled(double makeup, float y) { return makeup * static_cast<double>(y); }

// Dry/wet mix of one channel: wetShare = mix, dryShare = 1 - mix.
inline double mixed(double wetShare, double wet, double dryShare, double dry) {
    return wetShare * wet + dryShare * dry;
}

// The model's updates of one frame without oversampling and the wet pair
// they give. Stereo link: one model, updated left then right, each channel
// getting the gain after its own update; `last` gets the gain of the last.
template <bool Stereo>
__attribute__((always_inline)) inline void wetWithoutOversampling(VeskTarrowModel::SourceDynamics& d,
                                                                  double makeup, double hL, double hR,
                                                                  double left, double right, double& wetL,
                                                                  double& wetR, double& last) {
    const double gL = d.update(hL);
    last = Stereo ? d.update(hR) : gL;
    wetL = wetPlain(makeup, gL, left);
    wetR = wetPlain(makeup, last, right);
}

// True when every byte of the n bytes at p is zero.
inline bool allZeroBytes(const void* p, size_t n) {
    const auto* c = static_cast<const unsigned char*>(p);
    // 64 bytes per turn in four independent chains, so that the scan of the
    // rings (several KiB per block on the resting path) runs at load speed
    __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        a0 = _mm_or_si128(a0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i)));
        a1 = _mm_or_si128(a1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i + 16)));
        a2 = _mm_or_si128(a2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i + 32)));
        a3 = _mm_or_si128(a3, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i + 48)));
    }
    unsigned char any = 0;
    for (; i < n; ++i) any |= c[i];
    const __m128i all = _mm_or_si128(_mm_or_si128(a0, a1), _mm_or_si128(a2, a3));
    return any == 0 && _mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_setzero_si128())) == 0xffff;
}

// Number of frames from first (before end) whose sample in every given
// channel has the bits that channel's entry of `bits` gives (a, b, c, d in
// order; Zeros: +0 in every channel, bits not read); a null channel is not
// read.
template <bool Zeros>
inline int repeatRun(const float* a, const float* b, const float* c, const float* d, int first, int end,
                     const uint32_t* bits) {
    // the given channels once, then eight frames per turn while all repeat
    const float* from[4];
    uint32_t want[4] = {0, 0, 0, 0};
    int channels = 0;
    int k = 0;
    for (const float* p : {a, b, c, d}) {
        if (p) {
            if (!Zeros) want[channels] = bits[k];
            from[channels++] = p;
        }
        ++k;
    }
    int i = first;
    for (; i + 8 <= end; i += 8) {
        __m128i any = _mm_setzero_si128();
        for (int j = 0; j < channels; ++j) {
            __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from[j] + i));
            __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from[j] + i + 4));
            if (!Zeros) {
                const __m128i w = _mm_set1_epi32(static_cast<int>(want[j]));
                x0 = _mm_xor_si128(x0, w);
                x1 = _mm_xor_si128(x1, w);
            }
            any = _mm_or_si128(any, _mm_or_si128(x0, x1));
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xffff) break;
    }
    for (; i < end; ++i) {
        uint32_t any = 0;
        for (int j = 0; j < channels; ++j) any |= bitsOf(from[j][i]) ^ want[j];
        if (any != 0) break;
    }
    return i - first;
}

// Number of frames from first (before end) whose sample in every given
// channel is +0; a null channel reads as +0.
inline int zeroRun(const float* a, const float* b, const float* c, const float* d, int first, int end) {
    return repeatRun<true>(a, b, c, d, first, end, nullptr);
}

// True when the `bytes` bytes at p (a multiple of 32, or of the pattern when
// less) repeat their first `pattern` bytes (8, 16 or 32) throughout, and
// those hold only zeros of either sign: every 32-bit word 0 but for its top
// bit, which takes floats and doubles alike (a double's low word is 0 then).
// The pattern, repeated to 32 bytes, goes to row[0] and row[1].
inline bool zerosRepeat(const void* p, size_t bytes, size_t pattern, __m128i row[2]) {
    const auto* c = static_cast<const unsigned char*>(p);
    __m128i a, b;
    if (pattern == 8) {
        a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
        a = b = _mm_unpacklo_epi64(a, a);
    } else {
        a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
        b = pattern == 16 ? a : _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 16));
    }
    const __m128i mask = _mm_set1_epi32(0x7fffffff);
    const __m128i magnitude = _mm_or_si128(_mm_and_si128(a, mask), _mm_and_si128(b, mask));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(magnitude, _mm_setzero_si128())) != 0xffff) return false;
    // differences or-ed in two independent chains
    __m128i d0 = _mm_setzero_si128(), d1 = d0;
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        d0 = _mm_or_si128(d0, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i)), a));
        d1 =
            _mm_or_si128(d1, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i + 16)), b));
    }
    if (i + 16 <= bytes) {
        d0 = _mm_or_si128(d0, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i)), a));
        i += 16;
    }
    // 8 bytes left over (an 8-byte pattern): the low half of a
    if (i < bytes)
        d1 = _mm_or_si128(d1, _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + i)),
                                            _mm_unpacklo_epi64(a, _mm_setzero_si128())));
    row[0] = a;
    row[1] = b;
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(d0, d1), _mm_setzero_si128())) == 0xffff;
}

// --- two channels in the lanes of one register ---------------------------------------------

// sanitize() of the four lanes of x, in single precision (exact).
__attribute__((always_inline)) inline __m128 sanitizedFour(__m128 x) {
    const __m128i exponentBits = _mm_and_si128(_mm_castps_si128(x), _mm_set1_epi32(0x7f800000));
    const __m128 nonFinite = _mm_castsi128_ps(_mm_cmpeq_epi32(exponentBits, _mm_set1_epi32(0x7f800000)));
    x = _mm_andnot_ps(nonFinite, x);
    // min then max: a sample above the top takes the top, one below the bottom the bottom
    x = _mm_min_ps(x, _mm_set1_ps(1000000.0f));
    return _mm_max_ps(x, _mm_set1_ps(-1000000.0f));
}

// sanitize() of a and b, in lanes 0 and 1.
__attribute__((always_inline)) inline __m128d sanitizePair(float a, float b) {
    return _mm_cvtps_pd(sanitizedFour(_mm_unpacklo_ps(_mm_set_ss(a), _mm_set_ss(b))));
}

// wetPlain of two lanes: the gains g in double precision, rounded here.
__attribute__((always_inline)) inline __m128d wetPlainPair(__m128d makeup, __m128d g, __m128d x) {
    return _mm_mul_pd(_mm_mul_pd(makeup, _mm_cvtps_pd(_mm_cvtpd_ps(g))), x);
}

// wetOversampled of the two lanes of y (single precision, lanes 0 and 1).
__attribute__((always_inline)) inline __m128d wetOversampledPair(__m128d makeup, __m128 y) {
    return _mm_mul_pd(makeup, _mm_cvtps_pd(y));
}

// mixed of two lanes.
__attribute__((always_inline)) inline __m128d mixedPair(__m128d wetShare, __m128d wet, __m128d dryShare,
                                                        __m128d dry) {
    return _mm_add_pd(_mm_mul_pd(wetShare, wet), _mm_mul_pd(dryShare, dry));
}

// HpfSection::step of the left and right sections, one in each lane.
struct HpfSectionPair {
    __m128d b0, b1, b2, a1, a2, s1, s2;

    HpfSectionPair(const HpfSection& l, const HpfSection& r)
        : b0(_mm_setr_pd(l.b0, r.b0)),
          b1(_mm_setr_pd(l.b1, r.b1)),
          b2(_mm_setr_pd(l.b2, r.b2)),
          a1(_mm_setr_pd(l.a1, r.a1)),
          a2(_mm_setr_pd(l.a2, r.a2)),
          s1(_mm_setr_pd(l.s1, r.s1)),
          s2(_mm_setr_pd(l.s2, r.s2)) {}

    __attribute__((always_inline)) __m128d step(__m128d x) {
        const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), s1);
        s1 = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(b1, x), s2), _mm_mul_pd(a1, y));
        s2 = _mm_sub_pd(_mm_mul_pd(b2, x), _mm_mul_pd(a2, y));
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
        const __m128d level = _mm_set1_pd(HpfSection::kFlushLevel);
        s1 = _mm_andnot_pd(_mm_cmplt_pd(_mm_and_pd(s1, magnitude), level), s1);
        s2 = _mm_andnot_pd(_mm_cmplt_pd(_mm_and_pd(s2, magnitude), level), s2);
        return y;
    }

    void storeTo(HpfSection& l, HpfSection& r) const {
        _mm_storel_pd(&l.s1, s1);
        _mm_storeh_pd(&r.s1, s1);
        _mm_storel_pd(&l.s2, s2);
        _mm_storeh_pd(&r.s2, s2);
    }
};

// wetOversampled and mixed of four lanes, for loops built for AVX2 or more.
__attribute__((target("avx2"), always_inline)) inline __m256d wetOversampledFour(__m256d makeup, __m128 y) {
    return _mm256_mul_pd(makeup, _mm256_cvtps_pd(y));
}
__attribute__((target("avx2"), always_inline)) inline __m256d mixedFour(__m256d wetShare, __m256d wet,
                                                                        __m256d dryShare, __m256d dry) {
    return _mm256_add_pd(_mm256_mul_pd(wetShare, wet), _mm256_mul_pd(dryShare, dry));
}

// HpfSectionPair with both states of both channels in one 256-bit register
// (s1 left, s1 right, s2 left, s2 right): s2 is worked out as b2 x + 0 - a2 y,
// which differs from b2 x - a2 y only in the sign of a zero result, and the
// flush makes every zero +0. For loops built for AVX2 or more.
struct HpfSectionsWide {
    __m128d b0;
    __m256d b12, a12, s;

    __attribute__((target("avx2"))) HpfSectionsWide(const HpfSection& l, const HpfSection& r)
        : b0(_mm_setr_pd(l.b0, r.b0)),
          b12(_mm256_setr_pd(l.b1, r.b1, l.b2, r.b2)),
          a12(_mm256_setr_pd(l.a1, r.a1, l.a2, r.a2)),
          s(_mm256_setr_pd(l.s1, r.s1, l.s2, r.s2)) {}

    __attribute__((target("avx2"), always_inline)) __m128d step(__m128d x) {
        const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), _mm256_castpd256_pd128(s));
        const __m256d xx = _mm256_insertf128_pd(_mm256_castpd128_pd256(x), x, 1);
        const __m256d yy = _mm256_insertf128_pd(_mm256_castpd128_pd256(y), y, 1);
        // s2 in the low half, 0 in the high one
        const __m256d carried = _mm256_permute2f128_pd(s, s, 0x81);
        const __m256d next =
            _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(b12, xx), carried), _mm256_mul_pd(a12, yy));
        const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
        const __m256d small = _mm256_cmp_pd(_mm256_and_pd(next, magnitude),
                                            _mm256_set1_pd(HpfSection::kFlushLevel), _CMP_LT_OQ);
        s = _mm256_andnot_pd(small, next);
        return y;
    }

    __attribute__((target("avx2"))) void storeTo(HpfSection& l, HpfSection& r) const {
        alignas(32) double v[4];
        _mm256_store_pd(v, s);
        l.s1 = v[0];
        r.s1 = v[1];
        l.s2 = v[2];
        r.s2 = v[3];
    }
};

// --- one traits type per instruction set ---------------------------------------------------
// The block loops built once per set (plain_frames.h, pipelined_frames.h)
// take these: the two-channel high-pass, whether the model's envelopes run
// in EnvelopeLanes, and the oversampling kernels. The AVX2 set's functions
// carry its target, so that they inline only into loops built for it.

// Stands for EnvelopeLanes in the loops that keep the envelopes in the model.
struct NoLanes {
    explicit NoLanes(const VeskTarrowModel::SourceDynamics&) {}
    void storeTo(VeskTarrowModel::SourceDynamics&) const {}
};

// The model's updates through the lanes where a loop keeps the envelopes
// there, through SourceDynamics where it does not; the same bits either way.
// Two updates with the detector samples in the lanes of h (a's in lane 0,
// double precision): both gains.
__attribute__((always_inline)) inline __m128d updatePairOf(NoLanes&, VeskTarrowModel::SourceDynamics& d,
                                                           __m128d h) {
    double ga, gb;
    d.updatePair(_mm_cvtsd_f64(h), _mm_cvtsd_f64(_mm_unpackhi_pd(h, h)), ga, gb);
    return _mm_setr_pd(ga, gb);
}
__attribute__((target("avx2"), always_inline)) inline __m128d updatePairOf(
    VeskTarrowModel::EnvelopeLanes& lanes, VeskTarrowModel::SourceDynamics& d, __m128d h) {
    return lanes.updatePair(d, VeskTarrowModel::EnvelopeLanes::magnitudes(h));
}
// The same with the samples in single precision, in lanes 0 and 1 of x.
__attribute__((always_inline)) inline __m128d updatePairOf(NoLanes& none, VeskTarrowModel::SourceDynamics& d,
                                                           __m128 x) {
    return updatePairOf(none, d, _mm_cvtps_pd(x));
}
__attribute__((target("avx2"), always_inline)) inline __m128d updatePairOf(
    VeskTarrowModel::EnvelopeLanes& lanes, VeskTarrowModel::SourceDynamics& d, __m128 x) {
    return lanes.updatePair(d, VeskTarrowModel::EnvelopeLanes::magnitudesOf(x));
}
// One update with the sample in lane 0 of x (single precision): its gain.
__attribute__((always_inline)) inline double updateOf(NoLanes&, VeskTarrowModel::SourceDynamics& d,
                                                      __m128 x) {
    return d.update(static_cast<double>(_mm_cvtss_f32(x)));
}
__attribute__((target("avx2"), always_inline)) inline double updateOf(VeskTarrowModel::EnvelopeLanes& lanes,
                                                                      VeskTarrowModel::SourceDynamics& d,
                                                                      __m128 x) {
    return lanes.updateMagnitude(d, _mm_cvtsd_f64(VeskTarrowModel::EnvelopeLanes::magnitudesOf(x)));
}

struct Sse2Loops {
    using HpfPair = HpfSectionPair;
    using Lanes = NoLanes;
    static constexpr bool kLaneModel = false;

    template <class C>
    __attribute__((always_inline)) static void interpolate(VeskTarrowTrueOS::StageState& s, const C& c,
                                                           __m128 x, __m128& first, __m128& second) {
        VeskTarrowTrueOS::detail::interpolateSse2(s, c, x, first, second);
    }
    template <class C>
    __attribute__((always_inline)) static void interpolateMono(VeskTarrowTrueOS::StageState& s, const C& c,
                                                               __m128 x, __m128& first, __m128& second) {
        VeskTarrowTrueOS::detail::interpolateMonoSse2(s, c, x, first, second);
    }
    template <class C>
    __attribute__((always_inline)) static __m128 decimate(VeskTarrowTrueOS::StageState& s, const C& c,
                                                          __m128 even, __m128 odd) {
        return VeskTarrowTrueOS::detail::decimateSse2(s, c, even, odd);
    }
    template <int L, class C>
    __attribute__((always_inline)) static __m128 decimatePair(VeskTarrowTrueOS::PairedDecimator<L>& p,
                                                              const C& c, __m128 even, __m128 odd) {
        return VeskTarrowTrueOS::detail::decimatePairSse2(p, c, even, odd);
    }
    template <int L, class C>
    __attribute__((always_inline)) static void interpolatePair(VeskTarrowTrueOS::PairedInterpolator<L>& p,
                                                               const C& c, __m128 x, __m128& first,
                                                               __m128& second) {
        VeskTarrowTrueOS::detail::interpolatePairSse2(p, c, x, first, second);
    }
};

struct Avx2Loops {
    using HpfPair = HpfSectionsWide;
    using Lanes = VeskTarrowModel::EnvelopeLanes;
    static constexpr bool kLaneModel = true;

    template <class C>
    __attribute__((target("avx2"), always_inline)) static void interpolate(VeskTarrowTrueOS::StageState& s,
                                                                           const C& c, __m128 x,
                                                                           __m128& first, __m128& second) {
        VeskTarrowTrueOS::detail::interpolateAvx2(s, c, x, first, second);
    }
    template <class C>
    __attribute__((target("avx2"), always_inline)) static void interpolateMono(
        VeskTarrowTrueOS::StageState& s, const C& c, __m128 x, __m128& first, __m128& second) {
        VeskTarrowTrueOS::detail::interpolateMonoAvx2(s, c, x, first, second);
    }
    template <class C>
    __attribute__((target("avx2"), always_inline)) static __m128 decimate(VeskTarrowTrueOS::StageState& s,
                                                                          const C& c, __m128 even,
                                                                          __m128 odd) {
        return VeskTarrowTrueOS::detail::decimateAvx2(s, c, even, odd);
    }
    template <int L, class C>
    __attribute__((target("avx2"), always_inline)) static __m128 decimatePair(
        VeskTarrowTrueOS::PairedDecimator<L>& p, const C& c, __m128 even, __m128 odd) {
        return VeskTarrowTrueOS::detail::decimatePairAvx2(p, c, even, odd);
    }
    template <int L, class C>
    __attribute__((target("avx2"), always_inline)) static void interpolatePair(
        VeskTarrowTrueOS::PairedInterpolator<L>& p, const C& c, __m128 x, __m128& first, __m128& second) {
        VeskTarrowTrueOS::detail::interpolatePairAvx2(p, c, x, first, second);
    }
};

}  // namespace frames

// The end of every block loop's run (inline: a loop calls it once per run).
inline void Engine::finishRun(const VeskTarrowModel::SourceDynamics& d, double last, int32_t write) {
    dynamics = d;
    lastGain = last;
    gainDb = VeskTarrowModel::exponentToDb(d.exponent);
    dryWrite = write;
    meterDb.store(frames::meterReading(gainDb), std::memory_order_relaxed);
}

}  // namespace VeskTarrow
