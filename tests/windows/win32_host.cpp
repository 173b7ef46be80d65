/*
 * Puts up a real top-level window for a test to attach a child to, and plays mouse and keyboard
 * input into that child. The input goes by SendMessageW, which returns once the window procedure
 * has handled it; pump then runs the message queue, so that timers and posted messages get their
 * turn before the test looks at the result. Key presses that reach the host window are counted per
 * window in one shared map, without a lock. Windows, focus and queue belong to a thread, so all
 * calls have to come from the same one.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <map>

#include "tests/windows/win32_host.h"

namespace win32test {

namespace {

std::map<HWND, std::map<WPARAM, int>>& keys() {
    static std::map<HWND, std::map<WPARAM, int>> k;
    return k;
}

// Counts a key press and ends it here: DefWindowProcW does not see it, so F10 or an Alt
// combination cannot open the window's menu and stall the test.
LRESULT CALLBACK hostProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
        ++keys()[w][wParam];
        return 0;
    }
    return DefWindowProcW(w, message, wParam, lParam);
}

const wchar_t* hostClass() {
    static const wchar_t name[] = L"VeskTestHost";
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = &hostProc;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = name;
        c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // Stays false if registration fails, so the next call tries again; meanwhile
        // CreateWindowExW fails for the unknown class and makeHostWindow returns null.
        registered = RegisterClassExW(&c) != 0;
    }
    return name;
}

LPARAM at(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

BOOL CALLBACK countChild(HWND, LPARAM count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

}  // namespace

void* makeHostWindow(int width, int height) {
    RECT r{0, 0, width, height};
    // The size asked for is that of the client area; this grows the rectangle by the frame and the
    // title bar.
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND w = CreateWindowExW(0, hostClass(), L"Vesk test host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 10, 10,
                             r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                             nullptr);
    if (!w) return nullptr;
    ShowWindow(w, SW_SHOW);
    SetForegroundWindow(w);
    pump(100);
    return w;
}

void destroyWindow(void* window) {
    if (isWindow(window)) DestroyWindow(static_cast<HWND>(window));
    // Windows may give the same handle to a later window, which must start with no keys counted.
    keys().erase(static_cast<HWND>(window));
    pump(20);
}

bool isWindow(void* window) { return window && IsWindow(static_cast<HWND>(window)); }

void pump(int milliseconds) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
    do {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        // The signed difference stays right when the tick count wraps past 32 bits. The test comes
        // last, so even 0 milliseconds empties the queue once.
        Sleep(1);
    } while (static_cast<LONG>(end - GetTickCount()) > 0);
}

void* firstChild(void* window) { return GetWindow(static_cast<HWND>(window), GW_CHILD); }

// EnumChildWindows goes down through all levels, so grandchildren count too.
int childCount(void* window) {
    int n = 0;
    EnumChildWindows(static_cast<HWND>(window), &countChild, reinterpret_cast<LPARAM>(&n));
    return n;
}

void clientSize(void* window, int& width, int& height) {
    RECT r{};
    GetClientRect(static_cast<HWND>(window), &r);
    width = r.right - r.left;
    height = r.bottom - r.top;
}

int keysDownReceived(void* host, uint32_t virtualKey) {
    auto& k = keys()[static_cast<HWND>(host)];
    const auto it = k.find(virtualKey);
    return it == k.end() ? 0 : it->second;
}

void leftDrag(void* window, int x, int y, int dx, int dy) {
    HWND w = static_cast<HWND>(window);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    // Multiplies before dividing, so the tenth move lands exactly on the end point; a dy of -40
    // goes in moves of -4.
    for (int i = 1; i <= 10; ++i)
        SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, at(x + dx * i / 10, y + dy * i / 10));
    SendMessageW(w, WM_LBUTTONUP, 0, at(x + dx, y + dy));
    pump(30);
}

void leftDoubleClick(void* window, int x, int y) {
    HWND w = static_cast<HWND>(window);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    SendMessageW(w, WM_LBUTTONUP, 0, at(x, y));
    SendMessageW(w, WM_LBUTTONDBLCLK, MK_LBUTTON, at(x, y));
    SendMessageW(w, WM_LBUTTONUP, 0, at(x, y));
    pump(30);
}

void wheel(void* window, int x, int y, int notches) {
    HWND w = static_cast<HWND>(window);
    POINT p{x, y};
    ClientToScreen(w, &p);  // the wheel's position comes in screen pixels
    // The distance is the signed high word: -2 notches are -240.
    SendMessageW(w, WM_MOUSEWHEEL,
                 MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(notches * WHEEL_DELTA))), at(p.x, p.y));
    pump(30);
}

void keyDown(void* window, uint32_t virtualKey) {
    HWND w = static_cast<HWND>(window);
    const UINT scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    // The low word is a repeat count of 1, with the scan code above it. The key-up also sets the
    // top two bits: key was down, now released.
    SendMessageW(w, WM_KEYDOWN, virtualKey, static_cast<LPARAM>(1 | (scan << 16)));
    SendMessageW(w, WM_KEYUP, virtualKey, static_cast<LPARAM>(1 | (scan << 16) | (3u << 30)));
    pump(30);
}

void focus(void* window) {
    SetFocus(static_cast<HWND>(window));
    pump(20);
}

bool hasFocus(void* window) { return GetFocus() == static_cast<HWND>(window); }

// The caller owns the window and has to pass it to destroyWindow.
void* makeOtherWindowForeground() {
    HWND other = static_cast<HWND>(makeHostWindow(50, 50));
    if (other) SetForegroundWindow(other);
    pump(100);
    return other;
}

}  // namespace win32test
