// The Win32 calls of the bridge's Win32 back end, behind bridge/win32_api.h.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <map>
#include <set>

#include "bridge/win32_api.h"

#ifndef WM_DPICHANGED_AFTERPARENT
// Older SDK headers lack this message, which a child window gets after its parent has handled a
// change of DPI.
#define WM_DPICHANGED_AFTERPARENT 0x02E3
#endif

namespace vesk::bridge::win32 {

namespace {

// --- timers ---
struct TimerRecord {
    TimerCallback fire;
    void* context;
};

// Thread timers by id; only the UI thread touches it.
std::map<UINT_PTR, TimerRecord>& timers() {
    static std::map<UINT_PTR, TimerRecord> t;
    return t;
}

// A WM_TIMER already queued can still arrive after its timer was killed, so an id without a record
// is ignored. The iterator is not touched after the call, which lets a callback stop its own
// timer.
void CALLBACK onTimer(HWND, UINT, UINT_PTR id, DWORD) {
    const auto it = timers().find(id);
    if (it != timers().end()) it->second.fire(it->second.context);
}

// --- the window class ---
const wchar_t kClassName[] = L"VeskOrvoView";
// Counts from createChild to destroyWindow, so a window the host destroyed itself still counts
// until destroyWindow is called for its handle.
int liveWindows = 0;
ATOM classAtom = 0;

// Finds the module holding this very function, which in a plug-in is the library and not the
// host's executable. The reference count is left alone, so asking does not keep the module loaded.
HINSTANCE moduleInstance() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&moduleInstance), &module);
    return module;
}

// Mouse messages carry Shift and Control in their key state but have no flag for Alt, which is
// asked from the keyboard. Shift with Alt gives 0x20000 | 0x80000 = 0xA0000.
uint64_t modifiers(WPARAM keyState) {
    uint64_t m = 0;
    if (keyState & MK_SHIFT) m |= kShift;
    if (keyState & MK_CONTROL) m |= kControl;
    if (GetKeyState(VK_MENU) < 0) m |= kAlt;
    return m;
}

// Key messages carry no modifier flags, so all three are asked from the keyboard; GetKeyState is
// negative while a key is down.
uint64_t keyModifiers() {
    uint64_t m = 0;
    if (GetKeyState(VK_SHIFT) < 0) m |= kShift;
    if (GetKeyState(VK_CONTROL) < 0) m |= kControl;
    if (GetKeyState(VK_MENU) < 0) m |= kAlt;
    return m;
}

// The cast to short keeps the sign: during a captured drag the pointer can be left of or above the
// window. A low word of 0xFFFB is -5, not 65531.
int lowX(LPARAM l) { return static_cast<int>(static_cast<short>(LOWORD(l))); }
int highY(LPARAM l) { return static_cast<int>(static_cast<short>(HIWORD(l))); }

// True just while windowProc gives up the capture on button release, so that the resulting
// WM_CAPTURECHANGED is not reported as a lost drag.
bool releasingOwnCapture = false;

Sink* sinkOf(HWND w) { return reinterpret_cast<Sink*>(GetWindowLongPtrW(w, GWLP_USERDATA)); }

// Keys the view declined, whose release and characters go to the host too.
std::set<WPARAM>& forwardedKeys() {
    static std::set<WPARAM> k;
    return k;
}

void forward(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (HWND parent = GetParent(w)) SendMessageW(parent, message, wParam, lParam);
}

LRESULT CALLBACK windowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    // The sink given to createChild arrives here as the creation parameter and is stored in the
    // window, where sinkOf finds it for later messages.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(w, message, wParam, lParam);
    }
    Sink* sink = sinkOf(w);
    // Without a sink, before WM_NCCREATE or once destroyWindow or WM_DESTROY has cleared it,
    // messages get the default handling and no view is called.
    if (!sink) return DefWindowProcW(w, message, wParam, lParam);
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // every paint covers the whole window
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(w, &ps);
            RECT rc;
            GetClientRect(w, &rc);
            const int width = rc.right - rc.left, height = rc.bottom - rc.top;
            if (dc && width > 0 && height > 0) {
                if (const uint32_t* pixels = sink->paint(width, height)) {
                    BITMAPINFO info{};
                    info.bmiHeader.biSize = sizeof info.bmiHeader;
                    info.bmiHeader.biWidth = width;
                    info.bmiHeader.biHeight = -height;  // top row first
                    info.bmiHeader.biPlanes = 1;
                    info.bmiHeader.biBitCount = 32;
                    info.bmiHeader.biCompression = BI_RGB;
                    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0,
                                      0, static_cast<UINT>(height), pixels, &info, DIB_RGB_COLORS);
                }
            }
            // Runs even when the sink returned null: BeginPaint and EndPaint must pair, and they
            // validate the window, which would otherwise keep getting WM_PAINT.
            EndPaint(w, &ps);
            return 0;
        }
        case WM_MOUSEACTIVATE:
            return MA_ACTIVATE;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // With the capture, moves and the release reach this window even when the pointer has
            // left it.
            SetCapture(w);
            sink->mouseDown(lowX(lParam), highY(lParam), message == WM_LBUTTONDBLCLK ? 2 : 1,
                            modifiers(wParam));
            return 0;
        case WM_MOUSEMOVE:
            if (wParam & MK_LBUTTON) sink->mouseMove(lowX(lParam), highY(lParam), modifiers(wParam));
            return 0;
        case WM_LBUTTONUP:
            if (GetCapture() == w) {
                releasingOwnCapture = true;
                ReleaseCapture();
                releasingOwnCapture = false;
            }
            // ReleaseCapture sends WM_CAPTURECHANGED through this procedure before it returns, so
            // the sink is read again rather than assumed to be still there.
            if ((sink = sinkOf(w)) != nullptr) sink->mouseUp(lowX(lParam), highY(lParam), modifiers(wParam));
            return 0;
        // lParam is the window gaining the capture, null if none does.
        case WM_CAPTURECHANGED:
            // Another window took the mouse in the middle of a drag.
            if (!releasingOwnCapture && reinterpret_cast<HWND>(lParam) != w) sink->captureLost();
            return 0;
        case WM_MOUSEWHEEL: {
            POINT p{lowX(lParam), highY(lParam)};  // screen coordinates
            ScreenToClient(w, &p);
            sink->wheel(p.x, p.y, GET_WHEEL_DELTA_WPARAM(wParam), modifiers(GET_KEYSTATE_WPARAM(wParam)));
            return 0;
        }
        case WM_GETDLGCODE:
            // Asks for Tab, the arrows and the other keys, which a host using dialog-style
            // keyboard handling would otherwise keep for navigation.
            return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTCHARS;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            // Bit 30 tells that the key was already down before this message, which means
            // auto-repeat.
            const bool repeat = (lParam & (1 << 30)) != 0;
            if (sink->keyDown(static_cast<uint32_t>(wParam), repeat, keyModifiers())) {
                // A key declined at first may be taken on a repeat; from then on its release stays
                // here too.
                forwardedKeys().erase(wParam);
                return 0;
            }
            forwardedKeys().insert(wParam);
            forward(w, message, wParam, lParam);
            return 0;
        }
        case WM_KEYUP:
        case WM_SYSKEYUP:
            // erase returns 1 just when the press was forwarded, so the host gets no release
            // without its press.
            if (forwardedKeys().erase(wParam)) forward(w, message, wParam, lParam);
            return 0;
        // The message holds a character, not a virtual key, so it cannot be looked up in the set;
        // one declined key still held is enough to forward it.
        case WM_CHAR:
        case WM_SYSCHAR:
            // The characters of keys the view declined belong to the host.
            if (!forwardedKeys().empty()) forward(w, message, wParam, lParam);
            return 0;
        case WM_SETFOCUS:
            sink->focusGained();
            return 0;
        case WM_KILLFOCUS:
            // Keys still held are released in another window, so their WM_KEYUP would not come
            // here to remove them.
            forwardedKeys().clear();
            sink->focusLost();
            return 0;
        case WM_DPICHANGED_AFTERPARENT:
            sink->dpiChanged(dpiOf(w));
            return 0;
        case WM_DESTROY:
            // Also reached when the host destroys the parent: later messages then no longer reach
            // the view, while the count waits for destroyWindow.
            SetWindowLongPtrW(w, GWLP_USERDATA, 0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(w, message, wParam, lParam);
}

bool registerClass() {
    if (classAtom) return true;
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    // Without this style Windows sends no WM_LBUTTONDBLCLK, and a click count of 2 would not
    // occur.
    c.style = CS_DBLCLKS;
    c.lpfnWndProc = &windowProc;
    c.hInstance = moduleInstance();
    c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    c.lpszClassName = kClassName;
    // On failure the atom stays 0, so the next createChild tries again.
    classAtom = RegisterClassExW(&c);
    return classAtom != 0;
}

// The class goes with its last window, so that an unloaded module leaves
// no class behind whose procedure is gone.
void unregisterClassIfUnused() {
    if (liveWindows > 0 || !classAtom) return;
    UnregisterClassW(kClassName, moduleInstance());
    classAtom = 0;
}

// --- the foreground watch ---
HWINEVENTHOOK foregroundHook = nullptr;
// Set by watchForeground and cleared by unwatchForeground, together with its context.
ForegroundCallback foregroundLost = nullptr;
void* foregroundContext = nullptr;

void CALLBACK onForeground(HWINEVENTHOOK, DWORD, HWND w, LONG, LONG, DWORD, DWORD) {
    if (foregroundLost) foregroundLost(foregroundContext, w);
}

}  // namespace

uintptr_t setTimer(uint32_t milliseconds, TimerCallback fire, void* context) {
    // With no window, Windows picks the id itself. The record can be added afterwards, because
    // onTimer runs from this thread's message loop and not inside SetTimer. An interval of 0
    // becomes 1.
    const UINT_PTR id = ::SetTimer(nullptr, 0, milliseconds ? milliseconds : 1, &onTimer);
    if (id == 0) return 0;
    timers()[id] = TimerRecord{fire, context};
    return id;
}

void killTimer(uintptr_t id) {
    if (!id) return;
    ::KillTimer(nullptr, id);
    timers().erase(id);
}

size_t timerCount() { return timers().size(); }
int windowCount() { return liveWindows; }

void* createChild(void* parent, int x, int y, int width, int height, Sink* sink) {
    HWND p = static_cast<HWND>(parent);
    // The class is registered on demand, after the parent has been checked, so a bad parent leaves
    // nothing behind.
    if (!p || !IsWindow(p) || !registerClass()) return nullptr;
    HWND w =
        CreateWindowExW(0, kClassName, L"Vesk Orvo", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, x,
                        y, width, height, p, nullptr, moduleInstance(), sink);
    if (!w) {
        // The class may have been registered just for this attempt; with no other window alive it
        // goes again.
        unregisterClassIfUnused();
        return nullptr;
    }
    ++liveWindows;
    return w;
}

void destroyWindow(void* window) {
    HWND w = static_cast<HWND>(window);
    if (!w) return;
    if (IsWindow(w)) {
        // Cleared first, because DestroyWindow sends focus, capture and destroy messages that must
        // not reach a view being released.
        SetWindowLongPtrW(w, GWLP_USERDATA, 0);
        DestroyWindow(w);
    }
    // Also for a window the host has already destroyed. Call it once for each handle from
    // createChild, or the count no longer matches.
    --liveWindows;
    unregisterClassIfUnused();
}

bool isWindow(void* window) { return window && IsWindow(static_cast<HWND>(window)); }

void invalidate(void* window) {
    // No background erase is asked for, as a paint replaces the content.
    if (isWindow(window)) InvalidateRect(static_cast<HWND>(window), nullptr, FALSE);
}

void moveWindow(void* window, int x, int y, int width, int height) {
    if (isWindow(window)) MoveWindow(static_cast<HWND>(window), x, y, width, height, TRUE);
}

void clientOrigin(void* window, int& x, int& y) {
    // A missing window gives (0, 0). The back end's mapPoint subtracts two such origins: 300 and
    // 260 shift x by 40.
    POINT p{0, 0};
    if (isWindow(window)) ClientToScreen(static_cast<HWND>(window), &p);
    x = p.x;
    y = p.y;
}

void setFocus(void* window) {
    // SetFocus sends the focus messages before it returns, so focusGained has run by then if the
    // window took the focus.
    if (isWindow(window) && GetFocus() != static_cast<HWND>(window)) SetFocus(static_cast<HWND>(window));
}

bool hasFocus(void* window) { return window && GetFocus() == static_cast<HWND>(window); }

void focusParent(void* window) {
    // Focus that has already moved elsewhere is left where it is.
    if (!hasFocus(window)) return;
    if (HWND parent = GetParent(static_cast<HWND>(window))) SetFocus(parent);
}

void setCapture(void* window) {
    if (isWindow(window)) SetCapture(static_cast<HWND>(window));
}

void releaseCapture(void* window) {
    if (window && GetCapture() == static_cast<HWND>(window)) ReleaseCapture();
}

void* rootOf(void* window) {
    return isWindow(window) ? GetAncestor(static_cast<HWND>(window), GA_ROOT) : nullptr;
}

void notifyValueChange(void* window) {
    if (isWindow(window))
        NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, static_cast<HWND>(window), OBJID_CLIENT, CHILDID_SELF);
}

int dpiOf(void* window) {
    // GetDpiForWindow exists from Windows 10 (1607) on.
    using Fn = UINT(WINAPI*)(HWND);
    // Looked up at run time and just once; a direct import would keep the module from loading on
    // older systems.
    static const Fn getDpiForWindow = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow && isWindow(window)) {
        const UINT dpi = getDpiForWindow(static_cast<HWND>(window));
        if (dpi) return static_cast<int>(dpi);
    }
    // The fallback is the screen's DPI, one value for all monitors, and 96 when even that cannot
    // be read.
    HDC dc = GetDC(nullptr);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 96;
}

int64_t trackMenu(void* window, const std::vector<MenuItem>& items, int x, int y) {
    HWND w = static_cast<HWND>(window);
    if (!isWindow(w) || items.empty()) return 0;
    HMENU menu = CreatePopupMenu();
    if (!menu) return 0;
    // Command ids are the items' places (1 up); the items' own ids are 64-bit.
    for (size_t i = 0; i < items.size(); ++i)
        AppendMenuW(menu, MF_STRING | (items[i].checked ? MF_CHECKED : MF_UNCHECKED),
                    static_cast<UINT_PTR>(i + 1), items[i].text.c_str());
    // The menu is placed in screen coordinates, while the caller gives client pixels.
    POINT p{x, y};
    ClientToScreen(w, &p);
    // TPM_RETURNCMD makes the call wait and return the command id instead of sending it to the
    // window; 0 means dismissed or failed.
    const int chosen = static_cast<int>(
        TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON,
                         p.x, p.y, w, nullptr));
    DestroyMenu(menu);
    if (chosen <= 0 || static_cast<size_t>(chosen) > items.size()) return 0;
    // Back from place to id: with items of ids 500 and 700, command 2 is index 1 and returns 700.
    return static_cast<int64_t>(items[static_cast<size_t>(chosen) - 1].id);
}

void watchForeground(ForegroundCallback lost, void* context) {
    foregroundLost = lost;
    foregroundContext = context;
    // A second call replaces the callback and context but keeps the hook. The hook covers all
    // processes, so a switch to another application is reported too, through this thread's message
    // loop.
    if (!foregroundHook)
        foregroundHook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                         &onForeground, 0, 0, WINEVENT_OUTOFCONTEXT);
}

// Harmless without a hook. Clearing the callback makes onForeground do nothing from here on.
void unwatchForeground() {
    if (foregroundHook) UnhookWinEvent(foregroundHook);
    foregroundHook = nullptr;
    foregroundLost = nullptr;
    foregroundContext = nullptr;
}

}  // namespace vesk::bridge::win32
