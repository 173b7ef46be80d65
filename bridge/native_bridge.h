// The native window bridge: a small Win32-style window, message, timer,
// input and device-context API over the platform's views, run loop and
// Cairo, and what its clients need besides (the end of this file). This is
// the bridge's public header: the plug-in, the editor, the tools and their
// tests use it (and bridge/headless.h to drive the headless back end);
// bridge/platform.h, the seam to the platform back ends, and the back ends'
// own headers are for the bridge itself and the back ends' tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

struct VeskWindow;

// Window procedure: (window, message, wParam, lParam) -> result.
using VESKWNDPROC = intptr_t (*)(VeskWindow*, uint32_t, uintptr_t, intptr_t);

namespace Steinberg {
class FUnknown;
}

namespace vesk::bridge {
// Opaque to the core and to clients; each back end derives its view records
// from this.
struct PlatformView {};
struct PlatformTimer;
struct PlatformObserver;
struct WindowTimer;
using TimerFn = void (*)(void* context);
}  // namespace vesk::bridge

struct RECT {
    int32_t left, top, right, bottom;
};

struct POINT {
    int32_t x, y;
};

struct WNDCLASSW {
    uint32_t style;
    VESKWNDPROC lpfnWndProc;
    void* hInstance;
    const wchar_t* lpszClassName;
    void* reserved;  // callers leave it null
};

// Record passed (by address) with message 1; its first field is the
// creation parameter given to CreateWindowExW.
struct CREATESTRUCTW {
    void* lpCreateParams;
    void* hInstance;
    void* hMenu;
    VeskWindow* hwndParent;
    int32_t cy, cx, y, x;
    uint32_t style;
    const wchar_t* lpszName;
    const wchar_t* lpszClass;
    uint32_t dwExStyle;
};

struct PAINTSTRUCT {
    int32_t reserved;
};

struct BITMAPINFO {
    uint32_t headerSize;   // 20
    int32_t width;         // logical units
    int32_t height;        // logical units; the sign is ignored, rows run top to bottom
    uint16_t planes;       // 1
    uint16_t bitCount;     // 32
    uint32_t compression;  // 0
};

// A drawing object: a bitmap with its pixels and Cairo context, or an empty
// object (brush, font, the stock bitmap).
struct VeskObject {
    unsigned char* pixels = nullptr;  // owned, zero-filled; BGRA premultiplied, stride 4 x width
    cairo_t* context = nullptr;       // owned
    int32_t width = 0;                // device pixels
    int32_t height = 0;
};

// A device context: the current drawing target (not owned) and the backing
// scale in device pixels per logical unit.
struct VeskDC {
    cairo_t* context = nullptr;
    double scale = 1.0;
    VeskObject* selected = nullptr;
};

// One record per window, owned by the bridge.
struct VeskWindow {
    vesk::bridge::PlatformView* view = nullptr;  // null for a message-only window
    VESKWNDPROC proc = nullptr;
    intptr_t userData = 0;
    int32_t controlId = 0;
    VeskWindow* parent = nullptr;
    std::vector<VeskWindow*> children;
    vesk::bridge::WindowTimer* timer = nullptr;
    vesk::bridge::PlatformObserver* keyObserver = nullptr;
    vesk::bridge::PlatformObserver* activeObserver = nullptr;
    VeskDC dc;
    bool destroying = false;
    std::atomic<uint32_t> pending{0};
};

// Parent value that asks CreateWindowExW for a message-only window.
#define VESK_HWND_MESSAGE (reinterpret_cast<VeskWindow*>(static_cast<intptr_t>(-3)))

// Message numbers the bridge sends.
enum : uint32_t {
    kVeskCreate = 1,
    kVeskDestroy = 2,
    kVeskDestroying = 3,  // destruction starts, before the children go
    kVeskPaint = 4,
    kVeskTimer = 7,
    kVeskButtonDown = 8,
    kVeskButtonUp = 9,
    kVeskDoubleClick = 10,
    kVeskDrag = 11,
    kVeskWheel = 12,
    kVeskCancelMode = 15,
    kVeskCaptureLost = 16,
    kVeskFocusLost = 17,
    kVeskFocusGained = 18,
    kVeskKeyDown = 19,
    kVeskDpiChanged = 0x02E3,  // the display's scale changed; wParam: dots per inch (96 is 1)
};

// Mouse and wheel flags in wParam; lParam of a key repeat.
enum : uint32_t { kVeskFlagButton = 1, kVeskFlagShift = 4, kVeskFlagControl = 8 };
constexpr intptr_t kVeskKeyRepeat = 0x40000000;

// --- windows, classes and messages ------------------------------------------------
bool RegisterClassW(const WNDCLASSW* cls);
bool UnregisterClassW(const wchar_t* name, void* instance);
VeskWindow* CreateWindowExW(uint32_t exStyle, const wchar_t* className, const wchar_t* title, uint32_t style,
                            int x, int y, int width, int height, VeskWindow* parent, void* menu,
                            void* instance, void* param);
bool DestroyWindow(VeskWindow* w);
bool IsWindow(VeskWindow* w);
intptr_t GetWindowLongPtrW(VeskWindow* w, int index);
intptr_t SetWindowLongPtrW(VeskWindow* w, int index, intptr_t value);
bool GetClientRect(VeskWindow* w, RECT* r);
bool InvalidateRect(VeskWindow* w, const RECT* r, int erase);
bool SetWindowPos(VeskWindow* w, VeskWindow* after, int x, int y, int width, int height, uint32_t flags);
VeskWindow* GetAncestor(VeskWindow* w, int flags);
int32_t GetDlgCtrlID(VeskWindow* w);
bool SetWindowTextW(VeskWindow* w, const wchar_t* text);
bool ScreenToClient(VeskWindow* w, POINT* p);
int MapWindowPoints(VeskWindow* from, VeskWindow* to, POINT* points, uint32_t count);
// Any thread: one atomic store, no lock, no allocation.
bool PostMessageW(VeskWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam);
void NotifyWinEvent(uint32_t event, VeskWindow* w, int32_t objectId, int32_t childId);
// The event and object of NotifyWinEvent for a control whose value changed
// (the child id is the control's number, from 1).
constexpr uint32_t kVeskEventValueChange = 0x800E;
constexpr int32_t kVeskObjectClient = -4;

// --- popup menus ------------------------------------------------------------------------
struct VeskMenuItem {
    uint64_t id;
    std::wstring text;
    bool checked;
};
// The handle of a popup menu: its items in order.
struct VeskMenu {
    std::vector<VeskMenuItem> items;
};
VeskMenu* CreatePopupMenu();
bool AppendMenuW(VeskMenu* menu, uint32_t flags, uint64_t id, const wchar_t* text);  // flag 8: checked
// Shows the menu modally at (x, y) in w's view; the chosen item's id, or 0.
int64_t TrackPopupMenuEx(VeskMenu* menu, uint32_t flags, int x, int y, VeskWindow* w, void* params);
bool DestroyMenu(VeskMenu* menu);

// --- timers, focus, capture and keys --------------------------------------------------
uint32_t SetTimer(VeskWindow* w, uint32_t id, uint32_t milliseconds, void* callback);
bool KillTimer(VeskWindow* w, uint32_t id);
bool VeskFrameTimer(VeskWindow* w, uint32_t message, uint32_t milliseconds);
VeskWindow* SetFocus(VeskWindow* w);
VeskWindow* GetFocus();
VeskWindow* GetForegroundWindow();
VeskWindow* SetCapture(VeskWindow* w);
bool ReleaseCapture();
VeskWindow* GetCapture();
int16_t GetKeyState(int32_t virtualKey);
void VeskUnhandledNativeKey();

// --- device contexts and bitmaps -------------------------------------------------------
VeskDC* BeginPaint(VeskWindow* window, PAINTSTRUCT* paint);
int EndPaint(VeskWindow* window, PAINTSTRUCT* paint);
VeskDC* CreateCompatibleDC(VeskDC* dc);
int DeleteDC(VeskDC* dc);
VeskObject* CreateDIBSection(VeskDC* dc, const BITMAPINFO* info, uint32_t usage, void** bits, void* section,
                             uint32_t offset);
VeskObject* SelectObject(VeskDC* dc, VeskObject* object);
int DeleteObject(VeskObject* object);
int BitBlt(VeskDC* destination, int x, int y, int width, int height, VeskDC* source, int sourceX, int sourceY,
           uint32_t rop);
VeskObject* CreateSolidBrush(uint32_t color);
VeskObject* CreateFontW(int, int, int, int, int, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                        uint32_t, uint32_t, const wchar_t*);
cairo_t* VeskContext(VeskDC* dc);
int SetDIBitsToDevice(VeskDC* dc, int x, int y, uint32_t width, uint32_t height, int sourceX, int sourceY,
                      uint32_t startScan, uint32_t scanLines, const void* bits, const BITMAPINFO* info,
                      uint32_t colorUse);

// --- for the bridge's clients ------------------------------------------------------------
namespace vesk::bridge {

// Modifier bits of the last mouse, wheel or key event; back ends translate
// their native state into these, and the headless back end takes them with
// its injected events.
enum : uint64_t { kModShift = 0x20000, kModControl = 0x40000, kModOption = 0x80000 };

// The kind of view the active back end makes: the host's own (the X11
// embedding window or NSView), the headless back end's, or none.
enum class ViewType { none, host, headless };
ViewType activeViewType();

// The UI thread: recorded when the module loads and again by recordUiThread()
// (the plug-in calls it from initialize); the headless back end may override it.
void recordUiThread();

// Delivers the posted messages of message-only windows whose pump no main
// loop fires (a host without a usable run loop). Does nothing off the UI
// thread. Returns the number of messages delivered.
int deliverPostedWithoutLoop();

// The host's run loop (Steinberg::Linux::IRunLoop), taken from `host` by a
// query for it: the factory's host context replaces the loop; an editor's
// plug frame adds one only when none is known (`replace` false). Any object
// answering the query will do, an IRunLoop of a format's own included.
// Timers and descriptor watches move to a new loop. Returns whether `host`
// offered a run loop.
bool adoptRunLoop(Steinberg::FUnknown* host, bool replace);
// Unregisters everything from the loop and lets it go.
void releaseRunLoop();
bool hasRunLoop();

// At module exit: frees the run loop record and the back end, which live
// from first use; a later use makes them again.
void shutdownModule();

// Test hook: while set, CreateWindowExW fails as if the platform could not
// make the window (it returns null and sends nothing).
void setCreationFailure(bool fail);

// Number of registered classes and live windows (for tests and checks).
size_t classCount();
size_t windowCount();

}  // namespace vesk::bridge
