// The Win32 calls of the bridge's Win32 back end, behind bridge/win32_api.h.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <map>

#include "bridge/win32_api.h"

namespace vesk::bridge::win32 {

namespace {

struct TimerRecord {
    TimerCallback fire;
    void* context;
};

// Thread timers by id; only the UI thread touches it.
std::map<UINT_PTR, TimerRecord>& timers() {
    static std::map<UINT_PTR, TimerRecord> t;
    return t;
}

void CALLBACK onTimer(HWND, UINT, UINT_PTR id, DWORD) {
    const auto it = timers().find(id);
    if (it != timers().end()) it->second.fire(it->second.context);
}

}  // namespace

uintptr_t setTimer(uint32_t milliseconds, TimerCallback fire, void* context) {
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

}  // namespace vesk::bridge::win32
