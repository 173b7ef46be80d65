// The engine on plain channel buffers, as a plug-in format's glue uses it:
// runs of frames against single frames, in-place buffers, missing channels,
// silence flags, key channels and non-finite input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine_only.h"

using namespace enginetest;
using namespace VeskTarrow;

namespace {

// Deterministic material with some loud peaks, different per channel.
std::vector<float> material(int frames, int channel, double scale = 1.0) {
    std::vector<float> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = i / 48000.0;
        // The envelope restarts at 1 every 0.25 s, which is 12000 frames. A 3000-frame run
        // therefore holds one hit, which has fallen to exp(-1.25), about 0.29, by its end.
        const double hit = std::exp(-std::fmod(t, 0.25) * 20.0);
        // Channel 0 carries a 60 Hz tone, channel 1 100 Hz and channel 2 140 Hz, so swapped
        // channels show up. The two parts together stay below 0.8 times the scale.
        v[static_cast<size_t>(i)] = static_cast<float>(
            scale * (0.6 * hit * std::sin(6.283185307179586 * (60.0 + 40.0 * channel) * t) +
                     0.2 * std::sin(6.283185307179586 * 1234.5 * t + channel)));
    }
    return v;
}

const std::vector<std::pair<int, double>> kCompressing = {
    {kThreshold, 0.1}, {kRatio, 0.5}, {kAttack, 0.5}, {kSidechainHpf, 0.4}, {kMix, 0.8}};

// The pointer arrays refer to the vectors' own storage, so the vectors must not be resized while
// the pointers are in use. Both channels are filled even for a mono run, which keeps the second
// pointer valid.
struct Buffers {
    Buffers(int frames, int channels) {
        for (int c = 0; c < 2; ++c) {
            in[c] = material(frames, c);
            out[c].assign(static_cast<size_t>(frames), 0.0f);
            inPtr[c] = in[c].data();
            outPtr[c] = out[c].data();
        }
        (void)channels;
    }
    std::vector<float> in[2], out[2];
    const float* inPtr[2];
    float* outPtr[2];
};

}  // namespace

TEST(Engine, RunsOfFramesEqualSingleFrames) {
    for (double os : {0.0, 0.5, 1.0}) {
        for (int channels : {1, 2}) {
            auto settings = kCompressing;
            settings.push_back({kOversampling, os});
            Prepared a(44100.0, channels, settings);
            Prepared b(44100.0, channels, settings);
            // 3000 is no multiple of 512, so five full blocks are followed by one of 440 frames
            // and a short last block is covered too.
            const int frames = 3000, block = 512;
            Buffers buf(frames, channels);
            for (int start = 0; start < frames; start += block) {
                const int n = std::min(block, frames - start);
                const float* in[2] = {buf.inPtr[0] + start, buf.inPtr[1] + start};
                float* out[2] = {buf.outPtr[0] + start, buf.outPtr[1] + start};
                // beginBlock() comes once per block, before both runs and not between them, just
                // as the single-frame instance calls it once before its loop.
                a.engine.beginBlock();
                // two runs split inside the block, as at an automation point
                uint64_t silence = a.engine.process(in, out, nullptr, 0, 0, n / 3, n, 3);
                // The second run takes the mask the first one returned, so the flags describe the
                // whole block. For n = 512 the runs cover frames 0 to 169 and 170 to 511, while
                // the block length passed stays 512.
                a.engine.process(in, out, nullptr, 0, n / 3, n, n, silence);
                b.engine.beginBlock();
                for (int i = 0; i < n; ++i) {
                    double left = in[0][i];
                    double right = channels == 2 ? in[1][i] : left;
                    // frame() takes left and right by reference and leaves the output in them. The
                    // last argument counts the frames left in the block including this one, from n
                    // down to 1.
                    b.engine.frame(left, right, 0.0, 0.0, n - i);
                    ASSERT_EQ(out[0][i], static_cast<float>(left))
                        << os << " " << channels << " " << start + i;
                    if (channels == 2) {
                        ASSERT_EQ(out[1][i], static_cast<float>(right)) << start + i;
                    }
                }
            }
            EXPECT_EQ(a.engine.meterDb.load(), b.engine.meterDb.load());
            // A meter above zero shows that the gain really moved. Without reduction the equal
            // outputs would say little about the detector's state across the split.
            EXPECT_GT(a.engine.meterDb.load(), 0.0);
        }
    }
}

TEST(Engine, InPlaceBuffersGiveTheSameOutput) {
    Prepared a(48000.0, 2, kCompressing);
    Prepared b(48000.0, 2, kCompressing);
    const int frames = 2048;
    Buffers separate(frames, 2);
    std::vector<float> shared[2] = {material(frames, 0), material(frames, 1)};
    float* sharedPtr[2] = {shared[0].data(), shared[1].data()};
    a.engine.beginBlock();
    a.engine.process(separate.inPtr, separate.outPtr, nullptr, 0, 0, frames, frames, 3);
    b.engine.beginBlock();
    // Input and output are the same arrays here, so a sample written before its frame has been
    // read would change the result against the separate buffers.
    b.engine.process(sharedPtr, sharedPtr, nullptr, 0, 0, frames, frames, 3);
    EXPECT_EQ(separate.out[0], shared[0]);
    EXPECT_EQ(separate.out[1], shared[1]);
}

TEST(Engine, MissingInputReadsAsSilenceAndKeepsTheSilenceFlags) {
    for (int channels : {1, 2}) {
        Prepared p(48000.0, channels, {{kOversampling, 0.5}});
        // The outputs start at 1.0, so the zeros checked below must have been written by the
        // engine and cannot be left over from the setup.
        std::vector<float> out[2] = {std::vector<float>(256, 1.0f), std::vector<float>(256, 1.0f)};
        float* outPtr[2] = {out[0].data(), out[1].data()};
        // The mask has one bit per channel: 3 is both channels of a stereo pair, 1 the single mono
        // channel.
        const uint64_t all = channels == 2 ? 3 : 1;
        p.engine.beginBlock();
        EXPECT_EQ(p.engine.process(nullptr, outPtr, nullptr, 0, 0, 256, 256, all), all);
        for (int c = 0; c < channels; ++c)
            for (float s : out[c]) ASSERT_EQ(s, 0.0f);
        // a missing right channel only
        std::vector<float> left(256, 0.25f);
        const float* in[2] = {left.data(), nullptr};
        p.engine.beginBlock();
        const uint64_t mask = p.engine.process(in, outPtr, nullptr, 0, 0, 256, 256, all);
        // In stereo the value 2 means that only the right channel's bit survives, while the left
        // one is cleared by its non-zero output.
        EXPECT_EQ(mask, channels == 2 ? 2u : 0u);  // the delayed left arrives within the block
    }
}

TEST(Engine, KeyChannels) {
    const int frames = 4096;
    const std::vector<float> quiet[2] = {material(frames, 0, 0.02), material(frames, 1, 0.02)};
    const std::vector<float> loud = material(frames, 2);
    const float* in[2] = {quiet[0].data(), quiet[1].data()};
    const float* monoKey[1] = {loud.data()};
    const float* dupKey[2] = {loud.data(), loud.data()};
    auto render = [&](bool inUse, const float* const* key, int keyChannels) {
        // A fresh instance for every render keeps the envelope of one case out of the next. The
        // main signal stays below 0.8 x 0.02 = 0.016, so the reduction has to come from the key.
        Prepared p(48000.0, 2, {{kThreshold, 0.0}, {kRatio, 1.0 / 3.0}});
        p.engine.keyInUse = inUse;
        std::vector<float> out[2] = {std::vector<float>(frames), std::vector<float>(frames)};
        float* outPtr[2] = {out[0].data(), out[1].data()};
        p.engine.beginBlock();
        p.engine.process(in, outPtr, key, keyChannels, 0, frames, frames, 3);
        return std::make_pair(out[0], p.engine.meterDb.load());
    };
    const auto mono = render(true, monoKey, 1);
    const auto dup = render(true, dupKey, 2);
    EXPECT_EQ(mono.first, dup.first);  // a mono key feeds both detectors
    EXPECT_GT(mono.second, 3.0);
    EXPECT_EQ(render(false, monoKey, 1).first, render(false, nullptr, 0).first);  // not in use: not read
    // With the key in use but no buffers, the detector does not fall back to the main signal; the
    // meter stays at exactly 0.
    EXPECT_EQ(render(true, nullptr, 0).second, 0.0);  // in use without buffers: silence
}

TEST(Engine, NonFiniteAndHugeInputIsSanitized) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Prepared a(48000.0, 2, kCompressing);
    Prepared b(48000.0, 2, kCompressing);
    std::vector<float> bad[2] = {material(512, 0), material(512, 1)};
    // The good copy is taken before any bad sample is written, so the two inputs differ only in
    // the four frames edited below.
    std::vector<float> good[2] = {bad[0], bad[1]};
    bad[0][100] = nan;
    good[0][100] = 0.0f;
    bad[1][200] = inf;
    good[1][200] = 0.0f;
    // NaN and infinity count as 0, but a finite value that is too large is limited and keeps its
    // sign: 5e7 becomes 1e6 and -3e30 becomes -1e6.
    bad[1][250] = 5e7f;
    good[1][250] = 1000000.0f;
    bad[0][300] = -3e30f;
    good[0][300] = -1000000.0f;
    std::vector<float> outA[2] = {std::vector<float>(512), std::vector<float>(512)};
    std::vector<float> outB[2] = {outA[0], outA[1]};
    const float* inA[2] = {bad[0].data(), bad[1].data()};
    const float* inB[2] = {good[0].data(), good[1].data()};
    float* pa[2] = {outA[0].data(), outA[1].data()};
    float* pb[2] = {outB[0].data(), outB[1].data()};
    a.engine.beginBlock();
    a.engine.process(inA, pa, nullptr, 0, 0, 512, 512, 3);
    b.engine.beginBlock();
    b.engine.process(inB, pb, nullptr, 0, 0, 512, 512, 3);
    // All 512 frames are compared, not just the edited ones, because a bad value that reached the
    // filter or envelope state would show in later frames.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i) ASSERT_EQ(outA[c][i], outB[c][i]) << c << " " << i;
    // Two equal infinities would pass the comparison above, so finiteness needs a check of its
    // own.
    for (int c = 0; c < 2; ++c)
        for (float s : outA[c]) ASSERT_TRUE(std::isfinite(s));
}
