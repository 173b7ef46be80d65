// The generated artwork: the committed files are the program's output, the
// overlays blend into the panel, and printed marks and photographed
// pointers sit at the angles the dial geometry gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "panel/geometry.h"
#include "panel/hardware.h"
#include "panel/knobs.h"
#include "tests/panel/test_drawing_png.h"
#include "tools/artwork/artwork.h"

#ifndef VESK_RESOURCES_DIR
#error "VESK_RESOURCES_DIR must name the committed artwork folder"
#endif

using zovador::ApprovedHardware;
using zovador::approved::knobGeometry;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rendered once for the whole program.
const std::vector<artwork::NamedImage>& rendered() {
    static const std::vector<artwork::NamedImage> all = artwork::renderAll();
    return all;
}
const artwork::Image& renderedPanel() { return rendered()[0].image; }

double luma(const artwork::Image& img, int x, int y) {
    const uint8_t* p = img.at(x, y);
    return 0.0722 * p[0] + 0.7152 * p[1] + 0.2126 * p[2];
}

// Bilinear luminance at a panel point (pixel centres at half units).
double sample(const artwork::Image& img, double x, double y) {
    x -= 0.5;
    y -= 0.5;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    auto L = [&](int xx, int yy) {
        xx = std::clamp(xx, 0, img.width - 1);
        yy = std::clamp(yy, 0, img.height - 1);
        return luma(img, xx, yy);
    };
    return (1 - fy) * ((1 - fx) * L(x0, y0) + fx * L(x0 + 1, y0)) +
           fy * ((1 - fx) * L(x0, y0 + 1) + fx * L(x0 + 1, y0 + 1));
}

double direction(double px, double py, double cx, double cy) {
    double d = std::atan2(py - cy, px - cx) * 180.0 / kPi;
    if (d < 0) d += 360.0;
    return d;
}

double angleDiff(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return d;
}

// Direction of the dark printed tick through a mark, measured on the arc
// through the mark: centroid of the darkness within a few degrees.
double measureTick(const artwork::Image& img, double cx, double cy, double px, double py) {
    const double r = std::hypot(px - cx, py - cy), expect = direction(px, py, cx, cy);
    std::vector<std::pair<double, double>> s;
    double bright = 0.0;
    for (double d = -5.0; d <= 5.0; d += 0.02) {
        const double a = (expect + d) * kPi / 180.0;
        double v = 0.0;
        for (double dr = -3.0; dr <= 3.0; dr += 1.0)
            v += sample(img, cx + (r + dr) * std::cos(a), cy + (r + dr) * std::sin(a));
        s.push_back({d, v});
        bright = std::max(bright, v);
    }
    double darkest = bright;
    for (auto& e : s) darkest = std::min(darkest, e.second);
    const double cut = 0.5 * (bright + darkest);
    double sum = 0.0, wsum = 0.0;
    for (auto& e : s)
        if (e.second < cut) {
            sum += e.first * (cut - e.second);
            wsum += cut - e.second;
        }
    return expect + (wsum > 0 ? sum / wsum : 1000.0);
}

// Pointer angle of a knob (panel degrees): the bright painted line on the
// cap, found on rings of the knob's own (elliptical) space and turned back
// into panel space.
double measurePointer(const artwork::Image& img, int knob) {
    const auto& k = knobGeometry[knob];
    std::vector<double> ring(3600, 0.0);
    for (int i = 0; i < 3600; ++i) {
        const double t = i * 0.1 * kPi / 180.0;
        for (double rho = 0.60; rho <= 0.76; rho += 0.02)
            ring[i] += sample(img, k.cx + k.rx * rho * std::cos(t), k.cy + k.ry * rho * std::sin(t));
    }
    int best = 0;
    for (int i = 1; i < 3600; ++i)
        if (ring[i] > ring[best]) best = i;
    std::vector<double> sorted = ring;
    std::nth_element(sorted.begin(), sorted.begin() + 1800, sorted.end());
    const double cut = 0.5 * (ring[best] + sorted[1800]);
    double sum = 0.0, wsum = 0.0;
    for (int d = -80; d <= 80; ++d) {
        const double v = ring[(best + d + 3600) % 3600];
        if (v > cut) {
            sum += d * 0.1 * (v - cut);
            wsum += v - cut;
        }
    }
    const double t = (best * 0.1 + sum / wsum) * kPi / 180.0;
    double a = std::atan2(k.ry * std::sin(t), k.rx * std::cos(t)) * 180.0 / kPi;
    if (a < 0) a += 360.0;
    return a;
}

artwork::Image fromBitmap(const Gdiplus::Bitmap& bm) {
    artwork::Image img;
    img.width = bm.width;
    img.height = bm.height;
    bm.flush();
    img.pixels.assign(bm.pixels(), bm.pixels() + size_t(bm.stride) * bm.height);
    return img;
}

}  // namespace

// ---------------------------------------------------- committed = generated

TEST(GeneratedArtwork, CommittedFilesAreTheProgramsOutput) {
    ASSERT_EQ(artwork::fontProblem(), "");
    vesktest::TempFolder dir;
    ASSERT_EQ(rendered().size(), 7u);
    for (const artwork::NamedImage& n : rendered()) {
        ASSERT_TRUE(artwork::writePng(n.image, dir.file(n.file), n.stored)) << n.file;
        auto fresh = Gdiplus::loadPng(dir.file(n.file).c_str());
        auto committed = Gdiplus::loadPng((std::string(VESK_RESOURCES_DIR) + "/" + n.file).c_str());
        ASSERT_TRUE(fresh) << n.file;
        ASSERT_TRUE(committed) << "missing committed " << n.file;
        ASSERT_EQ(committed->width, fresh->width) << n.file;
        ASSERT_EQ(committed->height, fresh->height) << n.file;
        const artwork::Image a = fromBitmap(*fresh), b = fromBitmap(*committed);
        size_t differing = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i) differing += a.pixels[i] != b.pixels[i];
        EXPECT_EQ(differing, 0u) << n.file << ": regenerate resources/ with vesk_artwork_gen";
    }
}

// The panel is read whenever a process first opens the editor: stored
// without compression, decoding it is a copy instead of an inflate.
TEST(GeneratedArtwork, PanelPictureIsStoredUncompressed) {
    const std::string panel = std::string(VESK_RESOURCES_DIR) + "/" + zovador::kPanelFile;
    FILE* f = std::fopen(panel.c_str(), "rb");
    ASSERT_NE(f, nullptr) << panel;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    // Three bytes a pixel and one filter byte a row, plus headers.
    EXPECT_GE(size, long(zovador::kPanelWidth) * zovador::kPanelHeight * 3 + zovador::kPanelHeight);
    for (const artwork::NamedImage& n : rendered())
        EXPECT_EQ(n.stored, n.file == zovador::kPanelFile) << n.file;
}

TEST(GeneratedArtwork, SizesAreTheOnesTheEditorLoads) {
    const auto& all = rendered();
    EXPECT_EQ(all[0].file, "approved-panel.png");
    EXPECT_EQ(all[0].image.width, 827);
    EXPECT_EQ(all[0].image.height, 1902);
    for (int s = 0; s < ApprovedHardware::kSlotCount; ++s) {
        EXPECT_EQ(all[1 + s].file, ApprovedHardware::fileName(s));
        EXPECT_EQ(all[1 + s].image.width, ApprovedHardware::widthOf(s));
        EXPECT_EQ(all[1 + s].image.height, ApprovedHardware::heightOf(s));
    }
    // The panel is opaque; the needle layer is transparent but for the needle.
    for (size_t i = 3; i < all[0].image.pixels.size(); i += 4) ASSERT_EQ(all[0].image.pixels[i], 255);
    const artwork::Image& needle = all[1 + 4].image;
    EXPECT_EQ(needle.at(0, 200)[3], 0);
    EXPECT_EQ(needle.at(19, 200)[3], 0);
    EXPECT_GT(needle.at(10, 200)[3], 240);
    EXPECT_GT(needle.at(10, 5)[3], 200);
}

TEST(GeneratedArtwork, RenderingIsRepeatable) {
    const artwork::Image again = artwork::renderPanel();
    EXPECT_TRUE(again.pixels == renderedPanel().pixels);
}

// --------------------------------------------------------- seamless overlays

TEST(GeneratedArtwork, LampAndButtonOverlaysMeetThePanelAtTheirEdges) {
    const artwork::Image& panel = renderedPanel();
    struct Place {
        int slot, x, y;
    };
    for (const Place& p :
         {Place{1, 202, 1740}, Place{2, 293, 1742}, Place{3, 107, 1733}, Place{5, 688, 1452}}) {
        const artwork::Image& o = rendered()[1 + p.slot].image;
        int worst = 0;
        for (int y = 0; y < o.height; ++y)
            for (int x = 0; x < o.width; ++x) {
                if (x != 0 && y != 0 && x != o.width - 1 && y != o.height - 1) continue;
                for (int c = 0; c < 3; ++c)
                    worst =
                        std::max(worst, std::abs(int(o.at(x, y)[c]) - int(panel.at(p.x + x, p.y + y)[c])));
            }
        EXPECT_LE(worst, 1) << "slot " << p.slot;
    }
}

TEST(GeneratedArtwork, LampStatesDiffer) {
    const artwork::Image& panel = renderedPanel();
    auto lens = [](const artwork::Image& img, int x, int y) { return luma(img, x, y); };
    // 2x lit in the photograph, dark in its overlay; 4x the other way round.
    EXPECT_GT(lens(panel, 232, 1771), lens(rendered()[2].image, 30, 31) + 80);
    EXPECT_GT(lens(rendered()[3].image, 28, 29), lens(panel, 321, 1771) + 80);
    EXPECT_GT(lens(panel, 715, 1479), lens(rendered()[6].image, 27, 27) + 80);
    // The pressed button is not the photographed one.
    double diff = 0;
    for (int y = 20; y < 58; ++y)
        for (int x = 20; x < 54; ++x)
            diff += std::fabs(luma(rendered()[4].image, x, y) - luma(panel, 107 + x, 1733 + y));
    EXPECT_GT(diff / (38 * 34), 3.0);
}

TEST(GeneratedArtwork, CleanFaceCoversThePhotographedNeedleSeamlessly) {
    // Draw the clean face the way the meter does and compare with the
    // photograph away from the resting needle.
    vesktest::TempFolder dir;
    ASSERT_TRUE(artwork::writePng(renderedPanel(), dir.file("panel.png")));
    ASSERT_TRUE(artwork::writePng(rendered()[1].image, dir.file("face.png")));
    auto frame = Gdiplus::loadPng(dir.file("panel.png").c_str());
    auto face = Gdiplus::loadPng(dir.file("face.png").c_str());
    ASSERT_TRUE(frame && face);
    {
        Gdiplus::Graphics g(frame->context);
        g.setInterpolation(Gdiplus::kInterpolationHigh);
        g.DrawImage(face.get(), {188.239f, 212.642f, 134.504f, 125.12f}, 0, 0, 172, 160);
    }
    const artwork::Image patched = fromBitmap(*frame);
    const zovador::NeedlePose rest = ApprovedHardware::needlePose(0.0);
    const double nx = rest.tip.x - 409.545, ny = rest.tip.y - 448.024, nn = std::hypot(nx, ny);
    double sum = 0.0, onNeedle = 0.0;
    int count = 0, needleCount = 0;
    for (int y = 215; y < 335; ++y)
        for (int x = 191; x < 320; ++x) {
            const double px = x + 0.5 - 409.545, py = y + 0.5 - 448.024;
            const double across = std::fabs(px * ny - py * nx) / nn;
            const double d = std::fabs(luma(patched, x, y) - luma(renderedPanel(), x, y));
            if (across > 8.0) {
                sum += d;
                ++count;
            } else if (across < 0.8 && std::hypot(px, py) < nn - 3.0) {
                onNeedle += luma(patched, x, y) - luma(renderedPanel(), x, y);
                ++needleCount;
            }
        }
    EXPECT_LT(sum / count, 2.5);  // the face matches the photograph
    ASSERT_GT(needleCount, 50);
    EXPECT_GT(onNeedle / needleCount, 60.0);  // and the dark resting needle is gone
}

// ------------------------------------------------------ marks and pointers

TEST(GeneratedArtwork, PrintedMarksSitAtTheirDialDirections) {
    using namespace zovador::approved;
    const artwork::Image& panel = renderedPanel();
    double worst = 0.0;
    for (const DialAnchors& a : dialAnchors)
        for (const Mark& m : a.marks) {
            const auto& k = knobGeometry[a.knob];
            const double measured = measureTick(panel, k.cx, k.cy, m.x, m.y);
            const double err = angleDiff(measured, direction(m.x, m.y, k.cx, k.cy));
            worst = std::max(worst, std::fabs(err));
            EXPECT_NEAR(err, 0.0, 0.5) << "knob " << a.knob << " mark " << m.x << "," << m.y;
        }
    for (int knob = 2; knob <= 5; ++knob)
        for (int s = 0; s < kStopsPerKnob; ++s) {
            const Mark& m = printedStops[firstStopOf(knob) + s];
            const auto& k = knobGeometry[knob];
            const double measured = measureTick(panel, k.cx, k.cy, m.x, m.y);
            const double err = angleDiff(measured, direction(m.x, m.y, k.cx, k.cy));
            worst = std::max(worst, std::fabs(err));
            EXPECT_NEAR(err, 0.0, 0.5) << "knob " << knob << " stop " << s;
        }
    std::printf("largest printed-mark deviation: %.3f degrees\n", worst);
}

TEST(GeneratedArtwork, PhotographedPointersSitAtTheirPhotoAngles) {
    const artwork::Image& panel = renderedPanel();
    double worst = 0.0;
    for (int knob = 0; knob < 7; ++knob) {
        const double err = angleDiff(measurePointer(panel, knob), knobGeometry[knob].photoAngle);
        worst = std::max(worst, std::fabs(err));
        EXPECT_NEAR(err, 0.0, 0.5) << "knob " << knob;
    }
    std::printf("largest photographed-pointer deviation: %.3f degrees\n", worst);
}

TEST(GeneratedArtwork, TurnedKnobsPointWhereAskedAndTouchNothingElse) {
    const artwork::Image& panel = renderedPanel();
    // Angles a user reaches: ends of the scales and stops in between.
    const std::pair<int, double> turns[] = {{0, 124.986}, {1, 416.237}, {2, 196.219}, {3, 253.517},
                                            {4, 375.639}, {5, 287.953}, {6, -90.0}};
    for (const auto& t : turns) {
        const artwork::Image img = artwork::renderKnob(t.first, t.second);
        const double err = angleDiff(measurePointer(img, t.first), t.second);
        std::printf("knob %d turned to %.3f: pointer off by %.3f degrees\n", t.first, t.second, err);
        EXPECT_NEAR(err, 0.0, 0.5) << "knob " << t.first;
        const auto& k = knobGeometry[t.first];
        size_t outside = 0, inside = 0;
        for (int y = 0; y < panel.height; y += 3)
            for (int x = 0; x < panel.width; x += 3) {
                const bool differs = std::memcmp(img.at(x, y), panel.at(x, y), 4) != 0;
                const double rho = std::hypot((x + 0.5 - k.cx) / k.rx, (y + 0.5 - k.cy) / k.ry);
                if (rho > 1.02)
                    outside += differs;
                else
                    inside += differs;
            }
        EXPECT_EQ(outside, 0u) << "knob " << t.first;
        EXPECT_GT(inside, 100u) << "knob " << t.first;
    }
    // At its photographed angle a knob renders exactly as photographed.
    const artwork::Image same = artwork::renderKnob(3, knobGeometry[3].photoAngle);
    EXPECT_TRUE(same.pixels == panel.pixels);
    EXPECT_TRUE(artwork::renderKnob(9, 10.0).pixels == panel.pixels);
}

// The picture's knob caps agree with how the editor re-lights a turned knob:
// synthesized from the panel picture, the centre of a turned cap (within 20
// units) is as close to the picture of the knob turned there as the rest of
// the cap. Where the light's direction showed at the very centre, the
// synthesis turned it with the surface: a dark cross, some 15 dB worse.
TEST(GeneratedArtwork, TurnedCapCentresMatchTheirPictureAsWellAsTheRestOfTheCap) {
    const artwork::Image& photo = renderedPanel();
    auto panel = Gdiplus::Bitmap::create(photo.width, photo.height);
    ASSERT_TRUE(panel && panel->context);
    std::memcpy(panel->pixels(), photo.pixels.data(), photo.pixels.size());
    panel->markDirty();
    zovador::approved::Knobs knobs;
    ASSERT_TRUE(knobs.prepare(*panel, 1.0, 1.0));

    // PSNR over the cap (normalized radius below 0.45) within / beyond 20 units.
    auto psnr = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int knob, bool centre) {
        const auto& g = knobGeometry[knob];
        double se = 0.0;
        long n = 0;
        for (int y = int(g.cy - g.ry); y <= int(g.cy + g.ry); ++y)
            for (int x = int(g.cx - g.rx); x <= int(g.cx + g.rx); ++x) {
                const double dx = x + 0.5 - g.cx, dy = y + 0.5 - g.cy;
                if (std::hypot(dx / g.rx, dy / g.ry) > 0.45 || (std::hypot(dx, dy) <= 20.0) != centre)
                    continue;
                for (int c = 0; c < 3; ++c) {
                    const double d =
                        double(a[(size_t(y) * 827 + x) * 4 + c]) - b[(size_t(y) * 827 + x) * 4 + c];
                    se += d * d;
                    ++n;
                }
            }
        return 10.0 * std::log10(255.0 * 255.0 / std::max(se / double(n), 1e-9));
    };
    for (int knob : {0, 2, 5}) {
        for (double turn : {-120.0, -47.0, 63.0, 150.0}) {
            const double angle = knobGeometry[knob].photoAngle + turn;
            std::vector<uint8_t> synth = photo.pixels;
            knobs.drawPixels(synth, 827, 1902, knob, angle);
            const artwork::Image truth = artwork::renderKnob(knob, angle);
            const double centre = psnr(synth, truth.pixels, knob, true);
            const double rest = psnr(synth, truth.pixels, knob, false);
            EXPECT_GT(centre, rest - 1.5) << "knob " << knob << " turned by " << turn;
            EXPECT_GT(centre, 36.0) << "knob " << knob << " turned by " << turn;
        }
    }
}
