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

inline double modelExp(double z) {
    if (!(z >= -40.0 && z <= 40.0)) return std::exp(z);
    const double shift = 6755399441055744.0;         // 1.5 * 2^52: rounds to an integer
    double kd = z * 1477.3197218702985 + shift;      // z * 1024 / ln 2
    uint64_t kbits;
    std::memcpy(&kbits, &kd, sizeof kd);
    kd -= shift;
    const double r = z - kd * 6.7690154351557162e-4;  // ln 2 / 1024
    const int64_t k = static_cast<int32_t>(static_cast<uint32_t>(kbits));
    const double p = (1.0 + r) + (r * r) * (0.5 + r * (1.0 / 6.0));
    uint64_t sbits;
    std::memcpy(&sbits, &kExpTable[k & 1023], sizeof sbits);
    sbits += static_cast<uint64_t>(k >> 10) << 52;
    double scale;
    std::memcpy(&scale, &sbits, sizeof scale);
    return scale * p;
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
    double update(double detector) {
        const float x = static_cast<float>(detector);
        const double v = std::fabs(static_cast<double>(x) * kDetectorScale * feedbackGain);
        double u = threshold - v > 0.0 ? 0.0 : (threshold - v) * slope;
        // max(u, floor) with not-a-number going to the floor too
        if (!(u >= kControlFloor)) u = kControlFloor;

        const double de = u - envelope;
        const double ce = de > 0.0 ? envelopeCoef[1] : envelopeCoef[0];
        envelope += ce * de;
        const double df = u - fastEnvelope;
        const double cf = df > 0.0 ? fastCoef[1] : fastCoef[0];
        fastEnvelope += cf * df;
        slowEnvelope += (u - slowEnvelope) * slowCoef;

        const double y = autoRelease ? 0.25 * fastEnvelope + 0.75 * slowEnvelope : envelope;
        exponent = Reference ? y * 0.00000363 * 0.898745 : y * kGainExponent;
        const double g = Reference ? std::exp(exponent) : modelExp(exponent);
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
void configureApproved(VeskTarrowModel::SourceDynamics& d, double threshold, double ratio,
                       double attack, double release, double rate, int channels);

}  // namespace zovador
