// The engine steps of the plug-in object's setup and activation, and the
// host restart that a latency change asks for.
#include "engine_fixtures.h"

using namespace enginetest;
using namespace VeskTarrow;

TEST(Setup, RampsCoefficientsAndCascadeClear) {
    Plugin p(44100.0);
    EXPECT_EQ(p->engine.hpf.warmup.length, 88);
    EXPECT_EQ(p->engine.hpf.fade.length, 441);
    EXPECT_EQ(p->engine.hpf.fade.inverseLength, 1.0 / 441);
    ProcessSetup s = setupAt(48000.0);
    ASSERT_EQ(p->setupProcessing(s), kResultOk);
    EXPECT_EQ(p->engine.hpf.warmup.length, 96);
    EXPECT_EQ(p->engine.hpf.fade.length, 480);
    EXPECT_EQ(p->engine.coefficientRate, 48000);
    // same bucket, new rate: sets kept, state cleared; same rate: nothing cleared
    s = setupAt(88200.0);
    ASSERT_EQ(p->setupProcessing(s), kResultOk);
    const float tap = p->engine.cascade.coefficients[0].taps[0];
    p->engine.cascade.state[1].down[2][1] = 0.5f;
    s = setupAt(96000.0);
    ASSERT_EQ(p->setupProcessing(s), kResultOk);
    EXPECT_EQ(p->engine.coefficientRate, 88200);
    EXPECT_EQ(p->engine.cascade.coefficients[0].taps[0], tap);
    EXPECT_EQ(p->engine.cascade.state[1].down[2][1], 0.0f);
    p->engine.cascade.state[1].down[2][1] = 0.5f;
    ASSERT_EQ(p->setupProcessing(s), kResultOk);
    EXPECT_EQ(p->engine.cascade.state[1].down[2][1], 0.5f);
    // 1 Hz ramps never go below one frame
    p->engine.retimeRamps(100.0);
    EXPECT_EQ(p->engine.hpf.warmup.length, 1);
    EXPECT_EQ(p->engine.hpf.fade.length, 1);
}

TEST(Activation, ClearsRunningStateKeepsSettings) {
    Plugin p(48000.0, true, {{kOversampling, 0.5}, {kSidechainHpf, 0.3}});
    p->engine.dynamics.envelope = -3.0;
    p->engine.dynamics.feedbackGain = 0.1;
    p->engine.gainDb = -4.0;
    p->engine.cascade.state[0].up[0][0] = 1.0f;
    p->engine.dryDelay[7][1] = 0.5;
    p->engine.dryWrite = 9;
    p->engine.hpf.slots[0].sections[1].s1 = 0.5;
    const double coef = p->engine.dynamics.envelopeCoef[0];
    p->setActive(false);
    p->setActive(true);
    EXPECT_EQ(p->engine.dynamics.envelope, 0.0);
    EXPECT_EQ(p->engine.dynamics.feedbackGain, 1.0);
    EXPECT_EQ(p->engine.gainDb, 0.0);
    EXPECT_EQ(p->engine.cascade.state[0].up[0][0], 0.0f);
    EXPECT_EQ(p->engine.dryDelay[7][1], 0.0);
    EXPECT_EQ(p->engine.dryWrite, 0);
    EXPECT_EQ(p->engine.hpf.slots[0].sections[1].s1, 0.0);
    EXPECT_EQ(p->engine.dynamics.envelopeCoef[0], coef);
    EXPECT_EQ(p->engine.latencySamples, 35);
}

namespace {

// Both channels of `frames` frames of music (unlike left and right) through
// the plug-in in blocks of 64, from frame `from` of the material.
std::vector<float> played(Plugin& p, int from, int frames) {
    std::vector<float> out;
    for (int done = 0; done < frames; done += 64) {
        Block b(64, 2);
        for (int i = 0; i < 64; ++i) {
            b.in[0][i] = musicSample(from + done + i, 48000.0, 0);
            b.in[1][i] = -0.7f * musicSample(from + done + i, 48000.0, 3);
        }
        EXPECT_EQ(b.process(p.plugin), kResultOk);
        for (int i = 0; i < 64; ++i) out.insert(out.end(), {b.out[0][i], b.out[1][i]});
    }
    return out;
}

}  // namespace

TEST(Activation, ReactivatedSoundsLikeAFreshInstance) {
    // After compressing for a while (AUTO release: all three envelopes move),
    // a deactivation and activation leave nothing of it behind: the model,
    // the cascade and the dry delay start as in a new instance.
    for (double os : {0.0, 0.5, 1.0}) {
        const std::vector<std::pair<int, double>> settings = {
            {kThreshold, 0.0}, {kRatio, 2.0 / 3.0}, {kMix, 0.7}, {kOversampling, os}};
        Plugin used(48000.0, true, settings);
        played(used, 0, 6400);
        ASSERT_LT(used->engine.dynamics.slowEnvelope, -1.0);
        ASSERT_EQ(used->setProcessing(false), kResultOk);
        ASSERT_EQ(used->setActive(false), kResultOk);
        ASSERT_EQ(used->setActive(true), kResultOk);
        ASSERT_EQ(used->setProcessing(true), kResultOk);
        const std::vector<float> again = played(used, 6400, 3200);

        Plugin fresh(48000.0, true, settings);
        const std::vector<float> first = played(fresh, 6400, 3200);
        for (size_t i = 0; i < first.size(); ++i)
            ASSERT_EQ(again[i], first[i]) << "factor " << os << ", frame " << i / 2 << ", channel " << i % 2;
    }
}

TEST(Configure, LatencyChangeAsksTheHostForARestart) {
    Plugin p(48000.0, true, {{kOversampling, 0.5}});
    ASSERT_EQ(p->getLatencySamples(), 35u);
    p->restartPending.store(0);
    p->applied[kOversampling] = 1.0;
    p->configure();
    EXPECT_EQ(p->getLatencySamples(), 41u);
    EXPECT_EQ(p->restartPending.load(), 1);

    // the same latency again: nothing asked
    p->restartPending.store(0);
    p->configure();
    EXPECT_EQ(p->restartPending.load(), 0);

    p->applied[kOversampling] = 0.0;
    p->configure();
    EXPECT_EQ(p->getLatencySamples(), 0u);
    EXPECT_EQ(p->restartPending.load(), 1);
}
