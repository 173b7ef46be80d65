// The host's run loop (see runloop.h).
#include "bridge/runloop.h"

#ifdef VESK_BRIDGE_X11
#include "bridge/x11.h"
#endif

#include <algorithm>
#include <atomic>
#include <chrono>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/gui/iplugview.h"

namespace vesk::bridge {

namespace {

using Steinberg::FUnknown;
using Steinberg::kNoInterface;
using Steinberg::kResultOk;
using Steinberg::TUID;
using Steinberg::uint32;
using Steinberg::Linux::FileDescriptor;
using Steinberg::Linux::IEventHandler;
using Steinberg::Linux::IRunLoop;
using Steinberg::Linux::ITimerHandler;

// What the host's loop calls: reference counted, since the host may keep a
// reference past unregistering; a stopped callback does nothing.
template <class Interface>
class Callback : public Interface {
public:
    Callback(TimerFn f, void* c) : fn(f), context(c) {}

    void call() {
        // Copied first: the call may stop it and drop the last reference.
        const TimerFn f = fn;
        void* const c = context;
        if (f) f(c);
    }

    Steinberg::tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override {
        if (Steinberg::FUnknownPrivate::iidEqual(queried, FUnknown::iid) ||
            Steinberg::FUnknownPrivate::iidEqual(queried, Interface::iid)) {
            this->addRef();
            *obj = static_cast<Interface*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override {
        const uint32 left = --refs;
        if (left == 0) delete this;
        return left;
    }

    TimerFn fn;
    void* context;

protected:
    virtual ~Callback() = default;

private:
    std::atomic<uint32> refs{1};
};

class TimerHandler : public Callback<ITimerHandler> {
public:
    using Callback::Callback;
    void PLUGIN_API onTimer() override { call(); }
};

class EventHandler : public Callback<IEventHandler> {
public:
    using Callback::Callback;
    void PLUGIN_API onFDIsSet(FileDescriptor) override { call(); }
};

}  // namespace

using Clock = std::chrono::steady_clock;

struct HostRunLoop::Timer : PlatformTimer {
    TimerHandler* handler = nullptr;
    uint32_t milliseconds = 1;
    bool registered = false;
    TimerFn fn = nullptr;
    void* context = nullptr;
    Clock::time_point due;  // of the next firing, as far as fireDue is concerned
};

struct HostRunLoop::Watch : PlatformWatch {
    EventHandler* handler = nullptr;
    int fd = -1;
    bool registered = false;
};

int64_t HostRunLoop::nowNs() const {
    if (clock) return clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

namespace {
Clock::time_point nowOf(const HostRunLoop& l) {
    return Clock::time_point(std::chrono::nanoseconds(l.nowNs()));
}
}  // namespace

// Lives as long as the module; at unload the host's loop may already be
// gone, so nothing here calls the host any more (the factory releases the
// loop before).
namespace {
HostRunLoop* theLoop = nullptr;
#ifndef VESK_BRIDGE_X11
RunLoopPlatform* thePlatform = nullptr;
#endif
}  // namespace

HostRunLoop& HostRunLoop::instance() {
    if (!theLoop) theLoop = new HostRunLoop;
    return *theLoop;
}

bool HostRunLoop::adopt(FUnknown* host, bool replace) {
    if (!host) return false;
    IRunLoop* offered = nullptr;
    if (host->queryInterface(IRunLoop::iid, reinterpret_cast<void**>(&offered)) != kResultOk || !offered)
        return false;
    if (loop && (!replace || offered == loop)) {
        offered->release();
        return true;
    }
    release();
    loop = offered;  // keeps the reference from queryInterface
    for (Timer* t : timers) registerOn(t);
    for (Watch* w : watches) registerOn(w);
    return true;
}

void HostRunLoop::release() {
    if (!loop) return;
    for (Timer* t : timers)
        if (t->registered) {
            loop->unregisterTimer(t->handler);
            t->registered = false;
        }
    for (Watch* w : watches)
        if (w->registered) {
            loop->unregisterEventHandler(w->handler);
            w->registered = false;
        }
    loop->release();
    loop = nullptr;
}

void HostRunLoop::registerOn(Timer* t) {
    if (!loop || t->registered) return;
    // A host that cannot run timers (any result but ok) leaves the timer
    // waiting; posted messages then go out at the plug-in's next main-thread
    // entry instead (deliverPostedWithoutLoop).
    t->registered = loop->registerTimer(t->handler, t->milliseconds) == kResultOk;
}

void HostRunLoop::registerOn(Watch* w) {
    if (!loop || w->registered) return;
    w->registered = loop->registerEventHandler(w->handler, w->fd) == kResultOk;
}

void HostRunLoop::fire(void* timer) {
    auto* t = static_cast<Timer*>(timer);
    t->due = nowOf(instance()) + std::chrono::milliseconds(t->milliseconds);
    // Copied first: the call may stop (and free) the timer.
    const TimerFn f = t->fn;
    void* const c = t->context;
    if (f) f(c);
}

PlatformTimer* HostRunLoop::startTimer(uint32_t milliseconds, TimerFn fn, void* context) {
    auto* t = new Timer;
    t->fn = fn;
    t->context = context;
    t->handler = new TimerHandler(&HostRunLoop::fire, t);
    t->milliseconds = std::max<uint32_t>(milliseconds, 1);
    t->due = nowOf(*this) + std::chrono::milliseconds(t->milliseconds);
    timers.push_back(t);
    registerOn(t);
    return t;
}

void HostRunLoop::stopTimer(PlatformTimer* timer) {
    auto* t = static_cast<Timer*>(timer);
    timers.erase(std::remove(timers.begin(), timers.end(), t), timers.end());
    t->handler->fn = nullptr;
    if (t->registered && loop) loop->unregisterTimer(t->handler);
    t->handler->release();
    delete t;
}

bool HostRunLoop::timerIsLive(PlatformTimer* timer) const {
    return loop && static_cast<Timer*>(timer)->registered;
}

int HostRunLoop::fireDue() {
    const Clock::time_point now = nowOf(*this);
    // Copied: a firing may start and stop timers. One stopped meanwhile is
    // no longer listed; one started meanwhile (perhaps at a freed one's
    // address) is not due yet.
    std::vector<Timer*> due;
    for (Timer* t : timers)
        if (t->registered && loop && t->due <= now) due.push_back(t);
    for (Timer* t : due)
        if (std::find(timers.begin(), timers.end(), t) != timers.end() && t->due <= now) fire(t);
    long next = -1;
    const Clock::time_point after = nowOf(*this);
    for (const Timer* t : timers) {
        if (!t->registered || !loop) continue;
        const long left = std::max<long>(
            0,
            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(t->due - after).count()));
        if (next < 0 || left < next) next = left;
    }
    return static_cast<int>(next);
}

PlatformWatch* HostRunLoop::watch(int fd, TimerFn fn, void* context) {
    auto* w = new Watch;
    w->handler = new EventHandler(fn, context);
    w->fd = fd;
    watches.push_back(w);
    registerOn(w);
    return w;
}

void HostRunLoop::unwatch(PlatformWatch* watch) {
    auto* w = static_cast<Watch*>(watch);
    watches.erase(std::remove(watches.begin(), watches.end(), w), watches.end());
    w->handler->fn = nullptr;
    if (w->registered && loop) loop->unregisterEventHandler(w->handler);
    w->handler->release();
    delete w;
}

Platform& runLoopPlatform() {
#ifdef VESK_BRIDGE_X11
    // Built with X11: the host run-loop back end with views in the host's
    // X11 windows.
    return x11Backend();
#else
    if (!thePlatform) thePlatform = new RunLoopPlatform;
    return *thePlatform;
#endif
}

void shutdownModule() {
    // Everything registered on the loop belongs to windows that are gone by
    // now; one that is not (a host that unloads with live instances) keeps
    // the loop and its platform, rather than leaving them dangling.
    if (theLoop && theLoop->idle()) {
        theLoop->release();
        delete theLoop;
        theLoop = nullptr;
    }
#ifdef VESK_BRIDGE_X11
    shutdownX11();
#else
    delete thePlatform;
    thePlatform = nullptr;
#endif
    releaseModuleState();
}

bool adoptRunLoop(Steinberg::FUnknown* host, bool replace) {
    return HostRunLoop::instance().adopt(host, replace);
}
void releaseRunLoop() {
    if (theLoop) theLoop->release();  // nothing to make after module exit
}
bool hasRunLoop() { return HostRunLoop::instance().hasLoop(); }

}  // namespace vesk::bridge
