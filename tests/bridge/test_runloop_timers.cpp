// The bridge's timers on the host's run loop, on a clock the test moves: the
// host's own firings, and the bridge's servicing of them while a modal loop
// of its own (a tracked popup menu) holds the host's loop (fireDue).
#include <gtest/gtest.h>

#include <vector>

#include "bridge/runloop.h"
#include "tests/common/host_doubles.h"

namespace {

using vesk::bridge::HostRunLoop;
using vesk::bridge::PlatformTimer;

int64_t testMs = 0;
int64_t testClock() { return testMs * 1000000; }

struct Count {
    std::vector<int64_t> at;  // test clock, ms
};
void note(void* c) { static_cast<Count*>(c)->at.push_back(testMs); }

class RunLoopTimers : public ::testing::Test {
public:
    void stop(PlatformTimer* t) {
        loop().stopTimer(t);
        started.erase(std::find(started.begin(), started.end(), t));
    }

protected:
    void SetUp() override {
        testMs = 5000;
        loop().setClock(&testClock);
        ASSERT_TRUE(loop().adopt(&host, true));
    }
    void TearDown() override {
        for (PlatformTimer* t : started) loop().stopTimer(t);
        loop().release();
        loop().setClock(nullptr);
        EXPECT_TRUE(loop().idle());
    }
    static HostRunLoop& loop() { return HostRunLoop::instance(); }
    PlatformTimer* start(uint32_t ms, Count& c) {
        PlatformTimer* t = loop().startTimer(ms, &note, &c);
        started.push_back(t);
        return t;
    }
    // The host's loop turns for `ms` (its clock and the test's together).
    void hostRuns(int64_t ms) {
        for (int64_t i = 0; i < ms; ++i) {
            ++testMs;
            host.pump(1);
        }
    }

    vesktest::RunLoop host;  // pumped: it fires only when the test pumps it
    std::vector<PlatformTimer*> started;
};

// While the host's loop stands still, fireDue fires each timer that is due,
// once however late, and says how long until the next.
TEST_F(RunLoopTimers, FireDueKeepsTheIntervalAndFiresOnceWhenLate) {
    Count c;
    start(12, c);
    struct Turn {
        int64_t at;     // ms after the start
        bool fires;     // the timer fires in this turn
        int untilNext;  // what fireDue returns
    } turns[] = {
        {0, false, 12},  {5, false, 7},   {11, false, 1},  // first due one interval on
        {12, true, 12},  {13, false, 11},                  // once at its due time
        {24, true, 12},  {60, true, 12},                   // 24 ms late: once, not three times
        {61, false, 11}, {72, true, 12},                   // one interval after the late firing
    };
    std::vector<int64_t> expected;
    for (const Turn& t : turns) {
        testMs = 5000 + t.at;
        EXPECT_EQ(loop().fireDue(), t.untilNext) << "at " << t.at << " ms";
        if (t.fires) expected.push_back(testMs);
        EXPECT_EQ(c.at, expected) << "at " << t.at << " ms";
    }
}

// The host's firings and fireDue keep one schedule: after either fired, the
// other waits a whole interval.
TEST_F(RunLoopTimers, HostFiringsAndFireDueShareOneSchedule) {
    Count c;
    start(12, c);
    hostRuns(12);
    ASSERT_EQ(c.at, (std::vector<int64_t>{5012}));
    EXPECT_EQ(loop().fireDue(), 12) << "just fired by the host: not due again";
    EXPECT_EQ(c.at.size(), 1u);
    testMs += 12;  // a menu holds the host's loop: fireDue fires it
    EXPECT_EQ(loop().fireDue(), 12);
    EXPECT_EQ(c.at.size(), 2u);
}

TEST_F(RunLoopTimers, NothingFiresOnceStoppedOrWhileTheHostRefusesTimers) {
    Count a, b;
    PlatformTimer* ta = start(12, a);
    start(20, b);
    testMs += 12;
    loop().fireDue();
    ASSERT_EQ(a.at.size(), 1u);
    stop(ta);
    testMs += 100;
    EXPECT_EQ(loop().fireDue(), 20) << "the other timer, fired now";
    hostRuns(100);
    EXPECT_EQ(a.at.size(), 1u) << "a stopped timer fires neither way";
    EXPECT_EQ(host.timerCount(), 1u);

    // A host that runs no timers: nothing for fireDue either (posted
    // messages then go out at the plug-in's next main-thread call).
    vesktest::RunLoop refusing;
    refusing.refuseTimers = true;
    ASSERT_TRUE(loop().adopt(&refusing, true));
    Count r;
    PlatformTimer* tr = start(12, r);
    EXPECT_FALSE(loop().timerIsLive(tr));
    testMs += 50;
    loop().fireDue();
    EXPECT_TRUE(r.at.empty());
    loop().release();
    ASSERT_TRUE(loop().adopt(&host, true));  // the timers move back
    EXPECT_TRUE(loop().timerIsLive(tr));
}

// A firing may stop another timer or itself: the stopped one does not fire
// in the same turn.
TEST_F(RunLoopTimers, ATimerStoppedByAnotherInTheSameTurnDoesNotFire) {
    struct Stopper {
        RunLoopTimers* test;
        PlatformTimer* victim = nullptr;
        Count count;
    };
    static Stopper s;
    s = Stopper{this, nullptr, {}};
    Count victim;
    PlatformTimer* first = loop().startTimer(
        12,
        [](void* p) {
            auto* st = static_cast<Stopper*>(p);
            note(&st->count);
            if (st->victim) st->test->stop(st->victim), st->victim = nullptr;
        },
        &s);
    started.push_back(first);
    s.victim = start(12, victim);
    testMs += 30;
    loop().fireDue();
    EXPECT_EQ(s.count.at.size(), 1u);
    EXPECT_TRUE(victim.at.empty());
}

}  // namespace
