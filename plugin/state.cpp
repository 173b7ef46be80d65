// The state stream over the host's IBStream; the bytes themselves are
// params/state_codec's.
#include <sched.h>

#include "plugin/tarrow.h"

#include "params/state_codec.h"
#include "pluginterfaces/base/ibstream.h"

namespace VeskTarrow {

tresult Tarrow::writeState(IBStream* stream) {
    if (!stream) return kInvalidArgument;
    double snapshot[zovador::kParamCount];
    for (int i = 0; i < zovador::kParamCount; ++i) snapshot[i] = mailbox[i].load();
    // The saved state must hold a real pair, so this waits for one, giving
    // the processor away after every third failed attempt.
    MakeupPair pair;
    while (!readMakeupPair(pair, 3)) sched_yield();
    snapshot[kMakeupGain] = pair.makeup;
    snapshot[kMakeupExtension] = pair.extension;

    uint8_t bytes[zovador::kStateMaxBytes];
    const int32 size = static_cast<int32>(zovador::encodeState(snapshot, bytes));
    int32 written = 0;
    if (stream->write(bytes, size, &written) != kResultOk || written != size) return kResultFalse;
    return kResultOk;
}

tresult Tarrow::readState(IBStream* stream) {
    if (!stream) return kInvalidArgument;
    // One byte more than the longest stream, so that trailing bytes are seen.
    uint8_t bytes[zovador::kStateMaxBytes + 1];
    int32 size = 0;
    while (size < static_cast<int32>(sizeof bytes)) {
        int32 got = 0;
        if (stream->read(bytes + size, static_cast<int32>(sizeof bytes) - size, &got) != kResultOk ||
            got <= 0)
            break;
        size += got;
    }
    double value[zovador::kParamCount];
    if (!zovador::decodeState(bytes, static_cast<size_t>(size), value)) return kResultFalse;

    uiRestoreMakeup(value[kMakeupGain], value[kMakeupExtension]);
    setParamNormalized(kIds[kThreshold], value[kThreshold]);
    for (int index = kAttack; index <= kCompressor; ++index) setParamNormalized(kIds[index], value[index]);
    setParamNormalized(kBypassId, value[kBypass]);
    return kResultOk;
}

}  // namespace VeskTarrow
