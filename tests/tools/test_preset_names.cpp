// vesk-render and the names a hostile user gives it: an empty option value,
// preset names and paths with bytes that a terminal would obey, and preset
// names that differ only in case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/render_fixtures.h"
#include "tools/render/checks.h"

using namespace rendertest;

namespace {

class PresetNames : public RenderTool {
protected:
    void SetUp() override {
        RenderTool::SetUp();
        ::setenv("HOME", dir.c_str(), 1);
        folder = dir + "/.vst3/presets/Vesk/Vesk Orvo";
        fs::create_directories(folder);
        writeAudio(path("in.wav"), 48000, 2, signal(4800, 2, 0.7, 5));
    }
    // Saves a user preset with one setting, and the state it holds.
    void savePreset(const std::string& name, const std::string& setting) {
        const Result r = run({"--set", setting, "--save-preset", folder + "/" + name + ".vstpreset",
                              "--save-state", path(name + ".state")});
        ASSERT_EQ(r.code, 0) << r.err;
    }
    std::string folder;
};

// The control characters of a text other than its line ends.
std::string controls(const std::string& s) {
    std::string found;
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\n') || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            found += hex;
        }
    return found;
}

}  // namespace

// An option given an empty value is refused with one line and nothing is
// written, rather than taken as the option not given.
TEST_F(PresetNames, EmptyOptionValuesAreRefused) {
    for (const char* option : {"--preset", "--key", "--plot", "--editor", "--save-state", "--save-preset",
                               "--load-state", "--plugin"}) {
        SCOPED_TRACE(option);
        const auto before = files();
        const Result r = run({"--plugin", VESK_BUNDLE, option, "", "--save-state", path("out.state"),
                              path("in.wav"), path("out.wav")});
        EXPECT_NE(r.code, 0) << r.out;
        EXPECT_NE(r.err.find(std::string(option) + " "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("empty"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(files(), before);
    }
}

// A preset name or path with terminal escapes, line breaks or bytes that are
// not UTF-8 is printed escaped wherever the tool prints it, while a name in
// another script is printed as it is.
TEST_F(PresetNames, UnprintableNamesAndPathsAreShownEscaped) {
    const std::string red = "x \033[31mred", lines = "two\nlines", bad = "bad\xff";
    savePreset(red, "Ratio=40:1");
    savePreset(lines, "Ratio=3:1");
    savePreset(bad, "Ratio=2:1");
    savePreset("Caf\xc3\xa9 Bus", "Ratio=4:1");

    Result r = run({"--list-presets"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(controls(r.out), "") << r.out;
    EXPECT_NE(r.out.find("  x \\x1b[31mred "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  two\\x0alines "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  bad\\xff "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  Caf\xc3\xa9 Bus "), std::string::npos) << r.out;

    // The name still loads the preset it names.
    r = run({"--preset", red, "--save-state", path("loaded.state")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp(path("loaded.state")), slurp(path(red + ".state")));

    // Paths in the summary and in error lines.
    const std::string out = path("out\033]0;title\a.wav");
    r = run({"--preset", red, path("in.wav"), out, "--plot", path("p\033[2J.png")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(controls(r.out + r.err), "") << r.out << r.err;
    EXPECT_NE(r.out.find("out\\x1b]0;title\\x07.wav"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(out));

    const struct {
        std::vector<std::string> args;
        std::string shown;
    } refused[] = {
        {{"--list", "--preset", "no \033[31msuch"}, "no \\x1b[31msuch"},
        {{"--list", "--preset", path("gone\033[5m.vstpreset")}, "gone\\x1b[5m.vstpreset"},
        {{"--list", "--set", "Thresh\033[1mold=0"}, "Thresh\\x1b[1mold"},
        {{"--key", path("k\033[31m.wav"), path("in.wav"), path("o.wav")}, "k\\x1b[31m.wav"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.shown);
        r = run(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(controls(r.err), "") << r.err;
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// Presets whose names differ only in case are different presets: each name
// loads exactly its own, and a name that matches several only when case is
// ignored is refused, naming them, and loads nothing.
TEST_F(PresetNames, NamesThatDifferInCaseLoadExactlyTheirOwnPreset) {
    savePreset("Dup", "Ratio=40:1");
    savePreset("DUP", "Ratio=1.5:1");
    // A user preset named like a factory preset but for case.
    savePreset("drum bus punch", "Ratio=20:1");

    Result r = run({"--list-presets"});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* name : {"  Dup ", "  DUP ", "  drum bus punch ", "  Drum Bus Punch "})
        EXPECT_NE(r.out.find(name), std::string::npos) << name << "\n" << r.out;

    for (const char* name : {"Dup", "DUP", "drum bus punch"}) {
        SCOPED_TRACE(name);
        r = run({"--preset", name, "--save-state", path("loaded.state")});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(slurp(path("loaded.state")), slurp(path(std::string(name) + ".state")));
        fs::remove(path("loaded.state"));
    }
    r = run({"--preset", "Drum Bus Punch", "--list"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(" 90 Hz "), std::string::npos) << r.out;

    // A name of one preset in another case still finds it.
    r = run({"--preset", "gentle LEVELLING", "--list"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("30 ms"), std::string::npos) << r.out;

    for (const char* name : {"dup", "DRUM BUS PUNCH"}) {
        SCOPED_TRACE(name);
        const auto before = files();
        r = run({"--preset", name, "--save-state", path("loaded.state"), path("in.wav"), path("out.wav")});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("ambiguous"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(files(), before);
    }
    r = run({"--preset", "dup", "--list"});
    EXPECT_NE(r.err.find("'Dup'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("'DUP'"), std::string::npos) << r.err;

    // One name from two files whose suffixes differ in case: the name is
    // refused, each file loads when named as a file.
    savePreset("Twin", "Ratio=3:1");
    fs::copy_file(folder + "/Dup.vstpreset", folder + "/Twin.VSTPRESET");
    r = run({"--preset", "Twin", "--list"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("ambiguous"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Twin.VSTPRESET"), std::string::npos) << r.err;
    r = run({"--preset", folder + "/Twin.VSTPRESET", "--save-state", path("loaded.state")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp(path("loaded.state")), slurp(path("Dup.state")));
}

// What printable() keeps and what it escapes, byte by byte.
TEST(Printable, EscapesWhatATerminalWouldObeyAndKeepsOtherScripts) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"Mix Bus Glue", "Mix Bus Glue"},
        {"a\033[2Jb", "a\\x1b[2Jb"},
        {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
        {"del\x7f", "del\\x7f"},
        {"C1 \xc2\x9b"
         "31m",
         "C1 \\u009b31m"},                                    // U+009B, the one-byte CSI
        {"rtl \xe2\x80\xae gnp.exe", "rtl \\u202e gnp.exe"},  // right-to-left override
        {"bom \xef\xbb\xbf", "bom \\ufeff"},
        {"Caf\xc3\xa9 \xe6\xb7\xb7\xe9\x9f\xb3", "Caf\xc3\xa9 \xe6\xb7\xb7\xe9\x9f\xb3"},  // kept
        {"cut \xe6\xb7", "cut \\xe6\\xb7"},  // a sequence cut short
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {std::string("nul\0x", 5), "nul\\x00x"},
    };
    for (const auto& c : cases) EXPECT_EQ(vesk::render::printable(c.in), c.out) << c.out;
    EXPECT_EQ(vesk::render::printedWidth("Caf\xc3\xa9"), 4u);
}
