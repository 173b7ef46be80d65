// Artwork loading (all or nothing), the oversampling lamps and button and the
// external-key lamp, drawn from stand-in overlays of known colours.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "panel/hardware.h"
#include "tests/panel/test_drawing_png.h"

using namespace Gdiplus;
using vesktest::TempFolder;
using zovador::ApprovedHardware;

namespace {

// Each slot's stand-in has a colour of its own (red channel = 40 x (slot + 1)).
uint8_t redOf(int slot) { return uint8_t(40 * (slot + 1)); }

struct Artwork {
    TempFolder dir;
    explicit Artwork(int oddSlot = -1, int oddWidth = 0, int missingSlot = -1) {
        for (int s = 0; s < ApprovedHardware::kSlotCount; ++s) {
            if (s == missingSlot) continue;
            // Only the width can be wrong; the height stays right, so a refusal is due to the
            // width.
            const int w = s == oddSlot ? oddWidth : ApprovedHardware::widthOf(s);
            vesktest::writeSolidPng(dir.file(ApprovedHardware::fileName(s)), w, ApprovedHardware::heightOf(s),
                                    redOf(s), 7, 9);
        }
        setResourceFolder(dir.path.c_str());
    }
    ~Artwork() { setResourceFolder(nullptr); }
};

bool allEmpty(const ApprovedHardware& hw) {
    for (const auto& image : hw.images)
        if (image) return false;
    return true;
}

// A panel-sized frame of one grey, and what changed in it.
struct Frame {
    std::unique_ptr<Bitmap> bm = Bitmap::create(827, 1902);
    Frame() {
        // Writing pixels directly requires a flush before, so that no pending drawing lands on
        // top, and markDirty after, so that cairo notices the new contents.
        bm->flush();
        uint8_t* p = bm->pixels();
        for (size_t i = 0; i < size_t(827) * 1902; ++i) {
            p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = 50;
            p[4 * i + 3] = 255;
        }
        bm->markDirty();
    }
    const uint8_t* at(int x, int y) const {
        bm->flush();
        return bm->pixels() + size_t(y) * bm->stride + 4 * size_t(x);
    }
    // Bounding box of the pixels that are no longer the grey; empty: w = 0.
    std::array<int, 4> changed() const {
        // The minimums start above any coordinate and the maximums below, so the first changed
        // pixel sets all four. An x1 still at -1 means nothing changed. Alpha is not compared.
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
        for (int y = 0; y < 1902; ++y)
            for (int x = 0; x < 827; ++x) {
                const uint8_t* p = at(x, y);
                if (p[0] == 50 && p[1] == 50 && p[2] == 50) continue;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        if (x1 < 0) return {0, 0, 0, 0};
        // Both corners are inclusive, hence the + 1 in width and height.
        return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
};

// The boxes are given as x, y, width, height in panel pixels, the same form that changed()
// returns.
const std::array<int, 4> kNone = {0, 0, 0, 0};
const std::array<int, 4> kLamp2x = {202, 1740, 60, 62};
const std::array<int, 4> kLamp4x = {293, 1742, 56, 58};
const std::array<int, 4> kButton = {107, 1733, 74, 78};
const std::array<int, 4> kKey = {688, 1452, 54, 54};

}  // namespace

// ------------------------------------------------------------------ loading

TEST(ArtworkLoading, AllSixOverlaysLoadWithTheirSizes) {
    Artwork art;
    ApprovedHardware hw;
    ASSERT_TRUE(hw.load(nullptr));
    EXPECT_TRUE(hw.loaded());
    for (int s = 0; s < ApprovedHardware::kSlotCount; ++s) {
        ASSERT_TRUE(hw.images[s]) << s;
        EXPECT_EQ(hw.images[s]->width, ApprovedHardware::widthOf(s));
        EXPECT_EQ(hw.images[s]->height, ApprovedHardware::heightOf(s));
    }
    hw.reset();
    EXPECT_TRUE(allEmpty(hw));
}

TEST(ArtworkLoading, AnyMissingFileLeavesEverySlotEmpty) {
    for (int missing = 0; missing < ApprovedHardware::kSlotCount; ++missing) {
        Artwork art(-1, 0, missing);
        ApprovedHardware hw;
        // When a late slot fails, the earlier ones have already been read, so load must also clear
        // those. Trying each slot in turn covers that.
        EXPECT_FALSE(hw.load(nullptr)) << missing;
        EXPECT_TRUE(allEmpty(hw)) << missing;
    }
}

TEST(ArtworkLoading, AnyWronglySizedFileLeavesEverySlotEmpty) {
    for (int odd = 0; odd < ApprovedHardware::kSlotCount; ++odd) {
        Artwork art(odd, ApprovedHardware::widthOf(odd) + 1);
        ApprovedHardware hw;
        EXPECT_FALSE(hw.load(nullptr)) << odd;
        EXPECT_TRUE(allEmpty(hw)) << odd;
    }
}

TEST(ArtworkLoading, FailedLoadAfterASuccessfulOneEmptiesTheSlots) {
    // The same object is loaded twice. The inner block ends the good artwork, and with it the
    // override, before the bad set installs its own folder.
    ApprovedHardware hw;
    {
        Artwork good;
        ASSERT_TRUE(hw.load(nullptr));
    }
    Artwork bad(1, 61);  // "lamp-2x-off.png" of 61 x 62
    EXPECT_FALSE(hw.load(nullptr));
    EXPECT_TRUE(allEmpty(hw));
    // With nothing loaded the lamp routines and the meter draw nothing.
    Frame f;
    Graphics g(f.bm->context);
    // With artwork loaded these arguments would light up the 2x lamp area and the button, and the
    // next call would draw the key lamp. An unchanged frame therefore shows that the empty slots
    // stopped them.
    hw.drawOversampling(g, 0, true);
    hw.drawExternalKey(g, false);
    hw.drawMeter(g, 10.0);
    EXPECT_EQ(g.depth, 0);
    EXPECT_EQ(f.changed(), kNone);
}

TEST(ArtworkLoading, LoadOneChecksResourceNumberAndSlot) {
    Artwork art;
    ApprovedHardware hw;
    // The accepted pair below, 123 with slot 3, differs by 120. Here the difference is 121, so the
    // number does not belong to the slot. The next two pairs do differ by 120 and test the slot
    // range instead.
    EXPECT_FALSE(hw.loadOne(nullptr, 121, 0));
    EXPECT_FALSE(hw.loadOne(nullptr, 126, 6));
    EXPECT_FALSE(hw.loadOne(nullptr, 119, -1));
    EXPECT_TRUE(allEmpty(hw));
    EXPECT_TRUE(hw.loadOne(nullptr, 123, 3));
    ASSERT_TRUE(hw.images[3]);
    Bitmap* before = hw.images[3].get();
    // A refused call leaves the loaded slot alone.
    EXPECT_FALSE(hw.loadOne(nullptr, 124, 3));
    // Comparing addresses also catches a refused call that reloads the same picture into the slot.
    EXPECT_EQ(hw.images[3].get(), before);
    for (int s = 0; s < ApprovedHardware::kSlotCount; ++s) {
        if (s != 3) {
            EXPECT_FALSE(hw.images[s]);
        }
    }
}

TEST(ArtworkLoading, ShippedArtworkLoadsFromTheBundleResources) {
    // Without an override the files come from the Resources folder two levels above the test
    // program, so the real artwork must be in place there.
    setResourceFolder(nullptr);
    ApprovedHardware hw;
    EXPECT_TRUE(hw.load(nullptr));
    std::unique_ptr<Bitmap> panel;
    ASSERT_TRUE(zovador::loadPanelImage(panel));
    EXPECT_TRUE(zovador::panelImageUsable(panel.get()));
    Bitmap* first = panel.get();
    (void)first;
    ASSERT_TRUE(zovador::loadPanelImage(panel));  // replaces the first one
    EXPECT_TRUE(zovador::panelImageUsable(panel.get()));
}

TEST(ArtworkLoading, PanelImageNeedsItsExactSize) {
    TempFolder dir;
    setResourceFolder(dir.path.c_str());
    // Starts with an image in the slot, so that the failed load can be seen to empty it.
    std::unique_ptr<Bitmap> panel = Bitmap::create(4, 4);
    EXPECT_FALSE(zovador::loadPanelImage(panel));  // missing: the slot becomes empty
    EXPECT_FALSE(panel);
    vesktest::writeSolidPng(dir.file("approved-panel.png"), 827, 1901, 1, 2, 3);
    // Loading succeeds with a height of 1901, one row short. The size is judged by
    // panelImageUsable alone, so a caller needs both checks.
    EXPECT_TRUE(zovador::loadPanelImage(panel));
    EXPECT_FALSE(zovador::panelImageUsable(panel.get()));
    vesktest::writeSolidPng(dir.file("approved-panel.png"), 827, 1902, 1, 2, 3);
    EXPECT_TRUE(zovador::loadPanelImage(panel));
    EXPECT_TRUE(zovador::panelImageUsable(panel.get()));
    EXPECT_FALSE(zovador::panelImageUsable(nullptr));
    // Has to happen before dir goes out of scope, or the override would name a deleted folder.
    setResourceFolder(nullptr);
}

// -------------------------------------------------------------- the lamps

class Lamps : public ::testing::Test {
protected:
    void SetUp() override {
        // Built before load, which reads from its folder, and kept in the fixture so that the
        // override lasts through the test body. If the load fails, ASSERT in SetUp keeps the body
        // from running.
        art = std::make_unique<Artwork>();
        ASSERT_TRUE(hw.load(nullptr));
    }
    std::unique_ptr<Artwork> art;
    ApprovedHardware hw;
};

TEST_F(Lamps, OversamplingCases) {
    struct Case {
        int factor;
        bool pressed;
        std::array<int, 4> box;       // bounding box of what is drawn
        bool lamp2x, lamp4x, button;  // which overlays show
    };
    // Factor 1 draws no lamp overlay, 0 draws the 2x one, and 2 and 3 draw both. Where several
    // show, the box is their union: both lamps run from x = 202 to 293 + 56 = 349, a width of 147,
    // and with the button from 107 to 349, a width of 242.
    const Case cases[] = {
        {1, false, kNone, false, false, false},
        {0, false, kLamp2x, true, false, false},
        {2, false, {202, 1740, 147, 62}, true, true, false},
        {3, false, {202, 1740, 147, 62}, true, true, false},
        {1, true, kButton, false, false, true},
        {0, true, {107, 1733, 155, 78}, true, false, true},
        {2, true, {107, 1733, 242, 78}, true, true, true},
    };
    for (const Case& c : cases) {
        Frame f;
        Graphics g(f.bm->context);
        hw.drawOversampling(g, c.factor, c.pressed);
        EXPECT_EQ(g.depth, 0);
        EXPECT_EQ(f.changed(), c.box) << c.factor << " " << c.pressed;
        // Sampled at the centre of the lamp's box, 202 + 30 and 1740 + 31. Index 2 is the red
        // byte, which identifies the slot: 80 for this one, 120 and 160 for the two below.
        EXPECT_EQ(f.at(232, 1771)[2], c.lamp2x ? redOf(1) : 50) << c.factor;
        EXPECT_EQ(f.at(321, 1771)[2], c.lamp4x ? redOf(2) : 50) << c.factor;
        EXPECT_EQ(f.at(144, 1772)[2], c.button ? redOf(3) : 50) << c.pressed;
    }
}

TEST_F(Lamps, ExternalKeyLampShowsDarkOnlyWhenInactive) {
    {
        Frame f;
        Graphics g(f.bm->context);
        hw.drawExternalKey(g, true);
        EXPECT_EQ(f.changed(), kNone);
        EXPECT_EQ(g.depth, 0);
    }
    Frame f;
    Graphics g(f.bm->context);
    hw.drawExternalKey(g, false);
    EXPECT_EQ(g.depth, 0);
    EXPECT_EQ(f.changed(), kKey);
    // The centre of the box, 688 + 27 and 1452 + 27, with the red of slot 5, which is 240.
    EXPECT_EQ(f.at(715, 1479)[2], redOf(5));
}

TEST_F(Lamps, OverlaysFollowTheFrameScale) {
    // This frame starts out transparent instead of grey, so an alpha of 0 marks a pixel that
    // nothing was drawn on.
    auto frame = Bitmap::create(319, 733);
    Graphics g(frame->context);
    g.scale(319.0 / 827.0, 733.0 / 1902.0);
    hw.drawOversampling(g, 0, false);
    hw.drawExternalKey(g, false);
    EXPECT_EQ(g.depth, 0);
    frame->flush();
    // Converts a panel position to a frame pixel by scaling and cutting off the fraction: (232,
    // 1771) gives about 89.5 and 682.5, so pixel (89, 682).
    auto px = [&](double x, double y) {
        return frame->pixels() + size_t(y * 733.0 / 1902.0) * frame->stride + 4 * size_t(x * 319.0 / 827.0);
    };
    EXPECT_EQ(px(232, 1771)[2], redOf(1));
    EXPECT_EQ(px(715, 1479)[2], redOf(5));
    EXPECT_EQ(px(321, 1771)[3], 0);  // 4x lamp not drawn
    EXPECT_EQ(px(190, 1771)[3], 0);  // left of the 2x lamp's rectangle
}

TEST_F(Lamps, RoutinesKeepTheCallersDepthAndState) {
    Frame f;
    Graphics g(f.bm->context);
    g.save();
    // Starts from depth 1 with a shifted origin. A routine that unwound to depth 0, or reset the
    // matrix, would lose this shift and fail below.
    g.translate(1, 1);
    cairo_matrix_t before;
    cairo_get_matrix(f.bm->context, &before);
    const int32_t depth = g.depth;
    hw.drawOversampling(g, 2, true);
    hw.drawExternalKey(g, false);
    // An active key draws nothing, and this path has to leave the state untouched too.
    hw.drawExternalKey(g, true);
    hw.drawMeter(g, 7.5);
    hw.drawMeter(g, 0.0);
    EXPECT_EQ(g.depth, depth);
    cairo_matrix_t after;
    cairo_get_matrix(f.bm->context, &after);
    EXPECT_EQ(after.x0, before.x0);
    EXPECT_EQ(after.y0, before.y0);
    EXPECT_EQ(g.interpolation(), kInterpolationDefault);
}
