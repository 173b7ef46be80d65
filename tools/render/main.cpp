// vesk-render: renders audio files through a VST 3 plug-in offline, the way
// a host would, with the plug-in's latency compensated.
//
// A run has four steps: parse the command line, check everything that can
// be refused (before any file is written), render, and write the outputs.
#include <sndfile.h>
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
#include "tools/render/checks.h"
#include "tools/render/cli.h"
#include "tools/render/demo.h"
#include "tools/render/editor_picture.h"
#include "tools/render/host.h"
#include "tools/render/plot.h"
#include "tools/render/presets.h"
#include "tools/render/render.h"

using namespace vesk::render;

namespace {

// A state stream of this build's plug-in is at most 112 bytes; other
// plug-ins get a generous bound.
constexpr size_t kOwnStateLimit = 112;
constexpr size_t kOtherStateLimit = 16u << 20;

// The bundle is looked for relative to the tool, so that no folder of the
// build is written into the tool itself: the build tree keeps the tool in
// bin/CONFIG/ beside VST3/CONFIG/, an installation in bin/ beside lib/vst3/.
std::string defaultBundle() {
    // The order of the pushes is the order of preference: the first path that exists wins, so a
    // bundle in the build tree hides an installed one. The two system paths are pushed
    // unconditionally, which keeps front() valid when nothing is found; load() then has to report
    // the failure.
    const std::string bundle = "Vesk Orvo.vst3";
    const std::string exe = executableFolder();
    std::vector<std::string> candidates;
    const std::string tree = buildTreeOfTool();
    if (!tree.empty()) candidates.push_back(tree + "/VST3/" VESK_RENDER_CONFIG "/" + bundle);
    if (!exe.empty()) candidates.push_back(exe + "/../lib/vst3/" + bundle);
    if (const char* home = std::getenv("HOME"))
        if (*home) candidates.push_back(std::string(home) + "/.vst3/" + bundle);
    candidates.push_back("/usr/lib/vst3/" + bundle);
    candidates.push_back("/usr/local/lib/vst3/" + bundle);
    for (const auto& c : candidates)
        if (::access(c.c_str(), F_OK) == 0) return c;
    return candidates.front();
}

// Strips spaces and tabs at both ends, not line breaks. Blank text gives an empty string; without
// the early return, substr() would get npos as its start and throw.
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
    std::printf("%s: %zu parameters\n", printable(host.pluginName()).c_str(), host.params().size());
    std::printf("  %-7s %-18s %-11s %s\n", "id", "title", "value", "values");
    for (const auto& p : host.params()) {
        std::string values;
        // steps counts the intervals between values, so a parameter with steps 2 has three texts,
        // at the normalized positions 0, 0.5 and 1. Continuous parameters (steps 0) and those with
        // more than 32 steps show just the texts of their two ends.
        if (p.steps > 0 && p.steps <= 32) {
            for (int k = 0; k <= p.steps; ++k) {
                if (k) values += " | ";
                values += host.text(p.id, static_cast<double>(k) / p.steps);
            }
        } else {
            values = host.text(p.id, 0.0) + " .. " + host.text(p.id, 1.0);
        }
        std::printf("  %-7u %-18s %-11s %s\n", p.id, printable(p.title).c_str(),
                    printable(host.text(p.id, host.value(p.id))).c_str(), printable(values).c_str());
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

// Reads the settings behind the gain-reduction figures by parameter title. A title the plug-in
// lacks takes its fallback, so a plug-in with none of these parameters and no active bypass gets
// makeupDb 0 and mix 1.
WetModel wetModel(const PluginHost& host) {
    WetModel m;
    auto plainOf = [&](const char* title, double fallback) {
        const ParamEntry* p = host.find(title);
        return p ? host.plain(p->id, host.value(p->id)) : fallback;
    };
    // A plain value of 0.5 or more means the compressor is switched out. In that case, or under
    // bypass, the model stays default-constructed and the makeup and mix settings are ignored.
    const bool out = plainOf("Compressor", 0.0) >= 0.5;
    bool bypass = false;
    for (const auto& p : host.params())
        if ((p.flags & (1 << 16)) && host.value(p.id) >= 0.5) bypass = true;  // kIsBypass
    if (out || bypass) return m;
    m.makeupDb = plainOf("Makeup Gain", 0.0) + plainOf("Makeup Extension", 0.0);
    m.mix = std::clamp(plainOf("Dry/Wet Mix", 100.0) / 100.0, 0.0, 1.0);
    return m;
}

// The gain reduction of the last analysis window that carried signal; 0 when
// none did.
double lastGainReduction(const Analyzer& analysis, const WetModel& model) {
    // windowGr() gives a negative value for a window without a usable reading, so the search from
    // the end steps over trailing silence. With readings 4.2, 3.1, -1, -1 the result is 3.1.
    const auto& windows = analysis.windows();
    for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
        const double gr = analysis.windowGr(*w, model);
        if (gr >= 0.0) return gr;
    }
    return 0.0;
}

// Everything one run works on, from the check to the summary.
struct Job {
    // Keeps a reference to the options, not a copy, so the Options object has to outlive the Job;
    // main() declares it in the outer scope.
    explicit Job(const Options& options) : o(options) {}
    const Options& o;
    bool render = false;
    std::string inPath, outPath, bundle;
    AudioReader input, key;
    PluginHost host;
    // Without a render these defaults stand, and the plug-in is started at 48000 Hz in stereo with
    // no key.
    int rate = 48000, channels = 2, keyChannels = 0, latency = 0;
    // Stays null unless render() had an input to process. The uses in write() and report() depend
    // on j.render or on --plot, which check() refuses without a render.
    std::unique_ptr<Analyzer> analysis;
    int64_t frames = 0;
    WetModel model;
    std::unique_ptr<PendingFile> outFile, stateFile, plotFile, editorFile, presetFile;
};

// The clip is built in memory before the output is opened, and the chain of || stops at the first
// failure, so commit() is reached just when open, write and close have succeeded. The samples are
// interleaved stereo: 96000 floats are 48000 frames, hence size() / 2.
int generateDemoFile(const Options& o) {
    std::string error;
    if (!checkFiles({{"--generate-demo", o.demo, true}}, error)) fail(error);
    std::vector<float> stereo;
    generateDemo(o.demoRate, o.demoSeconds, stereo);
    AudioInfo info;
    info.rate = o.demoRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    PendingFile file(o.demo);
    AudioWriter writer;
    if (!writer.open(file, info, error) ||
        !writer.write(stereo.data(), static_cast<int64_t>(stereo.size() / 2), error) ||
        !writer.close(error) || !file.commit(error))
        fail(error);
    if (!o.quiet)
        std::printf("demo clip: %s (%.2f s, %d Hz, stereo)\n", printable(o.demo).c_str(), o.demoSeconds,
                    o.demoRate);
    return 0;
}

// Refuses, before any output exists, everything that can be refused: the
// command's shape, files named twice, outputs that cannot be written,
// inputs, the plug-in, the state and the settings. Leaves the plug-in set
// up and started for the render.
void check(Job& j) {
    const Options& o = j.o;
    if (!o.positional.empty() && o.positional.size() != 2) usage("give an INPUT and an OUTPUT file");
    j.render = o.positional.size() == 2;
    // --set, --load-state and --preset do not count as work, because they change the plug-in that
    // some other option then renders, lists or saves.
    if (!j.render && !o.list && o.saveState.empty() && o.editor.empty() && !o.listPresets &&
        o.savePreset.empty())
        usage(
            "nothing to do: give INPUT and OUTPUT, --list, --list-presets, --save-state, --save-preset or "
            "--editor");
    if (!j.render && !o.key.empty()) usage("--key needs an INPUT and an OUTPUT");
    if (!j.render && !o.plot.empty()) usage("--plot needs an INPUT and an OUTPUT");
    j.inPath = j.render ? o.positional[0] : "";
    j.outPath = j.render ? o.positional[1] : "";
    // Checked before the plug-in is loaded. The test for '=' is also what lets the later loop over
    // the same texts split them without testing for npos.
    for (const auto& s : o.sets) {
        if (!validUtf8(s)) usage("--set: the text is not valid UTF-8");
        if (s.find('=') == std::string::npos) usage("--set takes NAME=TEXT, not '" + s + "'");
    }

    std::string error;
    // The flag is true for a file that will be written. Options that were not given go in with an
    // empty path, and --preset is listed just when its text names a file.
    const std::vector<NamedFile> files = {
        {"INPUT", j.inPath, false},
        {"--key", o.key, false},
        {"--load-state", o.loadState, false},
        {"OUTPUT", j.outPath, true},
        {"--save-state", o.saveState, true},
        {"--plot", o.plot, true},
        {"--editor", o.editor, true},
        {"--save-preset", o.savePreset, true},
        {"--preset", presetNamesFile(o.preset) ? o.preset : std::string(), false},
    };
    if (!checkFiles(files, error)) fail(error);

    if (j.render) {
        if (!j.input.open(j.inPath, error)) fail(error);
        if (j.input.info().channels < 1 || j.input.info().channels > 2)
            fail("'" + j.inPath + "' has " + std::to_string(j.input.info().channels) +
                 " channels; only mono and stereo are supported");
        if (!o.key.empty()) {
            if (!j.key.open(o.key, error)) fail(error);
            if (j.key.info().channels < 1 || j.key.info().channels > 2)
                fail("key input '" + o.key + "' has " + std::to_string(j.key.info().channels) +
                     " channels; only mono and stereo are supported");
            // process() takes one frame count for input and key together, so the two have to share
            // a rate. Their channel counts may differ: a mono key beside a stereo input passes.
            if (j.key.info().rate != j.input.info().rate)
                fail("key input '" + o.key + "' is at " + std::to_string(j.key.info().rate) +
                     " Hz but the input is at " + std::to_string(j.input.info().rate) + " Hz");
        }
    }

    j.bundle = o.plugin.empty() ? defaultBundle() : o.plugin;
    if (!j.host.load(j.bundle, error)) fail(error);
    std::string notOurs;
    const bool ownPlugin = editorPictureFits(j.host, notOurs);
    if (!o.editor.empty() && !ownPlugin) fail("--editor: " + notOurs);

    // State, preset and --set are applied in this order whatever their order on the command line.
    // A later step works on top of the earlier ones, so a --set value has the last word.
    if (!o.loadState.empty()) {
        std::vector<uint8_t> bytes;
        const SmallFile read =
            readSmallFile(o.loadState, ownPlugin ? kOwnStateLimit : kOtherStateLimit, bytes, error);
        if (read == SmallFile::tooLong)
            fail("state file '" + o.loadState + "' is not a valid state: " + error);
        if (read != SmallFile::ok) fail("state file: " + error);
        if (!j.host.loadState(bytes, error)) fail("state file '" + o.loadState + "' is " + error);
    }
    if (!o.preset.empty()) {
        std::string path;
        if (!resolvePreset(j.host, o.preset, path, error) || !applyPreset(j.host, path, error)) fail(error);
    }
    for (const auto& s : o.sets) {
        // The split is at the first '=', so "Mode = a=b" gives the name "Mode" and the text "a=b".
        const auto eq = s.find('=');
        const std::string name = trim(s.substr(0, eq)), text = trim(s.substr(eq + 1));
        // An unknown name gives null; fail() has to end the run here, because p is dereferenced
        // right after.
        const ParamEntry* p = j.host.find(name);
        if (!p) fail("unknown parameter '" + name + "' (see --list)");
        if (!j.host.setByText(*p, text, error)) fail(error);
    }
    // The listing comes after state, preset and --set, so the value column shows the settings as
    // they now stand.
    if (o.list) listParams(j.host);
    if (o.listPresets && !listPresets(j.host, error)) fail(error);

    if (j.render) {
        j.rate = j.input.info().rate;
        j.channels = j.input.info().channels;
        j.keyChannels = o.key.empty() ? 0 : j.key.info().channels;
    }
    // Runs even when nothing is rendered, so a plug-in that refuses to start is reported before
    // any output is written. The settings must be final by now, since start() hands them to the
    // processor.
    if (!j.host.start(j.rate, j.channels, j.keyChannels, o.block, error)) fail(error);
    j.latency = j.host.latency();
}

// Runs the input through the plug-in into the output's temporary file.
void render(Job& j) {
    std::string error;
    if (j.render) {
        j.outFile = std::make_unique<PendingFile>(j.outPath);
        AudioWriter writer;
        if (!writer.open(*j.outFile, j.input.info(), error)) fail(error);
        j.analysis = std::make_unique<Analyzer>(j.rate, j.channels);
        RenderRun run;
        run.block = j.o.block;
        run.latency = j.latency;
        // Descriptor 2 is stderr: progress is shown only when that is a terminal, so redirected
        // error output stays free of it.
        run.progress = !j.o.quiet && !j.o.noProgress && ::isatty(2);
        // Closing is checked like the writing, because buffered samples can still fail to reach
        // the disk at that point. The file stays under its temporary name until write() commits
        // it.
        if (!renderAudio(j.host, j.input, j.o.key.empty() ? nullptr : &j.key, run, writer, *j.analysis,
                         j.frames, error) ||
            !writer.close(error))
            fail(error);
        if (j.host.latencyChangedWhileRunning())
            std::fprintf(stderr, "vesk-render: warning: the plug-in changed its latency during the render\n");
    }
    j.host.stop();
    // The model is taken once, from the values at the end of the run, and then shared by the plot,
    // the editor's meter and the summary.
    j.model = wetModel(j.host);
}

// Writes the other outputs beside the render's, then moves all of them into
// place once every one is complete.
void write(Job& j) {
    const Options& o = j.o;
    std::string error;
    if (!o.saveState.empty()) {
        std::vector<uint8_t> bytes;
        if (!j.host.saveState(bytes, error)) fail(error);
        j.stateFile = std::make_unique<PendingFile>(o.saveState);
        if (!writeBytes(*j.stateFile, bytes, error)) fail(error);
    }
    if (!o.savePreset.empty()) {
        j.presetFile = std::make_unique<PendingFile>(o.savePreset);
        if (!savePreset(j.host, *j.presetFile, error)) fail("--save-preset: " + error);
    }
    if (!o.plot.empty()) {
        j.plotFile = std::make_unique<PendingFile>(o.plot);
        PlotText labels;
        labels.title = printable(j.host.pluginName() + ": " + baseName(j.inPath)) + "  (" +
                       std::to_string(j.rate) + " Hz, " + (j.channels == 1 ? "mono" : "stereo") +
                       ", latency " + std::to_string(j.latency) + " samples compensated)";
        labels.settings = printable(settingsText(j.host));
        // The plot goes to the temporary path, as cairo opens the file itself. The analysis exists
        // here because check() refuses --plot without an input.
        if (!writePlot(j.plotFile->tempPath(), *j.analysis, j.model, labels, error)) fail(error);
    }
    if (!o.editor.empty()) {
        EditorScene scene;
        if (!j.host.saveState(scene.state, error)) fail("--editor: " + error);
        scene.bundle = j.bundle;
        scene.scale = o.scale == 0 ? 1 : o.scale;
        scene.keyInput = j.render && !o.key.empty();
        if (j.render) scene.meterDb = lastGainReduction(*j.analysis, j.model);
        j.editorFile = std::make_unique<PendingFile>(o.editor);
        if (!writeEditorPicture(scene, *j.editorFile, error)) fail("--editor: " + error);
    }
    // Outputs that were not asked for are null and skipped. The commits start only now, so a
    // failure while one of the files was being produced leaves the targets untouched.
    for (PendingFile* f :
         {j.outFile.get(), j.stateFile.get(), j.plotFile.get(), j.editorFile.get(), j.presetFile.get()})
        if (f && !f->commit(error)) fail(error);
}

// " (N non-finite samples left out)" when there were any.
std::string nonFinite(int64_t count) {
    if (count == 0) return {};
    return "   (" + std::to_string(count) + " non-finite sample" + (count == 1 ? "" : "s") + " left out)";
}

void report(const Job& j) {
    const Options& o = j.o;
    if (o.quiet) return;
    if (j.render) {
        const Summary s = j.analysis->summarize(j.model);
        std::printf("%s: %s -> %s (%d Hz, %s, %.2f s)\n", printable(j.host.pluginName()).c_str(),
                    printable(j.inPath).c_str(), printable(j.outPath).c_str(), j.rate,
                    j.channels == 1 ? "mono" : "stereo", static_cast<double>(j.frames) / j.rate);
        std::printf("settings:        %s\n", printable(settingsText(j.host)).c_str());
        std::printf("latency:         %d samples (%.2f ms), compensated\n", j.latency,
                    1000.0 * j.latency / j.rate);
        std::printf("input:           peak %6.1f dBFS   RMS %6.1f dBFS%s\n", s.inPeakDb, s.inRmsDb,
                    nonFinite(s.inNonFinite).c_str());
        std::printf("output:          peak %6.1f dBFS   RMS %6.1f dBFS%s\n", s.outPeakDb, s.outRmsDb,
                    nonFinite(s.outNonFinite).c_str());
        if (s.grMeasured)
            std::printf("gain reduction:  max %5.1f dB       average %5.1f dB\n", s.maxGrDb, s.avgGrDb);
        else
            std::printf("gain reduction:  not measurable (the wet path is silent)\n");
        if (!o.plot.empty()) std::printf("plot:            %s\n", printable(o.plot).c_str());
    }
    if (!o.saveState.empty()) std::printf("state:           %s\n", printable(o.saveState).c_str());
    if (!o.editor.empty()) std::printf("editor picture:  %s\n", printable(o.editor).c_str());
    if (!o.savePreset.empty()) std::printf("preset:          %s\n", printable(o.savePreset).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parseOptions(argc, argv);
    if (o.help) {
        std::fputs(helpText(), stdout);
        return 0;
    }
    // Installed before the demo or the job opens an output, so an interrupt is covered from the
    // start.
    installInterruptCleanup();
    if (o.scale != 0 && o.editor.empty()) usage("--scale is the scale of the --editor picture");
    if (!o.demo.empty()) {
        if (!o.positional.empty()) usage("--generate-demo takes no input or output file");
        return generateDemoFile(o);
    }
    {
        // The order is fixed: check() starts the plug-in, render() stops it and fills the
        // analysis, write() uses both, and report() describes the result. The block ends the Job
        // before the drawing caches are released, since these may go only when no drawing object
        // is left.
        Job job(o);
        check(job);
        render(job);
        write(job);
        report(job);
    }  // the plug-in is unloaded here
    releaseDrawingCaches();
    return 0;
}
