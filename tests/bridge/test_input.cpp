// Timers, capture, focus, modifiers, keys, mouse and wheel encodings through
// the headless back end.
#include "bridge/platform.h"
#include "tests/bridge/recorder.h"

using namespace bridgetest;
using vesk::bridge::HeadlessPlatform;
using vesk::bridge::kModControl;
using vesk::bridge::kModOption;
using vesk::bridge::kModShift;
using Strings = std::vector<std::string>;

namespace {
// Going through int16_t restores the sign of a packed coordinate: 0xFFA6 reads back as -90 and not
// as 65446.
int16_t hi(uintptr_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }
int16_t lo(uintptr_t v) { return static_cast<int16_t>(v & 0xFFFF); }
}  // namespace

// --- timers ------------------------------------------------------------------------------------

TEST_F(BridgeTest, SetTimerReplacesTheFrameTimer) {
    VeskWindow* w = child("w");
    clearLog();
    // The frame timer sends the given message number itself, so 0x8341 appears in the trace in
    // decimal as 33601. With a 12 ms interval, 36 ms bring three of them.
    EXPECT_TRUE(VeskFrameTimer(w, 0x8341, 12));
    loop.advance(36);
    EXPECT_EQ(rec().trace(), (Strings{"w:33601", "w:33601", "w:33601"}));
    for (const Message& m : rec().log) EXPECT_EQ(m.wParam, 0u);
    EXPECT_EQ(rec().log[2].time, 36u);

    clearLog();
    // The new timer takes over from the frame timer, so from here only message 7 arrives, with the
    // timer id in wParam. The clock stands at 36, which puts the ticks at 52, 68 and 84.
    EXPECT_EQ(SetTimer(w, 1, 16, nullptr), 1u);
    loop.advance(48);
    EXPECT_EQ(rec().trace(), (Strings{"w:7", "w:7", "w:7"}));
    EXPECT_EQ(rec().log[0].wParam, 1u);
    EXPECT_EQ(rec().log[0].time, 52u);
    EXPECT_EQ(rec().log[2].time, 84u);
    // One live timer proves the frame timer was replaced and not just left silent.
    EXPECT_EQ(loop.liveTimers(), 1u);
}

TEST_F(BridgeTest, KillTimerStopsWhateverTheId) {
    VeskWindow* w = child("w");
    SetTimer(w, 1, 10, nullptr);
    // The id is ignored: killing 99 already stops timer 1. The next two calls show that success is
    // also reported when no timer is left and for a null window.
    EXPECT_TRUE(KillTimer(w, 99));
    EXPECT_TRUE(KillTimer(w, 1));
    EXPECT_TRUE(KillTimer(nullptr, 1));
    clearLog();
    loop.advance(100);
    EXPECT_TRUE(rec().log.empty());
    EXPECT_EQ(loop.liveTimers(), 0u);
    // Without a window no timer can be made, and the failure value is 0 or false.
    EXPECT_EQ(SetTimer(nullptr, 1, 10, nullptr), 0u);
    EXPECT_FALSE(VeskFrameTimer(nullptr, 0x8341, 12));
}

TEST_F(BridgeTest, ProcedureMayKillOrDestroyFromItsTimerMessage) {
    // Both windows remove their own timer while the platform is still delivering it, one by
    // killing it and one by destroying itself, so the loop has to cope with a timer that vanishes
    // during its callback.
    recorder().hook = [](VeskWindow* w, uint32_t m, uintptr_t id, intptr_t) -> intptr_t {
        if (m == kVeskTimer && id == 1) KillTimer(w, 1);
        if (m == kVeskTimer && id == 2) DestroyWindow(w);
        return 0;
    };
    VeskWindow* a = child("a");
    VeskWindow* b = child("b");
    SetTimer(a, 1, 10, nullptr);
    SetTimer(b, 2, 10, nullptr);
    clearLog();
    loop.advance(50);
    // In 50 ms a 10 ms timer would tick five times; one tick each shows that both stopped at once.
    // The trace is filtered because destroying b logs further messages.
    EXPECT_EQ(rec().trace({kVeskTimer}), (Strings{"a:7", "b:7"}));
    EXPECT_FALSE(IsWindow(b));
    EXPECT_EQ(loop.liveTimers(), 0u);
}

// --- capture -------------------------------------------------------------------------------------

TEST_F(BridgeTest, CaptureChangesSendCaptureLost) {
    VeskWindow* a = child("a");
    VeskWindow* b = child("b");
    clearLog();
    // SetCapture returns the previous holder. Only a window that loses the capture is told, with
    // message 16; the one that gains it hears nothing.
    EXPECT_EQ(SetCapture(a), nullptr);
    EXPECT_EQ(SetCapture(a), a);
    EXPECT_TRUE(rec().log.empty());  // the same window twice: nothing
    EXPECT_EQ(SetCapture(b), a);
    EXPECT_EQ(rec().trace(), (Strings{"a:16"}));
    EXPECT_EQ(GetCapture(), b);
    clearLog();
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(rec().trace(), (Strings{"b:16"}));
    EXPECT_EQ(GetCapture(), nullptr);
    clearLog();
    // Releasing when nobody holds the capture still succeeds and sends nothing.
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_TRUE(rec().log.empty());
}

TEST_F(BridgeTest, DestroyingTheCaptureHolderSendsSixteenBeforeThree) {
    VeskWindow* a = child("a");
    SetCapture(a);
    clearLog();
    destroy(a);
    // The capture is given up first, so 16 arrives ahead of the two destruction messages.
    EXPECT_EQ(rec().trace(), (Strings{"a:16", "a:3", "a:2"}));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(BridgeTest, DragsGoToTheCapturingWindowInItsCoordinates) {
    VeskWindow* top = child("top", nullptr, 0, 0, 300, 300);
    VeskWindow* a = child("a", top, 100, 100, 50, 50);
    VeskWindow* b = child("b", top, 0, 0, 50, 50);
    SetCapture(a);
    clearLog();
    // The events are aimed at b's view but a holds the capture. Point (10, 20) in b is the same
    // point in top, and a starts at (100, 100) there, so a sees (-90, -80).
    loop.mouseDrag(HeadlessPlatform::viewOf(b), 10, 20);
    loop.mouseUp(HeadlessPlatform::viewOf(b), 10, 20, kModShift);
    ASSERT_EQ(rec().trace(), (Strings{"a:11", "a:9"}));
    EXPECT_EQ(lo(rec().log[0].lParam), -90);  // negative positions keep their sign
    EXPECT_EQ(hi(rec().log[0].lParam), -80);
    EXPECT_EQ(rec().log[0].wParam, kVeskFlagButton);
    EXPECT_EQ(rec().log[1].wParam, kVeskFlagShift);  // no button flag on release
    ReleaseCapture();
    clearLog();
    // With the capture released the same drag goes to the view it was aimed at, in that view's own
    // coordinates.
    loop.mouseDrag(HeadlessPlatform::viewOf(b), 10, 20);
    EXPECT_EQ(rec().trace(), (Strings{"b:11"}));
    EXPECT_EQ(rec().log[0].lParam, (20 << 16) | 10);
}

// --- focus ----------------------------------------------------------------------------------------

TEST_F(BridgeTest, FocusMovesWithFocusMessages) {
    VeskWindow* a = child("a");
    VeskWindow* b = child("b");
    clearLog();
    EXPECT_EQ(SetFocus(a), nullptr);
    EXPECT_EQ(GetFocus(), a);
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    EXPECT_EQ(SetFocus(nullptr), b);
    EXPECT_EQ(GetFocus(), nullptr);
    // The old window gets 17 before the new one gets 18, and clearing the focus sends only the
    // loss.
    EXPECT_EQ(rec().trace(), (Strings{"a:18", "a:17", "b:18", "b:17"}));
    VeskWindow* mo = messageOnly("mo");
    clearLog();
    SetFocus(mo);  // no view: nothing to focus
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_TRUE(rec().log.empty());
}

TEST_F(BridgeTest, DestroyingTheFocusedWindowLosesFocusFirst) {
    VeskWindow* a = child("a");
    SetFocus(a);
    clearLog();
    // As with the capture, the focus is taken away before the destruction messages go out.
    destroy(a);
    EXPECT_EQ(rec().trace(), (Strings{"a:17", "a:3", "a:2"}));
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(BridgeTest, ClickFocusesBeforeTheButtonMessageAndSetsForeground) {
    VeskWindow* top = child("top");
    VeskWindow* a = child("a", top, 10, 10, 20, 20);
    clearLog();
    loop.mouseDown(HeadlessPlatform::viewOf(a), 1, 1);
    EXPECT_EQ(rec().trace(), (Strings{"a:18", "a:8"}));
    // The foreground window is the outermost one holding the clicked child, not the child itself.
    EXPECT_EQ(GetForegroundWindow(), top);
    destroy(top);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
}

// --- mouse and wheel encodings -------------------------------------------------------------------------

TEST_F(BridgeTest, ButtonMessagesEncodePositionAndFlags) {
    VeskWindow* w = child("w");
    auto* v = HeadlessPlatform::viewOf(w);
    // The flag word adds 1 for the button, 4 for Shift and 8 for Control. Option counts as
    // Control, so Option with Shift gives 1 + 8 + 4 = 13. A third click is reported as another
    // double click.
    struct Case {
        uint64_t mods;
        int clicks;
        uint32_t message;
        uintptr_t flags;
    } cases[] = {
        {0, 1, kVeskButtonDown, 1},           {kModShift, 1, kVeskButtonDown, 5},
        {kModControl, 1, kVeskButtonDown, 9}, {kModOption | kModShift, 1, kVeskButtonDown, 13},
        {0, 2, kVeskDoubleClick, 1},          {0, 3, kVeskDoubleClick, 1},
    };
    for (const Case& c : cases) {
        clearLog();
        loop.mouseDown(v, 10.4, 20.6, c.mods, c.clicks);
        // The first click also moves the focus and logs that message, so the button message has to
        // be picked out by number.
        const auto got = rec().of(c.message);
        ASSERT_EQ(got.size(), 1u) << c.mods << " " << c.clicks;
        EXPECT_EQ(got[0].wParam, c.flags);
        // Positions are rounded to the nearest unit, 10.4 to 10 and 20.6 to 21, with y in the
        // upper half.
        EXPECT_EQ(got[0].lParam, (21 << 16) | 10);
    }
}

TEST_F(BridgeTest, WheelDeltasScaleAndClamp) {
    VeskWindow* w = child("w");
    auto* v = HeadlessPlatform::viewOf(w);
    // A wheel step counts 120 and a precise unit 12, so 2.5 precise gives 30. 400 steps would be
    // 48000 and are held at 32767, the 16-bit limit. A delta of 0.04 rounds to 0 but is still
    // sent.
    struct Case {
        double delta;
        bool precise;
        uint64_t mods;
        int16_t sent;
        uintptr_t flags;
    } cases[] = {
        {2.5, true, 0, 30, 0},       {1.0, false, 0, 120, 0},       {-1.0, false, kModShift, -120, 4},
        {400.0, false, 0, 32767, 0}, {-400.0, false, 0, -32768, 0}, {0.04, true, kModOption, 0, 8},
    };
    for (const Case& c : cases) {
        clearLog();
        loop.wheel(v, 3, 4, c.delta, c.precise, c.mods);
        ASSERT_EQ(rec().log.size(), 1u);
        EXPECT_EQ(rec().log[0].message, kVeskWheel);
        EXPECT_EQ(hi(rec().log[0].wParam), c.sent) << c.delta;
        EXPECT_EQ(rec().log[0].wParam & 0xFFFF, c.flags) << c.delta;
        EXPECT_EQ(rec().log[0].lParam, (4 << 16) | 3);
    }
}

// --- modifiers and keys ----------------------------------------------------------------------------------

TEST_F(BridgeTest, GetKeyStateReportsTheLastEventsModifiers) {
    VeskWindow* w = child("w");
    auto* v = HeadlessPlatform::viewOf(w);
    struct Case {
        uint64_t mods;
        bool shift, control;
    } cases[] = {{0, false, false},
                 {kModShift, true, false},
                 {kModControl, false, true},
                 {kModOption, false, true},
                 {kModShift | kModOption, true, true}};
    for (const Case& c : cases) {
        // The wheel event only serves to carry the modifiers; key state is taken from the latest
        // event and not from a real keyboard.
        loop.wheel(v, 0, 0, 1, false, c.mods);
        EXPECT_EQ(GetKeyState(0x10) < 0, c.shift) << c.mods;
        EXPECT_EQ(GetKeyState(0x11) < 0, c.control) << c.mods;
        EXPECT_EQ(GetKeyState(0x12), 0) << c.mods;  // Alt itself is never reported
    }
    loop.key(v, 0xff0d, false, kModOption);
    // Pressed is expressed by the top bit alone, which makes the 16-bit value negative. A key
    // event updates the state just as the wheel does.
    EXPECT_EQ(GetKeyState(0x11), static_cast<int16_t>(0x8000));
}

TEST_F(BridgeTest, KeysAreTranslatedOrPassedOn) {
    VeskWindow* w = child("w");
    auto* v = HeadlessPlatform::viewOf(w);
    // X11 keysyms on the left, the Win32 virtual key codes the window receives on the right.
    const std::pair<uint32_t, uintptr_t> table[] = {
        {0xff0d, 0x0D}, {0xff09, 0x09}, {0x20, 0x20},   {0xff08, 0x08}, {0xff1b, 0x1B},
        {0xff50, 0x24}, {0xff55, 0x21}, {0xffff, 0x2E}, {0xff57, 0x23}, {0xff56, 0x22},
        {0xff51, 0x25}, {0xff53, 0x27}, {0xff54, 0x28}, {0xff52, 0x26}};
    for (const auto& [keysym, code] : table) {
        clearLog();
        loop.key(v, keysym);
        ASSERT_EQ(rec().log.size(), 1u) << std::hex << keysym;
        EXPECT_EQ(rec().log[0].message, kVeskKeyDown);
        EXPECT_EQ(rec().log[0].wParam, code);
        EXPECT_EQ(rec().log[0].lParam, 0);
    }
    // The platform lists here the keys that the window did not take, so an empty list means every
    // translated key was accepted.
    EXPECT_TRUE(loop.forwardedKeys.empty());  // all accepted

    clearLog();
    loop.key(v, 0xff52, true);
    EXPECT_EQ(rec().log.at(0).lParam, kVeskKeyRepeat);

    clearLog();
    loop.key(v, 'a');
    loop.key(v, 0xff8d);  // keypad Enter is not translated
    EXPECT_TRUE(rec().log.empty());
    // An untranslated key never reaches the window procedure and goes straight to the host.
    EXPECT_EQ(loop.forwardedKeys, (std::vector<uint32_t>{'a', 0xff8d}));
}

TEST_F(BridgeTest, DeclinedKeyReachesTheHostAcceptedKeyDoesNot) {
    recorder().hook = [](VeskWindow*, uint32_t m, uintptr_t code, intptr_t) -> intptr_t {
        // A procedure declines by calling this function while it handles the key; its return value
        // plays no part, as it is 0 either way.
        if (m == kVeskKeyDown && code == 0x09) VeskUnhandledNativeKey();  // declines Tab
        return 0;
    };
    VeskWindow* w = child("w");
    auto* v = HeadlessPlatform::viewOf(w);
    loop.key(v, 0xff09);
    // The accepted key between two declined ones shows that a refusal applies to one key only and
    // does not carry over to the next.
    loop.key(v, 0xff0d);
    loop.key(v, 0xff09);
    EXPECT_EQ(loop.forwardedKeys, (std::vector<uint32_t>{0xff09, 0xff09}));
    EXPECT_EQ(rec().of(kVeskKeyDown).size(), 3u);
}

// --- popup menus ---------------------------------------------------------------------------------

TEST_F(BridgeTest, PopupMenuReturnsTheChosenIdOrZero) {
    VeskWindow* w = child("w");
    VeskMenu* menu = CreatePopupMenu();
    EXPECT_TRUE(AppendMenuW(menu, 0, 41, L"1x"));
    // Flag 8 marks the item as checked, which the recorded menu confirms below.
    EXPECT_TRUE(AppendMenuW(menu, 8, 42, L"2x"));
    EXPECT_FALSE(AppendMenuW(nullptr, 0, 1, L"x"));

    // No choice has been set yet, so the headless menu acts as dismissed. The call is recorded all
    // the same, which is why the next one has index 1.
    EXPECT_EQ(TrackPopupMenuEx(menu, 0, 5, 6, w, nullptr), 0);  // dismissed
    loop.menuChoice = 42;
    EXPECT_EQ(TrackPopupMenuEx(menu, 0, 5, 6, w, nullptr), 42);
    ASSERT_EQ(loop.trackedMenus.size(), 2u);
    const auto& shown = loop.trackedMenus[1];
    EXPECT_EQ(shown.view, HeadlessPlatform::viewOf(w));
    EXPECT_EQ(shown.x, 5);
    ASSERT_EQ(shown.items.size(), 2u);
    EXPECT_FALSE(shown.items[0].checked);
    EXPECT_TRUE(shown.items[1].checked);
    EXPECT_EQ(shown.items[1].text, L"2x");

    // No menu, no window or a destroyed one: nothing is shown.
    EXPECT_EQ(TrackPopupMenuEx(nullptr, 0, 0, 0, w, nullptr), 0);
    EXPECT_EQ(TrackPopupMenuEx(menu, 0, 0, 0, nullptr, nullptr), 0);
    destroy(w);
    EXPECT_EQ(TrackPopupMenuEx(menu, 0, 0, 0, w, nullptr), 0);
    // The count is unchanged, so the three refused calls returned 0 before reaching the platform.
    EXPECT_EQ(loop.trackedMenus.size(), 2u);
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_TRUE(DestroyMenu(nullptr));
}
