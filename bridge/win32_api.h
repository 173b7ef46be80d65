// The neutral seam between <windows.h> and the bridge: <windows.h> and
// bridge/native_bridge.h declare the same names, so no translation unit
// includes both. win32_api.cpp includes only <windows.h> and this header; the
// Win32 back end (win32.cpp) includes only the bridge's headers and this one.
// Window handles are opaque pointers here; everything runs on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::bridge::win32 {

// --- timers ---------------------------------------------------------------------------
// A thread timer (SetTimer without a window) calling `fire(context)` every
// `milliseconds` from the thread's message loop; 0 when none can be made.
using TimerCallback = void (*)(void* context);
uintptr_t setTimer(uint32_t milliseconds, TimerCallback fire, void* context);
void killTimer(uintptr_t id);
// Thread timers running and child windows alive (for tests and checks).
size_t timerCount();
int windowCount();

// --- child windows -----------------------------------------------------------------------
// Modifier bits as the bridge's kModShift, kModControl, kModOption.
enum : uint64_t { kShift = 0x20000, kControl = 0x40000, kAlt = 0x80000 };

// What a child window reports; positions in the window's pixels, y down.
class Sink {
public:
    virtual ~Sink() = default;
    // The window's pixels, top row first, 32-bit BGRA (premultiplied,
    // alpha ignored), `width` * `height`; null to leave the window as it is.
    virtual const uint32_t* paint(int width, int height) = 0;
    virtual void mouseDown(int x, int y, int clickCount, uint64_t modifiers) = 0;
    virtual void mouseMove(int x, int y, uint64_t modifiers) = 0;
    virtual void mouseUp(int x, int y, uint64_t modifiers) = 0;
    // Wheel notches (120 a notch, positive away from the user).
    virtual void wheel(int x, int y, int delta, uint64_t modifiers) = 0;
    // A virtual-key code; true when the view took it (else it goes to the
    // host's window).
    virtual bool keyDown(uint32_t virtualKey, bool repeat, uint64_t modifiers) = 0;
    virtual void focusGained() = 0;
    virtual void focusLost() = 0;
    virtual void captureLost() = 0;
    // The monitor's DPI changed (96 is a scale of 1).
    virtual void dpiChanged(int dpi) = 0;
};

// A visible child window of `parent` (an HWND) at (x, y, width, height)
// reporting to `sink`; null when the parent is not a window.
void* createChild(void* parent, int x, int y, int width, int height, Sink* sink);
void destroyWindow(void* window);
// Whether `window` is still a window (the host may have destroyed it with
// its own).
bool isWindow(void* window);
void invalidate(void* window);
void moveWindow(void* window, int x, int y, int width, int height);
// Screen offset of the window's client area.
void clientOrigin(void* window, int& x, int& y);
void setFocus(void* window);
bool hasFocus(void* window);
// Gives the keyboard to the parent of `window` when `window` has it.
void focusParent(void* window);
void setCapture(void* window);
void releaseCapture(void* window);
// The top-level window holding `window`.
void* rootOf(void* window);
// Raises EVENT_OBJECT_VALUECHANGE for the window's client area.
void notifyValueChange(void* window);
int dpiOf(void* window);

// --- popup menus ----------------------------------------------------------------------
struct MenuItem {
    uint64_t id;
    std::wstring text;
    bool checked;
};
// Shows the items at (x, y) in `window`'s client pixels and waits; the
// chosen item's id, or 0 when dismissed.
int64_t trackMenu(void* window, const std::vector<MenuItem>& items, int x, int y);

// --- the top-level window losing the foreground -----------------------------------------------
// `changed(context, window)` whenever another top-level window (`window`)
// comes to the foreground; one hook for the thread.
using ForegroundCallback = void (*)(void* context, void* foreground);
void watchForeground(ForegroundCallback changed, void* context);
void unwatchForeground();

}  // namespace vesk::bridge::win32
