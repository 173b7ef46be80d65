// Host run-loop back end (see runloop.h).
#include "bridge/runloop.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/gui/iplugview.h"

namespace vesk::bridge {

namespace {

using Steinberg::FUnknown;
using Steinberg::kNoInterface;
using Steinberg::kResultOk;
using Steinberg::TUID;
using Steinberg::uint32;
using Steinberg::Linux::IRunLoop;
using Steinberg::Linux::ITimerHandler;

// What the host's run loop calls. Reference counted, since the host may keep
// a reference past unregisterTimer; a stopped handler does nothing.
class TimerHandler : public ITimerHandler {
public:
    TimerHandler(TimerFn f, void* c) : fn(f), context(c) {}

    void PLUGIN_API onTimer() override {
        // Copied first: the call may stop this timer and drop the last reference.
        const TimerFn f = fn;
        void* const c = context;
        if (f) f(c);
    }

    Steinberg::tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override {
        if (Steinberg::FUnknownPrivate::iidEqual(queried, FUnknown::iid) ||
            Steinberg::FUnknownPrivate::iidEqual(queried, ITimerHandler::iid)) {
            addRef();
            *obj = static_cast<ITimerHandler*>(this);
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

private:
    virtual ~TimerHandler() = default;
    std::atomic<uint32> refs{1};
};

struct LoopTimer : PlatformTimer {
    TimerHandler* handler = nullptr;
    uint32_t milliseconds = 1;
    bool registered = false;
};

class RunLoopPlatform : public Platform {
public:
    // At unload the host's loop may already be gone: the factory lets it go
    // before (releaseRunLoop), and nothing here calls the host any more.
    ~RunLoopPlatform() override = default;

    bool adopt(FUnknown* host, bool replace) {
        if (!host) return false;
        IRunLoop* offered = nullptr;
        if (host->queryInterface(IRunLoop::iid, reinterpret_cast<void**>(&offered)) != kResultOk ||
            !offered)
            return false;
        if (loop && (!replace || offered == loop)) {
            offered->release();
            return true;
        }
        release();
        loop = offered;  // keeps the reference from queryInterface
        for (LoopTimer* t : timers) registerOn(t);
        return true;
    }

    void release() {
        if (!loop) return;
        for (LoopTimer* t : timers)
            if (t->registered) {
                loop->unregisterTimer(t->handler);
                t->registered = false;
            }
        loop->release();
        loop = nullptr;
    }

    bool hasLoop() const { return loop != nullptr; }

    PlatformTimer* startTimer(uint32_t milliseconds, TimerFn fn, void* context) override {
        auto* t = new LoopTimer;
        t->handler = new TimerHandler(fn, context);
        t->milliseconds = std::max<uint32_t>(milliseconds, 1);
        timers.push_back(t);
        registerOn(t);
        return t;
    }

    void stopTimer(PlatformTimer* timer) override {
        auto* t = static_cast<LoopTimer*>(timer);
        timers.erase(std::remove(timers.begin(), timers.end(), t), timers.end());
        t->handler->fn = nullptr;
        if (t->registered && loop) loop->unregisterTimer(t->handler);
        t->handler->release();
        delete t;
    }

    bool timerIsLive(PlatformTimer* timer) const override {
        return loop && static_cast<LoopTimer*>(timer)->registered;
    }

    // No views in this back end.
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
    PlatformObserver* observeKeyLoss(PlatformView*, VeskWindow*) override { return nullptr; }
    PlatformObserver* observeDeactivation(VeskWindow*) override { return nullptr; }
    void removeObserver(PlatformObserver*) override {}

private:
    void registerOn(LoopTimer* t) {
        if (!loop || t->registered) return;
        // A host that cannot run timers (the result is not ok) leaves the
        // timer waiting; posted messages then go out at the next main-thread
        // entry of the plug-in instead.
        t->registered = loop->registerTimer(t->handler, t->milliseconds) == kResultOk;
    }

    IRunLoop* loop = nullptr;
    std::vector<LoopTimer*> timers;
};

RunLoopPlatform& instance() {
    static RunLoopPlatform p;
    return p;
}

}  // namespace

Platform& runLoopPlatform() { return instance(); }
bool adoptRunLoop(Steinberg::FUnknown* host, bool replace) { return instance().adopt(host, replace); }
void releaseRunLoop() { instance().release(); }
bool hasRunLoop() { return instance().hasLoop(); }

}  // namespace vesk::bridge
