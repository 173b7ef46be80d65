// The LV2 UI's run loop on a clock the test sets: timers that the host's
// idle calls service, on time, late, and after they are gone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lv2/idle_loop.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Linux;
using vesk::lv2::IdleRunLoop;

int64_t testNs = 0;
int64_t testClock() { return testNs; }
constexpr int64_t kMs = 1000000;

// A timer handler that notes the test clock at each call (in ms) and may run
// an action from inside the call.
struct Handler : ITimerHandler {
    std::vector<double> calls;
    std::function<void()> action;
    int refs = 1;
    void PLUGIN_API onTimer() override {
        calls.push_back(static_cast<double>(testNs) / kMs);
        if (action) action();
    }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return static_cast<uint32>(++refs); }
    uint32 PLUGIN_API release() override { return static_cast<uint32>(--refs); }
};

class IdleTimers : public ::testing::Test {
protected:
    void SetUp() override {
        testNs = 1000 * kMs;  // not 0: nothing may take the clock's origin for a start
        loop().setClock(&testClock);
    }
    void TearDown() override {
        for (Handler* h : {&a, &b}) loop().unregisterTimer(h);
        loop().setClock(nullptr);
        EXPECT_EQ(loop().timers(), 0);
    }
    static IdleRunLoop& loop() { return IdleRunLoop::instance(); }
    // An idle call at `ms` after the start.
    static void idleAt(double ms) {
        testNs = 1000 * kMs + static_cast<int64_t>(ms * kMs);
        loop().service();
    }
    static std::vector<double> since(const std::vector<double>& calls) {
        std::vector<double> out;
        for (double c : calls) out.push_back(c - 1000.0);
        return out;
    }

    Handler a, b;
};

// The host calls idle at its own pace, which need not match a timer's: a
// timer fires at the first idle call at or after each due time, once however
// late that call is, and is next due one interval after that firing.
TEST_F(IdleTimers, FireAtTheFirstIdleOnOrAfterEachDueTimeAndOnceWhenLate) {
    ASSERT_EQ(loop().registerTimer(&a, 12), kResultOk);
    struct Idle {
        double at;   // ms after the registration
        bool fires;  // the timer fires at this idle call
    } idles[] = {
        {0, false},     {6, false},    {11.9, false},  // the first firing is one interval on
        {12, true},     {12.5, false},                 // due at 12: fired, and not again
        {23.9, false},  {24, true},                    // on the interval
        {30, false},    {70, true},                    // 46 ms late: once, not three times
        {70.1, false},  {81.9, false},                 // the next one interval after the late one
        {82, true},     {100, true},                   // idle slower than the timer
        {111.9, false}, {112, true},
    };
    std::vector<double> expected;
    for (const Idle& i : idles) {
        idleAt(i.at);
        if (i.fires) expected.push_back(i.at);
        EXPECT_EQ(since(a.calls), expected) << "after the idle call at " << i.at << " ms";
    }
}

TEST_F(IdleTimers, EachTimerKeepsItsOwnInterval) {
    ASSERT_EQ(loop().registerTimer(&a, 12), kResultOk);
    idleAt(5);
    ASSERT_EQ(loop().registerTimer(&b, 30), kResultOk);  // due at 35
    for (double t = 6; t <= 72; t += 6) idleAt(t);
    EXPECT_EQ(since(a.calls), (std::vector<double>{12, 24, 36, 48, 60, 72}));
    EXPECT_EQ(since(b.calls), (std::vector<double>{36, 66}));
}

TEST_F(IdleTimers, NothingFiresOnceUnregistered) {
    ASSERT_EQ(loop().registerTimer(&a, 12), kResultOk);
    ASSERT_EQ(loop().registerTimer(&b, 12), kResultOk);
    idleAt(12);
    ASSERT_EQ(a.calls.size(), 1u);
    // Unregistered between idle calls: never again, however late the idle.
    EXPECT_EQ(loop().unregisterTimer(&a), kResultOk);
    idleAt(500);
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_EQ(b.calls.size(), 2u);
    // Unregistered by another handler in the same idle call, both due.
    ASSERT_EQ(loop().registerTimer(&a, 12), kResultOk);  // due at 512, like b
    b.action = [&] { loop().unregisterTimer(&a); };
    idleAt(512);
    EXPECT_EQ(b.calls.size(), 3u);
    EXPECT_EQ(a.calls.size(), 1u) << "unregistered before its turn in the same idle call";
    EXPECT_EQ(loop().timers(), 1);
    EXPECT_EQ(a.refs, 1) << "the loop holds no reference on it any more";
}

TEST_F(IdleTimers, ATimerRegisteredDuringAnIdleCallStartsItsInterval) {
    ASSERT_EQ(loop().registerTimer(&a, 12), kResultOk);
    a.action = [&] {
        if (a.calls.size() == 1) loop().registerTimer(&b, 12);
    };
    idleAt(12);
    EXPECT_TRUE(b.calls.empty()) << "not fired in the call that registered it";
    idleAt(23.9);
    EXPECT_TRUE(b.calls.empty());
    idleAt(24);
    EXPECT_EQ(since(b.calls), (std::vector<double>{24}));
    // Registering the same handler twice is refused and keeps its schedule.
    EXPECT_EQ(loop().registerTimer(&b, 1), kInvalidArgument);
    idleAt(30);
    EXPECT_EQ(b.calls.size(), 1u);
}

// When the last UI closes, every timer runs once more at once, whatever its
// due time (the bridge's deferred work).
TEST_F(IdleTimers, AllTimersFireOnceWhenAsked) {
    ASSERT_EQ(loop().registerTimer(&a, 12), kResultOk);
    ASSERT_EQ(loop().registerTimer(&b, 1000), kResultOk);
    testNs += 1 * kMs;
    loop().service(true);
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_EQ(b.calls.size(), 1u);
    idleAt(12);
    EXPECT_EQ(a.calls.size(), 1u) << "the next firing is one interval after the forced one";
    idleAt(13);
    EXPECT_EQ(a.calls.size(), 2u);
}

}  // namespace
