// Places of the stepped controls on their printed scales, and focus labels.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/positions.h"

using zovador::manualIndex;
using zovador::manualNorm;
using zovador::manualPosition;

namespace {

struct PositionCase {
    uint32_t id;
    double normalized;
    double position;
};

class ManualPositionTable : public ::testing::TestWithParam<PositionCase> {};

TEST_P(ManualPositionTable, IsLinearInThePlainUnitBetweenStops) {
    const PositionCase c = GetParam();
    EXPECT_NEAR(manualPosition(c.id, c.normalized), c.position, 1e-12)
        << "id " << c.id << " value " << c.normalized;
}

// Six stops cut the scale into five equal parts, so a place is (stop + fraction) / 5. Attack at 20
// ms lies halfway between stops 4 and 5: (4 + 0.5) / 5 = 0.9. For the high-pass, off counts as 0
// Hz and the smallest value above it is already 20 Hz, 20/30 of the first part, so the place jumps
// from 0 to about 0.133.
INSTANTIATE_TEST_SUITE_P(
    Listed, ManualPositionTable,
    ::testing::Values(PositionCase{2, 1.0 / 3.0, 0.4},  // attack 1 ms, stop 2
                      PositionCase{2, 5.0 / 6.0, 0.9},  // attack 20 ms, between 10 and 30
                      PositionCase{3, 5.0 / 6.0, 0.7},  // release 1.2 s
                      PositionCase{4, 5.0 / 6.0, 1.0},  // ratio 20: past the last stop
                      PositionCase{4, 1.0, 1.0},        // ratio 40
                      PositionCase{5, 1e-9, ((20.0 + 165e-9) / 30.0) / 5.0},  // just above 20 Hz
                      PositionCase{5, 0.0, 0.0},                              // high-pass off
                      PositionCase{7, 0.5, 0.5},                              // oversampling 2x
                      PositionCase{7, 1.0, 1.0}, PositionCase{7, 0.0, 0.0},
                      PositionCase{3, 1.0 / 12.0, 0.2},         // release 0.2 s, stop 1
                      PositionCase{3, 0.5, (2.0 + 0.5) / 5.0},  // release 0.6 s
                      PositionCase{4, 7.0 / 12.0, 0.8}));       // ratio 5, stop 4

TEST(ManualPosition, EveryStopSitsAtItsPlace) {
    const struct {
        uint32_t id;
        const double* stops;
    } controls[] = {{2, zovador::attackManual},
                    {3, zovador::releaseManual},
                    {4, zovador::ratioManual},
                    {5, zovador::hpfManual}};
    for (const auto& c : controls) {
        for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(manualPosition(c.id, c.stops[k]), k / 5.0, 1e-12) << "id " << c.id;
            EXPECT_EQ(manualIndex(c.id, c.stops[k]), k) << "id " << c.id;
            // A stop's index must lead back to the table's own value bit for bit, so this is
            // compared exactly, while the computed place gets a tolerance.
            EXPECT_EQ(manualNorm(c.id, k), c.stops[k]) << "id " << c.id;
        }
    }
}

// Values are validated before they are placed: clamped to 0 to 1, NaN replaced by the control's
// default, switches snapped to one end.
TEST(ManualPosition, ControlsWithoutStopsGiveTheValidatedValue) {
    EXPECT_DOUBLE_EQ(manualPosition(0, 0.3), 0.3);
    EXPECT_DOUBLE_EQ(manualPosition(6, 1.7), 1.0);           // clamped
    EXPECT_DOUBLE_EQ(manualPosition(0, std::nan("")), 1.0);  // Threshold's default
    EXPECT_DOUBLE_EQ(manualPosition(10, 0.7), 1.0);          // a switch snaps
    EXPECT_DOUBLE_EQ(manualPosition(65536, 0.2), 0.0);       // bypass
    EXPECT_DOUBLE_EQ(manualPosition(11, 0.4), 0.4);          // makeup extension
    EXPECT_DOUBLE_EQ(manualPosition(12, 0.5), 0.0);          // no such parameter
    EXPECT_DOUBLE_EQ(manualPosition(0xffffffffu, 0.5), 0.0);
}

TEST(ManualPosition, StaysWithinTheScaleForAnyInput) {
    for (uint32_t id : {2u, 3u, 4u, 5u, 7u}) {
        for (double v :
             {-5.0, -1e-300, 0.0, 0.123, 0.999, 1.0, 3.0, double(NAN), double(INFINITY), -double(INFINITY)}) {
            const double p = manualPosition(id, v);
            EXPECT_TRUE(std::isfinite(p));
            EXPECT_GE(p, 0.0);
            EXPECT_LE(p, 1.0);
            const int32_t i = manualIndex(id, v);
            EXPECT_GE(i, 0);
            // Id 7 has three stops, 0 to 2; the other four controls have six.
            EXPECT_LE(i, id == 7 ? 2 : 5);
        }
    }
}

// For the six-stop controls the index is five times the place, rounded. 0.9 * 5 = 4.5 must give 5,
// where rounding halves to even would give 4, so this case tells the two rules apart.
TEST(ManualIndex, RoundsToTheNearestStopHalfUp) {
    EXPECT_EQ(manualIndex(3, 5.0 / 6.0), 4);  // 3.5 rounds up
    EXPECT_EQ(manualIndex(4, 1.0), 5);
    EXPECT_EQ(manualIndex(4, 5.0 / 6.0), 5);
    EXPECT_EQ(manualIndex(7, 0.5), 1);
    EXPECT_EQ(manualIndex(7, 0.3), 1);        // snaps to 2x first
    EXPECT_EQ(manualIndex(2, 5.0 / 6.0), 5);  // 4.5 rounds up
    EXPECT_EQ(manualIndex(5, 1e-9), 1);       // 0.667 of the way to 30 Hz
    EXPECT_EQ(manualIndex(5, 0.0), 0);
}

TEST(ManualIndex, ControlsWithoutStopsHaveNone) {
    for (uint32_t id : {0u, 1u, 6u, 8u, 9u, 10u, 11u, 12u, 65536u}) {
        EXPECT_EQ(manualIndex(id, 0.3), -1) << "id " << id;
    }
}

// A stop outside the scale is clamped: 9 acts as 5, -1 as 0. Controls without stops ignore the
// stop and give their default. High-pass stop 1 is 30 Hz on a range that starts at 20 Hz and spans
// 165: 10 / 165 = 0.0606.
TEST(ManualNorm, ClampsTheStopAndFallsBackToDefaults) {
    EXPECT_EQ(manualNorm(3, 9), 1.0);
    EXPECT_EQ(manualNorm(4, -1), 0.0);
    EXPECT_EQ(manualNorm(0, 3), 1.0);   // Threshold's default
    EXPECT_EQ(manualNorm(1, 0), 0.25);  // Makeup's default
    EXPECT_EQ(manualNorm(7, 1), 0.5);
    EXPECT_EQ(manualNorm(7, 5), 1.0);
    // The bypass id is far too large to index the defaults, so it has to be mapped to its entry,
    // 11.
    EXPECT_EQ(manualNorm(65536, 2), zovador::defaults[11]);
    EXPECT_EQ(manualNorm(12, 2), 0.0);  // no such parameter
    EXPECT_EQ(manualNorm(5, 1), 0.06060606060606061);
    EXPECT_EQ(manualNorm(4, 4), 0.5833333333333334);
}

TEST(FocusRect, LabelAreasOfTheControls) {
    // Each row holds x, y, width and height. They are whole numbers, which a float holds exactly,
    // so the comparisons need no tolerance.
    const float expected[8][4] = {{136, 548, 202, 36}, {524, 548, 147, 36},  {168, 900, 133, 35},
                                  {519, 900, 149, 35}, {179, 1245, 108, 35}, {559, 1245, 68, 35},
                                  {546, 1590, 81, 35}, {103, 1590, 270, 35}};
    for (int i = 0; i < 8; ++i) {
        const Gdiplus::RectF r = zovador::focusRect(i);
        EXPECT_EQ(r.x, expected[i][0]) << i;
        EXPECT_EQ(r.y, expected[i][1]) << i;
        EXPECT_EQ(r.width, expected[i][2]) << i;
        EXPECT_EQ(r.height, expected[i][3]) << i;
    }
}

TEST(FocusRect, OrdinalsOutsideTheTableGiveAnEmptyArea) {
    // -1 and 8 are the first ordinals beyond either end of the eight entries, where a bounds check
    // that is off by one would show.
    for (int i : {-1, 8, 1000}) {
        const Gdiplus::RectF r = zovador::focusRect(i);
        EXPECT_EQ(r.x, 0.0f);
        EXPECT_EQ(r.y, 0.0f);
        EXPECT_EQ(r.width, 0.0f);
        EXPECT_EQ(r.height, 0.0f);
    }
}

}  // namespace
