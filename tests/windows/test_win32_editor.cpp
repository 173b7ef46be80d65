// The editor on the bridge's Win32 back end, in a real host window (under
// Wine): attached as a child of the host's HWND, driven with the messages
// Windows sends, and closed without leaving a window or a timer.
#include "tests/plugin/fixtures.h"  // the plug-in header first (see plugin/tarrow.h)

#include <gtest/gtest.h>

#include "bridge/win32_api.h"
#include "editor/editor.h"
#include "panel/gdiplus.h"
#include "pluginterfaces/gui/iplugview.h"
#include "tests/windows/win32_host.h"

namespace {

using namespace Steinberg;
using zovador::Editor;

constexpr uint32_t kVkEscape = 0x1B, kVkTab = 0x09, kVkUp = 0x26;

// The plug-in, its editor attached to a host window of the test's own.
struct HostedEditor {
    HostedEditor() {
        Gdiplus::setResourceFolder(VESK_RESOURCES);
        plugin.init();
        host = win32test::makeHostWindow(400, 800);
        view = plugin->createView("editor");
        if (view && host) attached = view->attached(host, kPlatformTypeHWND);
        win32test::pump(100);
        child = host ? win32test::firstChild(host) : nullptr;
    }
    ~HostedEditor() {
        close();
        win32test::destroyWindow(host);
        Gdiplus::setResourceFolder(nullptr);
    }
    void close() {
        if (!view) return;
        view->removed();
        view->release();
        view = nullptr;
        win32test::pump(50);
    }
    // Window pixels of a point in the panel's reference units.
    static int px(double x) { return static_cast<int>(x * 319.0 / 827.0 + 0.5); }
    static int py(double y) { return static_cast<int>(y * 733.0 / 1902.0 + 0.5); }
    double get(int index) { return plugin->getParamNormalized(static_cast<Vst::ParamID>(index)); }

    vesktest::Instance plugin;
    void* host = nullptr;
    IPlugView* view = nullptr;
    tresult attached = kResultFalse;
    void* child = nullptr;
};

// The Make-up knob (it starts low in its range, so it can go both ways).
constexpr double kMakeupX = 593.17, kMakeupY = 708.82;

TEST(Win32Editor, OpensAsAChildWindowOfTheHostsWindow) {
    HostedEditor e;
    ASSERT_NE(e.host, nullptr);
    EXPECT_STREQ(Editor::platformType(), kPlatformTypeHWND);
    EXPECT_EQ(e.view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
    EXPECT_EQ(e.view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultFalse);
    ASSERT_EQ(e.attached, kResultOk);
    EXPECT_EQ(win32test::childCount(e.host), 1);
    ASSERT_NE(e.child, nullptr);
    int w = 0, h = 0;
    win32test::clientSize(e.child, w, h);
    EXPECT_EQ(w, 319);
    EXPECT_EQ(h, 733);
}

TEST(Win32Editor, DragWheelAndDoubleClickMoveTheKnob) {
    HostedEditor e;
    ASSERT_EQ(e.attached, kResultOk);
    const int x = HostedEditor::px(kMakeupX), y = HostedEditor::py(kMakeupY);
    const double start = e.get(VeskTarrow::kMakeupGain);
    win32test::leftDrag(e.child, x, y, 0, -40);
    const double dragged = e.get(VeskTarrow::kMakeupGain);
    EXPECT_GT(dragged, start);
    win32test::leftDoubleClick(e.child, x, y);
    EXPECT_EQ(e.get(VeskTarrow::kMakeupGain), start);
    win32test::wheel(e.child, x, y, 2);
    EXPECT_GT(e.get(VeskTarrow::kMakeupGain), start);
    win32test::wheel(e.child, x, y, -2);
    EXPECT_EQ(e.get(VeskTarrow::kMakeupGain), start);
}

TEST(Win32Editor, KeysTheViewDeclinesGoToTheHostsWindow) {
    HostedEditor e;
    ASSERT_EQ(e.attached, kResultOk);
    win32test::focus(e.child);
    EXPECT_TRUE(win32test::hasFocus(e.child));
    // Escape with nothing to cancel is not the editor's.
    win32test::keyDown(e.child, kVkEscape);
    EXPECT_EQ(win32test::keysDownReceived(e.host, kVkEscape), 1);
    // Tab takes the focus ring to Threshold, Up moves it: both the editor's.
    const double start = e.get(VeskTarrow::kThreshold);
    win32test::keyDown(e.child, kVkTab);
    win32test::keyDown(e.child, kVkTab);  // to Make-up, which has room upwards
    win32test::keyDown(e.child, kVkUp);
    EXPECT_EQ(e.get(VeskTarrow::kThreshold), start);
    EXPECT_GT(e.get(VeskTarrow::kMakeupGain), 1.0 / 7.0 - 1e-9);
    EXPECT_EQ(win32test::keysDownReceived(e.host, kVkTab), 0);
    EXPECT_EQ(win32test::keysDownReceived(e.host, kVkUp), 0);
}

TEST(Win32Editor, ClosingLeavesNoWindowAndNoTimer) {
    const size_t timersBefore = vesk::bridge::win32::timerCount();
    {
        HostedEditor e;
        ASSERT_EQ(e.attached, kResultOk);
        const size_t open = vesk::bridge::win32::timerCount();
        EXPECT_GT(open, timersBefore);  // the frame timer at least
        EXPECT_EQ(vesk::bridge::win32::windowCount(), 1);
        e.close();
        EXPECT_EQ(win32test::childCount(e.host), 0);
        EXPECT_EQ(vesk::bridge::win32::windowCount(), 0);
        // The editor's timers are gone; the plug-in's own (its restart
        // requests) live until it is terminated.
        EXPECT_LT(vesk::bridge::win32::timerCount(), open);
    }
    EXPECT_EQ(vesk::bridge::win32::timerCount(), timersBefore);
    // The host may destroy its window (and the editor's with it) before it
    // removes the view.
    {
        HostedEditor e;
        ASSERT_EQ(e.attached, kResultOk);
        win32test::destroyWindow(e.host);
        EXPECT_FALSE(win32test::isWindow(e.child));
        e.close();
        EXPECT_EQ(vesk::bridge::win32::windowCount(), 0);
    }
    EXPECT_EQ(vesk::bridge::win32::timerCount(), timersBefore);
}

}  // namespace
