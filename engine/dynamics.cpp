#include "engine/dynamics.h"

namespace VeskTarrowModel {
void SourceDynamics::clearState() {
    envelope = fastEnvelope = slowEnvelope = 0.0;
    feedbackGain = inputGain;
}
}  // namespace VeskTarrowModel

namespace zovador {
void configureApproved(VeskTarrowModel::SourceDynamics&, double, double, double, double, double, int) {}
}  // namespace zovador
