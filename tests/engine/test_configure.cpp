// Engine configuration on the engine alone: make-up, mix, oversampling
// factor, switches, high-pass request, cascade shape and latency.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "engine_only.h"

using namespace enginetest;
using namespace VeskTarrow;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

bool isIdentity(const HpfCoefficients& h) { return h.isIdentity(); }

// Compares by value with no tolerance, so two sets match only if they come out of the same
// calculation. A NaN coefficient makes a set differ even from itself.
bool sameSet(const HpfCoefficients& a, const HpfCoefficients& b) {
    for (int i = 0; i < 5; ++i)
        if (a.c[i] != b.c[i]) return false;
    return true;
}
}  // namespace

// The engine as prepared with no settings passed: 48 kHz, no oversampling and so no cascade stages
// or latency, and an identity high-pass with no change waiting.
TEST(Configure, Defaults) {
    Prepared p;
    EXPECT_EQ(p.engine.makeupDb, 0.0);
    EXPECT_EQ(p.engine.makeupFactor, 1.0);
    EXPECT_EQ(p.engine.mix, 1.0);
    EXPECT_EQ(p.engine.oversampling, 1);
    EXPECT_EQ(p.engine.latencySamples, 0);
    EXPECT_FALSE(p.engine.compressorOut);
    EXPECT_FALSE(p.engine.bypassed);
    EXPECT_TRUE(isIdentity(p.engine.hpf.requested));
    EXPECT_FALSE(p.engine.hpf.pendingChange);
    EXPECT_EQ(p.engine.cascade.stages, 0);
    EXPECT_EQ(p.engine.coefficientRate, 48000);
}

// The finite rows fit -5 + 20 * gain + 15 * extension dB, with both controls clamped to 0..1: gain
// 0.5 and extension 0.2 give -5 + 10 + 3 = 8 dB, and 3.0 for both gives 30 dB, as 1.0 does. An
// infinite gain is not clamped to the top of the range but gives 0 dB, like NaN.
TEST(Configure, MakeupFromGainAndExtension) {
    struct Case {
        double gain, extension, db;
    } cases[] = {
        {0.25, 0.0, 0.0},  {1.0, 1.0, 30.0},  {0.0, 0.0, -5.0},  {0.5, 0.2, 8.0},
        {-1.0, 0.0, -5.0}, {3.0, 3.0, 30.0},  {kNaN, 0.0, 0.0},  // not finite: 0 dB, not -5
        {kInf, 0.0, 0.0},  {0.25, kNaN, 0.0}, {0.25, -0.5, 0.0},
    };
    Prepared p;
    for (const Case& c : cases) {
        p.values[kMakeupGain] = c.gain;
        p.values[kMakeupExtension] = c.extension;
        p.configure();
        // The dB value may differ by a few units in the last place. The factor below must match
        // exactly, because it is recomputed from the engine's own makeupDb.
        EXPECT_DOUBLE_EQ(p.engine.makeupDb, c.db) << c.gain << " " << c.extension;
        // the factor computed once per configuration is the per-update formula's value
        EXPECT_EQ(p.engine.makeupFactor, std::pow(10.0, p.engine.makeupDb / 20.0));
    }
}

// Unlike make-up and the high-pass control, mix is stored as given, so code that reads it cannot
// assume a range of 0..1.
TEST(Configure, MixIsTakenUnclamped) {
    Prepared p;
    p.values[kMix] = 1.7;
    p.configure();
    EXPECT_EQ(p.engine.mix, 1.7);
}

TEST(Configure, OversamplingRounding) {
    struct Case {
        double value;
        int factor;
    } cases[] = {{0.0, 1}, {0.24, 1},  {0.25, 2}, {0.5, 2},  {0.74, 2}, {0.75, 4}, {1.0, 4},
                 {9.0, 4}, {1e300, 4}, {-1.0, 1}, {kNaN, 1}, {kInf, 4}, {-kInf, 1}};
    Prepared p;
    for (const Case& c : cases) {
        p.values[kOversampling] = c.value;
        p.configure();
        EXPECT_EQ(p.engine.oversampling, c.factor) << c.value;
        // Each stage doubles the rate, so 2x needs one stage and 4x needs two. The dynamics run at
        // the raised rate, 192000 for 4x here.
        EXPECT_EQ(p.engine.cascade.stages, c.factor == 1 ? 0 : (c.factor == 2 ? 1 : 2)) << c.value;
        EXPECT_EQ(p.engine.dynamics.rate, 48000.0 * c.factor) << c.value;
    }
}

// A switch is on from 0.5 upwards, and NaN counts as off.
TEST(Configure, SwitchesAndMeter) {
    Prepared p;
    struct Case {
        double compressor, bypass;
        bool out, bypassed;
    } cases[] = {{0.0, 0.0, false, false},   {0.5, 0.0, true, false},    {0.0, 0.5, false, true},
                 {0.49, 0.49, false, false}, {kNaN, kNaN, false, false}, {1.0, 1.0, true, true}};
    for (const Case& c : cases) {
        // Set again for each row, because a configuration with either switch on zeroes the meter,
        // while one with both off must leave the 12 dB alone.
        p.engine.meterDb.store(12.0);
        p.values[kCompressor] = c.compressor;
        p.values[kBypass] = c.bypass;
        p.configure();
        EXPECT_EQ(p.engine.compressorOut, c.out);
        EXPECT_EQ(p.engine.bypassed, c.bypassed);
        EXPECT_EQ(p.engine.meterDb.load(), (c.out || c.bypassed) ? 0.0 : 12.0);
    }
}

TEST(Configure, HighPassCoefficients) {
    Prepared p(44100.0);
    // The smallest positive double already turns the filter on. Its share of the cutoff vanishes
    // when added to 20, so the expected cutoff is exactly 20 Hz.
    p.values[kSidechainHpf] = DBL_TRUE_MIN;
    p.configure();
    EXPECT_TRUE(sameSet(p.engine.hpf.requested, butterworthHighPass(20.0, 44100.0)));
    EXPECT_TRUE(sameSet(p.engine.hpf.pending, p.engine.hpf.requested));
    EXPECT_TRUE(p.engine.hpf.pendingChange);

    // 185 Hz at the base rate, also while oversampling
    p.values[kSidechainHpf] = 1.0;
    p.values[kOversampling] = 1.0;
    p.configure();
    EXPECT_TRUE(sameSet(p.engine.hpf.requested, butterworthHighPass(185.0, 44100.0)));
    p.values[kSidechainHpf] = 4.0;  // clamped
    // Cleared by hand so that the next configure would have to raise it again. The value 4.0
    // clamps to 1.0 and gives the same 185 Hz set, so it must stay down.
    p.engine.hpf.pendingChange = false;
    p.configure();
    EXPECT_FALSE(p.engine.hpf.pendingChange);  // the same set: nothing new

    // Infinity switches the filter off, whereas a finite value above the range, such as 4.0, is
    // clamped to the top.
    for (double off : {0.0, -1.0, kNaN, kInf}) {
        p.values[kSidechainHpf] = off;
        p.configure();
        EXPECT_TRUE(isIdentity(p.engine.hpf.requested)) << off;
    }
    // the cutoff law in between
    p.values[kSidechainHpf] = 0.5;
    p.configure();
    EXPECT_TRUE(sameSet(p.engine.hpf.requested, butterworthHighPass(0.5 * 165.0 + 20.0, 44100.0)));
}

// Rates below 48000 use the 44100 set, those from 48000 to below 88200 the 48000 set, and higher
// ones the 88200 set. The latencies fit 2 * half0 + 1 at 2x, plus half1 + 1 at 4x: halves 29 and 5
// give 59, then 59 + 6 = 65.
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
            // Both coefficient sets are checked at every factor, so they must be in place even at
            // 1x, where the cascade has no stages.
            Prepared p(c.rate, 2, {{kOversampling, values[f]}});
            EXPECT_EQ(p.engine.coefficientRate, c.bucket);
            EXPECT_EQ(p.engine.cascade.coefficients[0].half, c.half0);
            EXPECT_EQ(p.engine.cascade.coefficients[1].half, c.half1);
            EXPECT_EQ(p.engine.latency(), c.latency[f]) << c.rate << " factor " << f;
        }
        // the 44.1 and 48 kHz buckets run the loops built for their sets' orders
        const int* fixedFirst = VeskTarrow::kFixedFirstHalves;
        // The equality works both ways: the halves must match the fixed ones in the two lower
        // buckets and must not match in the 88200 bucket.
        EXPECT_EQ(c.half1 == VeskTarrow::kFixedSecondHalf, c.bucket != 88200) << c.rate;
        EXPECT_EQ(c.half0 == fixedFirst[0] || c.half0 == fixedFirst[1], c.bucket != 88200) << c.rate;
    }
}

TEST(Configure, LatencyChangeClearsTheDryPathAndIsReported) {
    Prepared p(48000.0, 2, {{kOversampling, 0.5}});
    ASSERT_EQ(p.engine.latency(), 35);
    // Non-zero marks in both channels and a moved write position show whether configure clears the
    // delay. Its return value tells whether the latency changed.
    p.engine.dryDelay[3][0] = 0.5;
    p.engine.dryDelay[100][1] = -0.5;
    p.engine.dryWrite = 17;
    p.values[kOversampling] = 1.0;
    EXPECT_TRUE(p.configure());
    EXPECT_EQ(p.engine.latency(), 41);
    EXPECT_EQ(p.engine.dryWrite, 0);
    EXPECT_EQ(p.engine.dryDelay[3][0], 0.0);
    EXPECT_EQ(p.engine.dryDelay[100][1], 0.0);

    // the same latency again: nothing cleared, nothing reported
    p.engine.dryDelay[3][0] = 0.25;
    EXPECT_FALSE(p.configure());
    EXPECT_EQ(p.engine.dryDelay[3][0], 0.25);

    p.values[kOversampling] = 0.0;
    EXPECT_TRUE(p.configure());
    EXPECT_EQ(p.engine.latency(), 0);
}

// The ramps last about 2 ms and 10 ms: 88 and 441 samples at 44100, 96 and 480 at 48000. Calling
// prepare alone is enough to update them and the coefficient set.
TEST(Configure, PrepareRetimesRampsAndKeepsCoefficientsWithinABucket) {
    Prepared p(44100.0);
    EXPECT_TRUE(p.prepared);
    EXPECT_EQ(p.engine.hpf.warmup.length, 88);
    EXPECT_EQ(p.engine.hpf.fade.length, 441);
    EXPECT_EQ(p.engine.hpf.fade.inverseLength, 1.0 / 441);
    ASSERT_TRUE(p.engine.prepare(48000.0, 2));
    EXPECT_EQ(p.engine.hpf.warmup.length, 96);
    EXPECT_EQ(p.engine.hpf.fade.length, 480);
    EXPECT_EQ(p.engine.coefficientRate, 48000);
    // same bucket, new rate: sets kept, state cleared; same rate: nothing cleared
    ASSERT_TRUE(p.engine.prepare(88200.0, 2));
    const float tap = p.engine.cascade.coefficients[0].taps[0];
    // A mark in the filter state: the move from 88200 to 96000 must wipe it although the
    // coefficients stay, and preparing 96000 again must keep it.
    p.engine.cascade.state[1].down[2][1] = 0.5f;
    ASSERT_TRUE(p.engine.prepare(96000.0, 2));
    EXPECT_EQ(p.engine.coefficientRate, 88200);
    EXPECT_EQ(p.engine.cascade.coefficients[0].taps[0], tap);
    EXPECT_EQ(p.engine.cascade.state[1].down[2][1], 0.0f);
    p.engine.cascade.state[1].down[2][1] = 0.5f;
    ASSERT_TRUE(p.engine.prepare(96000.0, 2));
    EXPECT_EQ(p.engine.cascade.state[1].down[2][1], 0.5f);
    // the channel count is taken for the next configure
    ASSERT_TRUE(p.engine.prepare(96000.0, 1));
    EXPECT_EQ(p.engine.mainChannels, 1);
    p.configure();
    EXPECT_EQ(p.engine.cascade.channels, 1);
}

// The cascade's state survives a configure only while both the stage count and the channel count
// stay the same. Each is changed on its own here, with the mark written again in between because
// the first change wiped it.
TEST(Configure, CascadeStateFollowsStagesAndChannels) {
    Prepared p(48000.0, 2, {{kOversampling, 0.5}});
    p.engine.cascade.state[0].up[5][0] = 0.75f;
    p.configure();  // unchanged shape: the state survives
    EXPECT_EQ(p.engine.cascade.state[0].up[5][0], 0.75f);
    // mono with the same factor clears it
    p.engine.mainChannels = 1;
    p.configure();
    EXPECT_EQ(p.engine.cascade.channels, 1);
    EXPECT_EQ(p.engine.cascade.state[0].up[5][0], 0.0f);
    p.engine.cascade.state[0].up[5][0] = 0.75f;
    p.values[kOversampling] = 1.0;
    p.configure();
    EXPECT_EQ(p.engine.cascade.stages, 2);
    EXPECT_EQ(p.engine.cascade.state[0].up[5][0], 0.0f);
}

TEST(Configure, ModelGetsTheRawValuesAndTheOversampledRate) {
    Prepared p(44100.0, 1,
               {{kThreshold, 0.3}, {kRatio, 0.5}, {kAttack, 0.5}, {kRelease, 0.5}, {kOversampling, 1.0}});
    // The reference is a separate model configured directly with the raw control values, the 4x
    // rate of 176400 and one channel, so exact equality shows that the engine alters none of them
    // on the way.
    VeskTarrowModel::SourceDynamics d;
    zovador::configureApproved(d, 0.3, 0.5, 0.5, 0.5, 4 * 44100.0, 1);
    EXPECT_EQ(p.engine.dynamics.inputGain, d.inputGain);
    EXPECT_EQ(p.engine.dynamics.threshold, d.threshold);
    EXPECT_EQ(p.engine.dynamics.envelopeCoef[0], d.envelopeCoef[0]);
    EXPECT_EQ(p.engine.dynamics.envelopeCoef[1], d.envelopeCoef[1]);
    EXPECT_EQ(p.engine.dynamics.rate, 4 * 44100.0);
}

TEST(Configure, ControlChangeKeepsEnvelopesRateChangeRestartsThem) {
    Prepared p;
    // Both values differ from the restart state of 0.0 and 1.0, so a reset cannot go unnoticed.
    // Moving the threshold must keep them, while going to 2x changes the dynamics' rate from 48000
    // to 96000 and must restart them.
    p.engine.dynamics.envelope = -5000.0;
    p.engine.dynamics.feedbackGain = 0.2;
    p.values[kThreshold] = 0.1;
    p.configure();
    EXPECT_EQ(p.engine.dynamics.envelope, -5000.0);
    EXPECT_EQ(p.engine.dynamics.feedbackGain, 0.2);
    p.values[kOversampling] = 0.5;
    p.configure();
    EXPECT_EQ(p.engine.dynamics.envelope, 0.0);
    EXPECT_EQ(p.engine.dynamics.feedbackGain, 1.0);
}
