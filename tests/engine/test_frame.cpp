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
    // One entry per block, holding the value the block left behind. A peak between two block ends
    // is not recorded, so tests looking for the deepest reduction depend on the block size.
    std::vector<double> meter;  // after every block
};

// The plug-in keeps its state between calls, so consecutive calls on one instance continue the
// same stream. The input and any key must hold at least `frames` samples per channel. Without a
// key pointer the blocks carry no key channels, whatever keyChannels says.
Output process(Plugin& p, const std::vector<float>* input, int channels, int frames, int block = 64,
               const std::vector<float>* key = nullptr, int keyChannels = 0) {
    Output r;
    for (int c = 0; c < channels; ++c) r.out[c].reserve(static_cast<size_t>(frames));
    for (int done = 0; done < frames; done += block) {
        // The last block takes what is left: 1000 frames in blocks of 37 give 27 full blocks and
        // one of a single frame.
        const int n = std::min(block, frames - done);
        Block b(n, channels, key ? keyChannels : 0);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i) b.in[c][i] = input[c][done + i];
        if (key)
            for (int c = 0; c < keyChannels; ++c)
                for (int i = 0; i < n; ++i) b.key[c][i] = key[c][done + i];
        // This has to be EXPECT and not ASSERT, because gtest's fatal assertions return without a
        // value and the function returns an Output.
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

// Material for the right channel unlike the left's: another tone under
// another envelope, with music of the opposite sign mixed in.
std::vector<float> unlike(int frames, double scale = 1.0) {
    std::vector<float> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = i / 48000.0;
        // The 3 Hz factor swings between 1 and 0, so the tone starts at its full level of 0.55 and
        // first fades out after 1/6 s, at frame 8000.
        const double tone = 0.55 * std::sin(6.283185307179586 * 437.0 * t) *
                            (0.5 + 0.5 * std::cos(6.283185307179586 * 3.0 * t));
        // Subtracting the music gives it the opposite sign, so a detector fed with the sum or the
        // wrong side would not see the same values.
        v[i] = static_cast<float>(scale * (tone - 0.3 * musicSample(i, 48000.0, 4)));
    }
    return v;
}

}  // namespace

TEST(Frame, StereoFactorOneMatchesTheModelInterleaved) {
    // -20 dB threshold, 4:1, 3 ms, 0.4 s, +6 dB make-up, no high-pass
    Plugin p(48000.0, true,
             {{kThreshold, 0.0}, {kRatio, 0.5}, {kAttack, 0.5}, {kRelease, 1.0 / 3.0}, {kMakeupGain, 0.55}});
    const int n = 4000;
    const std::vector<float> in[2] = {music(n, 0), music(n, 1)};
    const Output r = process(p, in, 2, n);

    VeskTarrowModel::SourceDynamics d;
    // The reference model takes the same normalized settings as the plug-in. The channel count of
    // 2 matches the two updates it gets in every frame.
    zovador::configureApproved(d, 0.0, 0.5, 0.5, 1.0 / 3.0, 48000.0, 2);
    // The normalized make-up maps to 20 x value - 5 dB, so 0.55 gives 6 dB, a factor of about
    // 1.995.
    const double makeup = std::pow(10.0, (0.55 * 20.0 - 5.0) / 20.0);
    bool reduced = false;
    for (int i = 0; i < n; ++i) {
        // Both channels go through one model, so the order counts: the right update starts from
        // the state the left update has just left.
        const double gl = d.update(in[0][i]);
        const double gr = d.update(in[1][i]);
        // The samples are compared exactly, so the rounding must follow the same steps: the gain
        // is cut to float first, then the product is formed in double from left to right and
        // rounded once at the end.
        const float l = static_cast<float>(makeup * static_cast<float>(gl) * in[0][i]);
        const float rr = static_cast<float>(makeup * static_cast<float>(gr) * in[1][i]);
        ASSERT_EQ(r.out[0][i], l) << i;
        ASSERT_EQ(r.out[1][i], rr) << i;
        if (gl < 0.9) reduced = true;
    }
    EXPECT_TRUE(reduced);
    // lastGain holds the gain without make-up, so the meter shows reduction only, as a positive
    // number of dB. The 6 dB of make-up do not appear in it.
    EXPECT_NEAR(p->engine.meterDb.load(), -20.0 * std::log10(p->engine.lastGain), 1e-12);
    EXPECT_GT(p->engine.meterDb.load(), 0.5);
}

TEST(Frame, MonoUpdatesTheModelOncePerFrame) {
    Plugin p(48000.0, false, {{kThreshold, 0.0}, {kRatio, 0.5}});
    const int n = 3000;
    const std::vector<float> in[1] = {music(n, 0)};
    const Output r = process(p, in, 1, n, 100);
    VeskTarrowModel::SourceDynamics d;
    // The channel count of 1 matches the single update per frame. Attack and release are not set
    // on the plug-in, so the model takes them from the defaults table.
    zovador::configureApproved(d, 0.0, 0.5, zovador::defaults[kAttack], zovador::defaults[kRelease], 48000.0,
                               1);
    for (int i = 0; i < n; ++i) {
        const double g = d.update(in[0][i]);
        // No make-up factor appears here, so the default make-up has to be exactly unity for the
        // comparison to hold.
        ASSERT_EQ(r.out[0][i], static_cast<float>(static_cast<float>(g) * static_cast<double>(in[0][i])))
            << i;
    }
}

TEST(Frame, BelowThresholdOnlyTheMakeupApplies) {
    // 3:1 law, +20 dB threshold: a quiet signal never reaches 2400000 units
    Plugin p(48000.0, true, {{kRatio, 1.0 / 3.0}, {kMakeupGain, 0.5}});
    const int n = 1000;
    const std::vector<float> in[2] = {music(n, 0, 0.1), music(n, 1, 0.1)};
    const Output r = process(p, in, 2, n);
    // 0.5 x 20 - 5 gives 5 dB, a factor of about 1.778. The expected output holds no other gain,
    // so the model's own gain must be exactly 1 and not merely close to it.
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
        Plugin p(48000.0, true,
                 {{kThreshold, 0.0}, {kRatio, 1.0}, {kAttack, 0.0}, {kRelease, 0.5}, {kOversampling, os}});
        const int n = 48000;
        std::vector<float> loud(static_cast<size_t>(n));
        // Each half wave lasts 24 samples, so a period is 48 samples. The signal is at full level
        // in every sample, which gives the detector no gap in which to recover.
        for (int i = 0; i < n; ++i) loud[i] = (i / 24) % 2 ? 1.0f : -1.0f;  // 1 kHz square at full scale
        const std::vector<float> in[2] = {loud, loud};
        const Output r = process(p, in, 2, n, 480);
        double deepest = 0.0;
        // Blocks of 480 frames give 100 readings. The bounds hold for each of them, while the
        // floor is judged by the largest.
        for (double m : r.meter) {
            EXPECT_GE(m, 0.0);
            EXPECT_LE(m, 40.0);
            deepest = std::max(deepest, m);
        }
        EXPECT_NEAR(deepest, 28.34, 0.05) << os;
        // The limit is a gain of exp(-3.26244435), and 20 / ln(10) turns that exponent into dB:
        // 3.26244435 x 8.6859 is about 28.337. The check before this one asks that the floor is
        // nearly reached, this one that it is not passed.
        EXPECT_LE(deepest, 20.0 * 3.26244435 / std::log(10.0) + 1e-9) << os;
    }
}

TEST(Frame, BypassIsTheInputDelayedByTheLatency) {
    for (double os : {0.0, 0.5, 1.0}) {
        Plugin p(44100.0, true, {{kBypass, 1.0}, {kOversampling, os}, {kThreshold, 0.0}});
        const int latency = static_cast<int>(p->getLatencySamples());
        // The delay depends on the factor and also on the sample rate: factor 2 gives 59 frames
        // here at 44.1 kHz, but 35 in the tests at 48 kHz.
        EXPECT_EQ(latency, os == 0.0 ? 0 : (os == 0.5 ? 59 : 65));
        const int n = 1000;
        const std::vector<float> in[2] = {music(n, 0), music(n, 1)};
        // Blocks of 37 frames are shorter than the latencies of 59 and 65, so the delay line must
        // carry samples over more than one block border.
        const Output r = process(p, in, 2, n, 37);
        for (int i = 0; i < n; ++i) {
            // The first `latency` frames are silence from the empty delay. With 59, frame 58 is
            // still 0 and frame 59 is the first input sample.
            ASSERT_EQ(r.out[0][i], i >= latency ? in[0][i - latency] : 0.0f) << os << " " << i;
            ASSERT_EQ(r.out[1][i], i >= latency ? in[1][i - latency] : 0.0f) << os << " " << i;
        }
        for (double m : r.meter) EXPECT_EQ(m, 0.0);
    }
}

TEST(Frame, CompressorOutIsTheDelayedDryAndTheModelRests) {
    Plugin p(48000.0, true,
             {{kCompressor, 1.0}, {kOversampling, 0.5}, {kThreshold, 0.0}, {kMakeupGain, 1.0}});
    const int n = 500;
    const std::vector<float> in[2] = {music(n, 0), music(n, 1)};
    const Output r = process(p, in, 2, n);
    // Frames before 35 are still the empty delay and are left out. Equality with the plain input
    // also shows that the make-up, set to its 15 dB maximum, is not applied.
    for (int i = 35; i < n; ++i) ASSERT_EQ(r.out[0][i], in[0][i - 35]) << i;
    // An envelope of exactly 0 after loud input means that the model got no updates, so it holds
    // no old reduction when the compressor comes back in.
    EXPECT_EQ(p->engine.dynamics.envelope, 0.0);
    EXPECT_EQ(p->engine.meterDb.load(), 0.0);
}

TEST(Frame, MixBlendsTheDelayedDryWithTheWet) {
    const int n = 2000;
    const std::vector<float> in[2] = {music(n, 0), music(n, 1)};
    // Each mix gets its own instance and the same input, so the three runs pass through the same
    // states and differ only in the blend.
    auto run = [&](double mix) {
        Plugin p(44100.0, true, {{kThreshold, 0.0}, {kRatio, 1.0}, {kOversampling, 0.5}, {kMix, mix}});
        return process(p, in, 2, n);
    };
    const Output wet = run(1.0);
    const Output dry = run(0.0);
    const Output half = run(0.5);
    for (int i = 0; i < n; ++i) {
        const float delayed = i >= 59 ? in[0][i - 59] : 0.0f;
        // A mix of 0 must return the delayed input bit for bit, while the half blend is allowed a
        // rounding error of 1e-6.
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
    // The first 500 frames are skipped so the filters can settle. Frame 500 is then compared with
    // input sample 441, and the tolerance of 2e-5 is 1/5000 of the sine's amplitude.
    for (int i = 500; i < n; ++i) ASSERT_NEAR(r.out[0][i], sine[i - 59], 2e-5) << i;
}

TEST(Frame, KeyInputDrivesTheDetector) {
    const int n = 4800;
    const std::vector<float> quiet[2] = {music(n, 0, 0.01), music(n, 1, 0.01)};
    const std::vector<float> loud[2] = {music(n, 0), music(n, 1)};
    const std::vector<float> silent[2] = {std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
    const std::vector<std::pair<int, double>> settings = {{kThreshold, 0.0}, {kRatio, 1.0 / 3.0}};
    {  // a loud key compresses a quiet main signal
        Plugin p(48000.0, true, settings, true);
        const Output r = process(p, quiet, 2, n, 64, loud, 2);
        EXPECT_TRUE(p->engine.keyInUse);
        // The main signal is scaled to 0.01 and causes no reduction itself, as the last case of
        // this test shows, so these 3 dB come from the key.
        EXPECT_GT(r.meter.back(), 3.0);
    }
    {  // a silent key leaves a loud main signal alone
        Plugin p(48000.0, true, settings, true);
        const Output r = process(p, loud, 2, n, 64, silent, 2);
        EXPECT_EQ(r.meter.back(), 0.0);
        // The match is exact: with a silent key the gain stays at 1 although the main signal is
        // loud enough to compress.
        for (int i = 0; i < n; ++i) ASSERT_EQ(r.out[0][i], loud[0][i]) << i;
    }
    {  // arranged and active, but the block brings only the main bus
        Plugin p(48000.0, true, settings, true);
        // No key is passed, so the block has no key channels. The detector then hears silence
        // instead of the loud main signal, and the meter must stay at 0.
        const Output r = process(p, loud, 2, n, 64);
        EXPECT_TRUE(p->engine.keyInUse);
        EXPECT_EQ(r.meter.back(), 0.0);
    }
    {  // the key is ignored while the bus is not active
        Plugin p(48000.0, true, settings, true);
        // Bus 1 of the inputs is the key bus. The blocks still bring loud key samples afterwards,
        // so only the inactive state can keep the detector from hearing them.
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
    // Without this check two uncompressed outputs would also be equal, and the test would pass
    // with a key that reaches neither detector.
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
    for (int i = 0; i < n; ++i)
        rumble[i] = static_cast<float>(0.8 * std::sin(6.283185307179586 * 10.0 * i / 48000.0));
    const std::vector<float> in[2] = {rumble, rumble};
    Plugin off(48000.0, true, {{kThreshold, 0.0}, {kRatio, 1.0 / 3.0}});
    Plugin on(48000.0, true, {{kThreshold, 0.0}, {kRatio, 1.0 / 3.0}, {kSidechainHpf, 1.0}});
    const Output a = process(off, in, 2, n, 512);
    const Output b = process(on, in, 2, n, 512);
    double ma = 0.0, mb = 0.0;
    // 48000 frames in blocks of 512 give 94 readings. Only the last 47 count, about half a second
    // or five periods of the rumble, so the start of the envelope and of the filter does not
    // decide the result. Both runs have the same number of readings, so one index serves both.
    for (size_t i = a.meter.size() / 2; i < a.meter.size(); ++i) {
        ma = std::max(ma, a.meter[i]);
        mb = std::max(mb, b.meter[i]);
    }
    EXPECT_GT(ma, 3.0);
    EXPECT_LT(mb, 0.5);
}

TEST(Frame, HighPassOnOffOnSoundsLikeAFreshInstanceSwitchedOnOnce) {
    // Quiet material below the 3:1 law's threshold leaves the model at rest, so
    // both instances meet the last switch-on in the same state but for the
    // high-pass slot the first one used before. From there on, loud material
    // with low content: the outputs must be identical.
    const int settle = 1024;  // longer than warm-up, fade and one chunk
    const std::vector<std::pair<int, double>> settings = {{kThreshold, 0.0}, {kRatio, 1.0 / 3.0}};
    const std::vector<float> quiet[2] = {music(3 * settle, 0, 0.004), unlike(3 * settle, 0.004)};
    std::vector<float> loud[2] = {music(4000, 1), unlike(4000)};
    for (int i = 0; i < 4000; ++i)
        for (int c = 0; c < 2; ++c)
            loud[c][i] += static_cast<float>(0.3 * std::sin(6.283185307179586 * 30.0 * i / 48000.0));

    Plugin cycled(48000.0, true, settings);
    const std::vector<float> part[2] = {std::vector<float>(quiet[0].begin(), quiet[0].begin() + settle),
                                        std::vector<float>(quiet[1].begin(), quiet[1].begin() + settle)};
    cycled.set(kSidechainHpf, 0.5);
    process(cycled, part, 2, settle);
    // The transition must be finished before the next switch, or the test would meet a fade in
    // progress instead of a slot that has been used and left.
    ASSERT_FALSE(cycled->engine.hpf.running);
    ASSERT_EQ(cycled->engine.hpf.active, 1);
    cycled.set(kSidechainHpf, 0.0);
    process(cycled, part, 2, settle);
    ASSERT_FALSE(cycled->engine.hpf.running);
    // Slot 0 is active again, as in an instance that was never switched. Filter state still held
    // in the other slot would reach the detector at the next switch-on and break the match.
    ASSERT_EQ(cycled->engine.hpf.active, 0);
    // This guards the premise: an envelope that is not exactly 0 would itself make the two outputs
    // differ, whatever the high-pass does.
    ASSERT_EQ(cycled->engine.dynamics.envelope, 0.0);
    cycled.set(kSidechainHpf, 0.5);
    const Output a = process(cycled, loud, 2, 4000);

    Plugin fresh(48000.0, true, settings);
    // The same 1024 frames are played twice, so both instances have processed 2048 identical
    // frames when the high-pass comes on.
    process(fresh, part, 2, settle);
    process(fresh, part, 2, settle);
    fresh.set(kSidechainHpf, 0.5);
    const Output b = process(fresh, loud, 2, 4000);

    // The control run never uses the high-pass. If its output equalled the others, the comparison
    // could not tell a working filter from one that is ignored.
    Plugin never(48000.0, true, settings);
    process(never, part, 2, settle);
    process(never, part, 2, settle);
    const Output c = process(never, loud, 2, 4000);
    for (int ch = 0; ch < 2; ++ch) {
        for (int i = 0; i < 4000; ++i)
            ASSERT_EQ(a.out[ch][i], b.out[ch][i]) << "channel " << ch << " frame " << i;
        EXPECT_NE(b.out[ch], c.out[ch]) << "the high-pass changes what the detector hears";
    }
}

TEST(Frame, OversamplingOnOffOnSoundsLikeAFreshInstanceSwitchedOnOnce) {
    // A new factor restarts the model (new rate), a new latency empties the dry
    // delay and a new stage count empties the cascade: after factor 2, 1 and 2
    // again an instance must sound as one that only ever switched to 2 (and
    // likewise with 4), on the wet and on the dry share of the mix.
    const int n = 2000;
    // This material is at full level, so the model, the delay and the cascade all hold a history
    // when the factor changes. Anything that survived the change would differ between the
    // instances, since they reached it by different routes.
    const std::vector<float> before[2] = {music(n, 0), unlike(n)};
    const std::vector<float> after[2] = {music(n, 3), unlike(n, 0.8)};
    const std::vector<std::pair<int, double>> settings = {
        {kThreshold, 0.0}, {kRatio, 2.0 / 3.0}, {kMix, 0.7}};
    for (double os : {0.5, 1.0}) {
        Plugin cycled(48000.0, true, settings);
        cycled.set(kOversampling, os);
        process(cycled, before, 2, n);
        cycled.set(kOversampling, 0.0);
        process(cycled, before, 2, n);
        cycled.set(kOversampling, os);
        const Output a = process(cycled, after, 2, n);

        Plugin fresh(48000.0, true, settings);
        // Two runs at factor 1 match the two runs of the cycled instance, so both change to the
        // new factor after 4000 frames.
        process(fresh, before, 2, n);
        process(fresh, before, 2, n);
        fresh.set(kOversampling, os);
        const Output b = process(fresh, after, 2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(a.out[ch][i], b.out[ch][i]) << os << " channel " << ch << " frame " << i;
    }
}

TEST(Frame, BypassPausesTheHighPassTransition) {
    Plugin p(48000.0, true, {{kSidechainHpf, 0.5}});
    const int n = 64;
    const std::vector<float> in[2] = {music(n, 0), music(n, 1)};
    // A single block of 64 frames is too short to finish the transition, so bypass is switched on
    // in the middle of it.
    process(p, in, 2, n);
    ASSERT_TRUE(p->engine.hpf.running);
    const double warm = p->engine.hpf.warmup.value;
    p.set(kBypass, 1.0);
    const std::vector<float> more[2] = {music(1000, 0), music(1000, 1)};
    process(p, more, 2, 1000);
    EXPECT_TRUE(p->engine.hpf.running);
    // The warm-up value must be exactly the same after 1000 bypassed frames: the transition stands
    // still and does not run on unheard.
    EXPECT_EQ(p->engine.hpf.warmup.value, warm);
    p.set(kBypass, 0.0);
    process(p, more, 2, 1000);
    // Once bypass is off, the transition resumes where it stopped and ends within these 1000
    // frames, with slot 1 active.
    EXPECT_FALSE(p->engine.hpf.running);
    EXPECT_EQ(p->engine.hpf.active, 1);
}

TEST(Frame, AdvanceGainReportsDbAndIncludesTheMakeup) {
    Plugin p(48000.0, true, {{kThreshold, 0.0}, {kRatio, 1.0}, {kMakeupGain, 1.0}});
    double g = 1.0;
    // The gain is advanced directly, with no audio block around it, so lastGain and gainDb can be
    // checked against the value returned by the last update.
    for (int i = 0; i < 100; ++i) g = p->advanceGain(0.9);
    // The return value includes the make-up, 1.0 x 20 - 5 = 15 dB or a factor of about 5.62, while
    // lastGain does not. The gain is rounded to float before the product.
    EXPECT_EQ(g, std::pow(10.0, 15.0 / 20.0) * static_cast<float>(p->engine.lastGain));
    // gainDb is negative under reduction, the opposite sign of the meter. The tolerance grows with
    // its size, so it is a relative one.
    EXPECT_NEAR(p->engine.gainDb, 20.0 * std::log10(p->engine.lastGain), 1e-12 * std::fabs(p->engine.gainDb));
    EXPECT_LT(p->engine.gainDb, -1.0);
}

// --- both channels: every stereo behaviour with unlike material left and right ---

TEST(Stereo, MixBlendsEachChannelWithItsOwnDelayedDry) {
    const int n = 3000;
    const std::vector<float> in[2] = {music(n, 0), unlike(n)};
    for (double os : {0.0, 0.5, 1.0}) {
        // The instance lives only inside the lambda, so the latency is handed out through a
        // reference for use in the dry comparison.
        auto run = [&](double mix, int& latency) {
            Plugin p(48000.0, true,
                     {{kThreshold, 0.0}, {kRatio, 2.0 / 3.0}, {kOversampling, os}, {kMix, mix}});
            latency = static_cast<int>(p->getLatencySamples());
            return process(p, in, 2, n);
        };
        int latency = 0;
        const Output wet = run(1.0, latency);
        for (double mix : {0.0, 0.2, 0.5}) {
            const Output r = run(mix, latency);
            for (int c = 0; c < 2; ++c) {
                double apart = 0.0;  // how far the wet channel is from its dry input
                for (int i = 0; i < n; ++i) {
                    const double dry = i >= latency ? in[c][i - latency] : 0.0;
                    apart = std::max(apart, std::fabs(wet.out[c][i] - dry));
                    // With a mix of 0.2 the output is 0.2 of the wet run plus 0.8 of this
                    // channel's own delayed input, so a dry path taken from the other side would
                    // fail.
                    ASSERT_NEAR(r.out[c][i], mix * wet.out[c][i] + (1.0 - mix) * dry, 1e-6)
                        << "factor " << os << " mix " << mix << " channel " << c << " frame " << i;
                }
                // If wet and dry were nearly equal, every mix would satisfy the blend check. A
                // distance above 0.05 in each channel rules that out.
                EXPECT_GT(apart, 0.05) << "the wet channel " << c << " is compressed";
            }
        }
    }
}

TEST(Stereo, BypassAndCompressorOutGiveEachChannelItsOwnDelayedInput) {
    const int n = 1000;
    const std::vector<float> in[2] = {music(n, 0), unlike(n)};
    // Both switches must give the same plain delay at all three factors. The low threshold and the
    // 15 dB of make-up ensure that any processing left in the path would change the samples.
    for (int sw : {kBypass, kCompressor})
        for (double os : {0.0, 0.5, 1.0}) {
            Plugin p(48000.0, true, {{sw, 1.0}, {kOversampling, os}, {kThreshold, 0.0}, {kMakeupGain, 1.0}});
            const int latency = static_cast<int>(p->getLatencySamples());
            const Output r = process(p, in, 2, n, 37);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(r.out[c][i], i >= latency ? in[c][i - latency] : 0.0f)
                        << (sw == kBypass ? "bypass" : "compressor out") << " factor " << os << " channel "
                        << c << " frame " << i;
        }
}

namespace {

// A key that is silent on one side shows whether the sides are swapped or summed. The unlike pair
// shows whether both are read at once.
struct KeyCase {
    const char* name;
    std::vector<float> left, right;
};

std::vector<KeyCase> keyCases(int n) {
    const std::vector<float> silent(static_cast<size_t>(n), 0.0f);
    return {{"key on the left only", music(n, 2), silent},
            {"key on the right only", silent, unlike(n)},
            {"unlike keys", music(n, 2), unlike(n, 0.4)}};
}

}  // namespace

TEST(Stereo, EachKeyChannelFeedsItsOwnDetectorUpdate) {
    // factor 1: the model is updated with the left key, then with the right
    // key, and each output channel takes the gain of its own update
    const int n = 3000;
    const std::vector<float> in[2] = {music(n, 0, 0.05), unlike(n, 0.05)};
    for (const KeyCase& k : keyCases(n)) {
        Plugin p(
            48000.0, true,
            {{kThreshold, 0.0}, {kRatio, 0.5}, {kAttack, 0.5}, {kRelease, 1.0 / 3.0}, {kMakeupGain, 0.55}},
            true);
        const std::vector<float> key[2] = {k.left, k.right};
        const Output r = process(p, in, 2, n, 64, key, 2);

        VeskTarrowModel::SourceDynamics d;
        // One model serves both channels, so a key on the left alone can still lower the gain
        // taken for the right: its update starts from the envelope the left one has raised.
        zovador::configureApproved(d, 0.0, 0.5, 0.5, 1.0 / 3.0, 48000.0, 2);
        const double makeup = std::pow(10.0, (0.55 * 20.0 - 5.0) / 20.0);
        double deepest = 1.0;
        for (int i = 0; i < n; ++i) {
            const double gl = d.update(k.left[i]);
            const double gr = d.update(k.right[i]);
            // This is a linear gain, so the smallest value marks the strongest reduction. Below
            // 0.9 means more than about 0.9 dB.
            deepest = std::min({deepest, gl, gr});
            ASSERT_EQ(r.out[0][i], static_cast<float>(makeup * static_cast<float>(gl) * in[0][i]))
                << k.name << " " << i;
            ASSERT_EQ(r.out[1][i], static_cast<float>(makeup * static_cast<float>(gr) * in[1][i]))
                << k.name << " " << i;
        }
        EXPECT_LT(deepest, 0.9) << k.name << ": the key compresses";
    }
}

TEST(Stereo, OversampledPathTakesEachChannelsMainAndKey) {
    // factors 2 and 4: the cascade, given this block's main and key pairs
    // channel by channel, with one model update per channel and oversampled
    // frame, yields the output exactly
    const int n = 2000;
    const std::vector<float> in[2] = {music(n, 0, 0.05), unlike(n, 0.05)};
    for (double os : {0.5, 1.0})
        for (const KeyCase& k : keyCases(n)) {
            Plugin p(48000.0, true,
                     {{kThreshold, 0.0},
                      {kRatio, 0.5},
                      {kAttack, 0.5},
                      {kRelease, 1.0 / 3.0},
                      {kMakeupGain, 0.55},
                      {kOversampling, os}},
                     true);
            const std::vector<float> key[2] = {k.left, k.right};
            const Output r = process(p, in, 2, n, 64, key, 2);

            const int factor = os == 0.5 ? 2 : 4;
            VeskTarrowTrueOS::Cascade cascade;
            // The coefficients are copied from the engine, so the test checks how samples are
            // routed and in what order, not how the filters are designed.
            cascade.coefficients[0] = p->engine.cascade.coefficients[0];
            cascade.coefficients[1] = p->engine.cascade.coefficients[1];
            // Each stage doubles the rate: one stage for factor 2, two for factor 4.
            cascade.stages = factor == 2 ? 1 : 2;
            cascade.channels = 2;
            // The reference must start from empty filter memory, as the new plug-in does, or the
            // exact comparison would fail from the first frames on.
            cascade.clear();
            VeskTarrowModel::SourceDynamics d;
            // The model runs at the oversampled rate, 96000 or 192000 updates per second and
            // channel, so its time constants stay the same in seconds.
            zovador::configureApproved(d, 0.0, 0.5, 0.5, 1.0 / 3.0, 48000.0 * factor, 2);
            const double makeup = std::pow(10.0, (0.55 * 20.0 - 5.0) / 20.0);
            double deepest = 1.0;
            for (int i = 0; i < n; ++i) {
                const float mainPair[2] = {in[0][i], in[1][i]};
                const float keyPair[2] = {k.left[i], k.right[i]};
                // The cascade calls back with one detector sample at a time and applies the gain
                // it gets. At factor 4 that makes eight updates per input frame, four for each
                // channel. All of them go to one model, so the order of the calls is part of the
                // result.
                const VeskTarrowTrueOS::Pair o = cascade.process(mainPair, keyPair, [&](float x, int) {
                    const double g = d.update(x);
                    deepest = std::min(deepest, g);
                    return static_cast<float>(g);
                });
                // The make-up is applied once, after the cascade has come back down to the base
                // rate. Multiplying it into the gain inside the callback would round differently
                // and break the exact match.
                ASSERT_EQ(r.out[0][i], static_cast<float>(makeup * o.left))
                    << k.name << " x" << factor << " " << i;
                ASSERT_EQ(r.out[1][i], static_cast<float>(makeup * o.right))
                    << k.name << " x" << factor << " " << i;
            }
            EXPECT_LT(deepest, 0.9) << k.name << ": the key compresses";
        }
}
