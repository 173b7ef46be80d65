// Sidechain high-pass transition: ramps, the change timeline, coalescing and chunks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/hpf_transition.h"

using VeskTarrow::butterworthHighPass;
using VeskTarrow::HpfCoefficients;
using VeskTarrow::HpfTransition;
using VeskTarrow::kHpfIdentity;
using VeskTarrow::Ramp;

namespace {

// These tests drive an HpfTransition frame by frame, as a block loop would, and check when its
// filter changes and what is heard meanwhile. request() leaves a change pending, beginFrame()
// picks it up at the start of a chunk, process() filters a sample of one channel, and endFrame()
// may make the incoming slot the active one. A caller zeroes chunkLeft at each block start and
// passes beginFrame() the frames left in the block. The expected frame numbers rest on a warm-up
// of 96 frames and a fade of 480, which are 2 ms and 10 ms at 48000 Hz.
HpfTransition at48k() {
    HpfTransition t;
    t.warmup.retime(96);
    t.fade.retime(480);
    return t;
}

// Runs `frames` frames in blocks of `block`, recording the weight and
// whether a transition runs at each frame.
struct Trace {
    // Holds -1 for a frame with no transition, so that an idle frame can't be mistaken for the
    // weight 0 of the warm-up.
    std::vector<double> weight;
    std::vector<bool> running;
    // Taken after endFrame(), while weight and running are taken before it: on the frame of a
    // swap, running is still true and active already shows the new slot.
    std::vector<int> active;
};

// Appends to the trace, so indices count from the first call unless the caller resets it. The last
// block is shorter when `frames` is not a multiple of `block`: 700 frames in blocks of 512 run as
// 512 and 188.
void runFrames(HpfTransition& t, int frames, int block, Trace& trace) {
    int done = 0;
    while (done < frames) {
        const int n = std::min(block, frames - done);
        // Makes the next beginFrame() open a new chunk, the point where a pending change can
        // start.
        t.chunkLeft = 0;
        for (int i = 0; i < n; ++i) {
            t.beginFrame(n - i);
            t.process(0.1, 0);
            t.process(-0.1, 1);
            trace.weight.push_back(t.running ? t.weight : -1.0);
            trace.running.push_back(t.running);
            t.endFrame();
            trace.active.push_back(t.active);
        }
        done += n;
    }
}

}  // namespace

TEST(HpfRamp, LinearToExactlyTheTarget) {
    Ramp r;
    r.retime(4);
    r.target = 0.0;
    // With value and lastTarget equal to the target no ramp is under way, so the new target below
    // starts one from 0 in steps of 1/4.
    r.value = r.lastTarget = 0.0;
    r.target = 1.0;
    std::vector<double> v;
    for (int i = 0; i < 6; ++i) {
        r.advance();
        v.push_back(r.value);
    }
    EXPECT_DOUBLE_EQ(v[0], 0.25);
    EXPECT_DOUBLE_EQ(v[1], 0.5);
    EXPECT_DOUBLE_EQ(v[2], 0.75);
    // Compared exactly, unlike the steps before it: the ramp has to end on the target itself, with
    // no rounding left over.
    EXPECT_EQ(v[3], 1.0);
    EXPECT_EQ(v[5], 1.0);  // an ended ramp does not move
}

TEST(HpfRamp, RetimeDropsARampInProgress) {
    Ramp r;
    r.retime(100);
    r.value = r.lastTarget = 0.0;
    r.target = 1.0;
    r.advance();
    // The ramp stands at 0.01 here. Retiming jumps to the target and marks the ramp as ended, with
    // position equal to length.
    r.retime(0);  // at least one
    EXPECT_EQ(r.length, 1);
    EXPECT_EQ(r.value, 1.0);
    EXPECT_EQ(r.position, 1);
    EXPECT_EQ(r.step, 0.0);
}

TEST(HpfCoefficientsDesign, ButterworthAtTheEnds) {
    for (double f : {20.0, 185.0}) {
        const HpfCoefficients h = butterworthHighPass(f, 48000.0);
        const double w = 2.0 * 3.14159265358979323846 * f / 48000.0;
        // sin(w) / (2Q) with the Butterworth Q of 1/sqrt(2). The set is stored as b0, b1, b2, a1,
        // a2, each divided by 1 + alpha.
        const double alpha = std::sin(w) / std::sqrt(2.0);
        const double n = 1.0 / (1.0 + alpha);
        // Exact equality ties the design to this order of operations; an algebraically equal
        // rewrite there may differ in the last bit and fail.
        EXPECT_EQ(h.c[0], (1.0 + std::cos(w)) * 0.5 * n);
        EXPECT_EQ(h.c[1], -(1.0 + std::cos(w)) * n);
        EXPECT_EQ(h.c[2], h.c[0]);
        EXPECT_EQ(h.c[3], -2.0 * std::cos(w) * n);
        EXPECT_EQ(h.c[4], (1.0 - alpha) * n);
        // -3 dB at the cutoff, nothing at DC
        auto mag = [&](double wf) {
            // Real and imaginary parts of z^-1 and z^-2 on the unit circle, from which the
            // response is the numerator's length over the denominator's.
            const double cr = std::cos(wf), ci = -std::sin(wf), c2r = std::cos(2 * wf),
                         c2i = -std::sin(2 * wf);
            const double nr = h.c[0] + h.c[1] * cr + h.c[2] * c2r, ni = h.c[1] * ci + h.c[2] * c2i;
            const double dr = 1.0 + h.c[3] * cr + h.c[4] * c2r, di = h.c[3] * ci + h.c[4] * c2i;
            return std::hypot(nr, ni) / std::hypot(dr, di);
        };
        EXPECT_NEAR(20.0 * std::log10(mag(w)), -3.0103, 0.01) << f;
        // The numerator's sum is its value at DC, where b1 = -2 b0 cancels b0 + b2.
        EXPECT_NEAR(h.c[0] + h.c[1] + h.c[2], 0.0, 1e-15);
    }
}

TEST(HpfTimeline, SwitchOnWarmsUpThenFadesLinearly) {
    HpfTransition t = at48k();
    ASSERT_TRUE(t.request(butterworthHighPass(100.0, 48000.0)));
    Trace tr;
    runFrames(t, 1000, 512, tr);
    // frames 0..95 unheard, 96..575 fade in steps of 1/480, exactly 1 at 575
    for (int i = 0; i < 96; ++i) ASSERT_EQ(tr.weight[i], 0.0) << i;
    for (int i = 96; i < 576; ++i) ASSERT_NEAR(tr.weight[i], (i - 95) / 480.0, 1e-12) << i;
    // Frame 96 already has weight 1/480, so frame 575 is the 480th step.
    EXPECT_EQ(tr.weight[575], 1.0);
    // the swap waits for the chunk end: chunks of 128 within a 512 block -> frame 639
    EXPECT_TRUE(tr.running[639]);
    EXPECT_EQ(tr.active[638], 0);
    EXPECT_EQ(tr.active[639], 1);
    EXPECT_FALSE(tr.running[640]);
}

TEST(HpfTimeline, OutputBlendsUnfilteredAndFiltered) {
    HpfTransition t = at48k();
    const HpfCoefficients h = butterworthHighPass(185.0, 48000.0);
    t.request(h);
    // The reference runs from frame 0 with zero state. The outputs agree only if the incoming
    // section is also fed during the 96 unheard frames and keeps its state through the swap.
    VeskTarrow::HpfSection filter;
    filter.b0 = h.c[0], filter.b1 = h.c[1], filter.b2 = h.c[2], filter.a1 = h.c[3], filter.a2 = h.c[4];
    t.chunkLeft = 0;
    for (int i = 0; i < 1200; ++i) {
        const double x = std::sin(i * 0.01) + 0.3;
        t.beginFrame(1200 - i);
        const double y = t.process(x, 0);
        const double f = filter.step(x);
        const double w = i < 96 ? 0.0 : (i < 576 ? (i - 95) / 480.0 : 1.0);
        ASSERT_NEAR(y, w * f + (1.0 - w) * x, 1e-12) << i;
        t.endFrame();
    }
}

TEST(HpfTimeline, SwitchOffFadesBackAndThenRunsNoSection) {
    HpfTransition t = at48k();
    t.request(butterworthHighPass(60.0, 48000.0));
    Trace tr;
    runFrames(t, 700, 512, tr);
    ASSERT_FALSE(t.running);
    ASSERT_TRUE(t.request(kHpfIdentity));
    // Cleared so that index 0 is the first frame of the switch-off.
    tr = {};
    runFrames(t, 700, 512, tr);
    // The weight belongs to the incoming set, so it climbs from 0 again here, although it is the
    // filter that fades out.
    EXPECT_EQ(tr.weight[0], 0.0);
    EXPECT_NEAR(tr.weight[300], (300 - 95) / 480.0, 1e-12);
    ASSERT_FALSE(t.running);
    EXPECT_TRUE(t.slots[t.active].identity);
    // identity: samples pass unchanged, no state moves
    const double s1 = t.slots[t.active].sections[0].s1;
    EXPECT_EQ(t.process(0.37, 0), 0.37);
    EXPECT_EQ(t.slots[t.active].sections[0].s1, s1);
}

TEST(HpfTimeline, UnchangedSetChangesNothing) {
    HpfTransition t = at48k();
    EXPECT_FALSE(t.request(kHpfIdentity));
    EXPECT_FALSE(t.pendingChange);
    const HpfCoefficients h = butterworthHighPass(80.0, 48000.0);
    EXPECT_TRUE(t.request(h));
    // No frame has run since the first request, so the comparison is with the set last asked for,
    // not with the one being heard.
    EXPECT_FALSE(t.request(h));
    HpfCoefficients nan = h;
    nan.c[2] = std::nan("");
    EXPECT_TRUE(t.request(nan));
    EXPECT_TRUE(t.request(nan));  // not-a-number is never equal
}

TEST(HpfTimeline, ThreeChangesCoalesce) {
    HpfTransition t = at48k();
    const HpfCoefficients a = butterworthHighPass(40.0, 48000.0);
    const HpfCoefficients b = butterworthHighPass(90.0, 48000.0);
    const HpfCoefficients c = butterworthHighPass(150.0, 48000.0);
    std::vector<HpfCoefficients> loaded;
    auto step = [&](int frames) {
        Trace tr;
        runFrames(t, frames, 32, tr);
    };
    // three changes within 5 ms (240 frames), blocks of 32
    t.request(a);
    step(32);
    // Read after one block, when beginFrame() has moved the first set from pending into the
    // incoming slot.
    loaded.push_back(t.slots[t.incoming].set);
    step(64);
    // This is frame 96, and the third request comes at frame 160. The first fade lasts until frame
    // 575, so both have to wait, and the single pending set keeps just the later one.
    t.request(b);
    step(64);
    t.request(c);
    step(32);
    // the first transition is still fading; b was replaced by c before any start
    EXPECT_TRUE(t.running);
    EXPECT_TRUE(t.pendingChange);
    EXPECT_EQ(t.pending.c[0], c.c[0]);
    // Long enough for the rest of the first transition and the whole of the second, 576 frames
    // each plus the wait for a chunk end.
    step(2000);
    EXPECT_FALSE(t.running);
    EXPECT_FALSE(t.pendingChange);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(t.slots[t.active].set.c[k], c.c[k]);
    EXPECT_EQ(loaded[0].c[0], a.c[0]);
}

TEST(HpfTimeline, ChunksOf32FrameBlocks) {
    HpfTransition t = at48k();
    t.request(butterworthHighPass(100.0, 48000.0));
    t.chunkLeft = 0;
    t.beginFrame(32);
    // The chunk is cut to the frames left in the block, 32 here instead of 128.
    EXPECT_EQ(t.chunkLeft, 32);
    EXPECT_TRUE(t.running);
    // the fade ends at frame 575, inside the block of frames 544..575; the
    // swap comes at that block's end
    Trace tr;
    t = at48k();
    t.request(butterworthHighPass(100.0, 48000.0));
    runFrames(t, 700, 32, tr);
    EXPECT_TRUE(tr.running[574]);
    EXPECT_FALSE(tr.running[576]);
    // 576 is 18 blocks of 32, so the fade's last frame is also a chunk's last and the swap needs
    // no further wait.
    EXPECT_EQ(tr.active[575], 1);
    EXPECT_EQ(tr.active[574], 0);
    // a change that arrives mid-block waits for the next block start
    t.request(butterworthHighPass(50.0, 48000.0));
    t.chunkLeft = 0;
    t.beginFrame(32);
    EXPECT_TRUE(t.running);
    t.endFrame();
    t.request(butterworthHighPass(70.0, 48000.0));
    // Stops after frame 30, one short of the block's end, with the 50 Hz transition still running.
    for (int i = 1; i < 31; ++i) {
        t.beginFrame(32 - i);
        t.endFrame();
    }
    EXPECT_TRUE(t.pendingChange);
}

TEST(HpfState, ClearKeepsCoefficientsAndFlags) {
    HpfTransition t = at48k();
    t.request(butterworthHighPass(100.0, 48000.0));
    Trace tr;
    // Frame 200 lies inside the fade, so the incoming sections have been filtering and hold state
    // to clear.
    runFrames(t, 200, 64, tr);
    ASSERT_TRUE(t.running);
    t.clearState();
    for (auto& slot : t.slots)
        for (auto& s : slot.sections) {
            EXPECT_EQ(s.s1, 0.0);
            EXPECT_EQ(s.s2, 0.0);
        }
    EXPECT_TRUE(t.running);
    EXPECT_FALSE(t.slots[t.incoming].identity);
}

TEST(HpfState, OnOffOnEqualsOnceOnFromFresh) {
    // the slot a transition loads starts from zero state, whatever it ran before
    const HpfCoefficients on = butterworthHighPass(102.5, 48000.0);
    // Depends on the absolute frame number, so both objects get identical samples from frame 2000
    // on.
    auto input = [](int n, int channel) {
        return 0.6 * std::sin(0.013 * n + channel) + 0.3 * std::sin(0.0021 * n * (channel + 1)) +
               (n % 97 == 0 ? 0.5 : 0.0);
    };
    // runs `frames` frames in blocks of 100 and returns both channels' outputs
    auto run = [&](HpfTransition& t, int from, int frames) {
        std::vector<double> out;
        for (int done = 0; done < frames; done += 100) {
            t.chunkLeft = 0;
            for (int i = 0; i < 100; ++i) {
                t.beginFrame(100 - i);
                out.push_back(t.process(input(from + done + i, 0), 0));
                out.push_back(t.process(input(from + done + i, 1), 1));
                t.endFrame();
            }
        }
        return out;
    };
    HpfTransition cycled = at48k();
    cycled.request(on);
    run(cycled, 0, 1000);
    ASSERT_FALSE(cycled.running);
    cycled.request(kHpfIdentity);
    run(cycled, 1000, 1000);
    ASSERT_FALSE(cycled.running);
    // Two swaps lead back to slot 0, so the next transition loads slot 1, which still ran the
    // filter in the first one. State left there would show in the comparison.
    ASSERT_EQ(cycled.active, 0);
    cycled.request(on);
    const std::vector<double> again = run(cycled, 2000, 2000);

    HpfTransition fresh = at48k();
    fresh.request(on);
    const std::vector<double> once = run(fresh, 2000, 2000);
    ASSERT_EQ(again.size(), once.size());
    // Bit-exact equality, since even a small remainder of old state would alter the outputs. Index
    // i is frame i / 2 of the run, so 5 means frame 2, channel 1.
    for (size_t i = 0; i < once.size(); ++i)
        ASSERT_EQ(again[i], once[i]) << "frame " << i / 2 << " channel " << i % 2;
}
