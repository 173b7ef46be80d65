// Pointer angles read off the printed scales.
#include <gtest/gtest.h>

#include <cmath>

#include "panel/dial.h"
#include "panel/geometry.h"
#include "panel/stops.h"

using zovador::approved::dialAngle;
using zovador::approved::knobGeometry;

namespace {

double angleOf(int knob, double v) {
    return dialAngle(knob, v, knobGeometry[knob].cx, knobGeometry[knob].cy);
}

struct AngleCase {
    int knob;
    double value;
    double degrees;
};

class DialAngleTable : public ::testing::TestWithParam<AngleCase> {};

TEST_P(DialAngleTable, MatchesThePrintedScale) {
    const AngleCase c = GetParam();
    EXPECT_NEAR(angleOf(c.knob, c.value), c.degrees, 0.0005) << "knob " << c.knob << " value " << c.value;
}

// Threshold, Makeup (makeup position (dB + 5) / 35) and Mix: the three
// anchor marks and points between them.
INSTANTIATE_TEST_SUITE_P(Continuous, DialAngleTable,
                         ::testing::Values(AngleCase{0, 0.0, 124.986}, AngleCase{0, 0.5, 270.718},
                                           AngleCase{0, 1.0, 416.838}, AngleCase{0, 0.25, 197.852},
                                           AngleCase{1, 0.0, 123.181}, AngleCase{1, 1.0 / 7.0, 182.899},
                                           AngleCase{1, 4.0 / 7.0, 299.568}, AngleCase{1, 1.0, 416.237},
                                           AngleCase{6, 0.0, 145.941}, AngleCase{6, 0.5, 271.043},
                                           AngleCase{6, 1.0, 394.372}));

INSTANTIATE_TEST_SUITE_P(AttackStops, DialAngleTable,
                         ::testing::Values(AngleCase{2, zovador::attackManual[0], 196.219},
                                           AngleCase{2, zovador::attackManual[1], 225.506},
                                           AngleCase{2, zovador::attackManual[2], 253.440},
                                           AngleCase{2, zovador::attackManual[3], 283.866},
                                           AngleCase{2, zovador::attackManual[4], 313.004},
                                           AngleCase{2, zovador::attackManual[5], 342.991}));

INSTANTIATE_TEST_SUITE_P(ReleaseStops, DialAngleTable,
                         ::testing::Values(AngleCase{3, zovador::releaseManual[0], 196.356},
                                           AngleCase{3, zovador::releaseManual[1], 225.198},
                                           AngleCase{3, zovador::releaseManual[2], 253.517},
                                           AngleCase{3, zovador::releaseManual[3], 284.161},
                                           AngleCase{3, zovador::releaseManual[4], 313.663},
                                           AngleCase{3, zovador::releaseManual[5], 343.378}));

INSTANTIATE_TEST_SUITE_P(HighPassStops, DialAngleTable,
                         ::testing::Values(AngleCase{5, zovador::hpfManual[0], 197.183},
                                           AngleCase{5, zovador::hpfManual[1], 228.825},
                                           AngleCase{5, zovador::hpfManual[2], 258.188},
                                           AngleCase{5, zovador::hpfManual[3], 287.953},
                                           AngleCase{5, zovador::hpfManual[4], 315.874},
                                           AngleCase{5, zovador::hpfManual[5], 344.179}));

// Ratio choices 1.5, 2, 3, 4, 5, 10 on the stops; 20 and 40 beyond the last.
INSTANTIATE_TEST_SUITE_P(RatioChoices, DialAngleTable,
                         ::testing::Values(AngleCase{4, 0.0, 194.261}, AngleCase{4, 1.0 / 6.0, 224.473},
                                           AngleCase{4, 1.0 / 3.0, 253.900}, AngleCase{4, 0.5, 284.354},
                                           AngleCase{4, 7.0 / 12.0, 314.782},
                                           AngleCase{4, 2.0 / 3.0, 345.639}, AngleCase{4, 5.0 / 6.0, 375.639},
                                           AngleCase{4, 1.0, 405.639}));

TEST(DialAngle, ValuesBetweenStopsInterpolateBetweenTheirStops) {
    // Attack 20 ms lies halfway between the 10 ms and 30 ms stops.
    const double a = angleOf(2, 5.0 / 6.0);
    EXPECT_NEAR(a, 0.5 * (313.004 + 342.991), 0.001);
    // Release 1.2 s lies halfway between the 0.8 s and 1.6 s stops.
    EXPECT_NEAR(angleOf(3, 5.0 / 6.0), 0.5 * (284.161 + 313.663), 0.001);
    // The high-pass knob is continuous between its stops: 45 Hz sits halfway
    // between 30 Hz and 60 Hz.
    const double v45 = (45.0 - 20.0) / 165.0;
    EXPECT_NEAR(angleOf(5, v45), 0.5 * (228.825 + 258.188), 0.001);
}

TEST(DialAngle, RatioSnapsToTheNearestChoiceLaterOnTies) {
    EXPECT_NEAR(angleOf(4, 0.25), 253.900, 0.0005);  // halfway 2:1 / 3:1 -> 3:1
    EXPECT_NEAR(angleOf(4, 0.2), 224.473, 0.0005);   // nearer 2:1
    EXPECT_NEAR(angleOf(4, -3.0), 194.261, 0.0005);  // clamped to 1.5:1
    EXPECT_NEAR(angleOf(4, 7.0), 405.639, 0.0005);   // clamped to 40:1
}

TEST(DialAngle, OutOfRangeAndNonFiniteValues) {
    // Threshold: non-finite goes to the top of the scale, out of range clamps.
    EXPECT_NEAR(angleOf(0, std::nan("")), 416.838, 0.0005);
    EXPECT_NEAR(angleOf(0, -1.0), 124.986, 0.0005);
    EXPECT_NEAR(angleOf(0, 2.0), 416.838, 0.0005);
    // Ratio: non-finite shows 2:1.
    EXPECT_NEAR(angleOf(4, std::nan("")), 224.473, 0.0005);
    // Makeup and Mix: non-finite stays non-finite (nothing is drawn).
    EXPECT_FALSE(std::isfinite(angleOf(1, std::nan(""))));
    EXPECT_FALSE(std::isfinite(angleOf(6, std::nan(""))));
    // Infinities run to the ends of the scale.
    EXPECT_NEAR(angleOf(6, INFINITY), 394.372, 0.0005);
    EXPECT_NEAR(angleOf(1, -INFINITY), 123.181, 0.0005);
    // Makeup and Mix clamp beyond their ends.
    EXPECT_NEAR(angleOf(1, -1.0), 123.181, 0.0005);
    EXPECT_NEAR(angleOf(6, 1.5), 394.372, 0.0005);
    // Stepped knobs validate like their laws: always finite, inside the sweep.
    for (int knob : {2, 3, 5}) {
        const double a = angleOf(knob, std::nan(""));
        EXPECT_TRUE(std::isfinite(a));
        EXPECT_GE(a, 190.0);
        EXPECT_LE(a, 346.0);
    }
}

TEST(DialAngle, ReleaseDefaultIsCloseToThePhotographedPointer) {
    EXPECT_NEAR(angleOf(3, zovador::defaults[3]), 343.378, 0.0005);
    EXPECT_NEAR(angleOf(3, zovador::defaults[3]), knobGeometry[3].photoAngle, 1.0);
}

TEST(DialAngle, AnglesRiseWithTheValue) {
    for (int knob = 0; knob < 7; ++knob) {
        double previous = -1e9;
        for (int i = 0; i <= 200; ++i) {
            const double a = angleOf(knob, i / 200.0);
            EXPECT_GE(a, previous - 1e-9) << "knob " << knob << " at " << i / 200.0;
            previous = a;
        }
    }
}

TEST(DialAngle, KnobOutsideThePanelGivesNoAngle) {
    EXPECT_FALSE(std::isfinite(dialAngle(7, 0.5, 0.0, 0.0)));
    EXPECT_FALSE(std::isfinite(dialAngle(-1, 0.5, 0.0, 0.0)));
}

}  // namespace
