// The command line of vesk-render: the options, their parsing and the help
// text, and the two ways the tool ends early.
#pragma once

#include <string>
#include <vector>

namespace vesk::render {

struct Options {
    std::string plugin;
    std::vector<std::string> sets;
    std::string loadState, saveState, key, plot, editor, demo;
    std::string preset, savePreset;  // --preset NAME|FILE, --save-preset FILE
    bool listPresets = false;
    std::vector<std::string> positional;
    int scale = 0;  // 0: not given
    int block = 512;
    int demoRate = 48000;
    double demoSeconds = 8.0;
    bool list = false, quiet = false, noProgress = false, help = false;
};

// Reads the options; a malformed command line ends the process (status 2).
Options parseOptions(int argc, char** argv);

// The text of --help.
const char* helpText();

// Removes every pending temporary file, prints "vesk-render: MESSAGE" on
// stderr and exits with `code`.
[[noreturn]] void fail(const std::string& message, int code = 1);
// The same for a usage error (status 2), pointing to --help.
[[noreturn]] void usage(const std::string& message);

}  // namespace vesk::render
