// Compressor model: the fixed control laws, the settings and running state of
// the feedback detector, and one model update.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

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
        const float x = static_cast<float>(detector);
        // |x s fb| = |x s| fb: fb is never negative, and the magnitude comes
        // before the product that waits for the last update
        const double v = std::fabs(static_cast<double>(x) * kDetectorScale) * feedbackGain;
        const double t = threshold - v;
        double u = 0.0;
        if (!(t > 0.0)) {
            u = t * slope;
            // max(u, floor) with not-a-number going to the floor too
            if (!(u >= kControlFloor)) u = kControlFloor;
        }

        // both products first, then the one the direction selects
        const double de = u - envelope;
        const double e0 = envelopeCoef[0] * de, e1 = envelopeCoef[1] * de;
        const double timed = envelope + (de > 0.0 ? e1 : e0);
        const double df = u - fastEnvelope;
        const double f0 = fastCoef[0] * df, f1 = fastCoef[1] * df;
        fastEnvelope += df > 0.0 ? f1 : f0;
        slowEnvelope += (u - slowEnvelope) * slowCoef;
        // Envelopes that have decayed far below any effect on the gain (the
        // gain of 1e-20 is exactly 1) are set to zero, so that a long silence
        // never leaves them in the slow range of denormal numbers.
        envelope = std::fabs(timed) < kFlushLevel ? 0.0 : timed;
        fastEnvelope = std::fabs(fastEnvelope) < kFlushLevel ? 0.0 : fastEnvelope;
        slowEnvelope = std::fabs(slowEnvelope) < kFlushLevel ? 0.0 : slowEnvelope;

        const double y = autoRelease ? 0.25 * fastEnvelope + 0.75 * slowEnvelope : envelope;
        double g;
        if (Reference) {
            exponent = y * 0.00000363 * 0.898745;
            g = std::exp(exponent);
        } else {
            exponent = y * kGainExponent;
            // The timed envelope's gain from its value before the flush, which
            // does not wait for the flush: below the flush level both give a
            // table index of 0 and a gain of exactly 1 (|exponent| < 4e-26).
            const double yg = autoRelease ? y : timed;
            const double zg = yg * kGainExponent;
            // the table index straight from y, in parallel with the exponent
            g = zg >= -40.0 && zg <= 0.0 ? expReduced(zg, yg * (kGainExponent * kInvLn2N) + kExpShift)
                                         : modelExp(zg);
        }
        const double fb = inputGain * g;
        feedbackGain = fb < kFeedbackCap ? fb : kFeedbackCap;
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
