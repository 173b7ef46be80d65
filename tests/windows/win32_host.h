// A host window of the tests' own on real Win32 (under Wine), for the
// editor's Win32 back end: the calls are in win32_host.cpp, the one file of
// the tests that includes <windows.h> (whose names collide with the
// bridge's). Window handles are opaque pointers.
#pragma once

#include <cstdint>

namespace win32test {

// A visible top-level window of `width` x `height` client pixels that
// counts the key-down messages reaching it.
void* makeHostWindow(int width, int height);
void destroyWindow(void* window);
bool isWindow(void* window);
// Dispatches the thread's messages for `milliseconds`.
void pump(int milliseconds);
void* firstChild(void* window);
int childCount(void* window);
void clientSize(void* window, int& width, int& height);
// The key-down messages (of this virtual key) the host window received.
int keysDownReceived(void* host, uint32_t virtualKey);

// Input as Windows delivers it to a window, in its client pixels.
void leftDrag(void* window, int x, int y, int dx, int dy);
void leftDoubleClick(void* window, int x, int y);
void wheel(void* window, int x, int y, int notches);
void keyDown(void* window, uint32_t virtualKey);
void focus(void* window);
bool hasFocus(void* window);

// Another top-level window comes to the foreground (the host's loses it).
void* makeOtherWindowForeground();

}  // namespace win32test
