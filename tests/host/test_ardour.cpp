// The plug-in in a real host: Ardour 7, headless, through its Lua
// interpreter on the dummy audio back end, with a private home and
// configuration and the plug-in path pointed at this build's bundle. Ardour's
// own scanner indexes the bundle; a session records a clip from the back
// end's generator onto a stereo track, inserts the plug-in, sets it up and is
// saved; a second run reopens it, bounces the clip through the plug-in, loads
// a factory preset and bounces again. The bounces must equal vesk-render's
// output for the same input and settings.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kLua = "ardour7-lua";
const char* const kScanner = "/usr/lib/ardour7/ardour-vst3-scanner";
const char* const kPreset = "Parallel Crush";
const double kSeconds = 3.0;
const int64_t kPreroll = 24000;  // frames of silence before the clip in vesk-render

// What the session sets, as Ardour's plain values and as the plug-in's texts
// for vesk-render.
struct Setting {
    const char* title;
    double plain;
    const char* text;
};
const Setting kSettings[] = {
    {"Threshold", -6.0, "-6 dB"}, {"Ratio", 4.0, "4:1"},         {"Attack", 3.0, "3 ms"},
    {"Release", 0.3, ".3 s"},     {"Makeup Gain", 3.0, "+3 dB"}, {"Sidechain HPF", 80.0, "80 Hz"},
    {"Dry/Wet Mix", 80.0, "80%"}, {"Oversampling", 2.0, "2x"},
};

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Run {
    int code = -1;
    std::string out;
};

Run run(const std::string& command) {
    Run r;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0) r.out.append(buffer, n);
    const int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool onPath(const std::string& tool) { return run("command -v " + quote(tool) + " >/dev/null").code == 0; }

struct Audio {
    int rate = 0, channels = 0;
    std::vector<float> data;  // interleaved
    int64_t frames() const { return channels ? static_cast<int64_t>(data.size()) / channels : 0; }
};

bool readAudio(const fs::path& path, Audio& a) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return false;
    a.rate = info.samplerate;
    a.channels = info.channels;
    a.data.assign(static_cast<size_t>(info.frames * info.channels), 0.f);
    const sf_count_t got = sf_readf_float(f, a.data.data(), info.frames);
    sf_close(f);
    return got == info.frames;
}

bool writeAudio(const fs::path& path, const Audio& a) {
    SF_INFO info{};
    info.samplerate = a.rate;
    info.channels = a.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const bool ok = sf_writef_float(f, a.data.data(), a.frames()) == a.frames();
    return sf_close(f) == 0 && ok;
}

// Two mono files of one source (NAME%L.wav, NAME%R.wav) as one stereo clip.
bool readStereo(const fs::path& folder, const std::string& name, Audio& out, std::string& why) {
    Audio l, r;
    if (!readAudio(folder / (name + "%L.wav"), l) || !readAudio(folder / (name + "%R.wav"), r)) {
        why = "cannot read " + (folder / (name + "%L.wav")).string() + " and its right channel";
        return false;
    }
    if (l.channels != 1 || r.channels != 1 || l.frames() != r.frames()) {
        why = name + ": not two mono files of one length";
        return false;
    }
    out.rate = l.rate;
    out.channels = 2;
    out.data.resize(static_cast<size_t>(2 * l.frames()));
    for (int64_t i = 0; i < l.frames(); ++i) out.data[2 * i] = l.data[i], out.data[2 * i + 1] = r.data[i];
    return true;
}

double maxDifference(const Audio& a, const Audio& b) {
    double m = 0.0;
    for (size_t i = 0; i < std::min(a.data.size(), b.data.size()); ++i)
        m = std::max(m, static_cast<double>(std::fabs(a.data[i] - b.data[i])));
    return m;
}

double peak(const Audio& a) {
    double m = 0.0;
    for (float v : a.data) m = std::max(m, static_cast<double>(std::fabs(v)));
    return m;
}

// Everything one pair of Ardour runs produced.
struct Outcome {
    std::string failure;  // empty when the runs went through
    std::string log;      // what Ardour and the tools printed, run by run
    fs::path work;        // the runs' private home and session
    std::map<std::string, std::map<std::string, double>> values;  // phase -> title -> plain
    std::map<std::string, int> latency;                           // phase -> samples
    std::string found, presetUri;
    int foundCount = 0;              // plug-ins of that name in Ardour's list
    Audio input, reopened, preset;   // the recorded clip and the two bounces
    Audio rendered, renderedPreset;  // vesk-render's output for the same input
};

void parse(const std::string& out, Outcome& o) {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "value") {
            std::string phase, rest;
            words >> phase;
            std::getline(words, rest);
            rest.erase(0, rest.find_first_not_of(' '));
            const auto eq = rest.rfind('=');
            if (eq != std::string::npos)
                o.values[phase][rest.substr(0, eq)] = std::strtod(rest.c_str() + eq + 1, nullptr);
        } else if (kind == "latency") {
            std::string phase;
            int n = -1;
            words >> phase >> n;
            o.latency[phase] = n;
        } else if (kind == "found") {
            std::getline(words, o.found);
            ++o.foundCount;
        } else if (kind == "preset") {
            std::getline(words, o.presetUri);
        }
    }
}

// The plug-in format a session runs: its Ardour type and its bundle.
struct Format {
    const char* type;  // "VST3" or "LV2"
    std::string bundle;
};

Outcome runArdour(const Format& format) {
    Outcome o;
    const bool vst3 = std::string(format.type) == "VST3";
    auto failWith = [&](const std::string& why) {
        o.failure = why;
        return o;
    };
    if (!onPath(kLua) || (vst3 && ::access(kScanner, X_OK) != 0))
        return failWith(std::string(kLua) + " or " + kScanner +
                        " is missing: the Debian package ardour is needed (scripts/setup.sh installs it)");

    // A folder of this process's own: two runs of the test at once (two ctest
    // runs in one build folder, say) must not share a session or a home.
    const fs::path work =
        fs::path(VESK_HOST_WORK) / (std::string(format.type) + "-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(work, ec);
    const fs::path home = work / "home", session = work / "session";
    for (const auto& d : {home / ".config", home / ".cache", home / ".local/share", work / "out"})
        fs::create_directories(d);

    // VST 3 presets where a host looks for the user's: the private home.
    // The LV2 bundle carries its presets itself.
    if (vst3) {
        const fs::path presets = home / ".vst3/presets/Vesk/Vesk Orvo";
        fs::create_directories(presets);
        for (const auto& e : fs::directory_iterator(VESK_PRESET_DIR))
            if (e.path().extension() == ".vstpreset") fs::copy_file(e.path(), presets / e.path().filename());
    }

    // Ardour is pointed at the folder of this build's bundle, and at an
    // empty folder for the other format.
    const fs::path bundle = format.bundle, none = work / "none";
    fs::create_directories(none);
    const std::string envs = "env HOME=" + quote(home.string()) +
                             " XDG_CONFIG_HOME=" + quote((home / ".config").string()) +
                             " XDG_CACHE_HOME=" + quote((home / ".cache").string()) +
                             " XDG_DATA_HOME=" + quote((home / ".local/share").string()) +
                             " VST3_PATH=" + quote((vst3 ? bundle.parent_path() : none).string()) +
                             " LV2_PATH=" + quote((vst3 ? none : bundle.parent_path()).string()) +
                             " DISPLAY= JACK_NO_START_SERVER=1 ";

    // Ardour's VST 3 scanner runs out of process and indexes the bundle into
    // the plug-in cache of the private home, as the GUI does on a rescan.
    // LV2 bundles are read by Ardour itself when it starts.
    if (vst3) {
        const Run scan = run(envs + "LD_LIBRARY_PATH=/usr/lib/ardour7 timeout -k 5 60 " + quote(kScanner) +
                             " -f " + quote(bundle.string()));
        o.log += "--- scanner (exit " + std::to_string(scan.code) + ")\n" + scan.out;
        if (scan.code != 0) return failWith("Ardour's VST 3 scanner failed on the bundle");
    }

    std::string settings;
    for (const auto& s : kSettings) {
        if (!settings.empty()) settings += ";";
        char value[64];
        std::snprintf(value, sizeof(value), "%.17g", s.plain);
        settings += std::string(s.title) + "=" + value;
    }
    const std::string session_env = envs + "VESK_SESSION_DIR=" + quote(session.string()) +
                                    " VESK_SESSION_NAME=host VESK_PLUGIN_TYPE=" + std::string(format.type) +
                                    " VESK_PLUGIN_NAME='Vesk Orvo'" + " VESK_SETTINGS=" + quote(settings) +
                                    " VESK_PRESET=" + quote(kPreset) +
                                    " VESK_SECONDS=" + std::to_string(kSeconds) + " ";
    const std::string lua = "timeout -k 5 180 " + std::string(kLua) + " " + quote(VESK_HOST_SCRIPT);

    o.work = work;
    const Run create = run(session_env + "VESK_PHASE=create " + lua);
    o.log += "--- create (exit " + std::to_string(create.code) + ")\n" + create.out;
    parse(create.out, o);
    if (create.code != 0 || create.out.find("Error:") != std::string::npos)
        return failWith("the session could not be created");
    const Run reopen = run(session_env + "VESK_PHASE=reopen " + lua);
    o.log += "--- reopen (exit " + std::to_string(reopen.code) + ")\n" + reopen.out;
    parse(reopen.out, o);
    if (reopen.code != 0 || reopen.out.find("Error:") != std::string::npos)
        return failWith("the session could not be reopened and bounced");

    // The recorded clip, the input of every bounce.
    const fs::path audio = session / "interchange" / "session" / "audiofiles";
    std::string take, why;
    for (const auto& e : fs::directory_iterator(audio, ec)) {
        const std::string f = e.path().filename().string();
        if (f.rfind("Take1_", 0) == 0 && f.size() > 6 && f.substr(f.size() - 6) == "%L.wav")
            take = f.substr(0, f.size() - 6);
    }
    if (take.empty()) return failWith("no recorded clip in " + audio.string());
    if (!readStereo(audio, take, o.input, why) || !readStereo(audio, "reopened", o.reopened, why) ||
        !readStereo(audio, "preset", o.preset, why))
        return failWith(why);

    // vesk-render gets the clip after half a second of silence, whose output
    // is dropped: in Ardour, too, the plug-in has run on silence since its
    // settings changed (see the session script).
    const fs::path input = work / "out" / "clip.wav";
    Audio padded = o.input;
    padded.data.insert(padded.data.begin(), static_cast<size_t>(2 * kPreroll), 0.f);
    if (!writeAudio(input, padded)) return failWith("cannot write " + input.string());
    std::string sets;
    for (const auto& s : kSettings) sets += " --set " + quote(std::string(s.title) + "=" + s.text);
    const std::string tool = std::string("HOME=") + quote(home.string()) + " " + quote(VESK_RENDER_TOOL) +
                             " --quiet --plugin " + quote(VESK_BUNDLE);  // the VST 3 module is the reference
    const fs::path rendered = work / "out" / "rendered.wav", renderedPreset = work / "out" / "preset.wav";
    const Run r1 = run(tool + sets + " " + quote(input.string()) + " " + quote(rendered.string()));
    const Run r2 = run(tool + " --preset " + quote(kPreset) + " " + quote(input.string()) + " " +
                       quote(renderedPreset.string()));
    o.log += "--- vesk-render\n" + r1.out + r2.out;
    if (r1.code != 0 || r2.code != 0) return failWith("vesk-render failed");
    if (!readAudio(rendered, o.rendered) || !readAudio(renderedPreset, o.renderedPreset) ||
        o.rendered.frames() <= kPreroll || o.renderedPreset.frames() <= kPreroll)
        return failWith("cannot read vesk-render's output");
    for (Audio* a : {&o.rendered, &o.renderedPreset})
        a->data.erase(a->data.begin(), a->data.begin() + 2 * kPreroll);
    return o;
}

void scannerFindsTheBundle(const Outcome& o, const std::string& where) {
    // Only this build's plug-in is in Ardour's list: its plug-in path is the
    // build's bundle folder alone.
    EXPECT_EQ(o.foundCount, 1);
    EXPECT_NE(o.found.find(where), std::string::npos) << o.found;
    EXPECT_GT(o.input.frames(), static_cast<int64_t>(48000 * (kSeconds - 0.1)));
    EXPECT_GT(peak(o.input), 0.1) << "the recorded clip is silent";
}

void bounceEqualsTheRenderTool(const Outcome& o, const char* type) {
    ASSERT_EQ(o.reopened.frames(), o.rendered.frames());
    ASSERT_EQ(o.reopened.channels, o.rendered.channels);
    const double d = maxDifference(o.reopened, o.rendered);
    std::printf("Ardour bounce (%s) vs vesk-render: %lld frames, max difference %.3g, latency %d\n", type,
                static_cast<long long>(o.reopened.frames()), d, o.latency.at("reopened"));
    EXPECT_LE(d, 1e-6);
    // The plug-in did change the clip (the comparison is not of two copies
    // of the input), and the latency of 2x oversampling was compensated.
    EXPECT_GT(maxDifference(o.reopened, o.input), 0.05);
    EXPECT_GT(o.latency.at("reopened"), 0);
}

void valuesSurviveSaveAndReopen(const Outcome& o) {
    const auto& set = o.values.at("set");
    const auto& reopened = o.values.at("reopened");
    EXPECT_EQ(set.size(), 13u);
    for (const auto& s : kSettings) {
        ASSERT_TRUE(set.count(s.title)) << s.title;
        EXPECT_NEAR(set.at(s.title), s.plain, 1e-6 * std::max(1.0, std::fabs(s.plain))) << s.title;
    }
    for (const auto& [title, value] : set) {
        ASSERT_TRUE(reopened.count(title)) << title;
        EXPECT_EQ(reopened.at(title), value) << title;
    }
}

void presetLoadsAndProcessesLikeTheRenderTool(const Outcome& o, const char* type,
                                              const std::string& uriPart) {
    EXPECT_NE(o.presetUri.find(uriPart), std::string::npos) << o.presetUri;
    const auto& values = o.values.at("preset");
    EXPECT_EQ(values.at("Ratio"), 20.0);
    EXPECT_EQ(values.at("Dry/Wet Mix"), 40.0);
    ASSERT_EQ(o.preset.frames(), o.renderedPreset.frames());
    const double d = maxDifference(o.preset, o.renderedPreset);
    std::printf("Ardour bounce (%s) with '%s' vs vesk-render --preset: max difference %.3g\n", type, kPreset,
                d);
    EXPECT_LE(d, 1e-6);
    EXPECT_GT(maxDifference(o.preset, o.reopened), 0.01) << "the preset changed nothing";
}

std::string fileText(const fs::path& path, size_t limit = 20000) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "(missing)\n";
    std::string text(limit, '\0');
    text.resize(std::fread(text.data(), 1, limit, f));
    std::fclose(f);
    return text.size() == limit ? text + "\n(cut at " + std::to_string(limit) + " bytes)\n" : text;
}

// Everything that explains a failed run: what Ardour and the tools printed,
// Ardour's plug-in scan log and the session's files and history.
std::string diagnosis(const Outcome& o) {
    std::string d = "=== what Ardour and the tools printed\n" + o.log;
    if (o.work.empty()) return d;
    d += "=== Ardour's plug-in scan log\n" +
         fileText(o.work / "home/.config/ardour7/plugin_metadata/scan_log");
    d += "=== session files\n";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(o.work / "session", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec))
            d += "  " + it->path().lexically_relative(o.work / "session").string() + " (" +
                 std::to_string(it->file_size(ec)) + " bytes)\n";
    d += "=== session history (host.history)\n" + fileText(o.work / "session/host.history");
    return d;
}

// One fixture per format; each runs its two sessions once for all its tests.
// A failing test prints what explains it once per format.
template <const char* Type>
class ArdourSession : public ::testing::Test {
protected:
    static void begin(const std::string& bundle) { outcome_ = new Outcome(runArdour({Type, bundle})); }
    static void TearDownTestSuite() {
        // The runs' folder stays for a look when a test failed.
        std::error_code ec;
        if (!explained_ && !outcome_->work.empty()) fs::remove_all(outcome_->work, ec);
        delete outcome_;
        outcome_ = nullptr;
        explained_ = false;
    }
    void SetUp() override { ASSERT_TRUE(outcome_->failure.empty()) << outcome_->failure; }
    void TearDown() override {
        if (!HasFailure() || explained_) return;
        explained_ = true;
        std::printf("%s=== the runs' folder, kept: %s\n", diagnosis(*outcome_).c_str(),
                    outcome_->work.c_str());
        std::fflush(stdout);
    }
    static const Outcome& o() { return *outcome_; }

private:
    static inline Outcome* outcome_ = nullptr;
    static inline bool explained_ = false;
};

constexpr char kVst3[] = "VST3";
class ArdourVst3 : public ArdourSession<kVst3> {
protected:
    static void SetUpTestSuite() { begin(VESK_BUNDLE); }
};

TEST_F(ArdourVst3, ScannerFindsTheBundleOfThisBuild) { scannerFindsTheBundle(o(), VESK_BUNDLE); }
TEST_F(ArdourVst3, BounceEqualsTheRenderToolAtTheSameSettings) { bounceEqualsTheRenderTool(o(), kVst3); }
TEST_F(ArdourVst3, ValuesSurviveSaveAndReopen) { valuesSurviveSaveAndReopen(o()); }
TEST_F(ArdourVst3, FactoryPresetLoadsAndProcessesLikeTheRenderTool) {
    presetLoadsAndProcessesLikeTheRenderTool(o(), kVst3, kPreset);
}

#ifdef VESK_LV2_BUNDLE
// The LV2 bundle in the same sessions. Its reference is the VST 3 module's
// render: the two modules give the same audio.
constexpr char kLv2[] = "LV2";
class ArdourLv2 : public ArdourSession<kLv2> {
protected:
    static void SetUpTestSuite() { begin(VESK_LV2_BUNDLE); }
};

TEST_F(ArdourLv2, PluginListHasThePlugin) { scannerFindsTheBundle(o(), "Vesk Orvo"); }
TEST_F(ArdourLv2, BounceEqualsTheRenderToolAtTheSameSettings) { bounceEqualsTheRenderTool(o(), kLv2); }
TEST_F(ArdourLv2, ValuesSurviveSaveAndReopen) { valuesSurviveSaveAndReopen(o()); }
TEST_F(ArdourLv2, FactoryPresetLoadsAndProcessesLikeTheRenderTool) {
    presetLoadsAndProcessesLikeTheRenderTool(o(), kLv2, "preset-parallel-crush");
}
#endif

}  // namespace
