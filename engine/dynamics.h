// Compressor model: the fixed control laws, the settings and running state of
// the feedback detector, and one model update.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/simd.h"

namespace VeskTarrowModel {

// exp(z) without a library call: 2^(k/1024) from a table times a cubic in
// the reduced argument r, |r| <= ln 2 / 2048. Within 2e-15 relative of
// std::exp for |z| <= 40 (the model needs -3.27..0); std::exp outside.
extern const double kExpTable[1024];  // 2^(j/1024)

// Table scale 2^(k/1024) of an integer k.
inline double expScale(int64_t k) {
    uint64_t bits;
    std::memcpy(&bits, &kExpTable[k & 1023], sizeof bits);
    bits += static_cast<uint64_t>(k >> 10) << 52;
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return scale;
}

constexpr double kExpShift = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
constexpr double kInvLn2N = 1477.3197218702985;   // 1024 / ln 2
constexpr double kLn2N = 6.7690154351557162e-4;   // ln 2 / 1024

// exp(z) = s (1 + r + r^2 (1/2 + r/6)) with z = k ln2/1024 + r; kd is the
// integer k as a double plus kExpShift.
inline double expReduced(double z, double kd) {
    uint64_t kbits;
    std::memcpy(&kbits, &kd, sizeof kd);
    kd -= kExpShift;
    const double r = z - kd * kLn2N;
    const double s = expScale(static_cast<int32_t>(static_cast<uint32_t>(kbits)));
    return s * (1.0 + r) + (s * (r * r)) * (0.5 + r * (1.0 / 6.0));
}

inline double modelExp(double z) {
    if (!(z >= -40.0 && z <= 40.0)) return std::exp(z);
    return expReduced(z, z * kInvLn2N + kExpShift);
}

// Control laws by law index 0..6. `attack` and `release` are per-update
// coefficients at 44100 updates per second.
struct FixedLaw {
    static const double threshold[7];
    static const double slope[7];
    static const double attack[7];
    static const double release[7];
};

// Detector units: full scale 1.0 reads 2^24 before the input gain.
constexpr double kDetectorScale = 16777216.0;
// Lowest control value; exp(-1e6 * kGainScale) is the deepest reduction.
constexpr double kControlFloor = -1000000.0;
// Magnitude below which a decaying envelope is taken as zero.
constexpr double kFlushLevel = 1e-20;
// Control value to the gain's exponent, 0.00000363 * 0.898745 as one factor
// (within 1e-15 relative of the two products in turn).
constexpr double kGainExponent = 0.00000363 * 0.898745;
// Cap of the detector input gain in effect.
constexpr double kFeedbackCap = 10611087.468364384;

struct SourceDynamics {
    double envelope = 0.0;
    double fastEnvelope = 0.0;
    double slowEnvelope = 0.0;
    double feedbackGain = 1.0;
    double inputGain = 1.0;
    double threshold = 0.0;
    double slope = 0.014;
    double envelopeCoef[2] = {0.0, 0.0};  // attack (control value falls), release (rises)
    double fastCoef[2] = {0.0, 0.0};
    double slowCoef = 0.0;
    double rate = 0.0;
    bool autoRelease = false;
    // Exponent of the last update's gain: g = exp(exponent).
    double exponent = 0.0;

    // Zeroes the three envelopes and resets the feedback gain; keeps the settings.
    void clearState() {
        envelope = fastEnvelope = slowEnvelope = 0.0;
        feedbackGain = 1.0;
    }

    // One model update with one detector sample; returns the gain factor g
    // (no make-up), 0 < g <= 1. Reference = true computes the exponent as two
    // products and the gain with std::exp, as the law is written; the default
    // uses kGainExponent and modelExp, equal within 1e-12 relative.
    template <bool Reference = false>
    __attribute__((always_inline)) double update(double detector) {
        const double u = controlValue(detector, feedbackGain);
        const double timed = stepTimed(envelope, u);
        const double fast = stepFast(fastEnvelope, u);
        const double slow = stepSlow(slowEnvelope, u);
        envelope = flushed(timed);
        fastEnvelope = flushed(fast);
        slowEnvelope = flushed(slow);

        const double y = level(envelope, fastEnvelope, slowEnvelope);
        double g;
        if (Reference) {
            exponent = y * 0.00000363 * 0.898745;
            g = std::exp(exponent);
        } else {
            exponent = y * kGainExponent;
            g = gainOf(autoRelease ? y : timed);
        }
        const double fb = inputGain * g;
        feedbackGain = fb < kFeedbackCap ? fb : kFeedbackCap;
        return g;
    }

    // The steps of update().

    // |x s fb|, as |x s| fb: fb is never negative, and the magnitude comes
    // before the product that waits for the last update.
    __attribute__((always_inline)) double detectorLevel(double detector, double fb) const {
        const float x = static_cast<float>(detector);
        return std::fabs(static_cast<double>(x) * kDetectorScale) * fb;
    }
    __attribute__((always_inline)) bool belowThreshold(double detector, double fb) const {
        return threshold - detectorLevel(detector, fb) > 0.0;
    }
    // Control value u: 0 below the threshold, else the excess times the
    // slope, no lower than the floor (not-a-number goes to the floor too).
    __attribute__((always_inline)) double controlValue(double detector, double fb) const {
        return controlFromExcess(threshold - detectorLevel(detector, fb));
    }
    // The control value of t = threshold - detector level.
    __attribute__((always_inline)) double controlFromExcess(double t) const {
        double u = 0.0;
        if (!(t > 0.0)) {
            u = t * slope;
            if (!(u >= kControlFloor)) u = kControlFloor;
        }
        return u;
    }
    // One envelope step towards u: both products first, then the one the
    // direction selects.
    __attribute__((always_inline)) double stepTimed(double e, double u) const {
        const double de = u - e;
        const double e0 = envelopeCoef[0] * de, e1 = envelopeCoef[1] * de;
        return e + (de > 0.0 ? e1 : e0);
    }
    __attribute__((always_inline)) double stepFast(double f, double u) const {
        const double df = u - f;
        const double f0 = fastCoef[0] * df, f1 = fastCoef[1] * df;
        return f + (df > 0.0 ? f1 : f0);
    }
    __attribute__((always_inline)) double stepSlow(double s, double u) const {
        return s + (u - s) * slowCoef;
    }
    // Envelopes that have decayed far below any effect on the gain (the gain
    // of 1e-20 is exactly 1) are set to zero, so that a long silence never
    // leaves them in the slow range of denormal numbers.
    __attribute__((always_inline)) static double flushed(double e) {
        return std::fabs(e) < kFlushLevel ? 0.0 : e;
    }
    // The control value the gain follows.
    __attribute__((always_inline)) double level(double timed, double fast, double slow) const {
        return autoRelease ? 0.25 * fast + 0.75 * slow : timed;
    }
    // Gain exp(y kGainExponent), the table index straight from y. The timed
    // envelope's gain is taken from its value before the flush, which does
    // not wait for the flush: below the flush level both give a table index
    // of 0 and a gain of exactly 1 (|exponent| < 4e-26).
    __attribute__((always_inline)) static double gainOf(double y) {
        const double z = y * kGainExponent;
        return z >= -40.0 && z <= 0.0 ? expReduced(z, y * (kGainExponent * kInvLn2N) + kExpShift)
                                      : modelExp(z);
    }
    // gainOf in each lane of y, for values of y whose exponent is in
    // -40..0 (gainOf's first way).
    __attribute__((always_inline)) static __m128d gainInRange(__m128d y) {
        const __m128d z = _mm_mul_pd(y, _mm_set1_pd(kGainExponent));
        const __m128d kk =
            _mm_add_pd(_mm_mul_pd(y, _mm_set1_pd(kGainExponent * kInvLn2N)), _mm_set1_pd(kExpShift));
        const __m128d kd = _mm_sub_pd(kk, _mm_set1_pd(kExpShift));
        const __m128d r = _mm_sub_pd(z, _mm_mul_pd(kd, _mm_set1_pd(kLn2N)));
        // expScale in each lane: the table entry of k & 1023 plus k >> 10
        // in the exponent field (its low 12 bits, as in expScale)
        const __m128i k = _mm_castpd_si128(kk);
        const int k1 = _mm_cvtsi128_si32(k);
        const int k2 = _mm_cvtsi128_si32(_mm_unpackhi_epi64(k, k));
        const __m128d entry = _mm_loadh_pd(_mm_load_sd(&kExpTable[k1 & 1023]), &kExpTable[k2 & 1023]);
        const __m128i scale = _mm_slli_epi64(_mm_srai_epi32(k, 10), 52);
        const __m128d s = _mm_castsi128_pd(_mm_add_epi64(_mm_castpd_si128(entry), scale));
        const __m128d rr = _mm_mul_pd(r, r);
        const __m128d tail = _mm_add_pd(_mm_set1_pd(0.5), _mm_mul_pd(r, _mm_set1_pd(1.0 / 6.0)));
        return _mm_add_pd(_mm_mul_pd(s, _mm_add_pd(_mm_set1_pd(1.0), r)),
                          _mm_mul_pd(_mm_mul_pd(s, rr), tail));
    }
    // gainOf of y1 and y2, in the two lanes of one register where SSE2 is.
    __attribute__((always_inline)) static void gainPair(double y1, double y2, double& g1, double& g2) {
        const double z1 = y1 * kGainExponent, z2 = y2 * kGainExponent;
        if (__builtin_expect(z1 >= -40.0 && z1 <= 0.0 && z2 >= -40.0 && z2 <= 0.0, 1)) {
            const __m128d g = gainInRange(_mm_setr_pd(y1, y2));
            g1 = _mm_cvtsd_f64(g);
            g2 = _mm_cvtsd_f64(_mm_unpackhi_pd(g, g));
            return;
        }
        g1 = gainOf(y1);
        g2 = gainOf(y2);
    }

    // Two updates, with detector samples a then b, as update() twice; the
    // gains to ga and gb. The second usually sees its sample below the
    // threshold, where its control value is 0 whatever the first update's
    // gain: both envelopes' steps are taken on that assumption and both gains
    // computed in the two lanes of one register, then the assumption is
    // checked against the first gain and the second update done again
    // alone when it was wrong.
    __attribute__((always_inline)) void updatePair(double a, double b, double& ga, double& gb) {
        const double uA = controlValue(a, feedbackGain);
        const double e1 = stepTimed(envelope, uA), f1 = stepFast(fastEnvelope, uA),
                     s1 = stepSlow(slowEnvelope, uA);
        const double e1f = flushed(e1), f1f = flushed(f1), s1f = flushed(s1);
        const double e2 = stepTimed(e1f, 0.0), f2 = stepFast(f1f, 0.0), s2 = stepSlow(s1f, 0.0);
        const double e2f = flushed(e2), f2f = flushed(f2), s2f = flushed(s2);
        const double y1 = level(e1f, f1f, s1f);
        const double y2 = level(e2f, f2f, s2f);
        const double yg1 = autoRelease ? y1 : e1, yg2 = autoRelease ? y2 : e2;
        double g1, g2;
        gainPair(yg1, yg2, g1, g2);
        const double p1 = inputGain * g1;
        const double fb1 = p1 < kFeedbackCap ? p1 : kFeedbackCap;
        envelope = e1f;
        fastEnvelope = f1f;
        slowEnvelope = s1f;
        feedbackGain = fb1;
        exponent = y1 * kGainExponent;
        ga = g1;
        if (__builtin_expect(belowThreshold(b, fb1), 1)) {
            envelope = e2f;
            fastEnvelope = f2f;
            slowEnvelope = s2f;
            exponent = y2 * kGainExponent;
            const double p2 = inputGain * g2;
            feedbackGain = p2 < kFeedbackCap ? p2 : kFeedbackCap;
            gb = g2;
        } else {
            gb = update(b);
        }
    }
};

// The three envelopes of SourceDynamics in the lanes of one register (timed,
// fast, slow, unused 0; with AUTO release fast, slow, timed, 0, so that the
// level's two envelopes share the low half), with each lane's coefficients for a falling and a
// rising control value (the slow envelope has one). A loop takes them from
// the model, runs update or updatePair with them and puts them back; these
// give the bits of SourceDynamics::update and updatePair with fewer
// operations.
struct EnvelopeLanes {
    // The envelopes. A lane may hold the last step's value before its flush:
    // the next step flushes it (firstStep, beside the step) and so does
    // storeTo, so it never falls further, into subnormal numbers.
    __m256d value;
    __m256d down, up;
    // The level of the last update: storeTo makes the model's exponent of
    // it, once, instead of every update.
    double lastLevel = 0.0;
    bool updated = false;
    // Whether every gain of this run has its exponent in -40..0, gainOf's
    // first way. Envelopes in -1e7..0 stay there: each step moves towards a
    // control value in kControlFloor..0 by a share of at most 1, which never
    // crosses 0 and can fall short of the bottom only by a rounding, so
    // every level times kGainExponent lies in about -32.6..0.
    bool inRange;

    __attribute__((target("avx2"))) explicit EnvelopeLanes(const SourceDynamics& d)
        : value(ordered(d, d.envelope, d.fastEnvelope, d.slowEnvelope)),
          down(ordered(d, d.envelopeCoef[0], d.fastCoef[0], d.slowCoef)),
          up(ordered(d, d.envelopeCoef[1], d.fastCoef[1], d.slowCoef)),
          inRange(d.envelope >= -1e7 && d.envelope <= 0.0 && d.fastEnvelope >= -1e7 &&
                  d.fastEnvelope <= 0.0 && d.slowEnvelope >= -1e7 && d.slowEnvelope <= 0.0) {}

    // The lanes of timed, fast and slow in the order for d.autoRelease.
    __attribute__((target("avx2"), always_inline)) static __m256d ordered(const SourceDynamics& d,
                                                                          double timed, double fast,
                                                                          double slow) {
        return d.autoRelease ? _mm256_setr_pd(fast, slow, timed, 0.0)
                             : _mm256_setr_pd(timed, fast, slow, 0.0);
    }

    __attribute__((target("avx2"))) void storeTo(SourceDynamics& d) const {
        alignas(32) double v[4];
        _mm256_store_pd(v, flushed(value));
        d.envelope = v[d.autoRelease ? 2 : 0];
        d.fastEnvelope = v[d.autoRelease ? 0 : 1];
        d.slowEnvelope = v[d.autoRelease ? 1 : 2];
        if (updated) d.exponent = lastLevel * kGainExponent;
    }

    // One step of the three envelopes towards u: stepTimed, stepFast and
    // stepSlow (s + (u - s) c as s + c (u - s)) lane by lane, before the flush.
    __attribute__((target("avx2"), always_inline)) __m256d step(__m256d from, __m256d u) const {
        const __m256d de = _mm256_sub_pd(u, from);
        const __m256d p0 = _mm256_mul_pd(down, de), p1 = _mm256_mul_pd(up, de);
        const __m256d rising = _mm256_cmp_pd(de, _mm256_setzero_pd(), _CMP_GT_OQ);
        return _mm256_add_pd(from, _mm256_blendv_pd(p0, p1, rising));
    }
    // step(from, 0). In a run known in range every lane is at most 0, where
    // the step is from + up (0 - from), which is from - up from bit for bit
    // (the negation is exact, and a zero lane gives +0 either way): two
    // operations in the chain from one update to the next instead of four.
    __attribute__((target("avx2"), always_inline)) __m256d stepDown(__m256d from) const {
        if (__builtin_expect(inRange, 1)) return _mm256_sub_pd(from, _mm256_mul_pd(up, from));
        return step(from, _mm256_setzero_pd());
    }
    // The lanes of e that SourceDynamics::flushed zeroes.
    __attribute__((target("avx2"), always_inline)) static __m256d belowFlushLevel(__m256d e) {
        const __m256d magnitude =
            _mm256_and_pd(e, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff)));
        return _mm256_cmp_pd(magnitude, _mm256_set1_pd(kFlushLevel), _CMP_LT_OQ);
    }
    // SourceDynamics::flushed lane by lane.
    __attribute__((target("avx2"), always_inline)) static __m256d flushed(__m256d e) {
        return _mm256_andnot_pd(belowFlushLevel(e), e);
    }
    // The same for the two lanes of a 128-bit register.
    __attribute__((target("avx2"), always_inline)) static __m128d belowFlushLevel(__m128d e) {
        const __m128d magnitude = _mm_and_pd(e, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff)));
        return _mm_cmplt_pd(magnitude, _mm_set1_pd(kFlushLevel));
    }
    // With AUTO release: 0.25 fast and 0.75 slow of the flushed envelopes,
    // in lanes 0 and 1, from e before its flush. The flush zeroes the
    // products instead of their factors (a flushed lane gives +0 either
    // way, the weights being positive), beside the products rather than
    // before them.
    __attribute__((target("avx2"), always_inline)) static __m128d weighted(__m256d e) {
        const __m128d low = _mm256_castpd256_pd128(e);
        return _mm_andnot_pd(belowFlushLevel(low), _mm_mul_pd(low, _mm_setr_pd(0.25, 0.75)));
    }
    // SourceDynamics::level of the envelopes e after their flush, from e
    // before it.
    __attribute__((target("avx2"), always_inline)) static double level(const SourceDynamics& d, __m256d e) {
        if (d.autoRelease) {
            const __m128d w = weighted(e);
            return _mm_cvtsd_f64(_mm_add_sd(w, _mm_unpackhi_pd(w, w)));
        }
        return _mm_cvtsd_f64(_mm256_castpd256_pd128(flushed(e)));
    }

    // |x 2^24| of x rounded to single precision, for the two detector
    // samples in x: detectorLevel before its product with the feedback gain,
    // which does not wait for the last update.
    __attribute__((target("avx2"), always_inline)) static __m128d magnitudes(__m128d x) {
        return magnitudesOf(_mm_cvtpd_ps(x));
    }
    // The same for samples already in single precision, in lanes 0 and 1.
    __attribute__((target("avx2"), always_inline)) static __m128d magnitudesOf(__m128 x) {
        const __m128d scaled = _mm_mul_pd(_mm_cvtps_pd(x), _mm_set1_pd(kDetectorScale));
        return _mm_and_pd(scaled, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff)));
    }
    __attribute__((target("avx2"), always_inline)) static double magnitude(double x) {
        return _mm_cvtsd_f64(magnitudes(_mm_set_sd(x)));
    }

    // Whether both lanes of y have their exponent in -40..0 (not-a-number
    // in neither): gainInRange's condition.
    __attribute__((target("avx2"), always_inline)) static bool bothInRange(__m128d y) {
        const __m128d z = _mm_mul_pd(y, _mm_set1_pd(kGainExponent));
        return _mm_movemask_pd(
                   _mm_and_pd(_mm_cmpge_pd(z, _mm_set1_pd(-40.0)), _mm_cmple_pd(z, _mm_setzero_pd()))) == 3;
    }

    // The step of an update with detector magnitude m: below the threshold
    // (u = 0, the usual case) towards 0 without waiting for the control
    // value, above it towards the control value.
    __attribute__((target("avx2"), always_inline)) __m256d firstStep(const SourceDynamics& d,
                                                                     double m) const {
        const double t = d.threshold - m * d.feedbackGain;
        // towards 0 from the flushed value: a flushed lane steps to +0 (from
        // +0 or -0 alike), so the flush can zero the step's lanes instead of
        // its input's, beside the step rather than before it
        if (__builtin_expect(t > 0.0, 1)) return _mm256_andnot_pd(belowFlushLevel(value), stepDown(value));
        return step(flushed(value), _mm256_set1_pd(d.controlFromExcess(t)));
    }

    // SourceDynamics::updatePair, with the envelopes in the lanes; the two
    // levels and the two gains' inputs are gathered from the lanes straight
    // into the lanes of the gains' register.
    // The detector samples' magnitudes (`magnitudes`) in m, a's in lane 0.
    // Returns the two gains, a's in lane 0.
    __attribute__((target("avx2"), always_inline)) __m128d updatePair(SourceDynamics& d, __m128d m) {
        const double a = _mm_cvtsd_f64(m), b = _mm_cvtsd_f64(_mm_unpackhi_pd(m, m));
        const __m256d first = firstStep(d, a);
        const __m256d firstFlushed = flushed(first);
        // The second step from the first one's value before its flush: a
        // step towards 0 never grows a magnitude (every coefficient is at
        // most 1 at the update rates the engine runs, 8 kHz and up), so an
        // envelope the flush would have zeroed steps to one below the flush
        // level, which the second flush zeroes as well; the flush is off the
        // chain.
        const __m256d second = stepDown(first);
        __m128d levels, inputs;
        if (d.autoRelease) {
            // 0.25 fast + 0.75 slow of each: the products in lanes 0 and 1
            // (flushed beside them), then added in the two lanes of one register
            const __m128d w1 = weighted(first), w2 = weighted(second);
            levels = _mm_add_pd(_mm_unpacklo_pd(w1, w2), _mm_unpackhi_pd(w1, w2));
            inputs = levels;
        } else {
            const __m256d secondFlushed = flushed(second);
            levels = _mm256_castpd256_pd128(_mm256_unpacklo_pd(firstFlushed, secondFlushed));
            // the timed envelope's gains from its values before the flush
            inputs = _mm256_castpd256_pd128(_mm256_unpacklo_pd(first, second));
        }
        // both exponents in -40..0 (not-a-number in neither), known for the
        // run or tested in the lanes
        __m128d g;
        if (__builtin_expect(inRange, 1) || bothInRange(inputs))
            g = SourceDynamics::gainInRange(inputs);
        else
            g = _mm_setr_pd(SourceDynamics::gainOf(_mm_cvtsd_f64(inputs)),
                            SourceDynamics::gainOf(_mm_cvtsd_f64(_mm_unpackhi_pd(inputs, inputs))));
        // both feedback gains, inputGain g capped, in the lanes
        const __m128d feedback =
            _mm_min_pd(_mm_mul_pd(_mm_set1_pd(d.inputGain), g), _mm_set1_pd(kFeedbackCap));
        const double fb1 = _mm_cvtsd_f64(feedback);
        updated = true;
        if (__builtin_expect(d.threshold - b * fb1 > 0.0, 1)) {
            value = second;
            lastLevel = _mm_cvtsd_f64(_mm_unpackhi_pd(levels, levels));
            d.feedbackGain = _mm_cvtsd_f64(_mm_unpackhi_pd(feedback, feedback));
            return g;
        }
        value = firstFlushed;
        lastLevel = _mm_cvtsd_f64(levels);
        d.feedbackGain = fb1;
        return _mm_setr_pd(_mm_cvtsd_f64(g), updateMagnitude(d, b));
    }

    // SourceDynamics::update.
    __attribute__((target("avx2"), always_inline)) double update(SourceDynamics& d, double detector) {
        return updateMagnitude(d, magnitude(detector));
    }
    // The same with the detector sample's magnitude.
    __attribute__((target("avx2"), always_inline)) double updateMagnitude(SourceDynamics& d, double m) {
        const __m256d stepped = firstStep(d, m);
        value = stepped;
        const double y = level(d, stepped);
        // the timed envelope's gain from its value before the flush
        const double x = d.autoRelease ? y : _mm_cvtsd_f64(_mm256_castpd256_pd128(stepped));
        // gainOf, its first way straight away when the run is known in range
        const double g = __builtin_expect(inRange, 1)
                             ? expReduced(x * kGainExponent, x * (kGainExponent * kInvLn2N) + kExpShift)
                             : SourceDynamics::gainOf(x);
        lastLevel = y;
        updated = true;
        const double fb = d.inputGain * g;
        d.feedbackGain = fb < kFeedbackCap ? fb : kFeedbackCap;
        return g;
    }
};

// Gain in dB of a gain factor of `update`.
inline double gainToDb(double g) { return 20.0 * std::log10(g); }

// The same from the gain's exponent, without a logarithm: 20 log10(exp(z))
// = z * 20 / ln 10. Equal to gainToDb(exp(z)) within 1e-12 relative wherever
// that form is itself that accurate (|gain| above 1e-12 dB); below, both are
// within 1e-14 dB of zero.
inline double exponentToDb(double z) { return z * 8.685889638065036553; }

}  // namespace VeskTarrowModel

namespace zovador {

// Turns the normalized Threshold, Ratio, Attack and Release values, the update
// rate (per channel) and the channel count into the model's settings.
void configureApproved(VeskTarrowModel::SourceDynamics& d, double threshold, double ratio, double attack,
                       double release, double rate, int channels);

}  // namespace zovador
