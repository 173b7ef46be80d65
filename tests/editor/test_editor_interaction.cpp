// Operating the panel through the headless back end's mouse, wheel and key
// events, with the host's component handler recording every edit call.
// The editor runs at 827 x 1902 here, so that window pixels are reference
// units.
#include "tests/editor/editor_fixtures.h"

#include <gtest/gtest.h>

#include "editor/positions.h"
#include "params/params.h"
#include "pluginterfaces/base/keycodes.h"

namespace editortest {
namespace {

// Knob centres (reference units).
constexpr double kThresholdX = 233, kThresholdY = 709;
constexpr double kMakeupX = 593, kMakeupY = 709;
constexpr double kAttackX = 234, kAttackY = 1073;
constexpr double kReleaseX = 593, kReleaseY = 1073;
// HitTest below still finds the button at x = 107 and no longer at x = 181; 144 lies midway
// between the two.
constexpr double kButtonX = 144, kButtonY = 1772;

// Each test gets its own window and its own call log, since gtest builds a new fixture object per
// test. The log is cleared after the resize, so what a test reads from calls() comes from its own
// actions. Values set through rig.setValue() leave no entries there, which lets tests compare the
// whole log with an exact string.
class EditorInteraction : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps gtest from running the test body, so the tests may
        // dereference rig.editor without checking it again.
        ASSERT_NE(rig.editor, nullptr);
        ASSERT_TRUE(rig.resize(827, 1902));
        rig.handler.calls.clear();
    }
    // Runs after every test, whatever it checked itself: the log must hold properly paired begin
    // and end calls. A test that clears the log must therefore do so between gestures; clearing in
    // mid-drag would leave an end without its begin.
    void TearDown() override { EXPECT_EQ(bracketFault(rig.handler.calls), "") << kinds(rig.handler.calls); }
    std::vector<Call>& calls() { return rig.handler.calls; }
    double lastPerform(uint32_t id) {
        double v = -1;
        for (const Call& c : calls())
            if (c.kind == 'p' && c.id == id) v = c.value;
        return v;
    }
    Rig rig;
};

// hit() answers with the control's number, or -1 where there is none. Knobs are tested as
// ellipses, not as their bounding boxes: 72 units right of Threshold's centre still hits, 74 no
// longer does.
TEST_F(EditorInteraction, HitTest) {
    EXPECT_EQ(Editor::hit(kButtonX, kButtonY), 7);
    EXPECT_EQ(Editor::hit(107, 1733), 7);
    EXPECT_EQ(Editor::hit(181, 1772), -1) << "the button's right edge is outside";
    EXPECT_EQ(Editor::hit(kThresholdX, kThresholdY), 0);
    EXPECT_EQ(Editor::hit(kMakeupX, kMakeupY), 1);
    EXPECT_EQ(Editor::hit(kAttackX, kAttackY), 2);
    EXPECT_EQ(Editor::hit(582, 1752), 6);
    EXPECT_EQ(Editor::hit(233 + 72, 709), 0) << "inside the ellipse near its rim";
    EXPECT_EQ(Editor::hit(233 + 74, 709), -1);
    EXPECT_EQ(Editor::hit(10, 10), -1);
}

// Full travel is 400 units, or 0.0025 per unit, and the window holds the mouse capture from press
// to release so that moves outside it still arrive.
TEST_F(EditorInteraction, DraggingAContinuousKnob) {
    rig.setValue(0, 0.5);
    rig.down(kThresholdX, kThresholdY);
    EXPECT_EQ(::GetCapture(), rig.window());
    rig.drag(kThresholdX, kThresholdY - 100);
    EXPECT_NEAR(rig.get(0), 0.75, 1e-12) << "100 units up raise the value by 0.25";
    // Each move adds its own travel at the rate in force for that move: 0.75 + 40 x 0.00025 =
    // 0.76. Applying the fine rate to all 140 units since the press would give 0.535 instead.
    rig.drag(kThresholdX, kThresholdY - 100 - 40, kShift);
    EXPECT_NEAR(rig.get(0), 0.76, 1e-12) << "Shift: 0.00025 per unit";
    // 740 units down from the last position ask for 0.76 - 1.85 = -1.09, which ends at 0.
    rig.drag(kThresholdX, kThresholdY + 600);
    EXPECT_EQ(rig.get(0), 0.0) << "clamped by the parameter's own validation";
    rig.up(kThresholdX, kThresholdY + 600);
    EXPECT_EQ(::GetCapture(), nullptr);
    // One begin, three performs and one end make five. The press and the release send no value of
    // their own, hence exactly three performs for three moves.
    ASSERT_GE(calls().size(), 5u);
    EXPECT_EQ(calls().front().kind, 'b');
    EXPECT_EQ(calls().back().kind, 'e');
    EXPECT_EQ(performs(calls()).size(), 3u);
    EXPECT_NEAR(performs(calls())[0].value, 0.75, 1e-12);
}

// A stop takes 100 units of travel. The drag keeps a fractional position between moves and rounds
// it to a stop for the parameter, so 150 units from stop 2 give 3.5 and thus stop 4.
TEST_F(EditorInteraction, DraggingASteppedKnobMovesStopByStop) {
    rig.setValue(2, zovador::manualNorm(2, 2));
    rig.down(kAttackX, kAttackY);
    rig.drag(kAttackX, kAttackY - 150);
    EXPECT_EQ(rig.get(2), zovador::manualNorm(2, 4)) << "2 + 1.5 rounds half up to stop 4";
    // A further 450 units would lead from 3.5 to 8, but the position itself is held at 5. That is
    // why 60 units back give 4.4 and stop 4 below; with the excess kept, 7.4 would still show the
    // last stop.
    rig.drag(kAttackX, kAttackY - 600);
    EXPECT_EQ(rig.get(2), 1.0) << "stays on stop 5";
    rig.drag(kAttackX, kAttackY - 600 + 40);
    EXPECT_EQ(rig.get(2), 1.0) << "0.4 stop down from 5 still rounds to 5";
    rig.drag(kAttackX, kAttackY - 600 + 60);
    EXPECT_EQ(rig.get(2), zovador::manualNorm(2, 4)) << "downward travel counts from stop 5";
    rig.up(kAttackX, kAttackY - 540);
    for (const Call& c : performs(calls())) EXPECT_EQ(c.id, 2u);
}

// The make-up knob drives two parameters, 1 and 11, so its gesture opens both before the first
// value and closes them in reverse order. The reset is complete on the second press: the end calls
// are in the log before any release.
TEST_F(EditorInteraction, DoubleClickResetsInOneGesture) {
    rig.plugin->uiSetMakeupDb(20.0);
    rig.down(kMakeupX, kMakeupY, 0, 2);
    EXPECT_NEAR(rig.plugin->uiMakeupDb(), 0.0, 1e-9);
    EXPECT_EQ(kinds(calls()), "b1 b11 p1 p11 e11 e1 ");
    calls().clear();
    rig.setValue(3, 0.0);
    rig.down(kReleaseX, kReleaseY, 0, 2);
    EXPECT_EQ(rig.get(3), 1.0) << "Release's default is its last stop";
    EXPECT_EQ(kinds(calls()), "b3 p3 e3 ");
}

// Both make-up parameters have to return to their values from before the press. The knob covers 35
// dB from -5 dB, so 0 dB sits at 1/7; 300 units up reach 1/7 + 0.75, or 26.25 dB, which needs
// parameter 11 as well.
TEST_F(EditorInteraction, EscapeRestoresAMakeupDrag) {
    rig.down(kMakeupX, kMakeupY);
    rig.drag(kMakeupX, kMakeupY - 100);
    EXPECT_NEAR(rig.plugin->uiMakeupDb(), 8.75, 1e-9);  // (1/7 + 0.25) x 35 - 5
    rig.drag(kMakeupX, kMakeupY - 300);
    EXPECT_GT(rig.get(11), 0.0) << "above +15 dB the extension takes over";
    rig.key(kEscape);
    EXPECT_EQ(rig.get(1), 0.25);
    EXPECT_EQ(rig.get(11), 0.0);
    EXPECT_FALSE(EditorProbe::gestureActive(*rig.editor));
    // The last four calls are the restore: the start values are performed while both brackets are
    // still open, and only then do the ends follow.
    const std::vector<Call> tail(calls().end() - 4, calls().end());
    EXPECT_EQ(kinds(tail), "p1 p11 e11 e1 ");
    EXPECT_EQ(tail[0].value, 0.25);
    EXPECT_EQ(tail[1].value, 0.0);
    // The button comes up after Escape has already closed the gesture. A second round of end calls
    // here would be caught in TearDown.
    rig.up(kMakeupX, kMakeupY - 300);
    EXPECT_TRUE(rig.platform.forwardedKeys.empty());
}

TEST_F(EditorInteraction, EscapeRestoresAKnobDragAndIsOtherwisePassedOn) {
    rig.setValue(6, 0.3);
    rig.down(582, 1752);
    rig.drag(582, 1652);
    EXPECT_NEAR(rig.get(6), 0.55, 1e-12);
    // With a drag in progress Escape belongs to the editor and is not forwarded. The second Escape
    // below finds no gesture and goes to the host, so exactly one is recorded.
    rig.key(kEscape);
    EXPECT_NEAR(rig.get(6), 0.3, 1e-12);
    rig.up(582, 1652);
    rig.key(kEscape);
    EXPECT_EQ(rig.platform.forwardedKeys, std::vector<uint32_t>{kEscape});
}

// The press only arms the button; the value changes on a release over it. The parameter runs 0,
// 0.5, 1 and back to 0, one position per click.
TEST_F(EditorInteraction, OversamplingButtonActsOnRelease) {
    rig.down(kButtonX, kButtonY);
    EXPECT_TRUE(EditorProbe::pressed(*rig.editor));
    EXPECT_TRUE(calls().empty()) << "nothing happens on the press";
    rig.drag(200, kButtonY);
    EXPECT_FALSE(EditorProbe::pressed(*rig.editor)) << "shown released while the pointer is off it";
    rig.drag(kButtonX, kButtonY);
    EXPECT_TRUE(EditorProbe::pressed(*rig.editor));
    rig.up(kButtonX, kButtonY);
    EXPECT_EQ(rig.get(7), 0.5) << "1x -> 2x";
    EXPECT_EQ(kinds(calls()), "b7 p7 e7 ");
    EXPECT_EQ(::GetCapture(), nullptr);
    rig.down(kButtonX, kButtonY);
    rig.up(kButtonX, kButtonY);
    rig.down(kButtonX, kButtonY);
    rig.up(kButtonX, kButtonY);
    EXPECT_EQ(rig.get(7), 0.0) << "2x -> 4x -> 1x";
    calls().clear();
    rig.down(kButtonX, kButtonY);
    rig.up(200, kButtonY);
    EXPECT_EQ(rig.get(7), 0.0) << "released off the button: only the press is cancelled";
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(EditorProbe::pressed(*rig.editor));
}

// A notch is worth 0.01, or 0.001 with Shift: 0.5 + 0.01 - 2 x 0.001 = 0.508.
TEST_F(EditorInteraction, WheelOnContinuousKnobs) {
    rig.setValue(0, 0.5);
    rig.wheel(kThresholdX, kThresholdY, 1.0, false);
    EXPECT_NEAR(rig.get(0), 0.51, 1e-12);
    rig.wheel(kThresholdX, kThresholdY, -2.0, false, kShift);
    EXPECT_NEAR(rig.get(0), 0.508, 1e-12);
    EXPECT_EQ(kinds(calls()), "b0 p0 e0 b0 p0 e0 ") << "each wheel event is one gesture";
    calls().clear();
    rig.wheel(kButtonX, kButtonY, 1.0, false);
    rig.wheel(10, 10, 1.0, false);
    EXPECT_TRUE(calls().empty()) << "no wheel on the button or off the knobs";
}

// Ten precise units make one notch, so -2.0 is a fifth. On a stepped knob fractions add up until a
// whole stop is reached, and until then not even an empty begin and end pair is sent.
TEST_F(EditorInteraction, PreciseWheelAccumulatesPerControl) {
    // Attack's default is stop 4; each event is a fifth of a notch down.
    for (int i = 0; i < 4; ++i) rig.wheel(kAttackX, kAttackY, -2.0, true);
    EXPECT_TRUE(calls().empty()) << "fractions of a notch send nothing";
    // With one fraction shared by all knobs, this event would be the fifth fifth and would move
    // Release.
    rig.wheel(kReleaseX, kReleaseY, -2.0, true);  // Release keeps its own fraction
    EXPECT_TRUE(calls().empty());
    rig.wheel(kAttackX, kAttackY, -2.0, true);
    EXPECT_EQ(rig.get(2), zovador::manualNorm(2, 3)) << "the fifth event moves one stop";
    EXPECT_EQ(rig.get(3), 1.0);
    EXPECT_EQ(kinds(calls()), "b2 p2 e2 ");
    // Ten whole notches up from stop 3 would be stop 13; the knob halts at 5.
    rig.wheel(kAttackX, kAttackY, 10.0, false);
    EXPECT_EQ(rig.get(2), 1.0) << "clamped to the last stop";
}

// Focus runs over the ordinals 0 to 7 and wraps both ways. Moving it is no edit, so the host hears
// nothing.
TEST_F(EditorInteraction, TabOrder) {
    rig.key(kTab);
    EXPECT_EQ(EditorProbe::focusOrdinal(*rig.editor), 0);
    EXPECT_TRUE(EditorProbe::focused(*rig.editor));
    rig.key(kTab, kShift);
    EXPECT_EQ(EditorProbe::focusOrdinal(*rig.editor), 7);
    rig.key(kTab);
    EXPECT_EQ(EditorProbe::focusOrdinal(*rig.editor), 0) << "Tab on 7 wraps to 0";
    EXPECT_TRUE(calls().empty());
}

TEST(EditorTabOrder, ShiftTabFromNoFocusSelectsTheButton) {
    Rig rig;
    rig.key(kTab, kShift);
    EXPECT_EQ(EditorProbe::focusOrdinal(*rig.editor), 7);
}

TEST_F(EditorInteraction, KeysOnTheFocusedControl) {
    struct Case {
        int ordinal;
        uint32_t keysym;
        uint64_t mods;
        double start, expected;
    };
    // Arrows move a continuous knob by 0.01, or 0.001 with Shift, and a stepped one by one stop;
    // Home and End go to the two ends of the range.
    const Case cases[] = {
        {0, kDown, 0, 0.5, 0.49},
        {0, kRight, kShift, 0.5, 0.501},
        {0, kHome, 0, 0.5, 0.0},
        {6, kEnd, 0, 0.2, 1.0},
        {2, kUp, 0, zovador::manualNorm(2, 4), 1.0},
        {2, kLeft, 0, zovador::manualNorm(2, 4), zovador::manualNorm(2, 3)},
        {5, kEnd, 0, 0.0, 1.0},
        {4, kHome, 0, 0.5, 0.0},
        {3, kDown, 0, 0.0, 0.0},  // already on stop 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ordinal);
        rig.setValue(unsigned(c.ordinal), c.start);
        // The focus carries over from the previous case, so the tabbing below may wrap: from 6 to
        // 2 it passes 7, 0 and 1.
        calls().clear();
        // Tab to the control.
        while (!(EditorProbe::focused(*rig.editor) && EditorProbe::focusOrdinal(*rig.editor) == c.ordinal))
            rig.key(kTab);
        rig.key(c.keysym, c.mods);
        EXPECT_NEAR(rig.get(unsigned(c.ordinal)), c.expected, 1e-12);
        // The full gesture is expected even where the value cannot change, as for control 3 on its
        // stop 0.
        EXPECT_EQ(kinds(calls()), "b" + std::to_string(c.ordinal) + " p" + std::to_string(c.ordinal) + " e" +
                                      std::to_string(c.ordinal) + " ");
        // Checked per case, because the next clear() discards this log before TearDown could see
        // it.
        EXPECT_EQ(bracketFault(calls()), "");
    }
    EXPECT_TRUE(rig.platform.forwardedKeys.empty());
}

TEST_F(EditorInteraction, ReturnCyclesTheButtonOtherKeysGoToTheHost) {
    rig.key(kTab, kShift);  // ordinal 7
    rig.key(kReturn);
    EXPECT_EQ(rig.get(7), 0.5);
    EXPECT_EQ(kinds(calls()), "b7 p7 e7 ");
    rig.key(kUp);
    rig.key(kLetterA);
    EXPECT_EQ(rig.get(7), 0.5);
    EXPECT_EQ(rig.platform.forwardedKeys, (std::vector<uint32_t>{kUp, kLetterA}));
}

TEST_F(EditorInteraction, KeysNeedTheFocus) {
    rig.key(kUp);
    rig.key(kReturn);
    EXPECT_EQ(rig.platform.forwardedKeys, (std::vector<uint32_t>{kUp, kReturn}));
    EXPECT_TRUE(calls().empty());
}

// The focus ordinal and the visible cue are separate states. The click sets the ordinal to 2 but
// hides the cue, and Tab continues from the ordinal only while the cue shows; otherwise it would
// go to 3 here.
TEST_F(EditorInteraction, AClickMovesTheFocusAndHidesTheCue) {
    rig.key(kTab);
    rig.down(kAttackX, kAttackY);
    rig.up(kAttackX, kAttackY);
    EXPECT_EQ(EditorProbe::focusOrdinal(*rig.editor), 2);
    EXPECT_FALSE(EditorProbe::focused(*rig.editor));
    rig.key(kTab);
    EXPECT_EQ(EditorProbe::focusOrdinal(*rig.editor), 0) << "without the cue shown, Tab starts over";
    EXPECT_TRUE(EditorProbe::focused(*rig.editor));
}

// The same operations arriving through the plug view's own methods. The return value tells the
// host whether the editor used the event: kResultFalse leaves it to the host.
TEST_F(EditorInteraction, HostWheelAndKeys) {
    rig.setValue(0, 0.5);
    EXPECT_EQ(rig.view->onWheel(1.0f), kResultFalse) << "no focus yet";
    EXPECT_EQ(rig.view->onFocus(true), kResultOk);
    EXPECT_EQ(EditorProbe::focusOrdinal(*rig.editor), 0);
    EXPECT_EQ(rig.view->onWheel(1.0f), kResultOk);
    EXPECT_NEAR(rig.get(0), 0.51, 1e-12);
    // A NaN is refused before it reaches the parameter: the next key press still steps from 0.51
    // to 0.50.
    EXPECT_EQ(rig.view->onWheel(std::numeric_limits<float>::quiet_NaN()), kResultFalse);
    EXPECT_EQ(rig.view->onKeyDown(0, KEY_DOWN, 0), kResultOk);
    EXPECT_NEAR(rig.get(0), 0.50, 1e-12);
    EXPECT_EQ(rig.view->onKeyDown(0, KEY_TAB, kShiftKey), kResultOk);
    EXPECT_EQ(EditorProbe::focusOrdinal(*rig.editor), 7);
    EXPECT_EQ(rig.view->onKeyDown(0, KEY_ENTER, 0), kResultOk);
    EXPECT_EQ(rig.get(7), 0.5);
    EXPECT_EQ(rig.view->onWheel(1.0f), kResultOk) << "on the button the wheel does nothing";
    EXPECT_EQ(rig.get(7), 0.5);
    EXPECT_EQ(rig.view->onKeyDown(u'a', 0, 0), kResultFalse);
    EXPECT_EQ(rig.view->onKeyDown(0, KEY_UP, 0), kResultFalse) << "arrows do nothing on the button";
    EXPECT_EQ(rig.view->onFocus(false), kResultOk);
    EXPECT_FALSE(EditorProbe::focused(*rig.editor));
    rig.view->removed();
    EXPECT_EQ(rig.view->onKeyDown(0, KEY_TAB, 0), kResultFalse) << "no window";
    EXPECT_EQ(rig.view->onWheel(1.0f), kResultFalse);
}

// Unlike Escape, losing the focus keeps the value reached, 0.5 + 40 x 0.0025 = 0.6. The move to 80
// units would have made it 0.7 had the gesture lived on.
TEST_F(EditorInteraction, FocusLossDuringADragEndsIt) {
    rig.setValue(0, 0.5);
    rig.down(kThresholdX, kThresholdY);
    rig.drag(kThresholdX, kThresholdY - 40);
    ::SetFocus(nullptr);
    EXPECT_FALSE(EditorProbe::gestureActive(*rig.editor));
    EXPECT_EQ(::GetCapture(), nullptr);
    rig.drag(kThresholdX, kThresholdY - 80);
    EXPECT_NEAR(rig.get(0), 0.6, 1e-12) << "moves after the end change nothing";
}

// A window of the editor's class created with a null last argument has no editor behind it. The
// window procedure must cope with that: the key is forwarded and the button press answered with 0.
TEST(EditorWindowWithoutEditor, KeysArePassedOn) {
    Rig rig;  // keeps the class registered
    VeskWindow* w = CreateWindowExW(0, Editor::kClassName, L"", 0, 0, 0, 50, 50,
                                    reinterpret_cast<VeskWindow*>(rig.hostView), nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    rig.platform.key(HeadlessPlatform::viewOf(w), kReturn);
    EXPECT_EQ(rig.platform.forwardedKeys, std::vector<uint32_t>{kReturn});
    EXPECT_EQ(Editor::proc(w, kVeskButtonDown, 1, 0), 0);
    DestroyWindow(w);
}

// For message 14 the last argument is a pointer to a key code, and the answer depends on it: 7 for
// 27, 0 for 65. A null pointer has to be accepted too and gives 0.
TEST_F(EditorInteraction, WindowProcedureAnswers) {
    VeskWindow* w = rig.window();
    uint32_t code = 27;
    EXPECT_EQ(Editor::proc(w, 13, 0, 0), 3);
    EXPECT_EQ(Editor::proc(w, 14, 0, reinterpret_cast<intptr_t>(&code)), 7);
    code = 65;
    EXPECT_EQ(Editor::proc(w, 14, 0, reinterpret_cast<intptr_t>(&code)), 0);
    EXPECT_EQ(Editor::proc(w, 14, 0, 0), 0);
    EXPECT_EQ(Editor::proc(w, 20, 0, 0), 1);
    EXPECT_EQ(Editor::proc(w, 0x7777, 0, 0), 0);
    // Leaving the window with the button held while another window holds
    // the capture cancels the press.
    VeskWindow* other =
        CreateWindowExW(0, Editor::kClassName, L"", 0, 0, 0, 50, 50,
                        reinterpret_cast<VeskWindow*>(rig.hostView), nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    SetCapture(other);
    rig.down(kButtonX, kButtonY);
    EXPECT_TRUE(EditorProbe::pressed(*rig.editor));
    EXPECT_EQ(::GetCapture(), other) << "the press does not take another window's capture";
    Editor::proc(w, 0x2A3, 0, 0);
    EXPECT_FALSE(EditorProbe::pressed(*rig.editor));
    // The capture is given back before its holder is destroyed, so the next test does not start
    // with a stale one.
    ReleaseCapture();
    DestroyWindow(other);
}

}  // namespace
}  // namespace editortest
