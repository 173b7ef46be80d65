// Compressor model: the fixed control laws, the settings and running state of
// the feedback detector, and one model update.
#pragma once

#include <cmath>

namespace VeskTarrowModel {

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

    // Zeroes the three envelopes and resets the feedback gain; keeps the settings.
    void clearState() {
        envelope = fastEnvelope = slowEnvelope = 0.0;
        feedbackGain = 1.0;
    }

    // One model update with one detector sample; returns the gain factor g
    // (no make-up), 0 < g <= 1.
    double update(double detector) {
        const float x = static_cast<float>(detector);
        const double v = std::fabs(static_cast<double>(x) * kDetectorScale * feedbackGain);
        double u = threshold - v > 0.0 ? 0.0 : (threshold - v) * slope;
        // max(u, floor) with not-a-number going to the floor too
        if (!(u >= kControlFloor)) u = kControlFloor;

        const double de = u - envelope;
        envelope += envelopeCoef[de > 0.0 ? 1 : 0] * de;
        const double df = u - fastEnvelope;
        fastEnvelope += fastCoef[df > 0.0 ? 1 : 0] * df;
        slowEnvelope += (u - slowEnvelope) * slowCoef;

        const double y = autoRelease ? 0.25 * fastEnvelope + 0.75 * slowEnvelope : envelope;
        const double g = std::exp(y * 0.00000363 * 0.898745);
        const double fb = inputGain * g;
        feedbackGain = fb < kFeedbackCap ? fb : kFeedbackCap;
        return g;
    }
};

// Gain in dB of a gain factor of `update`.
inline double gainToDb(double g) { return 20.0 * std::log10(g); }

}  // namespace VeskTarrowModel

namespace zovador {

// Turns the normalized Threshold, Ratio, Attack and Release values, the update
// rate (per channel) and the channel count into the model's settings.
void configureApproved(VeskTarrowModel::SourceDynamics& d, double threshold, double ratio,
                       double attack, double release, double rate, int channels);

}  // namespace zovador
