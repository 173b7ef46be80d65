// Reference renders through the real plug-in object, driven by its VST 3
// calls: every row of the settings table is rendered and the digest of its
// output compared with the one recorded here. A restructuring or speed-up
// of the audio path must leave every digest as it is.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "plugin/tarrow.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"
#include "tests/common/golden.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

struct Render {
    std::vector<float> out[2];
    uint32 latency = 0;
};

// A row's main input (channels 0 and 1 of the test signal) and key input
// (channels 2 and 3, or silence on the right for a left-only key).
struct Inputs {
    std::vector<float> in[2], key[2];
};

Inputs inputsOf(const golden::Row& row, int frames) {
    Inputs inputs;
    for (int c = 0; c < 2; ++c) inputs.in[c] = golden::Signal::channel(row.rate, frames, c);
    inputs.key[0] = golden::Signal::channel(row.rate, frames, 2);
    inputs.key[1] = row.key == golden::Key::leftOnly ? std::vector<float>(static_cast<size_t>(frames), 0.0f)
                                                     : golden::Signal::channel(row.rate, frames, 3);
    return inputs;
}

Render silentOutputOf(const golden::Row& row, int frames) {
    Render r;
    for (int c = 0; c < row.channels; ++c) r.out[c].assign(static_cast<size_t>(frames), 0.0f);
    return r;
}

Render render(const golden::Row& row) {
    auto* p = static_cast<VeskTarrow::Tarrow*>(static_cast<IComponent*>(VeskTarrow::Tarrow::create(nullptr)));
    EXPECT_EQ(p->initialize(nullptr), kResultOk);
    const SpeakerArrangement main = row.channels == 2 ? SpeakerArr::kStereo : SpeakerArr::kMono;
    SpeakerArrangement ins[2] = {main,
                                 row.key == golden::Key::none ? SpeakerArr::kEmpty : SpeakerArr::kStereo};
    SpeakerArrangement outs[1] = {main};
    EXPECT_EQ(p->setBusArrangements(ins, 2, outs, 1), kResultOk);
    if (row.key != golden::Key::none) {
        EXPECT_EQ(p->activateBus(kAudio, kInput, 1, true), kResultOk);
    }
    for (const golden::Value& v : row.values)
        EXPECT_EQ(p->setParamNormalized(VeskTarrow::kIds[v.index], v.normalized), kResultTrue);
    ProcessSetup setup{};
    setup.processMode = kRealtime;
    setup.symbolicSampleSize = kSample32;
    setup.maxSamplesPerBlock = row.block;
    setup.sampleRate = row.rate;
    EXPECT_EQ(p->setupProcessing(setup), kResultOk);
    EXPECT_EQ(p->setActive(true), kResultOk);
    EXPECT_EQ(p->setProcessing(true), kResultOk);

    const int frames = golden::framesOf(row);
    Inputs inputs = inputsOf(row, frames);
    auto& in = inputs.in;
    auto& key = inputs.key;
    Render r = silentOutputOf(row, frames);

    for (int start = 0; start < frames; start += row.block) {
        const int n = std::min(row.block, frames - start);
        Sample32* inPtr[2] = {in[0].data() + start, in[1].data() + start};
        Sample32* keyPtr[2] = {key[0].data() + start, key[1].data() + start};
        Sample32* outPtr[2] = {r.out[0].data() + start,
                               row.channels == 2 ? r.out[1].data() + start : nullptr};
        AudioBusBuffers buses[2] = {};
        buses[0].numChannels = row.channels;
        buses[0].channelBuffers32 = inPtr;
        buses[1].numChannels = row.key == golden::Key::none ? 0 : 2;
        buses[1].channelBuffers32 = keyPtr;
        AudioBusBuffers outputs[1] = {};
        outputs[0].numChannels = row.channels;
        outputs[0].channelBuffers32 = outPtr;
        ParameterChanges changes(static_cast<int32>(row.points.size()));
        for (const golden::Point& point : row.points) {
            if (point.frame < start || point.frame >= start + n) continue;
            int32 queueIndex = 0, pointIndex = 0;
            IParamValueQueue* queue = changes.addParameterData(VeskTarrow::kIds[point.index], queueIndex);
            queue->addPoint(point.frame - start, point.normalized, pointIndex);
        }
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = n;
        data.numInputs = 2;
        data.numOutputs = 1;
        data.inputs = buses;
        data.outputs = outputs;
        data.inputParameterChanges = &changes;
        EXPECT_EQ(p->process(data), kResultOk) << row.name << " at frame " << start;
    }
    r.latency = p->getLatencySamples();
    p->setProcessing(false);
    p->setActive(false);
    p->terminate();
    p->release();
    return r;
}

// The same render through the engine alone, driven the way a plug-in format's
// glue drives it (as the LV2 plug-in does): no VST 3 object in between.
Render renderEngine(const golden::Row& row) {
    double values[zovador::kParamCount];
    for (int i = 0; i < zovador::kParamCount; ++i) values[i] = zovador::defaults[i];
    for (const golden::Value& v : row.values) values[v.index] = zovador::valid(v.index, v.normalized);
    VeskTarrow::Engine engine;
    EXPECT_TRUE(engine.prepare(row.rate, row.channels));
    engine.configure(values);
    engine.clearRunningState();
    engine.keyInUse = row.key != golden::Key::none;

    const int frames = golden::framesOf(row);
    Inputs inputs = inputsOf(row, frames);
    auto& in = inputs.in;
    auto& key = inputs.key;
    Render r = silentOutputOf(row, frames);
    for (int start = 0; start < frames; start += row.block) {
        const int n = std::min(row.block, frames - start);
        const float* inPtr[2] = {in[0].data() + start, in[1].data() + start};
        const float* keyPtr[2] = {key[0].data() + start, key[1].data() + start};
        float* outPtr[2] = {r.out[0].data() + start, row.channels == 2 ? r.out[1].data() + start : nullptr};
        engine.beginBlock();
        uint64_t silence = row.channels == 2 ? 3 : 1;
        int done = 0;
        for (const golden::Point& point : row.points) {
            const int at = point.frame - start;
            if (at < 0 || at >= n) continue;
            silence = engine.process(inPtr, outPtr, keyPtr, 2, done, at, n, silence);
            done = at;
            values[point.index] = zovador::valid(point.index, point.normalized);
            engine.configure(values);
        }
        engine.process(inPtr, outPtr, keyPtr, 2, done, n, n, silence);
    }
    r.latency = static_cast<uint32>(engine.latency());
    return r;
}

// Digest of every row's output, recorded from the first version.
const std::map<std::string, uint64_t> kExpected = {
    {"off-44k", 0x93247440d80f851bull},
    {"2x-44k", 0x0671644af30b0d00ull},
    {"4x-44k", 0x034521e792c8c605ull},
    {"off-48k", 0xe93868260ab09693ull},
    {"2x-48k", 0xaa3a740fc9cff3e4ull},
    {"4x-48k", 0xaeed82a86bec2104ull},
    {"4x-96k", 0xf74b242c7209c430ull},
    {"auto-release-48k", 0x52e6d1f3cb576b60ull},
    {"auto-release-2x-44k", 0x81fa0e855373ae77ull},
    {"5to1-release-0.2s-48k", 0x469e3b74538c82e2ull},
    {"40to1-attack-0.1ms-48k", 0x697f0f796928074eull},
    {"hpf-48k", 0xf154fd4ea550346cull},
    {"hpf-4x-44k", 0x616541759e76c625ull},
    {"key-stereo-48k", 0xdda995ab4e77a697ull},
    {"key-stereo-2x-44k", 0x1b0c9756ad105c7cull},
    {"key-left-only-48k", 0x112d1a791f1556f7ull},
    {"mix-35-48k", 0x0c33c8f8ddaaeac6ull},
    {"mix-35-2x-44k", 0x4920400e834ac133ull},
    {"mono-48k", 0x1a1cb8cf459e257cull},
    {"mono-4x-44k", 0xb543c2ffdf25a553ull},
    {"mono-key-48k", 0x3d1024265a1f24acull},
    {"compressor-out-2x-48k", 0xcb7e6f03d9a0fafdull},
    {"bypass-4x-48k", 0x345fd7a7865ffba4ull},
    {"makeup-extension-48k", 0xf56237341eaa6208ull},
    {"hpf-block-64-48k", 0xe6de7e319295b478ull},
    {"hpf-block-512-48k", 0x96c0a917b46e59b1ull},
    {"automation-48k", 0x6a2a164b62d38027ull},
};

}  // namespace

TEST(Golden, TheEngineAloneRendersTheSameOutput) {
    for (const golden::Row& row : golden::rows()) {
        const Render r = renderEngine(row);
        const auto expected = kExpected.find(row.name);
        ASSERT_NE(expected, kExpected.end()) << row.name;
        EXPECT_EQ(golden::digestOf(r.out, row.channels), expected->second) << row.name;
    }
}

TEST(Golden, EveryRowRendersItsRecordedOutput) {
    std::map<uint64_t, std::string> seen;
    for (const golden::Row& row : golden::rows()) {
        const Render r = render(row);
        const uint64_t digest = golden::digestOf(r.out, row.channels);
        const auto expected = kExpected.find(row.name);
        if (expected == kExpected.end() || expected->second != digest)
            std::printf("        {\"%s\", 0x%016" PRIx64 "ull},\n", row.name, digest);
        if (expected == kExpected.end()) {
            ADD_FAILURE() << "no digest recorded for " << row.name;
            continue;
        }
        EXPECT_EQ(digest, expected->second) << row.name;
        // every row exercises something the others do not
        const auto same = seen.emplace(digest, row.name);
        EXPECT_TRUE(same.second) << row.name << " renders the same output as " << same.first->second;
    }
}
