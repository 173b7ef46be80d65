// Host-side fixtures for the engine tests: a plug-in instance driven like a
// host drives it, and blocks of audio with their bus buffers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/tarrow.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"

namespace enginetest {

using namespace Steinberg;
using namespace Steinberg::Vst;
using VeskTarrow::Tarrow;

inline ProcessSetup setupAt(double rate, int32 block = 512) {
    ProcessSetup s{};
    s.processMode = kRealtime;
    s.symbolicSampleSize = kSample32;
    s.maxSamplesPerBlock = block;
    s.sampleRate = rate;
    return s;
}

// A plug-in object created through the factory function, initialized, set up
// and activated with the given parameter values (by index).
struct Plugin {
    explicit Plugin(double rate = 48000.0, bool stereo = true,
                    std::vector<std::pair<int, double>> values = {}, bool withKey = false) {
        plugin = static_cast<Tarrow*>(static_cast<IComponent*>(Tarrow::create(nullptr)));
        EXPECT_EQ(plugin->initialize(nullptr), kResultOk);
        SpeakerArrangement main = stereo ? SpeakerArr::kStereo : SpeakerArr::kMono;
        SpeakerArrangement ins[2] = {main, withKey ? SpeakerArr::kStereo : SpeakerArr::kEmpty};
        SpeakerArrangement outs[1] = {main};
        EXPECT_EQ(plugin->setBusArrangements(ins, 2, outs, 1), kResultOk);
        if (withKey) {
            EXPECT_EQ(plugin->activateBus(kAudio, kInput, 1, true), kResultOk);
        }
        for (auto& [index, v] : values) set(index, v);
        ProcessSetup s = setupAt(rate);
        EXPECT_EQ(plugin->setupProcessing(s), kResultOk);
        EXPECT_EQ(plugin->setActive(true), kResultOk);
        EXPECT_EQ(plugin->setProcessing(true), kResultOk);
    }
    ~Plugin() {
        plugin->setProcessing(false);
        plugin->setActive(false);
        plugin->terminate();
        plugin->release();
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    Tarrow* operator->() const { return plugin; }

    // Host edit of the parameter with this index.
    void set(int index, double value) {
        EXPECT_EQ(plugin->setParamNormalized(VeskTarrow::kIds[index], value), kResultTrue);
    }

    Tarrow* plugin = nullptr;
};

// One block of audio: main input, key input and output buffers with their
// bus descriptions, ready for process().
struct Block {
    Block(int32 frameCount, int32 mainChannels, int32 keyChannelCount = 0)
        : frames(frameCount), channels(mainChannels), keyChannels(keyChannelCount) {
        for (auto& b : in) b.assign(static_cast<size_t>(frames), 0.0f);
        for (auto& b : key) b.assign(static_cast<size_t>(frames), 0.0f);
        for (auto& b : out) b.assign(static_cast<size_t>(frames), 0.0f);
        relink();
    }

    // Rebuilds the pointers after the vectors were resized or replaced.
    void relink() {
        for (int c = 0; c < 2; ++c) {
            inPtr[c] = in[c].data();
            keyPtr[c] = key[c].data();
            outPtr[c] = out[c].data();
        }
        buses[0] = {};
        buses[0].numChannels = channels;
        buses[0].channelBuffers32 = inPtr;
        buses[1] = {};
        buses[1].numChannels = keyChannels;
        buses[1].channelBuffers32 = keyPtr;
        outputs[0] = {};
        outputs[0].numChannels = channels;
        outputs[0].channelBuffers32 = outPtr;
        data = {};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numInputs = keyChannels > 0 ? 2 : 1;
        data.numOutputs = 1;
        data.inputs = buses;
        data.outputs = outputs;
        data.inputParameterChanges = nullptr;
    }

    tresult process(Tarrow* p) { return p->process(data); }

    int32 frames, channels, keyChannels;
    std::vector<float> in[2], key[2], out[2];
    Sample32* inPtr[2] = {};
    Sample32* keyPtr[2] = {};
    Sample32* outPtr[2] = {};
    AudioBusBuffers buses[2] = {};
    AudioBusBuffers outputs[1] = {};
    ProcessData data{};
};

// Parameter changes of one block, built with the SDK's hosting classes.
struct Automation {
    Automation() : changes(16) {}
    void point(ParamID id, int32 offset, double value) {
        int32 index = 0;
        IParamValueQueue* q = nullptr;
        for (int32 i = 0; i < changes.getParameterCount(); ++i)
            if (changes.getParameterData(i)->getParameterId() == id) q = changes.getParameterData(i);
        if (!q) q = changes.addParameterData(id, index);
        q->addPoint(offset, value, index);
    }
    ParameterChanges changes;
};

// A music-like test signal: a few partials with a slow amplitude envelope
// and decaying hits, peaking near full scale.
inline float musicSample(int64_t n, double rate, int channel) {
    const double t = static_cast<double>(n) / rate;
    const double twoPi = 6.283185307179586;
    const double beat = std::fmod(t * 2.0, 1.0);  // two hits per second
    const double hit = std::exp(-beat * 12.0);
    const double tone = 0.35 * std::sin(twoPi * 110.0 * t + channel) + 0.2 * std::sin(twoPi * 220.5 * t) +
                        0.12 * std::sin(twoPi * 659.3 * t + 0.5 * channel) +
                        0.05 * std::sin(twoPi * 3520.0 * t);
    const double swell = 0.6 + 0.4 * std::sin(twoPi * 0.25 * t);
    return static_cast<float>(tone * swell * (0.4 + 0.6 * hit));
}

}  // namespace enginetest
