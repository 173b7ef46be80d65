// The block loops one channel at a time, and the key while the main input
// is silent. A stereo block can be silent in one channel and loud in the
// other, and a key can be loud while the main input is digital silence (or
// has no buffer at all, as a host sends a channel it flags silent). Every
// block loop (without oversampling, oversampled with the key or the
// high-pass, oversampled across time with the detector the main signal, the
// exact path for zeros on a resting state; the AVX2 or AVX-512VL builds the
// CPU has and the SSE2 ones) must give each channel its own output and its
// own silence flag, and a detector that hears the key, exactly as the
// frame-by-frame path does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine_only.h"
#include "tests/common/golden.h"

using namespace enginetest;
using namespace VeskTarrow;

namespace {

// The block loops' builds: the best the CPU has, and the SSE2 ones.
enum class Build { best, sse2 };
const char* nameOf(Build b) { return b == Build::best ? "best" : "sse2"; }

std::vector<Build> builds() {
    std::vector<Build> out = {Build::best};
    if (Engine().loopSet != InstructionSet::sse2) out.push_back(Build::sse2);
    return out;
}

// Sample of channel c (0 and 1 main, 2 and 3 key) at frame n.
using Source = std::function<float(int c, int n)>;

struct Case {
    std::string name;
    double rate;
    int channels;     // main channels
    int keyChannels;  // 0: no key in use
    int block;
    std::vector<std::pair<int, double>> settings;
    int frames;
    Source source;
    // a main channel whose block is all +0 is passed as a null channel, as
    // from a host that flags it silent
    bool nullWhenSilent = false;
};

// What one block left: its silence flags and the meter.
struct BlockResult {
    int start;
    uint64_t silence;
    double meterDb;
    bool startedAtRest;  // the state was at rest before the block
};

const std::vector<std::pair<int, double>> kHard = {{kThreshold, 0.3},
                                                   {kRatio, 0.6666666666666666},
                                                   {kAttack, 0.3333333333333333},
                                                   {kRelease, 0.16666666666666666}};

std::vector<std::pair<int, double>> hardWith(std::vector<std::pair<int, double>> more) {
    std::vector<std::pair<int, double>> s = kHard;
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

// Renders the case through process() and through frame(), block by block:
// every output sample bit for bit per channel, each block's silence flags,
// the meter and the gain; returns the blocks of process().
std::vector<BlockResult> renderBoth(const Case& c, Build build) {
    std::vector<BlockResult> results;
    Prepared fast(c.rate, c.channels, c.settings);
    Prepared ref(c.rate, c.channels, c.settings);
    EXPECT_TRUE(fast.prepared);
    if (build == Build::sse2) fast.engine.loopSet = InstructionSet::sse2;
    fast.engine.keyInUse = ref.engine.keyInUse = c.keyChannels > 0;

    std::vector<float> in[4];
    for (int ch = 0; ch < 4; ++ch) {
        in[ch].resize(static_cast<size_t>(c.frames));
        for (int n = 0; n < c.frames; ++n) in[ch][static_cast<size_t>(n)] = c.source(ch, n);
    }
    std::vector<float> out[2] = {std::vector<float>(static_cast<size_t>(c.block)),
                                 std::vector<float>(static_cast<size_t>(c.block))};
    const uint64_t all = c.channels == 2 ? 3 : 1;
    for (int start = 0; start < c.frames; start += c.block) {
        const int n = std::min(c.block, c.frames - start);
        const float* inPtr[2] = {in[0].data() + start, in[1].data() + start};
        if (c.nullWhenSilent)
            for (int ch = 0; ch < 2; ++ch) {
                bool zero = true;
                for (int i = 0; i < n; ++i) zero = zero && sameBits(inPtr[ch][i], 0.0f);
                if (zero) inPtr[ch] = nullptr;
            }
        const float* keyPtr[2] = {in[2].data() + start, in[3].data() + start};
        float* outPtr[2] = {out[0].data(), out[1].data()};
        // outputs the loops must overwrite
        for (auto& o : out) std::fill(o.begin(), o.end(), 7.0f);
        const bool rested = fast.engine.atRest();
        fast.engine.beginBlock();
        const uint64_t silence = fast.engine.process(inPtr, outPtr, c.keyChannels > 0 ? keyPtr : nullptr,
                                                     c.keyChannels > 0 ? c.keyChannels : 1, 0, n, n, all);

        ref.engine.beginBlock();
        uint64_t refSilence = all;
        for (int i = 0; i < n; ++i) {
            double left = inPtr[0] ? sanitized(inPtr[0][i]) : 0.0;
            double right = c.channels == 2 ? (inPtr[1] ? sanitized(inPtr[1][i]) : 0.0) : left;
            double keyLeft = 0.0, keyRight = 0.0;
            if (c.keyChannels > 0) {
                keyLeft = sanitized(keyPtr[0][i]);
                keyRight = sanitized(keyPtr[c.channels == 2 && c.keyChannels == 2 ? 1 : 0][i]);
            }
            ref.engine.frame(left, right, keyLeft, keyRight, n - i);
            const float expected[2] = {static_cast<float>(left), static_cast<float>(right)};
            for (int ch = 0; ch < c.channels; ++ch) {
                if (expected[ch] != 0.0f) refSilence &= ~(uint64_t(1) << ch);
                if (!sameBits(expected[ch], out[ch][static_cast<size_t>(i)])) {
                    ADD_FAILURE() << c.name << " (" << nameOf(build) << "): " << (ch == 0 ? "left" : "right")
                                  << " output at frame " << start + i << " is "
                                  << out[ch][static_cast<size_t>(i)] << ", frame by frame " << expected[ch];
                    return results;
                }
            }
        }
        if (silence != refSilence) {
            ADD_FAILURE() << c.name << " (" << nameOf(build) << "): silence flags " << silence
                          << " of the block at " << start << ", frame by frame " << refSilence;
            return results;
        }
        if (!sameBits(fast.engine.meterDb.load(), ref.engine.meterDb.load()) ||
            !sameBits(fast.engine.gainDb, ref.engine.gainDb)) {
            ADD_FAILURE() << c.name << " (" << nameOf(build) << "): meter " << fast.engine.meterDb.load()
                          << " dB after the block at " << start << ", frame by frame "
                          << ref.engine.meterDb.load();
            return results;
        }
        results.push_back({start, silence, fast.engine.meterDb.load(), rested});
    }
    return results;
}

// The reference signal's four channels (main left and right, key left and
// right): sample n of channel `which`.
struct Music {
    explicit Music(double rate, int frames)
        : channel{golden::Signal::channel(rate, frames, 0), golden::Signal::channel(rate, frames, 1),
                  golden::Signal::channel(rate, frames, 2), golden::Signal::channel(rate, frames, 3)} {}
    float operator()(int which, int n) const { return channel[which][static_cast<size_t>(n)]; }
    std::vector<float> channel[4];
};

// The loops' settings for stereo: each row takes another loop.
struct LoopRow {
    const char* name;
    double rate;
    int keyChannels;
    std::vector<std::pair<int, double>> settings;
};

const std::vector<LoopRow>& stereoLoops() {
    static const std::vector<LoopRow> rows = {
        {"off", 48000.0, 0, kHard},
        {"off-hpf-mix", 44100.0, 0, hardWith({{kSidechainHpf, 0.4}, {kMix, 0.6}})},
        // the detector the main signal: the loop across time
        {"2x", 48000.0, 0, hardWith({{kOversampling, 0.5}})},
        {"4x-44k-auto", 44100.0, 0, hardWith({{kOversampling, 1.0}, {kRelease, 1.0}})},
        {"4x-96k-mix", 96000.0, 0, hardWith({{kOversampling, 1.0}, {kMix, 0.5}})},
        // the high-pass or the key in the detector: the oversampled loops on the rings
        {"2x-hpf", 48000.0, 0, hardWith({{kOversampling, 0.5}, {kSidechainHpf, 0.6}})},
        {"4x-key", 48000.0, 2, hardWith({{kOversampling, 1.0}})},
        {"2x-mono-key-44k", 44100.0, 1, hardWith({{kOversampling, 0.5}, {kMix, 0.7}})},
    };
    return rows;
}

// Channel c at frame n: every channel +0 for 0.05 s (the state comes to
// rest), then main channel `first` alone (and the key), the other main
// channel with it from 0.1 s, the first silent (zeros of either sign) from
// 0.2 s and back at 0.35 s.
float takingTurns(const Music& m, int c, int n, double rate, int first) {
    const double t = n / rate;
    if (t < 0.05) return 0.0f;
    if (c >= 2) return m(c, n);
    const bool firstOn = t < 0.2 || t >= 0.35;
    const bool otherOn = t >= 0.1;
    if (c == first && !firstOn) return (n & 1) ? -0.0f : 0.0f;
    if (c != first && !otherOn) return 0.0f;
    return m(c, n);
}

}  // namespace

// One channel silent or loud while the other plays: each output and each
// silence flag follows its own channel, in every loop.
TEST(Channels, EachChannelKeepsItsOwnOutputAndSilenceFlag) {
    struct Material {
        const char* name;
        // main sample of channel c at frame n, from the music m (key channels: the music's)
        std::function<float(const Music& m, int c, int n, double rate)> sample;
        int silentChannel;  // the main channel that is +0 throughout, or -1
        double restUntil;   // both channels +0 from the start until then (s), or 0
    };
    const Material materials[] = {
        {"right silent", [](const Music& m, int c, int n, double) { return c == 1 ? 0.0f : m(c, n); }, 1,
         0.0},
        {"left silent", [](const Music& m, int c, int n, double) { return c == 0 ? 0.0f : m(c, n); }, 0, 0.0},
        // both at rest first, then one channel starts inside a block (the
        // exact path takes the leading zeros only), the other joins, the
        // first stops and starts again
        {"right first",
         [](const Music& m, int c, int n, double rate) { return takingTurns(m, c, n, rate, 1); }, -1, 0.05},
        {"left first",
         [](const Music& m, int c, int n, double rate) { return takingTurns(m, c, n, rate, 0); }, -1, 0.05},
        // one channel near full scale, the other 60 dB down
        {"one loud",
         [](const Music& m, int c, int n, double) { return c == 1 ? 0.001f * m(c, n) : 1.8f * m(c, n); }, -1,
         0.0},
    };
    for (const Build build : builds()) {
        for (const LoopRow& row : stereoLoops()) {
            for (const Material& mat : materials) {
                const int frames = static_cast<int>(0.45 * row.rate);
                const Music music(row.rate, frames);
                const double rate = row.rate;
                Case c{std::string(row.name) + ", " + mat.name,
                       row.rate,
                       2,
                       row.keyChannels,
                       509,
                       row.settings,
                       frames,
                       [&music, &mat, rate](int ch, int n) { return mat.sample(music, ch, n, rate); }};
                const std::vector<BlockResult> blocks = renderBoth(c, build);
                if (HasFailure()) return;
                // the block the music starts in began on a resting state
                for (const BlockResult& b : blocks)
                    if (b.start < mat.restUntil * rate && b.start + c.block > mat.restUntil * rate) {
                        EXPECT_TRUE(b.startedAtRest) << c.name << " (" << nameOf(build) << ")";
                    }
                if (mat.silentChannel < 0) continue;
                // a channel that is silent throughout stays flagged silent
                // while the other is heard
                const uint64_t silentBit = uint64_t(1) << mat.silentChannel;
                for (const BlockResult& b : blocks) {
                    EXPECT_TRUE(b.silence & silentBit) << c.name << ", block at " << b.start;
                    EXPECT_FALSE(b.silence & (silentBit ^ 3)) << c.name << ", block at " << b.start;
                }
            }
        }
    }
}

// External S/C on, the main input digital silence (zeros, or no buffer) and
// a loud key: the detector hears the key and the gain reduction builds as
// frame by frame, from rest (the exact path's state, the key starting inside
// a block) and after music, in every loop; the music that comes back meets
// the reduced gain.
TEST(KeySilence, TheDetectorHearsTheKeyWhileTheMainIsSilent) {
    struct Row {
        const char* name;
        double rate;
        int channels, keyChannels;
        std::vector<std::pair<int, double>> settings;
        bool nullWhenSilent;
    };
    const Row rows[] = {
        {"off", 48000.0, 2, 2, kHard, false},
        {"off, no main buffers", 48000.0, 2, 2, kHard, true},
        {"off-hpf, mono key", 44100.0, 2, 1, hardWith({{kSidechainHpf, 0.5}}), false},
        {"2x", 48000.0, 2, 2, hardWith({{kOversampling, 0.5}}), false},
        {"4x-44k, no main buffers", 44100.0, 2, 2, hardWith({{kOversampling, 1.0}, {kMix, 0.8}}), true},
        {"mono off", 48000.0, 1, 2, hardWith({{kRelease, 1.0}}), false},
        {"mono 2x, no main buffer", 48000.0, 1, 2, hardWith({{kOversampling, 0.5}}), true},
        {"mono 4x-88k", 88200.0, 1, 1, hardWith({{kOversampling, 1.0}}), false},
    };
    for (const Build build : builds()) {
        for (const Row& row : rows) {
            const double rate = row.rate;
            const int frames = static_cast<int>(1.0 * rate);
            const Music music(rate, frames);
            // 0.1 s of nothing (the state comes to rest), 0.2 s of the key
            // alone, 0.2 s of music with the key, 0.2 s of the key alone,
            // 0.3 s of music without the key
            auto phase = [rate](int n) {
                const double t = n / rate;
                return t < 0.1 ? 0 : (t < 0.3 ? 1 : (t < 0.5 ? 2 : (t < 0.7 ? 3 : 4)));
            };
            Case c{std::string(row.name),
                   rate,
                   row.channels,
                   row.keyChannels,
                   512,
                   row.settings,
                   frames,
                   [&music, phase](int ch, int n) {
                       const int p = phase(n);
                       if (ch >= 2) return p == 1 || p == 2 || p == 3 ? 1.5f * music(ch, n) : 0.0f;
                       return p == 2 || p == 4 ? music(ch, n) : 0.0f;
                   },
                   row.nullWhenSilent};
            const std::vector<BlockResult> blocks = renderBoth(c, build);
            if (HasFailure()) return;
            // the key alone drives the reduction deep, from rest and after music
            double deepestAlone[2] = {0.0, 0.0};
            for (const BlockResult& b : blocks) {
                const int p = phase(b.start);
                // the block the key starts in began on a resting state:
                // its leading zeros take the exact path
                if (p == 0 && phase(b.start + c.block - 1) == 1) {
                    EXPECT_TRUE(b.startedAtRest) << row.name << " (" << nameOf(build) << ")";
                }
                if (p == 1) deepestAlone[0] = std::max(deepestAlone[0], b.meterDb);
                if (p == 3) deepestAlone[1] = std::max(deepestAlone[1], b.meterDb);
            }
            EXPECT_GT(deepestAlone[0], 6.0) << row.name << " (" << nameOf(build) << "), from rest";
            EXPECT_GT(deepestAlone[1], 6.0) << row.name << " (" << nameOf(build) << "), after music";
        }
    }
}
