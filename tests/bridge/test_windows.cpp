// Windows, classes and messages through the headless back end.
#include <thread>

#include "bridge/platform.h"
#include "tests/bridge/recorder.h"

using namespace bridgetest;
using Strings = std::vector<std::string>;

// --- classes -------------------------------------------------------------------------------

TEST_F(BridgeTest, RegisteringANameTwiceKeepsTheFirstProcedure) {
    // The name is already taken when this runs, so the call must be refused without swapping the
    // procedure stored under it.
    WNDCLASSW again{0, otherProc, nullptr, kClass, nullptr};
    EXPECT_FALSE(RegisterClassW(&again));
    VeskWindow* w = messageOnly("a");
    ASSERT_NE(w, nullptr);
    // Guards front(), which is undefined on an empty log. An empty log here would itself mean that
    // the wrong procedure had received the messages.
    ASSERT_FALSE(rec().log.empty());
    EXPECT_EQ(rec().log.front().window, "a");  // recordingProc, not otherProc
}

// Registering needs both a structure and a name, while unregistering is lenient: a null name and a
// name nobody registered both count as success.
TEST_F(BridgeTest, ClassRegistrationRefusesMissingNames) {
    EXPECT_FALSE(RegisterClassW(nullptr));
    WNDCLASSW unnamed{0, otherProc, nullptr, nullptr, nullptr};
    EXPECT_FALSE(RegisterClassW(&unnamed));
    EXPECT_TRUE(UnregisterClassW(nullptr, nullptr));
    EXPECT_TRUE(UnregisterClassW(L"never registered", nullptr));
}

// A class that can't be found, or a null class name, fails before there is a window, so no
// procedure sees a message. A bad parent is different: there the create message has gone out
// before the failure shows.
TEST_F(BridgeTest, UnknownClassCreatesNothingAndSendsNothing) {
    EXPECT_EQ(CreateWindowExW(0, L"No_Such_Class", L"", 0, 0, 0, 0, 0, VESK_HWND_MESSAGE, nullptr, nullptr,
                              nullptr),
              nullptr);
    EXPECT_EQ(CreateWindowExW(0, nullptr, L"", 0, 0, 0, 0, 0, VESK_HWND_MESSAGE, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_TRUE(rec().log.empty());
    EXPECT_EQ(vesk::bridge::windowCount(), 0u);
}

// A window goes on using its procedure after its class is removed. Only the lookup by name is
// lost, so new windows fail while a post to the old one still arrives on the next 12 ms pump.
TEST_F(BridgeTest, UnregisteringKeepsExistingWindowsButStopsNewOnes) {
    VeskWindow* w = messageOnly("a");
    EXPECT_TRUE(UnregisterClassW(kClass, nullptr));
    EXPECT_EQ(messageOnly("b"), nullptr);
    clearLog();
    PostMessageW(w, 0x8408, 0, 0);
    loop.advance(12);
    // The trace prints message numbers in decimal: 0x8408 is 33800.
    EXPECT_EQ(rec().trace(), (Strings{"a:33800"}));
    WNDCLASSW cls{0, recordingProc, nullptr, kClass, nullptr};
    EXPECT_TRUE(RegisterClassW(&cls));  // the name is free again
}

TEST_F(BridgeTest, CreationOffTheUiThreadFailsSilently) {
    // Starts as a non-null dummy that is never used as a window, so the null seen after the join
    // must have come from the refused creation and not from the initial value.
    VeskWindow* w = reinterpret_cast<VeskWindow*>(1);
    std::thread other([&] { w = messageOnly("x"); });
    other.join();
    EXPECT_EQ(w, nullptr);
    EXPECT_TRUE(rec().log.empty());
}

// The forced failure applies to message-only windows and to children alike, and comes before the
// create message. The switch outlives a single call, so it has to be turned off before creation
// works again.
TEST_F(BridgeTest, CreationFailureHookFailsBeforeAnyMessage) {
    vesk::bridge::setCreationFailure(true);
    EXPECT_EQ(messageOnly("x"), nullptr);
    EXPECT_EQ(child("y"), nullptr);
    vesk::bridge::setCreationFailure(false);
    EXPECT_TRUE(rec().log.empty());
    EXPECT_NE(messageOnly("z"), nullptr);
}

// --- creation and destruction order ------------------------------------------------------------

TEST_F(BridgeTest, CreateMessageCarriesTheCreationParameterFirst) {
    // The array's address is what gets compared below, so the creation parameter must arrive as
    // the same pointer, not as a copy of the text.
    static const char name[] = "param";
    VeskWindow* w = messageOnly(name);
    ASSERT_EQ(rec().log.size(), 1u);
    EXPECT_EQ(rec().log[0].message, kVeskCreate);
    EXPECT_EQ(rec().log[0].wParam, 0u);
    EXPECT_NE(rec().log[0].lParam, 0);
    EXPECT_EQ(rec().createParams, (std::vector<void*>{const_cast<char*>(name)}));
    EXPECT_TRUE(IsWindow(w));
}

TEST_F(BridgeTest, DestructionSendsThreeBeforeChildrenAndTwoLast) {
    VeskWindow* top = child("top");
    VeskWindow* a = child("a", top, 10, 10, 20, 20);
    VeskWindow* b = child("b", top, 40, 10, 20, 20);
    VeskWindow* a1 = child("a1", a, 1, 1, 5, 5);
    ASSERT_TRUE(top && a && b && a1);
    // Children are kept in creation order, and destruction below walks them in that order.
    EXPECT_EQ(top->children, (std::vector<VeskWindow*>{a, b}));
    EXPECT_EQ(a1->parent, a);
    // The lookup goes past the direct parent a and up to the topmost window.
    EXPECT_EQ(GetAncestor(a1, 2), top);
    EXPECT_EQ(rec().trace(), (Strings{"top:1", "a:1", "b:1", "a1:1"}));
    clearLog();

    // Message 3 is sent on the way down, before a window's children are touched, and message 2 on
    // the way back up, once they are gone. Each subtree finishes before its next sibling starts: a
    // and a1 are through with both messages before b gets its 3.
    EXPECT_TRUE(destroy(top));
    EXPECT_EQ(rec().trace(), (Strings{"top:3", "a:3", "a1:3", "a1:2", "a:2", "b:3", "b:2", "top:2"}));
    for (VeskWindow* w : {top, a, b, a1}) EXPECT_FALSE(IsWindow(w));
    // A window that is already destroyed and a null one are both refused with false.
    EXPECT_FALSE(DestroyWindow(top));
    EXPECT_FALSE(DestroyWindow(nullptr));
}

TEST_F(BridgeTest, DestroyingAChildLeavesItsParentsList) {
    VeskWindow* top = child("top");
    VeskWindow* a = child("a", top);
    VeskWindow* b = child("b", top);
    EXPECT_TRUE(DestroyWindow(a));
    EXPECT_EQ(top->children, (std::vector<VeskWindow*>{b}));
    // The child's view has to leave the parent's view as well as the window list; the two are
    // separate structures and must stay in step.
    EXPECT_EQ(vesk::bridge::HeadlessPlatform::viewOf(top)->subviews.size(), 1u);
}

TEST_F(BridgeTest, NestedDestroyFromThreeOrTwoReturnsFalse) {
    for (uint32_t during : {kVeskDestroying, kVeskDestroy}) {
        // The hook lambda captures nothing, so it reaches these two as statics. They are
        // initialised only once, which is why each pass sets them again.
        static uint32_t when;
        static std::vector<bool> inner;
        when = during;
        inner.clear();
        recorder().hook = [](VeskWindow* w, uint32_t m, uintptr_t, intptr_t) -> intptr_t {
            // Runs while the outer destruction is still under way. The inner call must return
            // false and send nothing, or the trace would hold a second 3 or 2.
            if (m == when) inner.push_back(DestroyWindow(w));
            return 0;
        };
        VeskWindow* w = child("n");
        clearLog();
        EXPECT_TRUE(destroy(w));
        EXPECT_EQ(inner, (std::vector<bool>{false})) << "message " << during;
        EXPECT_EQ(rec().trace(), (Strings{"n:3", "n:2"}));
        recorder().hook = nullptr;
    }
}

// The parent is checked only after the create message, so a procedure that set something up on 1
// still gets 3 and 2 to undo it before the caller sees null. The three cases are a pointer to
// something that is no view, a null parent and a message-only window.
TEST_F(BridgeTest, ParentThatIsNoViewFailsAfterOneThreeTwo) {
    int notAView = 0;
    VeskWindow* mo = messageOnly("mo");
    clearLog();
    EXPECT_EQ(CreateWindowExW(0, kClass, L"", 0, 0, 0, 10, 10, reinterpret_cast<VeskWindow*>(&notAView),
                              nullptr, nullptr, const_cast<char*>("x")),
              nullptr);
    EXPECT_EQ(
        CreateWindowExW(0, kClass, L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, const_cast<char*>("y")),
        nullptr);
    // A message-only window has no view to hold a child.
    EXPECT_EQ(CreateWindowExW(0, kClass, L"", 0, 0, 0, 10, 10, mo, nullptr, nullptr, const_cast<char*>("z")),
              nullptr);
    EXPECT_EQ(rec().trace(), (Strings{"x:1", "x:3", "x:2", "y:1", "y:3", "y:2", "z:1", "z:3", "z:2"}));
    EXPECT_TRUE(mo->children.empty());
    // Only mo is left: the three failed creations must not stay in the count or in its child list.
    EXPECT_EQ(vesk::bridge::windowCount(), 1u);
}

TEST_F(BridgeTest, MessagesForDestroyedWindowsAreDropped) {
    VeskWindow* w = messageOnly("w");
    SetTimer(w, 1, 10, nullptr);
    EXPECT_TRUE(destroy(w));
    clearLog();
    loop.advance(100);
    EXPECT_TRUE(rec().log.empty());
    // An empty log could also mean that ticks were merely dropped. The zero count shows that
    // destruction stopped the timers themselves.
    EXPECT_EQ(loop.liveTimers(), 0u);
}

// --- user data and window properties --------------------------------------------------------------

TEST_F(BridgeTest, UserDataSlotIsOneSlotWhateverTheIndex) {
    VeskWindow* w = messageOnly("u");
    EXPECT_EQ(GetWindowLongPtrW(w, 1), 0);
    // The setter returns the value it replaces: 0 at first, then 1234 even though the next call
    // names another index.
    EXPECT_EQ(SetWindowLongPtrW(w, 1, 1234), 0);
    EXPECT_EQ(SetWindowLongPtrW(w, -21, 99), 1234);
    EXPECT_EQ(GetWindowLongPtrW(w, 7), 99);
    EXPECT_EQ(GetWindowLongPtrW(nullptr, 1), 0);
}

TEST_F(BridgeTest, ViewGeometryInvalidationAndIds) {
    // Created directly because the control id, 42, travels in the menu argument, which
    // GetDlgCtrlID reads back.
    VeskWindow* w = CreateWindowExW(0, kClass, L"", 0, 3, 4, 319, 733, reinterpret_cast<VeskWindow*>(host),
                                    reinterpret_cast<void*>(intptr_t{42}), nullptr, const_cast<char*>("w"));
    made.push_back(w);
    RECT r{};
    ASSERT_TRUE(GetClientRect(w, &r));
    EXPECT_EQ(r.right, 319);
    EXPECT_EQ(r.bottom, 733);
    EXPECT_EQ(GetDlgCtrlID(w), 42);
    EXPECT_EQ(GetDlgCtrlID(nullptr), 0);
    EXPECT_FALSE(GetClientRect(nullptr, &r));

    auto* view = vesk::bridge::HeadlessPlatform::viewOf(w);
    RECT part{1, 1, 2, 2};
    EXPECT_TRUE(InvalidateRect(w, &part, 0));
    EXPECT_TRUE(InvalidateRect(w, nullptr, 1));
    EXPECT_EQ(view->invalidations, 2);
    EXPECT_TRUE(view->needsDisplay);  // the whole view, whatever the rectangle

    // The final argument 3 holds back neither the move nor the resize: the width goes from 319 to
    // 638 and x from 3 to 5.
    EXPECT_TRUE(SetWindowPos(w, nullptr, 5, 6, 638, 1466, 3));
    ASSERT_TRUE(GetClientRect(w, &r));
    EXPECT_EQ(r.right, 638);
    EXPECT_EQ(view->x, 5);

    VeskWindow* mo = messageOnly("mo");
    // The call still succeeds for a window without a view, but reports a width of 0.
    ASSERT_TRUE(GetClientRect(mo, &r));
    EXPECT_EQ(r.right, 0);

    NotifyWinEvent(0x800E, w, -4, 1);
    EXPECT_EQ(view->valueChanges, 1);
    EXPECT_TRUE(SetWindowTextW(w, L"Vesk Orvo"));
    POINT p{7, 8};
    EXPECT_TRUE(ScreenToClient(w, &p));
    // The point comes back with x unchanged at 7, although the view now sits at x 5.
    EXPECT_EQ(p.x, 7);

    EXPECT_TRUE(destroy(w));
    EXPECT_FALSE(SetWindowPos(w, nullptr, 0, 0, 1, 1, 0));
}

TEST_F(BridgeTest, MapWindowPointsConvertsBetweenViews) {
    VeskWindow* top = child("top", nullptr, 0, 0, 300, 300);
    VeskWindow* a = child("a", top, 10, 20, 50, 50);
    VeskWindow* b = child("b", top, 100, 5, 50, 50);
    POINT pts[2] = {{0, 0}, {5, -5}};
    // Points go through the common parent: add a's origin (10, 20), then subtract b's (100, 5), a
    // shift of (-90, 15). So (5, -5) becomes (-85, 10). The return value is 0, not the shift, so
    // callers must read the points.
    EXPECT_EQ(MapWindowPoints(a, b, pts, 2), 0);
    EXPECT_EQ(pts[0].x, -90);
    EXPECT_EQ(pts[0].y, 15);
    EXPECT_EQ(pts[1].x, -85);
    EXPECT_EQ(pts[1].y, 10);
}

// --- posted messages ----------------------------------------------------------------------------------

TEST_F(BridgeTest, PostedMessageArrivesOnceWithinOnePumpPeriod) {
    VeskWindow* w = messageOnly("d");
    clearLog();
    EXPECT_TRUE(PostMessageW(w, 0x8408, 5, 6));
    // One millisecond short of the 12 ms period, so nothing may have arrived yet; the next
    // millisecond completes it.
    loop.advance(11);
    EXPECT_TRUE(rec().log.empty());
    loop.advance(1);
    ASSERT_EQ(rec().log.size(), 1u);
    EXPECT_EQ(rec().log[0].message, 0x8408u);
    EXPECT_EQ(rec().log[0].wParam, 0u);  // the parameters are not kept
    EXPECT_EQ(rec().log[0].lParam, 0);
    loop.advance(120);
    EXPECT_EQ(rec().log.size(), 1u);
}

// A window holds one pending message, not a queue. The later post overwrites the earlier, so
// 0x8409 (33801) arrives alone and 0x8408 is lost.
TEST_F(BridgeTest, TwoPostsBeforeThePumpGiveOneDeliveryOfTheLast) {
    VeskWindow* w = messageOnly("d");
    clearLog();
    PostMessageW(w, 0x8408, 0, 0);
    PostMessageW(w, 0x8409, 0, 0);
    loop.advance(24);
    EXPECT_EQ(rec().trace(), (Strings{"d:33801"}));
    EXPECT_FALSE(PostMessageW(nullptr, 0x8408, 0, 0));
}

TEST_F(BridgeTest, PumpOccupiesTheTimerSlot) {
    VeskWindow* w = messageOnly("d");
    clearLog();
    SetTimer(w, 3, 10, nullptr);  // replaces the pump
    PostMessageW(w, 0x8408, 0, 0);
    loop.advance(30);
    // Three ticks of the 10 ms timer in 30 ms, and no 33800: the post was accepted but has no pump
    // to carry it.
    EXPECT_EQ(rec().trace(), (Strings{"d:7", "d:7", "d:7"}));
    KillTimer(w, 3);
    clearLog();
    // Killing the timer doesn't bring the pump back, so the pending post stays undelivered however
    // long the loop runs.
    loop.advance(100);
    EXPECT_TRUE(rec().log.empty());
    // Without a pump nothing is delivered, not even at a main-thread entry.
    EXPECT_EQ(vesk::bridge::deliverPostedWithoutLoop(), 0);
}

TEST_F(BridgeTest, CancelTreeOnKeyLossAndDeactivation) {
    VeskWindow* top = child("top");
    child("a", top);
    VeskWindow* other = child("other");  // a second top-level window in the same host view
    (void)other;
    // A second host view separates the two triggers: losing key status reaches only the windows
    // under the host that lost it, while deactivation reaches both hosts.
    auto* secondHost = loop.createHostView(100, 100);
    VeskWindow* elsewhere =
        CreateWindowExW(0, kClass, L"", 0, 0, 0, 10, 10, reinterpret_cast<VeskWindow*>(secondHost), nullptr,
                        nullptr, const_cast<char*>("elsewhere"));
    made.push_back(elsewhere);
    clearLog();
    loop.resignKeyWindow(host);
    EXPECT_EQ(rec().trace(), (Strings{"top:15", "a:15", "other:15"}));
    clearLog();
    loop.deactivateApp();
    EXPECT_EQ(rec().trace(), (Strings{"top:15", "a:15", "other:15", "elsewhere:15"}));
    clearLog();
    loop.removeFromWindow(secondHost);
    // The repeated removal must not cancel again; the trace holds a single 15.
    loop.removeFromWindow(secondHost);
    EXPECT_EQ(rec().trace(), (Strings{"elsewhere:15"}));
    destroy(top);
    clearLog();
    loop.deactivateApp();  // the destroyed window's observers are gone
    // The child a went with top, and elsewhere still hears of deactivation although its host view
    // was removed above.
    EXPECT_EQ(rec().trace(), (Strings{"other:15", "elsewhere:15"}));
}
