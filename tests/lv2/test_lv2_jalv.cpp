// The bundle in Debian's jalv (its GTK host) under a private Xvfb and a
// private JACK server on the dummy driver: the UI shows the headless frame,
// a drag on Threshold reaches the DSP through the host (the gain-reduction
// output that jalv prints rises while a tone plays), and jalv closes the UI
// without leaving a window behind.
#include "lv2_gui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "lv2/ports.h"

namespace lv2gui {
namespace {

// Sets an environment variable for the lifetime of the object.
class Env {
public:
    Env(const char* name, const std::string& value) : key(name) {
        if (const char* old = std::getenv(name)) saved = old, had = true;
        setenv(name, value.c_str(), 1);
    }
    ~Env() {
        if (had)
            setenv(key.c_str(), saved.c_str(), 1);
        else
            unsetenv(key.c_str());
    }

private:
    std::string key, saved;
    bool had = false;
};

class Jalv : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = missingTools(
            {"Xvfb", "xdotool", "stdbuf", "jackd", "jalv.gtk3", "jack_metro", "jack_connect", "jack_lsp"});
        if (!missing.empty())
            GTEST_SKIP() << "jalv tests need Xvfb, xdotool, jalv and JACK; missing: " << missing;
        xvfb = std::make_unique<Xvfb>();
        ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start";

        server = "vesk-lv2-" + std::to_string(getpid());
        home = std::filesystem::temp_directory_path() / server;
        std::filesystem::create_directories(home);
        env.push_back(std::make_unique<Env>("JACK_DEFAULT_SERVER", server));
        env.push_back(std::make_unique<Env>("LV2_PATH", std::string(VESK_LV2_BUNDLE) + "/.."));
        env.push_back(std::make_unique<Env>("HOME", home.string()));
        env.push_back(std::make_unique<Env>("JACK_NO_AUDIO_RESERVATION", "1"));
        if (!jack.start({findProgram("jackd"), "-n", server, "-d", "dummy", "-r", "48000", "-p", "256"},
                        false) ||
            !eventually([&] { return !jack.running() || run({"jack_lsp"}, 2000) == 0; }, 10000) ||
            !jack.running())
            GTEST_SKIP() << "no JACK server could start on the dummy driver";
    }
    void TearDown() override {
        jalv.stop();
        metro.stop();
        jack.stop();
        env.clear();
        xvfb.reset();
        std::error_code ec;
        if (!home.empty()) std::filesystem::remove_all(home, ec);
    }

    // Starts jalv with the plug-in's UI and waits for the editor's window.
    uint32_t launch() {
        // Line-buffered, so that its readings arrive as it prints them.
        if (!jalv.start({findProgram("stdbuf"), "-oL", findProgram("jalv.gtk3"), "-x", "--jack-name",
                         "vesktest", "--print-controls", VESK_LV2_URI},
                        true))
            return 0;
        uint32_t id = 0;
        eventually(
            [&] {
                Process search;
                if (!search.start({findProgram("xdotool"), "search", "--class", "VeskOrvo"}, true))
                    return false;
                const std::string line = search.readLine(3000);
                search.wait(3000);
                id = line.empty() ? 0 : static_cast<uint32_t>(std::stoul(line));
                return id != 0 || !jalv.running();
            },
            15000);
        return id;
    }

    // The gain reductions jalv printed during the next `ms`.
    std::vector<double> readings(int ms) {
        std::vector<double> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            const std::string line = jalv.readLine(200);
            const std::string prefix = "gain_reduction = ";
            if (line.rfind(prefix, 0) == 0) out.push_back(std::atof(line.c_str() + prefix.size()));
        }
        return out;
    }
    static double median(std::vector<double> v) {
        if (v.empty()) return -1.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

    std::unique_ptr<Xvfb> xvfb;
    std::vector<std::unique_ptr<Env>> env;
    std::string server;
    std::filesystem::path home;
    Process jack, jalv, metro;
};

TEST_F(Jalv, ShowsTheHeadlessFrameAndADragReachesTheDsp) {
    const Picture reference = headlessFrame();
    ASSERT_FALSE(reference.empty());
    const uint32_t window = launch();
    ASSERT_NE(window, 0u) << "jalv showed no editor window";
    Picture shown;
    EXPECT_TRUE(eventually([&] {
        shown = grab(window);
        return !shown.empty() && differences(shown, reference).empty();
    })) << describe(differences(shown, reference));
    save(shown, artefact("jalv-open.png"));

    // A steady tone into the main input.
    ASSERT_TRUE(metro.start(
        {findProgram("jack_metro"), "-n", "vmetro", "-b", "700", "-f", "440", "-A", "0.5", "-D", "80"},
        false));
    ASSERT_TRUE(eventually([&] {
        return run({"jack_connect", "vmetro:700_bpm", "vesktest:in_l"}, 2000) == 0 &&
               run({"jack_connect", "vmetro:700_bpm", "vesktest:in_r"}, 2000) == 0;
    }));
    readings(1500);  // the envelope settles
    const double before = median(readings(1000));
    ASSERT_GE(before, 0.0) << "jalv printed no gain reduction";

    const int x = px(zovador::approved::knobGeometry[0].cx), y = py(zovador::approved::knobGeometry[0].cy);
    const std::string w = std::to_string(window);
    ASSERT_EQ(xdotool({"mousemove", "--window", w, std::to_string(x), std::to_string(y), "mousedown", "1",
                       "mousemove", "--window", w, std::to_string(x), std::to_string(y + 40), "mousemove",
                       "--window", w, std::to_string(x), std::to_string(y + 130), "mouseup", "1"}),
              0);
    readings(1500);
    const double after = median(readings(1000));
    std::printf("gain reduction of the tone: %.2f dB before the drag, %.2f dB after\n", before, after);
    // The lower threshold compresses the same tone much harder.
    EXPECT_GT(after, before + 6.0) << "before " << before << " dB, after " << after << " dB";
    const Box changed = differences(grab(window), shown);
    EXPECT_FALSE(changed.empty());
    EXPECT_TRUE(changed.inside(Box{0, 0, kW, py(900)})) << describe(changed);

    // jalv closes the UI and itself on SIGTERM; no window of ours is left.
    kill(jalv.pid, SIGTERM);
    EXPECT_EQ(jalv.wait(10000), 0) << "jalv did not end cleanly";
    Process search;
    ASSERT_TRUE(search.start({findProgram("xdotool"), "search", "--class", "VeskOrvo"}, true));
    EXPECT_EQ(search.readLine(2000), "");
}

}  // namespace
}  // namespace lv2gui
