// The needle meter: scale anchors, tips, rotation and length for readings,
// and what drawMeter paints.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "panel/hardware.h"
#include "tests/panel/test_drawing_png.h"

using namespace Gdiplus;
using zovador::ApprovedHardware;
using zovador::NeedlePose;

namespace {

constexpr double kTol = 0.0006;  // the listed values are rounded to 0.001

struct Frame {
    std::unique_ptr<Bitmap> bm = Bitmap::create(827, 1902);
    const uint8_t* at(double x, double y) const {
        bm->flush();
        return bm->pixels() + size_t(y) * bm->stride + 4 * size_t(x);
    }
    std::vector<uint8_t> bytes() const {
        bm->flush();
        return std::vector<uint8_t>(bm->pixels(), bm->pixels() + size_t(bm->stride) * 1902);
    }
};

}  // namespace

TEST(NeedleGeometry, ListedReadings) {
    struct Case {
        double db;
        double tipX, tipY, rotation, length;
    };
    const Case cases[] = {
        {0.001, 198.049, 219.443, -42.777, 311.416}, {4.0, 277.53, 191.611, -27.242, 288.402},
        {10.0, 410.806, 178.234, 0.268, 269.793},    {20.0, 619.351, 219.606, 42.568, 310.15},
        {25.0, 619.351, 219.606, 42.568, 310.15},
    };
    for (const Case& c : cases) {
        const NeedlePose p = ApprovedHardware::needlePose(c.db);
        EXPECT_NEAR(p.tip.x, c.tipX, kTol) << c.db;
        EXPECT_NEAR(p.tip.y, c.tipY, kTol) << c.db;
        EXPECT_NEAR(p.rotation, c.rotation, kTol) << c.db;
        EXPECT_NEAR(p.length, c.length, kTol) << c.db;
        EXPECT_EQ(ApprovedHardware::needleTip(c.db).x, p.tip.x);
        EXPECT_EQ(ApprovedHardware::needleTip(c.db).y, p.tip.y);
    }
    const zovador::PanelPoint a = ApprovedHardware::needleScaleAnchor(0.001);
    EXPECT_NEAR(a.x, 215.627, kTol);
    EXPECT_NEAR(a.y, 238.441, kTol);
}

TEST(NeedleGeometry, AnchorsFollowThePrintedScale) {
    // 2 dB lies halfway between the 0 and 4 dB anchors.
    const zovador::PanelPoint half = ApprovedHardware::needleScaleAnchor(2.0);
    EXPECT_NEAR(half.x, 251.581, kTol);
    EXPECT_NEAR(half.y, 224.763, kTol);
    // Every 4 dB the anchor is the table entry mapped into the panel.
    for (int i = 0; i <= 5; ++i) {
        const zovador::PanelPoint p = ApprovedHardware::needleScaleAnchor(4.0 * i);
        EXPECT_NEAR(p.x, (zovador::meter::kScaleX[i] - 422.5) * 0.782 + 411.5, 1e-3) << i;
        EXPECT_NEAR(p.y, (zovador::meter::kScaleY[i] - 293.0) * 0.782 + 227.5, 1e-3) << i;
    }
    // The tip lies on the pivot-anchor line, beyond the anchor.
    for (double db : {0.5, 3.0, 7.7, 13.2, 19.9}) {
        const NeedlePose p = ApprovedHardware::needlePose(db);
        const double ax = p.anchor.x - 409.545, ay = p.anchor.y - 448.024;
        const double tx = p.tip.x - 409.545, ty = p.tip.y - 448.024;
        EXPECT_NEAR(ax * ty - ay * tx, 0.0, 0.05 * std::hypot(ax, ay)) << db;
        EXPECT_GT(std::hypot(tx, ty), std::hypot(ax, ay)) << db;
    }
}

TEST(NeedleGeometry, ReadingsAreSanitized) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const NeedlePose zero = ApprovedHardware::needlePose(0.0);
    for (double db : {-3.0, nan, std::numeric_limits<double>::infinity()}) {
        const NeedlePose p = ApprovedHardware::needlePose(db);
        EXPECT_EQ(p.tip.x, zero.tip.x);
        EXPECT_EQ(p.rotation, zero.rotation);
    }
    EXPECT_EQ(ApprovedHardware::needlePose(1e9).rotation, ApprovedHardware::needlePose(20.0).rotation);
}

class Meter : public ::testing::Test {
protected:
    void SetUp() override {
        // Clean face: opaque blue. Needle: opaque red.
        vesktest::writeSolidPng(dir.file("clean-needle-patch.png"), 172, 160, 0, 0, 255);
        vesktest::writeSolidPng(dir.file("lamp-2x-off.png"), 60, 62, 1, 1, 1);
        vesktest::writeSolidPng(dir.file("lamp-4x-on.png"), 56, 58, 1, 1, 1);
        vesktest::writeSolidPng(dir.file("os-button-pressed.png"), 74, 78, 1, 1, 1);
        vesktest::writeSolidPng(dir.file("needle-layer.png"), 20, 400, 255, 0, 0);
        vesktest::writeSolidPng(dir.file("ext-unlit.png"), 54, 54, 1, 1, 1);
        setResourceFolder(dir.path.c_str());
        ASSERT_TRUE(hw.load(nullptr));
        setResourceFolder(nullptr);
    }
    vesktest::TempFolder dir;
    ApprovedHardware hw;

    // Point at distance s (panel units) from the pivot towards the tip, and
    // an offset across the needle.
    static void along(const NeedlePose& p, double s, double across, double* x, double* y) {
        const double dx = p.tip.x - 409.545, dy = p.tip.y - 448.024, n = std::hypot(dx, dy);
        *x = 409.545 + dx / n * s - dy / n * across;
        *y = 448.024 + dy / n * s + dx / n * across;
    }
};

TEST_F(Meter, NothingAtRestOrForBadReadings) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double db : {0.0, -1.0, nan, std::numeric_limits<double>::infinity()}) {
        Frame f;
        Graphics g(f.bm->context);
        hw.drawMeter(g, db);
        EXPECT_EQ(g.depth, 0);
        const std::vector<uint8_t> b = f.bytes();
        EXPECT_EQ(std::count(b.begin(), b.end(), 0), long(b.size())) << db;
    }
}

TEST_F(Meter, FaceThenNeedleFromPivotToTipInsideTheWindow) {
    for (double db : {0.001, 4.0, 10.0, 17.3, 20.0}) {
        Frame f;
        Graphics g(f.bm->context);
        hw.drawMeter(g, db);
        EXPECT_EQ(g.depth, 0);
        const NeedlePose p = ApprovedHardware::needlePose(db);
        // The clean face covers its rectangle (where the needle is not).
        const uint8_t* corner = f.at(190, 336);
        if (db > 5.0) {
            EXPECT_EQ(corner[0], 255) << db;
            EXPECT_EQ(corner[2], 0) << db;
        }
        // Red along the needle up to just short of the tip, not past it.
        double x, y;
        along(p, p.length - 3.0, 0.0, &x, &y);
        EXPECT_GT(f.at(x, y)[2], 200) << db;
        along(p, p.length + 3.0, 0.0, &x, &y);
        EXPECT_LT(f.at(x, y)[2], 30) << db;
        // About 15.64 units wide: red 6 units across, not 10 units across.
        along(p, p.length - 40.0, 6.0, &x, &y);
        EXPECT_GT(f.at(x, y)[2], 200) << db;
        along(p, p.length - 40.0, 10.0, &x, &y);
        EXPECT_LT(f.at(x, y)[2], 30) << db;
        // Below the window the needle is clipped away.
        along(p, 60.0, 0.0, &x, &y);
        EXPECT_GT(y, 337.0);
        EXPECT_EQ(f.at(x, y)[3], 0) << db;
    }
}

TEST_F(Meter, FullScaleAndBeyondDrawTheSameNeedle) {
    Frame a, b;
    {
        Graphics g(a.bm->context);
        hw.drawMeter(g, 20.0);
    }
    {
        Graphics g(b.bm->context);
        hw.drawMeter(g, 25.0);
    }
    EXPECT_EQ(a.bytes(), b.bytes());
}

TEST_F(Meter, FaceWithoutNeedleImageStillDraws) {
    hw.images[4].reset();
    Frame f;
    Graphics g(f.bm->context);
    hw.drawMeter(g, 10.0);
    EXPECT_EQ(g.depth, 0);
    EXPECT_EQ(f.at(250, 300)[0], 255);
    EXPECT_EQ(f.at(410, 200)[3], 0);  // where the needle would be
}
