// Compressor model: settings and running state of the feedback detector.
#pragma once

namespace VeskTarrowModel {

struct SourceDynamics {
    double threshold = 0.0;
    double slope = 0.0;
    double inputGain = 1.0;
    double feedbackGain = 1.0;
    double envelope = 0.0;
    double fastEnvelope = 0.0;
    double slowEnvelope = 0.0;
    double envelopeCoef[2] = {0.0, 0.0};
    double fastCoef[2] = {0.0, 0.0};
    double slowCoef = 0.0;
    bool autoRelease = false;

    void clearState();
};

}  // namespace VeskTarrowModel

namespace zovador {

void configureApproved(VeskTarrowModel::SourceDynamics& d, double threshold, double ratio,
                       double attack, double release, double rate, int channels);

}  // namespace zovador
