// The factory presets as the documentation lists them: the table
// "| Preset | Settings (the rest at their defaults) |" of the README, and of
// docs/guide.md when there is one, read back into parameter values by the
// plug-in's own parsing and compared with the factory table, so that
// neither changes without the other.
#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "params/params.h"
#include "tools/presets/factory_presets.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kHeading = "| Preset | Settings (the rest at their defaults) |";

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    const auto b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

std::string titleOf(int index) {
    const std::wstring t = zovador::kParams[index].title;
    return std::string(t.begin(), t.end());
}

// One documented preset: its name and settings as written, one per entry.
struct Row {
    std::string name;
    std::vector<std::string> entries;
};

// The rows of the preset table of a Markdown file; `found` tells whether the
// table is there at all.
std::vector<Row> presetTable(const std::string& path, bool& found) {
    std::ifstream in(path);
    std::string line;
    found = false;
    while (std::getline(in, line))
        if (trim(line) == kHeading) {
            found = true;
            break;
        }
    std::vector<Row> rows;
    if (!found) return rows;
    std::getline(in, line);  // |---|---|
    while (std::getline(in, line) && !trim(line).empty() && trim(line)[0] == '|') {
        const std::string cells = trim(line);
        const auto mid = cells.find('|', 1);
        const auto end = cells.rfind('|');
        if (mid == std::string::npos || end <= mid) {
            ADD_FAILURE() << path << ": not a table row: " << line;
            continue;
        }
        Row r;
        r.name = trim(cells.substr(1, mid - 1));
        std::string settings = cells.substr(mid + 1, end - mid - 1);
        // Remarks in parentheses are advice, not settings.
        for (auto open = settings.find('('); open != std::string::npos; open = settings.find('(')) {
            const auto close = settings.find(')', open);
            settings.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
        }
        std::stringstream parts(settings);
        std::string entry;
        while (std::getline(parts, entry, ','))
            if (!trim(entry).empty()) r.entries.push_back(trim(entry));
        rows.push_back(r);
    }
    return rows;
}

// A documented entry as a parameter index and its text. The tables write
// the plug-in's titles and value texts, with these conventions: "Makeup"
// is Makeup Gain and "Mix" the Dry/Wet Mix; a switch named alone is on; a
// bare factor ("2x") is the oversampling; a typographic minus and a space
// before "%" are allowed.
bool readEntry(std::string entry, int& index, std::string& text) {
    entry = replaceAll(entry, "\xE2\x88\x92", "-");  // U+2212
    entry = replaceAll(entry, " %", "%");
    std::map<std::string, int> names;
    for (int i = 0; i < zovador::kParamCount; ++i) names[titleOf(i)] = i;
    names["Makeup"] = zovador::indexOfId(1);
    names["Mix"] = zovador::indexOfId(6);
    // The longest name the entry starts with.
    std::string best;
    for (const auto& [name, i] : names)
        if (entry.compare(0, name.size(), name) == 0 &&
            (entry.size() == name.size() || entry[name.size()] == ' ') && name.size() > best.size())
            best = name;
    if (best.empty()) {
        index = zovador::indexOfId(7);
        text = entry;
        return !entry.empty() && entry.back() == 'x';
    }
    index = names[best];
    text = trim(entry.substr(best.size()));
    if (text.empty()) {
        if (zovador::kParams[index].kind != zovador::Kind::toggle) return false;
        text = "1";  // on
        const wchar_t* one = zovador::kParams[index].keywordOne;
        if (one) text = std::string(one, one + std::wcslen(one));
    }
    return true;
}

// Normalized values of settings applied to the defaults in order, each
// entry read by `read`.
template <class Read>
std::vector<double> valuesOf(const std::vector<std::string>& entries, Read read, const std::string& where) {
    std::vector<double> v(zovador::defaults, zovador::defaults + zovador::kParamCount);
    for (const auto& e : entries) {
        int index = -1;
        std::string text;
        if (!read(e, index, text) || index < 0) {
            ADD_FAILURE() << where << ": cannot read the setting '" << e << "'";
            continue;
        }
        const std::wstring wide(text.begin(), text.end());
        double n = -1;
        if (!zovador::parse(index, wide.c_str(), n)) {
            ADD_FAILURE() << where << ": '" << e << "' is no value of " << titleOf(index);
            continue;
        }
        v[index] = n;
        // The value itself, not one that reads as a neighbour ("4 ms" reads
        // as the nearest step, 3 ms): the number the plug-in prints for it.
        wchar_t printed[64] = {};
        zovador::format(index, n, printed, 64);
        wchar_t *endWritten = nullptr, *endPrinted = nullptr;
        const double written = std::wcstod(wide.c_str(), &endWritten);
        const double shown = std::wcstod(printed, &endPrinted);
        if (endWritten != wide.c_str() || endPrinted != printed)
            EXPECT_EQ(written, shown) << where << ": '" << e << "' is shown as "
                                      << std::string(printed, printed + std::wcslen(printed));
        else
            EXPECT_EQ(std::wstring(printed), wide) << where << ": '" << e << "'";
    }
    return v;
}

std::vector<double> factoryValues(const vesk::presets::FactoryPreset& p) {
    return valuesOf(
        p.settings,
        [](const std::string& s, int& index, std::string& text) {
            const auto eq = s.find('=');
            if (eq == std::string::npos) return false;
            index = -1;
            for (int i = 0; i < zovador::kParamCount; ++i)
                if (titleOf(i) == s.substr(0, eq)) index = i;
            text = s.substr(eq + 1);
            return true;
        },
        "factory table, " + p.name);
}

// The documented table of `path` lists exactly the factory presets, in
// their order, each with the values of the factory table.
void checkTable(const std::string& path) {
    SCOPED_TRACE(path);
    bool found = false;
    const std::vector<Row> rows = presetTable(path, found);
    ASSERT_TRUE(found) << "no table \"" << kHeading << "\"";
    const auto& factory = vesk::presets::factoryPresets();
    std::vector<std::string> documented, built;
    for (const Row& r : rows) documented.push_back(r.name);
    for (const auto& p : factory) built.push_back(p.name);
    EXPECT_EQ(documented, built) << "the presets listed";
    for (const auto& p : factory)
        for (const Row& r : rows)
            if (r.name == p.name) {
                const auto doc = valuesOf(r.entries, readEntry, path + ", " + r.name);
                const auto want = factoryValues(p);
                for (int i = 0; i < zovador::kParamCount; ++i)
                    EXPECT_EQ(doc[i], want[i]) << p.name << ": " << titleOf(i);
            }
}

TEST(DocumentedPresets, ReadmeListsTheFactoryPresetsWithTheirValues) {
    checkTable(std::string(VESK_SOURCE_DIR) + "/README.md");
}

TEST(DocumentedPresets, GuideListsTheFactoryPresetsWithTheirValues) {
    const std::string guide = std::string(VESK_SOURCE_DIR) + "/docs/guide.md";
    if (!fs::exists(guide)) GTEST_SKIP() << "no docs/guide.md";
    checkTable(guide);
}

}  // namespace
