// The host's run loop and the back end built on it.
//
// HostRunLoop is the bridge's connection to the host's
// Steinberg::Linux::IRunLoop: repeating timers and file-descriptor watches
// that survive the loop arriving late or being replaced. The run-loop back
// end (runLoopPlatform) takes its timers from it and has no views; an X11
// back end is meant to derive from RunLoopPlatform, override the view
// operations and watch its display connection through HostRunLoop::watch.
#pragma once

#include <vector>

#include "bridge/platform.h"

namespace Steinberg::Linux {
class IRunLoop;
}

namespace vesk::bridge {

struct PlatformWatch {};

class HostRunLoop {
public:
    static HostRunLoop& instance();

    // Takes the run loop offered by `host` (queried for IRunLoop); with
    // `replace` false an existing loop is kept. Timers and watches move to
    // the new loop. Returns whether `host` offered a run loop.
    bool adopt(Steinberg::FUnknown* host, bool replace);
    // Unregisters everything from the loop and lets it go; timers and
    // watches wait for the next loop.
    void release();
    bool hasLoop() const { return loop != nullptr; }
    // No timer and no watch is registered.
    bool idle() const { return timers.empty() && watches.empty(); }

    PlatformTimer* startTimer(uint32_t milliseconds, TimerFn fn, void* context);
    void stopTimer(PlatformTimer* timer);
    // Whether the host accepted the timer and fires it.
    bool timerIsLive(PlatformTimer* timer) const;
    // For a modal loop of the bridge's own (a tracked popup menu), during
    // which the host's loop does not turn: fires every timer the host has
    // accepted that is due by now, and returns the milliseconds until the
    // next one is due (-1 when there is none).
    int fireDue();
    // The clock of fireDue's schedule, in nanoseconds: the steady clock, or
    // the one set with setClock (tests put theirs there; null: the steady
    // clock again).
    int64_t nowNs() const;
    void setClock(int64_t (*source)()) { clock = source; }

    // fn(context) on the main loop whenever `fd` is readable.
    PlatformWatch* watch(int fd, TimerFn fn, void* context);
    void unwatch(PlatformWatch* w);

private:
    struct Timer;
    struct Watch;
    void registerOn(Timer* t);
    void registerOn(Watch* w);
    static void fire(void* timer);

    Steinberg::Linux::IRunLoop* loop = nullptr;
    int64_t (*clock)() = nullptr;
    std::vector<Timer*> timers;
    std::vector<Watch*> watches;
};

// Timers from HostRunLoop; no views (child windows cannot be created).
class RunLoopPlatform : public Platform {
public:
    ViewType viewType() const override { return ViewType::host; }
    PlatformTimer* startTimer(uint32_t milliseconds, TimerFn fn, void* context) override {
        return HostRunLoop::instance().startTimer(milliseconds, fn, context);
    }
    void stopTimer(PlatformTimer* timer) override { HostRunLoop::instance().stopTimer(timer); }
    bool timerIsLive(PlatformTimer* timer) const override {
        return HostRunLoop::instance().timerIsLive(timer);
    }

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

// The default back end.
Platform& runLoopPlatform();

}  // namespace vesk::bridge
