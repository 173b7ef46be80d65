// Latency restart requests of the plug-in object on the host run-loop back
// end, with a run loop the test pumps and a counting component handler.
#include <gtest/gtest.h>

#include <thread>

#include "bridge/platform.h"
#include "bridge/runloop.h"
#include "plugin/tarrow.h"
#include "tests/common/host_doubles.h"

using namespace Steinberg;
using VeskTarrow::Tarrow;
using vesktest::ComponentHandler;
using vesktest::RunLoop;

namespace {

class Restart : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(vesk::bridge::adoptRunLoop(&loop, true)); }
    void TearDown() override {
        for (Tarrow* t : made) {
            t->terminate();
            t->release();
        }
        vesk::bridge::releaseRunLoop();
        vesk::bridge::setCreationFailure(false);
        EXPECT_EQ(vesk::bridge::windowCount(), 0u);
        EXPECT_EQ(loop.timerCount(), 0u);
        EXPECT_EQ(loop.references(), 1u) << "run loop references leaked";
    }

    Tarrow* make() {
        auto* t = new Tarrow;
        made.push_back(t);
        return t;
    }
    Tarrow* started(ComponentHandler* with = nullptr) {
        Tarrow* t = make();
        EXPECT_EQ(t->initialize(&loop), kResultOk);
        if (with) t->setComponentHandler(with);
        return t;
    }
    // What the engine does when configure finds a new latency.
    static void latencyChange(Tarrow* t) {
        t->restartPending.store(1);
        t->postRestart();
    }

    // Setup, activation and processing at 48 kHz, stereo.
    static void prepare(Tarrow* t) {
        Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 512, 48000.0};
        ASSERT_EQ(t->setupProcessing(setup), kResultOk);
        ASSERT_EQ(t->setActive(true), kResultOk);
        ASSERT_EQ(t->setProcessing(true), kResultOk);
    }
    static void block(Tarrow* t) {
        static float in[2][64], out[2][64];
        float* inPtrs[2] = {in[0], in[1]};
        float* outPtrs[2] = {out[0], out[1]};
        Vst::AudioBusBuffers inBus{}, outBus{};
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = inPtrs;
        outBus.channelBuffers32 = outPtrs;
        Vst::ProcessData data{};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = 64;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        ASSERT_EQ(t->process(data), kResultOk);
    }

    RunLoop loop;
    // Outlive the instances, which let go of their handler in terminate.
    ComponentHandler handler, ha, hb;
    std::vector<Tarrow*> made;
};

}  // namespace

TEST_F(Restart, TwoLatencyChangesBeforeThePumpGiveOneRestart) {
    Tarrow* t = started(&handler);
    latencyChange(t);
    latencyChange(t);
    EXPECT_EQ(handler.restarts, 0);  // never from the posting thread
    loop.pump(12);
    EXPECT_EQ(handler.restarts, 1);
    EXPECT_EQ(handler.lastFlags, Vst::kLatencyChanged);
    loop.pump(120);
    EXPECT_EQ(handler.restarts, 1);
    EXPECT_EQ(t->restartPending.load(), 0);
    EXPECT_EQ(t->restartPosted.load(), 0);
}

TEST_F(Restart, OversamplingChangesInBlocksGiveOneRestartPerPump) {
    Tarrow* t = started(&handler);
    prepare(t);
    loop.pump(24);
    handler.restarts = 0;

    ASSERT_EQ(t->setParamNormalized(VeskTarrow::kOversampling, 0.5), kResultTrue);  // 2x
    block(t);
    const uint32 at2x = t->getLatencySamples();
    ASSERT_EQ(t->setParamNormalized(VeskTarrow::kOversampling, 1.0), kResultTrue);  // 4x
    block(t);
    EXPECT_GT(at2x, 0u);
    EXPECT_GT(t->getLatencySamples(), at2x);
    EXPECT_EQ(handler.restarts, 0);
    loop.pump(12);
    EXPECT_EQ(handler.restarts, 1);

    block(t);  // same settings: no new request
    loop.pump(36);
    EXPECT_EQ(handler.restarts, 1);
    ASSERT_EQ(t->setParamNormalized(VeskTarrow::kOversampling, 0.0), kResultTrue);
    block(t);
    loop.pump(12);
    EXPECT_EQ(handler.restarts, 2);
    EXPECT_EQ(t->getLatencySamples(), 0u);
}

TEST_F(Restart, WithoutAHandlerTheRequestStaysPending) {
    Tarrow* t = started();
    latencyChange(t);
    loop.pump(24);
    EXPECT_EQ(t->restartPending.load(), 1);
    EXPECT_EQ(t->restartPosted.load(), 0);  // free for the next attempt

    t->setComponentHandler(&handler);
    loop.pump(24);
    EXPECT_EQ(handler.restarts, 0);  // nothing was posted again yet
    t->uiMeterDb();                  // the editor frame's post attempt
    loop.pump(12);
    EXPECT_EQ(handler.restarts, 1);
    EXPECT_EQ(t->restartPending.load(), 0);

    // The end of a block makes the attempt as well.
    t->setComponentHandler(nullptr);
    prepare(t);
    latencyChange(t);
    loop.pump(12);
    EXPECT_EQ(t->restartPending.load(), 1);
    t->setComponentHandler(&handler);
    block(t);
    loop.pump(12);
    EXPECT_EQ(handler.restarts, 2);
}

TEST_F(Restart, NothingAfterTerminate) {
    Tarrow* t = started(&handler);
    EXPECT_EQ(loop.timerCount(), 1u);  // the dispatch window's pump
    latencyChange(t);                  // posted, not yet delivered
    EXPECT_EQ(t->terminate(), kResultOk);
    EXPECT_EQ(t->dispatchWindow.load(), nullptr);
    EXPECT_EQ(vesk::bridge::windowCount(), 0u);
    EXPECT_EQ(loop.timerCount(), 0u);
    loop.pump(100);
    latencyChange(t);
    t->uiMeterDb();
    loop.pump(100);
    EXPECT_EQ(handler.restarts, 0);
}

TEST_F(Restart, InitializeFailsCleanlyWithoutADispatchWindow) {
    vesk::bridge::setCreationFailure(true);
    Tarrow* t = make();
    EXPECT_EQ(t->initialize(&loop), kResultFalse);
    EXPECT_EQ(t->dispatchWindow.load(), nullptr);
    EXPECT_EQ(t->getBusCount(Vst::kAudio, Vst::kInput), 0);
    EXPECT_EQ(t->getBusCount(Vst::kAudio, Vst::kOutput), 0);
    EXPECT_EQ(t->getParameterCount(), 0);
    EXPECT_EQ(loop.timerCount(), 0u);
    latencyChange(t);  // no window: no post
    EXPECT_EQ(t->restartPosted.load(), 0);
}

TEST_F(Restart, TwoInstancesShareOneClassAndHaveTheirOwnWindows) {
    Tarrow::unregisterDispatchClass();
    const size_t classes = vesk::bridge::classCount();
    Tarrow* a = started(&ha);
    EXPECT_EQ(vesk::bridge::classCount(), classes + 1);
    Tarrow* b = started(&hb);
    EXPECT_EQ(vesk::bridge::classCount(), classes + 1);
    EXPECT_EQ(vesk::bridge::windowCount(), 2u);
    EXPECT_NE(a->dispatchWindow.load(), b->dispatchWindow.load());

    latencyChange(a);
    loop.pump(12);
    EXPECT_EQ(ha.restarts, 1);
    EXPECT_EQ(hb.restarts, 0);

    // Module exit removes the class once; live windows keep working.
    Tarrow::unregisterDispatchClass();
    EXPECT_EQ(vesk::bridge::classCount(), classes);
    Tarrow::unregisterDispatchClass();
    EXPECT_EQ(vesk::bridge::classCount(), classes);
    latencyChange(b);
    loop.pump(12);
    EXPECT_EQ(hb.restarts, 1);
}

TEST_F(Restart, HostThatCannotRunTimersGetsItAtTheNextMainThreadEntry) {
    loop.refuseTimers = true;
    Tarrow* t = started(&handler);
    EXPECT_EQ(loop.timerCount(), 0u);
    latencyChange(t);
    loop.pump(100);
    EXPECT_EQ(handler.restarts, 0);

    // Off the UI thread an entry delivers nothing.
    std::thread([t] { t->setParamNormalized(0, 0.25); }).join();
    EXPECT_EQ(handler.restarts, 0);
    EXPECT_EQ(t->setParamNormalized(0, 0.3), kResultTrue);
    EXPECT_EQ(handler.restarts, 1);

    const auto entries = std::vector<void (*)(Tarrow*)>{
        [](Tarrow* x) { x->setActive(true); },
        [](Tarrow* x) { x->setProcessing(false); },
        [](Tarrow* x) {
            Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 256, 44100.0};
            x->setupProcessing(setup);
        },
    };
    int expected = 1;
    for (auto entry : entries) {
        latencyChange(t);
        entry(t);
        EXPECT_EQ(handler.restarts, ++expected);
    }
}

TEST_F(Restart, HostWithoutAnyRunLoop) {
    vesk::bridge::releaseRunLoop();
    EXPECT_FALSE(vesk::bridge::hasRunLoop());
    Tarrow* t = started(&handler);
    latencyChange(t);
    latencyChange(t);
    t->setActive(false);
    EXPECT_EQ(handler.restarts, 1);
    t->setActive(false);
    EXPECT_EQ(handler.restarts, 1);
}

TEST_F(Restart, RunLoopArrivingLaterTakesOverThePump) {
    vesk::bridge::releaseRunLoop();
    Tarrow* t = started(&handler);
    EXPECT_EQ(loop.timerCount(), 0u);
    EXPECT_TRUE(vesk::bridge::adoptRunLoop(&loop, false));  // as from an editor's plug frame
    EXPECT_EQ(loop.timerCount(), 1u);
    latencyChange(t);
    loop.pump(12);
    EXPECT_EQ(handler.restarts, 1);

    // A later plug frame does not take it away; a new host context does.
    RunLoop other;
    EXPECT_TRUE(vesk::bridge::adoptRunLoop(&other, false));
    EXPECT_EQ(loop.timerCount(), 1u);
    EXPECT_EQ(other.timerCount(), 0u);
    EXPECT_TRUE(vesk::bridge::adoptRunLoop(&other, true));
    EXPECT_EQ(loop.timerCount(), 0u);
    EXPECT_EQ(other.timerCount(), 1u);
    latencyChange(t);
    other.pump(12);
    EXPECT_EQ(handler.restarts, 2);
    EXPECT_FALSE(vesk::bridge::adoptRunLoop(nullptr, true));
    EXPECT_TRUE(vesk::bridge::adoptRunLoop(&loop, true));
    EXPECT_EQ(other.timerCount(), 0u);
    EXPECT_EQ(other.references(), 1u);
}

TEST_F(Restart, DescriptorWatchesFollowTheRunLoop) {
    auto& host = vesk::bridge::HostRunLoop::instance();
    static int fired;
    fired = 0;
    vesk::bridge::PlatformWatch* w = host.watch(
        7, [](void*) { ++fired; }, nullptr);
    EXPECT_EQ(loop.eventHandlerCount(), 1u);
    loop.readable(7);
    loop.readable(8);
    EXPECT_EQ(fired, 1);
    RunLoop other;
    EXPECT_TRUE(vesk::bridge::adoptRunLoop(&other, true));
    EXPECT_EQ(loop.eventHandlerCount(), 0u);
    other.readable(7);
    EXPECT_EQ(fired, 2);
    host.unwatch(w);
    EXPECT_EQ(other.eventHandlerCount(), 0u);
    other.readable(7);
    EXPECT_EQ(fired, 2);
    vesk::bridge::releaseRunLoop();
    EXPECT_EQ(other.references(), 1u);
}

// --- a second thread -----------------------------------------------------------------------

namespace {
struct Changes {
    std::atomic<int> made{0};
    std::atomic<int> reported{0};  // the change count seen at the last restart
    std::vector<int> seen;         // main thread only
};
}  // namespace

TEST_F(Restart, ChangesFromASecondThreadAreEachReportedOnce) {
    Tarrow* t = started(&handler);
    Changes changes;
    handler.context = &changes;
    handler.onRestart = [](void* c) {
        auto* ch = static_cast<Changes*>(c);
        const int now = ch->made.load();
        ch->seen.push_back(now);
        ch->reported.store(now);
    };
    constexpr int kLockstep = 1000;
    constexpr int kFree = 20000;
    // Each lockstep change is a round trip between the two threads, which on
    // a loaded machine (or under a sanitizer) can cost a scheduling slice:
    // the phase has taken 7 s there. The deadline only turns a hang into a
    // failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::atomic<bool> done{false};
    std::atomic<bool> timedOut{false};

    std::thread audio([&] {
        // Lockstep: each change waits until it has been reported.
        for (int i = 1; i <= kLockstep && !timedOut; ++i) {
            changes.made.store(i);
            latencyChange(t);
            while (changes.reported.load() < i)
                if (std::chrono::steady_clock::now() > deadline) {
                    timedOut = true;
                    break;
                } else {
                    std::this_thread::yield();
                }
        }
        // Free running: as fast as it goes.
        for (int i = kLockstep + 1; i <= kLockstep + kFree; ++i) {
            changes.made.store(i);
            latencyChange(t);
        }
        done = true;
    });
    while (!done && std::chrono::steady_clock::now() < deadline) loop.pump(12);
    audio.join();
    loop.pump(24);  // the last post

    ASSERT_FALSE(timedOut);
    ASSERT_GE(changes.seen.size(), static_cast<size_t>(kLockstep));
    for (int i = 0; i < kLockstep; ++i) ASSERT_EQ(changes.seen[i], i + 1) << "lockstep change " << i + 1;
    EXPECT_LE(changes.seen.size(), static_cast<size_t>(kLockstep + kFree));
    EXPECT_TRUE(std::is_sorted(changes.seen.begin(), changes.seen.end()));
    EXPECT_EQ(changes.seen.back(), kLockstep + kFree);  // the last change was reported
    EXPECT_EQ(handler.restarts, static_cast<int>(changes.seen.size()));
    const size_t before = changes.seen.size();
    loop.pump(120);
    EXPECT_EQ(changes.seen.size(), before);  // and nothing twice
}
