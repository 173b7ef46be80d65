// The command line of vesk-render (see cli.h).
#include "tools/render/cli.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/render/audiofile.h"
#include "tools/render/checks.h"

namespace vesk::render {

namespace {

// Printed as it stands, so the figures in it are copies of values set in code. The ranges of
// --scale and --block are enforced in parseOptions(), and the 10 ms, -70 dBFS and -60 dB of the
// summary come from the analyzer (its default window, kSilentRms and the 1e-3 limit on the wet
// gain). A change to one of these has to be made in both places.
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
                       repeatable, applied in order after --load-state;
                       NAME and TEXT are UTF-8
  --load-state FILE    load a state stream saved by --save-state (or a host):
                       a regular file of at most 112 bytes for Vesk Orvo
                       (16 MiB for other plug-ins)
  --save-state FILE    save the plug-in's state stream after the settings
  --preset NAME|FILE   load a preset: a NAME from --list-presets (looked up in
                       presets/VENDOR/PLUGIN/ of the build tree, ~/.vst3,
                       /usr/share/vst3 and /usr/local/share/vst3) or a
                       .vstpreset FILE (a regular file of at most 1 MiB);
                       applied after --load-state and before --set. A NAME
                       loads the preset of exactly that name, else the one
                       whose name differs only in case; one that matches
                       several when case is ignored is refused. A preset
                       of another plug-in, or a damaged one, is refused and
                       changes nothing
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
Every file is written under a temporary name beside it and renamed when
complete; on an error, or when the tool is ended by a signal, neither the
output nor its temporary file is left behind. No output may be the same file
as an input or as another output under any name (./, ../, a hard link, a
symbolic link): such a command is refused before anything is written. An
output that exists must be a regular file: a device, a FIFO or a socket is
refused. An output that is a symbolic link is replaced by the new file; the
file the link pointed to is left as it was.

Summary: peak and RMS of input and output (all channels), the latency, and
the maximum and average gain reduction. Samples that are not finite (NaN or
infinite) are counted in the summary and left out of the levels and of the
gain reduction. The plug-in reports no gain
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

An option given an empty value is refused. Names and paths are printed with
control characters and bytes that are not UTF-8 escaped (\xHH, \uHHHH).

Exit status: 0 on success, 1 on an error (one line on stderr), 2 on a usage
error. A signal that ends the tool (SIGINT, SIGTERM, SIGPIPE, SIGXFSZ, ...)
still ends it, after its temporary files are removed; a signal that is
ignored when the tool starts (as under nohup) stays ignored.
)";

// What the value of an option is, for the refusal of an empty one.
std::string whatItTakes(const std::string& option) {
    // Options not named here fall through to "a file name", which suits --key, --plot,
    // --load-state and the like. A new option whose value is something else needs its own line, or
    // its refusal will ask for a file. For example, an empty --block value gives "--block needs a
    // number, not an empty text".
    if (option == "--preset") return "a preset name or a .vstpreset file";
    if (option == "--set") return "NAME=TEXT";
    if (option == "--plugin") return "a VST 3 bundle";
    if (option == "--scale" || option == "--block" || option == "--rate" || option == "--seconds")
        return "a number";
    return "a file name";
}

// Accepts `s` only when the whole text is one finite number. strtod stops at the first character
// it cannot use, so "512x" leaves `end` on the x and is refused, while "1e3" is read as 1000.
// `out` is written even when the result is false, so callers must test the result before using it.
bool number(const std::string& s, double& out) {
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    // The empty text needs its own test: strtod converts nothing there and leaves `end` on the
    // terminator, which would otherwise pass as 0. The finite test refuses "inf", "nan" and
    // numbers too large for a double.
    return !s.empty() && end && *end == 0 && std::isfinite(out);
}

}  // namespace

const char* helpText() { return kHelp; }

// Ends the process with one line on stderr and the given exit status. Callers rely on it not
// returning: they carry on below the call without a return of their own.
void fail(const std::string& message, int code) {
    // std::exit does not unwind the stack, so the destructors of local PendingFile objects would
    // not run and their temporary files would stay behind. They are therefore removed here first.
    discardPendingFiles();
    // The message carries names and paths as the user or the file system
    // gave them.
    std::fprintf(stderr, "vesk-render: %s\n", printable(message).c_str());
    std::exit(code);
}

// For mistakes in the command line itself: status 2 tells them apart from errors met while
// working, which the help text gives as status 1.
void usage(const std::string& message) { fail(message + " (see --help)", 2); }

// Walks the arguments once, left to right, and checks each value by itself; whether the chosen
// options make sense together is not examined here. A repeated option overwrites its earlier
// value, except --set, whose texts are collected in order because later settings are applied after
// earlier ones. Any refusal leaves through usage(), so a returned Options holds only accepted
// values.
Options parseOptions(int argc, char** argv) {
    Options o;
    // An empty value is refused rather than taken as the option not given:
    // `--preset ""` must not render with no preset.
    auto value = [&](int& i) -> std::string {
        // Tested before the index moves, so that an option at the very end, such as a final --key,
        // is refused instead of reading past the arguments.
        if (i + 1 >= argc) usage(std::string(argv[i]) + " needs a value");
        // The option's name is copied before `i` advances, since the message below still needs it.
        // `i` is the loop's own index, taken by reference, so the loop does not see the value
        // again as an argument. The value is taken whatever it looks like: `--plot --quiet` names
        // a file "--quiet".
        const std::string option = argv[i], v = argv[++i];
        if (v.empty()) usage(option + " needs " + whatItTakes(option) + ", not an empty text");
        return v;
    };
    // Starts at 1 because argv[0] is the program's name.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        double v = 0;
        // Help only sets a flag and parsing goes on, so `--help --nonsense` still ends as a usage
        // error.
        if (a == "-h" || a == "--help")
            o.help = true;
        else if (a == "--plugin")
            o.plugin = value(i);
        else if (a == "--set")
            o.sets.push_back(value(i));
        else if (a == "--load-state")
            o.loadState = value(i);
        else if (a == "--save-state")
            o.saveState = value(i);
        else if (a == "--preset")
            o.preset = value(i);
        else if (a == "--save-preset")
            o.savePreset = value(i);
        else if (a == "--list-presets")
            o.listPresets = true;
        else if (a == "--key")
            o.key = value(i);
        else if (a == "--plot")
            o.plot = value(i);
        else if (a == "--editor")
            o.editor = value(i);
        else if (a == "--generate-demo")
            o.demo = value(i);
        else if (a == "--list")
            o.list = true;
        else if (a == "--quiet")
            o.quiet = true;
        else if (a == "--no-progress")
            o.noProgress = true;
        else if (a == "--scale") {
            // number() has to come first, as it fills the `v` that the comparisons read. Comparing
            // doubles exactly is fine for these small whole numbers: "2" and "2.0" both pass, "3"
            // and "2.5" do not.
            if (!number(value(i), v) || (v != 1 && v != 2 && v != 4)) usage("--scale takes 1, 2 or 4");
            o.scale = static_cast<int>(v);
        } else if (a == "--block") {
            // The range and whole-number tests together make the cast below exact: 512.5 is
            // refused rather than cut to 512, and 8193 is refused rather than lowered to the
            // limit.
            if (!number(value(i), v) || v < 1 || v > 8192 || v != std::floor(v))
                usage("--block takes a whole number from 1 to 8192");
            o.block = static_cast<int>(v);
        } else if (a == "--rate") {
            // The accepted range is 1000 to 768000 Hz, so "44.1" is refused for being too small;
            // the value is in Hz, not kHz.
            if (!number(value(i), v) || v < 1000 || v > 768000 || v != std::floor(v))
                usage("--rate takes a whole number of Hz");
            o.demoRate = static_cast<int>(v);
        } else if (a == "--seconds") {
            // Fractions are allowed here, unlike for --block and --rate: 0.5 asks for half a
            // second. Zero is refused, and 3600 itself is still accepted.
            if (!number(value(i), v) || v <= 0 || v > 3600)
                usage("--seconds takes a number above 0, up to 3600");
            o.demoSeconds = v;
        } else if (a.size() > 1 && a[0] == '-')
            usage("unknown option '" + a + "'");
        else
            o.positional.push_back(a);
    }
    // The positional arguments are returned in the order given, and their number is not checked
    // here. A lone "-" or an empty argument is among them, because the unknown-option test wants a
    // dash with something after it. "--" has no special meaning and is refused as an unknown
    // option.
    return o;
}

}  // namespace vesk::render
