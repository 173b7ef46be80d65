// Placeholder engine: passes the main input through unchanged.
#include "plugin/tarrow.h"

namespace VeskTarrow {

bool Tarrow::generateCoefficients(double rate) {
    coefficientRate = rate < 48000.0 ? 44100 : (rate < 88200.0 ? 48000 : 88200);
    return true;
}
void Tarrow::retimeRamps(double) {}
void Tarrow::clearRunningState() {}
bool Tarrow::configure() { return true; }
void Tarrow::frame(double&, double&, double, double, int) {}
double Tarrow::advanceGain(double) { return 1.0; }

tresult Tarrow::run(ProcessData& data) {
    if (data.numSamples <= 0 || data.numInputs < 1 || data.numOutputs < 1) return kResultOk;
    auto& in = data.inputs[0];
    auto& out = data.outputs[0];
    for (int32 c = 0; c < out.numChannels && c < in.numChannels; ++c) {
        if (!out.channelBuffers32 || !out.channelBuffers32[c]) continue;
        for (int32 i = 0; i < data.numSamples; ++i)
            out.channelBuffers32[c][i] = in.channelBuffers32 && in.channelBuffers32[c] ? in.channelBuffers32[c][i] : 0.f;
    }
    return kResultOk;
}

}  // namespace VeskTarrow
