/*
 * Keeps timers and descriptor watches in two lists and runs their handlers when service() is
 * called, with no thread or waiting of its own. Registering takes a reference on the handler and
 * unregistering gives it back. Each pass polls the descriptors first and then runs the timers due
 * at one common time. The lists have no lock, so registration and service calls must not overlap
 * between threads.
 */
#include "lv2/idle_loop.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace vesk::lv2 {

using namespace Steinberg;
using namespace Steinberg::Linux;

namespace {
int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

IdleRunLoop& IdleRunLoop::instance() {
    static IdleRunLoop loop;
    return loop;
}

tresult PLUGIN_API IdleRunLoop::queryInterface(const TUID queried, void** obj) {
    if (!obj) return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(queried, IRunLoop::iid) ||
        FUnknownPrivate::iidEqual(queried, FUnknown::iid)) {
        *obj = static_cast<IRunLoop*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API IdleRunLoop::registerEventHandler(IEventHandler* handler, FileDescriptor fd) {
    // A handler may be registered only once, because unregistering finds it by its pointer alone.
    if (!handler || fd < 0 || hasWatch(handler)) return kInvalidArgument;
    handler->addRef();
    watchList.push_back({handler, fd});
    return kResultOk;
}

tresult PLUGIN_API IdleRunLoop::unregisterEventHandler(IEventHandler* handler) {
    auto it = std::find_if(watchList.begin(), watchList.end(),
                           [&](const Watch& w) { return w.handler == handler; });
    if (it == watchList.end()) return kInvalidArgument;
    // The entry leaves the list before the release, which may destroy the handler, so no dangling
    // pointer stays behind.
    watchList.erase(it);
    handler->release();
    return kResultOk;
}

tresult PLUGIN_API IdleRunLoop::registerTimer(ITimerHandler* handler, TimerInterval milliseconds) {
    if (!handler || hasTimer(handler)) return kInvalidArgument;
    handler->addRef();
    // An interval of 0 is raised to 1 ms, and 16 ms becomes 16000000 ns. The first call comes one
    // full interval after registration.
    const int64_t interval = static_cast<int64_t>(std::max<TimerInterval>(milliseconds, 1)) * 1000000;
    timerList.push_back({handler, interval, clockNow() + interval});
    return kResultOk;
}

tresult PLUGIN_API IdleRunLoop::unregisterTimer(ITimerHandler* handler) {
    auto it = std::find_if(timerList.begin(), timerList.end(),
                           [&](const Timer& t) { return t.handler == handler; });
    if (it == timerList.end()) return kInvalidArgument;
    timerList.erase(it);
    handler->release();
    return kResultOk;
}

bool IdleRunLoop::hasTimer(ITimerHandler* h) const {
    return std::any_of(timerList.begin(), timerList.end(), [&](const Timer& t) { return t.handler == h; });
}

bool IdleRunLoop::hasWatch(IEventHandler* h) const {
    return std::any_of(watchList.begin(), watchList.end(), [&](const Watch& w) { return w.handler == h; });
}

int64_t IdleRunLoop::clockNow() const { return clock ? clock() : steadyNs(); }

void IdleRunLoop::service(bool allTimers) { serviceAt(clockNow(), allTimers); }

void IdleRunLoop::serviceAt(int64_t now, bool allTimers) {
    // Handlers may register and unregister anything, themselves included:
    // each works on a copy, holds a reference across the call and runs only
    // while still registered.
    std::vector<Watch> watches = watchList;
    if (!watches.empty()) {
        std::vector<pollfd> fds;
        for (const Watch& w : watches) fds.push_back({w.fd, POLLIN, 0});
        // The zero timeout makes poll return at once, so the host's idle call is not held up.
        if (poll(fds.data(), fds.size(), 0) > 0) {
            for (size_t i = 0; i < watches.size(); ++i) {
                // Hang-ups and errors also reach the handler, not just readable data.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                IEventHandler* h = watches[i].handler;
                if (!hasWatch(h)) continue;
                h->addRef();
                h->onFDIsSet(watches[i].fd);
                h->release();
            }
        }
    }
    // Due timers are collected before any of them runs, so one registered by a handler waits for a
    // later pass.
    std::vector<Timer> due;
    for (const Timer& t : timerList)
        if (allTimers || t.dueNs <= now) due.push_back(t);
    for (const Timer& t : due) {
        if (!hasTimer(t.handler)) continue;
        // Rescheduled from now and before the call, so missed ticks are not made up: due at 100
        // with interval 16 and serviced at 150, it is next due at 166.
        for (Timer& live : timerList)
            if (live.handler == t.handler) live.dueNs = now + live.intervalNs;
        t.handler->addRef();
        t.handler->onTimer();
        t.handler->release();
    }
}

}  // namespace vesk::lv2
