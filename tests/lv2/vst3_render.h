// The VST 3 module as a host drives it, for renders to compare with the LV2
// bundle's.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lv2_host.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/vst/hosting/module.h"
#include "tests/common/byte_stream.h"

namespace lv2test {

using namespace Steinberg;

// Loaded once; unloaded by the test environment before the program's exit
// handlers run, as a host unloads its modules before it exits.
inline VST3::Hosting::Module::Ptr& vst3Module() {
    // Built on the first call and handed out by reference, so that a caller can reset the shared
    // pointer itself. The initialiser runs once, so after a reset later calls get an empty
    // pointer, not a reload.
    static VST3::Hosting::Module::Ptr module = [] {
        std::string error;
        return VST3::Hosting::Module::create(VESK_BUNDLE, error);
    }();
    return module;
}

class UnloadModules : public testing::Environment {
public:
    // Each Vst3Instance must be gone by now, as its code lives in the module.
    void TearDown() override { vst3Module().reset(); }
};

class Vst3Instance {
public:
    // Bus layout, key activation and values go in before setupProcessing and setActive, since VST
    // 3 wants buses arranged while the component is inactive. `block` is the largest block
    // promised to the processor, so render must not be given a larger one.
    Vst3Instance(double rate, const Values& values, bool key, int32 block = 4096, int mainChannels = 2)
        : channels(mainChannels) {
        auto factory = vst3Module()->getFactory();
        component = factory.createInstance<Vst::IComponent>(factory.classInfos()[0].ID());
        component->initialize(nullptr);
        // Both interfaces are queried from the one component object, so values set on the
        // controller need no transfer to a separate processor.
        processor = FUnknownPtr<Vst::IAudioProcessor>(component);
        controller = FUnknownPtr<Vst::IEditController>(component);
        const Vst::SpeakerArrangement main =
            channels == 2 ? Vst::SpeakerArr::kStereo : Vst::SpeakerArr::kMono;
        // The key bus stays stereo even when the main buses are mono.
        Vst::SpeakerArrangement ins[2] = {main, Vst::SpeakerArr::kStereo};
        Vst::SpeakerArrangement outs[1] = {main};
        processor->setBusArrangements(ins, 2, outs, 1);
        if (key) component->activateBus(Vst::kAudio, Vst::kInput, 1, true);
        for (auto& [i, v] : values) set(i, v);
        Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, block, rate};
        processor->setupProcessing(setup);
        component->setActive(true);
        processor->setProcessing(true);
    }
    // Undoes the constructor's steps in reverse; the interface pointers are released only after
    // terminate.
    ~Vst3Instance() {
        processor->setProcessing(false);
        component->setActive(false);
        component->terminate();
    }

    void set(int index, double normalized) {
        controller->setParamNormalized(VeskTarrow::kIds[index], normalized);
    }

    // Inputs and outputs interleaved by frame (main channels; key two).
    std::vector<float> render(const std::vector<float>& in, const std::vector<float>& key, size_t block) {
        const size_t ch = static_cast<size_t>(channels);
        // With `key` non-empty, it must hold two samples for each of these frames, whatever the
        // main channel count.
        const size_t frames = in.size() / ch;
        std::vector<float> out(frames * ch);
        // Planar scratch: 0 and 1 main input, 2 and 3 key, 4 and 5 output.
        std::vector<float> buf[6];
        for (auto& b : buf) b.resize(block);
        for (size_t at = 0; at < frames; at += block) {
            // The last block may be short: 1000 frames in blocks of 256 run as 256, 256, 256 and
            // 232. A `block` of 0 would never advance.
            const size_t n = std::min(block, frames - at);
            for (size_t i = 0; i < n; ++i) {
                // In stereo, at = 256, i = 3, c = 1 reads in[2 * 259 + 1], sample 519.
                for (size_t c = 0; c < ch; ++c) buf[c][i] = in[ch * (at + i) + c];
                buf[2][i] = key.empty() ? 0.0f : key[2 * (at + i)];
                buf[3][i] = key.empty() ? 0.0f : key[2 * (at + i) + 1];
            }
            float* inPtr[2] = {buf[0].data(), buf[1].data()};
            float* keyPtr[2] = {buf[2].data(), buf[3].data()};
            float* outPtr[2] = {buf[4].data(), buf[5].data()};
            Vst::AudioBusBuffers inputs[2] = {};
            // In mono the second pointer is present but not counted.
            inputs[0].numChannels = channels;
            inputs[0].channelBuffers32 = inPtr;
            inputs[1].numChannels = 2;
            inputs[1].channelBuffers32 = keyPtr;
            Vst::AudioBusBuffers output = {};
            output.numChannels = channels;
            output.channelBuffers32 = outPtr;
            Vst::ProcessData data;
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = static_cast<int32>(n);
            data.numInputs = 2;
            data.numOutputs = 1;
            data.inputs = inputs;
            data.outputs = &output;
            processor->process(data);
            for (size_t i = 0; i < n; ++i)
                for (size_t c = 0; c < ch; ++c) out[ch * (at + i) + c] = buf[4 + c][i];
        }
        return out;
    }

    uint32 latency() { return processor->getLatencySamples(); }
    std::vector<uint8_t> state() {
        vesktest::ByteStream s;
        component->getState(&s);
        return s.bytes;
    }
    // Hands back the component's result, so a test can check whether a state was accepted.
    tresult load(const std::vector<uint8_t>& bytes) {
        vesktest::ByteStream s;
        s.bytes = bytes;
        return component->setState(&s);
    }

    // Also the interleaving stride in render; at most 2, as buf[2] already belongs to the key.
    int channels;
    IPtr<Vst::IComponent> component;
    FUnknownPtr<Vst::IAudioProcessor> processor;
    FUnknownPtr<Vst::IEditController> controller;
};

}  // namespace lv2test
