// The render tool's measurement of levels and gain reduction.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tools/render/analysis.h"

using namespace vesk::render;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Stereo sine of amplitude a, 1 s at 48 kHz.
std::vector<float> sine(double a, int frames = 48000) {
    std::vector<float> v(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        // The channels carry different tones, 220 Hz on the left and 330 Hz on the right, with the
        // same amplitude.
        v[2 * i] = static_cast<float>(a * std::sin(2 * kPi * 220.0 * i / 48000.0));
        v[2 * i + 1] = static_cast<float>(a * std::cos(2 * kPi * 330.0 * i / 48000.0));
    }
    return v;
}

std::vector<float> scaled(const std::vector<float>& in, double k) {
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) out[i] = static_cast<float>(in[i] * k);
    return out;
}

}  // namespace

TEST(RenderAnalysis, GainReductionAccountsForMakeupAndMix) {
    // Compressor gain 0.5 (6.02 dB) seen through different make-up and mix.
    struct Case {
        double makeupDb, mix;
    } cases[] = {{0.0, 1.0}, {6.0, 1.0}, {-5.0, 1.0}, {0.0, 0.5}, {12.0, 0.25}};
    const auto in = sine(0.5);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "makeup " << c.makeupDb << " dB, mix " << c.mix);
        const double m = std::pow(10.0, c.makeupDb / 20.0);
        // Models the output as the dry part plus the wet part after gain and make-up. With 12 dB
        // and mix 0.25 the factor is 0.25 * 3.981 * 0.5 + 0.75 = 1.248: the output is louder than
        // the input, yet the 6.02 dB of reduction must still be found.
        const auto out = scaled(in, c.mix * m * 0.5 + (1.0 - c.mix));
        Analyzer a(48000, 2);
        a.add(in.data(), out.data(), 48000);
        const Summary s = a.summarize({c.makeupDb, c.mix});
        ASSERT_TRUE(s.grMeasured);
        // 6.0206 dB is -20 * log10(0.5). The gain is constant, so the average has to equal the
        // maximum.
        EXPECT_NEAR(s.maxGrDb, 6.0206, 0.01);
        EXPECT_NEAR(s.avgGrDb, 6.0206, 0.01);
    }
}

TEST(RenderAnalysis, SilentWindowsAndUnityGainGiveNoReduction) {
    // The silence starts at frame 24000, exactly after 50 windows of 10 ms, so no window is half
    // silent.
    auto in = sine(0.5);
    // Second half silent in the input; the output keeps a tiny noise there.
    for (size_t i = in.size() / 2; i < in.size(); ++i) in[i] = 0.f;
    auto out = scaled(in, 0.5);
    for (size_t i = out.size() / 2; i < out.size(); ++i) out[i] = (i % 2 ? 1e-6f : -1e-6f);
    Analyzer a(48000, 2);
    a.add(in.data(), out.data(), 48000);
    // With empty settings the expected 6.02 dB can only come out if the defaults mean no make-up
    // and a fully wet mix.
    const Summary s = a.summarize({});
    EXPECT_NEAR(s.maxGrDb, 6.0206, 0.01);
    EXPECT_NEAR(s.avgGrDb, 6.0206, 0.01) << "silent windows must not pull the average down";

    // A new analyzer keeps the levels of the first signal out of this measurement. Equal input and
    // output have a ratio of 1, which is 0 dB.
    Analyzer same(48000, 2);
    const auto x = sine(0.3);
    same.add(x.data(), x.data(), 48000);
    EXPECT_NEAR(same.summarize({}).maxGrDb, 0.0, 1e-6);
}

// At mix 0 the compressor gain drops out of the output, so no value can be solved for. Both
// summaries come from the same audio: the settings matter only in summarize.
TEST(RenderAnalysis, AllDryMixCannotBeMeasured) {
    const auto in = sine(0.5);
    Analyzer a(48000, 2);
    a.add(in.data(), in.data(), 48000);
    EXPECT_FALSE(a.summarize({0.0, 0.0}).grMeasured);
    EXPECT_TRUE(a.summarize({0.0, 1.0}).grMeasured);
}

TEST(RenderAnalysis, PeakAndRmsLevels) {
    std::vector<float> in(48000 * 2);
    // At 1000 Hz a period is 48 samples, so sample 12 hits the crest exactly and the peak is 0 dB.
    // The second holds whole periods, which puts the RMS at 1/sqrt(2), or -3.01 dB.
    for (int i = 0; i < 48000; ++i)
        in[2 * i] = in[2 * i + 1] = static_cast<float>(std::sin(2 * kPi * 1000.0 * i / 48000.0));
    const auto out = scaled(in, 0.1);
    Analyzer a(48000, 2);
    a.add(in.data(), out.data(), 48000);
    const Summary s = a.summarize({});
    EXPECT_NEAR(s.inPeakDb, 0.0, 0.01);
    EXPECT_NEAR(s.inRmsDb, -3.0103, 0.01);
    // The factor 0.1 lowers peak and RMS alike by 20 dB.
    EXPECT_NEAR(s.outPeakDb, -20.0, 0.01);
    EXPECT_NEAR(s.outRmsDb, -23.0103, 0.01);
    EXPECT_EQ(a.windows().size(), 100u);  // 10 ms windows
}
