// Half-band filter design and the 2x/4x polyphase cascade.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/oversampling.h"

using namespace VeskTarrowTrueOS;

namespace {

double tapSum(const Coefficients& c) {
    double s = 0.0;
    for (int j = 0; j < c.length; ++j) s += c.taps[j];
    return s;
}

// Magnitude of the response at w radians per sample.
double magnitude(const Coefficients& c, double w) {
    double re = 0.0, im = 0.0;
    for (int j = 0; j < c.length; ++j) {
        re += c.taps[j] * std::cos(w * j);
        im -= c.taps[j] * std::sin(w * j);
    }
    return std::hypot(re, im);
}

struct Design {
    float x;
    int half;
    int length;
};

}  // namespace

TEST(Partial, DegreeZeroIsTwoHalves) {
    double r[kMaxTaps];
    partial(r, 0, 0.7);
    EXPECT_EQ(r[0], 0.5);
    EXPECT_EQ(r[2], 0.5);
    for (int j = 0; j < kMaxTaps; ++j)
        if (j != 0 && j != 2) {
            EXPECT_EQ(r[j], 0.0) << j;
        }
}

TEST(Partial, NegativeDegreeIsAllZero) {
    double r[kMaxTaps];
    for (double& v : r) v = 1.0;
    partial(r, -1, 0.5);
    for (double v : r) EXPECT_EQ(v, 0.0);
}

TEST(Partial, SymmetricAboutCentreWithZeroOddEntries) {
    double r[kMaxTaps];
    const int n = 7;
    partial(r, n, 1.3);
    for (int j = 0; j < 4 * n + 3; ++j) {
        EXPECT_EQ(r[j], r[4 * n + 2 - j]) << j;
        if (j % 2 == 1) {
            EXPECT_EQ(r[j], 0.0) << j;
        }
    }
    for (int j = 4 * n + 3; j < kMaxTaps; ++j) EXPECT_EQ(r[j], 0.0);
}

// The three rate buckets and their two sets: 44100, 48000, 88200 Hz.
TEST(Design, OrderAndLengthPerBucket) {
    const Design table[] = {
        {0.05f, 29, 119},
        {0.275f, 5, 23},                       // 44100
        {0.5f - 20000.0f / 48000.0f, 17, 71},  // 48000 set 0
        {((0.5f - 20000.0f / 48000.0f) + 0.5f) * 0.5f, 5, 23},
        {0.5f - 20000.0f / 88200.0f, 5, 23},  // 88200 set 0
        {((0.5f - 20000.0f / 88200.0f) + 0.5f) * 0.5f, 3, 15},
    };
    for (const Design& d : table) {
        Coefficients c;
        ASSERT_TRUE(c.generate(d.x)) << d.x;
        EXPECT_EQ(c.half, d.half) << d.x;
        EXPECT_EQ(c.length, d.length) << d.x;
        const int centre = 2 * c.half + 1;
        EXPECT_EQ(c.taps[centre], 0.5f) << d.x;
        for (int j = 0; j < c.length; ++j) {
            EXPECT_EQ(c.taps[j], c.taps[c.length - 1 - j]) << "symmetry " << d.x << " tap " << j;
            if (j % 2 == 1 && j != centre) {
                EXPECT_EQ(c.taps[j], 0.0f) << "odd tap " << d.x << " " << j;
            }
            if (j % 2 == 0) {
                EXPECT_NE(c.taps[j], 0.0f) << "even tap " << d.x << " " << j;
            }
        }
        EXPECT_NEAR(tapSum(c), 1.0, 0.00003) << d.x;
        // the response vanishes at Nyquist, and the passband up to (0.5 - x) pi is flat
        EXPECT_NEAR(magnitude(c, 3.14159265358979), 0.0, 1e-4) << d.x;
        const double edge = (0.5 - d.x) * 3.14159265358979;
        const double tolDb = c.length == 15 ? 0.02 : 0.004;
        for (double w = 0.0; w <= edge; w += edge / 50.0)
            EXPECT_NEAR(20.0 * std::log10(magnitude(c, w)), 0.0, tolDb) << d.x << " at " << w;
        // and the stopband from pi - edge on is well down
        double worst = 0.0;
        for (double w = 3.14159265358979 - edge; w <= 3.14159265358979; w += edge / 200.0)
            worst = std::max(worst, magnitude(c, w));
        EXPECT_LT(20.0 * std::log10(worst), c.length >= 71 ? -85.0 : -50.0) << d.x;
    }
}

TEST(Design, KappaAboveOneUsesNyquistNormalization) {
    // 15 taps, b = 3 (odd) with kappa > 1: normalized at Nyquist with m = 2
    Coefficients c;
    ASSERT_TRUE(c.generate(0.3866213f));
    EXPECT_EQ(c.half, 3);
    EXPECT_NEAR(magnitude(c, 3.14159265358979), 0.0, 1e-6);
    EXPECT_NEAR(tapSum(c), 1.0, 0.00003);
}

TEST(Design, OrderAbove29FailsAndLeavesTheSetAlone) {
    Coefficients c;
    ASSERT_TRUE(c.generate(0.275f));
    const Coefficients before = c;
    EXPECT_FALSE(c.generate(0.04f));
    EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);
    EXPECT_FALSE(c.generate(1.5f));  // order below 1
    EXPECT_FALSE(c.generate(std::nanf("")));
    EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);
}

// --- cascade -----------------------------------------------------------------------------------

namespace {

struct Unity {
    float operator()(float, int) const { return 1.0f; }
};

Cascade cascadeFor(float x0, int stages, int channels) {
    Cascade c;
    EXPECT_TRUE(c.coefficients[0].generate(x0));
    EXPECT_TRUE(c.coefficients[1].generate((x0 + 0.5f) * 0.5f));
    c.stages = stages;
    c.channels = channels;
    c.clear();
    return c;
}

// Base-rate impulse response of the main left lane.
std::vector<float> impulse(Cascade& c, int n) {
    std::vector<float> out;
    for (int i = 0; i < n; ++i) {
        const float main[2] = {i == 0 ? 1.0f : 0.0f, 0.0f};
        const float det[2] = {0.0f, 0.0f};
        out.push_back(c.process(main, det, Unity{}).left);
    }
    return out;
}

int peakIndex(const std::vector<float>& v) {
    int best = 0;
    for (int i = 1; i < static_cast<int>(v.size()); ++i)
        if (std::fabs(v[i]) > std::fabs(v[best])) best = i;
    return best;
}

}  // namespace

TEST(Cascade, ImpulsePeaksAtTheReportedLatency) {
    // 44100 Hz bucket: 59 samples at 2x, 65 at 4x; 48000: 35 and 41; 88200: 11 and 15
    struct Case {
        float x0;
        int stages;
        int latency;
    } cases[] = {
        {0.05f, 1, 59},
        {0.05f, 2, 65},
        {0.5f - 20000.0f / 48000.0f, 1, 35},
        {0.5f - 20000.0f / 48000.0f, 2, 41},
        {0.5f - 20000.0f / 88200.0f, 1, 11},
        {0.5f - 20000.0f / 88200.0f, 2, 15},
    };
    for (const Case& k : cases) {
        Cascade c = cascadeFor(k.x0, k.stages, 2);
        const std::vector<float> r = impulse(c, 200);
        EXPECT_EQ(peakIndex(r), k.latency) << k.x0 << " stages " << k.stages;
        // the far ends of the response are tiny next to its peak
        EXPECT_LT(std::fabs(r[0]), 1e-7f * std::fabs(r[k.latency]));
        EXPECT_GT(r[k.latency], 0.8f);
    }
}

TEST(Cascade, ConstantSettlesToUnity) {
    for (int stages = 1; stages <= 2; ++stages) {
        Cascade c = cascadeFor(0.05f, stages, 2);
        Pair out{};
        for (int i = 0; i < 400; ++i) {
            const float main[2] = {1.0f, -0.5f};
            const float det[2] = {0.0f, 0.0f};
            out = c.process(main, det, Unity{});
        }
        EXPECT_NEAR(out.left, 1.0f, 0.0001f) << stages;
        EXPECT_NEAR(out.right, -0.5f, 0.0001f) << stages;
    }
}

TEST(Cascade, GainStageSeesTheDetectorAtTheOversampledRateInOrder) {
    Cascade c = cascadeFor(0.05f, 2, 2);
    std::vector<int> order;
    std::vector<float> seen;
    for (int i = 0; i < 100; ++i) {
        const float main[2] = {0.0f, 0.0f};
        const float det[2] = {0.25f, -0.75f};
        c.process(main, det, [&](float x, int ch) {
            order.push_back(ch);
            seen.push_back(x);
            return 1.0f;
        });
    }
    ASSERT_EQ(order.size(), 800u);  // 4 frames x 2 channels per base frame
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], static_cast<int>(i % 2));
    // the detector lanes pass the same interpolators as the main lanes
    EXPECT_NEAR(seen[seen.size() - 2], 0.25f, 0.0001f);
    EXPECT_NEAR(seen[seen.size() - 1], -0.75f, 0.0001f);
}

TEST(Cascade, GainIsAppliedToTheMainSignal) {
    Cascade c = cascadeFor(0.05f, 1, 2);
    Pair out{};
    for (int i = 0; i < 300; ++i) {
        const float main[2] = {0.8f, 0.8f};
        const float det[2] = {0.0f, 0.0f};
        out = c.process(main, det, [](float, int ch) { return ch == 0 ? 0.5f : 0.25f; });
    }
    EXPECT_NEAR(out.left, 0.4f, 0.0001f);
    EXPECT_NEAR(out.right, 0.2f, 0.0001f);
}

TEST(Cascade, MonoCallsOneChannelAndReturnsItTwice) {
    Cascade c = cascadeFor(0.5f - 20000.0f / 48000.0f, 2, 1);
    int calls = 0;
    Pair out{};
    for (int i = 0; i < 200; ++i) {
        const float main[2] = {0.5f, 123.0f};  // index 1 is not read in mono
        const float det[2] = {0.1f, 99.0f};
        out = c.process(main, det, [&](float, int ch) {
            EXPECT_EQ(ch, 0);
            ++calls;
            return 1.0f;
        });
        EXPECT_EQ(out.left, out.right);
    }
    EXPECT_EQ(calls, 800);
    EXPECT_NEAR(out.left, 0.5f, 0.0001f);
}

TEST(Cascade, ClearRestartsFromSilence) {
    Cascade c = cascadeFor(0.05f, 1, 2);
    for (int i = 0; i < 100; ++i) {
        const float main[2] = {1.0f, 1.0f};
        const float det[2] = {0.0f, 0.0f};
        c.process(main, det, Unity{});
    }
    c.clear();
    const std::vector<float> r = impulse(c, 80);
    EXPECT_EQ(peakIndex(r), 59);
}

TEST(Cascade, Sse2AndScalarPathsAreBitIdentical) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.5f, 1.5f);
    for (int stages = 1; stages <= 2; ++stages) {
        for (int channels = 1; channels <= 2; ++channels) {
            for (float x0 : {0.05f, 0.5f - 20000.0f / 48000.0f, 0.5f - 20000.0f / 88200.0f}) {
                Cascade a = cascadeFor(x0, stages, channels);
                Cascade b = a;
                // a gain that depends on the detector, so that any difference propagates
                auto gain = [](float d, int) { return 1.0f / (1.0f + std::fabs(d)); };
                for (int i = 0; i < 2000; ++i) {
                    const float main[2] = {u(rng), u(rng)};
                    const float det[2] = {u(rng), u(rng)};
                    const Pair pa = a.process(main, det, gain);
                    const Pair pb = b.processScalar(main, det, gain);
                    ASSERT_EQ(std::memcmp(&pa, &pb, sizeof pa), 0) << stages << " " << channels << " " << i;
                }
                EXPECT_EQ(std::memcmp(a.state, b.state, sizeof a.state), 0);
                EXPECT_EQ(std::memcmp(a.align, b.align, sizeof a.align), 0);
            }
        }
    }
}

namespace {

// The AVX2 kernels on a window and taps of order b, next to the SSE2 ones;
// compiled for AVX2, called only on a CPU that has it.
__attribute__((target("avx2"))) void wideAndNarrow(StageState& wideState, StageState& narrowState,
                                                   const Coefficients& c, __m128 x, __m128 out[6]) {
    detail::interpolateAvx2(wideState, c, x, out[0], out[1]);
    detail::interpolateSse2(narrowState, c, x, out[2], out[3]);
    out[4] = detail::decimateAvx2(wideState, c, x, out[0]);
    out[5] = detail::decimateSse2(narrowState, c, x, out[2]);
}

// The same for the mono interpolator.
__attribute__((target("avx2"))) void wideAndNarrowMono(StageState& wideState, StageState& narrowState,
                                                       const Coefficients& c, __m128 x, __m128 out[4]) {
    detail::interpolateMonoAvx2(wideState, c, x, out[0], out[1]);
    detail::interpolateMonoSse2(narrowState, c, x, out[2], out[3]);
}

// The paired decimators, AVX2 and SSE2, on the same two outputs.
template <int Lanes>
__attribute__((target("avx2"))) void pairedWideAndNarrow(PairedDecimator<Lanes>& wide,
                                                         PairedDecimator<Lanes>& narrow,
                                                         const Coefficients& c, __m128 even, __m128 odd,
                                                         __m128 out[2]) {
    out[0] = detail::decimatePairAvx2(wide, c, even, odd);
    out[1] = detail::decimatePairSse2(narrow, c, even, odd);
}

// The same for the paired interpolators.
template <int Lanes>
__attribute__((target("avx2"))) void pairedUpWideAndNarrow(PairedInterpolator<Lanes>& wide,
                                                           PairedInterpolator<Lanes>& narrow,
                                                           const Coefficients& c, __m128 x, __m128 out[4]) {
    detail::interpolatePairAvx2(wide, c, x, out[0], out[1]);
    detail::interpolatePairSse2(narrow, c, x, out[2], out[3]);
}

}  // namespace

// Every order 1..29 (each remainder of the taps left after groups of four),
// mixed signs and magnitudes: the AVX2 kernels give the SSE2 bits, those the
// bits of the plain kernels, and all leave the same state; the mono
// interpolators too.
TEST(Cascade, Avx2AndSse2KernelsAreBitIdenticalAtEveryOrder) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this CPU";
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> scale(-30, 30);
    auto value = [&] { return std::ldexp(mantissa(rng), scale(rng)); };
    for (int b = 1; b <= kMaxHalf; ++b) {
        Coefficients c;
        c.half = b;
        c.length = 4 * b + 3;
        for (int j = 0; j < c.length; ++j) c.taps[j] = value();
        c.deriveTables();
        StageState wide{}, narrow{}, scalar{};
        for (int n = 0; n < 3 * (2 * b + 2); ++n) {
            const __m128 x = _mm_setr_ps(value(), value(), value(), value());
            __m128 out[6];
            wideAndNarrow(wide, narrow, c, x, out);
            // the plain kernels on the same samples
            alignas(16) float in[kLanes], first[kLanes], second[kLanes], down[kLanes] = {};
            _mm_store_ps(in, x);
            detail::interpolate(scalar, c, in, first, second);
            detail::decimate(scalar, c, in, first, down);
            ASSERT_EQ(std::memcmp(&out[0], &out[2], sizeof(__m128)), 0) << "interpolated even, b = " << b;
            ASSERT_EQ(std::memcmp(&out[1], &out[3], sizeof(__m128)), 0) << "interpolated odd, b = " << b;
            ASSERT_EQ(std::memcmp(&out[2], first, sizeof first), 0) << "interpolated even, scalar, b = " << b;
            ASSERT_EQ(std::memcmp(&out[3], second, sizeof second), 0)
                << "interpolated odd, scalar, b = " << b;
            // the decimators carry the main lanes, 0 and 1
            ASSERT_EQ(std::memcmp(&out[4], &out[5], kMainLanes * sizeof(float)), 0) << "decimated, b = " << b;
            ASSERT_EQ(std::memcmp(&out[5], down, kMainLanes * sizeof(float)), 0)
                << "decimated, scalar, b = " << b;
        }
        ASSERT_EQ(std::memcmp(&wide, &narrow, sizeof wide), 0) << "state, b = " << b;
        ASSERT_EQ(std::memcmp(&scalar, &narrow, sizeof wide), 0) << "state, scalar, b = " << b;

        // mono: main and detector in lanes 0 and 1
        StageState wideMono{}, narrowMono{}, scalarMono{};
        for (int n = 0; n < 3 * (2 * b + 2); ++n) {
            const __m128 x = _mm_setr_ps(value(), value(), 0.0f, 0.0f);
            __m128 out[4];
            wideAndNarrowMono(wideMono, narrowMono, c, x, out);
            alignas(16) float in[kLanes], first[kLanes], second[kLanes];
            _mm_store_ps(in, x);
            detail::interpolateMono(scalarMono, c, in, first, second);
            ASSERT_EQ(std::memcmp(&out[0], &out[2], sizeof(__m128)), 0) << "mono even, b = " << b;
            ASSERT_EQ(std::memcmp(&out[1], &out[3], sizeof(__m128)), 0) << "mono odd, b = " << b;
            ASSERT_EQ(std::memcmp(&out[2], first, sizeof first), 0) << "mono even, scalar, b = " << b;
            ASSERT_EQ(std::memcmp(&out[3], second, sizeof second), 0) << "mono odd, scalar, b = " << b;
        }
        ASSERT_EQ(std::memcmp(&wideMono, &narrowMono, sizeof wideMono), 0) << "mono state, b = " << b;
        ASSERT_EQ(std::memcmp(&scalarMono, &narrowMono, sizeof wideMono), 0)
            << "mono state, scalar, b = " << b;
    }
}

// A stereo interpolator whose detector lanes repeat the main lanes, folded
// to the main lanes and run with the mono kernels, gives the stereo kernels'
// outputs and, unfolded, their state; a ring is mirrored only while every
// row's detector lanes repeat its main lanes bit for bit.
TEST(Cascade, FoldedInterpolatorEqualsTheStereoOneOnAMirroredRing) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int b : {1, 5, 17, 29}) {
        Coefficients c;
        c.half = b;
        c.length = 4 * b + 3;
        for (int j = 0; j < c.length; ++j) c.taps[j] = u(rng);
        c.deriveTables();
        const int rows = 2 * (2 * b + 2);
        StageState stereo{};
        for (int n = 0; n < 2 * b + 2; ++n) {
            __m128 first, second;
            const float l = u(rng), r = u(rng);
            detail::interpolateSse2(stereo, c, _mm_setr_ps(l, r, l, r), first, second);
        }
        ASSERT_TRUE(stereo.upMirrored(rows)) << b;
        StageState folded = stereo;
        folded.foldUp(rows);
        for (int n = 0; n < 3 * b + 7; ++n) {
            const float l = u(rng), r = u(rng);
            __m128 a0, a1, b0, b1;
            detail::interpolateSse2(stereo, c, _mm_setr_ps(l, r, l, r), a0, a1);
            detail::interpolateMonoSse2(folded, c, _mm_setr_ps(l, r, 0.0f, 0.0f), b0, b1);
            b0 = _mm_movelh_ps(b0, b0);
            b1 = _mm_movelh_ps(b1, b1);
            ASSERT_EQ(std::memcmp(&a0, &b0, sizeof a0), 0) << "even, b = " << b << ", sample " << n;
            ASSERT_EQ(std::memcmp(&a1, &b1, sizeof a1), 0) << "odd, b = " << b << ", sample " << n;
        }
        folded.unfoldUp(rows);
        ASSERT_EQ(std::memcmp(&folded, &stereo, sizeof stereo), 0) << "state, b = " << b;
        // one detector lane off by one bit, in the second copy of the ring
        uint32_t bits;
        std::memcpy(&bits, &stereo.up[rows - 1][3], sizeof bits);
        bits ^= 1u;
        std::memcpy(&stereo.up[rows - 1][3], &bits, sizeof bits);
        EXPECT_FALSE(stereo.upMirrored(rows)) << b;
    }
}

namespace {

// Samples of mixed signs and magnitudes.
struct Mixed {
    explicit Mixed(unsigned seed) : rng(seed) {}
    float operator()() { return std::ldexp(mantissa(rng), scale(rng)); }
    std::mt19937 rng;
    std::uniform_real_distribution<float> mantissa{-1.0f, 1.0f};
    std::uniform_int_distribution<int> scale{-30, 30};
};

// Taps of order b from value.
Coefficients mixedDesign(int b, Mixed& value) {
    Coefficients c;
    c.half = b;
    c.length = 4 * b + 3;
    for (int j = 0; j < c.length; ++j) c.taps[j] = value();
    c.deriveTables();
    return c;
}

// A paired filter (AVX2 and SSE2) against single steps on one stage: the
// state after `history`'s single steps (rings full, positions anywhere) is
// loaded; a store with nothing taken leaves it alone; then runs of one pair,
// of more pairs than the buffer has rows (its moves to the front) and of
// three, each stored back and compared with the single steps' state, then
// loaded again; then runs without a store between them. pairStep(single, wide, narrow, n) takes pair n both
// ways and checks the outputs.
template <class Paired, class History, class PairStep>
void pairedAgainstSingles(const Coefficients& c, History history, PairStep pairStep) {
    StageState single{};
    history(single);
    StageState viaWide = single, viaNarrow = single;
    Paired wide, narrow;
    wide.load(viaWide, c);
    narrow.load(viaNarrow, c);
    wide.store(viaWide, c);
    ASSERT_EQ(std::memcmp(&viaWide, &single, sizeof single), 0) << "store of nothing, b = " << c.half;
    for (int run : {1, 2 * PairedWindow<1>::kRows + 7, 3}) {
        for (int n = 0; n < run; ++n) {
            pairStep(single, wide, narrow, n);
            if (::testing::Test::HasFatalFailure()) return;
        }
        wide.store(viaWide, c);
        narrow.store(viaNarrow, c);
        ASSERT_EQ(std::memcmp(&viaWide, &single, sizeof single), 0)
            << "state, b = " << c.half << ", run " << run;
        ASSERT_EQ(std::memcmp(&viaNarrow, &single, sizeof single), 0)
            << "state, SSE2, b = " << c.half << ", run " << run;
        wide.load(viaWide, c);
        narrow.load(viaNarrow, c);
    }
    // kept out over runs, as the block loop keeps them, with the count of
    // pairs bounded after each: the store is still the single steps' state
    for (int run : {c.half + 2, 2 * c.half + 3, 5, 3 * c.half + 1}) {
        for (int n = 0; n < run; ++n) {
            pairStep(single, wide, narrow, n);
            if (::testing::Test::HasFatalFailure()) return;
        }
        wide.bound(c);
        narrow.bound(c);
        ASSERT_GT(wide.pairs, 0) << "b = " << c.half;
        ASSERT_LE(wide.pairs, 2 * c.half + 1) << "b = " << c.half;
    }
    wide.store(viaWide, c);
    narrow.store(viaNarrow, c);
    ASSERT_EQ(std::memcmp(&viaWide, &single, sizeof single), 0) << "state after bounded runs, b = " << c.half;
    ASSERT_EQ(std::memcmp(&viaNarrow, &single, sizeof single), 0)
        << "state after bounded runs, SSE2, b = " << c.half;
}

// One sample of `Lanes` lanes as a single step's input (the rest 0), and
// two as a paired step's (the second in the high lanes; with one lane,
// lanes 2 and 3 carry noise that must not matter).
template <int Lanes>
struct Samples {
    float first[2], second[2];
    explicit Samples(Mixed& value) {
        for (float* x : {first, second}) {
            x[0] = value();
            x[1] = Lanes == 2 ? value() : x[0];
        }
    }
    // a single step's input; with one lane and twin, the sample in lanes 0 and 1
    __m128 single(const float* x, bool twin) const {
        return Lanes == 2 ? _mm_setr_ps(x[0], x[1], 0.0f, 0.0f)
                          : _mm_setr_ps(x[0], twin ? x[0] : 0.0f, 0.0f, 0.0f);
    }
    __m128 paired(Mixed& value) const {
        return Lanes == 2 ? _mm_setr_ps(first[0], first[1], second[0], second[1])
                          : _mm_setr_ps(first[0], second[0], value(), value());
    }
};

// The first and second of a paired step's outputs against those of two
// single steps.
template <int Lanes>
::testing::AssertionResult samePairs(__m128 paired, __m128 first, __m128 second) {
    alignas(16) float p[4], a[4], b[4];
    _mm_store_ps(p, paired);
    _mm_store_ps(a, first);
    _mm_store_ps(b, second);
    if (std::memcmp(p, a, Lanes * sizeof(float)) != 0) return ::testing::AssertionFailure() << "first";
    if (std::memcmp(p + Lanes, b, Lanes * sizeof(float)) != 0)
        return ::testing::AssertionFailure() << "second";
    return ::testing::AssertionSuccess();
}

// A stage's decimator taking outputs in pairs (mono: one lane; stereo: left
// and right) gives the bits of single steps at every order, and stores back
// the state the single steps left.
template <int Lanes>
void pairedDecimatorCase(unsigned seed) {
    Mixed value(seed);
    for (int b = 1; b <= kMaxHalf; ++b) {
        const Coefficients c = mixedDesign(b, value);
        auto history = [&](StageState& s) {
            for (int n = 0; n < 5 * b + 3; ++n) {
                const Samples<Lanes> e(value), o(value);
                detail::decimateSse2(s, c, e.single(e.first, false), o.single(o.first, false));
            }
        };
        auto pairStep = [&](StageState& single, PairedDecimator<Lanes>& wide, PairedDecimator<Lanes>& narrow,
                            int n) {
            const Samples<Lanes> e(value), o(value);
            const __m128 first =
                detail::decimateSse2(single, c, e.single(e.first, false), o.single(o.first, false));
            const __m128 second =
                detail::decimateSse2(single, c, e.single(e.second, false), o.single(o.second, false));
            __m128 out[2];
            pairedWideAndNarrow(wide, narrow, c, e.paired(value), o.paired(value), out);
            ASSERT_TRUE(samePairs<Lanes>(out[0], first, second)) << "b = " << b << ", pair " << n;
            ASSERT_TRUE(samePairs<Lanes>(out[1], first, second)) << "SSE2, b = " << b << ", pair " << n;
        };
        pairedAgainstSingles<PairedDecimator<Lanes>>(c, history, pairStep);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// The same for an interpolator taking inputs in pairs, on a ring of main
// samples (mono: the detector is the main signal, each sample in both lanes;
// stereo: a ring folded to its main lanes); the mono frame's kernels are the
// single steps.
template <int Lanes>
void pairedInterpolatorCase(unsigned seed) {
    Mixed value(seed);
    for (int b = 1; b <= kMaxHalf; ++b) {
        const Coefficients c = mixedDesign(b, value);
        auto history = [&](StageState& s) {
            __m128 first, second;
            for (int n = 0; n < 5 * b + 3; ++n) {
                const Samples<Lanes> x(value);
                detail::interpolateMonoSse2(s, c, x.single(x.first, true), first, second);
            }
        };
        auto pairStep = [&](StageState& single, PairedInterpolator<Lanes>& wide,
                            PairedInterpolator<Lanes>& narrow, int n) {
            const Samples<Lanes> x(value);
            __m128 f0, s0, f1, s1;
            detail::interpolateMonoSse2(single, c, x.single(x.first, true), f0, s0);
            detail::interpolateMonoSse2(single, c, x.single(x.second, true), f1, s1);
            __m128 out[4];
            pairedUpWideAndNarrow(wide, narrow, c, x.paired(value), out);
            ASSERT_TRUE(samePairs<Lanes>(out[0], f0, f1)) << "first outputs, b = " << b << ", pair " << n;
            ASSERT_TRUE(samePairs<Lanes>(out[1], s0, s1)) << "second outputs, b = " << b << ", pair " << n;
            ASSERT_TRUE(samePairs<Lanes>(out[2], f0, f1)) << "SSE2 first, b = " << b << ", pair " << n;
            ASSERT_TRUE(samePairs<Lanes>(out[3], s0, s1)) << "SSE2 second, b = " << b << ", pair " << n;
        };
        pairedAgainstSingles<PairedInterpolator<Lanes>>(c, history, pairStep);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace

TEST(Cascade, PairedDecimatorEqualsSingleStepsAtEveryOrder) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this CPU";
    pairedDecimatorCase<1>(11);
    if (HasFatalFailure()) return;
    pairedDecimatorCase<2>(12);
}

TEST(Cascade, PairedInterpolatorEqualsSingleStepsAtEveryOrder) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this CPU";
    pairedInterpolatorCase<1>(13);
    if (HasFatalFailure()) return;
    pairedInterpolatorCase<2>(14);
}
