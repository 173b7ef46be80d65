// Sample frames through the real plug-in object: gain, floor, meter, dry
// path and latency, mix, key input and mono.
#include <cmath>
#include <vector>

#include "engine_fixtures.h"

using namespace enginetest;
using namespace VeskTarrow;

namespace {

// Runs `input` (per channel) through the plug-in in blocks of `block` frames.
struct Output {
    std::vector<float> out[2];
    std::vector<double> meter;  // after every block
};

Output process(Plugin& p, const std::vector<float>* input, int channels, int frames, int block = 64,
            const std::vector<float>* key = nullptr, int keyChannels = 0) {
    Output r;
    for (int c = 0; c < channels; ++c) r.out[c].reserve(static_cast<size_t>(frames));
    for (int done = 0; done < frames; done += block) {
        const int n = std::min(block, frames - done);
        Block b(n, channels, key ? keyChannels : 0);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i) b.in[c][i] = input[c][done + i];
        if (key)
            for (int c = 0; c < keyChannels; ++c)
                for (int i = 0; i < n; ++i) b.key[c][i] = key[c][done + i];
        EXPECT_EQ(b.process(p.plugin), kResultOk);
        for (int c = 0; c < channels; ++c) r.out[c].insert(r.out[c].end(), b.out[c].begin(), b.out[c].end());
        r.meter.push_back(p->engine.meterDb.load());
    }
    return r;
}

std::vector<float> music(int frames, int channel, double scale = 1.0) {
    std::vector<float> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) v[i] = static_cast<float>(scale * musicSample(i, 48000.0, channel));
    return v;
}

}  // namespace

TEST(Frame, StereoFactorOneMatchesTheModelInterleaved) {
    // -20 dB threshold, 4:1, 3 ms, 0.4 s, +6 dB make-up, no high-pass
    Plugin p(48000.0, true, {{kThreshold, 0.0}, {kRatio, 0.5}, {kAttack, 0.5}, {kRelease, 1.0 / 3.0},
                             {kMakeupGain, 0.55}});
    const int n = 4000;
    const std::vector<float> in[2] = {music(n, 0), music(n, 1)};
    const Output r = process(p, in, 2, n);

    VeskTarrowModel::SourceDynamics d;
    zovador::configureApproved(d, 0.0, 0.5, 0.5, 1.0 / 3.0, 48000.0, 2);
    const double makeup = std::pow(10.0, (0.55 * 20.0 - 5.0) / 20.0);
    bool reduced = false;
    for (int i = 0; i < n; ++i) {
        const double gl = d.update(in[0][i]);
        const double gr = d.update(in[1][i]);
        const float l = static_cast<float>(makeup * static_cast<float>(gl) * in[0][i]);
        const float rr = static_cast<float>(makeup * static_cast<float>(gr) * in[1][i]);
        ASSERT_EQ(r.out[0][i], l) << i;
        ASSERT_EQ(r.out[1][i], rr) << i;
        if (gl < 0.9) reduced = true;
    }
    EXPECT_TRUE(reduced);
    EXPECT_NEAR(p->engine.meterDb.load(), -20.0 * std::log10(p->engine.lastGain), 1e-12);
    EXPECT_GT(p->engine.meterDb.load(), 0.5);
}

TEST(Frame, MonoUpdatesTheModelOncePerFrame) {
    Plugin p(48000.0, false, {{kThreshold, 0.0}, {kRatio, 0.5}});
    const int n = 3000;
    const std::vector<float> in[1] = {music(n, 0)};
    const Output r = process(p, in, 1, n, 100);
    VeskTarrowModel::SourceDynamics d;
    zovador::configureApproved(d, 0.0, 0.5, zovador::defaults[kAttack], zovador::defaults[kRelease], 48000.0, 1);
    for (int i = 0; i < n; ++i) {
        const double g = d.update(in[0][i]);
        ASSERT_EQ(r.out[0][i], static_cast<float>(static_cast<float>(g) * static_cast<double>(in[0][i]))) << i;
    }
}

TEST(Frame, BelowThresholdOnlyTheMakeupApplies) {
    // 3:1 law, +20 dB threshold: a quiet signal never reaches 2400000 units
    Plugin p(48000.0, true, {{kRatio, 1.0 / 3.0}, {kMakeupGain, 0.5}});
    const int n = 1000;
    const std::vector<float> in[2] = {music(n, 0, 0.1), music(n, 1, 0.1)};
    const Output r = process(p, in, 2, n);
    const double makeup = std::pow(10.0, 5.0 / 20.0);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(r.out[0][i], static_cast<float>(makeup * in[0][i])) << i;
        ASSERT_EQ(r.out[1][i], static_cast<float>(makeup * in[1][i])) << i;
    }
    EXPECT_EQ(p->engine.gainDb, 0.0);
    for (double m : r.meter) EXPECT_EQ(m, 0.0);
}

TEST(Frame, LoudSignalReachesTheFloorAndTheMeterStaysInBounds) {
    for (double os : {0.0, 0.5, 1.0}) {
        Plugin p(48000.0, true, {{kThreshold, 0.0}, {kRatio, 1.0}, {kAttack, 0.0}, {kRelease, 0.5}, {kOversampling, os}});
        const int n = 48000;
        std::vector<float> loud(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) loud[i] = (i / 24) % 2 ? 1.0f : -1.0f;  // 1 kHz square at full scale
        const std::vector<float> in[2] = {loud, loud};
        const Output r = process(p, in, 2, n, 480);
        double deepest = 0.0;
        for (double m : r.meter) {
            EXPECT_GE(m, 0.0);
            EXPECT_LE(m, 40.0);
            deepest = std::max(deepest, m);
        }
        EXPECT_NEAR(deepest, 28.34, 0.05) << os;
        EXPECT_LE(deepest, 20.0 * 3.26244435 / std::log(10.0) + 1e-9) << os;
    }
}

TEST(Frame, BypassIsTheInputDelayedByTheLatency) {
    for (double os : {0.0, 0.5, 1.0}) {
        Plugin p(44100.0, true, {{kBypass, 1.0}, {kOversampling, os}, {kThreshold, 0.0}});
        const int latency = static_cast<int>(p->getLatencySamples());
        EXPECT_EQ(latency, os == 0.0 ? 0 : (os == 0.5 ? 59 : 65));
        const int n = 1000;
        const std::vector<float> in[2] = {music(n, 0), music(n, 1)};
        const Output r = process(p, in, 2, n, 37);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(r.out[0][i], i >= latency ? in[0][i - latency] : 0.0f) << os << " " << i;
            ASSERT_EQ(r.out[1][i], i >= latency ? in[1][i - latency] : 0.0f) << os << " " << i;
        }
        for (double m : r.meter) EXPECT_EQ(m, 0.0);
    }
}

TEST(Frame, CompressorOutIsTheDelayedDryAndTheModelRests) {
    Plugin p(48000.0, true, {{kCompressor, 1.0}, {kOversampling, 0.5}, {kThreshold, 0.0}, {kMakeupGain, 1.0}});
    const int n = 500;
    const std::vector<float> in[2] = {music(n, 0), music(n, 1)};
    const Output r = process(p, in, 2, n);
    for (int i = 35; i < n; ++i) ASSERT_EQ(r.out[0][i], in[0][i - 35]) << i;
    EXPECT_EQ(p->engine.dynamics.envelope, 0.0);
    EXPECT_EQ(p->engine.meterDb.load(), 0.0);
}

TEST(Frame, MixBlendsTheDelayedDryWithTheWet) {
    const int n = 2000;
    const std::vector<float> in[2] = {music(n, 0), music(n, 1)};
    auto run = [&](double mix) {
        Plugin p(44100.0, true, {{kThreshold, 0.0}, {kRatio, 1.0}, {kOversampling, 0.5}, {kMix, mix}});
        return process(p, in, 2, n);
    };
    const Output wet = run(1.0);
    const Output dry = run(0.0);
    const Output half = run(0.5);
    for (int i = 0; i < n; ++i) {
        const float delayed = i >= 59 ? in[0][i - 59] : 0.0f;
        ASSERT_EQ(dry.out[0][i], delayed) << i;
        ASSERT_NEAR(half.out[0][i], 0.5 * wet.out[0][i] + 0.5 * delayed, 1e-6) << i;
    }
}

TEST(Frame, WetPathAtFactorTwoIsAlignedWithTheDelayedDry) {
    // below threshold the wet path is the cascade's band-limited copy of the
    // input, 59 samples late, like the dry path
    Plugin p(44100.0, true, {{kRatio, 1.0 / 3.0}, {kOversampling, 0.5}});
    const int n = 3000;
    std::vector<float> sine(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) sine[i] = static_cast<float>(0.1 * std::sin(i * 0.05));
    const std::vector<float> in[2] = {sine, sine};
    const Output r = process(p, in, 2, n);
    for (int i = 500; i < n; ++i) ASSERT_NEAR(r.out[0][i], sine[i - 59], 2e-5) << i;
}

TEST(Frame, KeyInputDrivesTheDetector) {
    const int n = 4800;
    const std::vector<float> quiet[2] = {music(n, 0, 0.01), music(n, 1, 0.01)};
    const std::vector<float> loud[2] = {music(n, 0), music(n, 1)};
    const std::vector<float> silent[2] = {std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
    const std::vector<std::pair<int, double>> settings = {{kThreshold, 0.0}, {kRatio, 1.0 / 3.0}};
    {   // a loud key compresses a quiet main signal
        Plugin p(48000.0, true, settings, true);
        const Output r = process(p, quiet, 2, n, 64, loud, 2);
        EXPECT_TRUE(p->engine.keyInUse);
        EXPECT_GT(r.meter.back(), 3.0);
    }
    {   // a silent key leaves a loud main signal alone
        Plugin p(48000.0, true, settings, true);
        const Output r = process(p, loud, 2, n, 64, silent, 2);
        EXPECT_EQ(r.meter.back(), 0.0);
        for (int i = 0; i < n; ++i) ASSERT_EQ(r.out[0][i], loud[0][i]) << i;
    }
    {   // arranged and active, but the block brings only the main bus
        Plugin p(48000.0, true, settings, true);
        const Output r = process(p, loud, 2, n, 64);
        EXPECT_TRUE(p->engine.keyInUse);
        EXPECT_EQ(r.meter.back(), 0.0);
    }
    {   // the key is ignored while the bus is not active
        Plugin p(48000.0, true, settings, true);
        p->activateBus(kAudio, kInput, 1, false);
        const Output r = process(p, quiet, 2, n, 64, loud, 2);
        EXPECT_FALSE(p->engine.keyInUse);
        EXPECT_EQ(r.meter.back(), 0.0);
    }
}

TEST(Frame, MonoKeyFeedsBothDetectorsStereoKeyOnlyItsFirstInMono) {
    const int n = 3000;
    const std::vector<float> main[2] = {music(n, 0, 0.05), music(n, 1, 0.05)};
    const std::vector<float> keyMono[1] = {music(n, 2)};
    const std::vector<float> keyDup[2] = {keyMono[0], keyMono[0]};
    const std::vector<std::pair<int, double>> settings = {{kThreshold, 0.0}, {kRatio, 0.5}};
    Plugin a(48000.0, true, settings, true);
    Plugin b(48000.0, true, settings, true);
    const Output ra = process(a, main, 2, n, 64, keyMono, 1);
    const Output rb = process(b, main, 2, n, 64, keyDup, 2);
    EXPECT_EQ(ra.out[0], rb.out[0]);
    EXPECT_EQ(ra.out[1], rb.out[1]);
    EXPECT_GT(ra.meter.back(), 1.0);

    // mono main: key channel 1 is never read
    const std::vector<float> keyOther[2] = {keyMono[0], music(n, 3, 0.3)};
    Plugin c(48000.0, false, settings, true);
    Plugin d(48000.0, false, settings, true);
    const Output rc = process(c, main, 1, n, 64, keyDup, 2);
    const Output rd = process(d, main, 1, n, 64, keyOther, 2);
    EXPECT_EQ(rc.out[0], rd.out[0]);
}

TEST(Frame, HighPassedDetectorIgnoresLowRumble) {
    // a strong 10 Hz rumble compresses without the high-pass and hardly with it
    const int n = 48000;
    std::vector<float> rumble(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) rumble[i] = static_cast<float>(0.8 * std::sin(6.283185307179586 * 10.0 * i / 48000.0));
    const std::vector<float> in[2] = {rumble, rumble};
    Plugin off(48000.0, true, {{kThreshold, 0.0}, {kRatio, 1.0 / 3.0}});
    Plugin on(48000.0, true, {{kThreshold, 0.0}, {kRatio, 1.0 / 3.0}, {kSidechainHpf, 1.0}});
    const Output a = process(off, in, 2, n, 512);
    const Output b = process(on, in, 2, n, 512);
    double ma = 0.0, mb = 0.0;
    for (size_t i = a.meter.size() / 2; i < a.meter.size(); ++i) {
        ma = std::max(ma, a.meter[i]);
        mb = std::max(mb, b.meter[i]);
    }
    EXPECT_GT(ma, 3.0);
    EXPECT_LT(mb, 0.5);
}

TEST(Frame, BypassPausesTheHighPassTransition) {
    Plugin p(48000.0, true, {{kSidechainHpf, 0.5}});
    const int n = 64;
    const std::vector<float> in[2] = {music(n, 0), music(n, 1)};
    process(p, in, 2, n);
    ASSERT_TRUE(p->engine.hpf.running);
    const double warm = p->engine.hpf.warmup.value;
    p.set(kBypass, 1.0);
    const std::vector<float> more[2] = {music(1000, 0), music(1000, 1)};
    process(p, more, 2, 1000);
    EXPECT_TRUE(p->engine.hpf.running);
    EXPECT_EQ(p->engine.hpf.warmup.value, warm);
    p.set(kBypass, 0.0);
    process(p, more, 2, 1000);
    EXPECT_FALSE(p->engine.hpf.running);
    EXPECT_EQ(p->engine.hpf.active, 1);
}

TEST(Frame, AdvanceGainReportsDbAndIncludesTheMakeup) {
    Plugin p(48000.0, true, {{kThreshold, 0.0}, {kRatio, 1.0}, {kMakeupGain, 1.0}});
    double g = 1.0;
    for (int i = 0; i < 100; ++i) g = p->advanceGain(0.9);
    EXPECT_EQ(g, std::pow(10.0, 15.0 / 20.0) * static_cast<float>(p->engine.lastGain));
    EXPECT_NEAR(p->engine.gainDb, 20.0 * std::log10(p->engine.lastGain), 1e-12 * std::fabs(p->engine.gainDb));
    EXPECT_LT(p->engine.gainDb, -1.0);
}
