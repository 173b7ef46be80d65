// The Win32 back end of the bridge: timers are thread timers of the UI
// thread (SetTimer), fired by the host's message loop.
#include <vector>

#include "bridge/platform.h"
#include "bridge/win32_api.h"

namespace vesk::bridge {

namespace {

struct Win32Timer : PlatformTimer {
    uintptr_t id = 0;
    TimerFn fn = nullptr;
    void* context = nullptr;
};

void fireTimer(void* timer) {
    auto* t = static_cast<Win32Timer*>(timer);
    t->fn(t->context);
}

class Win32Platform : public Platform {
public:
    ViewType viewType() const override { return ViewType::host; }

    PlatformTimer* startTimer(uint32_t milliseconds, TimerFn fn, void* context) override {
        auto* t = new Win32Timer;
        t->fn = fn;
        t->context = context;
        t->id = win32::setTimer(milliseconds, &fireTimer, t);
        if (!t->id) {
            delete t;
            return nullptr;
        }
        return t;
    }
    void stopTimer(PlatformTimer* timer) override {
        auto* t = static_cast<Win32Timer*>(timer);
        if (!t) return;
        win32::killTimer(t->id);
        delete t;
    }
    bool timerIsLive(PlatformTimer* timer) const override { return timer != nullptr; }

    PlatformView* createView(VeskWindow*, int, int, int, int) override { return nullptr; }
    bool attachView(PlatformView*, PlatformView*, void*) override { return false; }
    void clearOwner(PlatformView*) override {}
    void releaseView(PlatformView*) override {}
    void invalidate(PlatformView*) override {}
    void setFrame(PlatformView*, int, int, int, int) override {}
    void size(PlatformView*, double& width, double& height) const override { width = height = 0.0; }
    void mapPoint(PlatformView*, PlatformView*, double&, double&) const override {}
    void makeFirstResponder(PlatformView*) override {}
    void clearFirstResponder(PlatformView*) override {}
    void valueChanged(PlatformView*) override {}
    int64_t trackMenu(const VeskMenu&, PlatformView*, int, int) override { return 0; }
    PlatformObserver* observeKeyLoss(PlatformView*, VeskWindow*) override { return nullptr; }
    PlatformObserver* observeDeactivation(VeskWindow*) override { return nullptr; }
    void removeObserver(PlatformObserver*) override {}
};

Win32Platform* thePlatform = nullptr;

}  // namespace

Platform& runLoopPlatform() {
    if (!thePlatform) thePlatform = new Win32Platform;
    return *thePlatform;
}

void shutdownModule() {
    delete thePlatform;
    thePlatform = nullptr;
    releaseModuleState();
}

// Windows has no run loop to take from the host: the UI thread's message
// loop fires the timers.
bool adoptRunLoop(Steinberg::FUnknown*, bool) { return true; }
void releaseRunLoop() {}
bool hasRunLoop() { return true; }

}  // namespace vesk::bridge
