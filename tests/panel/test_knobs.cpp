// Knob lighting model, patches and rendering on synthetic panels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "knobs_fixtures.h"
#include "panel/knobs.h"

using namespace knobs_test;
using zovador::approved::Bgr;

namespace {

double luminance(double b, double g, double r) { return 0.0722 * b + 0.7152 * g + 0.2126 * r; }

// ---------------------------------------------------------------- sampling

TEST(KnobPhotograph, InterpolatesBetweenPixelCentresAndClampsAtTheEdges) {
    Knobs k;
    fillSource(k, [](int x, int y, uint8_t* p) {
        p[0] = uint8_t(x % 200);
        p[1] = uint8_t(y % 200);
        p[2] = 7;
    });
    Bgr c = k.photograph(10.5, 20.5);  // centre of pixel (10, 20)
    EXPECT_DOUBLE_EQ(c[0], 10.0);
    EXPECT_DOUBLE_EQ(c[1], 20.0);
    EXPECT_DOUBLE_EQ(c[2], 7.0);
    c = k.photograph(11.0, 20.75);
    EXPECT_DOUBLE_EQ(c[0], 10.5);
    EXPECT_DOUBLE_EQ(c[1], 20.25);
    c = k.photograph(-50.0, -3.0);  // clamps to pixel (0, 0)
    EXPECT_DOUBLE_EQ(c[0], 0.0);
    EXPECT_DOUBLE_EQ(c[1], 0.0);
    c = k.photograph(1e9, 1e9);  // clamps to the last pixel
    EXPECT_DOUBLE_EQ(c[0], double((kW - 1) % 200));
    EXPECT_DOUBLE_EQ(c[1], double((kH - 1) % 200));
}

TEST(KnobPhotograph, ReadsNothingWithoutASource) {
    Knobs k;
    const Bgr c = k.photograph(100.0, 100.0);
    EXPECT_EQ(c[0] + c[1] + c[2], 0.0);
    k.sourceWidth = kW;  // a size that does not match the (empty) copy
    k.sourceHeight = kH;
    EXPECT_EQ(k.photograph(5.0, 5.0)[0], 0.0);
    fillSource(k, uniform(9, 9, 9));
    EXPECT_EQ(k.photograph(NAN, 5.0)[0], 0.0);
}

// ----------------------------------------------------------------- solving

TEST(KnobSolve, SolvesWithRowExchanges) {
    // A system whose first pivot is zero: it needs row exchanges.
    const double a[7][7] = {{0, 2, 0, 0, 0, 0, 1}, {3, 0, 0, 1, 0, 0, 0}, {0, 0, 4, 0, 0, 0, 0},
                            {1, 0, 0, 5, 0, 0, 0}, {0, 1, 0, 0, 6, 0, 0}, {0, 0, 0, 0, 0, 7, 0},
                            {0, 0, 1, 0, 0, 0, 8}};
    const double x[7][3] = {{1, 2, 3},  {-1, 0, 1}, {2, 2, 2}, {0.5, -0.5, 0},
                            {3, 1, -2}, {-4, 4, 0}, {1, 1, 1}};
    double m[7][10] = {};
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 7; ++c) m[r][c] = a[r][c];
        for (int ch = 0; ch < 3; ++ch) {
            for (int c = 0; c < 7; ++c) m[r][7 + ch] += a[r][c] * x[c][ch];
        }
    }
    Knobs::Band band{};
    ASSERT_TRUE(Knobs::solve(m, band));
    for (int j = 0; j < 7; ++j) {
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(band.term[j][ch], x[j][ch], 1e-12) << j;
    }
}

TEST(KnobSolve, ReportsASingularSystem) {
    double m[7][10] = {};
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 7; ++c) m[r][c] = (r == c) ? 2.0 : 0.1;
        m[r][7] = 1.0;
    }
    for (int r = 0; r < 7; ++r) m[r][4] = 0.0;  // a zero column
    Knobs::Band band{};
    EXPECT_FALSE(Knobs::solve(m, band));

    double tiny[7][10] = {};
    for (int r = 0; r < 7; ++r) tiny[r][r] = 1e-9;  // every pivot below 1e-8
    EXPECT_FALSE(Knobs::solve(tiny, band));
}

// ----------------------------------------------------------------- fitting

TEST(KnobFit, UniformColourGivesNeutralLight) {
    Knobs k;
    fillSource(k, uniform(40, 80, 120));
    for (int knob = 0; knob < 7; ++knob) {
        ASSERT_TRUE(k.fit(knob));
        for (int i = 0; i < Knobs::kBands; ++i) {
            const Knobs::Band& b = k.bands[knob][i];
            EXPECT_NEAR(b.term[0][0], 40.0, 1e-9);
            EXPECT_NEAR(b.term[0][1], 80.0, 1e-9);
            EXPECT_NEAR(b.term[0][2], 120.0, 1e-9);
            for (int j = 1; j < 7; ++j) {
                for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(b.term[j][ch], 0.0, 1e-9);
            }
        }
        const auto& g = knobGeometry[knob];
        for (double t = 0.0; t < 360.0; t += 17.0) {
            for (double rho : {0.1, 0.5, 0.97, 1.3}) {
                const double x = g.cx + rho * g.rx * std::cos(t * kPi / 180.0);
                const double y = g.cy + rho * g.ry * std::sin(t * kPi / 180.0);
                const Bgr l = k.illumination(knob, x, y);
                EXPECT_NEAR(l[0], 1.0, 1e-9);
                EXPECT_EQ(l[0], l[1]);
                EXPECT_EQ(l[1], l[2]);
            }
        }
    }
}

// Channels rising by one step per pixel column (restarting between the
// left and the right knobs): on a ring of normalized radius f the
// photograph reads c0 + f rx cos(theta), the same amplitude on every
// channel.
Painter columnGradient() {
    return [](int x, int, uint8_t* p) {
        const int base = x < 413 ? x - 100 : x - 460;
        p[0] = uint8_t(std::clamp(base, 0, 255));
        p[1] = uint8_t(std::clamp(base + 20, 0, 255));
        p[2] = uint8_t(std::clamp(base - 20, 0, 255));
    };
}

TEST(KnobFit, RecoversACosineVariation) {
    Knobs k;
    fillSource(k, columnGradient());
    ASSERT_TRUE(k.fit(0));
    const auto& g = knobGeometry[0];
    const double c0[3] = {g.cx - 100.5, g.cx - 80.5, g.cx - 120.5};  // left-hand knob
    // Rings 9 to 29 are smoothed only among fitted rings of a linear
    // sequence, which the symmetric weights leave unchanged.
    for (int i = 9; i <= 29; ++i) {
        const double a = (i + 0.5) / 36.0 * g.rx;
        const Knobs::Band& b = k.bands[0][i];
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(b.term[0][ch], c0[ch], 1e-6) << "ring " << i;
            EXPECT_NEAR(b.term[1][ch], a, 1e-6) << "ring " << i;
            for (int j = 2; j < 7; ++j) EXPECT_NEAR(b.term[j][ch], 0.0, 1e-6) << "ring " << i;
        }
        // At phi = 0 on the ring centre the factor is 1 + a / mean luminance.
        const double rho = (i + 0.5) / 36.0;
        const Bgr l = k.illumination(0, g.cx + rho * g.rx, g.cy);
        const double expected = 1.0 + a / std::max(luminance(c0[0], c0[1], c0[2]), 12.0);
        EXPECT_NEAR(l[0], std::clamp(expected, 0.55, 1.65), 1e-6) << "ring " << i;
        // And 1 - a / mean at phi = 180.
        const Bgr d = k.illumination(0, g.cx - rho * g.rx, g.cy);
        EXPECT_NEAR(d[0], std::clamp(2.0 - expected, 0.55, 1.65), 1e-6) << "ring " << i;
    }
}

TEST(KnobFit, SmoothsAcrossRingsWithWeightsOneTwoThreeTwoOneOnEachSideOfTheSplit) {
    // Over the column gradient each fitted ring's cosine term is its radius
    // along x, (i + 0.5) / 36 x rx, and the inner rings (too small to fit)
    // carry none: a sequence with a kink at ring 7 and a cut at the split
    // between rings 31 and 32, where the weights decide every value.
    for (int knob : {0, 3}) {
        Knobs k;
        fillSource(k, columnGradient());
        ASSERT_TRUE(k.fit(knob));
        const auto& g = knobGeometry[knob];
        double fitted[36];
        for (int i = 0; i < 36; ++i) {
            const double f = (i + 0.5) / 36.0;
            fitted[i] = f * std::min(g.rx, g.ry) < 14.0 ? 0.0 : f * g.rx;
        }
        ASSERT_EQ(fitted[6], 0.0);
        ASSERT_GT(fitted[7], 0.0);
        for (int j = 0; j < 36; ++j) {
            const int lo = j < 32 ? 0 : 32, hi = j < 32 ? 31 : 35;
            double sum = 0.0, weights = 0.0;
            for (int b = std::max(j - 2, lo); b <= std::min(j + 2, hi); ++b) {
                const double w = 3.0 - std::abs(b - j);
                sum += w * fitted[b];
                weights += w;
            }
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_NEAR(k.bands[knob][j].term[1][ch], sum / weights, 1e-6)
                    << "knob " << knob << " ring " << j;
                for (int t = 2; t < 7; ++t) EXPECT_NEAR(k.bands[knob][j].term[t][ch], 0.0, 1e-6);
            }
        }
    }
}

TEST(KnobFit, InnerRingsCarryTheCentreColourWithoutVariation) {
    Knobs k;
    fillSource(k, columnGradient());
    for (int knob = 0; knob < 7; ++knob) {
        ASSERT_TRUE(k.fit(knob));
        const Bgr centre = k.photograph(knobGeometry[knob].cx, knobGeometry[knob].cy);
        // Rings 0-6 are too small to fit; smoothing reaches rings 0-4 only
        // from other inner rings.
        for (int i = 0; i <= 4; ++i) {
            const Knobs::Band& b = k.bands[knob][i];
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_NEAR(b.term[0][ch], centre[ch], 1e-9) << knob << " ring " << i;
                for (int j = 1; j < 7; ++j) EXPECT_EQ(b.term[j][ch], 0.0);
            }
        }
        // Ring 7 is fitted and sees the gradient.
        EXPECT_GT(k.bands[knob][7].term[1][0], 5.0) << knob;
    }
}

// A bright mark 10 units wide from 3 units beyond the centre out past the
// rim, in direction `degrees`, over the column gradient.
Painter gradientWithMark(int knob, double degrees) {
    const auto& g = knobGeometry[knob];
    const double a = degrees * kPi / 180.0;
    const Painter base = columnGradient();
    return [=](int x, int y, uint8_t* p) {
        base(x, y, p);
        const double dx = x + 0.5 - g.cx, dy = y + 0.5 - g.cy;
        const double along = dx * std::cos(a) + dy * std::sin(a);
        const double across = dy * std::cos(a) - dx * std::sin(a);
        if (along >= 3.0 && along <= 1.2 * g.rx && std::fabs(across) <= 5.0) p[0] = p[1] = p[2] = 250;
    };
}

TEST(KnobFit, ExcludesThePointerStrip) {
    for (int knob : {0, 1, 4, 6}) {
        Knobs plain, marked, elsewhere;
        fillSource(plain, columnGradient());
        fillSource(marked, gradientWithMark(knob, knobGeometry[knob].photoAngle));
        fillSource(elsewhere, gradientWithMark(knob, knobGeometry[knob].photoAngle + 90.0));
        ASSERT_TRUE(plain.fit(knob));
        ASSERT_TRUE(marked.fit(knob));
        ASSERT_TRUE(elsewhere.fit(knob));
        EXPECT_EQ(std::memcmp(plain.bands[knob], marked.bands[knob], sizeof plain.bands[knob]), 0)
            << "knob " << knob;
        // The same mark off the pointer direction is taken for lighting.
        EXPECT_GT(std::fabs(elsewhere.bands[knob][20].term[0][0] - plain.bands[knob][20].term[0][0]), 1.0);
    }
}

TEST(KnobFit, RefusesAKnobOutsideThePanel) {
    Knobs k;
    fillSource(k, uniform(1, 2, 3));
    EXPECT_FALSE(k.fit(-1));
    EXPECT_FALSE(k.fit(7));
}

// ------------------------------------------------------------ illumination

// Sets every ring of knob 0 to mean `mean` (all channels) and a cos phi term
// of `a`, except ring 34 which gets `a34`.
void setRings(Knobs& k, double mean, double a, double a34) {
    for (int i = 0; i < Knobs::kBands; ++i) {
        Knobs::Band& b = k.bands[0][i];
        std::memset(&b, 0, sizeof b);
        for (int ch = 0; ch < 3; ++ch) {
            b.term[0][ch] = mean;
            b.term[1][ch] = (i == 34) ? a34 : a;
        }
    }
}

TEST(KnobIllumination, IsNeutralAtTheCentreAndFadesInTowardsIt) {
    Knobs k;
    setRings(k, 100.0, 20.0, 20.0);
    const auto& g = knobGeometry[0];
    EXPECT_EQ(k.illumination(0, g.cx, g.cy)[0], 1.0);
    // Within 16 % of the radius the variation fades in linearly.
    EXPECT_NEAR(k.illumination(0, g.cx + 0.08 * g.rx, g.cy)[0], 1.0 + 0.5 * 20.0 / 100.0, 1e-12);
    EXPECT_NEAR(k.illumination(0, g.cx + 0.5 * g.rx, g.cy)[0], 1.2, 1e-12);
    EXPECT_NEAR(k.illumination(0, g.cx, g.cy + 0.5 * g.ry)[0], 1.0, 1e-12);  // cos 90 = 0
}

TEST(KnobIllumination, StaysWithinItsBounds) {
    Knobs k;
    setRings(k, 100.0, 500.0, 500.0);
    const auto& g = knobGeometry[0];
    EXPECT_EQ(k.illumination(0, g.cx + 0.5 * g.rx, g.cy)[0], 1.65);
    EXPECT_EQ(k.illumination(0, g.cx - 0.5 * g.rx, g.cy)[0], 0.55);
    // A dark mean never divides by less than 12.
    setRings(k, 2.0, 1.2, 1.2);
    EXPECT_NEAR(k.illumination(0, g.cx + 0.5 * g.rx, g.cy)[0], 1.1, 1e-12);
    // Non-finite rings or points never produce a non-finite factor.
    setRings(k, 100.0, NAN, NAN);
    EXPECT_EQ(k.illumination(0, g.cx + 0.5 * g.rx, g.cy)[0], 1.0);
    EXPECT_EQ(k.illumination(0, NAN, g.cy)[0], 1.0);
    EXPECT_EQ(k.illumination(9, g.cx, g.cy)[0], 1.0);
}

TEST(KnobIllumination, UsesTheLastRingUnblendedAtAndBeyondTheRim) {
    Knobs k;
    setRings(k, 100.0, 30.0, -10.0);
    const auto& g = knobGeometry[0];
    for (double rho : {35.5 / 36.0, 0.999, 1.0, 1.5, 40.0}) {
        EXPECT_NEAR(k.illumination(0, g.cx + rho * g.rx, g.cy)[0], 1.3, 1e-12) << rho;
    }
    // Between the centres of rings 34 and 35 the two blend.
    EXPECT_NEAR(k.illumination(0, g.cx + 35.0 / 36.0 * g.rx, g.cy)[0], 1.0 + 10.0 / 100.0, 1e-12);
}

// ----------------------------------------------------------------- patches

struct Prepared {
    std::unique_ptr<Gdiplus::Bitmap> panel;
    Knobs knobs;
};

TEST(KnobPatches, RectanglesAtScaleOne) {
    Knobs k;
    auto panel = makePanel(uniform(100, 100, 100));
    ASSERT_TRUE(k.prepare(*panel, 1.0, 1.0));
    const int expected[7][4] = {{159, 633, 148, 151}, {520, 633, 147, 151},  {155, 993, 158, 160},
                                {515, 993, 157, 160}, {158, 1335, 151, 156}, {516, 1335, 151, 156},
                                {510, 1678, 144, 148}};
    for (int i = 0; i < 7; ++i) {
        const Knobs::Patch& p = k.patches[i];
        EXPECT_EQ(p.x, expected[i][0]) << i;
        EXPECT_EQ(p.y, expected[i][1]) << i;
        EXPECT_EQ(p.width, expected[i][2]) << i;
        EXPECT_EQ(p.height, expected[i][3]) << i;
        ASSERT_TRUE(p.image);
        EXPECT_EQ(p.image->width, p.width);
        EXPECT_EQ(p.image->height, p.height);
        EXPECT_EQ(p.image->pixels(), p.pixels.data());
        EXPECT_EQ(p.albedo.size(), size_t(p.width) * p.height * 3u);
        EXPECT_EQ(p.mask.size(), size_t(p.width) * p.height);
        EXPECT_EQ(p.angle, 10000.0);
    }
}

TEST(KnobPatches, ScaleOneSamplesOncePerPixel) {
    Knobs k;
    auto panel = makePanel(knobPicture());
    ASSERT_TRUE(k.prepare(*panel, 1.0, 1.0));
    const Knobs::Patch& p = k.patches[0];
    const auto& g = knobGeometry[0];
    for (int i = 0; i < p.height; i += 7) {
        for (int j = 0; j < p.width; j += 5) {
            const double ax = p.x + j + 0.5, ay = p.y + i + 0.5;
            const size_t at = size_t(i) * p.width + j;
            const double light = k.illumination(0, ax, ay)[0];
            EXPECT_FLOAT_EQ(p.light[at * 3], float(light));
            const Bgr c = k.photograph(ax, ay);
            for (int ch = 0; ch < 3; ++ch) EXPECT_FLOAT_EQ(p.albedo[at * 3 + ch], float(c[ch] / light));
            // Coverage: about the distance inside the rim in pixels.
            const double e =
                std::min(g.rx, g.ry) * (1.0 - std::hypot((ax - g.cx) / g.rx, (ay - g.cy) / g.ry));
            const int m = e < 0.0 ? 0 : int(std::min(e, 1.0) * 255.0 + 0.5);
            EXPECT_EQ(int(p.mask[at]), m);
        }
    }
    // Corners lie outside the disc, the middle is fully covered.
    EXPECT_EQ(p.mask[0], 0);
    EXPECT_EQ(p.mask[size_t(p.height / 2) * p.width + p.width / 2], 255);
}

TEST(KnobPatches, DefaultFrameSupersamplesThreeByThree) {
    Knobs k;
    auto panel = makePanel(knobPicture());
    const double sx = 319.0 / 827.0, sy = 733.0 / 1902.0;
    ASSERT_TRUE(k.prepare(*panel, sx, sy));
    const Knobs::Patch& p = k.patches[0];
    EXPECT_EQ(p.x, 60);
    EXPECT_EQ(p.y, 243);
    EXPECT_EQ(p.width, 59);
    EXPECT_EQ(p.height, 60);
    for (int i : {10, 30, 45}) {
        for (int j : {12, 29, 50}) {
            const double ax = (p.x + j + 0.5) / sx, ay = (p.y + i + 0.5) / sy;
            double expected[3] = {0, 0, 0};
            for (int l = 0; l < 3; ++l) {
                for (int m = 0; m < 3; ++m) {
                    const double kx = ax + ((m + 0.5) / 3.0 - 0.5) / sx;
                    const double ky = ay + ((l + 0.5) / 3.0 - 0.5) / sy;
                    const Bgr c = k.photograph(kx, ky);
                    const double lk = k.illumination(0, kx, ky)[0];
                    for (int ch = 0; ch < 3; ++ch) expected[ch] += c[ch] / lk / 9.0;
                }
            }
            const size_t at = size_t(i) * p.width + j;
            for (int ch = 0; ch < 3; ++ch) EXPECT_FLOAT_EQ(p.albedo[at * 3 + ch], float(expected[ch]));
        }
    }
}

TEST(KnobPatches, BuildingNeedsAScale) {
    Knobs k;
    EXPECT_FALSE(k.buildPatch(0));  // no scale yet
    k.scaleX = k.scaleY = 1.0;
    EXPECT_FALSE(k.buildPatch(7));
    EXPECT_FALSE(k.buildPatch(-1));
    k.scaleX = 1e9;  // no frame is that large
    EXPECT_FALSE(k.buildPatch(0));
    EXPECT_FALSE(k.patches[0].image);
}

// ----------------------------------------------------------------- prepare

TEST(KnobPrepare, RefusesBadScalesAndPanels) {
    Knobs k;
    auto panel = makePanel(uniform(10, 10, 10));
    for (double s : {0.0, -1.0, double(NAN), double(INFINITY)}) {
        EXPECT_FALSE(k.prepare(*panel, s, 1.0)) << s;
        EXPECT_FALSE(k.prepare(*panel, 1.0, s)) << s;
    }
    auto small = Gdiplus::Bitmap::create(826, 1902);
    EXPECT_FALSE(k.prepare(*small, 1.0, 1.0));
    EXPECT_EQ(k.fittedFrom, nullptr);
    EXPECT_TRUE(k.source.empty());
}

TEST(KnobPrepare, FitsOncePerPanelAndRebuildsPerScale) {
    Knobs k;
    auto panel = makePanel(knobPicture());
    ASSERT_TRUE(k.prepare(*panel, 1.0, 1.0));
    EXPECT_EQ(k.fittedFrom, panel.get());
    // The panel is read in place, not copied.
    EXPECT_TRUE(k.source.empty());
    const uint8_t* px = panel->pixels() + (size_t(700) * kW + 230) * 4u;
    EXPECT_EQ(k.photograph(230.5, 700.5), (Bgr{double(px[0]), double(px[1]), double(px[2])}));
    const Gdiplus::Bitmap* image = k.patches[3].image.get();

    // Same panel, same scale: nothing is done.
    k.render(3, 100.0);
    ASSERT_TRUE(k.prepare(*panel, 1.0, 1.0));
    EXPECT_EQ(k.patches[3].image.get(), image);
    EXPECT_EQ(k.patches[3].angle, 100.0);

    // A new scale rebuilds the patches from the model as it stands.
    const double marker = 1234.5;
    k.bands[2][20].term[0][0] = marker;
    ASSERT_TRUE(k.prepare(*panel, 2.0, 2.0));
    EXPECT_EQ(k.bands[2][20].term[0][0], marker);  // not refitted
    EXPECT_EQ(k.patches[3].angle, 10000.0);
    EXPECT_EQ(k.patches[3].width, 311);  // ceil(1340.45) - floor(1032.85) + 2

    // Another panel object: refitted.
    auto other = makePanel(knobPicture());
    ASSERT_TRUE(k.prepare(*other, 2.0, 2.0));
    EXPECT_NE(k.bands[2][20].term[0][0], marker);
    EXPECT_EQ(k.fittedFrom, other.get());
}

// A model fitted once and adopted by other Knobs (the editors of one
// process) draws exactly like each one's own fit, and their patches share
// one basis per knob and scale through the bank.
TEST(KnobPrepare, AdoptedModelAndBankedPatchesDrawLikeAnOwnFit) {
    auto panel = makePanel(knobPicture());
    Knobs own;
    ASSERT_TRUE(own.prepare(*panel, 1.0, 1.0));

    Knobs fitted;
    ASSERT_TRUE(fitted.fitPanel(*panel));
    EXPECT_FALSE(fitted.patches[0].image);
    zovador::approved::PatchBank bank;
    Knobs a, b;
    for (Knobs* k : {&a, &b}) {
        k->bank = &bank;
        ASSERT_TRUE(k->adoptModel(fitted));
        ASSERT_TRUE(k->prepare(*panel, 1.0, 1.0));
        EXPECT_TRUE(k->source.empty());
        EXPECT_EQ(std::memcmp(k->bands, own.bands, sizeof own.bands), 0);
    }
    for (int knob = 0; knob < 7; ++knob) {
        EXPECT_EQ(a.patches[knob].albedo.data(), b.patches[knob].albedo.data()) << knob;
        std::vector<uint8_t> mine(size_t(kW) * kH * 4u, 7), theirs(mine);
        own.drawPixels(mine, kW, kH, knob, 100.0);
        a.drawPixels(theirs, kW, kH, knob, 100.0);
        EXPECT_TRUE(mine == theirs) << knob;
    }
    // The bank keeps the latest basis of a knob; an older scale goes once
    // no patch uses it.
    const size_t atOne = bank.bytes();
    EXPECT_GT(atOne, 0u);
    ASSERT_TRUE(a.prepare(*panel, 2.0, 2.0));
    ASSERT_TRUE(b.prepare(*panel, 2.0, 2.0));
    size_t basesAtTwo = 0;
    for (const auto& p : a.patches)
        basesAtTwo += (p.albedo.size() + p.light.size()) * sizeof(float) + p.mask.size();
    EXPECT_EQ(bank.bytes(), basesAtTwo) << "the bases of scale 1 are gone";
    const size_t atTwo = bank.bytes();
    a.reset();
    b.reset();
    EXPECT_EQ(bank.bytes(), atTwo) << "the latest stays for the next opening";
    Knobs c;
    c.bank = &bank;
    ASSERT_TRUE(c.adoptModel(fitted));
    ASSERT_TRUE(c.prepare(*panel, 2.0, 2.0));
    EXPECT_EQ(bank.bytes(), atTwo) << "found, not built again";
    EXPECT_FALSE(Knobs().adoptModel(Knobs())) << "nothing fitted to adopt";
}

TEST(KnobPrepare, ResetDropsPatchesAndSourceButKeepsTheModel) {
    Knobs k;
    auto panel = makePanel(knobPicture());
    ASSERT_TRUE(k.prepare(*panel, 1.0, 1.0));
    k.render(0, 10.0);
    const double ring = k.bands[4][18].term[1][1];
    k.reset();
    EXPECT_TRUE(k.source.empty());
    EXPECT_EQ(k.scaleX, 0.0);
    EXPECT_EQ(k.scaleY, 0.0);
    EXPECT_EQ(k.fittedFrom, nullptr);
    for (const auto& p : k.patches) {
        EXPECT_FALSE(p.image);
        EXPECT_TRUE(p.albedo.empty());
        EXPECT_TRUE(p.light.empty());
        EXPECT_TRUE(p.pixels.empty());
        EXPECT_TRUE(p.mask.empty());
    }
    EXPECT_EQ(k.patches[0].angle, 10.0);
    EXPECT_EQ(k.bands[4][18].term[1][1], ring);

    std::vector<uint8_t> frame(size_t(kW) * kH * 4u, 3);
    k.drawPixels(frame, kW, kH, 0, 100.0);  // no patch: nothing drawn
    for (uint8_t b : frame) ASSERT_EQ(b, 3);
    k.render(0, 50.0);  // no patch: ignored
    EXPECT_EQ(k.patches[0].angle, 10.0);

    // The next prepare fits again, even with the same panel object.
    k.bands[4][18].term[1][1] = -999.0;
    ASSERT_TRUE(k.prepare(*panel, 1.0, 1.0));
    EXPECT_EQ(k.bands[4][18].term[1][1], ring);
}

// --------------------------------------------------------------- rendering

class KnobRendering : public ::testing::Test {
protected:
    void SetUp() override {
        panel = makePanel(knobPicture());
        ASSERT_TRUE(knobs.prepare(*panel, 1.0, 1.0));
    }
    // The photograph itself, as the editor's frame holds it before knobs
    // are drawn over it.
    std::vector<uint8_t> background() const {
        panel->flush();
        return std::vector<uint8_t>(panel->pixels(), panel->pixels() + size_t(kW) * kH * 4u);
    }
    std::vector<uint8_t> drawn(int knob, double angle) {
        std::vector<uint8_t> frame = background();
        knobs.drawPixels(frame, kW, kH, knob, angle);
        return frame;
    }
    std::unique_ptr<Gdiplus::Bitmap> panel;
    Knobs knobs;
};

TEST_F(KnobRendering, PhotographedAngleLeavesTheFrameAlone) {
    for (int knob = 0; knob < 7; ++knob) {
        const double a = knobGeometry[knob].photoAngle;
        for (double angle : {a, a + 360.0, a - 360.0, a + 720.0, a + 5e-8, a - 5e-8}) {
            EXPECT_EQ(drawn(knob, angle), background()) << knob << " at " << angle;
        }
        EXPECT_EQ(knobs.patches[knob].angle, 10000.0);  // not even rendered
        // Just past the tolerance it draws.
        EXPECT_NE(drawn(knob, a + 0.5), background()) << knob;
    }
}

TEST_F(KnobRendering, AnglesWrapAroundTheCircle) {
    EXPECT_EQ(drawn(2, -90.0), drawn(2, 270.0));
    EXPECT_EQ(drawn(0, 360.0 + 100.0), drawn(0, 100.0));
    EXPECT_EQ(drawn(4, -3.0 * 360.0 + 12.0), drawn(4, 12.0));
    EXPECT_EQ(knobs.patches[4].angle, 12.0);
    // Angles past 360, as the dial laws produce them.
    EXPECT_EQ(drawn(0, 416.838), drawn(0, 56.838));
}

TEST_F(KnobRendering, RendersLazily) {
    Knobs::Patch& p = knobs.patches[5];
    knobs.render(5, 90.0);
    EXPECT_EQ(p.angle, 90.0);
    std::fill(p.pixels.begin(), p.pixels.end(), uint8_t(77));  // sentinel
    knobs.render(5, 90.0);
    knobs.render(5, 90.0 + 1e-11);
    EXPECT_EQ(p.pixels[size_t(p.height / 2) * p.width * 4 + p.width * 2], 77);
    knobs.render(5, 91.0);
    EXPECT_NE(p.pixels[size_t(p.height / 2) * p.width * 4 + p.width * 2], 77);
    // After a rebuild the next render always computes.
    knobs.render(5, 90.0);
    ASSERT_TRUE(knobs.buildPatch(5));
    EXPECT_EQ(p.angle, 10000.0);
    std::fill(p.pixels.begin(), p.pixels.end(), uint8_t(77));
    knobs.render(5, 90.0);
    EXPECT_NE(p.pixels[size_t(p.height / 2) * p.width * 4 + p.width * 2], 77);
}

// Mean brightness (blue channel) of the frame over a small disc of the knob
// at normalized radius rho, direction deg.
double brightnessAt(const std::vector<uint8_t>& frame, int knob, double rho, double deg) {
    const auto& g = knobGeometry[knob];
    const double x = g.cx + rho * g.rx * std::cos(deg * kPi / 180.0);
    const double y = g.cy + rho * g.ry * std::sin(deg * kPi / 180.0);
    double sum = 0.0;
    int n = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int px = int(x) + dx, py = int(y) + dy;
            sum += frame[(size_t(py) * kW + px) * 4u];
            ++n;
        }
    }
    return sum / n;
}

TEST_F(KnobRendering, TurnsThePointerUnderFixedLight) {
    const int knob = 3;  // photographed at 344.2 degrees
    const double a = knobGeometry[knob].photoAngle;
    const auto before = background();
    const auto after = drawn(knob, a - 60.0);
    // The dark pointer line moved by the turn.
    EXPECT_LT(brightnessAt(before, knob, 0.6, a), 60.0);
    EXPECT_GT(brightnessAt(after, knob, 0.6, a), 100.0);
    EXPECT_LT(brightnessAt(after, knob, 0.6, a - 60.0), 60.0);
    // Away from the pointer the light stays where it was: the highlight of
    // the upper left and the shade of the lower right keep their brightness.
    for (double deg : {225.0, 45.0, 135.0}) {
        EXPECT_NEAR(brightnessAt(after, knob, 0.7, deg), brightnessAt(before, knob, 0.7, deg), 4.0) << deg;
    }
    EXPECT_GT(brightnessAt(after, knob, 0.7, 225.0), brightnessAt(after, knob, 0.7, 45.0) + 50.0);
    // Outside the disc the frame is untouched.
    const auto& g = knobGeometry[knob];
    const size_t corner = (size_t(g.cy - g.ry) * kW + size_t(g.cx - g.rx)) * 4u;
    EXPECT_EQ(after[corner], before[corner]);
}

TEST_F(KnobRendering, BlendsPremultipliedOverAnOpaqueFrame) {
    const int knob = 6;
    knobs.render(knob, 200.0);
    const Knobs::Patch& p = knobs.patches[knob];
    std::vector<uint8_t> frame(size_t(kW) * kH * 4u, 200);
    knobs.drawPixels(frame, kW, kH, knob, 200.0);
    int partial = 0;
    for (int i = 0; i < p.height; ++i) {
        for (int j = 0; j < p.width; ++j) {
            const uint8_t* s = p.pixels.data() + (size_t(i) * p.width + j) * 4u;
            const uint8_t* d = frame.data() + (size_t(p.y + i) * kW + p.x + j) * 4u;
            const unsigned a = s[3];
            for (int ch = 0; ch < 4; ++ch) {
                unsigned expected;
                if (a == 0)
                    expected = 200;
                else if (a == 255)
                    expected = s[ch];
                else
                    expected = ch == 3 ? 255 : (200u * (255u - a) + 127u) / 255u + s[ch];
                ASSERT_EQ(d[ch], expected) << i << "," << j << " ch " << ch;
            }
            partial += (a > 0 && a < 255);
            for (int ch = 0; ch < 3; ++ch) ASSERT_LE(s[ch], s[3]);  // premultiplied
        }
    }
    EXPECT_GT(partial, 100);  // the rim is antialiased
}

TEST_F(KnobRendering, IgnoresBadCalls) {
    std::vector<uint8_t> frame = background();
    const std::vector<uint8_t> untouched = frame;
    knobs.drawPixels(frame, kW, kH, 0, NAN);
    knobs.drawPixels(frame, kW, kH, 0, INFINITY);
    knobs.drawPixels(frame, kW, kH, 7, 10.0);
    knobs.drawPixels(frame, kW, kH, -1, 10.0);
    knobs.drawPixels(frame, kW - 1, kH, 0, 10.0);  // byte count does not match
    knobs.drawPixels(frame, kW, kH + 1, 0, 10.0);
    knobs.drawPixels(frame, 0, kH, 0, 10.0);
    knobs.drawPixels(frame, -kW, -kH, 0, 10.0);
    EXPECT_EQ(frame, untouched);
    std::vector<uint8_t> empty;
    knobs.drawPixels(empty, 0, 0, 0, 10.0);
    EXPECT_TRUE(empty.empty());
    knobs.render(9, 10.0);
    knobs.render(0, NAN);
    EXPECT_EQ(knobs.patches[0].angle, 10000.0);
}

TEST_F(KnobRendering, ClipsToTheFrame) {
    // A frame smaller than the patches' rectangle: knob 0's patch
    // (159, 633, 148, 151) crosses its right and bottom edges.
    const int w = 250, h = 700;
    std::vector<uint8_t> small(size_t(w) * h * 4u, 9);
    knobs.drawPixels(small, w, h, 0, 120.0);
    const auto full = drawn(0, 120.0);
    const auto& p = knobs.patches[0];
    int changed = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = small.data() + (size_t(y) * w + x) * 4u;
            const bool inside = x >= p.x && y >= p.y;
            const uint8_t* patch =
                inside ? p.pixels.data() + (size_t(y - p.y) * p.width + (x - p.x)) * 4u : nullptr;
            if (!inside || patch[3] == 0) {
                ASSERT_EQ(s[0], 9);
            } else if (patch[3] == 255) {
                ASSERT_EQ(std::memcmp(s, full.data() + (size_t(y) * kW + x) * 4u, 4), 0);
                ++changed;
            }
        }
    }
    EXPECT_GT(changed, 1000);
}

TEST(KnobClipping, PatchesStartingLeftOfAndAboveTheFrame) {
    // At a tiny scale knob 0's patch begins at (-1, 2): its first column
    // lies outside the frame.
    Knobs k;
    auto panel = makePanel(knobPicture());
    const double s = 0.005;
    ASSERT_TRUE(k.prepare(*panel, s, s));
    ASSERT_EQ(k.patches[0].x, -1);
    const int w = 5, h = 10;
    std::vector<uint8_t> frame(size_t(w) * h * 4u, 50);
    k.drawPixels(frame, w, h, 0, 200.0);
    const auto& p = k.patches[0];
    int drawn = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool inPatch = x - p.x < p.width && y >= p.y && y - p.y < p.height;
            const uint8_t* f = frame.data() + (size_t(y) * w + x) * 4u;
            if (!inPatch) {
                EXPECT_EQ(f[0], 50) << x << "," << y;
            } else {
                const uint8_t* src = p.pixels.data() + (size_t(y - p.y) * p.width + (x - p.x)) * 4u;
                if (src[3] == 255) {
                    EXPECT_EQ(std::memcmp(f, src, 4), 0);
                }
                drawn += src[3] > 0;
            }
        }
    }
    EXPECT_GT(drawn, 0);
    // A one-pixel frame away from every knob stays as it was.
    std::vector<uint8_t> one(4, 50);
    for (int knob = 0; knob < 7; ++knob) k.drawPixels(one, 1, 1, knob, 10.0);
    EXPECT_EQ(one, std::vector<uint8_t>(4, 50));
}

}  // namespace
