// The LV2 plug-ins (stereo, and mono with a stereo key input): ports,
// activation, run, and the state extension.
//
// Control ports hold plain values in the parameters' units (Oversampling
// its position 1..3, see ports.h). Each run reads
// them once, before the first frame: a changed port is converted and snapped
// by the value laws (a value outside the range goes to the nearest valid
// one), while a value that is not finite is refused and the previous value
// stays. Makeup Gain and Makeup Extension are therefore always taken as one
// pair within a run call.
//
// Key input: the key ports drive the detector while External S/C is ON and
// the host connected at least one of them; otherwise the main input does, as
// in the VST 3 build with its key bus inactive. (The key ports are described
// as optional connections: a host that has nothing to route there may leave
// them unconnected. A host that connects them to silence gets a silent key.)
// One connected key port feeds both key channels.
//
// State: besides the control ports that hosts restore themselves, the state
// extension stores the same byte stream as the VST 3 build's state. It is
// the only part that needs urid:map: without that feature the plug-in runs
// on its ports, and saving or restoring a state reports the missing feature.
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/engine.h"
#include "lv2/ports.h"
#include "params/params.h"
#include "params/state_codec.h"

namespace vesk::lv2 {

namespace {

constexpr int kCount = zovador::kParamCount;

struct Instance {
    explicit Instance(const Layout& l) : layout(l) {
        for (int i = 0; i < kCount; ++i) setValue(i, zovador::defaults[i]);
    }

    const Layout& layout;
    VeskTarrow::Engine engine;
    const float* in[2] = {};
    float* out[2] = {};
    const float* key[2] = {};
    const float* params[kCount] = {};
    float* latency = nullptr;
    float* gainReduction = nullptr;

    // Normalized values in use, and the port value each was last taken from.
    double values[kCount];
    float taken[kCount];

    // Values restored from a state, for the engine at the next run.
    bool restored = false;

    LV2_URID stateKey = 0;
    LV2_URID chunkType = 0;

    void setValue(int index, double normalized) {
        values[index] = zovador::valid(index, normalized);
        // The port value that stands for it, so that an unchanged port does
        // not override a value restored from the state.
        taken[index] = static_cast<float>(portValue(index, values[index]));
    }

    // True when a value changed.
    bool readPorts() {
        bool changed = false;
        for (int i = 0; i < kCount; ++i) {
            if (!params[i]) continue;
            const float v = *params[i];
            if (std::memcmp(&v, &taken[i], sizeof v) == 0) continue;
            taken[i] = v;
            if (!std::isfinite(v)) continue;
            const double u = zovador::valid(i, fromPortValue(i, static_cast<double>(v)));
            if (!(u == values[i])) changed = true;
            values[i] = u;
        }
        return changed;
    }

    void publish() {
        if (latency) *latency = static_cast<float>(engine.latency());
        if (gainReduction)
            *gainReduction = static_cast<float>(engine.meterDb.load(std::memory_order_relaxed));
    }
};

const Layout& layoutOf(const LV2_Descriptor* descriptor) {
    return descriptor && descriptor->URI && std::strcmp(descriptor->URI, kMono.uri) == 0 ? kMono : kStereo;
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char*,
                       const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    for (int i = 0; features && features[i]; ++i)
        if (features[i]->URI && std::strcmp(features[i]->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>(features[i]->data);
    if (map && !map->map) return nullptr;  // offered, but broken

    if (!std::isfinite(rate) || rate < 8000.0 || rate > 384000.0) return nullptr;
    const Layout& layout = layoutOf(descriptor);
    auto* self = new (std::nothrow) Instance(layout);
    if (!self) return nullptr;
    if (!self->engine.prepare(rate, layout.channels)) {
        delete self;
        return nullptr;
    }
    self->engine.configure(self->values);
    if (map) {
        self->stateKey = map->map(map->handle, VESK_LV2_STATE_KEY);
        self->chunkType = map->map(map->handle, LV2_ATOM__Chunk);
    }
    return self;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    auto* self = static_cast<Instance*>(handle);
    const Layout& l = self->layout;
    const int index = paramOfPort(port);
    if (index >= 0) {
        self->params[index] = static_cast<const float*>(data);
    } else if (port == kLatency) {
        self->latency = static_cast<float*>(data);
    } else if (port == kGainReduction) {
        self->gainReduction = static_cast<float*>(data);
    } else {
        for (int c = 0; c < l.channels; ++c) {
            if (port == l.in[c]) self->in[c] = static_cast<const float*>(data);
            if (port == l.out[c]) self->out[c] = static_cast<float*>(data);
        }
        for (int c = 0; c < 2; ++c)
            if (port == l.key[c]) self->key[c] = static_cast<const float*>(data);
    }
}

void activate(LV2_Handle handle) {
    auto* self = static_cast<Instance*>(handle);
    self->readPorts();
    self->engine.configure(self->values);
    self->engine.clearRunningState();
    self->engine.meterDb.store(0.0);
    self->publish();
}

// The whole call is one block of the engine: values taken before its first
// frame, no point inside it. A call of no frames (or without outputs) only
// takes the values, so that the latency of a new setting is known at once.
void run(LV2_Handle handle, uint32_t frames) {
    auto* self = static_cast<Instance*>(handle);
    const bool changed = self->readPorts();
    if (changed || self->restored) self->engine.configure(self->values);
    self->restored = false;
    VeskTarrow::Engine& engine = self->engine;
    const float* key[2] = {self->key[0] ? self->key[0] : self->key[1],
                           self->key[1] ? self->key[1] : self->key[0]};
    engine.keyInUse = self->values[VeskTarrow::kExternalSc] >= 0.5 && key[0];
    engine.beginBlock();
    const bool outputs = self->out[0] && (self->layout.channels == 1 || self->out[1]);
    if (frames > 0 && outputs) {
        const int n = static_cast<int>(std::min<uint32_t>(frames, INT32_MAX));
        engine.process(self->in, self->out, key, 2, 0, n, n, self->layout.channels == 2 ? 3 : 1);
    }
    self->publish();
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { delete static_cast<Instance*>(handle); }

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
                      const LV2_Feature* const*) {
    auto* self = static_cast<Instance*>(handle);
    if (!self->stateKey) return LV2_STATE_ERR_NO_FEATURE;  // instantiated without urid:map
    if (!store) return LV2_STATE_ERR_UNKNOWN;
    uint8_t bytes[zovador::kStateMaxBytes];
    const size_t size = zovador::encodeState(self->values, bytes);
    return store(state, self->stateKey, bytes, size, self->chunkType,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                         uint32_t, const LV2_Feature* const*) {
    auto* self = static_cast<Instance*>(handle);
    if (!self->stateKey) return LV2_STATE_ERR_NO_FEATURE;
    if (!retrieve) return LV2_STATE_ERR_UNKNOWN;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* data = retrieve(state, self->stateKey, &size, &type, &flags);
    if (!data) return LV2_STATE_SUCCESS;  // the ports alone carry this session
    if (type != self->chunkType) return LV2_STATE_ERR_BAD_TYPE;
    double values[kCount];
    if (!zovador::decodeState(static_cast<const uint8_t*>(data), size, values)) return LV2_STATE_ERR_UNKNOWN;
    for (int i = 0; i < kCount; ++i) self->setValue(i, values[i]);
    self->restored = true;
    return LV2_STATE_SUCCESS;
}

const void* extensionData(const char* uri) {
    static const LV2_State_Interface state = {save, restore};
    if (uri && std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
    return nullptr;
}

const LV2_Descriptor descriptors[2] = {
    {VESK_LV2_URI, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData},
    {VESK_LV2_MONO_URI, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData},
};

}  // namespace

}  // namespace vesk::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < 2 ? &vesk::lv2::descriptors[index] : nullptr;
}
