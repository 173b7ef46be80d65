// vesk-render: renders audio files through a VST 3 plug-in offline, the way
// a host would, with the plug-in's latency compensated.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/render/analysis.h"
#include "tools/render/audiofile.h"
#include "tools/render/demo.h"
#include "tools/render/editor_picture.h"
#include "tools/render/host.h"
#include "tools/render/plot.h"
#include "tools/render/presets.h"

using namespace vesk::render;

namespace {

const char* const kHelp = R"(Usage:
  vesk-render [options] INPUT OUTPUT   render INPUT through the plug-in into OUTPUT
  vesk-render [options] --list         list the parameters with their value texts
  vesk-render [options] --save-state FILE
                                       write the plug-in state without rendering
  vesk-render [options] --list-presets list the plug-in's presets with their settings
  vesk-render [options] --save-preset FILE.vstpreset
                                       write the settings as a preset file
  vesk-render [options] --editor FILE.png [--scale N]
                                       draw the editor without rendering
  vesk-render --generate-demo FILE.wav [--rate HZ] [--seconds S]
                                       write a synthetic drum-bus clip (kick,
                                       snare, hi-hats, bass), 24-bit stereo WAV

Options:
  --plugin PATH        the VST 3 bundle to load (default: the bundle of this
                       build, else the one installed beside the tool, else
                       ~/.vst3, /usr/lib/vst3 or /usr/local/lib/vst3)
  --set "NAME=TEXT"    set a parameter by its title, parsed by the plug-in's
                       own text parsing, e.g. --set "Threshold=-12 dB"
                       --set Ratio=4:1 --set Release=AUTO --set Oversampling=4x;
                       repeatable, applied in order after --load-state
  --load-state FILE    load a state stream saved by --save-state (or a host)
  --save-state FILE    save the plug-in's state stream after the settings
  --preset NAME|FILE   load a preset: a NAME from --list-presets (looked up in
                       presets/VENDOR/PLUGIN/ of the build tree, ~/.vst3 and
                       /usr/share/vst3, /usr/local/share/vst3) or a
                       .vstpreset FILE; applied after --load-state and before
                       --set. A preset of another plug-in, or a damaged one,
                       is refused and changes nothing
  --save-preset FILE   save the settings as a .vstpreset file (class id and
                       state stream, readable by any VST 3 host)
  --list-presets       list the presets found, with the settings each holds
  --key FILE           route FILE to the plug-in's key input (sidechain) bus;
                       same sample rate as INPUT, mono or stereo; a shorter
                       key file is padded with silence
  --plot FILE.png      draw input level, output level and gain reduction
  --editor FILE.png    draw the plug-in's editor with the chosen settings
                       (after --load-state and --set); works without a
                       display; see "Editor picture" below
  --scale N            content scale of the editor picture: 1 (319 x 733
                       pixels, the default), 2 (638 x 1467) or 4 (1276 x 2935)
  --block N            processing block size, 1 to 8192 (default 512)
  --quiet              print neither the summary nor the progress bar
  --no-progress        no progress bar (it is shown only on a terminal and
                       for inputs longer than 10 s anyway)
  -h, --help           this text

INPUT may be any file libsndfile reads (WAV, FLAC, AIFF, ...), mono or stereo,
at any sample rate the plug-in accepts. OUTPUT gets the input's format, rate,
channel count and length: the plug-in's latency (getLatencySamples, read after
the settings are applied and processing is set up) is removed from the start
and made up at the end with silence, so the output is aligned with the input.
Every file is written under a temporary name and renamed when complete; on an
error no output file is left behind.

Summary: peak and RMS of input and output (all channels), the latency, and
the maximum and average gain reduction. The plug-in reports no gain
reduction to a host, so it is measured from the audio: in windows of 10 ms
the least-squares gain k = sum(in*out)/sum(in^2) of output over input is
found; with make-up gain M and wet fraction mix taken from the plug-in's
"Makeup Gain", "Makeup Extension" and "Dry/Wet Mix" parameters,
the compressor's own gain is g = (k - (1 - mix)) / (mix * M) and the
reduction -20 log10(g) dB. Windows below -70 dBFS RMS are left out, and so is
the whole measure when the wet path is below -60 dB. With "Compressor" OUT
or Bypass on, the output is compared with the input as it is. For other
plug-ins (without these parameters) the figure is the plain level change.

Editor picture: the editor of this build's plug-in, drawn in-process on the
window bridge's headless back end from the state stream of the hosted
plug-in (so it shows exactly the settings the render used) and with the
artwork of the hosted bundle's Contents/Resources folder. The meter shows
the last gain reduction of the render: the reduction measured (as in the
summary) over the last 10 ms window of the output that carried signal.
Without a render (no INPUT and OUTPUT), or when nothing was measurable, the
meter is at rest. The key-input lamp is lit when --key routed a key input.
Only the Vesk Orvo plug-in's editor can be drawn.

Exit status: 0 on success, 1 on an error (one line on stderr), 2 on a usage
error.
)";

struct Options {
    std::string plugin;
    std::vector<std::string> sets;
    std::string loadState, saveState, key, plot, editor, demo;
    std::string preset, savePreset;
    bool listPresets = false;
    std::vector<std::string> positional;
    int scale = 0;  // 0: not given
    int block = 512;
    int demoRate = 48000;
    double demoSeconds = 8.0;
    bool list = false, quiet = false, noProgress = false, help = false;
};

[[noreturn]] void fail(const std::string& message, int code = 1) {
    discardPendingFiles();
    std::fprintf(stderr, "vesk-render: %s\n", message.c_str());
    std::exit(code);
}

[[noreturn]] void usage(const std::string& message) { fail(message + " (see --help)", 2); }

bool number(const std::string& s, double& out) {
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && end && *end == 0 && std::isfinite(out);
}

Options parse(int argc, char** argv) {
    Options o;
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) usage(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        double v = 0;
        if (a == "-h" || a == "--help") o.help = true;
        else if (a == "--plugin") o.plugin = value(i);
        else if (a == "--set") o.sets.push_back(value(i));
        else if (a == "--load-state") o.loadState = value(i);
        else if (a == "--save-state") o.saveState = value(i);
        else if (a == "--preset") o.preset = value(i);
        else if (a == "--save-preset") o.savePreset = value(i);
        else if (a == "--list-presets") o.listPresets = true;
        else if (a == "--key") o.key = value(i);
        else if (a == "--plot") o.plot = value(i);
        else if (a == "--editor") o.editor = value(i);
        else if (a == "--generate-demo") o.demo = value(i);
        else if (a == "--list") o.list = true;
        else if (a == "--quiet") o.quiet = true;
        else if (a == "--no-progress") o.noProgress = true;
        else if (a == "--scale") {
            if (!number(value(i), v) || (v != 1 && v != 2 && v != 4)) usage("--scale takes 1, 2 or 4");
            o.scale = static_cast<int>(v);
        } else if (a == "--block") {
            if (!number(value(i), v) || v < 1 || v > 8192 || v != std::floor(v))
                usage("--block takes a whole number from 1 to 8192");
            o.block = static_cast<int>(v);
        } else if (a == "--rate") {
            if (!number(value(i), v) || v < 1000 || v > 768000 || v != std::floor(v))
                usage("--rate takes a whole number of Hz");
            o.demoRate = static_cast<int>(v);
        } else if (a == "--seconds") {
            if (!number(value(i), v) || v <= 0 || v > 3600) usage("--seconds takes a number above 0, up to 3600");
            o.demoSeconds = v;
        } else if (a.size() > 1 && a[0] == '-') usage("unknown option '" + a + "'");
        else o.positional.push_back(a);
    }
    return o;
}

// The bundle is looked for relative to the tool, so that no folder of the
// build is written into the tool itself: the build tree keeps the tool in
// bin/CONFIG/ beside VST3/CONFIG/, an installation in bin/ beside lib/vst3/.
std::string defaultBundle() {
    const std::string bundle = "Vesk Orvo.vst3";
    const std::string exe = executableFolder();
    std::vector<std::string> candidates;
    if (!exe.empty()) {
        candidates.push_back(exe + "/../../VST3/" VESK_RENDER_CONFIG "/" + bundle);
        candidates.push_back(exe + "/../lib/vst3/" + bundle);
    }
    if (const char* home = std::getenv("HOME"))
        if (*home) candidates.push_back(std::string(home) + "/.vst3/" + bundle);
    candidates.push_back("/usr/lib/vst3/" + bundle);
    candidates.push_back("/usr/local/lib/vst3/" + bundle);
    for (const auto& c : candidates)
        if (::access(c.c_str(), F_OK) == 0) return c;
    return candidates.front();
}

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    const auto b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

std::string baseName(const std::string& p) {
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

void listParams(const PluginHost& host) {
    std::printf("%s: %zu parameters\n", host.pluginName().c_str(), host.params().size());
    std::printf("  %-7s %-18s %-11s %s\n", "id", "title", "value", "values");
    for (const auto& p : host.params()) {
        std::string values;
        if (p.steps > 0 && p.steps <= 32) {
            for (int k = 0; k <= p.steps; ++k) {
                if (k) values += " | ";
                values += host.text(p.id, static_cast<double>(k) / p.steps);
            }
        } else {
            values = host.text(p.id, 0.0) + " .. " + host.text(p.id, 1.0);
        }
        std::printf("  %-7u %-18s %-11s %s\n", p.id, p.title.c_str(),
                    host.text(p.id, host.value(p.id)).c_str(), values.c_str());
    }
}

// The settings as "Title text" pairs: every parameter that is not a switch,
// and the switches that are not at their defaults.
std::string settingsText(const PluginHost& host) {
    std::string s;
    for (const auto& p : host.params()) {
        const double v = host.value(p.id);
        if (p.steps == 1 && std::fabs(v - p.defaultValue) < 1e-9) continue;
        if (!s.empty()) s += ", ";
        s += p.title + " " + host.text(p.id, v);
    }
    return s;
}

WetModel wetModel(const PluginHost& host) {
    WetModel m;
    auto plainOf = [&](const char* title, double fallback) {
        const ParamEntry* p = host.find(title);
        return p ? host.plain(p->id, host.value(p->id)) : fallback;
    };
    const bool out = plainOf("Compressor", 0.0) >= 0.5;
    bool bypass = false;
    for (const auto& p : host.params())
        if ((p.flags & (1 << 16)) && host.value(p.id) >= 0.5) bypass = true;  // kIsBypass
    if (out || bypass) return m;
    m.makeupDb = plainOf("Makeup Gain", 0.0) + plainOf("Makeup Extension", 0.0);
    m.mix = std::clamp(plainOf("Dry/Wet Mix", 100.0) / 100.0, 0.0, 1.0);
    return m;
}

class Progress {
public:
    Progress(int64_t total, int rate, bool enabled) : total_(total), rate_(rate), on_(enabled) {}
    void update(int64_t done) {
        if (!on_ || total_ <= 0) return;
        const int pct = static_cast<int>(100 * done / total_);
        if (pct == last_) return;
        last_ = pct;
        const int width = 40, fill = pct * width / 100;
        std::fprintf(stderr, "\r[%.*s%.*s] %3d%%  %.1f / %.1f s", fill,
                     "########################################", width - fill,
                     "----------------------------------------", pct,
                     static_cast<double>(done) / rate_, static_cast<double>(total_) / rate_);
        std::fflush(stderr);
    }
    void finish() {
        if (on_ && last_ >= 0) std::fprintf(stderr, "\r\033[K");
    }

private:
    int64_t total_;
    int rate_;
    bool on_;
    int last_ = -1;
};

// Whether a file can be written at `path`: its folder exists and takes new
// files, and the path is not a folder itself. Outputs are checked before the
// render, so that none is refused only after a long render, and none is
// refused after another one has already been moved into place.
bool writablePath(const std::string& path, std::string& error) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat st{};
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "cannot write '" + path + "': it is a folder";
        return false;
    }
    return true;
}

// The gain reduction of the last analysis window that carried signal; 0 when
// none did.
double lastGainReduction(const Analyzer& analysis, const WetModel& model) {
    const auto& windows = analysis.windows();
    for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
        const double gr = analysis.windowGr(*w, model);
        if (gr >= 0.0) return gr;
    }
    return 0.0;
}

int generateDemoFile(const Options& o) {
    std::vector<float> stereo;
    generateDemo(o.demoRate, o.demoSeconds, stereo);
    AudioInfo info;
    info.rate = o.demoRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    std::string error;
    PendingFile file(o.demo);
    AudioWriter writer;
    if (!writer.open(file, info, error) ||
        !writer.write(stereo.data(), static_cast<int64_t>(stereo.size() / 2), error) ||
        !writer.close(error) || !file.commit(error))
        fail(error);
    if (!o.quiet)
        std::printf("demo clip: %s (%.2f s, %d Hz, stereo)\n", o.demo.c_str(), o.demoSeconds, o.demoRate);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    if (o.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    installInterruptCleanup();

    if (o.scale != 0 && o.editor.empty()) usage("--scale is the scale of the --editor picture");
    if (!o.demo.empty()) {
        if (!o.positional.empty()) usage("--generate-demo takes no input or output file");
        return generateDemoFile(o);
    }
    if (!o.positional.empty() && o.positional.size() != 2) usage("give an INPUT and an OUTPUT file");
    const bool render = o.positional.size() == 2;
    if (!render && !o.list && o.saveState.empty() && o.editor.empty() && !o.listPresets && o.savePreset.empty())
        usage("nothing to do: give INPUT and OUTPUT, --list, --list-presets, --save-state, --save-preset or --editor");
    if (!render && !o.key.empty()) usage("--key needs an INPUT and an OUTPUT");
    if (!render && !o.plot.empty()) usage("--plot needs an INPUT and an OUTPUT");
    const std::string inPath = render ? o.positional[0] : "";
    const std::string outPath = render ? o.positional[1] : "";
    if (render && inPath == outPath) usage("INPUT and OUTPUT are the same file");

    std::string error;

    // Everything that can be refused is checked before any output exists.
    AudioReader input, key;
    if (render) {
        if (!input.open(inPath, error)) fail(error);
        if (input.info().channels < 1 || input.info().channels > 2)
            fail("'" + inPath + "' has " + std::to_string(input.info().channels) +
                 " channels; only mono and stereo are supported");
        if (!o.key.empty()) {
            if (!key.open(o.key, error)) fail(error);
            if (key.info().channels < 1 || key.info().channels > 2)
                fail("key input '" + o.key + "' has " + std::to_string(key.info().channels) +
                     " channels; only mono and stereo are supported");
            if (key.info().rate != input.info().rate)
                fail("key input '" + o.key + "' is at " + std::to_string(key.info().rate) +
                     " Hz but the input is at " + std::to_string(input.info().rate) + " Hz");
        }
    }

    PluginHost host;
    const std::string bundle = o.plugin.empty() ? defaultBundle() : o.plugin;
    if (!host.load(bundle, error)) fail(error);
    if (!o.editor.empty() && !editorPictureFits(host, error)) fail("--editor: " + error);
    const std::pair<const char*, std::string> outputs[] = {
        {"", outPath},         {"--save-state: ", o.saveState},   {"--plot: ", o.plot},
        {"--editor: ", o.editor}, {"--save-preset: ", o.savePreset}};
    for (const auto& [option, path] : outputs)
        if (!path.empty() && !writablePath(path, error)) fail(option + error);

    if (!o.loadState.empty()) {
        std::vector<uint8_t> bytes;
        if (!readBytes(o.loadState, bytes, error)) fail("state file: " + error);
        if (!host.loadState(bytes, error)) fail("state file '" + o.loadState + "' is " + error);
    }
    if (!o.preset.empty()) {
        std::string path;
        if (!resolvePreset(host, o.preset, path, error) || !applyPreset(host, path, error)) fail(error);
    }
    for (const auto& s : o.sets) {
        const auto eq = s.find('=');
        if (eq == std::string::npos) usage("--set takes NAME=TEXT, not '" + s + "'");
        const std::string name = trim(s.substr(0, eq)), text = trim(s.substr(eq + 1));
        const ParamEntry* p = host.find(name);
        if (!p) fail("unknown parameter '" + name + "' (see --list)");
        if (!host.setByText(*p, text, error)) fail(error);
    }
    if (o.list) listParams(host);
    if (o.listPresets && !listPresets(host, error)) fail(error);

    const int rate = render ? input.info().rate : 48000;
    const int channels = render ? input.info().channels : 2;
    const int keyChannels = render && !o.key.empty() ? key.info().channels : 0;
    if (!host.start(rate, channels, keyChannels, o.block, error)) fail(error);
    const int latency = host.latency();

    PendingFile* outFile = nullptr;
    std::unique_ptr<PendingFile> outHolder, stateHolder, plotHolder, presetHolder;
    std::unique_ptr<Analyzer> analysis;
    int64_t total = 0;

    if (render) {
        outHolder = std::make_unique<PendingFile>(outPath);
        outFile = outHolder.get();
        AudioInfo outInfo = input.info();
        AudioWriter writer;
        if (!writer.open(*outFile, outInfo, error)) fail(error);

        analysis = std::make_unique<Analyzer>(rate, channels);
        const int B = o.block;
        std::vector<float> inBuf(static_cast<size_t>(B) * channels), keyBuf(static_cast<size_t>(B) * 2);
        std::vector<float> outBuf(static_cast<size_t>(B) * channels);
        std::vector<std::vector<float>> inP(channels, std::vector<float>(B)), outP(channels, std::vector<float>(B));
        std::vector<std::vector<float>> keyP(2, std::vector<float>(B));
        std::vector<const float*> inPtr(channels), keyPtr(2);
        std::vector<float*> outPtr(channels);
        for (int c = 0; c < channels; ++c) inPtr[c] = inP[c].data(), outPtr[c] = outP[c].data();
        for (int c = 0; c < 2; ++c) keyPtr[c] = keyP[c].data();

        std::vector<float> history;  // input frames waiting for their output
        int64_t expected = std::max<int64_t>(0, input.info().frames);
        bool ended = false, keyEnded = o.key.empty();
        int64_t readFrames = 0, fed = 0, written = 0, skip = latency;
        Progress progress(expected, rate,
                          !o.quiet && !o.noProgress && ::isatty(2) && expected > 10LL * rate);

        while (!(ended && written >= expected)) {
            int want = B;
            if (ended) {
                const int64_t left = expected + latency - fed;
                if (left <= 0) break;
                want = static_cast<int>(std::min<int64_t>(B, left));
            }
            int64_t got = 0;
            if (!ended) {
                got = input.read(inBuf.data(), want);
                readFrames += got;
                if (got < want) {
                    ended = true;
                    expected = readFrames;
                    // Only what is still needed to flush the latency is fed.
                    const int64_t left = expected + latency - fed;
                    want = static_cast<int>(std::clamp<int64_t>(left, got, want));
                    if (want == 0) break;
                }
                history.insert(history.end(), inBuf.begin(), inBuf.begin() + got * channels);
            }
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < want; ++i) inP[c][i] = i < got ? inBuf[i * channels + c] : 0.f;
            if (!o.key.empty()) {
                int64_t k = 0;
                const int kc = keyChannels;
                if (!keyEnded) {
                    k = key.read(keyBuf.data(), want);
                    if (k < want) keyEnded = true;
                }
                for (int c = 0; c < kc; ++c)
                    for (int i = 0; i < want; ++i) keyP[c][i] = i < k ? keyBuf[i * kc + c] : 0.f;
            }
            if (!host.process(inPtr.data(), o.key.empty() ? nullptr : keyPtr.data(), outPtr.data(), want, error))
                fail(error);
            fed += want;

            int first = 0;
            if (skip > 0) {
                first = static_cast<int>(std::min<int64_t>(skip, want));
                skip -= first;
            }
            const int emit = static_cast<int>(std::min<int64_t>(want - first, expected - written));
            if (emit > 0) {
                for (int i = 0; i < emit; ++i)
                    for (int c = 0; c < channels; ++c) outBuf[i * channels + c] = outP[c][first + i];
                analysis->add(history.data(), outBuf.data(), emit);
                history.erase(history.begin(), history.begin() + static_cast<int64_t>(emit) * channels);
                if (!writer.write(outBuf.data(), emit, error)) fail(error);
                written += emit;
            }
            progress.update(written);
        }
        progress.finish();
        total = written;
        if (!writer.close(error)) fail(error);
        if (host.latencyChangedWhileRunning())
            std::fprintf(stderr, "vesk-render: warning: the plug-in changed its latency during the render\n");
    }
    host.stop();

    if (!o.saveState.empty()) {
        std::vector<uint8_t> bytes;
        if (!host.saveState(bytes, error)) fail(error);
        stateHolder = std::make_unique<PendingFile>(o.saveState);
        if (!writeBytes(*stateHolder, bytes, error)) fail(error);
    }
    if (!o.savePreset.empty()) {
        presetHolder = std::make_unique<PendingFile>(o.savePreset);
        if (!savePreset(host, *presetHolder, error)) fail("--save-preset: " + error);
    }
    const WetModel model = wetModel(host);
    if (!o.plot.empty()) {
        plotHolder = std::make_unique<PendingFile>(o.plot);
        PlotText labels;
        labels.title = host.pluginName() + ": " + baseName(inPath) + "  (" + std::to_string(rate) + " Hz, " +
                       (channels == 1 ? "mono" : "stereo") + ", latency " + std::to_string(latency) +
                       " samples compensated)";
        labels.settings = settingsText(host);
        if (!writePlot(plotHolder->tempPath(), *analysis, model, labels, error)) fail(error);
    }

    std::unique_ptr<PendingFile> editorHolder;
    if (!o.editor.empty()) {
        EditorScene scene;
        if (!host.saveState(scene.state, error)) fail("--editor: " + error);
        scene.bundle = bundle;
        scene.scale = o.scale == 0 ? 1 : o.scale;
        scene.keyInput = render && !o.key.empty();
        if (render) scene.meterDb = lastGainReduction(*analysis, model);
        editorHolder = std::make_unique<PendingFile>(o.editor);
        if (!writeEditorPicture(scene, *editorHolder, error)) fail("--editor: " + error);
    }

    // All outputs are complete: move them into place.
    for (PendingFile* f : {outHolder.get(), stateHolder.get(), plotHolder.get(), editorHolder.get(), presetHolder.get()})
        if (f && !f->commit(error)) fail(error);

    if (render && !o.quiet) {
        const Summary s = analysis->summarize(model);
        std::printf("%s: %s -> %s (%d Hz, %s, %.2f s)\n", host.pluginName().c_str(), inPath.c_str(),
                    outPath.c_str(), rate, channels == 1 ? "mono" : "stereo",
                    static_cast<double>(total) / rate);
        std::printf("settings:        %s\n", settingsText(host).c_str());
        std::printf("latency:         %d samples (%.2f ms), compensated\n", latency, 1000.0 * latency / rate);
        std::printf("input:           peak %6.1f dBFS   RMS %6.1f dBFS\n", s.inPeakDb, s.inRmsDb);
        std::printf("output:          peak %6.1f dBFS   RMS %6.1f dBFS\n", s.outPeakDb, s.outRmsDb);
        if (s.grMeasured)
            std::printf("gain reduction:  max %5.1f dB       average %5.1f dB\n", s.maxGrDb, s.avgGrDb);
        else
            std::printf("gain reduction:  not measurable (the wet path is silent)\n");
        if (!o.plot.empty()) std::printf("plot:            %s\n", o.plot.c_str());
    }
    if (!o.saveState.empty() && !o.quiet) std::printf("state:           %s\n", o.saveState.c_str());
    if (!o.editor.empty() && !o.quiet) std::printf("editor picture:  %s\n", o.editor.c_str());
    if (!o.savePreset.empty() && !o.quiet) std::printf("preset:          %s\n", o.savePreset.c_str());
    return 0;
}
