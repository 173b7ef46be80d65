// The user's guide (docs/guide.md) against the code it describes: every
// control of the panel has its section under its parameter's title, every
// text the panel's stepped controls print and every position they reach is
// named, the ends of the continuous ones are given, and the pictures it
// shows exist, every one of them drawn by docs/pictures/make.sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "panel/stops.h"
#include "params/params.h"

namespace fs = std::filesystem;

namespace {

const std::string kDocs = std::string(VESK_SOURCE_DIR) + "/docs";

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string narrow(const wchar_t* w) {
    std::string s;
    for (; *w; ++w) s += static_cast<char>(*w);
    return s;
}

std::string text(int index, double normalized) {
    wchar_t buffer[64] = {};
    zovador::format(index, normalized, buffer, 64);
    return narrow(buffer);
}

// Whether `guide` has a heading line "### N. TITLE..." for the panel item N.
bool heading(const std::string& guide, int n, const std::string& title) {
    return guide.find("\n### " + std::to_string(n) + ". " + title) != std::string::npos;
}

}  // namespace

TEST(Guide, EveryControlHasItsSectionUnderItsTitle) {
    const std::string guide = read(kDocs + "/guide.md");
    ASSERT_FALSE(guide.empty());
    // Controls 0 ... 7 edit the parameters of the same ids (0 ... 7), which
    // are also their indices; the guide numbers them from 1, as the panel
    // picture does.
    for (int control = 0; control < 8; ++control) {
        const std::string title = narrow(VeskTarrow::kTitles[control]);
        EXPECT_TRUE(heading(guide, control + 1, title)) << "no section '### " << control + 1 << ". " << title;
    }
    EXPECT_TRUE(heading(guide, 9, "The needle meter"));
    EXPECT_TRUE(heading(guide, 10, "The 2x and 4x lamps"));
    EXPECT_TRUE(heading(guide, 11, "The key-input lamp"));
    // The parameters that have no control on the panel are named as such.
    for (int index : {8, 9, 10, 11})
        EXPECT_NE(guide.find(narrow(VeskTarrow::kTitles[index])), std::string::npos) << index;
}

TEST(Guide, NamesEveryPrintedStopAndEveryPosition) {
    const std::string guide = read(kDocs + "/guide.md");
    ASSERT_FALSE(guide.empty());
    for (uint32_t control = 2; control <= 5; ++control)
        for (int stop = 0; stop < 6; ++stop) {
            const std::string t = text(int(control), zovador::manualNorm(control, stop));
            EXPECT_NE(guide.find(t), std::string::npos)
                << "control " << control << " stop " << stop << ": " << t;
        }
    const struct {
        int index;
        const zovador::Choice* rows;
        int count;
    } tables[] = {
        {2, zovador::attackChoices, 7}, {3, zovador::releaseChoices, 9}, {4, zovador::ratioChoices, 8}};
    for (const auto& t : tables)
        for (int row = 0; row < t.count; ++row) {
            const std::string s = text(t.index, t.rows[row].normalized);
            EXPECT_NE(guide.find(s), std::string::npos) << "parameter " << t.index << ": " << s;
        }
    // The ends of the continuous controls, and the oversampling factors.
    for (int index : {0, 5, 6})
        for (double end : {0.0, 1.0}) {
            const std::string s = text(index, end);
            EXPECT_NE(guide.find(s), std::string::npos) << "parameter " << index << ": " << s;
        }
    for (double v : {0.0, 0.5, 1.0}) EXPECT_NE(guide.find(text(7, v)), std::string::npos) << text(7, v);
    // The make-up control covers both make-up parameters, -5 to +30 dB;
    // double-click gives 0 dB.
    EXPECT_EQ(zovador::makeupKnobDb(0.0), -5.0);
    EXPECT_EQ(zovador::makeupKnobDb(1.0), 30.0);
    for (const char* s : {"-5.0 dB", "+0.0 dB", "+30.0 dB"}) EXPECT_NE(guide.find(s), std::string::npos) << s;
}

TEST(Guide, NamesEveryWayOfPlayingThePanel) {
    const std::string guide = read(kDocs + "/guide.md");
    for (const char* way : {"drag", "Shift", "wheel", "double-click", "Escape", "Tab", "Shift+Tab", "Return",
                            "Home", "End", "arrow keys"})
        EXPECT_NE(guide.find(way), std::string::npos) << way;
}

TEST(Guide, ShowsExactlyThePicturesThatAreDrawnForIt) {
    const std::string guide = read(kDocs + "/guide.md");
    std::set<std::string> shown, drawn;
    for (size_t p = guide.find("](pictures/"); p != std::string::npos; p = guide.find("](pictures/", p + 1)) {
        const size_t start = p + 2, end = guide.find(')', start);
        ASSERT_NE(end, std::string::npos);
        shown.insert(guide.substr(start, end - start));
    }
    for (const auto& e : fs::directory_iterator(kDocs + "/pictures"))
        if (e.path().extension() == ".png") drawn.insert("pictures/" + e.path().filename().string());
    EXPECT_EQ(shown, drawn);
    const std::string script = read(kDocs + "/pictures/make.sh");
    for (const auto& picture : drawn) {
        const std::string name = fs::path(picture).filename().string();
        EXPECT_NE(script.find("$drawn/" + name), std::string::npos) << name << " is not drawn by make.sh";
    }
}
