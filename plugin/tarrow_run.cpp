// The block processor of the plug-in object: the host's side of a block
// (parameter snapshot, automation queues, bus checks, write-back of automated
// values, the restart request). The samples go through the engine.
#include <climits>
#include <cmath>

#include "plugin/tarrow.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace VeskTarrow {

bool Tarrow::configure() {
    if (engine.configure(applied)) {
        restartPending.store(1);
        postRestart();
    }
    return true;
}

void Tarrow::frame(double& left, double& right, double keyLeft, double keyRight, int framesLeft) {
    engine.frame(left, right, keyLeft, keyRight, framesLeft);
}

double Tarrow::advanceGain(double detector) { return engine.advanceGain(detector); }

tresult Tarrow::run(ProcessData& data) {
    constexpr int kCount = zovador::kParamCount;

    // The make-up pair first, as one consistent pair (a restore from the
    // editor writes both). When every attempt fails the previous pair stays
    // for this block, and a counter of 1 (odd) keeps the write-back off both
    // slots: the audio thread never waits for the main thread.
    MakeupPair pair{applied[kMakeupGain], applied[kMakeupExtension], 1, 1};
    readMakeupPair(pair, 3);

    // Each other slot is one atomic word: no retry needed. Its counter is read
    // before the value, so that the write-back below can tell whether the main
    // thread wrote the slot after this read.
    double snapshot[kCount];
    uint64_t captured[kCount];
    for (int i = 0; i < kCount; ++i) {
        if (i == kMakeupGain || i == kMakeupExtension) continue;
        captured[i] = mailboxSeq[i].load(std::memory_order_acquire);
        snapshot[i] = mailbox[i].load(std::memory_order_acquire);
    }
    snapshot[kMakeupGain] = pair.makeup;
    snapshot[kMakeupExtension] = pair.extension;
    captured[kMakeupGain] = pair.seq1;
    captured[kMakeupExtension] = pair.seq12;

    // written as !(==) so that a NaN counts as a change
    bool changed = false;
    for (int i = 0; i < kCount; ++i) {
        if (!(applied[i] == snapshot[i])) {
            applied[i] = snapshot[i];
            changed = true;
        }
    }
    if (changed) configure();

    // One queue per parameter index; when a host sends two for one id, the
    // later one is used.
    IParamValueQueue* queue[kCount] = {};
    int32 position[kCount] = {};
    bool queued = false;  // some queue is ours: without one the runs below are the whole block
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 count = changes->getParameterCount();
        for (int32 q = 0; q < count; ++q) {
            IParamValueQueue* pq = changes->getParameterData(q);
            if (!pq) continue;
            const int index = zovador::indexOfId(pq->getParameterId());
            if (index >= 0) {
                queue[index] = pq;
                queued = true;
            }
        }
    }

    // The key feeds the detector whenever the host arranged and activated
    // the bus, even in a block that brings no key buffers (it then reads as
    // silence).
    const uint32_t flags = busFlags.load(std::memory_order_acquire);
    engine.keyInUse = (flags & keyArranged) && (flags & keyActive);

    // Main buses in the negotiated shape; an input channel may be missing only
    // where the host flags it silent.
    const int32 channels = engine.mainChannels;
    bool usable = false;
    Sample32** key = nullptr;
    int32 keyChannels = 0;
    if ((data.numInputs == 1 || data.numInputs == 2) && data.numOutputs == 1 && data.inputs && data.outputs &&
        data.inputs[0].numChannels == channels && data.outputs[0].numChannels == channels) {
        if (data.numInputs == 2 && (data.inputs[1].numChannels == 1 || data.inputs[1].numChannels == 2)) {
            key = data.inputs[1].channelBuffers32;
            keyChannels = data.inputs[1].numChannels;
        }
        Sample32** out = data.outputs[0].channelBuffers32;
        Sample32** in = data.inputs[0].channelBuffers32;
        usable = out != nullptr && channels > 0;
        for (int32 c = 0; usable && c < channels; ++c) {
            if (!out[c]) usable = false;
            const bool inputPresent = in && in[c];
            const bool flaggedSilent = c < 64 && ((data.inputs[0].silenceFlags >> c) & 1u);
            if (!inputPresent && !flaggedSilent) usable = false;
        }
    }

    // A block whose buses all have no channel is a parameter-only block that
    // some hosts send; anything else unusable with samples is refused.
    if (data.numSamples > 0 && !usable && !carriesNoAudio(data)) return kInvalidArgument;

    // Applies the points of queue `index` up to frame i; true when a value changed.
    auto walk = [&](int index, int32 i) {
        IParamValueQueue* pq = queue[index];
        const int32 points = pq->getPointCount();
        bool valueChanged = false;
        while (position[index] < points) {
            int32 offset = 0;
            ParamValue value = 0.0;
            if (pq->getPoint(position[index], offset, value) != kResultOk) {
                ++position[index];
                continue;
            }
            if (offset > i) break;
            ++position[index];
            if (offset < 0 || !std::isfinite(value)) continue;
            const double v = zovador::valid(index, value);
            if (!(v == applied[index])) {
                applied[index] = v;
                valueChanged = true;
            }
        }
        return valueChanged;
    };
    // Offset of the next point of queue `index` still to apply, INT_MAX when none.
    auto nextOffset = [&](int index) {
        IParamValueQueue* pq = queue[index];
        const int32 points = pq->getPointCount();
        for (int32 p = position[index]; p < points; ++p) {
            int32 offset = 0;
            ParamValue value = 0.0;
            if (pq->getPoint(p, offset, value) != kResultOk) continue;
            return offset < 0 ? int32(0) : offset;
        }
        return int32(INT_MAX);
    };

    // A block without samples still carries its points at offset 0 (hosts
    // send parameter-only blocks); later offsets have no frame to land on.
    if (data.numSamples == 0) {
        bool any = false;
        for (int index = 0; index < kCount; ++index)
            if (queue[index] && walk(index, 0)) any = true;
        if (any) configure();
    }

    engine.beginBlock();

    // Sample-accurate automation: the engine gets runs of frames between
    // automation points and is reconfigured at each point.
    Sample32* const* in = usable ? data.inputs[0].channelBuffers32 : nullptr;
    Sample32* const* out = usable ? data.outputs[0].channelBuffers32 : nullptr;
    uint64_t silence = channels == 2 ? 3 : 1;
    int32 i = 0;
    while (i < data.numSamples) {
        bool any = false;
        int32 next = data.numSamples;
        for (int index = 0; queued && index < kCount; ++index) {
            if (!queue[index]) continue;
            if (walk(index, i)) any = true;
            const int32 o = nextOffset(index);
            if (o < next) next = o;
        }
        if (any) configure();
        if (next <= i) next = i + 1;

        if (usable) silence = engine.process(in, out, key, keyChannels, i, next, data.numSamples, silence);
        i = next;
    }

    // a set bit marks an output channel that was exactly 0 in every frame
    if (usable) data.outputs[0].silenceFlags = silence;

    // Publish automated values, so that the editor, uiGet and saved state see
    // them. The slot is taken only with one compare-and-swap from the counter
    // seen at block start: if the main thread wrote the slot meanwhile (or
    // holds it now), its newer value wins and reaches applied next block, and
    // the audio thread never waits for it. Only a queue moves applied away
    // from the snapshot.
    for (int index = 0; queued && index < kCount; ++index) {
        if (applied[index] == snapshot[index]) continue;
        uint64_t s = captured[index];
        if (s & 1u) continue;
        if (mailboxSeq[index].compare_exchange_strong(s, s + 1, std::memory_order_acq_rel,
                                                      std::memory_order_relaxed)) {
            mailbox[index].store(applied[index], std::memory_order_release);
            mailboxSeq[index].store(captured[index] + 2, std::memory_order_release);
        }
    }

    // a restart that could not be posted when the latency changed goes now
    postRestart();
    return kResultOk;
}

}  // namespace VeskTarrow
