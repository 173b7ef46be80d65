// Compressor model: settings from the normalized controls, and the update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/dynamics.h"

using VeskTarrowModel::FixedLaw;
using VeskTarrowModel::SourceDynamics;
using zovador::configureApproved;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Threshold, ratio, attack, release; stereo at 48000 updates per second.
SourceDynamics configured(double t, double ratio, double attack, double release, double rate = 48000.0,
                          int channels = 2) {
    SourceDynamics d;
    configureApproved(d, t, ratio, attack, release, rate, channels);
    return d;
}
}  // namespace

TEST(ModelSnapping, RatioPositionsGiveTheirLaws) {
    struct Case {
        double ratio;
        double threshold;
        double slope;
    } cases[] = {
        {0.0, 0.0, 0.014},
        {0.1, 0.0, 0.05956621435290105},
        {1.0 / 12.0, 0.0, 0.05956621435290105},  // tie between 0 and 1/6: the later one
        {0.3333, 2400000.0, 0.24},
        {0.5, 3350000.0, 0.33496543915782767},
        {0.55, 3860000.0, 0.4655},  // 5:1 has no row of its own
        {0.7, 4500000.0, 0.63},
        {0.8, 5310000.0, 0.8709635899560806},
        {1.0, 5310000.0, 0.999999999},
        {7.0, 5310000.0, 0.999999999},  // clamped
        {-3.0, 0.0, 0.014},
        {kNaN, 0.0, 0.05956621435290105},  // default 2:1
        {kInf, 0.0, 0.05956621435290105},
    };
    for (const Case& c : cases) {
        const SourceDynamics d = configured(1.0, c.ratio, 0.5, 0.5);
        EXPECT_EQ(d.threshold, c.threshold) << c.ratio;
        EXPECT_EQ(d.slope, c.slope) << c.ratio;
    }
}

TEST(ModelSnapping, ReleaseAutoAndItsNeighbours) {
    EXPECT_FALSE(configured(1.0, 0.0, 0.5, 0.95).autoRelease);  // 11/12: 1.6 s
    EXPECT_TRUE(configured(1.0, 0.0, 0.5, 0.96).autoRelease);   // 1.0: AUTO
    EXPECT_TRUE(configured(1.0, 0.0, 0.5, kNaN).autoRelease);   // default AUTO
    // 1.6 s: timed release from the printed time
    const SourceDynamics d = configured(1.0, 0.0, 0.5, 0.95, 48000.0, 1);
    EXPECT_NEAR(d.envelopeCoef[1], 1.0 - std::pow(10.0, -1.0 / (1.6 * 48000.0)), 1e-16);
}

TEST(ModelInputGain, ThresholdSetsTheDetectorGain) {
    const double plus20 = std::exp((4.6 - 20.0 * 0.46) * 0.27778 * 0.898745);
    EXPECT_EQ(configured(1.0, 0.0, 0.5, 0.5).inputGain, plus20);
    EXPECT_EQ(configured(kNaN, 0.0, 0.5, 0.5).inputGain, plus20);
    EXPECT_EQ(configured(9.0, 0.0, 0.5, 0.5).inputGain, plus20);
    EXPECT_NEAR(plus20, 0.3171, 0.0001);
    EXPECT_NEAR(configured(0.75, 0.0, 0.5, 0.5).inputGain, 1.0, 1e-4);   // +10 dB
    EXPECT_NEAR(configured(0.0, 0.0, 0.5, 0.5).inputGain, 31.35, 0.01);  // -20 dB
    // the dB value is rounded to single precision before use
    const double t = 0.123456789;
    const double a = static_cast<double>(static_cast<float>(t * 40.0 - 20.0)) * 0.46;
    EXPECT_EQ(configured(t, 0.0, 0.5, 0.5).inputGain, std::exp((4.6 - a) * 0.27778 * 0.898745));
}

TEST(ModelCoefficients, TimedEnvelopeFromPrintedTimes) {
    // 10 ms attack, 0.6 s release, stereo at 48000: 96000 updates per second
    const SourceDynamics s = configured(1.0, 0.5, 2.0 / 3.0, 0.5, 48000.0, 2);
    EXPECT_NEAR(s.envelopeCoef[0], 1.0 - std::pow(10.0, -1.0 / 960.0), 1e-15);
    EXPECT_NEAR(s.envelopeCoef[1], 1.0 - std::pow(10.0, -1.0 / 57600.0), 1e-16);
    EXPECT_EQ(s.rate, 48000.0);
    // mono: 48000
    const SourceDynamics m = configured(1.0, 0.5, 2.0 / 3.0, 0.5, 48000.0, 1);
    EXPECT_NEAR(m.envelopeCoef[0], 1.0 - std::pow(10.0, -1.0 / 480.0), 1e-15);
    EXPECT_NEAR(m.envelopeCoef[1], 1.0 - std::pow(10.0, -1.0 / 28800.0), 1e-16);
    // fast and slow envelopes from the laws, scaled to the rate
    EXPECT_DOUBLE_EQ(s.fastCoef[0], 2.0 * FixedLaw::attack[4] * 44100.0 / 48000.0);
    EXPECT_DOUBLE_EQ(s.fastCoef[1], 0.0005);
    EXPECT_DOUBLE_EQ(s.slowCoef, 0.00001);
}

// Expected coefficients below are written out from the control laws, not
// read from the tables the model uses: stereo at 48000 updates per second
// (fs = 96000 for the timed envelope, 44100 / 48000 for the law entries).
bool near(double got, double expected) { return std::fabs(got - expected) <= 1e-14 * std::fabs(expected); }

TEST(ModelCoefficients, EveryAttackStopAtFortyEightKilohertz) {
    struct Stop {
        double position;
        double timed;  // 1 - 10^(-1 / (t * fs)) for the printed time t
        double fast;   // 2 x law attack x 44100 / 48000
        double law;    // law attack x 44100 / 48000, the timed envelope's under AUTO
    } stops[] = {
        {0.0, 0.21325619234006007, 0.133329, 0.0666645},                                   // 0.1 ms
        {1.0 / 6.0, 0.07683830097897427, 0.0666645, 0.03333225},                           // 0.3 ms
        {1.0 / 3.0, 0.023699901037192585, 0.026662125, 0.0133310625},                      // 1 ms
        {0.5, 0.007963211425597798, 0.0093345, 0.00466725},                                // 3 ms
        {2.0 / 3.0, 0.0023956519730963847, 0.0026643749999999996, 0.0013321874999999998},  // 10 ms
        {5.0 / 6.0, 0.001198544240696646, 0.0012495, 0.00062475},                          // 20 ms
        {1.0, 0.0007991891909133931, 0.0008085, 0.00040425},                               // 30 ms
    };
    for (const Stop& s : stops) {
        const SourceDynamics timed = configured(1.0, 0.5, s.position, 0.5);  // release 0.6 s
        EXPECT_PRED2(near, timed.envelopeCoef[0], s.timed) << s.position;
        EXPECT_PRED2(near, timed.fastCoef[0], s.fast) << s.position;
        const SourceDynamics automatic = configured(1.0, 0.5, s.position, 1.0);
        ASSERT_TRUE(automatic.autoRelease);
        EXPECT_PRED2(near, automatic.envelopeCoef[0], s.law) << s.position;
        EXPECT_PRED2(near, automatic.fastCoef[0], s.fast) << s.position;
    }
}

TEST(ModelCoefficients, EveryReleaseStopAtFortyEightKilohertz) {
    struct Stop {
        double position;
        double timed;  // 1 - 10^(-1 / (t * fs)) for the printed time t
    } stops[] = {
        {0.0, 0.00023982385151498026},          // 0.1 s
        {1.0 / 12.0, 0.0001199191160546878},    // 0.2 s
        {1.0 / 6.0, 7.994767529878042e-05},     // 0.3 s
        {1.0 / 3.0, 5.996135570943315e-05},     // 0.4 s
        {0.5, 3.997463663517727e-05},           // 0.6 s
        {2.0 / 3.0, 2.998112728871333e-05},     // 0.8 s
        {5.0 / 6.0, 1.9987518068027897e-05},    // 1.2 s
        {11.0 / 12.0, 1.4990676004540201e-05},  // 1.6 s
    };
    for (const Stop& s : stops) {
        const SourceDynamics d = configured(1.0, 0.5, 2.0 / 3.0, s.position);
        EXPECT_FALSE(d.autoRelease) << s.position;
        EXPECT_PRED2(near, d.envelopeCoef[1], s.timed) << s.position;
        EXPECT_PRED2(near, d.fastCoef[1], 0.0005) << s.position;
        EXPECT_PRED2(near, d.slowCoef, 0.00001) << s.position;
    }
    // AUTO: the timed envelope keeps the last law's release, 0.00005 x 44100 / 48000
    const SourceDynamics a = configured(1.0, 0.5, 2.0 / 3.0, 1.0);
    ASSERT_TRUE(a.autoRelease);
    EXPECT_PRED2(near, a.envelopeCoef[1], 4.59375e-05);
    EXPECT_PRED2(near, a.fastCoef[1], 0.0005);
    EXPECT_PRED2(near, a.slowCoef, 0.00001);
}

TEST(ModelLaws, TheFixedLawRowsAsWritten) {
    const double threshold[7] = {0.0, 0.0, 2400000.0, 3350000.0, 4500000.0, 5310000.0, 5310000.0};
    const double slope[7] = {0.014, 0.05956621435290105, 0.24,       0.33496543915782767,
                             0.63,  0.8709635899560806,  0.999999999};
    const double attack[7] = {0.07256, 0.03628, 0.01451, 0.00508, 0.00145, 0.00068, 0.00044};
    const double release[7] = {0.0002, 0.00015, 0.00012, 0.00009, 0.00007, 0.00005, 0.0};
    for (int r = 0; r < 7; ++r) {
        EXPECT_EQ(FixedLaw::threshold[r], threshold[r]) << r;
        EXPECT_EQ(FixedLaw::slope[r], slope[r]) << r;
        EXPECT_EQ(FixedLaw::attack[r], attack[r]) << r;
        EXPECT_EQ(FixedLaw::release[r], release[r]) << r;
    }
}

TEST(ModelCoefficients, AutoKeepsTheLawCoefficients) {
    const SourceDynamics d = configured(1.0, 0.5, 0.0, 1.0, 96000.0, 2);
    ASSERT_TRUE(d.autoRelease);
    EXPECT_DOUBLE_EQ(d.envelopeCoef[0], FixedLaw::attack[0] * 44100.0 / 96000.0);
    EXPECT_DOUBLE_EQ(d.envelopeCoef[1], FixedLaw::release[5] * 44100.0 / 96000.0);
    EXPECT_DOUBLE_EQ(d.fastCoef[1], 0.0005 * 0.5);
    EXPECT_DOUBLE_EQ(d.slowCoef, 0.00001 * 0.5);
}

TEST(ModelCoefficients, BadRateMeans44100) {
    for (double rate : {0.0, -5.0, kNaN, kInf}) {
        const SourceDynamics d = configured(1.0, 0.0, 0.0, 1.0, rate);
        EXPECT_EQ(d.rate, 44100.0) << rate;
        EXPECT_DOUBLE_EQ(d.envelopeCoef[0], FixedLaw::attack[0]) << rate;
    }
}

TEST(ModelState, RestartsOnRateChangeOnly) {
    SourceDynamics d;
    configureApproved(d, 0.0, 1.0, 0.0, 0.5, 48000.0, 2);
    for (int i = 0; i < 500; ++i) d.update(0.9);
    const double env = d.envelope;
    ASSERT_LT(env, -1000.0);
    // a control change keeps the running state
    configureApproved(d, 0.5, 0.5, 0.5, 0.2, 48000.0, 2);
    EXPECT_EQ(d.envelope, env);
    EXPECT_NE(d.feedbackGain, 1.0);
    // a new update rate (oversampling) restarts it
    configureApproved(d, 0.5, 0.5, 0.5, 0.2, 96000.0, 2);
    EXPECT_EQ(d.envelope, 0.0);
    EXPECT_EQ(d.fastEnvelope, 0.0);
    EXPECT_EQ(d.slowEnvelope, 0.0);
    EXPECT_EQ(d.feedbackGain, 1.0);
}

TEST(ModelUpdate, NoReductionBelowTheLawThreshold) {
    // 3:1 law: threshold 2400000 detector units; at +20 dB input gain 0.317
    SourceDynamics d = configured(1.0, 1.0 / 3.0, 0.0, 0.0);
    // the first update sees feedback gain 1, the later ones the input gain
    const double quiet = 2400000.0 / 16777216.0 * std::min(1.0, d.inputGain) * 0.99;
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(d.update(i % 2 ? quiet : -quiet), 1.0);
    EXPECT_EQ(d.envelope, 0.0);
    EXPECT_EQ(d.update(0.0), 1.0);
    // with a zero-threshold law every non-zero sample reduces a little
    SourceDynamics z = configured(1.0, 0.0, 0.0, 0.0);
    EXPECT_LT(z.update(0.001), 1.0);
}

TEST(ModelUpdate, FloorOfAbout28Db) {
    SourceDynamics d = configured(0.0, 1.0, 0.0, 0.0);  // -20 dB, 40:1, fastest attack
    double lowest = 1.0;
    for (int i = 0; i < 200000; ++i) {
        const double g = d.update(i % 2 ? 1000.0 : -1000.0);
        lowest = std::min(lowest, g);
        ASSERT_GE(g, std::exp(-1000000.0 * 0.00000363 * 0.898745));
    }
    EXPECT_NEAR(-VeskTarrowModel::gainToDb(lowest), 28.34, 0.01);
    // not a number in the detector gives the floor's control value, not a NaN gain
    const double g = d.update(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isfinite(g));
    EXPECT_GT(g, 0.0);
}

TEST(ModelUpdate, DetectorRoundedToSinglePrecisionAndFeedbackCapped) {
    SourceDynamics a = configured(1.0, 0.0, 0.0, 0.0);
    SourceDynamics b = a;
    const double x = 0.3000000001;
    EXPECT_EQ(a.update(x), b.update(static_cast<double>(static_cast<float>(x))));
    SourceDynamics c = configured(1.0, 0.0, 0.0, 0.0);
    c.inputGain = 1e9;
    c.update(0.0);
    EXPECT_EQ(c.feedbackGain, VeskTarrowModel::kFeedbackCap);
}

TEST(ModelUpdate, AutoReleaseBlendsFastAndSlow) {
    SourceDynamics d = configured(0.0, 1.0, 0.0, 1.0);
    ASSERT_TRUE(d.autoRelease);
    d.update(0.5);
    const double y = 0.25 * d.fastEnvelope + 0.75 * d.slowEnvelope;
    SourceDynamics e = configured(0.0, 1.0, 0.0, 1.0);
    const double expected = std::exp(y * 0.00000363 * 0.898745);
    EXPECT_EQ(e.update<true>(0.5), expected);
    SourceDynamics f = configured(0.0, 1.0, 0.0, 1.0);
    EXPECT_NEAR(f.update(0.5), expected, 1e-15);
}

// --- faster equivalent forms ----------------------------------------------------------------

TEST(ModelFastForms, ExpMatchesTheLibraryWithin1e12) {
    double worst = 0.0;
    for (double z = -3.3; z <= 0.0; z += 1.0e-5) {
        const double a = VeskTarrowModel::modelExp(z), b = std::exp(z);
        worst = std::max(worst, std::fabs(a - b) / b);
    }
    for (double z : {-700.0, -100.0, -40.0, -20.0, -1e-300, 0.0, 1e-17, 1.0, 40.0, 50.0, 700.0}) {
        const double a = VeskTarrowModel::modelExp(z), b = std::exp(z);
        worst = std::max(worst, std::fabs(a - b) / b);
    }
    EXPECT_LT(worst, 4e-15);
    EXPECT_EQ(VeskTarrowModel::modelExp(0.0), 1.0);
    EXPECT_EQ(VeskTarrowModel::modelExp(-800.0), std::exp(-800.0));
    EXPECT_TRUE(std::isnan(VeskTarrowModel::modelExp(kNaN)));
}

TEST(ModelFastForms, DbFromTheExponentMatchesTheLogarithm) {
    // relative 1e-12 wherever 20 log10(exp(z)) is itself that accurate; near
    // 0 dB both are within 1e-14 dB of each other
    for (double z = -3.2625; z <= 0.0; z += 1.0e-4) {
        const double a = VeskTarrowModel::exponentToDb(z);
        const double b = VeskTarrowModel::gainToDb(std::exp(z));
        ASSERT_LE(std::fabs(a - b), std::max(1e-12 * std::fabs(b), 1e-14)) << z;
        if (std::fabs(b) > 1e-3) {
            ASSERT_LE(std::fabs(a - b), 1e-12 * std::fabs(b)) << z;
        }
    }
    EXPECT_EQ(VeskTarrowModel::exponentToDb(0.0), 0.0);
}

TEST(ModelFastForms, UpdatesMatchTheWrittenLawWithin1e12) {
    struct Setting {
        double threshold, ratio, attack, release;
    } settings[] = {
        {0.0, 1.0, 0.0, 0.5}, {0.35, 0.5, 0.5, 1.0 / 3.0}, {0.2, 0.55, 1.0, 1.0}, {0.6, 0.0, 0.3, 0.9}};
    for (const Setting& s : settings) {
        SourceDynamics fast, ref;
        configureApproved(fast, s.threshold, s.ratio, s.attack, s.release, 48000.0, 2);
        configureApproved(ref, s.threshold, s.ratio, s.attack, s.release, 48000.0, 2);
        double worst = 0.0;
        for (int i = 0; i < 200000; ++i) {
            const double t = i / 48000.0;
            const double x = (0.6 + 0.4 * std::sin(6.283 * 0.5 * t)) * std::sin(6.283 * 110.0 * t + (i % 2)) +
                             0.1 * std::sin(6.283 * 2000.0 * t);
            const double a = fast.update(x);
            const double b = ref.update<true>(x);
            worst = std::max(worst, std::fabs(a - b) / b);
        }
        EXPECT_LT(worst, 1e-12) << s.threshold << " " << s.ratio;
        EXPECT_NEAR(fast.envelope, ref.envelope, 1e-12 * std::fabs(ref.envelope) + 1e-300);
    }
}

// Settings and a signal for the checks of the faster forms of the update
// against update() bit for bit: settings that keep the second update of a
// pair below the threshold most of the time and ones that keep it above (the
// pair's second gain then comes from a second pass), with AUTO, the floor,
// decays to zero (the flush) and gains outside the fast exponent's range (an
// envelope above zero, as one that overshoots at a very low rate can be).
namespace {
struct BitSetting {
    double threshold, ratio, attack, release, rate, scale, startEnvelope;
};
const BitSetting kBitSettings[] = {
    {31.0 / 40.0, 0.5, 2.0 / 3.0, 1.0 / 6.0, 48000.0, 1.0, 0.0},  // the benchmark's workload
    {31.0 / 40.0, 0.5, 2.0 / 3.0, 1.0, 48000.0, 1.0, 0.0},        // the same with AUTO
    {0.0, 1.0, 0.0, 0.5, 44100.0, 4.0, 0.0},                      // deep reduction, at the floor
    {0.0, 0.0, 1.0, 1.0, 96000.0, 1000.0, 0.0},                   // far above the threshold, AUTO
    {1.0, 0.2, 0.5, 0.5, 48000.0, 1e-3, 0.0},                     // below it throughout
    {0.3, 1.0, 0.0, 0.5, 3000.0, 2.0, 3.0e7},                     // a gain above 1 at first
    {0.5, 0.5, 1.0, 0.5, 48000.0, 1.0, 5.0e7},                    // gains far above 1 for a while
};
const int kBitFrames = 60000;

SourceDynamics configuredFrom(const BitSetting& s) {
    SourceDynamics d;
    configureApproved(d, s.threshold, s.ratio, s.attack, s.release, s.rate, 2);
    d.envelope = s.startEnvelope;
    return d;
}

// A little silence, music-like, then silence long enough for the flush.
void bitSignal(const BitSetting& s, int i, double& l, double& r) {
    const double t = i / 48000.0;
    const double envelope = i >= 1000 && i < 40000 ? (0.6 + 0.4 * std::sin(6.283 * 0.5 * t)) : 0.0;
    l = s.scale * envelope * std::sin(6.283 * 110.0 * t);
    r = s.scale * envelope * (0.7 * std::sin(6.283 * 220.5 * t + 1.0) + 0.2);
}

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameState(const SourceDynamics& a, const SourceDynamics& b) {
    return same(a.envelope, b.envelope) && same(a.fastEnvelope, b.fastEnvelope) &&
           same(a.slowEnvelope, b.slowEnvelope) && same(a.feedbackGain, b.feedbackGain) &&
           same(a.exponent, b.exponent);
}
}  // namespace

TEST(ModelPair, EqualsTwoUpdatesBitForBit) {
    for (const BitSetting& s : kBitSettings) {
        SourceDynamics pair = configuredFrom(s), single = configuredFrom(s);
        for (int i = 0; i < kBitFrames; ++i) {
            double l, r;
            bitSignal(s, i, l, r);
            double ga, gb;
            pair.updatePair(l, r, ga, gb);
            const double ea = single.update(l);
            const double eb = single.update(r);
            ASSERT_TRUE(same(ga, ea) && same(gb, eb)) << s.threshold << " " << s.rate << " at " << i;
            ASSERT_TRUE(sameState(pair, single)) << s.threshold << " " << s.rate << " at " << i;
        }
    }
}

namespace {
// The updates of one setting through EnvelopeLanes, one at a time or in
// pairs (updatePair, left then right), in runs of `run` frames with the
// envelopes taken from the model and put back between runs, as a block loop
// does; every gain is compared with update()'s as it comes. `offset` updates
// alone come first, so that a flush falls on the other update of a pair.
// Returns the first frame where a gain or, at the end of a run, the state
// differs, or -1.
__attribute__((target("avx2"))) int firstLaneMismatch(const BitSetting& s, bool pairs, int offset, int run) {
    SourceDynamics lanesModel = configuredFrom(s), single = configuredFrom(s);
    for (int i = 0; i < offset; ++i) {
        VeskTarrowModel::EnvelopeLanes lanes(lanesModel);
        if (!same(lanes.update(lanesModel, 0.0), single.update(0.0))) return -2;
        lanes.storeTo(lanesModel);
    }
    for (int start = 0; start < kBitFrames; start += run) {
        VeskTarrowModel::EnvelopeLanes lanes(lanesModel);
        const int stop = std::min(start + run, kBitFrames);
        for (int i = start; i < stop; ++i) {
            double l, r;
            bitSignal(s, i, l, r);
            if (pairs) {
                const __m128d g = lanes.updatePair(
                    lanesModel, VeskTarrowModel::EnvelopeLanes::magnitudes(_mm_setr_pd(l, r)));
                const double ga = _mm_cvtsd_f64(g), gb = _mm_cvtsd_f64(_mm_unpackhi_pd(g, g));
                const double ea = single.update(l);
                if (!same(ga, ea) || !same(gb, single.update(r))) return i;
            } else {
                const double x = (i & 1) != 0 ? r : l;
                if (!same(lanes.update(lanesModel, x), single.update(x))) return i;
            }
        }
        lanes.storeTo(lanesModel);
        if (!sameState(lanesModel, single)) return stop - 1;
    }
    return -1;
}
}  // namespace

TEST(ModelLanes, EqualUpdateBitForBit) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "the CPU has no AVX2";
    for (const BitSetting& s : kBitSettings) {
        for (const bool pairs : {false, true}) {
            for (int offset : {0, 1}) {
                for (int run : {1, 7, 512, kBitFrames}) {
                    EXPECT_EQ(firstLaneMismatch(s, pairs, offset, run), -1)
                        << s.threshold << " " << s.rate << (pairs ? " in pairs" : " alone") << " after "
                        << offset << ", runs of " << run;
                }
            }
        }
    }
}

namespace {
// Every envelope just above the flush level, so that one step towards 0
// takes it below, and the threshold a little below the level of a detector
// sample of 0.5 once that step is done: the update with that sample then
// steps towards a control value so small that an envelope left below the
// flush level instead of 0 would change its bits.
SourceDynamics nearTheFlushLevel(const BitSetting& s) {
    SourceDynamics d = configuredFrom(s);
    d.envelope = d.fastEnvelope = d.slowEnvelope = -1.0000001e-20;
    SourceDynamics probe = d;
    probe.update(0.0);
    d.threshold = probe.detectorLevel(0.5, probe.feedbackGain) * (1.0 - 1e-12);
    return d;
}

// Silence, then the sample above the threshold, through EnvelopeLanes in one
// run (alone or in pairs) and through update(); the first mismatch of a gain
// or of the state at the end, or -1.
__attribute__((target("avx2"))) int firstNearFlushMismatch(const BitSetting& s, bool pairs) {
    SourceDynamics lanesModel = nearTheFlushLevel(s), single = nearTheFlushLevel(s);
    const double signal[] = {0.0, 0.0, 0.5, 0.0};
    VeskTarrowModel::EnvelopeLanes lanes(lanesModel);
    if (pairs) {
        for (int i = 0; i < 4; i += 2) {
            const __m128d g = lanes.updatePair(lanesModel, VeskTarrowModel::EnvelopeLanes::magnitudes(
                                                               _mm_setr_pd(signal[i], signal[i + 1])));
            const double ea = single.update(signal[i]);
            if (!same(_mm_cvtsd_f64(g), ea) ||
                !same(_mm_cvtsd_f64(_mm_unpackhi_pd(g, g)), single.update(signal[i + 1])))
                return i;
        }
    } else {
        for (int i = 0; i < 4; ++i)
            if (!same(lanes.update(lanesModel, signal[i]), single.update(signal[i]))) return i;
    }
    lanes.storeTo(lanesModel);
    return sameState(lanesModel, single) ? -1 : 4;
}
}  // namespace

TEST(ModelLanes, StepAboveTheThresholdStartsFromTheFlushedEnvelopes) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "the CPU has no AVX2";
    for (const BitSetting& s : {kBitSettings[0], kBitSettings[1]}) {
        // the fixture bites: from what the first step leaves the second would differ
        SourceDynamics d = nearTheFlushLevel(s);
        const double left = d.stepTimed(d.envelope, 0.0);
        d.update(0.0);
        const double u = d.controlValue(0.5, d.feedbackGain);
        ASSERT_TRUE(std::fabs(left) < VeskTarrowModel::kFlushLevel && d.envelope == 0.0 && u < 0.0);
        ASSERT_FALSE(same(d.stepTimed(left, u), d.stepTimed(0.0, u))) << u;
        for (const bool pairs : {false, true})
            EXPECT_EQ(firstNearFlushMismatch(s, pairs), -1)
                << (pairs ? "in pairs" : "alone") << " " << s.release;
    }
}

namespace {
// The lanes may carry an envelope below the flush level from one update to
// the next, but never on down into subnormal numbers, whose arithmetic is
// slow: a decay from just above the flush level in one long run, at the
// lowest update rate and the fastest release, alone and in pairs.
__attribute__((target("avx2"))) bool lanesStayNormal(bool pairs) {
    SourceDynamics d;
    configureApproved(d, 0.5, 0.5, 0.0, 0.0, 8000.0, 1);
    d.envelope = d.fastEnvelope = d.slowEnvelope = -1.0000001e-20;
    VeskTarrowModel::EnvelopeLanes lanes(d);
    for (int i = 0; i < 400000; ++i) {
        if (pairs)
            lanes.updatePair(d, _mm_setzero_pd());
        else
            lanes.update(d, 0.0);
        alignas(32) double v[4];
        _mm256_store_pd(v, lanes.value);
        for (double x : v)
            if (x != 0.0 && std::fabs(x) < std::numeric_limits<double>::min()) return false;
    }
    lanes.storeTo(d);
    return d.envelope == 0.0 && d.fastEnvelope == 0.0 && d.slowEnvelope == 0.0;
}
}  // namespace

TEST(ModelLanes, EnvelopesNeverDecayIntoSubnormals) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "the CPU has no AVX2";
    EXPECT_TRUE(lanesStayNormal(false));
    EXPECT_TRUE(lanesStayNormal(true));
}

// A step towards 0 never grows an envelope's magnitude while every
// coefficient is at most 1, which the lanes' updatePair relies on: so at
// every update rate the engine runs (8 kHz and up) and every attack and
// release position, AUTO included.
TEST(ModelLanes, CoefficientsAreAtMostOneFrom8kHzUp) {
    for (double rate : {8000.0, 11025.0, 44100.0, 768000.0}) {
        for (int channels : {1, 2}) {
            for (int a = 0; a <= 10; ++a) {
                for (int r = 0; r <= 10; ++r) {
                    SourceDynamics d;
                    configureApproved(d, 0.5, 0.5, a / 10.0, r / 10.0, rate, channels);
                    for (double c :
                         {d.envelopeCoef[0], d.envelopeCoef[1], d.fastCoef[0], d.fastCoef[1], d.slowCoef}) {
                        EXPECT_TRUE(c >= 0.0 && c <= 1.0) << rate << " " << a << " " << r << ": " << c;
                    }
                }
            }
        }
    }
}
