// The editor's host interface: gestures reach the host with snapped values,
// and the make-up model spreads one control over two parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixtures.h"

using namespace vesktest;
using Call = ComponentHandler::Call;

namespace {
// Plays the editor's part through the ui calls and checks the value slots, the parameter objects
// and the calls a recording handler received. A recorded call holds a kind, an id and a value,
// with 'b', 'p' and 'e' for begin, perform and end. Ordinary edits reach slot and host together,
// while make-up edits change two slots and stay unreported until uiNotify is called for each id.
// The make-up tests also follow the counter that marks a pair as being written.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct HostedInstance : Instance {
    HostedInstance() {
        init();
        plugin->setComponentHandler(&handler);
    }
    // The handler member is destroyed before the Instance base, so the plug-in must drop its
    // pointer here, while the handler still exists.
    ~HostedInstance() { plugin->setComponentHandler(nullptr); }
    ComponentHandler handler;
};
}  // namespace

TEST(UiHost, GestureOfAnOrdinaryControl) {
    HostedInstance p;
    p->uiBegin(2);
    p->uiSet(2, 0.1);
    p->uiEnd(2);
    // The perform call carries 1/6, the snapped form of 0.1, and the slot must hold the very same
    // double.
    const std::vector<Call> expected = {{'b', 2, 0.0}, {'p', 2, 0.16666666666666666}, {'e', 2, 0.0}};
    EXPECT_EQ(p.handler.calls, expected);
    EXPECT_EQ(p->uiGet(2), 0.16666666666666666);
}

TEST(UiHost, IdsThatBelongToNoParameterReachNoHost) {
    HostedInstance p;
    // 12 is a valid slot index but not an id; slot 12 is reached through id 11.
    p->uiBegin(12);
    p->uiSet(12, 0.5);
    // Here the id is valid and the value is not: NaN is dropped and the parameter keeps its 1.0.
    p->uiSet(0, kNaN);
    p->uiNotify(12);
    p->uiEnd(12);
    EXPECT_TRUE(p.handler.calls.empty());
    EXPECT_EQ(p->uiGet(12), 0.0);
    EXPECT_EQ(p->uiGet(0), 1.0);
    p->uiBegin(65536);
    p->uiSet(65536, 0.7);
    p->uiEnd(65536);
    const std::vector<Call> expected = {{'b', 65536, 0.0}, {'p', 65536, 1.0}, {'e', 65536, 0.0}};
    EXPECT_EQ(p.handler.calls, expected);
}

TEST(UiHost, WithoutAHandlerValuesStillChange) {
    Instance p;
    p.init();
    p->uiBegin(4);
    p->uiSet(4, 0.5);
    p->uiNotify(4);
    p->uiEnd(4);
    EXPECT_EQ(p->uiGet(4), 0.5);
}

// The total is 20 * gain - 5 + 15 * extension, and the gain fills up first. So 10 dB gives (10 +
// 5) / 20 = 0.75 with no extension, while -12 and 45 are clamped to the ends, -5 and 30.
TEST(UiHost, MakeupTotalSplitsOverTheTwoParameters) {
    struct {
        double db;
        double gain;
        double extension;
        double total;
    } cases[] = {
        {20.0, 1.0, 1.0 / 3, 20.0}, {10.0, 0.75, 0.0, 10.0}, {15.0, 1.0, 0.0, 15.0},
        {-12.0, 0.0, 0.0, -5.0},    {45.0, 1.0, 1.0, 30.0},  {0.0, 0.25, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        HostedInstance p;
        p->uiSetMakeupDb(c.db);
        EXPECT_DOUBLE_EQ(p->mailbox[1].load(), c.gain) << c.db;
        EXPECT_DOUBLE_EQ(p->mailbox[12].load(), c.extension) << c.db;
        EXPECT_DOUBLE_EQ(p->getParameterObject(1)->getNormalized(), c.gain);
        EXPECT_DOUBLE_EQ(p->getParameterObject(11)->getNormalized(), c.extension);
        EXPECT_NEAR(p->uiMakeupDb(), c.total, 1e-12) << c.db;
        EXPECT_TRUE(p.handler.calls.empty()) << "the host is told only through uiNotify";
        // An even counter means that no pair is half written.
        EXPECT_EQ(p->makeupSeq.load() % 2, 0u);
    }
}

TEST(UiHost, MakeupRestoreClampsAndRefusesNonFinite) {
    HostedInstance p;
    p->uiSetMakeupDb(kNaN);
    EXPECT_EQ(p->mailbox[1].load(), 0.25);
    // NaN is refused before the write begins, so the counter has not moved. A completed write adds
    // two, one step at each end.
    EXPECT_EQ(p->makeupSeq.load(), 0u);
    p->uiRestoreMakeup(1.2, -0.1);
    EXPECT_EQ(p->mailbox[1].load(), 1.0);
    EXPECT_EQ(p->mailbox[12].load(), 0.0);
    EXPECT_EQ(p->makeupSeq.load(), 2u);
    EXPECT_EQ(p->makeupSaved[0].load(), 0.25);  // the pair before the restore
    // One bad half refuses the pair: the valid 0.5 is not stored either.
    p->uiRestoreMakeup(0.5, kNaN);
    EXPECT_EQ(p->mailbox[1].load(), 1.0);
    EXPECT_EQ(p->makeupSeq.load(), 2u);
    p->uiNotify(1);
    p->uiNotify(11);
    const std::vector<Call> expected = {{'p', 1, 1.0}, {'p', 11, 0.0}};
    EXPECT_EQ(p.handler.calls, expected);
}

TEST(UiHost, MakeupReadDuringARestoreUsesTheSavedPair) {
    Instance p;
    p.init();
    p->uiSetMakeupDb(20.0);
    // A restore in progress: the counter is odd and the saved pair holds.
    p->makeupSaved[0].store(0.5);
    p->makeupSaved[1].store(0.0);
    p->makeupSeq.fetch_add(1);
    // The slots still hold 20 dB, but the odd counter sends the reader to the saved pair: 20 * 0.5
    // - 5 = 5 dB. The next increment makes it even and the slots count again.
    EXPECT_DOUBLE_EQ(p->uiMakeupDb(), 5.0);
    p->makeupSeq.fetch_add(1);
    EXPECT_DOUBLE_EQ(p->uiMakeupDb(), 20.0);
}

TEST(UiHost, MakeupTotalOfOddStoredValues) {
    Instance p;
    p.init();
    p->mailbox[1].store(kNaN);
    p->mailbox[12].store(0.5);
    // A NaN gain adds 0 dB, as position 0.25 would, so only the extension's 0.5 * 15 = 7.5
    // remains. Finite values outside 0 to 1 are clamped: 3.0 and -2.0 read as 1 and 0, which is 15
    // dB.
    EXPECT_DOUBLE_EQ(p->uiMakeupDb(), 7.5);
    p->mailbox[1].store(-1.0);
    p->mailbox[12].store(kNaN);
    EXPECT_DOUBLE_EQ(p->uiMakeupDb(), -5.0);
    p->mailbox[1].store(3.0);
    p->mailbox[12].store(-2.0);
    EXPECT_DOUBLE_EQ(p->uiMakeupDb(), 15.0);
}

TEST(UiHost, MeterAndReferences) {
    Instance p;
    p.init();
    p->engine.meterDb.store(12.5);
    EXPECT_EQ(p->uiMeterDb(), 12.5);
    // uiRetain returns the count with the new reference included, so the matching release returns
    // one less.
    const uint32_t before = p->uiRetain();
    EXPECT_EQ(p->uiRelease(), before - 1);
}
