// The LV2 bundle in a lilv host: its description against the value laws,
// audio identical to the VST 3 module's, automation between run calls,
// port values from a hostile host, and the state extension's stream.
#include <gtest/gtest.h>

#include <cwchar>

#include "lv2_host.h"
#include "params/state_codec.h"
#include "tests/common/golden.h"
#include "vst3_render.h"

namespace lv2test {
namespace {

using namespace VeskTarrow;
using vesk::lv2::paramPort;

// One third as the nearest double. Snapped positions read back from a saved state are compared
// with it exactly, so it must not be shortened.
constexpr double kThird = 0.3333333333333333;

// Registered while the program's globals are set up, before any test runs. googletest owns the
// environment and deletes it, so the pointer must not be freed here.
const testing::Environment* const unloading = testing::AddGlobalTestEnvironment(new UnloadModules);

// The normalized values of the instance's saved state.
std::vector<double> savedValues(Instance& p) {
    const std::vector<uint8_t> bytes = p.save();
    double values[kCount];
    // A stream that does not decode gives an empty vector, so callers assert the size is kCount
    // before they index into the result.
    if (!zovador::decodeState(bytes.data(), bytes.size(), values)) return {};
    return std::vector<double>(values, values + kCount);
}

// Formats a position as wide text and narrows it character by character with a plain cast, which
// carries ASCII only. The buffer starts as zeros, so the loop ends at once if nothing is written
// to it.
std::string text(int index, double normalized) {
    wchar_t wide[128] = {};
    zovador::format(index, normalized, wide, 128);
    std::string out;
    for (const wchar_t* p = wide; *p; ++p) out += static_cast<char>(*p);
    return out;
}

// Run once for each layout. The ASSERT macros return from this function alone, which is why it
// returns void; the calling test then goes on to its own end.
void checkPorts(const vesk::lv2::Layout& layout) {
    const LilvPlugin* plugin = world().of(layout);
    ASSERT_NE(plugin, nullptr) << "bundle " << VESK_LV2_BUNDLE << " has no " << layout.uri;
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), layout.portCount);
    LilvNode* audioClass = lilv_new_uri(world().world, LV2_CORE__AudioPort);
    LilvNode* outputClass = lilv_new_uri(world().world, LV2_CORE__OutputPort);
    // The class list ends at the null pointer. A port is counted only when it has both classes, so
    // this is the number of audio outputs and leaves out the main and key inputs.
    EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, audioClass, outputClass, nullptr),
              static_cast<uint32_t>(layout.channels));
    lilv_node_free(audioClass);
    lilv_node_free(outputClass);
    // lilv fills these by port index and covers audio ports too, so they are sized by the port
    // count and not by kCount. Only the entries of parameter ports are read below.
    std::vector<float> mins(layout.portCount), maxs(layout.portCount), defs(layout.portCount);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defs.data());
    for (int i = 0; i < kCount; ++i) {
        const uint32_t p = paramPort(i);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), vesk::lv2::kParamSymbols[i]);
        // The law works in doubles while the description is read as floats, so the law's value is
        // narrowed first and the two can then be compared exactly.
        EXPECT_EQ(mins[p], static_cast<float>(vesk::lv2::portValue(i, 0.0))) << i;
        EXPECT_EQ(maxs[p], static_cast<float>(vesk::lv2::portValue(i, 1.0))) << i;
        EXPECT_EQ(defs[p], static_cast<float>(vesk::lv2::portValue(i, zovador::defaults[i]))) << i;
        // Every scale point is a valid position whose label is its text.
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        LILV_FOREACH(scale_points, it, points) {
            const LilvScalePoint* sp = lilv_scale_points_get(points, it);
            const float value = lilv_node_as_float(lilv_scale_point_get_value(sp));
            // Port value to normalized, snapped to a valid position, and back again: a scale point
            // lying between two positions would return as a different float and fail.
            const double u = zovador::valid(i, vesk::lv2::fromPortValue(i, value));
            EXPECT_EQ(static_cast<float>(vesk::lv2::portValue(i, u)), value) << i;
            EXPECT_EQ(lilv_node_as_string(lilv_scale_point_get_label(sp)), text(i, u)) << i;
        }
        // A port without scale points may give a null collection, which counts as 0. The count is
        // taken before the collection is freed.
        const unsigned count = points ? lilv_scale_points_size(points) : 0;
        lilv_scale_points_free(points);
        // Indexed by parameter; 0 means the port must have no scale points. A parameter added
        // without an entry here would be zero-filled and so expected to have none.
        const unsigned expected[kCount] = {0, 0, 7, 9, 8, 1, 0, 3, 2, 2, 2, 2, 0};
        EXPECT_EQ(count, expected[i]) << i;
    }
    LilvNode* sideChain = lilv_new_uri(world().world, LV2_CORE_PREFIX "isSideChain");
    // Each key port must carry the side-chain property and the first main input must not, or a
    // host could not tell the key from the programme input.
    for (uint32_t p : layout.key)
        EXPECT_TRUE(lilv_port_has_property(plugin, lilv_plugin_get_port_by_index(plugin, p), sideChain));
    EXPECT_FALSE(
        lilv_port_has_property(plugin, lilv_plugin_get_port_by_index(plugin, layout.in[0]), sideChain));
    lilv_node_free(sideChain);
    EXPECT_TRUE(lilv_plugin_has_latency(plugin));
    EXPECT_EQ(lilv_plugin_get_latency_port_index(plugin), vesk::lv2::kLatency);
}

TEST(Lv2Description, PortsFollowTheParameterLaws) {
    // Both layouts fail on the same lines of checkPorts, so the trace tells which one it was.
    SCOPED_TRACE("stereo");
    checkPorts(vesk::lv2::kStereo);
}

TEST(Lv2Description, TheMonoPluginHasTheSameControlsAndAStereoKey) {
    SCOPED_TRACE("mono");
    checkPorts(vesk::lv2::kMono);
}

TEST(Lv2Description, NoFeatureIsRequired) {
    // urid:map serves only the state extension.
    LilvNodes* required = lilv_plugin_get_required_features(world().plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    // The map must still be listed as optional, so that a host which has it knows to pass it.
    LilvNodes* optional = lilv_plugin_get_optional_features(world().plugin);
    LilvNode* map = lilv_new_uri(world().world, LV2_URID__map);
    EXPECT_TRUE(lilv_nodes_contains(optional, map));
    lilv_node_free(map);
    lilv_nodes_free(optional);
}

TEST(Lv2Instance, MalformedHostCallsGetAnErrorNotACrash) {
    UridMap urids;
    LV2_Feature unnamed{nullptr, nullptr};
    LV2_URID_Map noFunction{nullptr, nullptr};
    LV2_Feature broken{LV2_URID__map, &noFunction};
    // The unnamed feature stands first, so the search has to get past it to reach the map. A map
    // offered without its function makes instantiation fail, whereas a missing map does not.
    const LV2_Feature* withBroken[] = {&unnamed, &broken, nullptr};
    EXPECT_EQ(lilv_plugin_instantiate(world().plugin, 48000.0, withBroken), nullptr);
    // A feature without a name is passed over.
    const LV2_Feature* withUnnamed[] = {&unnamed, &urids.feature, nullptr};
    LilvInstance* instance = lilv_plugin_instantiate(world().plugin, 48000.0, withUnnamed);
    ASSERT_NE(instance, nullptr);
    lilv_instance_free(instance);

    Instance p(48000.0);
    LV2_Handle h = lilv_instance_get_handle(p.instance);
    // With null callbacks there is nothing to store to or retrieve from, so both calls must return
    // an error status and not call through the pointer.
    EXPECT_NE(p.state->save(h, nullptr, nullptr, 0, nullptr), LV2_STATE_SUCCESS);
    EXPECT_NE(p.state->restore(h, nullptr, nullptr, 0, nullptr), LV2_STATE_SUCCESS);
    // Ports a host never connected, and unknown ports, are no fault.
    lilv_instance_connect_port(p.instance, 999, nullptr);
    lilv_instance_connect_port(p.instance, vesk::lv2::paramPort(kThreshold), nullptr);
    lilv_instance_connect_port(p.instance, vesk::lv2::kLatency, nullptr);
    lilv_instance_connect_port(p.instance, vesk::lv2::kStereo.in[1], nullptr);
    lilv_instance_connect_port(p.instance, vesk::lv2::kStereo.key[0], nullptr);
    // Only the left input carries a signal, a constant 0.5; the right input was disconnected
    // above, and both outputs must still be finite.
    p.in(0).assign(p.in(0).size(), 0.5f);
    lilv_instance_run(p.instance, 256);
    for (size_t i = 0; i < 256; ++i) ASSERT_TRUE(std::isfinite(p.out(0)[i]) && std::isfinite(p.out(1)[i]));
    lilv_instance_connect_port(p.instance, vesk::lv2::kStereo.out[1], nullptr);
    lilv_instance_run(p.instance, 256);  // no outputs to write: values only
    // 104 bytes are an 8-byte header and 12 doubles, the size of a stream whose make-up extension
    // is zero. Saving still works after runs with missing ports.
    EXPECT_EQ(p.save().size(), 104u);
}

TEST(Lv2Instance, RatesOutsideTheEnginesRangeAreRefused) {
    // One rate below the range, one above, zero and NaN. NaN compares false with every bound, so a
    // check written as "too low or too high" would let it through.
    for (double rate : {0.0, 4000.0, 400000.0, std::nan("")}) {
        Instance p(rate, false);
        EXPECT_FALSE(p) << rate;
    }
}

// Static settings, by parameter index; the continuous values are chosen so
// that their plain values are exact in a float port.
struct Row {
    // Shown in the failure trace.
    const char* name;
    double rate;
    // Pairs of parameter index and normalized value; parameters not listed stay at their defaults.
    Values values;
    // True when a key signal is rendered too and the VST 3 instance is created with its key in
    // use.
    bool key;
};

const std::vector<Row>& rows() {
    // Built on the first call and shared by the tests that walk it, so it does not depend on the
    // order in which globals are initialized.
    static const std::vector<Row> table = {
        {"defaults 44.1k", 44100.0, {}, false},
        {"defaults 48k", 48000.0, {}, false},
        {"hard 48k",
         48000.0,
         {{kThreshold, 0.25}, {kRatio, 0.5}, {kAttack, kThird}, {kRelease, kThird}},
         false},
        {"2x 44.1k",
         44100.0,
         {{kOversampling, 0.5}, {kThreshold, 0.25}, {kRatio, 0.6666666666666666}},
         false},
        {"2x 96k", 96000.0, {{kOversampling, 0.5}, {kThreshold, 0.0}}, false},
        {"4x 48k", 48000.0, {{kOversampling, 1.0}, {kThreshold, 0.0}, {kRatio, 1.0}}, false},
        {"4x 88.2k", 88200.0, {{kOversampling, 1.0}, {kThreshold, 0.25}, {kAttack, 0.0}}, false},
        {"auto", 48000.0, {{kThreshold, 0.0}, {kRatio, 0.8333333333333334}, {kRelease, 1.0}}, false},
        {"hpf", 48000.0, {{kThreshold, 0.25}, {kSidechainHpf, 0.5}}, false},
        {"mix + make-up",
         48000.0,
         {{kThreshold, 0.25}, {kMix, 0.5}, {kMakeupGain, 0.75}, {kMakeupExtension, kThird}},
         false},
        {"key", 48000.0, {{kThreshold, 0.0}, {kExternalSc, 1.0}}, true},
        {"key 4x", 48000.0, {{kThreshold, 0.0}, {kExternalSc, 1.0}, {kOversampling, 1.0}}, true},
        {"compressor out", 48000.0, {{kThreshold, 0.0}, {kCompressor, 1.0}, {kOversampling, 0.5}}, false},
        {"bypass", 48000.0, {{kThreshold, 0.0}, {kBypass, 1.0}, {kOversampling, 1.0}}, false},
    };
    return table;
}

TEST(Lv2Audio, StaticRowsMatchTheVst3ModuleSampleForSample) {
    ASSERT_TRUE(vst3Module()) << VESK_BUNDLE;
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        const std::vector<float> in = programme(row.rate, 0.6);
        const std::vector<float> key = row.key ? programme(row.rate, 0.6, 1.3) : std::vector<float>();
        // 97 is prime, so its block borders fall at offsets that blocks of 512 frames do not
        // share. Each size is compared between the two modules, not with the other size.
        for (size_t block : {size_t(512), size_t(97)}) {
            Instance lv2(row.rate, false);
            ASSERT_TRUE(lv2);
            // The ports are set before activation, as the VST 3 instance gets its values on
            // construction. Both then start with the settings in place and no change falls inside
            // the audio.
            lv2.set(row.values);
            lilv_instance_activate(lv2.instance);
            const std::vector<float> a = lv2.render(in, key, block);
            Vst3Instance vst(row.rate, row.values, row.key);
            const std::vector<float> b = vst.render(in, key, block);
            // Read after the render because the latency is an output port that run writes. It is
            // asserted first since both digests below are taken with the VST 3 latency.
            ASSERT_EQ(static_cast<uint32_t>(lv2.latency), vst.latency());
            EXPECT_EQ(digest(a, vst.latency()), digest(b, vst.latency())) << "block " << block;
            EXPECT_EQ(a, b) << "block " << block;
        }
    }
}

// The reference table of the VST 3 build: its rows with fixed settings (an
// LV2 host changes values only between run calls), stereo rows through the
// stereo plug-in and mono rows through the mono one, in the table's blocks,
// through both modules.
TEST(Lv2Audio, TheReferenceRowsGiveTheVst3ModulesDigests) {
    ASSERT_TRUE(vst3Module()) << VESK_BUNDLE;
    int rendered = 0, mono = 0;
    for (const golden::Row& row : golden::rows()) {
        if (!row.points.empty()) continue;
        SCOPED_TRACE(row.name);
        const int frames = golden::framesOf(row);
        const size_t ch = static_cast<size_t>(row.channels);
        // Both main channels are generated even for a mono row, which then uses channel 0 alone.
        std::vector<float> main[2] = {golden::Signal::channel(row.rate, frames, 0),
                                      golden::Signal::channel(row.rate, frames, 1)};
        // The key takes signal channels 2 and 3, so it differs from the main input. For a
        // left-only key the right channel is silence.
        std::vector<float> keys[2] = {golden::Signal::channel(row.rate, frames, 2),
                                      row.key == golden::Key::leftOnly
                                          ? std::vector<float>(static_cast<size_t>(frames), 0.0f)
                                          : golden::Signal::channel(row.rate, frames, 3)};
        // Interleaved by frame: channel c of frame i is at ch * i + c, so in a stereo row the
        // right sample of frame 3 is at 7.
        std::vector<float> in(ch * static_cast<size_t>(frames)), key;
        for (int i = 0; i < frames; ++i)
            for (size_t c = 0; c < ch; ++c) in[ch * i + c] = main[c][i];
        const bool withKey = row.key != golden::Key::none;
        if (withKey) {
            // The key has two channels whatever the row's channel count, as the mono plug-in also
            // has a stereo key.
            key.resize(2 * static_cast<size_t>(frames));
            for (int i = 0; i < frames; ++i) key[2 * i] = keys[0][i], key[2 * i + 1] = keys[1][i];
        }
        Values values;
        for (const golden::Value& v : row.values) values.emplace_back(v.index, v.normalized);
        // The LV2 key ports drive the detector while External S/C is ON.
        Values lv2Values = values;
        // Only the LV2 copy gets the switch; the VST 3 instance below receives the row's own
        // values and learns of the key through withKey.
        if (withKey) lv2Values.emplace_back(kExternalSc, 1.0);

        Instance lv2(row.rate, false, row.channels == 2 ? vesk::lv2::kStereo : vesk::lv2::kMono);
        ASSERT_TRUE(lv2);
        lv2.set(lv2Values);
        lilv_instance_activate(lv2.instance);
        const std::vector<float> a = lv2.render(in, key, static_cast<size_t>(row.block));
        Vst3Instance vst(row.rate, values, withKey, row.block, row.channels);
        const std::vector<float> b = vst.render(in, key, static_cast<size_t>(row.block));
        // First index 0 for LV2 and 1 for VST 3, second index the channel, since the digest takes
        // separate channels. In a mono row the second vector stays empty.
        std::vector<float> split[2][2];
        for (size_t c = 0; c < ch; ++c) {
            split[0][c].resize(static_cast<size_t>(frames));
            split[1][c].resize(static_cast<size_t>(frames));
            for (int i = 0; i < frames; ++i) split[0][c][i] = a[ch * i + c], split[1][c][i] = b[ch * i + c];
        }
        EXPECT_EQ(golden::digestOf(split[0], row.channels), golden::digestOf(split[1], row.channels));
        EXPECT_EQ(static_cast<uint32_t>(lv2.latency), vst.latency());
        ++rendered;
        if (row.channels == 1) ++mono;
    }
    // Without these floors the test would pass with nothing compared if every row were skipped,
    // for instance because all had automation points.
    EXPECT_GE(rendered, 20);
    EXPECT_GE(mono, 3);
}

TEST(Lv2Audio, TheRowsAreAllDifferent) {
    // Guards the comparison above against settings that do nothing.
    std::vector<uint64_t> seen;
    for (const Row& row : rows()) {
        // Rows at other rates get a different input and would differ for that reason alone. At one
        // rate, a different digest can only come from the settings or the key.
        if (row.rate != 48000.0) continue;
        Instance lv2(48000.0, false);
        lv2.set(row.values);
        lilv_instance_activate(lv2.instance);
        const uint64_t d = digest(lv2.render(
            programme(48000.0, 0.3), row.key ? programme(48000.0, 0.3, 1.3) : std::vector<float>(), 256));
        // Compared with every earlier digest, so each pair is checked once. The 48 kHz defaults
        // are among them, so a row whose settings had no effect would match that one.
        for (uint64_t s : seen) EXPECT_NE(d, s) << row.name;
        seen.push_back(d);
    }
}

TEST(Lv2Audio, LatencyOfTheOversamplingFactorOnTheRunThatTakesIt) {
    Instance p(48000.0);
    const std::vector<float> in = programme(48000.0, 0.05);
    p.render(in, {}, 256);
    EXPECT_EQ(p.latency, 0.0f);
    // Taken from the VST 3 module for the normalized values 0, 0.5 and 1, so no latency figure is
    // written down here.
    uint32_t expected[3] = {0, 0, 0};
    for (int f = 0; f < 3; ++f) {
        Vst3Instance v(48000.0, {{kOversampling, f * 0.5}}, false);
        expected[f] = v.latency();
    }
    EXPECT_GT(expected[1], 0u);
    EXPECT_GT(expected[2], expected[1]);
    // The order covers a step up, a drop to no oversampling and a jump straight to the highest
    // factor.
    for (int f : {1, 2, 0, 2}) {
        p.set(kOversampling, f * 0.5);
        // 64 stereo frames in a block of 64 make a single run, so the latency must be right on the
        // very run that first sees the new value.
        p.render(std::vector<float>(in.begin(), in.begin() + 2 * 64), {}, 64);
        EXPECT_EQ(p.latency, static_cast<float>(expected[f])) << f;
    }
    // A run of no frames, as hosts make to learn the latency, takes the value.
    for (int f : {1, 0, 2}) {
        // The loop above ended at factor 2, so each of these three steps is a real change and a
        // stale latency would show.
        p.set(kOversampling, f * 0.5);
        lilv_instance_run(p.instance, 0);
        EXPECT_EQ(p.latency, static_cast<float>(expected[f])) << f;
    }
}

TEST(Lv2Audio, APortChangedBetweenRunsActsFromTheNextSample) {
    const double rate = 48000.0;
    const std::vector<float> in = programme(rate, 0.4);
    // The cut lies in a loud stretch of the programme, where the compressor works.
    const size_t block = 300, cut = 30 * block;
    const Values start = {{kThreshold, 0.25}, {kRatio, 0.5}};
    // Renders up to the cut, applies the change and renders the rest on the same instance, so its
    // envelope carries over. It is generic to serve both formats. Offsets are doubled because the
    // samples are interleaved stereo: frame 9000 starts at 18000.
    auto automated = [&](auto& instance, auto setter) {
        std::vector<float> head(in.begin(), in.begin() + 2 * cut), tail(in.begin() + 2 * cut, in.end());
        std::vector<float> out = instance.render(head, {}, block);
        setter();
        std::vector<float> rest = instance.render(tail, {}, block);
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    };
    Instance still(rate, false), moved(rate, false);
    still.set(start);
    moved.set(start);
    lilv_instance_activate(still.instance);
    lilv_instance_activate(moved.instance);
    const std::vector<float> a = still.render(in, {}, block);
    const std::vector<float> b = automated(moved, [&] { moved.set(kMakeupGain, 0.5); });
    ASSERT_EQ(a.size(), b.size());
    // Starts at the end, so two identical renders give a frame past the cut and fail below.
    size_t first = a.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            first = i;
            break;
        }
    // Halving turns a sample index into a frame: 18000 and 18001 both give 9000. An earlier frame
    // would mean the change leaked backwards, a later one that it was delayed.
    EXPECT_EQ(first / 2, cut) << "first changed frame";

    // The VST 3 module given the same change between two process calls.
    Vst3Instance vst(rate, start, false);
    const std::vector<float> c = automated(vst, [&] { vst.set(kMakeupGain, 0.5); });
    EXPECT_EQ(b, c);
}

TEST(Lv2Audio, HostilePortValuesAreSnappedOrRefused) {
    struct Case {
        int index;
        // The raw value written to the port, not a normalized one.
        float port;
        double expected;  // normalized value in use afterwards
    };
    const float nan = std::nanf(""), inf = INFINITY;
    // Values out of range go to the nearest end and values between positions to the nearest
    // position. For oversampling, port values 1, 2 and 3 give 0, 0.5 and 1, so 2.6 goes to 3 and
    // reads back as 1.0, while 0 and 4 end at 0.0 and 1.0.
    const std::vector<Case> cases = {
        {kThreshold, 100.0f, 1.0},
        {kThreshold, -1e30f, 0.0},
        {kAttack, 7.0f, 0.6666666666666666},
        {kAttack, 2.0f, kThird},
        {kRelease, 1000.0f, 1.0},
        {kRelease, 5.99f, 0.9166666666666666},
        {kRatio, 7.5f, 0.5833333333333334},
        {kSidechainHpf, 12.0f, 0.0},
        {kSidechainHpf, -3.0f, 0.0},
        {kMix, 250.0f, 1.0},
        {kOversampling, 3.0f, 1.0},
        {kOversampling, 0.99f, 0.0},
        {kOversampling, 1.0f, 0.0},
        {kOversampling, 2.0f, 0.5},
        {kOversampling, 2.6f, 1.0},
        // The factor 0, 2, 4 of earlier descriptions (stored sessions).
        {kOversampling, 0.0f, 0.0},
        {kOversampling, 4.0f, 1.0},
        {kBypass, 0.3f, 0.0},
        {kCompressor, 0.7f, 1.0},
        {kMakeupExtension, 99.0f, 1.0},
        {kMakeupGain, -40.0f, 0.0},
        // Not finite: refused, the previous value stays.
        {kThreshold, nan, 0.25},
        {kThreshold, inf, 0.25},
        {kThreshold, -inf, 0.25},
        {kRelease, nan, kThird},
        {kBypass, nan, 0.0},
    };
    const std::vector<float> in = programme(48000.0, 0.02);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " port " << c.port);
        Instance p(48000.0);
        // These two are the previous values that the refused cases expect to find again. The
        // render after them makes the plug-in take them before the hostile value arrives.
        p.set(kThreshold, 0.25);
        p.set(kRelease, kThird);
        p.render(in, {}, 128);
        // Written straight into the port's storage, past the conversion from normalized values
        // that set does.
        p.control[c.index] = c.port;
        const std::vector<float> out = p.render(in, {}, 128);
        for (float s : out) ASSERT_TRUE(std::isfinite(s));
        // The saved state tells which value the plug-in is using; the port itself still holds what
        // the host wrote.
        const std::vector<double> values = savedValues(p);
        ASSERT_EQ(values.size(), size_t(kCount));
        EXPECT_EQ(values[c.index], c.expected);
    }
}

TEST(Lv2Audio, NonFiniteAudioInIsSilencedNotSpread) {
    Instance p(48000.0);
    // The highest factor puts the oversampling stage in the path, where a bad sample kept in a
    // filter's history would reach many later outputs.
    p.set(kOversampling, 1.0);
    std::vector<float> in = programme(48000.0, 0.1);
    // A step of 7 is odd, so the bad samples alternate between left and right. Sample 0 is
    // infinite, 7 and 14 are NaN, 21 is infinite again.
    for (size_t i = 0; i < in.size(); i += 7) in[i] = (i % 3) ? NAN : INFINITY;
    const std::vector<float> out = p.render(in, {}, 256);
    for (float s : out) ASSERT_TRUE(std::isfinite(s));
    EXPECT_TRUE(std::isfinite(p.gainReduction));
}

// --- state ---------------------------------------------------------------------------------

const Values kSession = {
    {kThreshold, 0.37}, {kAttack, kThird},          {kRelease, 1.0}, {kRatio, 0.5}, {kMix, 0.25},
    {kMakeupGain, 1.0}, {kMakeupExtension, kThird}, {kMixLock, 1.0}};

TEST(Lv2State, SavesTheVst3ModulesStreamForTheSameSettings) {
    for (const Values& values : {Values{}, kSession}) {
        Instance lv2(48000.0);
        lv2.set(values);
        // The ports are read during run, so a short render has to come before the save.
        lv2.render(programme(48000.0, 0.01), {}, 64);
        const std::vector<uint8_t> a = lv2.save();
        EXPECT_EQ(lv2.savedType, lv2.urids(LV2_ATOM__Chunk));
        Vst3Instance vst(48000.0, {}, false);
        // The VST 3 module given the values as a float port carries them.
        for (auto& [i, v] : values)
            vst.set(i, zovador::valid(
                           i, vesk::lv2::fromPortValue(i, static_cast<float>(vesk::lv2::portValue(i, v)))));
        EXPECT_EQ(a, vst.state());
        // The defaults leave the extension at zero and fit in 8 + 12 * 8 = 104 bytes. The session
        // sets it, which adds a thirteenth double and gives 112.
        EXPECT_EQ(a.size(), values.empty() ? 104u : 112u);
    }
}

TEST(Lv2State, RoundTripRestoresExactlyAndPortsThatDidNotMoveKeepIt) {
    // A stream from the VST 3 module with a continuous value no float port
    // carries exactly.
    Vst3Instance vst(48000.0, kSession, false);
    const std::vector<uint8_t> stream = vst.state();
    Instance lv2(48000.0);
    ASSERT_EQ(lv2.restore(stream), LV2_STATE_SUCCESS);
    // The host puts the ports where the restored values are.
    double values[kCount];
    ASSERT_TRUE(zovador::decodeState(stream.data(), stream.size(), values));
    // set goes through a float port, so a value such as 0.37 arrives slightly off from the
    // restored double.
    for (int i = 0; i < kCount; ++i) lv2.set(i, values[i]);
    lv2.render(programme(48000.0, 0.01), {}, 64);
    // Holds only if a port standing where the restored value puts it counts as not moved. Taking
    // the port's float as a new value would change the low bits of the saved double.
    EXPECT_EQ(lv2.save(), stream);

    // And the audio is the VST 3 module's with that state.
    const std::vector<float> in = programme(48000.0, 0.3);
    // Restored and given its ports before activation, so the first sample already runs with the
    // session's settings.
    Instance fresh(48000.0, false);
    ASSERT_EQ(fresh.restore(stream), LV2_STATE_SUCCESS);
    for (int i = 0; i < kCount; ++i) fresh.set(i, values[i]);
    lilv_instance_activate(fresh.instance);
    Vst3Instance ref(48000.0, {}, false);
    ASSERT_EQ(ref.load(stream), kResultOk);
    EXPECT_EQ(fresh.render(in, {}, 256), ref.render(in, {}, 256));
}

TEST(Lv2State, ABadStreamIsRefusedAndChangesNothing) {
    Vst3Instance vst(48000.0, kSession, false);
    const std::vector<uint8_t> good = vst.state();
    // The damaged copies below rely on the longer form: cutting it to 104 bytes must leave a
    // stream too short for its version.
    ASSERT_EQ(good.size(), 112u);
    auto withValue = [&](int index, double v) {
        std::vector<uint8_t> s = good;
        // Value number index starts at byte 8 + 8 * index, after the header; index 2, for example,
        // is at byte 24.
        std::memcpy(s.data() + 8 + 8 * index, &v, 8);
        return s;
    };
    std::vector<uint8_t> extra = good, shortened = good, version3 = good, magic = good, v2short = good;
    extra.push_back(0);
    shortened.pop_back();
    version3[4] = 3;
    magic[0] = 0x32;
    // The length of a version one stream under a version two header, so a check of the length
    // alone would accept it.
    v2short.resize(104);
    const std::vector<std::vector<uint8_t>> bad = {extra,
                                                   shortened,
                                                   version3,
                                                   magic,
                                                   v2short,
                                                   withValue(kThreshold, 1.5),
                                                   withValue(kAttack, NAN),
                                                   withValue(kMix, -0.25),
                                                   std::vector<uint8_t>(),
                                                   std::vector<uint8_t>(good.begin(), good.begin() + 7)};
    Instance lv2(48000.0);
    // Taken once from the untouched instance. Every refused stream must leave exactly these bytes,
    // so a decoder that applied values before finding the bad one would be caught.
    const std::vector<uint8_t> before = lv2.save();
    for (size_t k = 0; k < bad.size(); ++k) {
        EXPECT_NE(lv2.restore(bad[k]), LV2_STATE_SUCCESS) << k;
        EXPECT_EQ(lv2.save(), before) << k;
    }
    // The right bytes under another type are refused as well.
    EXPECT_EQ(lv2.restore(good, lv2.urids(LV2_ATOM__String)), LV2_STATE_ERR_BAD_TYPE);
    EXPECT_EQ(lv2.save(), before);
}

TEST(Lv2State, AVersionOneStreamClearsTheExtensionAndSnapsStoredPositions) {
    Instance lv2(48000.0);
    // The extension is first given a value other than zero and taken by a run; otherwise its
    // clearing could not be seen.
    lv2.set(kMakeupExtension, 0.5);
    lv2.render(programme(48000.0, 0.01), {}, 64);
    double values[kCount];
    for (int i = 0; i < kCount; ++i) values[i] = zovador::defaults[i];
    values[kAttack] = 0.1;  // between positions: loads as 1/6
    values[kMakeupExtension] = 0.0;
    uint8_t bytes[zovador::kStateMaxBytes];
    const size_t n = zovador::encodeState(values, bytes);
    // A zero extension makes the encoder choose the shorter version one form, which is the one
    // this test needs.
    ASSERT_EQ(n, 104u);
    ASSERT_EQ(lv2.restore(std::vector<uint8_t>(bytes, bytes + n)), LV2_STATE_SUCCESS);
    // Read with no run after the restore, so the values are those the restore put in place and not
    // the ports, where the extension is still at 0.5.
    const std::vector<double> after = savedValues(lv2);
    ASSERT_EQ(after.size(), size_t(kCount));
    EXPECT_EQ(after[kMakeupExtension], 0.0);
    // Attack positions are a sixth apart: 0.1 * 6 = 0.6 rounds to 1, which gives 1/6.
    EXPECT_EQ(after[kAttack], 0.16666666666666666);
}

TEST(Lv2State, LilvSavesAndRestoresASessionThroughTheHostPath) {
    Instance a(48000.0);
    a.set(kSession);
    a.render(programme(48000.0, 0.01), {}, 64);
    // lilv asks for each control port by symbol. The pointer returned refers to the instance's own
    // port storage, so that instance must outlive the call; an unknown symbol gives null.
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
    LilvState* state =
        lilv_state_new_from_instance(world().plugin, a.instance, &a.urids.map, nullptr, nullptr, nullptr,
                                     nullptr, getValue, &a, LV2_STATE_IS_POD, nullptr);
    ASSERT_NE(state, nullptr);
    Instance b(48000.0);
    // The counterpart for restoring: copies the value into the port of that symbol and ignores any
    // whose size is not that of a float.
    auto setValue = [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
        auto* self = static_cast<Instance*>(data);
        for (int i = 0; i < kCount; ++i)
            if (std::strcmp(symbol, vesk::lv2::kParamSymbols[i]) == 0 && size == sizeof(float))
                std::memcpy(&self->control[i], value, sizeof(float));
    };
    // lilv maps the state's URIDs through the map it was made with.
    b.urids.ids = a.urids.ids;
    // Sets the ports through setValue and hands the stored stream to the plug-in's restore, so b
    // receives both halves of the session.
    lilv_state_restore(state, b.instance, setValue, &b, 0, nullptr);
    lilv_state_free(state);
    EXPECT_EQ(b.save(), a.save());
    // Ports and state together give the audio of the session's settings.
    Instance c(48000.0);
    c.set(kSession);
    const std::vector<float> in = programme(48000.0, 0.2);
    // c gets the settings through its ports alone, so b must sound like an instance that never
    // went through a restore.
    EXPECT_EQ(b.render(in, {}, 128), c.render(in, {}, 128));
}

}  // namespace
}  // namespace lv2test
