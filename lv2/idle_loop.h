// A run loop for the window bridge where the host has none to offer: LV2
// hosts call the UI's idle function instead. Timers and descriptor watches
// that the bridge registers are kept here and serviced from idle().
#pragma once

#include <cstdint>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"

namespace vesk::lv2 {

class IdleRunLoop : public Steinberg::Linux::IRunLoop {
public:
    // One loop for the process: the bridge keeps the first loop it adopts.
    static IdleRunLoop& instance();

    // Runs the handlers of readable descriptors and of timers that are due
    // at `nowNs` (steady clock). With `allTimers`, every timer counts as due
    // (used when the last UI closes, so that the bridge's deferred work runs
    // before the host stops calling idle).
    void service(bool allTimers = false);
    void serviceAt(int64_t nowNs, bool allTimers);

    // The clock of service() and of the timers' schedule: nanoseconds of
    // the steady clock, or of the clock set here (tests put theirs here;
    // null: the steady clock again).
    void setClock(int64_t (*source)()) { clock = source; }

    int timers() const { return static_cast<int>(timerList.size()); }
    int watches() const { return static_cast<int>(watchList.size()); }

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    // The loop lives as long as the module.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    struct Timer {
        Steinberg::Linux::ITimerHandler* handler;
        int64_t intervalNs;
        int64_t dueNs;
    };
    struct Watch {
        Steinberg::Linux::IEventHandler* handler;
        int fd;
    };
    bool hasTimer(Steinberg::Linux::ITimerHandler* h) const;
    bool hasWatch(Steinberg::Linux::IEventHandler* h) const;

    int64_t clockNow() const;

    std::vector<Timer> timerList;
    std::vector<Watch> watchList;
    int64_t (*clock)() = nullptr;
};

}  // namespace vesk::lv2
