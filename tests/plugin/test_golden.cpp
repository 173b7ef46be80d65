// Reference renders through the real plug-in object, driven by its VST 3
// calls: every row of the settings table is rendered and the digest of its
// output compared with the one recorded here. A restructuring or speed-up
// of the audio path must leave every digest as it is.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// The row's values and an engine prepared and configured with them, the
// way a plug-in format's glue sets one up.
void prepareFor(const golden::Row& row, double (&values)[zovador::kParamCount], VeskTarrow::Engine& engine) {
    for (int i = 0; i < zovador::kParamCount; ++i) values[i] = zovador::defaults[i];
    for (const golden::Value& v : row.values) values[v.index] = zovador::valid(v.index, v.normalized);
    EXPECT_TRUE(engine.prepare(row.rate, row.channels));
    engine.configure(values);
    engine.clearRunningState();
    engine.keyInUse = row.key != golden::Key::none;
}

// The same render through the engine alone, driven the way a plug-in format's
// glue drives it (as the LV2 plug-in does): no VST 3 object in between.
Render renderEngine(const golden::Row& row) {
    double values[zovador::kParamCount];
    VeskTarrow::Engine engine;
    prepareFor(row, values, engine);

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

// The same render frame by frame through Engine::frame, the arithmetic of
// one frame as written, which no block loop runs: where a render misses its
// digest and this one does not, a block loop departs from it.
Render renderFrameByFrame(const golden::Row& row) {
    double values[zovador::kParamCount];
    VeskTarrow::Engine engine;
    prepareFor(row, values, engine);

    const int frames = golden::framesOf(row);
    Inputs inputs = inputsOf(row, frames);
    Render r = silentOutputOf(row, frames);
    // the block loop's input rule
    auto sanitized = [](float s) {
        if (!std::isfinite(s)) return 0.0;
        return static_cast<double>(s > 1e6f ? 1e6f : (s < -1e6f ? -1e6f : s));
    };
    size_t next = 0;
    for (int start = 0; start < frames; start += row.block) {
        const int n = std::min(row.block, frames - start);
        engine.beginBlock();
        for (int i = 0; i < n; ++i) {
            const size_t at = static_cast<size_t>(start + i);
            for (; next < row.points.size() && row.points[next].frame == start + i; ++next) {
                values[row.points[next].index] =
                    zovador::valid(row.points[next].index, row.points[next].normalized);
                engine.configure(values);
            }
            double left = sanitized(inputs.in[0][at]);
            double right = row.channels == 2 ? sanitized(inputs.in[1][at]) : left;
            const double keyLeft = sanitized(inputs.key[0][at]);
            const double keyRight = sanitized(inputs.key[row.channels == 2 ? 1 : 0][at]);
            engine.frame(left, right, keyLeft, keyRight, n - i);
            r.out[0][at] = static_cast<float>(left);
            if (row.channels == 2) r.out[1][at] = static_cast<float>(right);
        }
    }
    return r;
}

std::string sampleText(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    char text[64];
    std::snprintf(text, sizeof text, "%.9g (0x%08" PRIx32 ")", static_cast<double>(v), bits);
    return text;
}

// Where a render departs from another of the same row: the first frame
// whose bits differ, with both samples, and the largest difference.
std::string departure(const Render& got, const Render& other, int channels) {
    const char* names[2] = {"left", "right"};
    long firstFrame = -1, largestFrame = -1;
    int firstChannel = 0;
    double largest = 0.0;
    for (int c = 0; c < channels; ++c) {
        const std::vector<float>& a = got.out[c];
        const std::vector<float>& b = other.out[c];
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            if (std::memcmp(&a[i], &b[i], sizeof(float)) == 0) continue;
            if (firstFrame < 0 || static_cast<long>(i) < firstFrame) {
                firstFrame = static_cast<long>(i);
                firstChannel = c;
            }
            const double d = std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i]));
            if (!(d <= largest)) {
                largest = d;
                largestFrame = static_cast<long>(i);
            }
        }
    }
    if (firstFrame < 0) return "no sample differs";
    const size_t f = static_cast<size_t>(firstFrame);
    char largestText[32];
    std::snprintf(largestText, sizeof largestText, "%.3g", largest);
    return "the first sample that differs is at frame " + std::to_string(firstFrame) + " (" +
           names[firstChannel] + "): " + sampleText(got.out[firstChannel][f]) + " against " +
           sampleText(other.out[firstChannel][f]) + "; the largest difference " + largestText + " at frame " +
           std::to_string(largestFrame);
}

// The last render of each row that matched its digest, kept in the build
// tree (golden-renders/), so that a miss after a change can say where the
// output departs from the recorded one.
std::string keptPath(const char* who, const golden::Row& row) {
    return std::string("golden-renders/") + who + "-" + row.name + ".f32";
}

void keep(const char* who, const golden::Row& row, const Render& r) {
    std::error_code ignored;
    std::filesystem::create_directories("golden-renders", ignored);
    std::ofstream f(keptPath(who, row), std::ios::binary);
    if (!f) return;
    for (int c = 0; c < row.channels; ++c)
        f.write(reinterpret_cast<const char*>(r.out[c].data()),
                static_cast<std::streamsize>(r.out[c].size() * sizeof(float)));
}

bool kept(const char* who, const golden::Row& row, Render& r) {
    std::ifstream f(keptPath(who, row), std::ios::binary);
    if (!f) return false;
    for (int c = 0; c < row.channels; ++c) {
        r.out[c].assign(static_cast<size_t>(golden::framesOf(row)), 0.0f);
        f.read(reinterpret_cast<char*>(r.out[c].data()),
               static_cast<std::streamsize>(r.out[c].size() * sizeof(float)));
    }
    return static_cast<bool>(f);
}

// What a render that misses its recorded digest says about where it went
// wrong: against the frame-by-frame path, and against the last render that
// matched (when one was kept).
std::string whereItMisses(const char* who, const golden::Row& row, const Render& r,
                          const std::map<std::string, uint64_t>& expected) {
    const Render reference = renderFrameByFrame(row);
    const auto e = expected.find(row.name);
    std::string s = e != expected.end() && golden::digestOf(reference.out, row.channels) == e->second
                        ? "the frame-by-frame path renders the recorded output"
                        : "the frame-by-frame path misses the recorded output too (the arithmetic of a frame "
                          "changed)";
    s += ". Against the frame-by-frame path: " + departure(r, reference, row.channels);
    Render before;
    if (kept(who, row, before))
        s += ". Against the last render that matched: " + departure(r, before, row.channels);
    return s;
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

// Keeps the render where it matched its digest; says where it departs where
// it did not.
void checkDigest(const char* who, const golden::Row& row, const Render& r, uint64_t digest,
                 uint64_t expected) {
    if (digest == expected) {
        keep(who, row, r);
        return;
    }
    ADD_FAILURE() << row.name << ": digest 0x" << std::hex << digest << ", recorded 0x" << expected
                  << std::dec << "; " << whereItMisses(who, row, r, kExpected);
}

}  // namespace

TEST(Golden, TheEngineAloneRendersTheSameOutput) {
    for (const golden::Row& row : golden::rows()) {
        const Render r = renderEngine(row);
        const auto expected = kExpected.find(row.name);
        ASSERT_NE(expected, kExpected.end()) << row.name;
        checkDigest("engine", row, r, golden::digestOf(r.out, row.channels), expected->second);
    }
}

// The frame-by-frame path renders the recorded outputs too: it is the
// reference a miss of the block loops is measured against.
TEST(Golden, TheFrameByFramePathRendersTheSameOutput) {
    for (const golden::Row& row : golden::rows()) {
        const Render r = renderFrameByFrame(row);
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
        checkDigest("plugin", row, r, digest, expected->second);
        // every row exercises something the others do not
        const auto same = seen.emplace(digest, row.name);
        EXPECT_TRUE(same.second) << row.name << " renders the same output as " << same.first->second;
    }
}
