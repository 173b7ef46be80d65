// Lifecycles of the LV2 plug-ins in a lilv host, as hosts run them: an
// instance that was rendered, deactivated and activated again sounds as a
// fresh one; a new sample rate is a new instance that takes the old one's
// state (lilv's state path) and sounds as a fresh instance at that rate,
// beside the old one still running; a state restored between two
// activations is what the next run plays.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lv2_host.h"
#include "params/state_codec.h"

namespace lv2test {
namespace {

using namespace VeskTarrow;
using vesk::lv2::kMono;
using vesk::lv2::kStereo;
using vesk::lv2::Layout;

constexpr double kThird = 0.3333333333333333;

// The programme in the layout's channels (mono: its left channel).
std::vector<float> signal(const Layout& layout, double rate, double seconds, double phase) {
    std::vector<float> stereo = programme(rate, seconds, phase);
    if (layout.channels == 2) return stereo;
    std::vector<float> mono(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = stereo[2 * i];
    return mono;
}

// `seconds` of silence before the samples (channels interleaved).
std::vector<float> afterSilence(const std::vector<float>& samples, const Layout& layout, double rate,
                                double seconds) {
    std::vector<float> out(static_cast<size_t>(rate * seconds) * static_cast<size_t>(layout.channels), 0.0f);
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

// A key for the key ports: the programme at another phase, louder.
std::vector<float> keyOf(double rate, double seconds) {
    std::vector<float> k = programme(rate, seconds, 2.1);
    for (float& s : k) s *= 1.5f;
    return k;
}

// The plug-in's state as lilv's host path takes it: the ports and the
// state extension.
LilvState* stateOf(Instance& p) {
    auto getValue = [](const char* symbol, void* data, uint32_t* size, uint32_t* type) -> const void* {
        auto* self = static_cast<Instance*>(data);
        for (int i = 0; i < kCount; ++i)
            if (std::strcmp(symbol, vesk::lv2::kParamSymbols[i]) == 0) {
                *size = sizeof(float);
                *type = self->urids(LV2_ATOM__Float);
                return &self->control[i];
            }
        return nullptr;
    };
    return lilv_state_new_from_instance(world().of(p.layout), p.instance, &p.urids.map, nullptr, nullptr,
                                        nullptr, nullptr, getValue, &p, LV2_STATE_IS_POD, nullptr);
}

// Restores the ports and the extension's stream of a state made by `from`.
void restoreInto(const LilvState* state, Instance& from, Instance& to) {
    auto setValue = [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
        auto* self = static_cast<Instance*>(data);
        for (int i = 0; i < kCount; ++i)
            if (std::strcmp(symbol, vesk::lv2::kParamSymbols[i]) == 0 && size == sizeof(float))
                std::memcpy(&self->control[i], value, sizeof(float));
    };
    // lilv maps the state's URIDs through the map it was made with
    to.urids.ids = from.urids.ids;
    lilv_state_restore(state, to.instance, setValue, &to, 0, nullptr);
}

// The normalized values of a state stream, or none.
std::vector<double> valuesOf(const std::vector<uint8_t>& stream) {
    double values[kCount];
    if (!zovador::decodeState(stream.data(), stream.size(), values)) return {};
    return std::vector<double>(values, values + kCount);
}

// Latency of the oversampling path in frames: 2 b0 + 1 at 2x and
// 2 b0 + b1 + 2 at 4x, with the half orders of the rate bucket's two
// coefficient sets (44.1 kHz: 29 and 5; 48 kHz: 17 and 5; 88.2 kHz: 5 and 3).
float latencyAt(double rate, double oversampling) {
    const int b0 = rate < 48000.0 ? 29 : (rate < 88200.0 ? 17 : 5);
    const int b1 = rate < 88200.0 ? 5 : 3;
    if (oversampling == 0.0) return 0.0f;
    return static_cast<float>(oversampling == 0.5 ? 2 * b0 + 1 : 2 * b0 + b1 + 2);
}

struct Row {
    const char* name;
    const Layout* layout;
    double rate;
    Values values;
    bool key;
    // a fresh instance whose high-pass is on starts with its cross-fade from
    // "OFF": the renders compared begin with this much silence (s), over
    // which that fade runs unheard
    double leadIn;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"defaults", &kStereo, 48000.0, {}, false, 0.0},
        {"4x AUTO mix 44.1k",
         &kStereo,
         44100.0,
         {{kThreshold, 0.25}, {kRatio, 0.5}, {kRelease, 1.0}, {kOversampling, 1.0}, {kMix, 0.5}},
         false,
         0.0},
        {"2x key",
         &kStereo,
         48000.0,
         {{kThreshold, 0.0}, {kExternalSc, 1.0}, {kOversampling, 0.5}},
         true,
         0.0},
        {"make-up, compressor out", &kStereo, 48000.0, {{kMakeupGain, 0.75}, {kCompressor, 1.0}}, false, 0.0},
        {"mono 2x AUTO",
         &kMono,
         48000.0,
         {{kThreshold, 0.25}, {kAttack, kThird}, {kRelease, 1.0}, {kOversampling, 0.5}},
         false,
         0.0},
        {"mono 4x key 96k",
         &kMono,
         96000.0,
         {{kThreshold, 0.0}, {kExternalSc, 1.0}, {kOversampling, 1.0}},
         true,
         0.0},
        {"high-pass",
         &kStereo,
         48000.0,
         {{kThreshold, 0.25}, {kSidechainHpf, 0.5}, {kRatio, 0.5}},
         false,
         0.05},
    };
    return table;
}

double oversamplingOf(const Values& values) {
    for (auto& [i, v] : values)
        if (i == kOversampling) return v;
    return 0.0;
}

}  // namespace

// Render, deactivate, activate, render: the second render is a fresh
// instance's, and the output ports after the activation read as a fresh
// instance's do.
TEST(Lv2Lifecycle, ReactivationSoundsAsAFreshInstance) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        const Layout& layout = *row.layout;
        const double seconds = 0.4;
        const std::vector<float> first = signal(layout, row.rate, seconds, 0.0);
        const std::vector<float> second =
            afterSilence(signal(layout, row.rate, seconds, 1.3), layout, row.rate, row.leadIn);
        const std::vector<float> noKey;
        const std::vector<float> key = row.key ? keyOf(row.rate, seconds + row.leadIn) : noKey;

        Instance used(row.rate, false, layout);
        ASSERT_TRUE(used);
        used.set(row.values);
        lilv_instance_activate(used.instance);
        used.render(first, row.key ? keyOf(row.rate, seconds) : noKey, 256);
        lilv_instance_deactivate(used.instance);
        used.latency = used.gainReduction = -1.0f;
        lilv_instance_activate(used.instance);

        Instance fresh(row.rate, false, layout);
        ASSERT_TRUE(fresh);
        fresh.set(row.values);
        lilv_instance_activate(fresh.instance);
        EXPECT_EQ(used.gainReduction, 0.0f);
        EXPECT_EQ(used.latency, latencyAt(row.rate, oversamplingOf(row.values)));
        EXPECT_EQ(used.latency, fresh.latency);

        const std::vector<float> again = used.render(second, key, 256);
        EXPECT_TRUE(again == fresh.render(second, key, 256));
        EXPECT_EQ(used.gainReduction, fresh.gainReduction);
    }
}

// A host changes the rate by making a new instance and giving it the old
// one's state; the old one may still run meanwhile. The new instance sounds
// as a fresh one at its rate, reports that rate's latency, and the old one
// goes on as if alone.
TEST(Lv2Lifecycle, ANewRateIsANewInstanceWithTheOldState) {
    const Values settings = {{kThreshold, 0.25},
                             {kRatio, 0.6666666666666666},
                             {kRelease, 1.0},
                             {kMix, 0.75},
                             {kMakeupExtension, kThird}};
    for (const Layout* layout : {&kStereo, &kMono}) {
        for (const double oversampling : {0.5, 1.0}) {
            for (const double rate : {44100.0, 96000.0, 88200.0, 48000.0}) {
                SCOPED_TRACE(std::string(layout->uri) + ", oversampling " + std::to_string(oversampling) +
                             ", new rate " + std::to_string(rate));
                Values values = settings;
                values.push_back({kOversampling, oversampling});
                const double oldRate = 48000.0;
                const std::vector<float> oldIn = signal(*layout, oldRate, 0.4, 0.0);
                const size_t half =
                    oldIn.size() / 2 - oldIn.size() / 2 % static_cast<size_t>(layout->channels);
                const std::vector<float> oldHead(oldIn.begin(), oldIn.begin() + static_cast<long>(half));
                const std::vector<float> oldTail(oldIn.begin() + static_cast<long>(half), oldIn.end());
                const std::vector<float> newIn = signal(*layout, rate, 0.3, 0.7);

                Instance old(oldRate, false, *layout);
                ASSERT_TRUE(old);
                old.set(values);
                lilv_instance_activate(old.instance);
                std::vector<float> oldOut = old.render(oldHead, {}, 512);
                LilvState* state = stateOf(old);
                ASSERT_NE(state, nullptr);

                Instance moved(rate, false, *layout);
                ASSERT_TRUE(moved);
                restoreInto(state, old, moved);
                lilv_state_free(state);
                lilv_instance_activate(moved.instance);
                EXPECT_EQ(moved.latency, latencyAt(rate, oversampling));
                const std::vector<float> movedOut = moved.render(newIn, {}, 512);
                // the old instance goes on
                const std::vector<float> oldRest = old.render(oldTail, {}, 512);
                oldOut.insert(oldOut.end(), oldRest.begin(), oldRest.end());
                EXPECT_EQ(old.latency, latencyAt(oldRate, oversampling));

                Instance fresh(rate, false, *layout);
                fresh.set(values);
                lilv_instance_activate(fresh.instance);
                EXPECT_TRUE(movedOut == fresh.render(newIn, {}, 512));
                EXPECT_EQ(moved.save(), fresh.save());

                Instance alone(oldRate, false, *layout);
                alone.set(values);
                lilv_instance_activate(alone.instance);
                EXPECT_TRUE(oldOut == alone.render(oldIn, {}, 512));
            }
        }
    }
}

// Render with one setting, deactivate, restore another session's state
// through lilv, activate, render: the restored session plays, as from a
// fresh instance given it, and the state saved afterwards is the restored
// one. The sessions hold continuous values that no float port carries
// exactly, as a session of the VST 3 build does: the state's stream keeps
// them, and the ports that the host puts beside them must not round them.
TEST(Lv2Lifecycle, AStateRestoredBetweenActivationsIsWhatPlays) {
    struct Change {
        const char* name;
        Values before, after;
        bool key;
    };
    const Change changes[] = {
        {"to 4x AUTO",
         {{kThreshold, 0.5}, {kRatio, 0.5}},
         {{kThreshold, 0.37},
          {kRelease, 1.0},
          {kOversampling, 1.0},
          {kMix, 0.33},
          {kMakeupExtension, kThird}},
         false},
        {"from 2x to off, attack and ratio",
         {{kOversampling, 0.5}, {kThreshold, 0.0}},
         {{kThreshold, 0.31}, {kAttack, 0.0}, {kRatio, 1.0}, {kRelease, kThird}, {kMakeupGain, 0.77}},
         false},
        {"to the key",
         {{kThreshold, 0.3}},
         {{kThreshold, 0.01}, {kExternalSc, 1.0}, {kOversampling, 0.5}},
         true},
        {"to bypass with latency", {{kThreshold, 0.0}}, {{kBypass, 1.0}, {kOversampling, 1.0}}, false},
    };
    const double rate = 48000.0;
    // An instance given the session as a host restores one: the stream, and
    // the ports at its values.
    auto given = [](Instance& p, const Values& session) {
        double values[kCount];
        for (int i = 0; i < kCount; ++i) values[i] = zovador::defaults[i];
        for (auto& [i, v] : session) values[i] = v;
        uint8_t bytes[zovador::kStateMaxBytes];
        const size_t n = zovador::encodeState(values, bytes);
        const std::vector<uint8_t> stream(bytes, bytes + n);
        EXPECT_EQ(p.restore(stream), LV2_STATE_SUCCESS);
        for (int i = 0; i < kCount; ++i) p.set(i, values[i]);
        return stream;
    };
    for (const Layout* layout : {&kStereo, &kMono}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(layout->uri) + ", " + change.name);
            const std::vector<float> first = signal(*layout, rate, 0.3, 0.0);
            const std::vector<float> second = signal(*layout, rate, 0.4, 1.1);
            const std::vector<float> key = change.key ? keyOf(rate, 0.4) : std::vector<float>();

            // the session to restore, from an instance of its own
            Instance source(rate, false, *layout);
            ASSERT_TRUE(source);
            const std::vector<uint8_t> session = given(source, change.after);
            lilv_instance_activate(source.instance);
            source.render(signal(*layout, rate, 0.05, 0.3), {}, 128);
            LilvState* state = stateOf(source);
            ASSERT_NE(state, nullptr);

            Instance used(rate, false, *layout);
            ASSERT_TRUE(used);
            used.set(change.before);
            lilv_instance_activate(used.instance);
            used.render(first, key.empty() ? key : keyOf(rate, 0.3), 256);
            lilv_instance_deactivate(used.instance);
            restoreInto(state, source, used);
            lilv_state_free(state);
            lilv_instance_activate(used.instance);

            Instance fresh(rate, false, *layout);
            given(fresh, change.after);
            lilv_instance_activate(fresh.instance);
            EXPECT_EQ(used.latency, fresh.latency);
            EXPECT_TRUE(used.render(second, key, 256) == fresh.render(second, key, 256));
            EXPECT_EQ(valuesOf(used.save()), valuesOf(session));
        }
    }
}

}  // namespace lv2test
