// Processor over the plug-in's audio engine: the LV2 values go into the
// engine's parameter slots, and each run call becomes one block of the
// engine's block processor without automation points, so that the audio is
// the VST 3 build's sample for sample.
#include "lv2/processor.h"

#include <algorithm>
#include <cmath>

#include "plugin/tarrow.h"

namespace vesk::lv2 {

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

class TarrowProcessor : public Processor {
public:
    TarrowProcessor() : engine(new VeskTarrow::Tarrow) {}
    ~TarrowProcessor() override { engine->release(); }

    bool prepare(double rate) {
        if (!std::isfinite(rate) || rate < 8000.0 || rate > 384000.0) return false;
        engine->sampleRate = rate;
        engine->mainChannels = 2;
        engine->retimeRamps(rate);
        if (!engine->generateCoefficients(rate)) return false;
        engine->cascade.clear();
        engine->configure();
        return true;
    }

    void activate(const double (&values)[zovador::kParamCount]) override {
        store(values);
        for (int i = 0; i < zovador::kParamCount; ++i) engine->applied[i] = engine->mailbox[i].load();
        engine->configure();
        engine->clearRunningState();
        engine->meterDb.store(0.0);
    }

    void run(const float* const in[2], float* const out[2], const float* const key[2], uint32_t frames,
             const double (&values)[zovador::kParamCount], bool keyActive) override {
        store(values);
        engine->busFlags.store(VeskTarrow::Tarrow::keyArranged |
                               (keyActive ? VeskTarrow::Tarrow::keyActive : 0u));
        // Without outputs (or frames) only the values are taken, so that the
        // latency of a new setting is known after a run of no frames.
        if (!out[0] || !out[1]) frames = 0;

        Sample32* inputs[2] = {};
        Sample32* keys[2] = {};
        Sample32* outputs[2] = {};
        AudioBusBuffers buses[2] = {};
        buses[0].numChannels = 2;
        buses[0].channelBuffers32 = inputs;
        buses[1].numChannels = 2;
        buses[1].channelBuffers32 = keys;
        AudioBusBuffers outBus = {};
        outBus.numChannels = 2;
        outBus.channelBuffers32 = outputs;

        // A missing input reads the silent buffer, in pieces of its length.
        uint32_t done = 0;
        if (frames == 0) {
            ProcessData data;
            data.processMode = kRealtime;
            data.symbolicSampleSize = kSample32;
            engine->run(data);
        }
        while (done < frames) {
            const uint32_t n = (in[0] && in[1]) ? frames - done : std::min<uint32_t>(frames - done, kChunk);
            for (int c = 0; c < 2; ++c) {
                inputs[c] = const_cast<Sample32*>(in[c] ? in[c] + done : zeros);
                keys[c] = key[c] ? const_cast<Sample32*>(key[c] + done) : nullptr;
                outputs[c] = out[c] + done;
            }
            ProcessData data;
            data.processMode = kRealtime;
            data.symbolicSampleSize = kSample32;
            data.numSamples = static_cast<int32>(n);
            data.numInputs = 2;
            data.numOutputs = 1;
            data.inputs = buses;
            data.outputs = &outBus;
            engine->run(data);
            done += n;
        }
    }

    int32_t latency() const override { return engine->latencySamples; }
    double meterDb() const override { return engine->meterDb.load(std::memory_order_relaxed); }

private:
    static constexpr uint32_t kChunk = 256;

    // Changed values into the engine's slots; the engine takes them at the
    // start of its block, the make-up pair together.
    void store(const double (&values)[zovador::kParamCount]) {
        for (int i = 0; i < zovador::kParamCount; ++i)
            if (!(engine->mailbox[i].load(std::memory_order_relaxed) == values[i]))
                engine->writeSlot(i, values[i]);
    }

    VeskTarrow::Tarrow* engine;
    float zeros[kChunk] = {};
};

}  // namespace

std::unique_ptr<Processor> Processor::create(double sampleRate) {
    auto p = std::make_unique<TarrowProcessor>();
    if (!p->prepare(sampleRate)) return nullptr;
    return p;
}

}  // namespace vesk::lv2
