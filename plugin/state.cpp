// The state stream: magic "TRW1", a version, and 12 or 13 normalized values,
// little-endian.
#include <sched.h>

#include <cmath>

#include "base/source/fstreamer.h"
#include "plugin/tarrow.h"

namespace VeskTarrow {

namespace {
constexpr uint32 kStateMagic = 0x54525731;
}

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

    IBStreamer out(stream, kLittleEndian);
    if (!out.writeInt32u(kStateMagic)) return kResultFalse;
    const int32 version = snapshot[kMakeupExtension] == 0.0 ? 1 : 2;
    if (!out.writeInt32(version)) return kResultFalse;
    const int count = version == 1 ? 12 : 13;
    for (int i = 0; i < count; ++i)
        if (!out.writeDouble(snapshot[i])) return kResultFalse;
    return kResultOk;
}

tresult Tarrow::readState(IBStream* stream) {
    if (!stream) return kInvalidArgument;
    IBStreamer in(stream, kLittleEndian);
    uint32 magic = 0;
    int32 version = 0;
    if (!in.readInt32u(magic) || !in.readInt32(version)) return kResultFalse;
    if (magic != kStateMagic || (version != 1 && version != 2)) return kResultFalse;
    double value[zovador::kParamCount] = {};
    const int count = version == 1 ? 12 : 13;
    for (int i = 0; i < count; ++i) {
        if (!in.readDouble(value[i])) return kResultFalse;
        if (!std::isfinite(value[i]) || value[i] < 0.0 || value[i] > 1.0) return kResultFalse;
    }
    int8 extra = 0;
    if (in.readInt8(extra)) return kResultFalse;

    uiRestoreMakeup(value[kMakeupGain], value[kMakeupExtension]);
    setParamNormalized(kIds[kThreshold], value[kThreshold]);
    for (int index = kAttack; index <= kCompressor; ++index) setParamNormalized(kIds[index], value[index]);
    setParamNormalized(kBypassId, value[kBypass]);
    return kResultOk;
}

}  // namespace VeskTarrow
