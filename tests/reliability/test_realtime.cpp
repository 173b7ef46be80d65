// A long randomized run of the audio thread, with reconfiguration by
// automation, oversampling switches and sidechain high-pass transitions:
// process never allocates, locks or blocks.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <random>

#include "../engine/engine_fixtures.h"
#include "tests/common/rt_hooks.h"

using namespace enginetest;

namespace {

// Fills one block with the main input of the given kind, while the key input gets music whatever
// the kind. The clock moves on once per frame and carries over from call to call, so music runs on
// without a jump although block lengths differ. Both key channels are written for each block, so
// they must hold b.frames samples even in blocks built with a third argument of 0.
void fill(Block& b, std::mt19937& rng, int kind, int64_t& clock) {
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int32 i = 0; i < b.frames; ++i, ++clock) {
        for (int c = 0; c < 2; ++c) {
            float v = 0.0f;
            switch (kind) {
                case 0:
                    v = 0.0f;
                    break;
                case 1:
                    v = noise(rng);
                    break;
                case 2:
                    v = 0.7f;
                    break;
                case 3:
                    // The index restarts with each block, so frame 0 is NaN in both channels and
                    // even a one-frame block carries one.
                    v = (i % 17 == 0) ? std::numeric_limits<float>::quiet_NaN() : noise(rng);
                    break;
                case 4:
                    // A 512-frame block gets six spikes per channel, at frames 0, 97, 194, 291,
                    // 388 and 485, over faint noise.
                    v = (i % 97 == 0) ? 1.0e6f : 0.01f * noise(rng);
                    break;
                default:
                    v = musicSample(clock, 48000.0, c);
                    break;
            }
            b.in[c][static_cast<size_t>(i)] = v;
            b.key[c][static_cast<size_t>(i)] = musicSample(clock + 1000, 48000.0, c);
        }
    }
}

}  // namespace

TEST(RealTime, ProcessNeverAllocatesLocksOrBlocks) {
    Plugin p(48000.0, true, {{5, 0.3}}, true);
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> frames(1, 512), kind(0, 5), points(0, 3), param(0, 12);
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    // Blocks, automation and buffers are all made before watching; only
    // process() runs inside the watched section.
    std::vector<std::unique_ptr<Block>> blocks;
    // The blocks keep raw pointers into these objects. Holding them by unique_ptr keeps their
    // addresses fixed while the vector grows, and they must live until the last process call.
    std::vector<std::unique_ptr<Automation>> automation;
    for (int k = 0; k < 64; ++k) {
        // 22 of the 64 blocks pass 0 instead of 2 here, and the replay in order makes the plug-in
        // switch between both forms throughout the run.
        blocks.push_back(std::make_unique<Block>(frames(rng), 2, k % 3 == 0 ? 0 : 2));
        auto a = std::make_unique<Automation>();
        const int n = points(rng);
        for (int q = 0; q < n; ++q) {
            const int index = param(rng);
            double v = unit(rng);
            if (index == 7) v = q % 2 ? 1.0 : 0.5;  // oversampling switches
            // The offset stays below the block length because unit draws below 1. Offsets are
            // drawn independently, so the points of one block may be added out of time order.
            a->point(VeskTarrow::kIds[index], static_cast<int32>(unit(rng) * blocks.back()->frames), v);
        }
        a->point(5, 0, unit(rng));  // a sidechain high-pass transition in every block
        blocks.back()->data.inputParameterChanges = &a->changes;
        automation.push_back(std::move(a));
    }

    int64_t clock = 0;
    rthooks::reset();
    long processed = 0;
    for (int round = 0; round < 150; ++round) {
        for (auto& b : blocks) {
            fill(*b, rng, kind(rng), clock);
            // The watch starts after fill and ends with the loop body, so it covers the process
            // call and the counter but not the making of the signal.
            rthooks::Watch watched;
            // Success is only counted here and checked after the loop, since a failing gtest
            // assertion may itself allocate inside the watched scope.
            if (b->process(p.plugin) == kResultOk) ++processed;
        }
    }
    const rthooks::Counts counts = rthooks::counts();
    EXPECT_EQ(processed, 150 * 64);
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.locks, 0u);
    EXPECT_EQ(counts.blockingCalls, 0u);
    std::printf(
        "realtime: %ld blocks, %lld frames: %llu allocations, %llu frees, %llu locks, %llu blocking calls\n",
        processed, static_cast<long long>(clock), static_cast<unsigned long long>(counts.allocations),
        static_cast<unsigned long long>(counts.frees), static_cast<unsigned long long>(counts.locks),
        static_cast<unsigned long long>(counts.blockingCalls));
}

TEST(RealTime, TheHooksSeeWhatTheyShould) {
    // The counters themselves must work, or the test above proves nothing.
    rthooks::reset();
    {
        rthooks::Watch watched;
        std::vector<int> v(100);
        std::mutex m;
        m.lock();
        m.unlock();
        EXPECT_EQ(v.size(), 100u);
    }
    // The counts are read once the scope has closed. At least one of each is asked for, not
    // exactly one, as the vector and the lock need not be alone in it.
    const rthooks::Counts counts = rthooks::counts();
    EXPECT_GE(counts.allocations, 1u);
    EXPECT_GE(counts.locks, 1u);
}
