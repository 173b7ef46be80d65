// A small LV2 host on lilv for the tests: loads the built bundle, runs the
// plug-in over buffers, reaches its state extension; and the same renders
// through the VST 3 module for comparison.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lv2/ports.h"
#include "params/params.h"

namespace lv2test {

// Sizes Instance::control and bounds the loop that fills it with the defaults, so a parameter
// index has to stay below it.
constexpr int kCount = zovador::kParamCount;
using Values = std::vector<std::pair<int, double>>;  // parameter index, normalized

// URIDs for the features.
class UridMap {
public:
    // The map and the feature hold pointers into this object, so it must stay at its address for
    // as long as a plug-in may use the feature; a copy would still point at the first object.
    UridMap() {
        map.handle = this;
        map.map = [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
            auto* self = static_cast<UridMap*>(h);
            auto it = self->ids.find(uri);
            if (it != self->ids.end()) return it->second;
            // Counts from 1 because LV2 reserves URID 0 for "no URID". Entries are not erased, so
            // the size gives a fresh number: the first URI gets 1, the second 2, and asking for
            // the first again returns 1.
            const LV2_URID id = static_cast<LV2_URID>(self->ids.size() + 1);
            self->ids.emplace(uri, id);
            return id;
        };
        feature.URI = LV2_URID__map;
        feature.data = &map;
    }
    LV2_URID operator()(const char* uri) { return map.map(this, uri); }

    LV2_URID_Map map{};
    LV2_Feature feature{};
    std::map<std::string, LV2_URID> ids;
};

// The lilv world with only our bundle loaded.
struct World {
    World() {
        world = lilv_world_new();
        // The added slash matters: lilv expects a bundle URI to name a directory and to end in
        // one.
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, (std::string(VESK_LV2_BUNDLE) + "/").c_str());
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        plugin = find(VESK_LV2_URI);
        mono = find(VESK_LV2_MONO_URI);
    }
    // Returns null when the loaded bundle has no such plug-in. The result belongs to the world,
    // not to the query node, so the node can be freed before returning.
    const LilvPlugin* find(const char* uri) {
        LilvNode* node = lilv_new_uri(world, uri);
        const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
        lilv_node_free(node);
        return p;
    }
    const LilvPlugin* of(const vesk::lv2::Layout& layout) const {
        return layout.channels == 1 ? mono : plugin;
    }
    ~World() { lilv_world_free(world); }
    // A copy would free the same LilvWorld twice.
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;  // stereo
    const LilvPlugin* mono = nullptr;
};

// Loaded on the first call and shared by later instances, so the bundle is parsed once per
// process.
inline World& world() {
    static World w;
    return w;
}

// A plug-in instance with its own port buffers.
class Instance {
public:
    // `withUridMap` false: a host that offers no feature at all.
    explicit Instance(double rate, bool activate = true, const vesk::lv2::Layout& l = vesk::lv2::kStereo,
                      bool withUridMap = true)
        : layout(l) {
        // The list ends at the first null entry, so a null in front makes it an empty list.
        const LV2_Feature* features[] = {withUridMap ? &urids.feature : nullptr, nullptr};
        // A bundle that is not built, or does not describe the plug-in, leaves
        // the instance empty: the tests then fail on it instead of crashing in lilv.
        const LilvPlugin* plugin = world().of(layout);
        if (!plugin) return;
        instance = lilv_plugin_instantiate(plugin, rate, features);
        if (!instance) return;
        for (int i = 0; i < kCount; ++i)
            control[i] = static_cast<float>(vesk::lv2::portValue(i, zovador::defaults[i]));
        // The ports are connected before activation and before the first run, since the plug-in
        // reads and writes through these addresses.
        for (uint32_t p = 0; p < layout.portCount; ++p) connect(p);
        // With `activate` false the caller activates it, for example after setting parameters, as
        // the benchmark does.
        if (activate) lilv_instance_activate(instance);
        state = static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(instance, LV2_STATE__interface));
    }
    // Deactivates before freeing, the order LV2 asks for, and does nothing if the constructor left
    // the instance empty.
    ~Instance() {
        if (!instance) return;
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    explicit operator bool() const { return instance != nullptr; }

    // Ports from kFirstAudio on index `audio` directly, whatever their role. With the first audio
    // port at 15, port 17 gets audio[2], which is the left output in the stereo layout and the
    // left key in the mono one. The layout's in, out and key tables undo this in the accessors
    // below.
    void connect(uint32_t p) {
        using namespace vesk::lv2;
        void* data = nullptr;
        if (p >= kFirstAudio)
            data = audio[p - kFirstAudio].data();
        else if (p == kLatency)
            data = &latency;
        else if (p == kGainReduction)
            data = &gainReduction;
        else
            data = &control[paramOfPort(p)];
        // The plug-in keeps this address, so the buffers must not be resized or reallocated
        // afterwards.
        lilv_instance_connect_port(instance, p, data);
    }

    std::vector<float>& in(int c) { return audio[layout.in[c] - vesk::lv2::kFirstAudio]; }
    std::vector<float>& out(int c) { return audio[layout.out[c] - vesk::lv2::kFirstAudio]; }
    std::vector<float>& key(int c) { return audio[layout.key[c] - vesk::lv2::kFirstAudio]; }

    // Port value of parameter `index` from a normalized value.
    void set(int index, double normalized) {
        // Only writes the connected float; the plug-in can see it at its next run without a new
        // connect.
        control[index] = static_cast<float>(vesk::lv2::portValue(index, normalized));
    }
    void set(const Values& values) {
        for (auto& [i, v] : values) set(i, v);
    }

    // Runs in calls of `block` frames over the inputs (the layout's channels,
    // interleaved by frame; the key always two channels); returns the
    // outputs, interleaved the same way.
    std::vector<float> render(const std::vector<float>& input, const std::vector<float>& keys, size_t block) {
        // `block` must be from 1 to kMaxBlock: zero would not advance the loop, and more would run
        // past the port buffers. Keys are either empty, which feeds silence, or hold two samples
        // for each input frame.
        const size_t ch = static_cast<size_t>(layout.channels);
        const size_t frames = input.size() / ch;
        std::vector<float> output(frames * ch);
        for (size_t at = 0; at < frames; at += block) {
            // The last call may be shorter: 1000 frames in blocks of 512 run as 512 and then 488.
            const size_t n = std::min(block, frames - at);
            for (size_t i = 0; i < n; ++i) {
                for (size_t c = 0; c < ch; ++c) in(static_cast<int>(c))[i] = input[ch * (at + i) + c];
                key(0)[i] = keys.empty() ? 0.0f : keys[2 * (at + i)];
                key(1)[i] = keys.empty() ? 0.0f : keys[2 * (at + i) + 1];
            }
            lilv_instance_run(instance, static_cast<uint32_t>(n));
            for (size_t i = 0; i < n; ++i)
                for (size_t c = 0; c < ch; ++c) output[ch * (at + i) + c] = out(static_cast<int>(c))[i];
        }
        return output;
    }

    // The state extension's stream: saved bytes, or a restore from bytes.
    std::vector<uint8_t> save() {
        // Cleared first, so a save that stores nothing returns an empty vector and not the bytes
        // of an earlier call.
        saved.clear();
        savedType = 0;
        state->save(lilv_instance_get_handle(instance), &Instance::store, this, LV2_STATE_IS_POD, nullptr);
        return saved;
    }
    LV2_State_Status restore(const std::vector<uint8_t>& bytes, LV2_URID type = 0) {
        // Kept in a member because retrieve() hands the plug-in a pointer into it while restore
        // runs.
        toRestore = bytes;
        // Type 0 stands for atom:Chunk; another URID offers the same bytes under a different type.
        restoreType = type ? type : urids(LV2_ATOM__Chunk);
        return state->restore(lilv_instance_get_handle(instance), &Instance::retrieve, this, 0, nullptr);
    }

    // Length of each port buffer, and so the largest block one run may take.
    static constexpr size_t kMaxBlock = 4096;
    const vesk::lv2::Layout& layout;
    UridMap urids;
    LilvInstance* instance = nullptr;
    const LV2_State_Interface* state = nullptr;
    // Six buffers cover the stereo layout: two inputs, two outputs and two keys. Mono uses the
    // first four.
    std::vector<float> audio[6] = {std::vector<float>(kMaxBlock), std::vector<float>(kMaxBlock),
                                   std::vector<float>(kMaxBlock), std::vector<float>(kMaxBlock),
                                   std::vector<float>(kMaxBlock), std::vector<float>(kMaxBlock)};
    float control[kCount] = {};
    // Both outputs start below zero, outside their ports' ranges, so a value the plug-in has not
    // written can be told apart.
    float latency = -1.0f;
    float gainReduction = -1.0f;

    std::vector<uint8_t> saved;
    LV2_URID savedType = 0;
    std::vector<uint8_t> toRestore;
    LV2_URID restoreType = 0;

private:
    // Called back from within state->save. Another key is refused and leaves `saved` as it was.
    static LV2_State_Status store(LV2_State_Handle h, uint32_t key, const void* value, size_t size,
                                  uint32_t type, uint32_t) {
        auto* self = static_cast<Instance*>(h);
        if (key != self->urids(VESK_LV2_STATE_KEY)) return LV2_STATE_ERR_UNKNOWN;
        // Copies the bytes, as the plug-in's pointer need not outlive the callback.
        self->saved.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
        self->savedType = type;
        return LV2_STATE_SUCCESS;
    }
    // Counterpart of store(): answers the one state key and returns null for another, leaving the
    // output arguments untouched.
    static const void* retrieve(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
                                uint32_t* flags) {
        auto* self = static_cast<Instance*>(h);
        if (key != self->urids(VESK_LV2_STATE_KEY)) return nullptr;
        *size = self->toRestore.size();
        *type = self->restoreType;
        *flags = LV2_STATE_IS_POD;
        return self->toRestore.data();
    }
};

// Test signals: a stereo programme with level steps and a different key.
inline std::vector<float> programme(double rate, double seconds, double phase = 0.0) {
    const size_t frames = static_cast<size_t>(rate * seconds);
    std::vector<float> out(frames * 2);
    uint32_t noise = 12345u;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The level changes every eighth of a second, starting quiet: at 48 kHz frames 0 to 5999
        // have 0.08, the next 6000 have 0.9.
        const double level = (static_cast<size_t>(t * 8.0) % 2) ? 0.9 : 0.08;
        noise = noise * 1664525u + 1013904223u;
        // The top 24 bits scaled to 0..1 and centred give noise within ±0.025. The fixed seed
        // makes it the same on each call.
        const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.05;
        out[2 * i] = static_cast<float>(level * std::sin(2 * M_PI * 110.0 * t + phase) + n);
        out[2 * i + 1] = static_cast<float>(level * 0.7 * std::sin(2 * M_PI * 1375.0 * t + phase) - n);
    }
    return out;
}

// FNV-1a over the bits of the samples from `skip` frames on.
inline uint64_t digest(const std::vector<float>& samples, size_t skipFrames = 0) {
    uint64_t h = 1469598103934665603ull;
    // The start counts two samples per frame, so the skip is meant for interleaved stereo.
    for (size_t i = 2 * skipFrames; i < samples.size(); ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, &samples[i], sizeof bits);
        for (int b = 0; b < 4; ++b) {
            // Takes the bytes by shifting, lowest first, so the result does not depend on the
            // machine's byte order.
            h ^= (bits >> (8 * b)) & 0xFFu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

}  // namespace lv2test
