// Random but memory-safe blocks: bus and channel counts, missing channel
// pointers with and without silence flags, sample counts, parameter queues
// with any ids, offsets and values. Never a crash; every accepted block
// writes finite output, the meter stays in range and the mailbox holds
// valid positions.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "../plugin/fixtures.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"

using namespace vesktest;

namespace {

// Turns each fuzzer input into one optional host action and one process() call on a plug-in that
// lives for the whole run. Settings and filter states therefore carry over, and a failure can
// depend on the inputs before it. The choices are drawn from the input in program order, so a draw
// added or moved changes what stored inputs mean. After the call the result code, the output, the
// meter and the value slots are checked, and a failed check traps so that the fuzzer records a
// crash.
void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Built once, on the first call, and kept to the end of the process; the static pointer keeps it
// reachable for leak checkers. The order is the one a host follows: initialize, set up, activate,
// start processing.
Instance& instance() {
    static Instance* p = [] {
        auto* i = new Instance();
        i->init();
        ProcessSetup s = setupAt(48000, 1024);
        i->plugin->setupProcessing(s);
        i->plugin->setActive(true);
        i->plugin->setProcessing(true);
        return i;
    }();
    return *p;
}

// Half of the draws are ordinary samples. The rest are NaN, infinity, values up to a million, and
// -3.0e38, which is finite, though the sum of two overflows a float. Once the input is used up the
// range draw returns 0, so further samples are NaN.
float anySample(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return std::numeric_limits<float>::infinity();
        case 2:
            return -3.0e38f;
        case 3:
            return 1.0e6f * in.ConsumeFloatingPointInRange<float>(-1.0f, 1.0f);
        default:
            return in.ConsumeFloatingPointInRange<float>(-1.0f, 1.0f);
    }
}

// Three of six cases stay within 0 to 1; the others give NaN, minus infinity or a number that may
// lie outside the range.
double anyValue(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
            return std::numeric_limits<double>::quiet_NaN();
        case 1:
            return -std::numeric_limits<double>::infinity();
        case 2:
            return in.ConsumeFloatingPointInRange<double>(-10.0, 10.0);
        default:
            return in.ConsumeProbability<double>();
    }
}

// The members point into each other: buffers refers to the pointers array, whose entries refer to
// the samples. Neither vector may be resized once makeBus has run, and a copied FuzzBus would
// still point into the original.
struct FuzzBus {
    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
    AudioBusBuffers buffers{};
};

void makeBus(FuzzedDataProvider& in, FuzzBus& bus, int32 frames) {
    const int32 channels = in.ConsumeIntegralInRange<int32>(0, 3);
    // A frame count of -1 is treated as 0 here, since the cast to size_t would otherwise ask for a
    // huge buffer.
    bus.samples.assign(static_cast<size_t>(channels),
                       std::vector<float>(static_cast<size_t>(std::max(frames, 0))));
    bus.pointers.assign(static_cast<size_t>(channels), nullptr);
    for (int32 c = 0; c < channels; ++c) {
        if (in.ConsumeIntegralInRange<int>(0, 5) == 0) continue;  // missing channel pointer
        auto& s = bus.samples[static_cast<size_t>(c)];
        const bool constant = in.ConsumeBool();
        const float first = anySample(in);
        for (auto& v : s) v = constant ? first : anySample(in);
        bus.pointers[static_cast<size_t>(c)] = s.data();
    }
    bus.buffers.numChannels = channels;
    // The flags are drawn without regard to the samples, so a channel marked silent may hold noise
    // and a missing one may carry no flag.
    bus.buffers.silenceFlags = in.ConsumeIntegral<uint64_t>();
    // One bus in ten that has channels loses the whole pointer array while numChannels stays
    // positive.
    bus.buffers.channelBuffers32 =
        (channels > 0 && in.ConsumeIntegralInRange<int>(0, 9) == 0) ? nullptr : bus.pointers.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Instance& p = instance();
    FuzzedDataProvider in(data, size);

    // Between blocks the host may rearrange, reactivate or re-setup.
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
        case 0: {
            SpeakerArrangement ins[] = {
                in.ConsumeBool() ? SpeakerArr::kMono : SpeakerArr::kStereo,
                in.PickValueInArray({SpeakerArr::kEmpty, SpeakerArr::kMono, SpeakerArr::kStereo})};
            // The output takes the arrangement of the first input; the second input varies on its
            // own and may be empty.
            SpeakerArrangement outs[] = {ins[0]};
            p->setActive(false);
            p->setBusArrangements(ins, in.ConsumeIntegralInRange<int32>(1, 2), outs, 1);
            p->setActive(true);
            break;
        }
        case 1:
            p->activateBus(kAudio, kInput, 1, in.ConsumeBool());
            break;
        case 2: {
            ProcessSetup s =
                setupAt(in.PickValueInArray({8000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0}), 1024);
            p->setActive(false);
            p->setupProcessing(s);
            p->setActive(true);
            break;
        }
        case 3:
            // Ids 12 to 15 belong to no parameter, so unknown ids are tried here too.
            p->setParamNormalized(in.ConsumeIntegral<uint32_t>() % 16, anyValue(in));
            break;
        default:
            break;
    }

    // About one block in 21 has the invalid count -1. The upper limit, 1024, equals the block size
    // given to setupAt, so no block exceeds what was announced.
    const int32 frames =
        in.ConsumeIntegralInRange<int>(0, 20) == 0 ? -1 : in.ConsumeIntegralInRange<int32>(0, 1024);
    const int32 numIns = in.ConsumeIntegralInRange<int32>(0, 3);
    const int32 numOuts = in.ConsumeIntegralInRange<int32>(0, 2);
    // Sized once and not grown afterwards, so the addresses makeBus stores stay valid. The
    // AudioBusBuffers copied below are shallow and point to the same samples.
    std::vector<FuzzBus> ins(static_cast<size_t>(numIns)), outs(static_cast<size_t>(numOuts));
    std::vector<AudioBusBuffers> inBuffers, outBuffers;
    for (auto& b : ins) {
        makeBus(in, b, frames);
        inBuffers.push_back(b.buffers);
    }
    for (auto& b : outs) {
        makeBus(in, b, frames);
        outBuffers.push_back(b.buffers);
    }

    Steinberg::Vst::ParameterChanges changes(16);
    const int queues = in.ConsumeIntegralInRange<int>(0, 8);
    for (int q = 0; q < queues; ++q) {
        const uint32_t id =
            in.ConsumeBool() ? in.PickValueInArray({0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 65536u})
                             : in.ConsumeIntegral<uint32_t>();
        int32 index = 0;
        auto* queue = changes.addParameterData(id, index);
        if (!queue) continue;
        const int points = in.ConsumeIntegralInRange<int>(0, 6);
        for (int k = 0; k < points; ++k) {
            int32 pointIndex = 0;
            // Offsets run from four before the block to four past its end, so points outside the
            // block occur on both sides.
            queue->addPoint(in.ConsumeIntegralInRange<int32>(-4, std::max(frames, 0) + 4), anyValue(in),
                            pointIndex);
        }
    }

    ProcessData block{};
    block.processMode = kRealtime;
    // The buffers are sized for floats, so a plug-in that accepted a 64-bit block would run past
    // their end.
    block.symbolicSampleSize = in.ConsumeIntegralInRange<int>(0, 30) == 0 ? kSample64 : kSample32;
    block.numSamples = frames;
    block.numInputs = numIns;
    block.numOutputs = numOuts;
    block.inputs = (numIns > 0 && in.ConsumeIntegralInRange<int>(0, 15) == 0) ? nullptr : inBuffers.data();
    block.outputs = (numOuts > 0 && in.ConsumeIntegralInRange<int>(0, 15) == 0) ? nullptr : outBuffers.data();
    block.inputParameterChanges = in.ConsumeBool() ? &changes : nullptr;

    const tresult result = p->process(block);
    check(result == kResultOk || result == kInvalidArgument || result == kNotInitialized);
    // makeBus also filled the outputs, NaN and infinity included, so a channel that process() left
    // unwritten can fail here. Channels without a pointer are skipped.
    if (result == kResultOk && frames > 0 && numOuts > 0 && block.outputs) {
        for (auto& b : outs)
            for (size_t c = 0; c < b.pointers.size(); ++c)
                if (b.pointers[c] && b.buffers.channelBuffers32)
                    for (float v : b.samples[c]) check(std::isfinite(v));
    }
    // These checks also run after a refused block. NaN fails both range comparisons, and it fails
    // the equality with valid() as well.
    const double meter = p->engine.meterDb.load();
    check(meter >= 0.0 && meter <= 40.0);
    for (int i = 0; i < 13; ++i) {
        const double v = p->mailbox[i].load();
        check(zovador::valid(i, v) == v);
    }
    return 0;
}
