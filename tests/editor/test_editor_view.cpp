// The editor view's life through the plug-in and the headless back end:
// creation and its refusals, platform types, attach and remove, sizes and
// content scale, the window class, the frame clock and the meter's
// ballistics.
#include "tests/editor/editor_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

namespace editortest {
namespace {

// --- creation ------------------------------------------------------------------------------

TEST(EditorCreation, OnlyTheEditorNameMakesAView) {
    Rig rig(false);
    const uint32_t before = rig.refCount();
    IPlugView* v = rig.plugin->createView("editor");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(rig.refCount(), before + 1) << "the editor holds one reference on the plug-in";
    v->release();
    EXPECT_EQ(rig.refCount(), before);
    EXPECT_EQ(rig.plugin->createView("Editor"), nullptr);
    EXPECT_EQ(rig.plugin->createView(nullptr), nullptr);
    EXPECT_EQ(rig.plugin->createView(""), nullptr);
}

// Artwork folders with one fault each.
struct BadArtwork {
    const char* name;
    int panelWidth;  // 0: no files at all
    int lampWidth;
};

class EditorRefusal : public ::testing::TestWithParam<BadArtwork> {};

// A refused creation must give back the reference it took on the plug-in, or the count would stay
// one too high. The checks made while the broken folder is set are EXPECT, which carries on after
// a failure; an ASSERT would return at once and leave that folder set for the tests that follow.
TEST_P(EditorRefusal, NoViewAndTheReferenceCountIsKept) {
    Rig rig(false);
    const BadArtwork bad = GetParam();
    const std::string folder = artefactFolder() + "/bad-artwork-" + bad.name;
    // Files left by an earlier run would let the case that writes nothing find artwork after all.
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (bad.panelWidth > 0) writeSyntheticArtwork(folder, bad.panelWidth, bad.lampWidth);
    Gdiplus::setResourceFolder(folder.c_str());
    const uint32_t before = rig.refCount();
    EXPECT_EQ(rig.plugin->createView("editor"), nullptr);
    EXPECT_EQ(rig.refCount(), before);
    // The same instance opens a view once the artwork is whole again.
    Gdiplus::setResourceFolder(artworkFolder().c_str());
    IPlugView* v = rig.plugin->createView("editor");
    EXPECT_NE(v, nullptr);
    if (v) v->release();
    EXPECT_EQ(rig.refCount(), before);
}

// The faulty widths lie one pixel from the 827 of the panel and the 60 of the lamp. Each case with
// files gets only one of them wrong, so a view that opens points at that one check.
INSTANTIATE_TEST_SUITE_P(Artwork, EditorRefusal,
                         ::testing::Values(BadArtwork{"missing", 0, 60}, BadArtwork{"panel-826", 826, 60},
                                           BadArtwork{"panel-828", 828, 60}, BadArtwork{"lamp-61", 827, 61}),
                         [](const auto& param) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter's name, so "panel-826" is registered as "panel_826".
                             std::string n = param.param.name;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

TEST(EditorCreation, PlatformTypeIsTheHeadlessBackEnds) {
    Rig rig(false);
    IPlugView* v = rig.plugin->createView("editor");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->isPlatformTypeSupported(Editor::kHeadlessPlatformType), kResultTrue);
    EXPECT_EQ(v->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(v->isPlatformTypeSupported(kPlatformTypeNSView), kResultFalse);
    EXPECT_EQ(v->isPlatformTypeSupported(nullptr), kResultFalse);
    EXPECT_EQ(v->attached(rig.hostView, kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(v->attached(nullptr, Editor::kHeadlessPlatformType), kResultFalse);
    v->release();
}

// Uses no Rig, because a Rig brings its own HeadlessPlatform and would hide the native type.
// Constructing the platform is enough to switch the answer; no plug-in or view is involved.
TEST(EditorCreation, WithoutTheHeadlessBackEndTheTypeIsX11) {
#ifdef _WIN32
    EXPECT_STREQ(Editor::platformType(), kPlatformTypeHWND);  // the Win32 back end's
#else
    EXPECT_STREQ(Editor::platformType(), kPlatformTypeX11EmbedWindowID);
#endif
    HeadlessPlatform headless;
    EXPECT_STREQ(Editor::platformType(), Editor::kHeadlessPlatformType);
}

TEST(EditorCreation, QueryInterfaceCountsReferences) {
    Rig rig;
    void* obj = nullptr;
    EXPECT_EQ(rig.view->queryInterface(IPlugViewContentScaleSupport::iid, nullptr), kInvalidArgument);
    ASSERT_EQ(rig.view->queryInterface(IPlugViewContentScaleSupport::iid, &obj), kResultOk);
    // A static_cast from void* adjusts no base-class offset, so the result has to be cast to
    // exactly the interface that was asked for.
    auto* scale = static_cast<IPlugViewContentScaleSupport*>(obj);
    EXPECT_EQ(scale->setContentScaleFactor(1.0f), kResultOk);
    EXPECT_EQ(scale->release(), 1u);
    ASSERT_EQ(rig.view->queryInterface(IPlugView::iid, &obj), kResultOk);
    EXPECT_EQ(static_cast<IPlugView*>(obj), rig.view);
    EXPECT_EQ(rig.view->release(), 1u);
}

// --- attach and remove -------------------------------------------------------------------------

TEST(EditorLifecycle, AttachRemoveAttach) {
    Rig rig(false);
    const size_t windows = vesk::bridge::windowCount();
    const size_t timers = rig.platform.liveTimers();
    rig.open();
    ASSERT_NE(rig.window(), nullptr);
    EXPECT_EQ(vesk::bridge::windowCount(), windows + 1);
    EXPECT_EQ(rig.platform.liveTimers(), timers + 1) << "the frame clock runs while attached";
    EXPECT_EQ(rig.editorView()->superview, rig.hostView);
    EXPECT_EQ(rig.editorView()->width, 319);
    EXPECT_EQ(rig.editorView()->height, 733);

    EXPECT_EQ(rig.view->attached(rig.hostView, Editor::kHeadlessPlatformType), kResultFalse);
    EXPECT_EQ(vesk::bridge::windowCount(), windows + 1) << "a second attach creates nothing";

    EXPECT_EQ(rig.view->removed(), kResultOk);
    EXPECT_EQ(rig.window(), nullptr);
    EXPECT_EQ(vesk::bridge::windowCount(), windows);
    EXPECT_EQ(rig.platform.liveTimers(), timers);
    EXPECT_EQ(rig.view->removed(), kResultOk) << "removing twice is harmless";

    EXPECT_EQ(rig.view->attached(rig.hostView, Editor::kHeadlessPlatformType), kResultOk);
    EXPECT_EQ(vesk::bridge::windowCount(), windows + 1);
    EXPECT_TRUE(rig.editorView()->needsDisplay);
}

// The registration is shared: the count rises by one with the first attach, stays there for the
// second, and falls back only when the last window goes. The repeated a->removed() is the delicate
// step: if every call gave back one use, it would unregister the class while b's window still
// needs it.
TEST(EditorLifecycle, ClassRegisteredOnceAcrossTwoEditors) {
    Rig rig(false);
    const size_t classes = vesk::bridge::classCount();
    IPlugView* a = rig.plugin->createView("editor");
    IPlugView* b = rig.plugin->createView("editor");
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->attached(rig.hostView, Editor::kHeadlessPlatformType), kResultOk);
    EXPECT_EQ(vesk::bridge::classCount(), classes + 1);
    ASSERT_EQ(b->attached(rig.hostView, Editor::kHeadlessPlatformType), kResultOk);
    EXPECT_EQ(vesk::bridge::classCount(), classes + 1);
    a->removed();
    EXPECT_EQ(vesk::bridge::classCount(), classes + 1) << "still in use by the second editor";
    a->removed();
    EXPECT_EQ(vesk::bridge::classCount(), classes + 1) << "a second remove gives back nothing";
    b->removed();
    EXPECT_EQ(vesk::bridge::classCount(), classes);
    a->release();
    b->release();
}

TEST(EditorLifecycle, FailedWindowCreationUndoesTheRegistration) {
    Rig rig(false);
    const size_t classes = vesk::bridge::classCount();
    IPlugView* v = rig.plugin->createView("editor");
    ASSERT_NE(v, nullptr);
    vesk::bridge::setCreationFailure(true);
    EXPECT_EQ(v->attached(rig.hostView, Editor::kHeadlessPlatformType), kResultFalse);
    vesk::bridge::setCreationFailure(false);
    // The class is registered before the window is made, so an attach that fails at the window has
    // to give that registration back.
    EXPECT_EQ(vesk::bridge::classCount(), classes);
    EXPECT_EQ(v->attached(rig.hostView, Editor::kHeadlessPlatformType), kResultOk)
        << "the editor stays usable";
    v->removed();
    v->release();
}

TEST(EditorLifecycle, ReleasedWhileAttachedTearsDownAndGivesBackItsReference) {
    Rig rig(false);
    const size_t windows = vesk::bridge::windowCount();
    const size_t classes = vesk::bridge::classCount();
    const uint32_t refs = rig.refCount();
    rig.open();
    rig.view->release();  // no removed(): the destructor removes
    // The release above destroyed the view, so the rig must not keep the pointer.
    rig.view = nullptr;
    EXPECT_EQ(vesk::bridge::windowCount(), windows);
    EXPECT_EQ(vesk::bridge::classCount(), classes);
    EXPECT_EQ(rig.refCount(), refs);
}

// No button-up arrives here, so the removal itself has to end the edit. A begin reported to the
// host's handler without its end would leave the host believing that the control is still held,
// and the mouse capture has to go with the window.
TEST(EditorLifecycle, RemoveDuringADragClosesTheGesture) {
    Rig rig;
    // 827 is the width of the panel artwork, so the mouse points below are artwork pixels.
    rig.resize(827, 1902);
    rig.down(233, 709);
    rig.drag(233, 650);
    rig.view->removed();
    EXPECT_EQ(bracketFault(rig.handler.calls), "") << kinds(rig.handler.calls);
    EXPECT_EQ(::GetCapture(), nullptr);
}

// The view stays attached in this case, so the cancel has to come from the notice about the window
// and not from any teardown.
TEST(EditorLifecycle, HostViewLeavingItsWindowCancelsADrag) {
    Rig rig;
    rig.resize(827, 1902);
    rig.down(233, 709);
    rig.drag(233, 650);
    rig.platform.resignKeyWindow(HeadlessPlatform::root(rig.editorView()));
    EXPECT_EQ(bracketFault(rig.handler.calls), "") << kinds(rig.handler.calls);
    EXPECT_FALSE(EditorProbe::gestureActive(*rig.editor));
}

// --- sizes and scale -------------------------------------------------------------------------

struct SizeCase {
    int w, h;
    tresult expected;
};

class EditorSize : public ::testing::TestWithParam<SizeCase> {};

// An accepted size has to reach the editor, its window and getSize(). A refused one must leave all
// three at 319, as a partial change would draw at one size into a window of another.
TEST_P(EditorSize, OnlyThePanelsAspectWithinRange) {
    Rig rig;
    const SizeCase c = GetParam();
    ViewRect r(0, 0, c.w, c.h);
    EXPECT_EQ(rig.view->onSize(&r), c.expected);
    const bool applied = c.expected == kResultOk;
    EXPECT_EQ(rig.width(), applied ? c.w : 319);
    EXPECT_EQ(rig.editorView()->width, applied ? c.w : 319) << "the window follows an accepted size";
    ViewRect now;
    rig.view->getSize(&now);
    EXPECT_EQ(now.getWidth(), applied ? c.w : 319);
}

// The accepted sizes keep the panel's height to width, about 2.3 (1902 / 827). 1277 by 2937 and
// 150 by 345 have that aspect too, so only the range can refuse them: 1276 is four times 319, and
// 150 is less than half of it. One pixel of height is enough to refuse 638 by 1466.
INSTANTIATE_TEST_SUITE_P(
    Sizes, EditorSize,
    ::testing::Values(SizeCase{319, 733, kResultOk}, SizeCase{638, 1467, kResultOk},
                      SizeCase{827, 1902, kResultOk}, SizeCase{1276, 2935, kResultOk},
                      SizeCase{638, 1466, kResultFalse}, SizeCase{320, 733, kResultFalse},
                      SizeCase{150, 345, kInvalidArgument}, SizeCase{1277, 2937, kInvalidArgument}),
    [](const auto& param) { return std::to_string(param.param.w) + "x" + std::to_string(param.param.h); });

TEST(EditorSizeConstraint, FollowsTheContentScale) {
    Rig rig;
    EXPECT_EQ(rig.view->onSize(nullptr), kInvalidArgument);
    EXPECT_EQ(rig.view->checkSizeConstraint(nullptr), kInvalidArgument);
    // This 490 by 480 rectangle is not fitted but replaced by the one size the scale allows, with
    // its left edge kept.
    ViewRect r(10, 20, 500, 500);
    ASSERT_EQ(rig.view->checkSizeConstraint(&r), kResultOk);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.getWidth(), 319);
    EXPECT_EQ(r.getHeight(), 733);
    // A plain cast adds no reference, so unlike a pointer from queryInterface() this one must not
    // be released.
    auto* scale = static_cast<IPlugViewContentScaleSupport*>(rig.editor);
    ASSERT_EQ(scale->setContentScaleFactor(2.0f), kResultOk);
    r = ViewRect(0, 0, 1, 1);
    rig.view->checkSizeConstraint(&r);
    EXPECT_EQ(r.getWidth(), 638);
    EXPECT_EQ(r.getHeight(), 1467);
    EXPECT_EQ(rig.width(), 638);
    EXPECT_EQ(rig.height(), 1467);
    EXPECT_EQ(rig.view->canResize(), kResultFalse);
}

using vesktest::PlugFrame;

// A window moved to a display of another scale follows it, until the host
// sets a content scale of its own: from then on the host's word wins.
TEST(EditorContentScale, FollowsTheDisplayUntilTheHostSetsAScale) {
    Rig rig;
    // 144 dpi over the base of 96 gives 1.5, and 319 * 1.5 = 478.5 rounds up to 479. 1000 dpi
    // would give about 10.4 and is cut to 4.
    rig.platform.displayDpi(rig.editorView(), 144);
    EXPECT_EQ(EditorProbe::scaleFactor(*rig.editor), 1.5);
    EXPECT_EQ(rig.width(), 479);
    rig.platform.displayDpi(rig.editorView(), 1000);  // beyond the largest scale: the largest
    EXPECT_EQ(EditorProbe::scaleFactor(*rig.editor), 4.0);
    rig.platform.displayDpi(rig.editorView(), 96);
    EXPECT_EQ(rig.width(), 319);

    auto* scale = static_cast<IPlugViewContentScaleSupport*>(rig.editor);
    ASSERT_EQ(scale->setContentScaleFactor(2.0f), kResultOk);
    rig.platform.displayDpi(rig.editorView(), 144);
    EXPECT_EQ(EditorProbe::scaleFactor(*rig.editor), 2.0);
    EXPECT_EQ(rig.width(), 638);
}

TEST(EditorContentScale, RefusalsAndTheHostsAnswer) {
    Rig rig;
    auto* scale = static_cast<IPlugViewContentScaleSupport*>(rig.editor);
    // NaN compares false with both limits, so a check for "too small or too large" alone would let
    // it through.
    for (float bad :
         {0.49f, 4.01f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        EXPECT_EQ(scale->setContentScaleFactor(bad), kInvalidArgument) << bad;

    // When the host does not go along, the scale has to return to its old value together with the
    // size, or the editor would draw at 2.0 into a window made for 1.0.
    PlugFrame refuse(PlugFrame::Resize::Refuse);
    rig.view->setFrame(&refuse);
    EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultFalse);
    EXPECT_EQ(EditorProbe::scaleFactor(*rig.editor), 1.0);
    EXPECT_EQ(rig.width(), 319);

    // The frame's ok is not taken as proof: the new size must really have arrived before the scale
    // is kept.
    PlugFrame lazy(PlugFrame::Resize::OkWithoutApplying);
    rig.view->setFrame(&lazy);
    EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultFalse) << "ok without the size applied";
    EXPECT_EQ(EditorProbe::scaleFactor(*rig.editor), 1.0);

    PlugFrame apply(PlugFrame::Resize::Apply);
    rig.view->setFrame(&apply);
    EXPECT_EQ(scale->setContentScaleFactor(1.5f), kResultOk);
    EXPECT_EQ(rig.width(), 479);  // lroundf(478.5)
    EXPECT_EQ(rig.height(), 1102);
    EXPECT_EQ(apply.requests, 1);
    EXPECT_EQ(scale->setContentScaleFactor(1.5f), kResultOk);
    EXPECT_EQ(apply.requests, 1) << "the same factor again asks for nothing";
    // The frames are locals declared after the rig, so they are destroyed while the view still
    // lives. Clearing the frame keeps the view from reaching a dead object.
    rig.view->setFrame(nullptr);
}

// --- frame clock and meter -------------------------------------------------------------------------

TEST(EditorFrameClock, TicksInvalidateOnlyWhatChanged) {
    Rig rig;
    auto* v = rig.editorView();
    take(rig.paint());
    take(rig.paint());  // the invalidation asked for during the first paint
    // Read only after both paints, so that the first paint's own request is not mistaken for the
    // work of an idle tick. The 120 ms that follow hold ten frames of 12 ms.
    const int settled = v->invalidations;
    rig.platform.advance(120);
    EXPECT_EQ(v->invalidations, settled) << "idle ticks invalidate nothing";
    EXPECT_EQ(v->valueChanges, 0);
    rig.setValue(2, 0.0);
    rig.platform.advance(12);
    EXPECT_EQ(v->invalidations, settled + 1);
    EXPECT_EQ(v->valueChanges, 1) << "one accessibility note for the changed control";
    rig.platform.advance(12);
    EXPECT_EQ(v->invalidations, settled + 2) << "until the window shows it, every tick asks again";
    take(rig.paint());
    const int painted = v->invalidations;
    rig.platform.advance(48);
    EXPECT_EQ(v->invalidations, painted);
    // The 16 ms fallback timer's message ticks the same way.
    rig.setValue(3, 0.0);
    // Called directly, with no time passing on the platform, so the one further invalidation can
    // come only from this message.
    EXPECT_EQ(Editor::proc(rig.window(), kVeskTimer, 1, 0), 0);
    EXPECT_EQ(v->invalidations, painted + 1);
}

// tickAt() takes nanoseconds, and the time since the last tick sets the size of the step. One time
// constant from 0 toward 10 dB gives 10 * (1 - 1/e), about 6.32; one more, falling toward 0,
// leaves 6.32 / e, about 2.33.
TEST(EditorFrameClock, MeterBallistics) {
    Rig rig;
    Editor& e = *rig.editor;
    VeskWindow* w = rig.window();
    rig.plugin->engine.meterDb.store(10.0);
    EditorProbe::resetClock(e, 0, 0.0);
    e.tickAt(w, 43'000'000);
    EXPECT_NEAR(EditorProbe::meterDb(e), 10.0 * (1.0 - std::exp(-1.0)), 1e-9) << "rising: tau 43 ms";
    const double peak = EditorProbe::meterDb(e);
    rig.plugin->engine.meterDb.store(0.0);
    e.tickAt(w, 43'000'000 + 244'000'000);
    EXPECT_NEAR(EditorProbe::meterDb(e), peak * std::exp(-1.0), 1e-9) << "falling: tau 244 ms";
    e.tickAt(w, 43'000'000 + 244'000'000);
    EXPECT_NEAR(EditorProbe::meterDb(e), peak * std::exp(-1.0), 1e-12) << "no time, no change";
    // 100 is cut to 40 first. The 9.7 s since the last tick are some 226 rise constants, so the
    // distance left is far too small for a double near 40 to show.
    rig.plugin->engine.meterDb.store(100.0);
    e.tickAt(w, 10'000'000'000);
    EXPECT_EQ(EditorProbe::meterDb(e), 40.0) << "settles exactly on the clamped target";
    // Each value is computed from the one before, so a NaN let in once would never leave the
    // meter. After 10 s of falling the formula leaves about 6e-17, yet the test asks for exactly
    // 0.
    rig.plugin->engine.meterDb.store(std::numeric_limits<double>::quiet_NaN());
    e.tickAt(w, 20'000'000'000);
    EXPECT_EQ(EditorProbe::meterDb(e), 0.0) << "a reading that is not finite counts as 0";
}

// The frames timed by the headless loop's own clock.
HeadlessPlatform* timedBy = nullptr;
// FrameClock takes a plain function, which carries no object, hence the pointer beside it.
// Milliseconds are widened before they become nanoseconds: the test runs for over 6 s, and a
// signed 32-bit product would overflow after about 2.1 s.
int64_t loopTime() { return static_cast<int64_t>(timedBy->now()) * 1000000; }

// Declare it after the rig and before the editor opens. It is then destroyed before the platform
// it reads, and the opening is stamped by the same clock as the frames.
struct LoopTime {
    explicit LoopTime(HeadlessPlatform& p) {
        timedBy = &p;
        vesk::ui::FrameClock::setTime(&loopTime);
    }
    ~LoopTime() {
        // Taken out before the pointer is cleared, because loopTime() follows the pointer without
        // a check.
        vesk::ui::FrameClock::setTime(nullptr);
        timedBy = nullptr;
    }
};

// The needle through the real frame timer: the first frame one interval
// after the editor opens and measuring from the opening, none once it is
// closed, and a reopened editor starting at rest however long it was shut.
TEST(EditorFrameClock, NeedleMovesWithTheFramesFromTheOpening) {
    Rig rig(false);
    LoopTime time(rig.platform);
    rig.plugin->engine.meterDb.store(10.0);
    // Cutting the time into frames does not change the result: each frame multiplies the remaining
    // distance by exp(-12/43), and three of them give exp(-36/43). That is about 2.44 dB after 12
    // ms and 5.67 dB after 36 ms.
    auto risen = [](double ms) { return 10.0 * (1.0 - std::exp(-ms / 43.0)); };
    // Measured from the loop's start instead of the opening, the first frame would cover 1012 ms
    // and jump almost to 10 dB.
    rig.platform.advance(1000);  // the host ran a while before the editor opened
    const size_t before = rig.platform.liveTimers();
    rig.open();
    ASSERT_TRUE(rig.editor);
    EXPECT_EQ(rig.platform.liveTimers(), before + 1);
    rig.platform.advance(11);
    EXPECT_EQ(EditorProbe::meterDb(*rig.editor), 0.0) << "no frame before the first interval";
    rig.platform.advance(1);
    EXPECT_NEAR(EditorProbe::meterDb(*rig.editor), risen(12), 1e-9) << "the first frame: 12 ms of rise";
    rig.platform.advance(24);
    EXPECT_NEAR(EditorProbe::meterDb(*rig.editor), risen(36), 1e-9) << "two more frames";

    rig.close();
    EXPECT_EQ(rig.platform.liveTimers(), before) << "the frame timer goes with the editor";
    rig.platform.advance(5000);
    rig.open();
    ASSERT_TRUE(rig.editor);
    EXPECT_EQ(EditorProbe::meterDb(*rig.editor), 0.0);
    rig.platform.advance(12);
    EXPECT_NEAR(EditorProbe::meterDb(*rig.editor), risen(12), 1e-9) << "12 ms of rise, not 5 s";
}

}  // namespace
}  // namespace editortest
