// vesk-render with several actions in one command: every pair of them gives
// the files and the printed output that the actions give run one by one, and
// the settings options give one result whatever their order on the command
// line (the state first, then the preset, then each --set in turn).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/render_fixtures.h"

using namespace rendertest;

namespace {

class RenderCombined : public RenderTool {
protected:
    void SetUp() override {
        RenderTool::SetUp();
        fs::create_directories(path("home"));
        // Quiet enough that no window of it is measured (they start at
        // -70 dBFS RMS): the meter in an editor picture of a render stays at
        // rest, as in a picture without one.
        writeAudio(path("in.wav"), 48000, 2, signal(4800, 2, 0.0003));
    }

    // The tool run in `folder` (made, with a copy of the input) with paths
    // relative to it, so that what it prints does not depend on the folder.
    Result runIn(const std::string& folder, const std::vector<std::string>& args) const {
        const std::string where = path(folder);
        fs::create_directories(where);
        fs::copy_file(path("in.wav"), where + "/in.wav", fs::copy_options::overwrite_existing);
        if (fs::exists(path("base.state")))
            fs::copy_file(path("base.state"), where + "/base.state", fs::copy_options::overwrite_existing);
        std::string cmd = "cd " + quote(where) + " && HOME=" + quote(path("home")) + " " +
                          quote(VESK_RENDER_TOOL) + " --plugin " + quote(VESK_BUNDLE);
        for (const auto& a : args) cmd += " " + quote(a);
        cmd += " </dev/null >.stdout 2>.stderr";
        const int status = std::system(cmd.c_str());
        Result r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = slurp(where + "/.stdout");
        r.err = slurp(where + "/.stderr");
        fs::remove(where + "/.stdout");
        fs::remove(where + "/.stderr");
        return r;
    }

    // Whether a file of two runs' folders is the same: the same bytes, for
    // audio the same format and samples (a float WAV's PEAK chunk carries
    // the time it was written).
    bool same(const std::string& folderA, const std::string& folderB, const std::string& name) const {
        const std::string a = path(folderA + "/" + name), b = path(folderB + "/" + name);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0) {
            const Audio x = readAudio(a), y = readAudio(b);
            return x.frames > 0 && x.rate == y.rate && x.channels == y.channels && x.format == y.format &&
                   x.data == y.data;
        }
        return slurp(a) == slurp(b);
    }

    // The files a run left in its folder (the input and the state it was
    // given excepted).
    std::set<std::string> outputs(const std::string& folder) const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(path(folder))) {
            const std::string name = e.path().filename().string();
            if (name != "in.wav" && name != "base.state") out.insert(name);
        }
        return out;
    }
};

// An action of the tool and where it is printed among the others: the
// listings come first, then the render's summary, then the lines naming the
// files written.
struct Action {
    const char* name;
    std::vector<std::string> args;
    int rank;
};

const std::vector<Action>& actions() {
    static const std::vector<Action> all = {
        {"list", {"--list"}, 0},
        {"list-presets", {"--list-presets"}, 1},
        {"render", {"in.wav", "out.wav"}, 2},
        {"save-state", {"--save-state", "s.state"}, 3},
        {"editor", {"--editor", "e.png"}, 4},
        {"save-preset", {"--save-preset", "p.vstpreset"}, 5},
    };
    return all;
}

// The same settings in every run, so that the files show them.
const std::vector<std::string> kSettings = {"--preset", "Drum Bus Punch", "--set", "Attack=1 ms"};

TEST_F(RenderCombined, EveryPairOfActionsGivesWhatEachGivesAlone) {
    struct Alone {
        Result result;
        std::set<std::string> files;
    };
    std::map<std::string, Alone> alone;
    for (const Action& a : actions()) {
        std::vector<std::string> args = kSettings;
        args.insert(args.end(), a.args.begin(), a.args.end());
        const std::string folder = std::string("alone-") + a.name;
        Alone one{runIn(folder, args), {}};
        ASSERT_EQ(one.result.code, 0) << a.name << ": " << one.result.err;
        one.files = outputs(folder);
        EXPECT_FALSE(one.result.out.empty()) << a.name;
        alone[a.name] = one;
    }
    EXPECT_EQ(alone["list"].files.size(), 0u);
    EXPECT_EQ(alone["render"].files.size(), 1u);

    const auto& all = actions();
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = 0; j < all.size(); ++j) {
            if (i == j) continue;
            const Action& a = all[i];
            const Action& b = all[j];
            SCOPED_TRACE(std::string(a.name) + " then " + b.name);
            // Each pair once in each order on the command line, the settings
            // between the two actions.
            std::vector<std::string> args = a.args;
            args.insert(args.end(), kSettings.begin(), kSettings.end());
            args.insert(args.end(), b.args.begin(), b.args.end());
            const std::string folder = std::string("pair-") + a.name + "-" + b.name;
            const Result r = runIn(folder, args);
            ASSERT_EQ(r.code, 0) << r.err;
            const Action& first = a.rank < b.rank ? a : b;
            const Action& second = a.rank < b.rank ? b : a;
            EXPECT_EQ(r.out, alone[first.name].result.out + alone[second.name].result.out);
            EXPECT_EQ(r.err, alone[a.name].result.err + alone[b.name].result.err);
            // The files of both, each as its action alone made it.
            std::map<std::string, std::string> expected;
            for (const Action* x : {&a, &b})
                for (const std::string& f : alone[x->name].files)
                    expected[f] = std::string("alone-") + x->name;
            std::set<std::string> wanted;
            for (const auto& f : expected) wanted.insert(f.first);
            EXPECT_EQ(outputs(folder), wanted);
            for (const auto& [name, from] : expected)
                EXPECT_TRUE(same(folder, from, name)) << name << " differs";
        }
}

// The settings options in every order: the state file first, then the
// preset, then the --set options in their own order. The expected states are
// made one step at a time, each run taking the previous state.
TEST_F(RenderCombined, SettingsGiveOneResultWhateverTheirOrder) {
    ASSERT_EQ(runIn("base", {"--set", "Threshold=-20 dB", "--set", "Makeup Gain=+7 dB", "--set",
                             "Dry/Wet Mix=50%", "--save-state", "base.state"})
                  .code,
              0);
    fs::copy_file(path("base/base.state"), path("base.state"));
    struct Setting {
        char key;
        std::vector<std::string> args;
    };
    const std::vector<Setting> settings = {
        {'S', {"--load-state", "base.state"}},
        {'P', {"--preset", "Parallel Crush"}},
        {'A', {"--set", "Attack=3 ms"}},
        {'B', {"--set", "Attack=1 ms"}},  // the same parameter: the later one wins
    };

    // One step: a run that loads `from` (none: the defaults), applies `step`
    // and saves the state.
    int steps = 0;
    auto step = [&](const std::string& from, const std::vector<std::string>& args) {
        const std::string folder = "step-" + std::to_string(steps++);
        std::vector<std::string> all;
        if (!from.empty()) {
            fs::create_directories(path(folder));
            fs::copy_file(path(from), path(folder) + "/from.state");
            all = {"--load-state", "from.state"};
        }
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), {"--save-state", "to.state"});
        const Result r = runIn(folder, all);
        EXPECT_EQ(r.code, 0) << r.err;
        return folder + "/to.state";
    };
    const std::string presetAlone = step("", settings[1].args);

    // Every ordered choice of two or more of the settings.
    std::vector<std::string> orders;
    for (unsigned mask = 0; mask < 16; ++mask) {
        std::string keys;
        for (int k = 0; k < 4; ++k)
            if (mask & (1u << k)) keys += settings[k].key;
        if (keys.size() < 2) continue;
        std::sort(keys.begin(), keys.end());
        do orders.push_back(keys);
        while (std::next_permutation(keys.begin(), keys.end()));
    }
    std::map<std::string, std::string> expectedOf;  // by the set options' order
    for (const std::string& order : orders) {
        SCOPED_TRACE(order);
        auto has = [&](char k) { return order.find(k) != std::string::npos; };
        // A preset holds every value: what comes before it does not count.
        std::string state = has('P') ? presetAlone : has('S') ? "base.state" : "";
        std::string sets;
        for (char k : order)
            if (k == 'A' || k == 'B') sets += k;
        const std::string key = std::string(has('P') ? "P" : has('S') ? "S" : "-") + sets;
        if (!expectedOf.count(key)) {
            for (char k : sets) state = step(state, settings[k == 'A' ? 2 : 3].args);
            expectedOf[key] = state.empty() ? "" : slurp(path(state));
        }
        std::vector<std::string> args;
        for (char k : order)
            for (const Setting& s : settings)
                if (s.key == k) args.insert(args.end(), s.args.begin(), s.args.end());
        args.insert(args.end(), {"--save-state", "out.state"});
        const std::string folder = "order-" + order;
        const Result r = runIn(folder, args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(slurp(path(folder + "/out.state")) == expectedOf[key]) << "state differs from " << key;
    }
    // Each setting counts: the steps gave different states.
    EXPECT_NE(expectedOf["SA"], expectedOf["PA"]);
    EXPECT_NE(expectedOf["PA"], expectedOf["PB"]);
    EXPECT_NE(expectedOf["-AB"], expectedOf["-BA"]);
    EXPECT_NE(expectedOf["P"], expectedOf["PA"]);
}

}  // namespace
