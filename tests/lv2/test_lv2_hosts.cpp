// What hosts that offer or route little meet: the key ports left unconnected
// (next to the VST 3 module with its key bus inactive), an instance without
// urid:map, and Debian's lv2apply, which offers no feature at all.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "lv2_host.h"
#include "params/state_codec.h"
#include "vst3_render.h"

namespace lv2test {
namespace {

using namespace VeskTarrow;
namespace fs = std::filesystem;

const testing::Environment* const unloading = testing::AddGlobalTestEnvironment(new UnloadModules);

double maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return INFINITY;
    double d = 0.0;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(double(a[i]) - double(b[i])));
    return d;
}

// --- the key input, both formats side by side -------------------------------------------

// How the host treats the key, in each format's terms.
enum class Key {
    routed,       // VST 3: bus active, a signal on it; LV2: both key ports connected to it
    leftOnly,     // VST 3: bus active, the left key on both channels; LV2: key_l alone connected
    unconnected,  // VST 3: bus inactive; LV2: the key ports left unconnected
    silent,       // VST 3: bus active, silence on it; LV2: both key ports connected to silence
};

struct KeyRow {
    const char* name;
    Key key;
    int channels;
};

TEST(KeyInput, BothFormatsAgreeWhereTheHostCanTellThePlugIn) {
    const KeyRow rows[] = {
        {"key routed", Key::routed, 2},
        {"key routed (mono)", Key::routed, 1},
        {"one key port connected", Key::leftOnly, 2},
        {"key bus inactive / ports unconnected", Key::unconnected, 2},
        {"key bus inactive / ports unconnected (mono)", Key::unconnected, 1},
        {"key silent", Key::silent, 2},
        {"key silent (mono)", Key::silent, 1},
    };
    const double rate = 48000.0;
    const Values on = {{kThreshold, 0.0}, {kRatio, 0.5}, {kExternalSc, 1.0}};
    const Values off = {{kThreshold, 0.0}, {kRatio, 0.5}};
    const std::vector<float> stereo = programme(rate, 0.5);
    // A key unlike the main input, its loud and quiet parts where the main
    // input has the others: compression follows one or the other.
    std::vector<float> signal = programme(rate, 0.5, 2.1);
    std::rotate(signal.begin(), signal.begin() + 2 * 3000, signal.end());
    for (const KeyRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<float> in = stereo;
        if (row.channels == 1) {
            in.resize(stereo.size() / 2);
            for (size_t i = 0; i < in.size(); ++i) in[i] = stereo[2 * i];
        }
        std::vector<float> key = row.key == Key::silent ? std::vector<float>(signal.size(), 0.0f) : signal;
        if (row.key == Key::leftOnly)
            for (size_t i = 0; i < key.size(); i += 2) key[i + 1] = key[i];
        const vesk::lv2::Layout& layout = row.channels == 2 ? vesk::lv2::kStereo : vesk::lv2::kMono;

        Vst3Instance vst(rate, on, row.key != Key::unconnected, 256, row.channels);
        const std::vector<float> a = vst.render(in, key, 256);

        Instance lv2(rate, false, layout);
        ASSERT_TRUE(lv2);
        lv2.set(on);
        if (row.key == Key::unconnected || row.key == Key::leftOnly)
            lilv_instance_connect_port(lv2.instance, layout.key[1], nullptr);
        if (row.key == Key::unconnected) lilv_instance_connect_port(lv2.instance, layout.key[0], nullptr);
        lilv_instance_activate(lv2.instance);
        // The LV2 host's key buffers carry the right channel of `signal` even
        // where only key_l is connected: it must not be heard.
        const std::vector<float> b = lv2.render(in, row.key == Key::leftOnly ? signal : key, 256);
        EXPECT_EQ(maxDifference(a, b), 0.0);

        // And what each case means: the detector on the main input when
        // nothing feeds the key, on the key otherwise.
        Vst3Instance mainDetector(rate, off, false, 256, row.channels);
        const double fromMain = maxDifference(b, mainDetector.render(in, {}, 256));
        if (row.key == Key::unconnected)
            EXPECT_EQ(fromMain, 0.0);
        else
            EXPECT_GT(fromMain, 0.01);
    }
}

TEST(KeyInput, APortDisconnectedWhileRunningHandsTheDetectorBackToTheMainInput) {
    const double rate = 48000.0;
    const Values on = {{kThreshold, 0.0}, {kExternalSc, 1.0}};
    Instance lv2(rate, true);
    ASSERT_TRUE(lv2);
    lv2.set(on);
    const std::vector<float> in = programme(rate, 0.2);
    lv2.render(in, programme(rate, 0.2, 2.1), 256);
    lilv_instance_connect_port(lv2.instance, vesk::lv2::kStereo.key[0], nullptr);
    lilv_instance_connect_port(lv2.instance, vesk::lv2::kStereo.key[1], nullptr);
    Instance fresh(rate, true);
    fresh.set({{kThreshold, 0.0}});
    fresh.render(in, {}, 256);
    // Both now hear the main input; their envelopes meet within the second.
    const std::vector<float> more = programme(rate, 1.0, 0.4);
    const std::vector<float> a = lv2.render(more, {}, 256), b = fresh.render(more, {}, 256);
    const std::vector<float> tailA(a.end() - 9600, a.end()), tailB(b.end() - 9600, b.end());
    EXPECT_LT(maxDifference(tailA, tailB), 1e-4);
}

// --- stepped ports read as integer ports ---------------------------------------------------

std::string text(int index, double normalized) {
    wchar_t wide[128] = {};
    zovador::format(index, normalized, wide, 128);
    std::string out;
    for (const wchar_t* p = wide; *p; ++p) out += static_cast<char>(*p < 128 ? *p : '?');
    return out;
}

// A host that reads a port marked lv2:integer (or lv2:toggled) offers every
// integer of its range, in an integer box (Qtractor, say). Each of those must
// be one of the control's positions, and the plug-in must run the position
// the host shows for it. A stepped port that is not read as integers offers
// its scale points.
TEST(SteppedPorts, AHostThatOffersTheIntegersOfTheRangeOffersOnlyPositions) {
    LilvWorld* w = world().world;
    LilvNode* integer = lilv_new_uri(w, LV2_CORE__integer);
    LilvNode* toggled = lilv_new_uri(w, LV2_CORE__toggled);
    LilvNode* enumeration = lilv_new_uri(w, LV2_CORE__enumeration);
    const LilvPlugin* plugin = world().plugin;
    int integerPorts = 0;
    for (int i = 0; i < kCount; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, vesk::lv2::paramPort(i));
        const bool asIntegers =
            lilv_port_has_property(plugin, port, integer) || lilv_port_has_property(plugin, port, toggled);
        const bool stepped = asIntegers || lilv_port_has_property(plugin, port, enumeration);
        if (!stepped) continue;
        SCOPED_TRACE(vesk::lv2::kParamSymbols[i]);
        std::map<float, std::string> points;
        LilvScalePoints* sp = lilv_port_get_scale_points(plugin, port);
        LILV_FOREACH(scale_points, it, sp) {
            const LilvScalePoint* p = lilv_scale_points_get(sp, it);
            points[lilv_node_as_float(lilv_scale_point_get_value(p))] =
                lilv_node_as_string(lilv_scale_point_get_label(p));
        }
        lilv_scale_points_free(sp);
        ASSERT_FALSE(points.empty());
        if (!asIntegers) {
            // Offered as its scale points; a host cannot take it for integers.
            bool fractions = false;
            for (auto& [v, label] : points) fractions = fractions || v != std::round(v);
            EXPECT_TRUE(fractions) << "an enumeration of whole numbers that is not marked integer";
            continue;
        }
        ++integerPorts;
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port, &def, &min, &max);
        ASSERT_TRUE(min && max);
        const int lo = static_cast<int>(std::ceil(lilv_node_as_float(min)));
        const int hi = static_cast<int>(std::floor(lilv_node_as_float(max)));
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
        for (int v = lo; v <= hi; ++v) {
            SCOPED_TRACE(v);
            const auto point = points.find(static_cast<float>(v));
            EXPECT_NE(point, points.end()) << "the host offers " << v << ", which is no position";
            // What the plug-in runs at that port value, read back from its state.
            Instance p(48000.0);
            ASSERT_TRUE(p);
            p.control[i] = static_cast<float>(v);
            lilv_instance_run(p.instance, 0);
            double values[kCount];
            const std::vector<uint8_t> state = p.save();
            ASSERT_TRUE(zovador::decodeState(state.data(), state.size(), values));
            if (point != points.end()) {
                EXPECT_EQ(text(i, values[i]), point->second);
            }
        }
    }
    EXPECT_GE(integerPorts, 5) << "Oversampling and the four switches";
    lilv_node_free(enumeration);
    lilv_node_free(toggled);
    lilv_node_free(integer);
}

// --- a host without urid:map ------------------------------------------------------------

LV2_State_Status storeNothing(LV2_State_Handle, uint32_t, const void*, size_t, uint32_t, uint32_t) {
    return LV2_STATE_SUCCESS;
}
const void* retrieveNothing(LV2_State_Handle, uint32_t, size_t*, uint32_t*, uint32_t*) { return nullptr; }

TEST(WithoutUridMap, ThePlugInRunsOnItsPortsAndOnlyTheStateIsRefused) {
    for (const vesk::lv2::Layout* layout : {&vesk::lv2::kStereo, &vesk::lv2::kMono}) {
        SCOPED_TRACE(layout->uri);
        const LilvPlugin* plugin = world().of(*layout);
        // No feature list at all, and an empty one.
        LilvInstance* bare = lilv_plugin_instantiate(plugin, 48000.0, nullptr);
        ASSERT_NE(bare, nullptr);
        lilv_instance_free(bare);

        Instance without(48000.0, false, *layout, false);
        ASSERT_TRUE(without);
        Instance with(48000.0, false, *layout);
        const Values settings = {{kThreshold, 0.25}, {kRatio, 0.5}, {kOversampling, 0.5}, {kMix, 0.5}};
        without.set(settings);
        with.set(settings);
        lilv_instance_activate(without.instance);
        lilv_instance_activate(with.instance);
        std::vector<float> in = programme(48000.0, 0.3);
        if (layout->channels == 1) in.resize(in.size() / 2);
        EXPECT_EQ(without.render(in, {}, 200), with.render(in, {}, 200));
        EXPECT_EQ(without.latency, with.latency);
        EXPECT_GT(without.gainReduction, 0.0f);

        LV2_Handle h = lilv_instance_get_handle(without.instance);
        EXPECT_EQ(without.state->save(h, &storeNothing, nullptr, 0, nullptr), LV2_STATE_ERR_NO_FEATURE);
        EXPECT_EQ(without.state->restore(h, &retrieveNothing, nullptr, 0, nullptr), LV2_STATE_ERR_NO_FEATURE);
    }
}

// --- Debian's lv2apply --------------------------------------------------------------------

struct Ran {
    int code = -1;
    std::string out;
};

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Ran run(const std::string& command) {
    Ran r;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    const int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1);
    return r;
}

bool writeFloatWav(const fs::path& path, int rate, int channels, const std::vector<float>& data) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const sf_count_t frames = static_cast<sf_count_t>(data.size() / static_cast<size_t>(channels));
    const bool ok = sf_writef_float(f, data.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

std::vector<float> readWav(const fs::path& path, int& channels) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> out;
    channels = 0;
    if (!f) return out;
    channels = info.channels;
    out.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    sf_readf_float(f, out.data(), info.frames);
    sf_close(f);
    return out;
}

TEST(Lv2Apply, RendersThePlugInAsVeskRenderDoes) {
#ifdef VESK_SANITIZED_MODULES
    GTEST_SKIP() << "lv2apply cannot load the sanitizer build's module";
#endif
    if (run("command -v lv2apply").code != 0) GTEST_SKIP() << "lv2apply (lilv-utils) is not installed";
    const fs::path work = fs::path(VESK_LV2_HOSTS_WORK) / "lv2apply";
    fs::remove_all(work);
    fs::create_directories(work);
    const int rate = 48000;
    const std::vector<float> stereo = programme(rate, 1.0);
    const size_t frames = stereo.size() / 2;
    // lv2apply feeds the file's channels to the audio inputs in port order:
    // in_l, in_r, key_l, key_r (the key is not in use here).
    std::vector<float> four(frames * 4);
    for (size_t i = 0; i < frames; ++i) {
        four[4 * i] = stereo[2 * i];
        four[4 * i + 1] = stereo[2 * i + 1];
        four[4 * i + 2] = stereo[2 * i + 1];
        four[4 * i + 3] = stereo[2 * i];
    }
    ASSERT_TRUE(writeFloatWav(work / "in4.wav", rate, 4, four));
    ASSERT_TRUE(writeFloatWav(work / "in2.wav", rate, 2, stereo));

    // The same settings as port values and as the plug-in's texts.
    struct Setting {
        const char* symbol;
        const char* port;
        const char* text;
    };
    const Setting settings[] = {
        {"threshold", "-6", "Threshold=-6 dB"}, {"ratio", "4", "Ratio=4:1"},
        {"attack", "3", "Attack=3 ms"},         {"release", "0.3", "Release=.3 s"},
        {"mix", "80", "Dry/Wet Mix=80%"},       {"makeup_gain", "3", "Makeup Gain=+3 dB"},
    };
    std::string apply = "LV2_PATH=" + quote(fs::path(VESK_LV2_BUNDLE).parent_path().string()) + " lv2apply";
    std::string render = quote(VESK_RENDER_TOOL) + " --plugin " + quote(VESK_BUNDLE);
    for (const Setting& s : settings) {
        apply += std::string(" -c ") + s.symbol + " " + s.port;
        render += " --set " + quote(s.text);
    }
    apply += " -i " + quote((work / "in4.wav").string()) + " -o " + quote((work / "lv2apply.wav").string()) +
             " " + VESK_LV2_URI;
    render += " " + quote((work / "in2.wav").string()) + " " + quote((work / "vesk-render.wav").string());
    const Ran a = run(apply);
    ASSERT_EQ(a.code, 0) << apply << "\n" << a.out;
    const Ran b = run(render);
    ASSERT_EQ(b.code, 0) << render << "\n" << b.out;

    int ca = 0, cb = 0;
    const std::vector<float> x = readWav(work / "lv2apply.wav", ca);
    const std::vector<float> y = readWav(work / "vesk-render.wav", cb);
    ASSERT_EQ(ca, 2);
    ASSERT_EQ(cb, 2);
    ASSERT_EQ(x.size(), stereo.size());
    EXPECT_LE(maxDifference(x, y), 1e-6);
    // It did compress: the output is not the input scaled.
    EXPECT_GT(maxDifference(x, stereo), 0.05);
}

}  // namespace
}  // namespace lv2test
