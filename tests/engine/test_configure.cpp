// Engine configuration through the real plug-in object: make-up, mix,
// oversampling factor, switches, high-pass request and latency.
#include <cfloat>
#include <cmath>
#include <limits>

#include "engine_fixtures.h"

using namespace enginetest;
using namespace VeskTarrow;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

bool isIdentity(const HpfCoefficients& h) { return h.isIdentity(); }

bool sameSet(const HpfCoefficients& a, const HpfCoefficients& b) {
    for (int i = 0; i < 5; ++i)
        if (a.c[i] != b.c[i]) return false;
    return true;
}
}  // namespace

TEST(Configure, Defaults) {
    Plugin p;
    EXPECT_EQ(p->makeupDb, 0.0);
    EXPECT_EQ(p->makeupFactor, 1.0);
    EXPECT_EQ(p->mix, 1.0);
    EXPECT_EQ(p->oversampling, 1);
    EXPECT_EQ(p->latencySamples, 0);
    EXPECT_EQ(p->getLatencySamples(), 0u);
    EXPECT_FALSE(p->compressorOut);
    EXPECT_FALSE(p->bypassed);
    EXPECT_TRUE(isIdentity(p->hpf.requested));
    EXPECT_FALSE(p->hpf.pendingChange);
    EXPECT_EQ(p->cascade.stages, 0);
    EXPECT_EQ(p->coefficientRate, 48000);
}

TEST(Configure, MakeupFromGainAndExtension) {
    struct Case {
        double gain, extension, db;
    } cases[] = {
        {0.25, 0.0, 0.0}, {1.0, 1.0, 30.0}, {0.0, 0.0, -5.0}, {0.5, 0.2, 8.0},
        {-1.0, 0.0, -5.0}, {3.0, 3.0, 30.0}, {kNaN, 0.0, 0.0},  // not finite: 0 dB, not -5
        {kInf, 0.0, 0.0}, {0.25, kNaN, 0.0}, {0.25, -0.5, 0.0},
    };
    Plugin p;
    for (const Case& c : cases) {
        p->applied[kMakeupGain] = c.gain;
        p->applied[kMakeupExtension] = c.extension;
        p->configure();
        EXPECT_DOUBLE_EQ(p->makeupDb, c.db) << c.gain << " " << c.extension;
        // the factor computed once per configuration is the per-update formula's value
        EXPECT_EQ(p->makeupFactor, std::pow(10.0, p->makeupDb / 20.0));
    }
}

TEST(Configure, MixIsTakenUnclamped) {
    Plugin p;
    p->applied[kMix] = 1.7;
    p->configure();
    EXPECT_EQ(p->mix, 1.7);
}

TEST(Configure, OversamplingRounding) {
    struct Case {
        double value;
        int factor;
    } cases[] = {{0.0, 1}, {0.24, 1}, {0.25, 2}, {0.5, 2}, {0.74, 2}, {0.75, 4}, {1.0, 4},
                 {9.0, 4}, {1e300, 4}, {-1.0, 1}, {kNaN, 1}, {kInf, 4}, {-kInf, 1}};
    Plugin p;
    for (const Case& c : cases) {
        p->applied[kOversampling] = c.value;
        p->configure();
        EXPECT_EQ(p->oversampling, c.factor) << c.value;
        EXPECT_EQ(p->cascade.stages, c.factor == 1 ? 0 : (c.factor == 2 ? 1 : 2)) << c.value;
        EXPECT_EQ(p->dynamics.rate, 48000.0 * c.factor) << c.value;
    }
}

TEST(Configure, SwitchesAndMeter) {
    Plugin p;
    struct Case {
        double compressor, bypass;
        bool out, bypassed;
    } cases[] = {{0.0, 0.0, false, false}, {0.5, 0.0, true, false}, {0.0, 0.5, false, true},
                 {0.49, 0.49, false, false}, {kNaN, kNaN, false, false}, {1.0, 1.0, true, true}};
    for (const Case& c : cases) {
        p->meterDb.store(12.0);
        p->applied[kCompressor] = c.compressor;
        p->applied[kBypass] = c.bypass;
        p->configure();
        EXPECT_EQ(p->compressorOut, c.out);
        EXPECT_EQ(p->bypassed, c.bypassed);
        EXPECT_EQ(p->meterDb.load(), (c.out || c.bypassed) ? 0.0 : 12.0);
    }
}

TEST(Configure, HighPassCoefficients) {
    Plugin p(44100.0);
    p->applied[kSidechainHpf] = DBL_TRUE_MIN;
    p->configure();
    EXPECT_TRUE(sameSet(p->hpf.requested, butterworthHighPass(20.0, 44100.0)));
    EXPECT_TRUE(sameSet(p->hpf.pending, p->hpf.requested));
    EXPECT_TRUE(p->hpf.pendingChange);

    // 185 Hz at the base rate, also while oversampling
    p->applied[kSidechainHpf] = 1.0;
    p->applied[kOversampling] = 1.0;
    p->configure();
    EXPECT_TRUE(sameSet(p->hpf.requested, butterworthHighPass(185.0, 44100.0)));
    p->applied[kSidechainHpf] = 4.0;  // clamped
    p->hpf.pendingChange = false;
    p->configure();
    EXPECT_FALSE(p->hpf.pendingChange);  // the same set: nothing new

    for (double off : {0.0, -1.0, kNaN, kInf}) {
        p->applied[kSidechainHpf] = off;
        p->configure();
        EXPECT_TRUE(isIdentity(p->hpf.requested)) << off;
    }
    // the cutoff law in between
    p->applied[kSidechainHpf] = 0.5;
    p->configure();
    EXPECT_TRUE(sameSet(p->hpf.requested, butterworthHighPass(0.5 * 165.0 + 20.0, 44100.0)));
}

TEST(Configure, LatencyTable) {
    struct Case {
        double rate;
        int bucket;
        int half0, half1;
        int latency[3];
    } cases[] = {
        {44100.0, 44100, 29, 5, {0, 59, 65}}, {8000.0, 44100, 29, 5, {0, 59, 65}},
        {48000.0, 48000, 17, 5, {0, 35, 41}}, {88199.0, 48000, 17, 5, {0, 35, 41}},
        {88200.0, 88200, 5, 3, {0, 11, 15}},  {192000.0, 88200, 5, 3, {0, 11, 15}},
    };
    for (const Case& c : cases) {
        const double values[3] = {0.0, 0.5, 1.0};
        for (int f = 0; f < 3; ++f) {
            Plugin p(c.rate, true, {{kOversampling, values[f]}});
            EXPECT_EQ(p->coefficientRate, c.bucket);
            EXPECT_EQ(p->cascade.coefficients[0].half, c.half0);
            EXPECT_EQ(p->cascade.coefficients[1].half, c.half1);
            EXPECT_EQ(p->getLatencySamples(), static_cast<uint32>(c.latency[f])) << c.rate << " factor " << f;
        }
    }
}

TEST(Configure, LatencyChangeClearsTheDryPathAndAsksForARestart) {
    Plugin p(48000.0, true, {{kOversampling, 0.5}});
    ASSERT_EQ(p->latencySamples, 35);
    p->restartPending.store(0);
    p->dryDelay[0][3] = 0.5;
    p->dryDelay[1][100] = -0.5;
    p->dryWrite = 17;
    p->applied[kOversampling] = 1.0;
    p->configure();
    EXPECT_EQ(p->latencySamples, 41);
    EXPECT_EQ(p->dryWrite, 0);
    EXPECT_EQ(p->dryDelay[0][3], 0.0);
    EXPECT_EQ(p->dryDelay[1][100], 0.0);
    EXPECT_EQ(p->restartPending.load(), 1);

    // the same latency again: nothing is cleared, nothing asked
    p->restartPending.store(0);
    p->dryDelay[0][3] = 0.25;
    p->configure();
    EXPECT_EQ(p->dryDelay[0][3], 0.25);
    EXPECT_EQ(p->restartPending.load(), 0);

    p->applied[kOversampling] = 0.0;
    p->configure();
    EXPECT_EQ(p->latencySamples, 0);
    EXPECT_EQ(p->restartPending.load(), 1);
}

TEST(Configure, CascadeStateFollowsStagesAndChannels) {
    Plugin p(48000.0, true, {{kOversampling, 0.5}});
    p->cascade.state[0].up[5][0] = 0.75f;
    p->configure();  // unchanged shape: the state survives
    EXPECT_EQ(p->cascade.state[0].up[5][0], 0.75f);
    // mono with the same factor clears it
    p->mainChannels = 1;
    p->configure();
    EXPECT_EQ(p->cascade.channels, 1);
    EXPECT_EQ(p->cascade.state[0].up[5][0], 0.0f);
    p->cascade.state[0].up[5][0] = 0.75f;
    p->applied[kOversampling] = 1.0;
    p->configure();
    EXPECT_EQ(p->cascade.stages, 2);
    EXPECT_EQ(p->cascade.state[0].up[5][0], 0.0f);
}

TEST(Configure, ModelGetsTheRawValuesAndTheOversampledRate) {
    Plugin p(44100.0, false, {{kThreshold, 0.3}, {kRatio, 0.5}, {kAttack, 0.5}, {kRelease, 0.5},
                              {kOversampling, 1.0}});
    VeskTarrowModel::SourceDynamics d;
    zovador::configureApproved(d, 0.3, 0.5, 0.5, 0.5, 4 * 44100.0, 1);
    EXPECT_EQ(p->dynamics.inputGain, d.inputGain);
    EXPECT_EQ(p->dynamics.threshold, d.threshold);
    EXPECT_EQ(p->dynamics.envelopeCoef[0], d.envelopeCoef[0]);
    EXPECT_EQ(p->dynamics.envelopeCoef[1], d.envelopeCoef[1]);
    EXPECT_EQ(p->dynamics.rate, 4 * 44100.0);
}

TEST(Configure, ControlChangeKeepsEnvelopesRateChangeRestartsThem) {
    Plugin p;
    p->dynamics.envelope = -5000.0;
    p->dynamics.feedbackGain = 0.2;
    p->applied[kThreshold] = 0.1;
    p->configure();
    EXPECT_EQ(p->dynamics.envelope, -5000.0);
    EXPECT_EQ(p->dynamics.feedbackGain, 0.2);
    p->applied[kOversampling] = 0.5;
    p->configure();
    EXPECT_EQ(p->dynamics.envelope, 0.0);
    EXPECT_EQ(p->dynamics.feedbackGain, 1.0);
}

TEST(Setup, RampsCoefficientsAndCascadeClear) {
    Plugin p(44100.0);
    EXPECT_EQ(p->hpf.warmup.length, 88);
    EXPECT_EQ(p->hpf.fade.length, 441);
    EXPECT_EQ(p->hpf.fade.inverseLength, 1.0 / 441);
    ProcessSetup s = setupAt(48000.0);
    ASSERT_EQ(p->setupProcessing(s), kResultOk);
    EXPECT_EQ(p->hpf.warmup.length, 96);
    EXPECT_EQ(p->hpf.fade.length, 480);
    EXPECT_EQ(p->coefficientRate, 48000);
    // same bucket, new rate: sets kept, state cleared; same rate: nothing cleared
    s = setupAt(88200.0);
    ASSERT_EQ(p->setupProcessing(s), kResultOk);
    const float tap = p->cascade.coefficients[0].taps[0];
    p->cascade.state[1].down[2][1] = 0.5f;
    s = setupAt(96000.0);
    ASSERT_EQ(p->setupProcessing(s), kResultOk);
    EXPECT_EQ(p->coefficientRate, 88200);
    EXPECT_EQ(p->cascade.coefficients[0].taps[0], tap);
    EXPECT_EQ(p->cascade.state[1].down[2][1], 0.0f);
    p->cascade.state[1].down[2][1] = 0.5f;
    ASSERT_EQ(p->setupProcessing(s), kResultOk);
    EXPECT_EQ(p->cascade.state[1].down[2][1], 0.5f);
    // 1 Hz ramps never go below one frame
    p->retimeRamps(100.0);
    EXPECT_EQ(p->hpf.warmup.length, 1);
    EXPECT_EQ(p->hpf.fade.length, 1);
}

TEST(Activation, ClearsRunningStateKeepsSettings) {
    Plugin p(48000.0, true, {{kOversampling, 0.5}, {kSidechainHpf, 0.3}});
    p->dynamics.envelope = -3.0;
    p->dynamics.feedbackGain = 0.1;
    p->gainDb = -4.0;
    p->cascade.state[0].up[0][0] = 1.0f;
    p->dryDelay[1][7] = 0.5;
    p->dryWrite = 9;
    p->hpf.slots[0].sections[1].s1 = 0.5;
    const double coef = p->dynamics.envelopeCoef[0];
    p->setActive(false);
    p->setActive(true);
    EXPECT_EQ(p->dynamics.envelope, 0.0);
    EXPECT_EQ(p->dynamics.feedbackGain, 1.0);
    EXPECT_EQ(p->gainDb, 0.0);
    EXPECT_EQ(p->cascade.state[0].up[0][0], 0.0f);
    EXPECT_EQ(p->dryDelay[1][7], 0.0);
    EXPECT_EQ(p->dryWrite, 0);
    EXPECT_EQ(p->hpf.slots[0].sections[1].s1, 0.0);
    EXPECT_EQ(p->dynamics.envelopeCoef[0], coef);
    EXPECT_EQ(p->latencySamples, 35);
}
