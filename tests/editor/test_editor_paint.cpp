// Frame snapshot, invalidation and buffered painting, checked on the
// pictures the headless back end paints. Every picture is also written as a
// PNG into the build tree (tests/editor/artefacts).
#include "tests/editor/editor_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace editortest {
namespace {

bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Prints left, top, right, bottom, the order of the RECT initialisers in the tests, so a failure
// message can be held against the expected value directly.
std::string str(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) +
           ", " + std::to_string(r.bottom) + ")";
}

// windowRect() scales a reference rectangle to the window, rounds outward and leaves two pixels of
// margin. Attack's left edge at 319 wide: 154.77 x 319 / 827 = 59.7, down to 59, less 2 is 57; its
// right edge 120.8 goes up to 121, plus 2 is 123. A tighter rectangle could cut off smoothed edge
// pixels.
TEST(EditorRegions, KnobRegionRuleAndWindowMapping) {
    const Gdiplus::RectF attack = Editor::knobRect(2);
    EXPECT_NEAR(attack.x, 154.7726, 1e-4);
    EXPECT_NEAR(attack.y, 992.1840, 1e-4);
    EXPECT_NEAR(attack.x + attack.width, 313.0762, 1e-4);
    EXPECT_NEAR(attack.y + attack.height, 1153.9120, 1e-4);
    const Gdiplus::RectF mix = Editor::knobRect(6);
    EXPECT_NEAR(mix.x, 509.9770, 1e-4);
    EXPECT_NEAR(mix.y + mix.height, 1826.2833, 1e-4);
    EXPECT_TRUE(sameRect(Editor::windowRect(attack, 319, 733), RECT{57, 380, 123, 447}))
        << str(Editor::windowRect(attack, 319, 733));
    EXPECT_TRUE(sameRect(Editor::windowRect(Editor::kMeterRect, 827, 1902), RECT{130, 132, 692, 340}));
}

class FirstPaint : public ::testing::TestWithParam<std::pair<int, int>> {};

// Works by exclusion in two passes. First the frame must match the photograph everywhere outside
// the moving items; then only Threshold's region is let back into the comparison, and the
// differences found must lie inside it.
TEST_P(FirstPaint, EqualsThePhotographScaledWhereNothingMoved) {
    const auto [w, h] = GetParam();
    Rig rig;
    ASSERT_TRUE(rig.resize(w, h));
    const Picture frame = take(rig.paint());
    ASSERT_EQ(frame.width, w);
    ASSERT_EQ(frame.height, h);
    save(frame, "first-paint-" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    const Picture photo = scaledPhotograph(w, h);
    EXPECT_EQ(colourDiffs(frame, photo, movingItems(w, h)), 0u);
    for (int y = 0; y < h; y += 97)
        for (int x = 0; x < w; x += 31) ASSERT_EQ(frame.at(x, y)[3], 255) << "the frame is opaque";
    // The knobs are drawn at the angles of the defaults: Threshold's default
    // (+20 dB) is not its photographed angle.
    const RECT threshold = Editor::windowRect(Editor::knobRect(0), w, h);
    // Every moving item except Threshold stays masked, so whatever differs now can only come from
    // that knob.
    std::vector<RECT> allBut;
    for (const RECT& r : movingItems(w, h))
        if (!sameRect(r, threshold)) allBut.push_back(r);
    RECT box;
    const size_t moved = colourDiffs(frame, photo, allBut, &box);
    // Without this check a knob left as photographed would pass, since no differences would also
    // mean none outside the region.
    EXPECT_GT(moved, 0u);
    // The box is half-open like a RECT, so its last pixel is at right - 1, bottom - 1.
    EXPECT_TRUE(inside(threshold, box.left, box.top) && inside(threshold, box.right - 1, box.bottom - 1))
        << str(box);
    EXPECT_TRUE(EditorProbe::hasFrame(*rig.editor));
    EXPECT_EQ(EditorProbe::presented(*rig.editor).values[0], 1.0) << "the window now shows the snapshot";
}

INSTANTIATE_TEST_SUITE_P(Sizes, FirstPaint,
                         ::testing::Values(std::make_pair(319, 733), std::make_pair(638, 1467),
                                           std::make_pair(827, 1902), std::make_pair(1276, 2935)),
                         [](const auto& param) {
                             // gtest puts this into the test's name, for example 319x733, so the
                             // failing size can be read off or picked with a filter.
                             return std::to_string(param.param.first) + "x" +
                                    std::to_string(param.param.second);
                         });

// Follows one change through the whole chain: the snapshot differs from what the window shows,
// that difference becomes one rectangle, the tick invalidates once, and the paint touches pixels
// only inside the rectangle.
TEST(EditorPaint, MovingAKnobChangesOnlyItsRegion) {
    Rig rig;
    const Picture before = take(rig.paint());
    take(rig.paint());
    rig.setValue(2, 0.0);  // Attack to its first stop
    // Has to be asked before the next paint. Painting makes the snapshot the presented state,
    // after which nothing would be pending.
    const Editor::PendingRegions pending = rig.editor->pendingRegions(rig.editor->snapshot());
    EXPECT_FALSE(pending.whole);
    ASSERT_EQ(pending.count, 1);
    EXPECT_TRUE(sameRect(pending.rects[0], RECT{57, 380, 123, 447})) << str(pending.rects[0]);
    const int invalidations = rig.editorView()->invalidations;
    rig.platform.advance(12);
    EXPECT_EQ(rig.editorView()->invalidations, invalidations + 1);
    const Picture after = take(rig.paint());
    save(after, "attack-moved-319x733.png");
    RECT box;
    const size_t changed = colourDiffs(before, after, {}, &box);
    EXPECT_GT(changed, 200u);
    EXPECT_TRUE(inside(pending.rects[0], box.left, box.top) &&
                inside(pending.rects[0], box.right - 1, box.bottom - 1))
        << "changes at " << str(box);
    // Back to the default: the frame is the first one again, byte for byte.
    rig.setValue(2, zovador::defaults[2]);
    rig.platform.advance(12);
    // Equality to the byte shows that a region is composed afresh rather than drawn over its old
    // content, which would leave traces of the knob's other position.
    EXPECT_EQ(colourDiffs(before, take(rig.paint()), {}), 0u);
}

// Every case starts from a new Rig, so one change cannot leak into the next. prepare runs before
// the reference picture and change after it, which leaves change as the only cause of a
// difference.
TEST(EditorPaint, LampsAndMeterChangeOnlyTheirRegions) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> prepare;  // before the first picture
        std::function<void(Rig&)> change;
        Gdiplus::RectF region;
    };
    const auto nothing = [](Rig&) {};
    // A press released off the button moves the focus ordinal to the
    // button first, so that the press itself changes only the button.
    const auto pressAndLeave = [](Rig& r) {
        r.down(144, 1772);
        r.up(200, 1772);
    };
    const Case cases[] = {
        {"oversampling-4x", nothing, [](Rig& r) { r.setValue(7, 1.0); }, Editor::kOversamplingRect},
        {"oversampling-2x", nothing, [](Rig& r) { r.setValue(7, 0.5); }, Editor::kOversamplingRect},
        {"button-pressed", pressAndLeave, [](Rig& r) { r.down(144, 1772); }, Editor::kOversamplingRect},
        {"key-input", nothing, [](Rig& r) { r.plugin->activateBus(kAudio, kInput, 1, true); },
         Editor::kKeyLampRect},
        {"meter-10dB", nothing,
         [](Rig& r) {
             // The meter's display moves with time, so storing a level is not enough. The editor's
             // clock is set back to zero and a tick is passed in by hand at a much later time,
             // which makes the result independent of real time.
             r.plugin->engine.meterDb.store(10.0);
             EditorProbe::resetClock(*r.editor, 0, 0.0);
             r.editor->tickAt(r.window(), 2'000'000'000);
         },
         Editor::kMeterRect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.prepare(rig);
        const Picture before = take(rig.paint());
        take(rig.paint());
        c.change(rig);
        const Editor::PendingRegions pending = rig.editor->pendingRegions(rig.editor->snapshot());
        // Fatal on purpose: rects[0] is read next and means something only when a region is
        // pending.
        ASSERT_EQ(pending.count, 1);
        const RECT expected = Editor::windowRect(c.region, 319, 733);
        EXPECT_TRUE(sameRect(pending.rects[0], expected)) << str(pending.rects[0]);
        const Picture after = take(rig.paint());
        save(after, std::string(c.name) + "-319x733.png");
        RECT box;
        EXPECT_GT(colourDiffs(before, after, {}, &box), 20u);
        EXPECT_TRUE(inside(expected, box.left, box.top) && inside(expected, box.right - 1, box.bottom - 1))
            << str(box);
    }
}

TEST(EditorPaint, FocusChangeRecomposesTheWholeFrame) {
    Rig rig;
    const Picture clean = take(rig.paint());
    take(rig.paint());
    // A mark in the frame buffer outside every region: only a whole
    // composition removes it.
    std::vector<uint8_t>& frame = EditorProbe::frame(*rig.editor);
    // The frame holds four bytes per pixel, row by row and 319 pixels wide: pixel (20, 20) starts
    // at (20 x 319 + 20) x 4 = 25600.
    const size_t mark = (size_t(20) * 319 + 20) * 4;
    // Flipping all bits changes the byte whatever its value was, so the mark cannot happen to
    // equal the clean picture.
    frame[mark] ^= 0xFF;
    rig.setValue(2, 0.0);
    rig.platform.advance(12);
    const Picture incremental = take(rig.paint());
    EXPECT_NE(incremental.at(20, 20)[0], clean.at(20, 20)[0])
        << "an ordinary change recomposes only its region";

    // The cue lies at the labels, outside the regions of the moving items, so a focus change asks
    // for the whole frame.
    rig.key(kTab);  // focus ordinal 0, cue shown
    EXPECT_TRUE(rig.editor->pendingRegions(rig.editor->snapshot()).whole);
    const Picture focused = take(rig.paint());
    save(focused, "focus-threshold-319x733.png");
    EXPECT_EQ(focused.at(20, 20)[0], clean.at(20, 20)[0]) << "the focus change recomposed everything";
    // The underline sits under Threshold's label: (143, 581) to (331, 581)
    // in reference units.
    const RECT label{int32_t(143 * 319 / 827.0), int32_t(578 * 733 / 1902.0), int32_t(332 * 319 / 827.0) + 1,
                     int32_t(584 * 733 / 1902.0) + 1};
    RECT box;
    // At this size the label rectangle comes to (55, 222, 129, 226). The moving items are masked
    // because Attack is still on its first stop here and would otherwise count as a difference
    // from the clean picture.
    EXPECT_GT(colourDiffs(clean, focused, movingItems(319, 733), &box), 20u);
    EXPECT_TRUE(inside(label, box.left, box.top) && inside(label, box.right - 1, box.bottom - 1)) << str(box);

    rig.key(kTab);
    const Picture moved = take(rig.paint());
    save(moved, "focus-makeup-319x733.png");
    // Compared with the clean picture, not the previous one: had the underline at Threshold
    // stayed, the box would begin in the left half and the next check would fail.
    EXPECT_GT(colourDiffs(moved, clean, movingItems(319, 733), &box), 20u);
    EXPECT_GT(box.left, 319 / 2) << "the cue moved to the Makeup label";
}

// The presented state records what the window shows and decides what is still to be repainted.
// Drawing into a foreign device context must leave it alone, or the window would keep the old knob
// position.
TEST(EditorPaint, PrintLeavesPresentedUnchanged) {
    Rig rig;
    take(rig.paint());
    take(rig.paint());
    rig.setValue(0, 0.0);
    VeskDC* memory = CreateCompatibleDC(nullptr);
    // The negative height makes the bitmap top-down, so its rows run in the same order as the
    // frame buffer and both can be compared at equal offsets.
    BITMAPINFO info{20, 319, -733, 1, 32, 0};
    void* bits = nullptr;
    VeskObject* dib = CreateDIBSection(memory, &info, 0, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    VeskObject* old = SelectObject(memory, dib);
    EXPECT_EQ(Editor::proc(rig.window(), 5, reinterpret_cast<uintptr_t>(memory), 0), 0);
    EXPECT_EQ(EditorProbe::presented(*rig.editor).values[0], 1.0) << "a print does not count as shown";
    const std::vector<uint8_t>& frame = EditorProbe::frame(*rig.editor);
    const auto* printed = static_cast<const uint8_t*>(bits);
    size_t same = 0;
    // Three of the four bytes of each pixel are compared; the fourth is left out of the
    // comparison.
    for (size_t i = 0; i < frame.size(); i += 4) same += std::memcmp(printed + i, frame.data() + i, 3) == 0;
    EXPECT_EQ(same, frame.size() / 4) << "the print holds the composed frame";
    EXPECT_EQ(Editor::proc(rig.window(), 6, reinterpret_cast<uintptr_t>(memory), 0), 0);
    EXPECT_EQ(EditorProbe::presented(*rig.editor).values[0], 1.0);
    // The old object goes back in first, because GDI does not delete a bitmap that is still
    // selected into a device context.
    SelectObject(memory, old);
    DeleteObject(dib);
    DeleteDC(memory);
    take(rig.paint());
    EXPECT_EQ(EditorProbe::presented(*rig.editor).values[0], 0.0);
}

// A paint that reached no target must not mark the change as shown. It stays pending, the next
// tick invalidates once more, and the paint that follows brings Threshold's 0.0 to the window.
TEST(EditorPaint, APaintWithoutADrawingTargetShowsNothing) {
    Rig rig;
    take(rig.paint());
    take(rig.paint());
    rig.setValue(0, 0.0);
    // The paint message outside the platform's drawing: the window's device
    // context has no target.
    EXPECT_EQ(Editor::proc(rig.window(), kVeskPaint, 0, 0), 0);
    EXPECT_EQ(EditorProbe::presented(*rig.editor).values[0], 1.0);
    const int n = rig.editorView()->invalidations;
    rig.platform.advance(12);
    EXPECT_EQ(rig.editorView()->invalidations, n + 1) << "the next tick asks again";
    take(rig.paint());
    EXPECT_EQ(EditorProbe::presented(*rig.editor).values[0], 0.0);
}

// The frame buffer fits one size only, so both a resize and removed() drop it and the next paint
// composes everything. The size itself outlives removed(): the view attached again is 638 wide and
// paints the same picture to the byte.
TEST(EditorPaint, ResizeRebuildsTheCaches) {
    Rig rig;
    take(rig.paint());
    ASSERT_TRUE(rig.resize(638, 1467));
    EXPECT_FALSE(EditorProbe::hasFrame(*rig.editor));
    EXPECT_TRUE(rig.editor->pendingRegions(rig.editor->snapshot()).whole);
    const Picture big = take(rig.paint());
    EXPECT_EQ(big.width, 638);
    EXPECT_EQ(colourDiffs(big, scaledPhotograph(638, 1467), movingItems(638, 1467)), 0u);
    rig.view->removed();
    EXPECT_FALSE(EditorProbe::hasFrame(*rig.editor)) << "remove drops the caches";
    ASSERT_EQ(rig.view->attached(rig.hostView, Editor::kHeadlessPlatformType), kResultOk);
    EXPECT_EQ(rig.editorView()->width, 638) << "the size survives remove and re-attach";
    const Picture again = take(rig.paint());
    EXPECT_EQ(colourDiffs(big, again, {}), 0u);
}

}  // namespace
}  // namespace editortest
