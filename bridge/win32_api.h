// The neutral seam between <windows.h> and the bridge: <windows.h> and
// bridge/native_bridge.h declare the same names, so no translation unit
// includes both. win32_api.cpp includes only <windows.h> and this header; the
// Win32 back end (win32.cpp) includes only the bridge's headers and this one.
// Handles are opaque pointers here; every function runs on the UI thread.
#pragma once

#include <cstdint>

namespace vesk::bridge::win32 {

// --- timers ---------------------------------------------------------------------------
// A thread timer (SetTimer without a window) calling `fire(context)` every
// `milliseconds` from the thread's message loop; 0 when none can be made.
using TimerCallback = void (*)(void* context);
uintptr_t setTimer(uint32_t milliseconds, TimerCallback fire, void* context);
void killTimer(uintptr_t id);

}  // namespace vesk::bridge::win32
