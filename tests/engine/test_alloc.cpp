// The audio thread never allocates or locks: every allocation function and
// pthread_mutex_lock of this test binary are replaced by counting versions,
// and many process() calls with reconfiguration, oversampling switches,
// high-pass changes, bypass and latency restarts must leave the counts at zero.
#include <pthread.h>

#include <cstdlib>

#include "engine_fixtures.h"
#include "tests/common/rt_hooks.h"

using namespace enginetest;
using namespace VeskTarrow;

namespace {

// process() with the counters armed.
tresult countedProcess(Tarrow* p, ProcessData& d) {
    rthooks::Watch watched;
    return p->process(d);
}

}  // namespace

TEST(AudioThread, CountersSeeTheirOwnAllocationsAndLocks) {
    // the hooks work: an armed allocation and lock are counted
    rthooks::reset();
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    {
        rthooks::Watch watched;
        void* volatile p = std::malloc(16);
        std::free(p);
        int* volatile q = new int(3);
        delete q;
        pthread_mutex_lock(&m);
    }
    pthread_mutex_unlock(&m);
    const rthooks::Counts c = rthooks::counts();
    rthooks::reset();
    EXPECT_EQ(c.allocations, 2u);
    EXPECT_EQ(c.frees, 2u);
    EXPECT_EQ(c.locks, 1u);
}

TEST(AudioThread, NoAllocationOrLockInProcess) {
    for (bool stereo : {true, false}) {
        Plugin p(44100.0, stereo, {{kThreshold, 0.2}, {kRatio, 0.5}}, true);
        const int channels = stereo ? 2 : 1;

        // automation patterns prepared up front (building them allocates)
        constexpr int kPatterns = 6;
        Automation patterns[kPatterns];
        patterns[0].point(kIds[kOversampling], 100, 0.5);
        patterns[0].point(kIds[kSidechainHpf], 10, 0.4);
        patterns[1].point(kIds[kOversampling], 0, 1.0);
        patterns[1].point(kIds[kSidechainHpf], 300, 0.9);
        patterns[1].point(kIds[kMakeupGain], 5, 0.8);
        patterns[2].point(kBypassId, 64, 1.0);
        patterns[2].point(kIds[kMix], 1, 0.4);
        patterns[3].point(kBypassId, 0, 0.0);
        patterns[3].point(kIds[kCompressor], 200, 1.0);
        patterns[3].point(kIds[kOversampling], 200, 0.0);
        patterns[4].point(kIds[kCompressor], 0, 0.0);
        patterns[4].point(kIds[kRelease], 50, 1.0);
        patterns[4].point(kIds[kAttack], 51, 0.0);
        patterns[4].point(kMakeupExtensionId, 52, 0.6);
        for (int i = 0; i < 512; i += 8) patterns[5].point(kIds[kThreshold], i, (i % 64) / 64.0);  // dense

        Block b(512, channels, 2);
        Block noKey(512, channels);
        long frames = 0;
        bool latency59 = false, latency65 = false, transition = false, bypassed = false;
        for (int block = 0; block < 600; ++block) {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 512; ++i) {
                    b.in[c][i] = musicSample(frames + i, 44100.0, c);
                    b.key[c][i] = b.in[c][i];
                }
            frames += 512;
            // main-thread edits between blocks (not counted)
            if (block % 7 == 3) p->writeSlot(kOversampling, (block / 7) % 3 * 0.5);
            if (block % 11 == 5) p->writeSlot(kSidechainHpf, (block % 3) * 0.3);
            if (block % 13 == 0) p->writeSlot(kRatio, (block % 5) / 6.0);
            Block& blk = block % 9 == 4 ? noKey : b;
            blk.data.inputParameterChanges = block % 2 ? &patterns[(block / 2) % kPatterns].changes : nullptr;
            blk.data.numSamples = block % 17 == 0 ? 0 : (block % 5 == 0 ? 37 : 512);
            ASSERT_EQ(countedProcess(p.plugin, blk.data), kResultOk);
            latency59 = latency59 || p->engine.latencySamples == 59;
            latency65 = latency65 || p->engine.latencySamples == 65;
            transition = transition || p->engine.hpf.running;
            bypassed = bypassed || p->engine.bypassed;
        }
        const rthooks::Counts c = rthooks::counts();
        rthooks::reset();
        EXPECT_EQ(c.allocations + c.frees, 0u) << (stereo ? "stereo" : "mono");
        EXPECT_EQ(c.locks, 0u) << (stereo ? "stereo" : "mono");
        // the run did reach the states it was meant to
        EXPECT_TRUE(latency59 && latency65 && transition && bypassed);
    }
}

TEST(AudioThread, ZerosOnARestingStateDoNotAllocate) {
    // blocks of zeros from a cleared state: after the first frames every
    // block takes the resting path, at each factor and with a high-pass set;
    // then negative zeros
    for (double os : {0.0, 0.5, 1.0}) {
        Plugin p(48000.0, true, {{kOversampling, os}, {kSidechainHpf, 0.5}});
        Block b(512, 2);
        for (int block = 0; block < 4; ++block) ASSERT_EQ(p->process(b.data), kResultOk);
        ASSERT_TRUE(p->engine.atRest()) << os;
        rthooks::reset();
        for (int block = 0; block < 50; ++block) ASSERT_EQ(countedProcess(p.plugin, b.data), kResultOk);
        const rthooks::Counts c = rthooks::counts();
        rthooks::reset();
        EXPECT_EQ(c.allocations + c.frees, 0u) << os;
        EXPECT_EQ(c.locks, 0u) << os;
        EXPECT_TRUE(p->engine.atRest()) << os;

        // then negative zeros: once the rings hold them, every block takes
        // the path for zeros that leave the state as it is
        for (auto& channel : b.in)
            for (float& v : channel) v = -0.0f;
        for (int block = 0; block < 4; ++block) ASSERT_EQ(p->process(b.data), kResultOk);
        ASSERT_EQ(p->engine.lastLoop.loop, VeskTarrow::BlockLoop::steadyZeros) << os;
        rthooks::reset();
        for (int block = 0; block < 50; ++block) ASSERT_EQ(countedProcess(p.plugin, b.data), kResultOk);
        const rthooks::Counts n = rthooks::counts();
        rthooks::reset();
        EXPECT_EQ(n.allocations + n.frees, 0u) << os << ", -0";
        EXPECT_EQ(n.locks, 0u) << os << ", -0";
        EXPECT_EQ(p->engine.lastLoop.loop, VeskTarrow::BlockLoop::steadyZeros) << os;
    }
}

TEST(AudioThread, ConfigureAndRefusedBlocksDoNotAllocate) {
    Plugin p;
    Block bad(64, 2);
    bad.outputs[0].numChannels = 1;
    p->writeSlot(kOversampling, 1.0);
    rthooks::reset();
    ASSERT_EQ(countedProcess(p.plugin, bad.data), kInvalidArgument);
    rthooks::watch(true);
    for (int i = 0; i < 100; ++i) {
        p->applied[kOversampling] = (i % 3) * 0.5;
        p->applied[kSidechainHpf] = (i % 4) * 0.25;
        p->configure();
    }
    rthooks::watch(false);
    const rthooks::Counts c = rthooks::counts();
    EXPECT_EQ(c.allocations + c.frees, 0u);
    EXPECT_EQ(c.locks, 0u);
}
