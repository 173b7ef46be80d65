// A test host: a run loop that the test pumps with its own clock, and a
// component handler that counts restart requests.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace bridgetest {

using namespace Steinberg;

// Steinberg::Linux::IRunLoop whose timers fire only in pump(). With
// `refuseTimers` it answers registerTimer like a host that cannot run timers.
class TestRunLoop : public Linux::IRunLoop {
public:
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler,
                                            Linux::FileDescriptor fd) override {
        if (!handler) return kInvalidArgument;
        // The loop holds one reference per registration, given back by unregisterEventHandler.
        handler->addRef();
        events.push_back({handler, fd});
        return kResultTrue;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override {
        // Only the first match goes, so a handler registered for two descriptors needs two calls.
        // The entry is erased before the release, since that release may destroy the handler.
        for (auto it = events.begin(); it != events.end(); ++it)
            if (it->first == handler) {
                events.erase(it);
                handler->release();
                return kResultTrue;
            }
        return kResultFalse;
    }
    // Tells every handler of `fd` that it is readable.
    void readable(Linux::FileDescriptor fd) {
        // Iterates over a copy, because a handler may register or unregister during its call and
        // so invalidate iterators into events.
        const auto all = events;
        for (const auto& [handler, f] : all)
            if (f == fd) handler->onFDIsSet(fd);
    }
    size_t eventHandlerCount() const { return events.size(); }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler,
                                     Linux::TimerInterval milliseconds) override {
        if (refuseTimers || !handler) return kNotImplemented;
        handler->addRef();
        // The first firing is one full period from now. The rising order number settles ties
        // between timers due at the same time.
        timers.push_back({handler, milliseconds, now + milliseconds, order++});
        ++registrations;
        return kResultTrue;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override {
        for (auto it = timers.begin(); it != timers.end(); ++it)
            if (it->handler == handler) {
                // Erased first, so that the list no longer names the handler when its reference is
                // dropped.
                timers.erase(it);
                handler->release();
                return kResultTrue;
            }
        return kResultFalse;
    }

    // Moves the clock on, firing each timer that falls due, in time order.
    void pump(uint64_t milliseconds) {
        // With one 12 ms timer registered at time 0, pump(30) fires it at 12 and 24 and leaves the
        // clock at 30. The next firing stays due at 36, so a following pump(6) reaches it.
        const uint64_t target = now + milliseconds;
        for (;;) {
            // The search starts afresh each round, because the last callback may have added or
            // removed timers. Among those due by target, the earliest wins, then the one
            // registered first.
            auto next = timers.end();
            for (auto it = timers.begin(); it != timers.end(); ++it)
                if (it->due <= target && (next == timers.end() || it->due < next->due ||
                                          (it->due == next->due && it->order < next->order)))
                    next = it;
            if (next == timers.end()) break;
            // The clock stands at the firing time during the callback, so a timer registered there
            // counts its period from that moment.
            now = next->due;
            // The entry is moved on and its handler copied out before the call: onTimer may change
            // the vector, after which next must not be used.
            next->due += next->period;
            Linux::ITimerHandler* h = next->handler;
            h->addRef();  // like a host, hold it for the call
            h->onTimer();
            h->release();
        }
        now = target;
    }
    size_t timerCount() const { return timers.size(); }

    tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override {
        if (FUnknownPrivate::iidEqual(queried, FUnknown::iid) ||
            FUnknownPrivate::iidEqual(queried, Linux::IRunLoop::iid)) {
            // The caller receives a counted reference and has to release it.
            addRef();
            *obj = static_cast<Linux::IRunLoop*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The count is only kept, never acted on: reaching 0 deletes nothing, so the test owns the
    // object and must keep it alive while it is in use.
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }

    bool refuseTimers = false;
    // Counts successful registerTimer calls and does not fall on unregistering, unlike timerCount.
    int registrations = 0;
    std::atomic<uint32> refs{1};

private:
    struct Entry {
        Linux::ITimerHandler* handler;
        // The period is in milliseconds; due is an absolute time on the loop's own clock.
        uint64_t period, due, order;
    };
    std::vector<Entry> timers;
    std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> events;
    uint64_t now = 0, order = 0;
};

// Counts restartComponent calls; `onRestart` may look at the plug-in.
class CountingHandler : public Vst::IComponentHandler {
public:
    tresult PLUGIN_API beginEdit(Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit(Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32 flags) override {
        // The count and the flags are updated before the callback, so onRestart already sees this
        // request in them. It runs inside restartComponent, before the plug-in gets its result.
        restarts.fetch_add(1);
        lastFlags = flags;
        if (onRestart) onRestart(context);
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override {
        if (FUnknownPrivate::iidEqual(queried, FUnknown::iid) ||
            FUnknownPrivate::iidEqual(queried, Vst::IComponentHandler::iid)) {
            addRef();
            *obj = static_cast<Vst::IComponentHandler*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // No counting here: the handler's lifetime is the test's alone, and release never destroys it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    std::atomic<int> restarts{0};
    int32 lastFlags = 0;
    // Optional; when null, requests are just counted. It is handed context unchanged.
    void (*onRestart)(void*) = nullptr;
    void* context = nullptr;
};

}  // namespace bridgetest
