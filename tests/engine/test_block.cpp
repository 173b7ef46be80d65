// The block processor: parameter snapshot and automation, write-back, the
// make-up pair, the sanitizer, silence flags and bus shapes.
#include <cmath>
#include <functional>
#include <limits>

#include "base/source/updatehandler.h"
#include "engine_fixtures.h"
#include "tests/plugin/fixtures.h"

using namespace enginetest;
using namespace VeskTarrow;

namespace {

const float kNaNf = std::numeric_limits<float>::quiet_NaN();
const float kInff = std::numeric_limits<float>::infinity();

double dbGain(double makeupNormalized) { return std::pow(10.0, (makeupNormalized * 20.0 - 5.0) / 20.0); }

// 3:1 law at +20 dB threshold: a quiet signal passes with only the make-up applied.
std::vector<std::pair<int, double>> transparent() { return {{kRatio, 1.0 / 3.0}}; }

void fill(Block& b, float v) {
    for (int c = 0; c < 2; ++c)
        for (auto& s : b.in[c]) s = v;
}

// A queue that runs a callback the first time its points are read: stands in
// for a main-thread edit that lands while the block is processed.
class EditingQueue : public IParamValueQueue {
public:
    EditingQueue(ParamID id, std::vector<std::pair<int32, double>> points, std::function<void()> edit)
        : id_(id), points_(std::move(points)), edit_(std::move(edit)) {}
    ParamID PLUGIN_API getParameterId() override { return id_; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points_.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& offset, ParamValue& value) override {
        if (edit_) {
            edit_();
            edit_ = nullptr;
        }
        if (index < 0 || index >= getPointCount()) return kResultFalse;
        offset = points_[index].first;
        value = points_[index].second;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint(int32, ParamValue, int32&) override { return kResultFalse; }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    ParamID id_;
    std::vector<std::pair<int32, double>> points_;
    std::function<void()> edit_;
};

class OneQueue : public IParameterChanges {
public:
    explicit OneQueue(IParamValueQueue* q) : q_(q) {}
    int32 PLUGIN_API getParameterCount() override { return 2; }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override { return index == 0 ? q_ : nullptr; }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    IParamValueQueue* q_;
};

}  // namespace

TEST(Block, AutomationIsSampleAccurate) {
    Plugin p(48000.0, true, transparent());
    Block b(64, 2);
    fill(b, 0.01f);
    Automation a;
    a.point(kIds[kMakeupGain], 10, 0.5);
    a.point(kIds[kMakeupGain], 20, 0.75);
    b.data.inputParameterChanges = &a.changes;
    ASSERT_EQ(b.process(p.plugin), kResultOk);
    for (int i = 0; i < 64; ++i) {
        const double m = i < 10 ? 0.25 : (i < 20 ? 0.5 : 0.75);
        ASSERT_EQ(b.out[0][i], static_cast<float>(dbGain(m) * 0.01f)) << i;
        ASSERT_EQ(b.out[1][i], b.out[0][i]) << i;
    }
    EXPECT_EQ(p->applied[kMakeupGain], 0.75);
    // written back at the end of the block
    EXPECT_EQ(p->getParamNormalized(kIds[kMakeupGain]), 0.75);
    EXPECT_EQ(p->mailboxSeq[kMakeupGain].load() % 2, 0u);
}

TEST(Block, AutomatedValuesAreValidatedAndBadPointsSkipped) {
    Plugin p(48000.0, true, transparent());
    Block b(32, 2);
    fill(b, 0.01f);
    Automation a;
    a.point(kIds[kAttack], 0, 0.1);                                    // snaps to 1/6
    a.point(kIds[kMix], -5, 0.3);                                      // negative offset: skipped
    a.point(kIds[kMix], 3, std::numeric_limits<double>::quiet_NaN());  // not finite: skipped
    a.point(999, 0, 0.5);                                              // no such parameter
    a.point(kBypassId, 40, 1.0);                                       // beyond the block: not reached
    b.data.inputParameterChanges = &a.changes;
    ASSERT_EQ(b.process(p.plugin), kResultOk);
    EXPECT_EQ(p->applied[kAttack], 1.0 / 6.0);
    EXPECT_EQ(p->applied[kMix], 1.0);
    EXPECT_EQ(p->applied[kBypass], 0.0);
}

TEST(Block, MailboxChangeReconfiguresAtBlockStart) {
    Plugin p(48000.0, true, transparent());
    Block b(16, 2);
    fill(b, 0.01f);
    p.set(kMakeupGain, 1.0);
    ASSERT_EQ(b.process(p.plugin), kResultOk);
    EXPECT_EQ(p->engine.makeupDb, 15.0);
    EXPECT_EQ(b.out[0][0], static_cast<float>(dbGain(1.0) * 0.01f));
}

TEST(Block, ZeroSampleBlockAppliesOffsetZeroOnly) {
    Plugin p(48000.0, true, transparent());
    Block b(0, 2);
    Automation a;
    a.point(kIds[kOversampling], 0, 1.0);
    a.point(kIds[kMix], 0, 0.25);
    a.point(kIds[kMix], 5, 0.75);
    b.data.inputParameterChanges = &a.changes;
    ASSERT_EQ(b.process(p.plugin), kResultOk);
    EXPECT_EQ(p->applied[kOversampling], 1.0);
    EXPECT_EQ(p->engine.oversampling, 4);
    EXPECT_EQ(p->engine.latencySamples, 41);
    EXPECT_EQ(p->engine.mix, 0.25);
    EXPECT_EQ(p->getParamNormalized(kIds[kMix]), 0.25);
}

TEST(Block, ZeroSampleBlockWithoutBuffersIsAccepted) {
    Plugin p;
    ProcessData d{};
    d.symbolicSampleSize = kSample32;
    EXPECT_EQ(p->process(d), kResultOk);
    d.numInputs = 1;  // counts without arrays, no samples: nothing is touched
    d.numOutputs = 1;
    EXPECT_EQ(p->process(d), kResultOk);
}

TEST(Block, EditorWriteDuringTheBlockWins) {
    Plugin p(48000.0, true, transparent());
    Block b(32, 2);
    fill(b, 0.01f);
    Tarrow* plugin = p.plugin;
    EditingQueue q(kIds[kMix], {{4, 0.2}}, [plugin] { plugin->setParamNormalized(kIds[kMix], 0.9); });
    OneQueue changes(&q);
    b.data.inputParameterChanges = &changes;
    ASSERT_EQ(b.process(plugin), kResultOk);
    EXPECT_EQ(p->applied[kMix], 0.2);
    EXPECT_EQ(p->getParamNormalized(kIds[kMix]), 0.9);  // not overwritten
    // the next block picks up the editor's value
    Block next(8, 2);
    ASSERT_EQ(next.process(plugin), kResultOk);
    EXPECT_EQ(p->applied[kMix], 0.9);
}

TEST(Block, MakeupPairReadWhileARestoreRuns) {
    Plugin p(48000.0, true, transparent());
    // a restore is half done: the old pair is saved, slot 1 already new
    p->makeupSaved[0].store(0.5);
    p->makeupSaved[1].store(0.2);
    p->makeupSeq.fetch_add(1);
    p->writeSlot(kMakeupGain, 1.0);
    Block b(16, 2);
    fill(b, 0.01f);
    Automation a;
    a.point(kIds[kMakeupGain], 8, 0.0);
    a.point(kMakeupExtensionId, 8, 0.4);
    b.data.inputParameterChanges = &a.changes;
    ASSERT_EQ(b.process(p.plugin), kResultOk);
    EXPECT_EQ(b.out[0][0],
              static_cast<float>(std::pow(10.0, 8.0 / 20.0) * 0.01f));  // 5 + 3 dB from the saved pair
    EXPECT_EQ(p->applied[kMakeupGain], 0.0);
    EXPECT_EQ(p->applied[kMakeupExtension], 0.4);
    // neither make-up slot is written back while the restore runs
    EXPECT_EQ(p->getParamNormalized(kIds[kMakeupGain]), 1.0);
    EXPECT_EQ(p->getParamNormalized(kMakeupExtensionId), 0.0);
    p->makeupSeq.fetch_add(1);
}

namespace {

// Runs `during` each time a watched parameter object changes. The make-up
// restore updates the parameter objects between its mailbox writes, so this
// is where a block or a state save can land in the middle of the restore.
class ParameterWatch : public U::Extends<vesktest::TestOwned, U::Directly<IDependent>> {
public:
    void PLUGIN_API update(FUnknown*, int32 message) override {
        if (message == IDependent::kChanged && during) during();
    }
    std::function<void()> during;
};

// A version-2 state of the transparent settings with this make-up pair.
std::vector<uint8_t> stateWith(double makeup, double extension) {
    std::vector<uint8_t> bytes(112);
    const uint32_t magic = 0x54525731;
    const int32_t version = 2;
    std::memcpy(bytes.data(), &magic, 4);
    std::memcpy(bytes.data() + 4, &version, 4);
    for (int i = 0; i < 13; ++i) {
        double v = i == kMakeupGain ? makeup : (i == kMakeupExtension ? extension : zovador::defaults[i]);
        if (i == kRatio) v = 1.0 / 3.0;
        std::memcpy(bytes.data() + 8 + 8 * i, &v, 8);
    }
    return bytes;
}

struct Seen {
    double left, right;        // output of a 0.01 block
    double makeup, extension;  // the pair in a state saved then
    bool operator==(const Seen& o) const {
        return left == o.left && right == o.right && makeup == o.makeup && extension == o.extension;
    }
};

Seen look(Tarrow* t) {
    Block b(16, 2);
    fill(b, 0.01f);
    EXPECT_EQ(b.process(t), kResultOk);
    vesktest::ByteStream saved;
    EXPECT_EQ(t->getState(&saved), kResultOk);
    double m = 0.0, e = 0.0;
    int32_t version = 0;
    if (saved.bytes.size() >= 104) {
        std::memcpy(&version, saved.bytes.data() + 4, 4);
        std::memcpy(&m, saved.bytes.data() + 8 + 8 * kMakeupGain, 8);
        if (version == 2 && saved.bytes.size() == 112)
            std::memcpy(&e, saved.bytes.data() + 8 + 8 * kMakeupExtension, 8);
    }
    return {b.out[0][15], b.out[1][15], m, e};
}

// What a block and a state save see with this make-up pair in force.
Seen expected(double makeup, double extension) {
    const float out =
        static_cast<float>(std::pow(10.0, (20.0 * makeup - 5.0 + 15.0 * extension) / 20.0) * 0.01f);
    return {out, out, makeup, extension};
}

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{out " << s.left << " " << s.right << ", pair " << s.makeup << " " << s.extension << "}";
}

}  // namespace

TEST(Block, MakeupRestoreThroughItsRealCallsTwiceInARow) {
    // The restores go from the default pair to +30 dB and then to +14 dB, both
    // with a non-zero extension. A block processed and a state saved while a
    // restore runs see the pair before it, in full; afterwards, the new pair.
    struct Pair {
        double makeup, extension;
    };
    const Pair steps[] = {{1.0, 1.0}, {0.5, 0.6}};
    for (const bool throughState : {false, true}) {
        Plugin p(48000.0, true, transparent());
        UpdateHandler::instance();
        ParameterWatch watch;
        Parameter* gain = p->getParameterObject(kIds[kMakeupGain]);
        Parameter* extension = p->getParameterObject(kMakeupExtensionId);
        ASSERT_TRUE(gain && extension);
        gain->addDependent(&watch);
        extension->addDependent(&watch);

        std::vector<Seen> during;
        watch.during = [&] { during.push_back(look(p.plugin)); };
        Pair before{0.25, 0.0};
        for (const Pair& to : steps) {
            during.clear();
            if (throughState) {
                vesktest::ByteStream state(stateWith(to.makeup, to.extension));
                ASSERT_EQ(p->setState(&state), kResultOk);
            } else {
                p->uiRestoreMakeup(to.makeup, to.extension);
            }
            const char* how = throughState ? "setState" : "uiRestoreMakeup";
            ASSERT_EQ(during.size(), 2u) << how << ": both parameter objects changed inside the restore";
            for (const Seen& s : during)
                EXPECT_EQ(s, expected(before.makeup, before.extension))
                    << how << " to " << to.makeup << " " << to.extension << ", seen inside the restore";
            EXPECT_EQ(look(p.plugin), expected(to.makeup, to.extension)) << how << ", seen after the restore";
            EXPECT_EQ(p->getParamNormalized(kIds[kMakeupGain]), to.makeup);
            EXPECT_EQ(p->getParamNormalized(kMakeupExtensionId), to.extension);
            before = to;
        }
        gain->removeDependent(&watch);
        extension->removeDependent(&watch);
    }
}

TEST(Block, MakeupPairFromTheMailboxWhenNoRestoreRuns) {
    Plugin p(48000.0, true, transparent());
    p.set(kMakeupGain, 0.5);
    p.set(kMakeupExtension, 1.0);
    Block b(4, 2);
    fill(b, 0.01f);
    ASSERT_EQ(b.process(p.plugin), kResultOk);
    EXPECT_EQ(p->engine.makeupDb, 20.0);
}

TEST(Block, SanitizerNeutralizesNaNAndHugeSamples) {
    Plugin p(48000.0, true, transparent());
    Block b(6, 2);
    fill(b, 0.01f);
    b.in[0][1] = kNaNf;
    b.in[1][2] = kInff;
    b.in[0][3] = -kInff;
    b.in[1][4] = 3e30f;
    ASSERT_EQ(b.process(p.plugin), kResultOk);
    EXPECT_EQ(b.out[0][1], 0.0f);
    EXPECT_EQ(b.out[1][2], 0.0f);
    EXPECT_EQ(b.out[0][3], 0.0f);
    EXPECT_TRUE(std::isfinite(b.out[1][4]));
    EXPECT_LE(std::fabs(b.out[1][4]), 1000000.0f);
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(std::isfinite(b.out[0][i]));
        ASSERT_TRUE(std::isfinite(b.out[1][i]));
    }
    // the model was not poisoned
    EXPECT_TRUE(std::isfinite(p->engine.dynamics.envelope));
}

TEST(Block, SilenceFlags) {
    Plugin p;
    Block quiet(32, 2);
    quiet.outputs[0].silenceFlags = 0;
    ASSERT_EQ(quiet.process(p.plugin), kResultOk);
    EXPECT_EQ(quiet.outputs[0].silenceFlags, 3u);
    Block right(32, 2);
    right.in[1][17] = 0.5f;
    ASSERT_EQ(right.process(p.plugin), kResultOk);
    EXPECT_EQ(right.outputs[0].silenceFlags, 1u);

    Plugin mono(48000.0, false);
    Block m(32, 1);
    ASSERT_EQ(m.process(mono.plugin), kResultOk);
    EXPECT_EQ(m.outputs[0].silenceFlags, 1u);
    m.in[0][3] = 0.1f;
    ASSERT_EQ(m.process(mono.plugin), kResultOk);
    EXPECT_EQ(m.outputs[0].silenceFlags, 0u);
}

TEST(Block, SilenceFlagsFollowEachOutputChannel) {
    // a set bit marks an output channel that was exactly 0 in every frame
    struct Case {
        bool left, right;
        uint64 flags;
    };
    for (const Case& k :
         {Case{false, false, 3u}, Case{true, false, 2u}, Case{false, true, 1u}, Case{true, true, 0u}}) {
        Plugin p;
        Block b(32, 2);
        if (k.left) b.in[0][5] = 0.25f;
        if (k.right) b.in[1][29] = -0.5f;
        b.outputs[0].silenceFlags = 0;
        ASSERT_EQ(b.process(p.plugin), kResultOk);
        EXPECT_EQ(b.outputs[0].silenceFlags, k.flags) << "left " << k.left << " right " << k.right;
    }

    // the flags describe the output: bypassed at factor 2 (latency 35), input
    // in the left channel reaches the output one block later
    Plugin p(48000.0, true, {{kBypass, 1.0}, {kOversampling, 0.5}});
    ASSERT_EQ(p->getLatencySamples(), 35u);
    Block first(32, 2);
    for (auto& s : first.in[0]) s = 0.5f;
    ASSERT_EQ(first.process(p.plugin), kResultOk);
    EXPECT_EQ(first.outputs[0].silenceFlags, 3u);
    Block second(32, 2);
    ASSERT_EQ(second.process(p.plugin), kResultOk);
    EXPECT_EQ(second.out[0][3], 0.5f);
    EXPECT_EQ(second.outputs[0].silenceFlags, 2u);
}

TEST(Block, InPlaceBuffers) {
    Plugin p(48000.0, true, transparent());
    Block b(16, 2);
    fill(b, 0.01f);
    b.outputs[0].channelBuffers32 = b.inPtr;  // the host hands the same buffers
    ASSERT_EQ(b.process(p.plugin), kResultOk);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(b.in[0][i], static_cast<float>(dbGain(0.25) * 0.01f));
}

TEST(Block, MalformedBuses) {
    Plugin p;
    {  // output channel count differs from the main channels
        Block b(16, 2);
        b.outputs[0].numChannels = 1;
        EXPECT_EQ(b.process(p.plugin), kInvalidArgument);
    }
    {  // input channel count differs
        Block b(16, 2);
        b.buses[0].numChannels = 1;
        EXPECT_EQ(b.process(p.plugin), kInvalidArgument);
    }
    {  // no output channel array
        Block b(16, 2);
        b.outputs[0].channelBuffers32 = nullptr;
        EXPECT_EQ(b.process(p.plugin), kInvalidArgument);
    }
    {  // a missing output channel
        Block b(16, 2);
        b.outPtr[1] = nullptr;
        EXPECT_EQ(b.process(p.plugin), kInvalidArgument);
    }
    {  // a missing input channel that the host does not flag silent
        Block b(16, 2);
        b.inPtr[1] = nullptr;
        EXPECT_EQ(b.process(p.plugin), kInvalidArgument);
        b.buses[0].silenceFlags = 2;  // flagged: reads as silence
        b.in[0].assign(16, 0.5f);
        EXPECT_EQ(b.process(p.plugin), kResultOk);
        EXPECT_EQ(b.out[1][5], 0.0f);
        EXPECT_NE(b.out[0][5], 0.0f);
    }
    {  // three input buses, or two outputs
        Block b(16, 2, 2);
        b.data.numInputs = 3;
        EXPECT_EQ(b.process(p.plugin), kInvalidArgument);
        b.data.numInputs = 2;
        b.data.numOutputs = 2;
        EXPECT_EQ(b.process(p.plugin), kInvalidArgument);
    }
    {  // a key bus of unusual width is ignored, not refused
        Block b(16, 2, 2);
        b.buses[1].numChannels = 6;
        EXPECT_EQ(b.process(p.plugin), kResultOk);
    }
    {  // samples with buses that carry no channels at all: accepted, no audio
        Block b(16, 2, 2);
        b.buses[0].numChannels = 0;
        b.buses[1].numChannels = 0;
        b.outputs[0].numChannels = 0;
        b.out[0][0] = 7.0f;
        EXPECT_EQ(b.process(p.plugin), kResultOk);
        EXPECT_EQ(b.out[0][0], 7.0f);
    }
}

TEST(Block, RefusedBlockHasStillTakenTheSnapshot) {
    Plugin p;
    p.set(kMix, 0.3);
    Block b(16, 2);
    b.outputs[0].numChannels = 1;
    EXPECT_EQ(b.process(p.plugin), kInvalidArgument);
    EXPECT_EQ(p->applied[kMix], 0.3);
    EXPECT_EQ(p->engine.mix, 0.3);
}

TEST(Block, NonParameterIndicesAreCarriedThrough) {
    // External S/C and Mix Lock travel through automation and write-back
    Plugin p;
    Block b(8, 2);
    Automation a;
    a.point(kIds[kExternalSc], 2, 1.0);
    a.point(kIds[kMixLock], 2, 0.7);
    b.data.inputParameterChanges = &a.changes;
    ASSERT_EQ(b.process(p.plugin), kResultOk);
    EXPECT_EQ(p->getParamNormalized(kIds[kExternalSc]), 1.0);
    EXPECT_EQ(p->getParamNormalized(kIds[kMixLock]), 1.0);
}
