// vesk-presets: writes the factory presets as .vstpreset files. Each preset
// starts from the plug-in's defaults, takes its settings through the
// plug-in's own text parsing, and is saved with the plug-in's own state
// writer, by the real module loaded from its bundle.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/presets/factory_presets.h"
#include "tools/render/audiofile.h"
#include "tools/render/host.h"
#include "tools/render/presets.h"

using namespace vesk::render;

namespace {

const char* const kHelp = R"(Usage:
  vesk-presets --plugin BUNDLE --out FOLDER [--quiet]
      write every factory preset as FOLDER/NAME.vstpreset
  vesk-presets --table
      print the factory presets and their settings
)";

int fail(const std::string& message, int code = 1) {
    discardPendingFiles();
    std::fprintf(stderr, "vesk-presets: %s\n", message.c_str());
    return code;
}

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    const auto b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

bool applySettings(PluginHost& host, const vesk::presets::FactoryPreset& preset, std::string& error) {
    for (const auto& s : preset.settings) {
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

}  // namespace

int main(int argc, char** argv) {
    std::string bundle, out;
    bool quiet = false, table = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--plugin" || a == "--out") && i + 1 < argc)
            (a == "--plugin" ? bundle : out) = argv[++i];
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
    if (table) {
        for (const auto& p : vesk::presets::factoryPresets()) {
            std::printf("%s:", p.name.c_str());
            for (const auto& s : p.settings) std::printf(" \"%s\"", s.c_str());
            std::printf("\n    %s\n", p.use.c_str());
        }
        return 0;
    }
    if (bundle.empty() || out.empty()) return fail("give --plugin BUNDLE and --out FOLDER (see --help)", 2);
    struct stat st {};
    if (::stat(out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("no folder '" + out + "'");
    installInterruptCleanup();

    std::string error;
    PluginHost host;
    if (!host.load(bundle, error)) return fail(error);
    std::vector<uint8_t> defaults;
    if (!host.saveState(defaults, error)) return fail(error);

    for (const auto& preset : vesk::presets::factoryPresets()) {
        if (!host.loadState(defaults, error) || !applySettings(host, preset, error)) return fail(error);
        PendingFile file(out + "/" + preset.name + ".vstpreset");
        if (!savePreset(host, file, error) || !file.commit(error)) return fail(error);
        if (!quiet) std::printf("preset: %s\n", file.finalPath().c_str());
    }
    return 0;
}
