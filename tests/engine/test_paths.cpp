// The engine's block loops (one per channel count and oversampling factor,
// with the model's state held locally, and the exact path for zeros on a
// resting state) against the frame-by-frame path: output bits and every
// piece of running state equal, on a table of settings and signals with key
// input, mono, AUTO, high-pass transitions and reconfiguration inside blocks.
// Each case runs alone, once per build of the loops (the best the CPU has,
// and the SSE2 ones), and says which loops it reaches; frame() uses none of
// the loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine_only.h"
#include "tests/common/golden.h"

using namespace enginetest;
using namespace VeskTarrow;

namespace {

// Every piece of running state that a later frame can read, compared bit for
// bit; the first difference is named.
// The filter state as the rings hold it with the block loops' copies put
// back, on copies: the engine goes on with its own copies out.
VeskTarrowTrueOS::Cascade ringsOf(const Engine& e) {
    VeskTarrowTrueOS::Cascade c = e.cascade;
    VeskTarrowTrueOS::PairedRings out = e.paired;
    out.put(c);
    VeskTarrowTrueOS::AcrossHistories histories = e.acrossHistories;
    histories.put(c);
    return c;
}

std::string stateDifference(const Engine& a, const Engine& b) {
    const VeskTarrowModel::SourceDynamics& x = a.dynamics;
    const VeskTarrowModel::SourceDynamics& y = b.dynamics;
    const double xs[] = {x.envelope, x.fastEnvelope, x.slowEnvelope, x.feedbackGain,
                         x.exponent, a.gainDb,       a.lastGain,     a.meterDb.load()};
    const double ys[] = {y.envelope, y.fastEnvelope, y.slowEnvelope, y.feedbackGain,
                         y.exponent, b.gainDb,       b.lastGain,     b.meterDb.load()};
    const char* names[] = {"envelope", "fastEnvelope", "slowEnvelope", "feedbackGain",
                           "exponent", "gainDb",       "lastGain",     "meterDb"};
    for (int i = 0; i < 8; ++i)
        if (!sameBits(xs[i], ys[i])) return names[i];
    const VeskTarrowTrueOS::Cascade ca = ringsOf(a), cb = ringsOf(b);
    for (int s = 0; s < 2; ++s) {
        const VeskTarrowTrueOS::StageState& p = ca.state[s];
        const VeskTarrowTrueOS::StageState& q = cb.state[s];
        if (std::memcmp(p.up, q.up, sizeof p.up) != 0 || std::memcmp(p.down, q.down, sizeof p.down) != 0 ||
            std::memcmp(p.odd, q.odd, sizeof p.odd) != 0)
            return "cascade rings of stage " + std::to_string(s);
        if (p.upPos != q.upPos || p.downPos != q.downPos || p.oddIndex != q.oddIndex)
            return "cascade positions of stage " + std::to_string(s);
    }
    if (std::memcmp(ca.align, cb.align, sizeof ca.align) != 0) return "cascade align";
    if (std::memcmp(a.dryDelay, b.dryDelay, sizeof a.dryDelay) != 0 || a.dryWrite != b.dryWrite)
        return "dry delay";
    const HpfTransition& h = a.hpf;
    const HpfTransition& k = b.hpf;
    for (int s = 0; s < 2; ++s)
        for (int c = 0; c < 2; ++c)
            if (!sameBits(h.slots[s].sections[c].s1, k.slots[s].sections[c].s1) ||
                !sameBits(h.slots[s].sections[c].s2, k.slots[s].sections[c].s2))
                return "high-pass section state";
    if (h.active != k.active || h.chunkLeft != k.chunkLeft || h.running != k.running ||
        h.pendingChange != k.pendingChange || !sameBits(h.weight, k.weight) ||
        !sameBits(h.fade.value, k.fade.value) || !sameBits(h.warmup.value, k.warmup.value))
        return "high-pass transition";
    return "";
}

using VeskTarrow::BlockLoop;
using VeskTarrow::InstructionSet;
using VeskTarrow::kFixedFirstHalves;
using VeskTarrow::kFixedSecondHalf;
using VeskTarrow::LoopInstance;

// The loops of the table below by the names of their best builds on a CPU
// with AVX2 (ch the main channel count, b1 and b0 the fixed orders).
LoopInstance loop(BlockLoop l, int ch, int stages = 0, int b1 = 0, int b0 = 0) {
    return {l, static_cast<int8_t>(ch), static_cast<int8_t>(stages), static_cast<int8_t>(b1),
            static_cast<int8_t>(b0)};
}
LoopInstance resting(int ch) { return loop(BlockLoop::restingZeros, ch); }
LoopInstance decaying(int ch) { return loop(BlockLoop::decayingZeros, ch); }
LoopInstance steady(int ch) { return loop(BlockLoop::steadyZeros, ch); }
LoopInstance oneByOne(int ch) { return loop(BlockLoop::frameByFrame, ch); }
LoopInstance portable() { return loop(BlockLoop::plainPortable, 1); }
LoopInstance plain(int ch) { return loop(BlockLoop::plainAvx2, ch); }
LoopInstance piped(int ch, int stages, int b1 = 0, int b0 = 0) {
    return loop(BlockLoop::pipelinedAvx2, ch, stages, b1, b0);
}
LoopInstance across(int ch, int stages, int b1 = 0, int b0 = 0) {
    return loop(BlockLoop::acrossAvx2, ch, stages, b1, b0);
}
LoopInstance acrossOwn(int ch, int stages, int b1 = 0, int b0 = 0) {
    return loop(BlockLoop::acrossOwnDetectorAvx2, ch, stages, b1, b0);
}
// the fixed orders at 44.1 and 48 kHz
constexpr int k44 = kFixedFirstHalves[0], k48 = kFixedFirstHalves[1], kB1 = kFixedSecondHalf;

// The instance a build capped at `cap` runs where the best build on a CPU
// with AVX2 runs l: below AVX2 the SSE2 loops, with the orders read from the
// sets, the loop across time's place taken by the pipelined loop with the
// detector mirrored.
LoopInstance builtFor(LoopInstance l, InstructionSet cap) {
    if (cap < InstructionSet::avx2) {
        if (l.loop == BlockLoop::plainAvx2) {
            l.loop = BlockLoop::plainSse2;
        } else if (l.loop == BlockLoop::pipelinedAvx2 || l.loop == BlockLoop::acrossAvx2 ||
                   l.loop == BlockLoop::acrossOwnDetectorAvx2) {
            l.loop = l.loop == BlockLoop::acrossAvx2 ? BlockLoop::pipelinedDetectorIsMainSse2
                                                     : BlockLoop::pipelinedSse2;
            l.fixedFirstHalf = l.fixedSecondHalf = 0;
        }
    }
    return l;
}

std::string describe(const LoopInstance& l) {
    std::ostringstream o;
    o << VeskTarrow::nameOf(l.loop) << " (" << (l.channels == 2 ? "stereo" : "mono") << ", " << int(l.stages)
      << " stages";
    if (l.fixedSecondHalf != 0) o << ", b1 " << int(l.fixedSecondHalf);
    if (l.fixedFirstHalf != 0) o << ", b0 " << int(l.fixedFirstHalf);
    o << ")";
    return o.str();
}

std::string describe(const std::vector<LoopInstance>& loops) {
    std::string s;
    for (const LoopInstance& l : loops) s += (s.empty() ? "" : ", ") + describe(l);
    return s.empty() ? "none" : s;
}

bool sameSet(std::vector<LoopInstance> a, std::vector<LoopInstance> b) {
    auto has = [](const std::vector<LoopInstance>& v, const LoopInstance& l) {
        return std::find(v.begin(), v.end(), l) != v.end();
    };
    for (const LoopInstance& l : a)
        if (!has(b, l)) return false;
    for (const LoopInstance& l : b)
        if (!has(a, l)) return false;
    return true;
}

// A sample as its value and its bits.
std::string sampleText(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    char text[64];
    std::snprintf(text, sizeof text, "%.9g (0x%08" PRIx32 ")", static_cast<double>(v), bits);
    return text;
}

enum class Key { none, stereo, mono };

// What the main input carries.
enum class Material {
    music,        // the reference drums-and-bass signal
    gaps,         // music with stretches of +0, of -0 and a NaN
    decayToRest,  // 0.4 s of music, then zeros until every state is zero, then music again
    // 0.3 s of music, then +0 with a stretch of -0 and, late, one sample of 1e-6 alone
    silenceAfterMusic,
    // 0.3 s of music, then -0, with zeros of alternating sign for 0.05 s, +0
    // on the right only for 0.1 s, +0 on both for 0.05 s and, late, one
    // sample of -1e-6 alone
    negativeZeros,
};

struct Change {
    int frame;
    int index;
    double value;
};

struct Case {
    const char* name;
    double rate;
    int channels;
    Key key;
    Material material;
    int block;
    std::vector<std::pair<int, double>> settings;
    std::vector<Change> changes;
    // The loops the case reaches on a CPU with AVX2, in any order; builtFor
    // gives the ones a narrower build reaches.
    std::vector<LoopInstance> loops;
};

const std::vector<std::pair<int, double>> kBase = {
    {kThreshold, 0.775}, {kRatio, 0.5}, {kAttack, 0.6666666666666666}, {kRelease, 0.16666666666666666}};

std::vector<std::pair<int, double>> with(std::vector<std::pair<int, double>> more) {
    std::vector<std::pair<int, double>> s = kBase;
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

std::vector<float> mainChannel(const Case& c, int frames, int which) {
    std::vector<float> v = golden::Signal::channel(c.rate, frames, which);
    if (c.material == Material::gaps) {
        for (int i = 2000; i < 6000 && i < frames; ++i) v[static_cast<size_t>(i)] = 0.0f;
        for (int i = 9000; i < 9700 && i < frames; ++i) v[static_cast<size_t>(i)] = -0.0f;
        for (int i = 12000; i < 14000 && i < frames; ++i) v[static_cast<size_t>(i)] = (i & 1) ? -0.0f : 0.0f;
        if (frames > 15000) v[15000] = std::numeric_limits<float>::quiet_NaN();
        // infinities and samples beyond the clamp
        if (frames > 15100) {
            v[15003] = std::numeric_limits<float>::infinity();
            v[15010] = -std::numeric_limits<float>::infinity();
            v[15011] = 3.0e7f;
            v[15100] = -2.0e6f;
        }
        for (int i = 20000; i < frames; ++i) v[static_cast<size_t>(i)] = 0.0f;
    } else if (c.material == Material::silenceAfterMusic) {
        const int music = static_cast<int>(0.3 * c.rate);
        for (int i = music; i < frames; ++i) v[static_cast<size_t>(i)] = 0.0f;
        for (int i = static_cast<int>(0.7 * c.rate); i < static_cast<int>(0.75 * c.rate); ++i)
            v[static_cast<size_t>(i)] = -0.0f;
        v[static_cast<size_t>(1.1 * c.rate)] = 1e-6f;
    } else if (c.material == Material::negativeZeros) {
        const auto at = [&c](double seconds) { return static_cast<int>(seconds * c.rate); };
        for (int i = at(0.3); i < frames; ++i) v[static_cast<size_t>(i)] = -0.0f;
        // zeros whose sign alternates, then -0 again
        for (int i = at(0.6); i < at(0.65); ++i) v[static_cast<size_t>(i)] = (i & 1) ? 0.0f : -0.0f;
        if (which & 1)
            for (int i = at(0.8); i < at(0.9); ++i) v[static_cast<size_t>(i)] = 0.0f;
        for (int i = at(1.0); i < at(1.05); ++i) v[static_cast<size_t>(i)] = 0.0f;
        v[static_cast<size_t>(at(1.2))] = -1e-6f;
    } else if (c.material == Material::decayToRest) {
        const int music = static_cast<int>(0.4 * c.rate);
        const int burst = frames - static_cast<int>(0.1 * c.rate);
        for (int i = music; i < burst; ++i) v[static_cast<size_t>(i)] = 0.0f;
    }
    return v;
}

int framesOf(const Case& c) {
    // the slow envelope needs about a minute (two in mono) to reach zero
    if (c.material == Material::decayToRest)
        return static_cast<int>(c.rate * (c.channels == 2 ? 70.0 : 135.0));
    if (c.material == Material::silenceAfterMusic || c.material == Material::negativeZeros)
        return static_cast<int>(c.rate * 1.4);
    return static_cast<int>(c.rate * 0.6);
}

// The builds of the block loops process() can take: the ones the CPU allows
// at best, the SSE2 ones, and (on a CPU with AVX-512F, whose best build of the
// envelopes' bulk steps is that one) the best with the AVX2 bulk steps.
enum class Build { best, sse2, avx2 };

const char* nameOf(Build b) { return b == Build::best ? "best" : (b == Build::sse2 ? "sse2" : "avx2"); }

// The widest instruction set the CPU lets the loops use.
InstructionSet cpuLoops() { return Engine().loopSet; }

InstructionSet capOf(Build b) { return b == Build::sse2 ? InstructionSet::sse2 : cpuLoops(); }

struct Outcome {
    int restingBlocks = 0;              // blocks that started on a resting state
    std::vector<LoopInstance> reached;  // the loops process() ran, in order of first reach
};

// Renders the case through process() and through frame(), frame by frame
// compared bit for bit, and the running state after every block.
void runCase(const Case& c, Build build, Outcome& outcome) {
    Prepared fast(c.rate, c.channels, c.settings);
    Prepared ref(c.rate, c.channels, c.settings);
    ASSERT_TRUE(fast.prepared);
    fast.engine.loopSet = capOf(build);
    if (build == Build::avx2) fast.engine.wideDecay = false;
    fast.engine.keyInUse = ref.engine.keyInUse = c.key != Key::none;
    const int frames = framesOf(c);
    std::vector<float> in[2] = {mainChannel(c, frames, 0), mainChannel(c, frames, 1)};
    std::vector<float> key[2] = {mainChannel(c, frames, 2), mainChannel(c, frames, 3)};
    const int keyChannels = c.key == Key::stereo ? 2 : 1;
    std::vector<float> out[2];
    for (auto& o : out) o.assign(static_cast<size_t>(c.block), 0.0f);
    size_t nextChange = 0;
    const std::string where = std::string(c.name) + " (" + nameOf(build) + " build)";

    for (int start = 0; start < frames; start += c.block) {
        const int n = std::min(c.block, frames - start);
        const float* inPtr[2] = {in[0].data() + start, in[1].data() + start};
        const float* keyPtr[2] = {key[0].data() + start, key[1].data() + start};
        float* outPtr[2] = {out[0].data(), out[1].data()};
        if (fast.engine.atRest()) ++outcome.restingBlocks;
        fast.engine.beginBlock();
        ref.engine.beginBlock();
        uint64_t silence = 3, refSilence = 3;
        int a = 0;
        while (a < n) {
            // a change at this frame reconfigures both before it
            while (nextChange < c.changes.size() && c.changes[nextChange].frame == start + a) {
                const Change& ch = c.changes[nextChange++];
                fast.values[ch.index] = ref.values[ch.index] = zovador::valid(ch.index, ch.value);
                fast.configure();
                ref.configure();
            }
            int b = n;
            if (nextChange < c.changes.size() && c.changes[nextChange].frame < start + n)
                b = c.changes[nextChange].frame - start;
            silence = fast.engine.process(inPtr, outPtr, c.key == Key::none ? nullptr : keyPtr, keyChannels,
                                          a, b, n, silence);
            const LoopInstance ran = fast.engine.lastLoop;
            if (std::find(outcome.reached.begin(), outcome.reached.end(), ran) == outcome.reached.end())
                outcome.reached.push_back(ran);
            for (int i = a; i < b; ++i) {
                double left = sanitized(inPtr[0][i]);
                double right = c.channels == 2 ? sanitized(inPtr[1][i]) : left;
                double keyLeft = 0.0, keyRight = 0.0;
                if (c.key != Key::none) {
                    keyLeft = sanitized(keyPtr[0][i]);
                    keyRight = sanitized(keyPtr[c.channels == 2 && keyChannels == 2 ? 1 : 0][i]);
                }
                ref.engine.frame(left, right, keyLeft, keyRight, n - i);
                const float want[2] = {static_cast<float>(left), static_cast<float>(right)};
                for (int ch = 0; ch < c.channels; ++ch) {
                    if (want[ch] != 0.0f) refSilence &= ~(uint64_t(1) << ch);
                    const float got = out[ch][static_cast<size_t>(i)];
                    ASSERT_TRUE(std::memcmp(&got, &want[ch], sizeof got) == 0)
                        << where << ", loop " << describe(ran) << ": " << (ch == 0 ? "left" : "right")
                        << " at frame " << start + i << ": block loop " << sampleText(got)
                        << ", frame by frame " << sampleText(want[ch]);
                }
            }
            a = b;
        }
        if (c.channels == 1) refSilence |= 2;
        ASSERT_EQ(silence, refSilence) << where << ", loop " << describe(fast.engine.lastLoop)
                                       << ": silence flags of the block at " << start;
        ASSERT_EQ(stateDifference(fast.engine, ref.engine), "")
            << where << ", loop " << describe(fast.engine.lastLoop) << ": state after the block at " << start;
    }
}

// The block-path table: every block loop instance in a case of its own, and
// the cases that switch between loops inside a render.
const std::vector<Case>& tableCases() {
    using M = Material;
    static const std::vector<Case> cases = {
        // silence after music: the envelopes still decaying while everything
        // else is at rest, a stretch of -0, one tiny sample after a long silence
        // the high-pass changing (the pipelined loop) and steady (across time
        // with the detector of its own), and a key at 96 kHz
        {"hpf-change-4x-96k",
         96000.0,
         2,
         Key::none,
         M::music,
         512,
         with({{kOversampling, 1.0}, {kSidechainHpf, 0.4}}),
         {{3000, kSidechainHpf, 0.8}},
         {piped(2, 2), acrossOwn(2, 2)}},
        {"hpf-change-mono-2x-44k",
         44100.0,
         1,
         Key::none,
         M::music,
         512,
         with({{kOversampling, 0.5}, {kSidechainHpf, 0.3}}),
         {{4000, kSidechainHpf, 0.6}},
         {piped(1, 1, 0, k44), acrossOwn(1, 1, 0, k44)}},
        {"hpf-change-mono-2x-48k-block-128",
         48000.0,
         1,
         Key::none,
         M::music,
         128,
         with({{kOversampling, 0.5}, {kSidechainHpf, 0.3}}),
         {{4000, kSidechainHpf, 0.6}},
         {piped(1, 1, 0, k48), acrossOwn(1, 1, 0, k48)}},
        {"key-stereo-2x-96k",
         96000.0,
         2,
         Key::stereo,
         M::music,
         512,
         with({{kOversampling, 0.5}}),
         {},
         {acrossOwn(2, 1)}},
        {"after-music-off-48k",
         48000.0,
         2,
         Key::none,
         M::silenceAfterMusic,
         512,
         kBase,
         {},
         {plain(2), decaying(2), steady(2)}},
        {"after-music-2x-48k",
         48000.0,
         2,
         Key::none,
         M::silenceAfterMusic,
         512,
         with({{kOversampling, 0.5}}),
         {},
         {across(2, 1, 0, k48), decaying(2), steady(2)}},
        {"after-music-4x-44k-block-300",
         44100.0,
         2,
         Key::none,
         M::silenceAfterMusic,
         300,
         with({{kOversampling, 1.0}}),
         {},
         {across(2, 2, kB1, k44), decaying(2), steady(2)}},
        {"after-music-mono-off-48k",
         48000.0,
         1,
         Key::none,
         M::silenceAfterMusic,
         512,
         kBase,
         {},
         {plain(1), decaying(1), steady(1)}},
        {"after-music-mono-2x-44k-block-100",
         44100.0,
         1,
         Key::none,
         M::silenceAfterMusic,
         100,
         with({{kOversampling, 0.5}}),
         {},
         {across(1, 1, 0, k44), decaying(1), steady(1)}},
        {"after-music-mono-4x-48k",
         48000.0,
         1,
         Key::none,
         M::silenceAfterMusic,
         512,
         with({{kOversampling, 1.0}}),
         {},
         {across(1, 2, kB1, k48), decaying(1), steady(1)}},
        {"after-music-auto-hpf-4x-48k",
         48000.0,
         2,
         Key::none,
         M::silenceAfterMusic,
         512,
         with({{kOversampling, 1.0}, {kRelease, 1.0}, {kSidechainHpf, 0.5}}),
         {},
         {piped(2, 2, kB1), acrossOwn(2, 2, kB1, k48), decaying(2), steady(2)}},
        {"after-music-auto-hpf-off-48k",
         48000.0,
         2,
         Key::none,
         M::silenceAfterMusic,
         256,
         with({{kRelease, 1.0}, {kSidechainHpf, 0.5}}),
         {},
         {plain(2), decaying(2), steady(2)}},
        {"after-music-key-2x-48k",
         48000.0,
         2,
         Key::stereo,
         M::silenceAfterMusic,
         512,
         with({{kOversampling, 0.5}}),
         {},
         {acrossOwn(2, 1, 0, k48), decaying(2), steady(2)}},
        {"after-music-mono-key-hpf-4x-96k",
         96000.0,
         1,
         Key::mono,
         M::silenceAfterMusic,
         512,
         with({{kOversampling, 1.0}, {kSidechainHpf, 0.3}}),
         {},
         {piped(1, 2), acrossOwn(1, 2), decaying(1), steady(1)}},
        // negative zeros after music, one channel of them turning positive
        {"negative-zeros-off-48k",
         48000.0,
         2,
         Key::none,
         M::negativeZeros,
         512,
         kBase,
         {},
         {plain(2), steady(2), decaying(2)}},
        {"negative-zeros-2x-44k-block-300",
         44100.0,
         2,
         Key::none,
         M::negativeZeros,
         300,
         with({{kOversampling, 0.5}}),
         {},
         {across(2, 1, 0, k44), steady(2), decaying(2)}},
        {"negative-zeros-4x-48k",
         48000.0,
         2,
         Key::none,
         M::negativeZeros,
         512,
         with({{kOversampling, 1.0}}),
         {},
         {across(2, 2, kB1, k48), steady(2), decaying(2)}},
        {"negative-zeros-auto-hpf-4x-96k",
         96000.0,
         2,
         Key::none,
         M::negativeZeros,
         512,
         with({{kOversampling, 1.0}, {kRelease, 1.0}, {kSidechainHpf, 0.5}}),
         {},
         {piped(2, 2), acrossOwn(2, 2), steady(2), decaying(2)}},
        {"negative-zeros-key-2x-48k",
         48000.0,
         2,
         Key::stereo,
         M::negativeZeros,
         512,
         with({{kOversampling, 0.5}}),
         {},
         {acrossOwn(2, 1, 0, k48), steady(2), decaying(2)}},
        {"negative-zeros-mono-4x-44k-block-100",
         44100.0,
         1,
         Key::none,
         M::negativeZeros,
         100,
         with({{kOversampling, 1.0}}),
         {},
         {across(1, 2, kB1, k44), steady(1), decaying(1)}},
        {"negative-zeros-mono-off-hpf-48k",
         48000.0,
         1,
         Key::none,
         M::negativeZeros,
         512,
         with({{kSidechainHpf, 0.5}}),
         {},
         {portable(), plain(1), steady(1), decaying(1)}},
        {"off-48k", 48000.0, 2, Key::none, M::music, 512, kBase, {}, {plain(2)}},
        {"2x-48k",
         48000.0,
         2,
         Key::none,
         M::music,
         512,
         with({{kOversampling, 0.5}}),
         {},
         {across(2, 1, 0, k48)}},
        {"4x-48k",
         48000.0,
         2,
         Key::none,
         M::music,
         512,
         with({{kOversampling, 1.0}}),
         {},
         {across(2, 2, kB1, k48)}},
        {"off-44k-block-61", 44100.0, 2, Key::none, M::music, 61, kBase, {}, {plain(2)}},
        {"2x-44k",
         44100.0,
         2,
         Key::none,
         M::music,
         256,
         with({{kOversampling, 0.5}}),
         {},
         {across(2, 1, 0, k44)}},
        {"4x-96k", 96000.0, 2, Key::none, M::music, 512, with({{kOversampling, 1.0}}), {}, {across(2, 2)}},
        {"auto-hpf-off-48k",
         48000.0,
         2,
         Key::none,
         M::music,
         512,
         with({{kRelease, 1.0}, {kSidechainHpf, 80.0 / 165.0}}),
         {},
         {plain(2)}},
        {"auto-hpf-4x-44k",
         44100.0,
         2,
         Key::none,
         M::music,
         512,
         with({{kRelease, 1.0}, {kSidechainHpf, 0.9}, {kOversampling, 1.0}}),
         {},
         {piped(2, 2, kB1), acrossOwn(2, 2, kB1, k44)}},
        {"mono-off-48k", 48000.0, 1, Key::none, M::music, 512, kBase, {}, {plain(1)}},
        {"mono-2x-48k-auto",
         48000.0,
         1,
         Key::none,
         M::music,
         512,
         with({{kOversampling, 0.5}, {kRelease, 1.0}}),
         {},
         {across(1, 1, 0, k48)}},
        {"mono-4x-44k-hpf",
         44100.0,
         1,
         Key::none,
         M::music,
         100,
         with({{kOversampling, 1.0}, {kSidechainHpf, 0.3}}),
         {},
         {piped(1, 2, kB1, k44), acrossOwn(1, 2, kB1, k44)}},
        {"key-stereo-off-48k", 48000.0, 2, Key::stereo, M::music, 512, kBase, {}, {plain(2)}},
        {"key-stereo-2x-44k",
         44100.0,
         2,
         Key::stereo,
         M::music,
         512,
         with({{kOversampling, 0.5}}),
         {},
         {acrossOwn(2, 1, 0, k44)}},
        {"key-mono-4x-48k",
         48000.0,
         2,
         Key::mono,
         M::music,
         512,
         with({{kOversampling, 1.0}}),
         {},
         {acrossOwn(2, 2, kB1, k48)}},
        {"mono-key-stereo-off-48k",
         48000.0,
         1,
         Key::stereo,
         M::music,
         512,
         with({{kSidechainHpf, 0.5}}),
         {},
         {portable(), plain(1)}},
        {"mix-makeup-2x-48k",
         48000.0,
         2,
         Key::none,
         M::music,
         512,
         with({{kOversampling, 0.5}, {kMix, 0.35}, {kMakeupGain, 0.8}, {kMakeupExtension, 0.3}}),
         {},
         {across(2, 1, 0, k48)}},
        // high-pass transitions started and overlapping inside blocks
        {"hpf-transitions-off-48k",
         48000.0,
         2,
         Key::none,
         M::music,
         512,
         with({{kSidechainHpf, 0.2}}),
         {{1000, kSidechainHpf, 0.9},
          {1300, kSidechainHpf, 0.0},
          {5000, kSidechainHpf, 0.6},
          {5100, kSidechainHpf, 0.61},
          {9000, kSidechainHpf, 0.0}},
         {plain(2)}},
        {"hpf-transitions-4x-44k-block-64",
         44100.0,
         2,
         Key::stereo,
         M::music,
         64,
         with({{kOversampling, 1.0}, {kSidechainHpf, 0.4}}),
         {{700, kSidechainHpf, 1.0}, {4000, kSidechainHpf, 0.0}, {8000, kSidechainHpf, 0.3}},
         {piped(2, 2, kB1), acrossOwn(2, 2, kB1, k44)}},
        // the high-pass switched off and on again with oversampling and no
        // key: the detector becomes the main signal, and the loops take the
        // main lanes alone up once the rings have seen a window of it
        {"hpf-off-and-on-4x-48k-block-97",
         48000.0,
         2,
         Key::none,
         M::gaps,
         97,
         with({{kOversampling, 1.0}, {kSidechainHpf, 0.5}}),
         {{3000, kSidechainHpf, 0.0}, {9000, kSidechainHpf, 0.4}, {9100, kSidechainHpf, 0.0}},
         {piped(2, 2, kB1), acrossOwn(2, 2, kB1, k48), decaying(2), across(2, 2, kB1, k48)}},
        {"hpf-off-2x-44k-block-7",
         44100.0,
         2,
         Key::none,
         M::music,
         7,
         with({{kOversampling, 0.5}, {kSidechainHpf, 0.8}}),
         {{2000, kSidechainHpf, 0.0}, {6000, kMix, 0.5}},
         {piped(2, 1), acrossOwn(2, 1, 0, k44), across(2, 1, 0, k44)}},
        // every setting changed inside blocks, the oversampling factor too
        {"reconfigure-48k",
         48000.0,
         2,
         Key::none,
         M::music,
         512,
         kBase,
         {{300, kThreshold, 0.2},
          {1301, kRatio, 1.0},
          {2000, kOversampling, 0.5},
          {4100, kRelease, 1.0},
          {6003, kOversampling, 1.0},
          {7000, kMix, 0.6},
          {9001, kCompressor, 1.0},
          {9500, kCompressor, 0.0},
          {11000, kBypass, 1.0},
          {11111, kBypass, 0.0},
          {13000, kOversampling, 0.0},
          {14000, kAttack, 0.0},
          {15000, kMakeupGain, 0.9},
          {16000, kOversampling, 0.5},
          {17000, kRelease, 0.5}},
         {plain(2), across(2, 1, 0, k48), across(2, 2, kB1, k48), oneByOne(2)}},
        {"reconfigure-mono-key-44k",
         44100.0,
         1,
         Key::mono,
         M::music,
         128,
         with({{kOversampling, 1.0}}),
         {{500, kOversampling, 0.0},
          {3000, kSidechainHpf, 0.7},
          {6000, kOversampling, 0.5},
          {8000, kRelease, 1.0},
          {10000, kMix, 0.0}},
         {acrossOwn(1, 2, kB1, k44), plain(1), portable(), acrossOwn(1, 1, 0, k44)}},
        // runs of one to three frames: the loops' first and last frames
        {"tiny-runs-4x-44k",
         44100.0,
         2,
         Key::stereo,
         M::gaps,
         3,
         with({{kOversampling, 1.0}, {kSidechainHpf, 0.5}}),
         {{1000, kSidechainHpf, 0.9}, {1001, kMix, 0.5}, {1002, kRelease, 1.0}},
         {piped(2, 2, kB1), acrossOwn(2, 2, kB1, k44), decaying(2)}},
        {"tiny-runs-2x-48k-mono",
         48000.0,
         1,
         Key::none,
         M::music,
         2,
         with({{kOversampling, 0.5}}),
         {{501, kThreshold, 0.3}, {502, kThreshold, 0.9}},
         {across(1, 1, 0, k48)}},
        // mono with oversampling in runs of odd length and of one to three
        // frames (its decimators take frames in pairs), zeros and a NaN
        {"gaps-mono-2x-44k-block-45",
         44100.0,
         1,
         Key::none,
         M::gaps,
         45,
         with({{kOversampling, 0.5}}),
         {},
         {across(1, 1, 0, k44), decaying(1), steady(1)}},
        {"gaps-mono-key-4x-48k-block-37",
         48000.0,
         1,
         Key::mono,
         M::gaps,
         37,
         with({{kOversampling, 1.0}, {kSidechainHpf, 0.4}}),
         {},
         {piped(1, 2, kB1, k48), acrossOwn(1, 2, kB1, k48), decaying(1)}},
        {"gaps-mono-4x-44k-block-301",
         44100.0,
         1,
         Key::none,
         M::gaps,
         301,
         with({{kOversampling, 1.0}}),
         {},
         {across(1, 2, kB1, k44), decaying(1), steady(1)}},
        {"hpf-off-mono-4x-48k-block-64",
         48000.0,
         1,
         Key::none,
         M::music,
         64,
         with({{kOversampling, 1.0}, {kSidechainHpf, 0.6}}),
         {{2500, kSidechainHpf, 0.0}, {8000, kOversampling, 0.5}},
         {piped(1, 2, kB1, k48), acrossOwn(1, 2, kB1, k48), across(1, 2, kB1, k48), across(1, 1, 0, k48)}},
        // mono whose detector is the main signal: the loop that filters
        // across time, in segments, with the orders read from the sets at
        // 88.2 and 96 kHz, runs longer than a segment and the dry delay mixed
        {"mono-2x-88k-block-513",
         88200.0,
         1,
         Key::none,
         M::music,
         513,
         with({{kOversampling, 0.5}}),
         {},
         {across(1, 1)}},
        {"gaps-mono-4x-96k-mix-block-200",
         96000.0,
         1,
         Key::none,
         M::gaps,
         200,
         with({{kOversampling, 1.0}, {kMix, 0.4}, {kMakeupGain, 0.7}}),
         {},
         {across(1, 2), decaying(1), steady(1)}},
        {"gaps-mono-4x-48k-mix-block-129",
         48000.0,
         1,
         Key::none,
         M::gaps,
         129,
         with({{kOversampling, 1.0}, {kMix, 0.7}, {kRelease, 1.0}}),
         {{7000, kMix, 0.2}},
         {across(1, 2, kB1, k48), decaying(1), steady(1)}},
        {"tiny-runs-4x-48k-mono",
         48000.0,
         1,
         Key::none,
         M::gaps,
         3,
         with({{kOversampling, 1.0}}),
         {{1000, kSidechainHpf, 0.9}, {1001, kRelease, 1.0}, {1003, kThreshold, 0.4}},
         {across(1, 2, kB1, k48), piped(1, 2, kB1, k48), acrossOwn(1, 2, kB1, k48), decaying(1)}},
        // without oversampling, in runs of odd length (the mono loop takes
        // frames in pairs), non-finite samples in either lane of a pair
        {"gaps-mono-off-44k-block-61",
         44100.0,
         1,
         Key::none,
         M::gaps,
         61,
         kBase,
         {},
         {plain(1), decaying(1), steady(1)}},
        {"mono-key-off-48k-block-33",
         48000.0,
         1,
         Key::mono,
         M::gaps,
         33,
         with({{kSidechainHpf, 0.7}, {kRelease, 1.0}}),
         {},
         {portable(), plain(1), decaying(1)}},
        {"key-mono-off-44k-block-47",
         44100.0,
         2,
         Key::mono,
         M::gaps,
         47,
         with({{kSidechainHpf, 0.2}}),
         {},
         {plain(2)}},
        // zeros of either sign and a NaN, with and without latency
        {"gaps-off-48k", 48000.0, 2, Key::none, M::gaps, 512, kBase, {}, {plain(2), decaying(2)}},
        {"gaps-4x-48k",
         48000.0,
         2,
         Key::none,
         M::gaps,
         512,
         with({{kOversampling, 1.0}}),
         {},
         {across(2, 2, kB1, k48), decaying(2)}},
        {"gaps-mono-2x-44k-key",
         44100.0,
         1,
         Key::stereo,
         M::gaps,
         333,
         with({{kOversampling, 0.5}}),
         {},
         {acrossOwn(1, 1, 0, k44), decaying(1), steady(1)}},
        {"gaps-auto-hpf-48k",
         48000.0,
         2,
         Key::none,
         M::gaps,
         512,
         with({{kSidechainHpf, 1.0}, {kRelease, 1.0}}),
         {},
         {plain(2), decaying(2)}},
        // the loops with the orders read from the sets (88.2 and 96 kHz) where
        // no other case reaches them, and mono switched out and bypassed
        {"2x-96k-block-300",
         96000.0,
         2,
         Key::none,
         M::music,
         300,
         with({{kOversampling, 0.5}}),
         {},
         {across(2, 1)}},
        {"key-stereo-4x-96k",
         96000.0,
         2,
         Key::stereo,
         M::music,
         512,
         with({{kOversampling, 1.0}}),
         {},
         {acrossOwn(2, 2)}},
        {"mono-hpf-2x-88k-block-100",
         88200.0,
         1,
         Key::none,
         M::music,
         100,
         with({{kOversampling, 0.5}, {kSidechainHpf, 0.3}}),
         {},
         {piped(1, 1), acrossOwn(1, 1)}},
        {"mono-key-4x-96k-block-250",
         96000.0,
         1,
         Key::mono,
         M::gaps,
         250,
         with({{kOversampling, 1.0}}),
         {},
         {acrossOwn(1, 2), decaying(1), steady(1)}},
        {"mono-out-and-bypass-2x-48k-block-90",
         48000.0,
         1,
         Key::none,
         M::music,
         90,
         with({{kOversampling, 0.5}, {kMix, 0.6}}),
         {{2000, kCompressor, 1.0}, {4000, kCompressor, 0.0}, {7000, kBypass, 1.0}, {9001, kBypass, 0.0}},
         {across(1, 1, 0, k48), oneByOne(1)}},
    };
    return cases;
}

// Long silences after music, until every state has decayed to zero, then
// music again: the blocks on the resting state take the exact path and must
// come out as the full arithmetic would have them.
const std::vector<Case>& restCases() {
    using M = Material;
    static const std::vector<Case> cases = {
        {"rest-off-48k",
         48000.0,
         2,
         Key::none,
         M::decayToRest,
         512,
         with({{kSidechainHpf, 0.5}}),
         {},
         {plain(2), resting(2), decaying(2)}},
        {"rest-4x-44k",
         44100.0,
         2,
         Key::none,
         M::decayToRest,
         512,
         with({{kOversampling, 1.0}, {kRelease, 1.0}}),
         {},
         {across(2, 2, kB1, k44), resting(2), decaying(2)}},
        {"rest-mono-2x-48k-key",
         48000.0,
         1,
         Key::stereo,
         M::decayToRest,
         1000,
         with({{kOversampling, 0.5}}),
         {},
         {acrossOwn(1, 1, 0, k48), decaying(1), resting(1)}},
    };
    return cases;
}

// A case and a build; the test's name is the case's with the build's.
struct PathRun {
    const Case* c;
    Build build;
};

std::vector<PathRun> runsOf(const std::vector<Case>& cases) {
    std::vector<PathRun> runs;
    for (const Build b : {Build::best, Build::sse2})
        for (const Case& c : cases) runs.push_back({&c, b});
    // the cases that reach the envelopes' bulk steps, with their AVX2 build too
    if (Engine().wideDecay)
        for (const Case& c : cases)
            if (std::any_of(c.loops.begin(), c.loops.end(),
                            [](const LoopInstance& l) { return l.loop == BlockLoop::decayingZeros; }))
                runs.push_back({&c, Build::avx2});
    return runs;
}

// gtest prints a run's parameter as this (its discovery lists it for ctest).
void PrintTo(const PathRun& run, std::ostream* os) {
    *os << run.c->name << ", " << nameOf(run.build) << " build";
}

std::string runName(const testing::TestParamInfo<PathRun>& info) {
    std::string s = std::string(info.param.c->name) + "_" + nameOf(info.param.build);
    for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
}

// Runs the case and checks that it reached exactly its loops.
void runAndCheckLoops(const PathRun& run, Outcome& outcome) {
    const InstructionSet cap = capOf(run.build);
    std::vector<LoopInstance> want;
    for (const LoopInstance& l : run.c->loops) want.push_back(builtFor(l, cap));
    runCase(*run.c, run.build, outcome);
    if (testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(sameSet(outcome.reached, want))
        << run.c->name << " (" << nameOf(run.build) << " build) reached " << describe(outcome.reached)
        << "; expected " << describe(want);
}

class BlockPathTable : public testing::TestWithParam<PathRun> {};
class DecayedSilence : public testing::TestWithParam<PathRun> {};

}  // namespace

TEST_P(BlockPathTable, EqualsTheFrameByFramePathBitForBit) {
    const PathRun& run = GetParam();
    Outcome outcome;
    runAndCheckLoops(run, outcome);
}

INSTANTIATE_TEST_SUITE_P(BlockPaths, BlockPathTable, testing::ValuesIn(runsOf(tableCases())), runName);

TEST_P(DecayedSilence, EqualsTheFullArithmetic) {
    const PathRun& run = GetParam();
    Outcome outcome;
    runAndCheckLoops(run, outcome);
    // the exact path was taken for a good part of the silence
    EXPECT_GT(outcome.restingBlocks, framesOf(*run.c) / run.c->block / 8) << run.c->name;
}

INSTANTIATE_TEST_SUITE_P(BlockPaths, DecayedSilence, testing::ValuesIn(runsOf(restCases())), runName);

// Every loop instance this CPU can run is reached by some case of the tables
// in some build (each case's test checks that it reaches its loops).
TEST(BlockPaths, EveryLoopThisCpuRunsIsReachedByACase) {
    const InstructionSet cpu = cpuLoops();
    std::vector<LoopInstance> reached;
    for (const std::vector<Case>* cases : {&tableCases(), &restCases()})
        for (const Case& c : *cases)
            for (const Build b : {Build::best, Build::sse2})
                for (const LoopInstance& l : c.loops) reached.push_back(builtFor(l, capOf(b)));
    for (const LoopInstance& l : VeskTarrow::kLoopInstances) {
        if (VeskTarrow::instructionSetOf(l.loop) > cpu) continue;
        EXPECT_NE(std::find(reached.begin(), reached.end(), l), reached.end())
            << describe(l) << " is reached by no case";
    }
}

// A resting state is one that zeros leave unchanged; anything that a zero
// frame would still change keeps the engine off the exact path.
TEST(BlockPaths, RestingStateIsRecognised) {
    // an engine after zeros for longer than a high-pass change takes: cleared
    // state, detector gain settled, no transition running
    auto rested = [](Prepared& p) {
        const std::vector<float> zeros(512, 0.0f);
        const float* in[2] = {zeros.data(), zeros.data()};
        std::vector<float> l(512), r(512);
        float* out[2] = {l.data(), r.data()};
        for (int b = 0; b < 4; ++b) {
            p.engine.beginBlock();
            p.engine.process(in, out, nullptr, 0, 0, 512, 512, 3);
        }
    };
    const auto settings = with({{kOversampling, 1.0}, {kSidechainHpf, 0.4}});
    {
        Prepared p(48000.0, 2, settings);
        // after clearing, the first update still moves the detector gain and
        // the high-pass set waits for its first chunk
        EXPECT_FALSE(p.engine.atRest());
        rested(p);
        EXPECT_TRUE(p.engine.atRest());
    }
    {
        Prepared p(48000.0, 2, settings);
        rested(p);
        p.engine.dynamics.slowEnvelope = -1e-19;
        EXPECT_FALSE(p.engine.atRest());
    }
    {
        Prepared p(48000.0, 2, settings);
        rested(p);
        p.engine.cascade.state[1].down[3][0] = -0.0f;  // a negative zero is not a resting sample
        EXPECT_FALSE(p.engine.atRest());
    }
    {
        Prepared p(48000.0, 2, settings);
        rested(p);
        p.engine.dryDelay[100][1] = 1e-30;
        EXPECT_FALSE(p.engine.atRest());
    }
    {
        Prepared p(48000.0, 2, settings);
        rested(p);
        p.engine.hpf.slots[p.engine.hpf.active].sections[1].s2 = 1e-24;
        EXPECT_FALSE(p.engine.atRest());
    }
    {
        Prepared p(48000.0, 2, settings);
        rested(p);
        p.engine.dynamics.envelope = -0.0;  // the next update would make it +0
        EXPECT_FALSE(p.engine.atRest());
    }
    {
        Prepared p(48000.0, 2, settings);
        rested(p);
        p.engine.mix = std::numeric_limits<double>::quiet_NaN();
        EXPECT_FALSE(p.engine.atRest());
    }
    {
        Prepared p(48000.0, 2, settings);
        rested(p);
        p.values[kSidechainHpf] = 0.5;
        p.configure();
        EXPECT_FALSE(p.engine.atRest());  // a high-pass change is waiting for its chunk
    }
    {
        // the loop's histories out hold a sample that the rings do not
        Prepared p(48000.0, 1, with({{kOversampling, 1.0}}));
        rested(p);
        EXPECT_TRUE(p.engine.atRest());
        VeskTarrowTrueOS::AcrossHistories& h = p.engine.acrossHistories;
        h.load(p.engine.cascade, false);
        h.even[1][0][VeskTarrowTrueOS::AcrossHistories::kHistory - 1] = 1e-30f;
        EXPECT_FALSE(p.engine.atRest());
        p.engine.putFilterCopies();
        EXPECT_FALSE(p.engine.atRest());
    }
}

// Frames of zeros proved to leave the state as it is stand for the frames
// after them only with the settings and the state they were proved on: a
// setting that turns the output's sign, a frame of other zeros in between
// or a cleared state must not find the old proof taken.
TEST(BlockPaths, ProvedZerosHoldOnlyWhereTheyWereProved) {
    struct Row {
        const char* name;
        void (*change)(Prepared&);
        bool signTurns;  // the change turns the sign of the output's zeros
    };
    const Row rows[] = {
        {"a mix below 0 (a host's value, unclamped)",
         [](Prepared& p) {
             p.values[kMix] = -0.5;
             p.configure();
         },
         true},
        {"one frame of +0 between blocks",
         [](Prepared& p) {
             double l = 0.0, r = 0.0;
             p.engine.frame(l, r, 0.0, 0.0, 512);
         },
         false},
        {"the running state cleared", [](Prepared& p) { p.engine.clearRunningState(); }, false},
        {"the compressor out and in again",
         [](Prepared& p) {
             p.values[kCompressor] = 1.0;
             p.configure();
             p.values[kCompressor] = 0.0;
             p.configure();
         },
         false},
    };
    const int block = 512;
    // 0.3 s of music, then -0: 75 blocks before the change, 19 after it
    const int proved = 75 * block, after = 19 * block;
    std::vector<float> in[2] = {golden::Signal::channel(48000.0, proved + after, 0),
                                golden::Signal::channel(48000.0, proved + after, 1)};
    for (std::vector<float>& channel : in)
        for (size_t i = 14400; i < channel.size(); ++i) channel[i] = -0.0f;
    // frames through process() and through frame(), compared bit for bit;
    // the last frame's left output
    auto render = [&](Prepared& fast, Prepared& ref, int from, int frames, const char* where) {
        std::vector<float> l(block), r(block);
        float last = 0.0f;
        for (int start = from; start < from + frames; start += block) {
            const float* src[2] = {in[0].data() + start, in[1].data() + start};
            float* out[2] = {l.data(), r.data()};
            fast.engine.beginBlock();
            ref.engine.beginBlock();
            fast.engine.process(src, out, nullptr, 0, 0, block, block, 3);
            for (int i = 0; i < block; ++i) {
                double left = src[0][i], right = src[1][i];
                ref.engine.frame(left, right, 0.0, 0.0, block - i);
                EXPECT_TRUE(sameBits(l[static_cast<size_t>(i)], static_cast<float>(left)) &&
                            sameBits(r[static_cast<size_t>(i)], static_cast<float>(right)))
                    << where << ": frame " << start + i << " gives " << sampleText(l[static_cast<size_t>(i)])
                    << ", frame by frame " << sampleText(static_cast<float>(left));
                if (testing::Test::HasFailure()) return last;
            }
            last = l.back();
        }
        return last;
    };
    for (const Row& row : rows) {
        Prepared fast(48000.0, 2, with({{kOversampling, 1.0}}));
        Prepared ref(48000.0, 2, with({{kOversampling, 1.0}}));
        const float before = render(fast, ref, 0, proved, row.name);
        ASSERT_EQ(fast.engine.lastLoop.loop, BlockLoop::steadyZeros) << row.name;
        row.change(fast);
        row.change(ref);
        const float then = render(fast, ref, proved, after, row.name);
        if (testing::Test::HasFailure()) return;
        EXPECT_EQ(!sameBits(before, then), row.signTurns)
            << row.name << ": " << sampleText(before) << " then " << sampleText(then);
    }
}

// The block loop keeps its copies of the filter rings from one block to the
// next. Clearing the running state, or a new channel count, must not leave
// them in use: afterwards the engine sounds as a fresh one. And whatever
// reads the rings between blocks finds the state the blocks left, bit for
// bit, however the blocks were split.
TEST(BlockPaths, FilterCopiesKeptBetweenBlocks) {
    struct Row {
        const char* name;
        int before, after;  // main channels before and after the clear
        double oversampling;
    };
    const Row rows[] = {{"stereo 2x", 2, 2, 0.5},
                        {"mono 4x", 1, 1, 1.0},
                        {"stereo to mono 2x", 2, 1, 0.5},
                        {"mono to stereo 4x", 1, 2, 1.0}};
    const int block = 256, blocks = 6;
    const std::vector<float> music[2] = {golden::Signal::channel(48000.0, block * blocks, 0),
                                         golden::Signal::channel(48000.0, block * blocks, 1)};
    auto render = [&](Prepared& p, int from, int count) {
        std::vector<float> out[2] = {std::vector<float>(static_cast<size_t>(block * count)),
                                     std::vector<float>(static_cast<size_t>(block * count))};
        for (int b = 0; b < count; ++b) {
            const size_t at = static_cast<size_t>((from + b) * block);
            const float* in[2] = {music[0].data() + at, music[1].data() + at};
            float* o[2] = {out[0].data() + static_cast<size_t>(b * block),
                           out[1].data() + static_cast<size_t>(b * block)};
            p.engine.beginBlock();
            p.engine.process(in, o, nullptr, 0, 0, block, block, 3);
        }
        return out[0];
    };
    for (const Row& r : rows) {
        Prepared used(48000.0, r.before, with({{kOversampling, r.oversampling}}));
        render(used, 0, 3);
        ASSERT_TRUE(used.engine.prepare(48000.0, r.after));
        used.configure();
        used.engine.clearRunningState();
        Prepared fresh(48000.0, r.after, with({{kOversampling, r.oversampling}}));
        EXPECT_EQ(render(used, 3, 3), render(fresh, 3, 3)) << r.name;

        // the rings read between blocks: one engine's put back after every
        // block, the other's only at the end
        Prepared kept(48000.0, r.after, with({{kOversampling, r.oversampling}}));
        Prepared put(48000.0, r.after, with({{kOversampling, r.oversampling}}));
        for (int b = 0; b < blocks; ++b) {
            EXPECT_EQ(render(kept, b, 1), render(put, b, 1)) << r.name << ", block " << b;
            put.engine.putFilterCopies();
        }
        kept.engine.putFilterCopies();
        EXPECT_EQ(stateDifference(kept.engine, put.engine), "") << r.name;
    }
}

// The AVX2 loops are chosen exactly where the CPU has AVX2, so that the
// table above covers them on such a CPU.
TEST(BlockPaths, LoopSetFollowsTheCpu) {
    EXPECT_EQ(Engine().loopSet == VeskTarrow::InstructionSet::avx2, __builtin_cpu_supports("avx2") != 0);
}
