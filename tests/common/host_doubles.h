// The host side as the tests play it: a run loop, a component handler and a
// plug frame. Interface queries come from the SDK's U::Extends (U::Implements
// over a base of our own, TestOwned, whose count never deletes an object the
// test owns); what each double adds is the behaviour a test looks at.
#pragma once

#ifndef _WIN32
#include <poll.h>
#else
#include <thread>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tests/common/linux_runloop.h"

namespace vesktest {

// Base of a double that the test owns (on its stack or static): the SDK's
// interface queries over a reference count that is kept for the test to
// read but never deletes the object.
class TestOwned {
public:
    virtual ~TestOwned() = default;
    Steinberg::uint32 PLUGIN_API addRef() { return ++refs; }
    Steinberg::uint32 PLUGIN_API release() { return --refs; }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 references() const { return refs.load(); }

private:
    std::atomic<Steinberg::uint32> refs{1};
};

// Steinberg::Linux::IRunLoop. Its timers fire either on a clock the test moves
// itself (`pump`, the default) or on the real clock (`fireDue`, `run`).
// Registered handlers are held with one reference each until unregistered.
// Its own reference count starts at 1 and is read with `references`.
class RunLoop : public Steinberg::U::Extends<TestOwned, Steinberg::U::Directly<Steinberg::Linux::IRunLoop>> {
public:
    enum class Clock { Pumped, Real };
    struct Handler {
        Steinberg::Linux::IEventHandler* handler;
        Steinberg::Linux::FileDescriptor fd;
    };
    struct Timer {
        Steinberg::Linux::ITimerHandler* handler;
        uint64_t period, due, order;
    };

    explicit RunLoop(Clock c = Clock::Pumped) : clock(c) {}

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override {
        if (!handler) return Steinberg::kInvalidArgument;
        handler->addRef();
        handlers.push_back({handler, fd});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override {
        for (auto it = handlers.begin(); it != handlers.end(); ++it)
            if (it->handler == handler) {
                handlers.erase(it);
                handler->release();
                return Steinberg::kResultOk;
            }
        ++strayUnregistrations;
        return Steinberg::kResultFalse;
    }
    // With `refuseTimers` the loop answers like a host that cannot run timers.
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override {
        if (!handler || milliseconds == 0) return Steinberg::kInvalidArgument;
        if (refuseTimers) return Steinberg::kNotImplemented;
        handler->addRef();
        timers.push_back({handler, milliseconds, time() + milliseconds, order++});
        ++registrations;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override {
        for (auto it = timers.begin(); it != timers.end(); ++it)
            if (it->handler == handler) {
                timers.erase(it);
                handler->release();
                return Steinberg::kResultOk;
            }
        ++strayUnregistrations;
        return Steinberg::kResultFalse;
    }

    size_t timerCount() const { return timers.size(); }
    size_t eventHandlerCount() const { return handlers.size(); }
    bool registered(Steinberg::Linux::ITimerHandler* h) const {
        return std::any_of(timers.begin(), timers.end(), [h](const Timer& t) { return t.handler == h; });
    }

    // Pumped clock: moves the clock on, firing each timer that falls due in
    // time order (a late timer catches up on every period it missed).
    void pump(uint64_t milliseconds) {
        const uint64_t target = now + milliseconds;
        for (;;) {
            auto next = timers.end();
            for (auto it = timers.begin(); it != timers.end(); ++it)
                if (it->due <= target && (next == timers.end() || it->due < next->due ||
                                          (it->due == next->due && it->order < next->order)))
                    next = it;
            if (next == timers.end()) break;
            now = next->due;
            next->due += next->period;
            Steinberg::Linux::ITimerHandler* h = next->handler;
            h->addRef();  // like a host, hold it for the call
            h->onTimer();
            h->release();
        }
        now = target;
    }
    // Tells every handler of `fd` that it is readable.
    void readable(Steinberg::Linux::FileDescriptor fd) {
        const auto all = handlers;
        for (const Handler& h : all)
            if (h.fd == fd) h.handler->onFDIsSet(fd);
    }

    // Real clock: fires the timers that are due (each once, the next firing
    // one period from now) and returns the milliseconds until the next one,
    // at most 100.
    int fireDue() {
        const uint64_t at = time();
        std::vector<Steinberg::Linux::ITimerHandler*> due;
        for (Timer& t : timers)
            if (t.due <= at) {
                due.push_back(t.handler);
                t.due = at + t.period;
            }
        for (Steinberg::Linux::ITimerHandler* h : due)
            if (registered(h)) h->onTimer();  // a firing may unregister others
        int timeout = 100;
        const uint64_t after = time();
        for (const Timer& t : timers)
            timeout = std::min<int>(timeout, t.due > after ? static_cast<int>(t.due - after) : 0);
        return timeout;
    }
    // Real clock: runs the loop for `ms`, timers and readable descriptors.
    void run(int ms) {
        const uint64_t end = time() + static_cast<uint64_t>(ms);
        while (time() < end) {
            fireDue();
#ifdef _WIN32
            // No descriptors to watch there.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
#else
            std::vector<pollfd> fds;
            for (const Handler& h : handlers) fds.push_back({h.fd, POLLIN, 0});
            poll(fds.data(), fds.size(), 5);
            for (const pollfd& p : fds)
                if (p.revents) readable(p.fd);
#endif
        }
    }

    bool refuseTimers = false;
    int registrations = 0;
    int strayUnregistrations = 0;  // unregistrations of handlers it was never given
    std::vector<Handler> handlers;
    std::vector<Timer> timers;

private:
    uint64_t time() const {
        if (clock == Clock::Pumped) return now;
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }

    Clock clock;
    uint64_t now = 0, order = 0;
};

// A component handler that records every call; `onRestart` may look at the
// plug-in while a restart request is handled.
class ComponentHandler
    : public Steinberg::U::Extends<TestOwned, Steinberg::U::Directly<Steinberg::Vst::IComponentHandler>> {
public:
    struct Call {
        char kind;  // 'b' begin, 'p' perform, 'e' end, 'r' restart
        uint32_t id;
        double value;
        bool operator==(const Call& o) const { return kind == o.kind && id == o.id && value == o.value; }
    };

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override {
        return add({'b', id, 0.0});
    }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue v) override {
        return add({'p', id, v});
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override { return add({'e', id, 0.0}); }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override {
        add({'r', static_cast<uint32_t>(flags), 0.0});
        restarts.fetch_add(1);
        lastFlags = flags;
        if (onRestart) onRestart(context);
        return Steinberg::kResultOk;
    }

    // The calls as one line: " b1 p1=0.5 e1 r8".
    std::string log() const {
        std::lock_guard<std::mutex> hold(lock);
        std::string s;
        char buf[64];
        for (const Call& c : calls) {
            if (c.kind == 'p')
                std::snprintf(buf, sizeof buf, " p%u=%.9g", c.id, c.value);
            else
                std::snprintf(buf, sizeof buf, " %c%u", c.kind, c.id);
            s += buf;
        }
        return s;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(lock);
        calls.clear();
    }

    std::vector<Call> calls;
    std::atomic<int> restarts{0};
    Steinberg::int32 lastFlags = 0;
    void (*onRestart)(void*) = nullptr;
    void* context = nullptr;

private:
    Steinberg::tresult add(const Call& c) {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(c);
        return Steinberg::kResultOk;
    }
    mutable std::mutex lock;
};

// A plug frame. resizeView counts the request and answers as `resize` says:
// apply the size to the view, answer ok without applying it, or refuse.
// `onResize`, when set, runs first (a host resizing its own windows). A frame
// given a run loop hands it out to an interface query, as a host's frame does.
class PlugFrame : public Steinberg::U::Extends<TestOwned, Steinberg::U::Directly<Steinberg::IPlugFrame>> {
public:
    enum class Resize { Apply, OkWithoutApplying, Refuse };
    explicit PlugFrame(Resize r = Resize::Apply, Steinberg::Linux::IRunLoop* l = nullptr)
        : resize(r), loop(l) {}

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* r) override {
        ++requests;
        if (!view || !r) return Steinberg::kInvalidArgument;
        if (onResize) onResize(*r);
        if (resize == Resize::Refuse) return Steinberg::kResultFalse;
        if (resize == Resize::Apply) return view->onSize(r);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID queried, void** obj) override {
        if (loop && obj && Steinberg::FUnknownPrivate::iidEqual(queried, Steinberg::Linux::IRunLoop::iid)) {
            loop->addRef();
            *obj = loop;
            return Steinberg::kResultOk;
        }
        return Base::queryInterface(queried, obj);
    }

    Resize resize;
    Steinberg::Linux::IRunLoop* loop;
    std::function<void(const Steinberg::ViewRect&)> onResize;
    int requests = 0;
};

}  // namespace vesktest
