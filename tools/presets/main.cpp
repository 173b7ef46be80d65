// vesk-presets: writes the factory presets as .vstpreset files. Each preset
// starts from the plug-in's defaults, takes its settings through the
// plug-in's own text parsing, and is saved with the plug-in's own state
// writer, by the real module loaded from its bundle.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "params/params.h"
#include "tools/presets/factory_presets.h"
#include "tools/render/audiofile.h"
#include "tools/render/host.h"
#include "tools/render/presets.h"
#if VESK_PRESETS_LV2
#include "lv2/ports.h"
#endif

using namespace vesk::render;

namespace {

const char* const kHelp = R"(Usage:
  vesk-presets --plugin BUNDLE --out FOLDER [--lv2 FILE.ttl] [--quiet]
      write every factory preset as FOLDER/NAME.vstpreset, and with --lv2
      the same presets as LV2 presets (pset:Preset, the plain values of the
      control ports) into FILE.ttl
  vesk-presets --table
      print the factory presets and their settings
)";

// Drops unfinished output before reporting, and hands the code back so that main can return it
// directly. Mistakes on the command line pass 2, while failures of the work itself keep the
// default 1.
int fail(const std::string& message, int code = 1) {
    discardPendingFiles();
    std::fprintf(stderr, "vesk-presets: %s\n", message.c_str());
    return code;
}

// Text of nothing but blanks comes back empty; past that test a last non-blank is sure to exist.
std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    const auto b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Stops at the first setting that fails and leaves the earlier ones applied, so the host is then
// half way between the defaults and the preset.
bool applySettings(PluginHost& host, const vesk::presets::FactoryPreset& preset, std::string& error) {
    for (const auto& s : preset.settings) {
        // Only the first equals sign divides: "Ratio=2:1" gives the title "Ratio" and the text
        // "2:1". A setting without one takes the same error path as an unknown title.
        const auto eq = s.find('=');
        const ParamEntry* p = eq == std::string::npos ? nullptr : host.find(trim(s.substr(0, eq)));
        if (!p) {
            error = preset.name + ": no parameter in '" + s + "'";
            return false;
        }
        if (!host.setByText(*p, trim(s.substr(eq + 1)), error)) {
            error = preset.name + ": " + error;
            return false;
        }
    }
    return true;
}

#if VESK_PRESETS_LV2
// A number in its shortest text that reads back as the same double.
std::string number(double v) {
    char text[40];
    // Seventeen significant digits are enough for any finite double, so the loop ends with an
    // exact text: 0.1 is done at six digits, a third needs sixteen.
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof(text), "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    std::string s = text;
    // Turtle reads a bare 4 as an integer, so whole numbers become 4.0; a text such as 1e-07
    // already counts as a double and stays.
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

std::string turtleString(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        // Quotes and backslashes would end or alter the Turtle string; the use text of "Key Input
        // Ducking" does contain quotes.
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

// A run of other characters becomes a single dash and a leading run is dropped: "Mix Bus Glue"
// gives "mix-bus-glue". Two names with the same result would share one LV2 address.
std::string slug(const std::string& name) {
    std::string s;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!s.empty() && s.back() != '-')
            s += '-';
    }
    return s;
}

// One pset:Preset with the plain value of every parameter port, as the
// plug-in's laws give it for the preset's normalized values.
std::string lv2Preset(const PluginHost& host, const vesk::presets::FactoryPreset& preset) {
    std::string o = "<" VESK_LV2_URI "#preset-" + slug(preset.name) + ">\n";
    o += "    a pset:Preset ;\n";
    // One preset serves every plug-in of the bundle: they share the symbols.
    o += "    lv2:appliesTo <" VESK_LV2_URI ">";
#ifdef VESK_LV2_MONO_URI
    o += " , <" VESK_LV2_MONO_URI ">";
#endif
    o += " ;\n";
    o += "    rdfs:label " + turtleString(preset.name) + " ;\n";
    o += "    rdfs:comment " + turtleString(preset.use) + " ;\n";
    o += "    lv2:port";
    bool first = true;
    for (int index = 0; index < zovador::kParamCount; ++index) {
        // The values come from the host, not from the preset's settings, so the preset must
        // already be applied when this is called.
        const double plain = vesk::lv2::portValue(index, host.value(VeskTarrow::kIds[index]));
        // The ports form one Turtle object list: the first bracket follows lv2:port directly,
        // later ones need a comma, and the full stop after the loop closes the statement.
        o += first ? " [\n" : " , [\n";
        o += std::string("        lv2:symbol \"") + vesk::lv2::kParamSymbols[index] + "\" ;\n";
        o += "        pset:value " + number(plain) + "\n    ]";
        first = false;
    }
    return o + " .\n";
}
#endif

}  // namespace

int main(int argc, char** argv) {
    std::string bundle, out, lv2;
    bool quiet = false, table = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that takes a value but stands last matches no branch and ends as an unknown
        // argument.
        if ((a == "--plugin" || a == "--out") && i + 1 < argc)
            (a == "--plugin" ? bundle : out) = argv[++i];
        else if (a == "--lv2" && i + 1 < argc)
            lv2 = argv[++i];
        else if (a == "--quiet")
            quiet = true;
        else if (a == "--table")
            table = true;
        else if (a == "-h" || a == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        } else
            return fail("unknown argument '" + a + "' (see --help)", 2);
    }
    // Printing the table needs no plug-in, so it comes before the check for the required options.
    if (table) {
        for (const auto& p : vesk::presets::factoryPresets()) {
            std::printf("%s:", p.name.c_str());
            for (const auto& s : p.settings) std::printf(" \"%s\"", s.c_str());
            std::printf("\n    %s\n", p.use.c_str());
        }
        return 0;
    }
    if (bundle.empty() || out.empty()) return fail("give --plugin BUNDLE and --out FOLDER (see --help)", 2);
#if !VESK_PRESETS_LV2
    if (!lv2.empty()) return fail("this build has no LV2 plug-in to write presets for");
#endif
    struct stat st {};
    // The folder must already exist, and this is settled before the plug-in is loaded.
    if (::stat(out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("no folder '" + out + "'");
    installInterruptCleanup();

    std::string error;
    PluginHost host;
    if (!host.load(bundle, error)) return fail(error);
    // Taken before any setting is applied, this state is the starting point of every preset.
    std::vector<uint8_t> defaults;
    if (!host.saveState(defaults, error)) return fail(error);

    std::string ttl =
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    for (const auto& preset : vesk::presets::factoryPresets()) {
        // Without the reload, "Parallel Crush", which names no Sidechain HPF, would inherit the 90
        // Hz of "Drum Bus Punch" before it.
        if (!host.loadState(defaults, error) || !applySettings(host, preset, error)) return fail(error);
        PendingFile file(out + "/" + preset.name + ".vstpreset");
        // The file is committed only once the preset has been written to it in full.
        if (!savePreset(host, file, error) || !file.commit(error)) return fail(error);
        if (!quiet) std::printf("preset: %s\n", file.finalPath().c_str());
#if VESK_PRESETS_LV2
        // Has to stay between applying this preset and the next reload, since it reads the host's
        // current values.
        ttl += "\n" + lv2Preset(host, preset);
#endif
    }
    // The LV2 text is gathered in memory and written after the loop, so a preset that fails leaves
    // this file untouched.
    if (!lv2.empty()) {
        PendingFile file(lv2);
        if (!writeBytes(file, std::vector<uint8_t>(ttl.begin(), ttl.end()), error) || !file.commit(error))
            return fail(error);
        if (!quiet) std::printf("LV2 presets: %s\n", file.finalPath().c_str());
    }
    return 0;
}
