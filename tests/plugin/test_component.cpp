// The component as a host drives it: buses, arrangements, setup, activation,
// the process gate and the parameter mailbox.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixtures.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"

using namespace vesktest;
using VeskTarrow::Tarrow;

namespace {
// Reads up to the terminating zero, so the name must have one. The cast gives names a single type
// to compare with u"" literals, whatever TChar is on the platform.
std::u16string str(const TChar* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }
const double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(Buses, ThreeBusesAfterInitialize) {
    Instance p;
    // The buses are made by initialize, not by the constructor, so a count taken earlier is zero.
    EXPECT_EQ(p->getBusCount(kAudio, kInput), 0);
    p.init();
    EXPECT_EQ(p->getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(p->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(p->getBusCount(kEvent, kInput), 0);

    BusInfo info{};
    ASSERT_EQ(p->getBusInfo(kAudio, kInput, 0, info), kResultOk);
    EXPECT_EQ(str(info.name), u"Input");
    EXPECT_EQ(info.busType, kMain);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(info.flags, static_cast<uint32>(BusInfo::kDefaultActive));
    ASSERT_EQ(p->getBusInfo(kAudio, kInput, 1, info), kResultOk);
    EXPECT_EQ(str(info.name), u"Key Input");
    EXPECT_EQ(info.busType, kAux);
    // Unlike the main input, the key input is not active by default: a host has to switch it on
    // with activateBus.
    EXPECT_EQ(info.flags, 0u);
    ASSERT_EQ(p->getBusInfo(kAudio, kOutput, 0, info), kResultOk);
    EXPECT_EQ(str(info.name), u"Output");
    EXPECT_EQ(info.busType, kMain);
}

TEST(Buses, GuardsOnDirectionAndIndex) {
    Instance p;
    p.init();
    BusInfo info{};
    SpeakerArrangement arr = 0;
    // Directions are 0 (kInput) and 1 (kOutput), so 2 and -1 are the nearest values out of range
    // on either side.
    EXPECT_EQ(p->getBusCount(kAudio, 2), 0);
    EXPECT_EQ(p->getBusCount(kAudio, -1), 0);
    EXPECT_EQ(p->getBusInfo(kAudio, 2, 0, info), kInvalidArgument);
    EXPECT_EQ(p->getBusInfo(kAudio, kInput, -1, info), kInvalidArgument);
    EXPECT_EQ(p->getBusArrangement(2, 0, arr), kInvalidArgument);
    EXPECT_EQ(p->getBusArrangement(kOutput, -1, arr), kInvalidArgument);
    EXPECT_EQ(p->activateBus(kAudio, 2, 1, true), kInvalidArgument);
    EXPECT_EQ(p->activateBus(kAudio, kInput, -1, true), kInvalidArgument);
    // An index past the last bus only has to fail; which error code it gives is left open.
    EXPECT_NE(p->getBusInfo(kAudio, kInput, 5, info), kResultOk);
}

// The lamp needs two things at once: the key bus activated by the host and an arrangement for it
// that is not empty. The steps below take away and give back one of them at a time.
TEST(Buses, KeyInputActivationSetsTheSidechainLamp) {
    Instance p;
    p.init();
    EXPECT_FALSE(p->uiExternalSidechainActive());
    // After initialize the key bus is arranged but not active, so this is the only flag set.
    EXPECT_EQ(p->busFlags.load(), Tarrow::keyArranged);
    EXPECT_EQ(p->activateBus(kAudio, kInput, 0, true), kResultOk);
    // Activating the main input must leave the key flags alone.
    EXPECT_EQ(p->busFlags.load(), Tarrow::keyArranged);
    EXPECT_EQ(p->activateBus(kAudio, kInput, 1, true), kResultOk);
    EXPECT_TRUE(p->uiExternalSidechainActive());
    SpeakerArrangement in[] = {SpeakerArr::kStereo};
    SpeakerArrangement out[] = {SpeakerArr::kStereo};
    // Passing one input leaves the key bus with an empty arrangement. Its activation is remembered
    // meanwhile: the lamp comes back with the two-input arrangement below, without another
    // activateBus call.
    ASSERT_EQ(p->setBusArrangements(in, 1, out, 1), kResultOk);
    EXPECT_FALSE(p->uiExternalSidechainActive());
    SpeakerArrangement in2[] = {SpeakerArr::kStereo, SpeakerArr::kMono};
    ASSERT_EQ(p->setBusArrangements(in2, 2, out, 1), kResultOk);
    EXPECT_TRUE(p->uiExternalSidechainActive());
    EXPECT_EQ(p->activateBus(kAudio, kInput, 1, false), kResultOk);
    EXPECT_FALSE(p->uiExternalSidechainActive());
}

TEST(Buses, ArrangementNegotiation) {
    using namespace SpeakerArr;
    struct Case {
        std::vector<SpeakerArrangement> ins;
        std::vector<SpeakerArrangement> outs;
        tresult result;
        uint32_t channels;
        SpeakerArrangement key;
    };
    // Accepted rows have one main input and one output, both mono or both stereo, and a key that
    // is empty, mono or stereo whatever the main width. The last two columns are the state after
    // the call: a refused row lists 2 channels and a stereo key because the defaults stay in
    // force.
    const Case cases[] = {
        {{kStereo, kMono}, {kStereo}, kResultOk, 2, kMono},
        {{kStereo, kEmpty}, {kStereo}, kResultOk, 2, kEmpty},
        {{kMono, kStereo}, {kMono}, kResultOk, 1, kStereo},
        {{kMono}, {kMono}, kResultOk, 1, kEmpty},
        {{kMono}, {kStereo}, kResultFalse, 2, kStereo},
        {{k51}, {k51}, kResultFalse, 2, kStereo},
        {{kStereo, k51}, {kStereo}, kResultFalse, 2, kStereo},
        {{kStereo, kStereo, kStereo}, {kStereo}, kResultFalse, 2, kStereo},
        {{kStereo}, {kStereo, kStereo}, kResultFalse, 2, kStereo},
        {{kEmpty}, {kEmpty}, kResultFalse, 2, kStereo},
    };
    for (const auto& c : cases) {
        // A new instance for each row, so that a refused row is checked against the defaults and
        // not against what the row before it set.
        Instance p;
        p.init();
        // The call takes pointers to non-const arrangements, and the table is const, so it gets
        // copies.
        auto ins = c.ins;
        auto outs = c.outs;
        EXPECT_EQ(p->setBusArrangements(ins.data(), static_cast<int32>(ins.size()), outs.data(),
                                        static_cast<int32>(outs.size())),
                  c.result);
        EXPECT_EQ(p->engine.mainChannels, c.channels);
        SpeakerArrangement arr = 0;
        ASSERT_EQ(p->getBusArrangement(kInput, 1, arr), kResultOk);
        EXPECT_EQ(arr, c.key);
        ASSERT_EQ(p->getBusArrangement(kOutput, 0, arr), kResultOk);
        EXPECT_EQ(arr, c.result == kResultOk ? c.ins[0] : kStereo);
        EXPECT_EQ((p->busFlags.load() & Tarrow::keyArranged) != 0, c.key != kEmpty);
    }
    Instance p;
    p.init();
    SpeakerArrangement one[] = {kStereo};
    EXPECT_EQ(p->setBusArrangements(nullptr, 1, one, 1), kResultFalse);
    EXPECT_EQ(p->setBusArrangements(one, 1, nullptr, 1), kResultFalse);
}

TEST(Setup, RefusesInvalidSetupsAndChangesNothing) {
    Instance p;
    p.init();
    EXPECT_EQ(p->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(p->canProcessSampleSize(kSample64), kResultFalse);
    // 7999 and 384001 lie just outside the accepted rates; both limits, 8000 and 384000, are
    // accepted below.
    ProcessSetup bad[] = {
        setupAt(7999),     setupAt(384001),
        setupAt(kNaN),     setupAt(std::numeric_limits<double>::infinity()),
        setupAt(48000, 0), setupAt(48000, 512, kSample64),
    };
    for (auto& s : bad) {
        EXPECT_EQ(p->setupProcessing(s), kInvalidArgument);
        EXPECT_FALSE(p->prepared);
        EXPECT_EQ(p->engine.sampleRate, 48000.0);
    }
    ProcessSetup low = setupAt(8000);
    EXPECT_EQ(p->setupProcessing(low), kResultOk);
    EXPECT_TRUE(p->prepared);
    EXPECT_EQ(p->engine.sampleRate, 8000.0);
    // The coefficient rate is separate from the host's rate: 8000 Hz gives 44100 here, and 384000
    // Hz gives 88200 below.
    EXPECT_EQ(p->engine.coefficientRate, 44100);
    ProcessSetup high = setupAt(384000);
    EXPECT_EQ(p->setupProcessing(high), kResultOk);
    EXPECT_EQ(p->engine.coefficientRate, 88200);
    EXPECT_EQ(p->getTailSamples(), 0u);
}

TEST(Setup, ActivationTakesTheMailboxAndClearsTheMeter) {
    Instance p;
    p.init();
    ProcessSetup s = setupAt(44100);
    ASSERT_EQ(p->setupProcessing(s), kResultOk);
    ASSERT_EQ(p->setParamNormalized(0, 0.3), kResultTrue);
    EXPECT_EQ(p->applied[0], 1.0);  // the audio side has not seen it yet
    // A reading other than zero is planted before each call, so that a cleared meter can be told
    // from one that was never touched.
    p->engine.meterDb.store(7.0);
    EXPECT_EQ(p->setActive(true), kResultOk);
    EXPECT_EQ(p->applied[0], 0.3);
    EXPECT_EQ(p->engine.meterDb.load(), 0.0);
    p->engine.meterDb.store(7.0);
    EXPECT_EQ(p->setProcessing(true), kResultOk);
    // Starting to process keeps the reading; stopping clears it, as does setActive in both
    // directions.
    EXPECT_EQ(p->engine.meterDb.load(), 7.0);
    EXPECT_EQ(p->setProcessing(false), kResultOk);
    EXPECT_EQ(p->engine.meterDb.load(), 0.0);
    p->engine.meterDb.store(7.0);
    EXPECT_EQ(p->setActive(false), kResultOk);
    EXPECT_EQ(p->engine.meterDb.load(), 0.0);
}

// setupProcessing is never called in this test, so a block that carries audio must be refused with
// kNotInitialized.
TEST(ProcessGate, RefusesBadBlocksAndAudioBeforeSetup) {
    Instance p;
    p.init();
    float left[64] = {}, right[64] = {};
    float* channels[] = {left, right};
    AudioBusBuffers in{};
    in.numChannels = 2;
    in.channelBuffers32 = channels;
    // The copy shares the channel pointers, so input and output are the same buffers, as when a
    // host processes in place.
    AudioBusBuffers out = in;

    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 0;
    EXPECT_EQ(p->process(data), kResultOk);  // empty block before setup reaches the processor

    data.numSamples = 64;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    EXPECT_EQ(p->process(data), kNotInitialized);

    AudioBusBuffers none{};
    data.inputs = &none;
    data.outputs = &none;
    EXPECT_NE(p->process(data), kNotInitialized);  // buses without channels carry no audio
    // A null bus array with numInputs still 1 does not pass as a block without audio.
    data.inputs = nullptr;
    EXPECT_EQ(p->process(data), kNotInitialized);
    data.inputs = &none;
    // Three is more than the two input buses, and the pointer leads to just one, so the refusal
    // has to come from the count.
    data.numInputs = 3;
    EXPECT_EQ(p->process(data), kNotInitialized);

    // With one input bus without channels again, the block gets past the setup check, so the
    // refusals below come from the sample size and the negative counts.
    data.numInputs = 1;
    data.symbolicSampleSize = kSample64;
    EXPECT_EQ(p->process(data), kInvalidArgument);
    data.symbolicSampleSize = kSample32;
    data.numSamples = -1;
    EXPECT_EQ(p->process(data), kInvalidArgument);
    data.numSamples = 64;
    data.numOutputs = -1;
    EXPECT_EQ(p->process(data), kInvalidArgument);
}

TEST(Mailbox, SetAndGetByIdWithSnapping) {
    Instance p;
    p.init();
    EXPECT_EQ(p->setParamNormalized(42, 0.5), kInvalidArgument);
    // Ids are not mailbox indexes: id 65536 is kept at index 11 and id 11 at index 12. Index 12
    // therefore exists, while id 12 does not.
    EXPECT_EQ(p->setParamNormalized(12, 0.5), kInvalidArgument);
    EXPECT_EQ(p->setParamNormalized(0, kNaN), kInvalidArgument);
    EXPECT_EQ(p->setParamNormalized(0, std::numeric_limits<double>::infinity()), kInvalidArgument);
    EXPECT_EQ(p->getParamNormalized(0), 1.0);
    // Still zero: the refused calls never began a write.
    EXPECT_EQ(p->mailboxSeq[0].load(), 0u);

    EXPECT_EQ(p->setParamNormalized(2, 0.1), kResultTrue);
    // 0.1 is nearer to 1/6 (0.067 away) than to 0. The mailbox and the parameter object must hold
    // the same snapped value.
    EXPECT_EQ(p->getParamNormalized(2), 0.16666666666666666);
    EXPECT_EQ(p->getParameterObject(2)->getNormalized(), 0.16666666666666666);
    EXPECT_EQ(p->mailboxSeq[2].load(), 2u);  // even again, one write later

    EXPECT_EQ(p->setParamNormalized(65536, 0.9), kResultTrue);
    EXPECT_EQ(p->mailbox[11].load(), 1.0);
    EXPECT_EQ(p->getParamNormalized(65536), 1.0);
    // A finite value above 1 is brought into range, while NaN and infinity are refused.
    EXPECT_EQ(p->setParamNormalized(11, 1.7), kResultTrue);
    EXPECT_EQ(p->mailbox[12].load(), 1.0);
    EXPECT_EQ(p->getParamNormalized(11), 1.0);
    // Index 12 was just set to 1.0, so reading 0.0 shows that the id is looked up and not used as
    // an index. Unknown ids read as zero.
    EXPECT_EQ(p->getParamNormalized(12), 0.0);
    EXPECT_EQ(p->getParamNormalized(99999), 0.0);
}

TEST(Mailbox, BeforeInitializeTheValueIsStoredButNoObjectExists) {
    Instance p;
    // kResultFalse reports the missing parameter object, yet the mailbox has taken the value and
    // the getter returns it.
    EXPECT_EQ(p->setParamNormalized(4, 0.5), kResultFalse);
    EXPECT_EQ(p->getParamNormalized(4), 0.5);
}
