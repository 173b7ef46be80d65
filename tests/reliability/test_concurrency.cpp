// The main thread edits, restores and saves while the audio thread
// processes automated blocks: the audio side never sees half a make-up
// change, every saved state holds valid positions, and (under the thread
// sanitizer) no data race is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "../plugin/fixtures.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"

using namespace vesktest;

namespace {

// Make-up totals the main thread uses; every consistent (gain, extension)
// pair belongs to one of them.
const double kTotals[] = {-5.0, 0.0, 7.5, 15.0, 20.0, 30.0};

// Splits a total into the two positions: the gain covers -5 to 15 dB, the extension the 15 dB
// above. 7.5 gives (0.625, 0) and 20 gives (1, 1/3). Nothing is clamped, so db must lie between -5
// and 30.
void pairOf(double db, double& m, double& e) {
    m = (std::min(db, 15.0) + 5.0) / 20.0;
    e = std::max(db - 15.0, 0.0) / 15.0;
}

// The comparison is exact, so the plug-in must arrive at the same doubles as pairOf. A gain of
// 0.625 with an extension of 1/3 matches no total and is reported as a mix.
bool consistentPair(double m, double e) {
    for (double db : kTotals) {
        double pm, pe;
        pairOf(db, pm, pe);
        if (pm == m && pe == e) return true;
    }
    return false;
}

std::vector<uint8_t> stateWithTotal(double db, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double values[13];
    for (int i = 0; i < 13; ++i) values[i] = zovador::valid(i, unit(rng));
    // Must follow the loop, which also put random positions in slots 1 and 12; left there, they
    // would count as a mixed pair.
    pairOf(db, values[1], values[12]);
    const uint32_t magic = 0x54525731;
    // The version follows the extension, as in a real save: 20 dB gives 13 values and 112 bytes,
    // 7.5 dB gives 12 and 104.
    const int32_t version = values[12] == 0.0 ? 1 : 2;
    std::vector<uint8_t> bytes(8 + 8 * (version == 1 ? 12 : 13));
    std::memcpy(bytes.data(), &magic, 4);
    std::memcpy(bytes.data() + 4, &version, 4);
    for (int i = 0; i < (version == 1 ? 12 : 13); ++i) std::memcpy(bytes.data() + 8 + 8 * i, &values[i], 8);
    return bytes;
}

}  // namespace

// One thread runs process() without pause while the main thread picks random edits, restores,
// loads and saves. Make-up changes use the totals in kTotals alone, so a pair outside that set
// means two changes were mixed. Both sides count their failures, and the totals are judged after
// the audio thread has ended.
TEST(Concurrency, EditsRestoresAndStatesWhileProcessing) {
    Instance p;
    p.init();
    ProcessSetup setup = setupAt(48000, 256);
    ASSERT_EQ(p->setupProcessing(setup), kResultOk);
    ASSERT_EQ(p->setActive(true), kResultOk);
    ASSERT_EQ(p->setProcessing(true), kResultOk);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, mixedPairs{0}, badResults{0};

    std::thread audio([&] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::uniform_int_distribution<int> offset(0, 255);
        // Ids 1 and 11, the make-up pair, are left out: automating either alone would produce
        // pairs that belong to no total.
        const uint32_t automated[] = {0, 2, 3, 4, 5, 6, 7, 10, 65536};
        std::vector<float> l(256), r(256), ol(256), orr(256);
        float* in[] = {l.data(), r.data()};
        float* out[] = {ol.data(), orr.data()};
        Steinberg::Vst::ParameterChanges changes(16);
        while (!stop.load()) {
            for (int i = 0; i < 256; ++i) {
                l[static_cast<size_t>(i)] = sample(rng);
                r[static_cast<size_t>(i)] = sample(rng);
            }
            // The container is reused from block to block, so the previous block's points must go
            // first.
            changes.clearQueue();
            for (uint32_t id : automated) {
                if (unit(rng) < 0.5) continue;
                int32 index = 0;
                auto* queue = changes.addParameterData(id, index);
                int32 point = 0;
                queue->addPoint(offset(rng), unit(rng), point);
            }
            AudioBusBuffers inBus{}, outBus{};
            inBus.numChannels = outBus.numChannels = 2;
            inBus.channelBuffers32 = in;
            outBus.channelBuffers32 = out;
            ProcessData data{};
            data.processMode = kRealtime;
            data.symbolicSampleSize = kSample32;
            data.numSamples = 256;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            data.inputParameterChanges = &changes;
            if (p->process(data) != kResultOk) badResults.fetch_add(1);
            // Read on the thread that has just run process(), between two blocks, so the read does
            // not overlap a block that is being processed.
            if (!consistentPair(p->applied[1], p->applied[12])) mixedPairs.fetch_add(1);
            blocks.fetch_add(1);
        }
    });

    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 5);
    // The make-up ids are missing here for the same reason as in the automated list. The index
    // range 0 to 10 below must match the eleven entries.
    const uint32_t editable[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 65536};
    std::uniform_int_distribution<size_t> anyEditable(0, 10);
    // Failures are counted rather than asserted while the thread runs: a failed ASSERT returns
    // from the test, and destroying a thread that was not joined terminates the program. These two
    // counters belong to the main thread and need no atomics.
    long invalidStates = 0, edits = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    // Runs for at least 1.5 seconds and on until 50 blocks are done, so a slow build still gets a
    // real overlap of the two threads.
    while (std::chrono::steady_clock::now() < until || blocks.load() < 50) {
        const double total = kTotals[pick(rng)];
        switch (pick(rng)) {
            case 0:
                p->setParamNormalized(editable[anyEditable(rng)], unit(rng));
                break;
            case 1:
                p->uiSetMakeupDb(total);
                break;
            case 2: {
                double m, e;
                pairOf(total, m, e);
                p->uiRestoreMakeup(m, e);
                break;
            }
            case 3: {
                ByteStream s(stateWithTotal(total, rng));
                if (p->setState(&s) != kResultOk) ++invalidStates;
                break;
            }
            // Takes draws 4 and 5, so about a third of the rounds save a state.
            default: {
                ByteStream s;
                if (p->getState(&s) != kResultOk) {
                    ++invalidStates;
                    break;
                }
                const size_t n = (s.bytes.size() - 8) / 8;
                // A version 1 stream gives n = (104 - 8) / 8 = 12, and v[12] keeps the zero that
                // stands for an unused extension.
                double v[13] = {};
                for (size_t i = 0; i < n; ++i) std::memcpy(&v[i], s.bytes.data() + 8 + 8 * i, 8);
                for (size_t i = 0; i < n; ++i)
                    if (zovador::valid(static_cast<int>(i), v[i]) != v[i]) ++invalidStates;
                if (!consistentPair(v[1], v[12])) ++invalidStates;
                break;
            }
        }
        ++edits;
    }
    stop.store(true);
    // The join has to come before processing is switched off, because until then the other thread
    // may still be inside process().
    audio.join();
    p->setProcessing(false);
    p->setActive(false);

    // Without a single block or edit the zero counts below would prove nothing.
    EXPECT_GT(blocks.load(), 0);
    EXPECT_GT(edits, 0);
    EXPECT_EQ(badResults.load(), 0);
    EXPECT_EQ(mixedPairs.load(), 0);
    EXPECT_EQ(invalidStates, 0);
}
