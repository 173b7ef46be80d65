// The editor in real X11 hosts under a private Xvfb: the SDK's editorhost
// (open, picture, close) and this folder's vesk_gui_host, which reads the
// parameters back through the plug-in and records the edit gestures while
// xdotool operates the panel.
#include "tests/gui/editor_frame.h"  // the plug-in header first (see plugin/tarrow.h)

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "bridge/headless.h"
#include "editor/editor.h"
#include "editor/positions.h"
#include "panel/gdiplus.h"
#include "panel/geometry.h"
#include "params/params.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/vst/hosting/module.h"
#include "tests/gui/gui_support.h"

using namespace guitest;

namespace {

constexpr int kW = kFrameW, kH = kFrameH;

std::string artefact(const std::string& name) {
    std::filesystem::create_directories(VESK_GUI_ARTEFACTS);
    return std::string(VESK_GUI_ARTEFACTS) + "/" + name;
}

// The headless frame, with the resource folder put back afterwards.
Picture referenceFrame(float scale = 1.0f) {
    Picture picture = headlessFrame(scale);
    Gdiplus::setResourceFolder(nullptr);
    return picture;
}

// Reference units to window pixels and back.
double px(double ref) { return ref * kW / 827.0; }
double py(double ref) { return ref * kH / 1902.0; }

std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%d", static_cast<int>(std::lround(v)));
    return b;
}

bool haveTools(std::string& why) {
    const std::string missing = missingTools({"Xvfb", "xdotool", "import"});
    if (missing.empty()) return true;
    why = "GUI tests need Xvfb, xdotool and ImageMagick's import; missing: " + missing;
    return false;
}

// --- the SDK's editorhost --------------------------------------------------------------

class EditorHost : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!haveTools(why)) GTEST_SKIP() << why;
        xvfb = std::make_unique<Xvfb>();
        ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start";
        // editorhost refuses to start unless the XEmbed atom exists already.
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c));
        std::free(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 12, "_XEMBED_INFO"), nullptr));
        xcb_disconnect(c);
    }

    // Starts editorhost and waits for the editor's window.
    uint32_t launch(Process& host) {
        if (!host.start({VESK_EDITORHOST, VESK_BUNDLE}, false)) return 0;
        uint32_t id = 0;
        eventually(
            [&] {
                id = findWindow();
                return id != 0 || !host.running();
            },
            10000);
        return id;
    }

    static uint32_t findWindow() {
        Process search;
        if (!search.start({findProgram("xdotool"), "search", "--class", "VeskOrvo"}, true)) return 0;
        const std::string line = search.readLine(3000);
        search.wait(3000);
        return line.empty() ? 0 : static_cast<uint32_t>(std::stoul(line));
    }

    std::unique_ptr<Xvfb> xvfb;
};

TEST_F(EditorHost, OpensAtPanelSizeShowsTheHeadlessFrameAndClosesCleanly) {
    const Picture reference = referenceFrame();
    ASSERT_EQ(reference.width, kW);
    ASSERT_EQ(reference.height, kH);
    save(reference, artefact("headless.png"));

    for (int round = 0; round < 2; ++round) {  // the second run opens it again
        Process host;
        const uint32_t id = launch(host);
        ASSERT_NE(id, 0u) << "no editor window appeared";

        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->width, kW);
        EXPECT_EQ(g->height, kH);
        std::free(g);
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr);
        ASSERT_TRUE(tree);
        const xcb_window_t embedding = tree->parent;
        std::free(tree);
        tree = xcb_query_tree_reply(c, xcb_query_tree(c, embedding), nullptr);
        ASSERT_TRUE(tree);
        const xcb_window_t top = tree->parent;
        std::free(tree);

        // editorhost's embedding window has a border of one pixel inside a
        // top-level window of the editor's size, so the view's last column
        // and row are hidden under the top-level's edge.
        Picture shot;
        const bool same = eventually(
            [&] {
                shot = screenshot(id, artefact("editorhost.png"));
                return !shot.empty() && differences(shot, reference, kW - 1, kH - 1).empty();
            },
            5000, 100);
        EXPECT_TRUE(same) << "screenshot differs from the headless frame in "
                          << describe(differences(shot, reference, kW - 1, kH - 1));

        // editorhost closes the editor (removed) when its window is unmapped,
        // then quits; it exits with an error if removed fails.
        char topId[32];
        std::snprintf(topId, sizeof topId, "%u", top);
        EXPECT_EQ(xdotool({"windowunmap", topId}), 0);
        EXPECT_EQ(host.wait(5000), 0);
        xcb_disconnect(c);
        EXPECT_EQ(findWindow(), 0u);
    }
}

// --- vesk_gui_host -----------------------------------------------------------------------

class GuiHost : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!haveTools(why)) GTEST_SKIP() << why;
        xvfb = std::make_unique<Xvfb>();
        ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start";
        ASSERT_TRUE(host.start({VESK_GUI_HOST, VESK_BUNDLE}, true, false));
        const std::string ready = host.readLine(10000);
        ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
        embedding = static_cast<uint32_t>(std::stoul(ready.substr(6)));
        baseline = host.ask("counts", "counts");
        open();
    }
    void TearDown() override {
        if (host.running()) {
            host.send("quit");
            EXPECT_EQ(host.wait(5000), 0);
        }
    }

    void open() {
        const std::string opened = host.ask("open", "opened");
        std::istringstream in(opened);
        std::string word;
        int result = -1;
        in >> word >> result >> window;
        ASSERT_EQ(result, 0) << opened;
        ASSERT_NE(window, 0u) << opened;
        ASSERT_TRUE(settled());
    }

    // Waits until two screenshots in a row agree (nothing left to paint).
    bool settled(Picture* out = nullptr) {
        Picture last;
        const bool ok = eventually(
            [&] {
                Picture now = grab(window);
                const bool same = !now.empty() && !last.empty() && differences(now, last).empty();
                last = now;
                return same;
            },
            5000, 60);
        if (out) *out = last;
        return ok;
    }
    Picture shot() {
        Picture p;
        settled(&p);
        return p;
    }
    // After an action that must repaint: waits for the window to differ from
    // `before`, then for the painting to settle. Two equal pictures alone may
    // both come before a repaint the host's loop has not got to yet.
    Picture shotChangedFrom(const Picture& before) {
        eventually([&] { return !differences(grab(window), before).empty(); }, 10000, 20);
        return shot();
    }

    double param(unsigned id) {
        const std::string line = host.ask("param " + std::to_string(id), "param");
        std::istringstream in(line);
        std::string word;
        unsigned got = 0;
        double v = NAN;
        in >> word >> got >> v;
        return v;
    }
    std::string edits() { return host.ask("edits", "edits"); }

    // xdotool with the pointer positions in reference units of the window.
    int pointer(const std::vector<std::string>& args) {
        std::vector<std::string> all;
        for (const std::string& a : args) all.push_back(a);
        return xdotool(all);
    }
    std::vector<std::string> moveTo(double refX, double refY) {
        return {"mousemove", "--window", std::to_string(window), num(px(refX)), num(py(refY))};
    }
    int act(std::vector<std::vector<std::string>> steps) {
        std::vector<std::string> all;
        for (auto& s : steps) all.insert(all.end(), s.begin(), s.end());
        const int rc = xdotool(all);
        sleepMs(80);  // let the host's loop take the events
        return rc;
    }

    std::unique_ptr<Xvfb> xvfb;
    Process host;
    uint32_t embedding = 0, window = 0;
    std::string baseline;
};

TEST_F(GuiHost, DraggingThresholdUpRaisesItByTheDragLawAndRepaintsOnlyTheKnob) {
    const auto& g = zovador::approved::knobGeometry[0];
    // A vertical drag over Threshold by `dy` window pixels (negative: up), in four moves.
    auto drag = [&](int dy) {
        const int x = static_cast<int>(std::lround(px(g.cx))), y = static_cast<int>(std::lround(py(g.cy)));
        // After a pause, so that the press does not make a double click.
        std::vector<std::vector<std::string>> steps{
            {"sleep", "0.5"},
            {"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)},
            {"mousedown", "1"}};
        for (int i = 1; i <= 4; ++i)
            steps.push_back({"mousemove", "--window", std::to_string(window), std::to_string(x),
                             std::to_string(y + i * dy / 4)});
        steps.push_back({"mouseup", "1"});
        return act(steps);
    };
    // The default is the top of the range: down first, 40 pixels.
    ASSERT_EQ(param(0), 1.0);
    const Picture start = shot();
    ASSERT_EQ(drag(40), 0);
    const double lowered = param(0);
    EXPECT_NEAR(lowered, 1.0 - 40 * 1902.0 / kH * 0.0025, 1e-6);
    edits();

    const Picture before = shotChangedFrom(start);
    ASSERT_EQ(drag(-20), 0);
    // 0.0025 per reference unit of upward travel.
    EXPECT_NEAR(param(0), lowered + 20 * 1902.0 / kH * 0.0025, 1e-6);
    const std::string log = edits();
    EXPECT_EQ(log.rfind("edits b0 p0=", 0), 0u) << log;
    EXPECT_EQ(log.size() - log.rfind(" e0"), 3u) << log;  // one gesture, closed on release

    const Box changed = differences(before, shotChangedFrom(before));
    EXPECT_FALSE(changed.empty());
    EXPECT_TRUE(changed.inside(knobBox(0))) << describe(changed);
}

TEST_F(GuiHost, WheelOverAttackMovesOneStopPerNotch) {
    const Picture before = shot();
    const double start = param(2);
    const int stop = zovador::manualIndex(2, start);
    const auto& g = zovador::approved::knobGeometry[2];
    ASSERT_EQ(act({moveTo(g.cx, g.cy), {"click", "4"}}), 0);
    EXPECT_NEAR(param(2), zovador::manualNorm(2, stop + 1), 1e-9);
    EXPECT_EQ(
        edits(), "edits b2 p2=" + [&] {
            char b[64];
            std::snprintf(b, sizeof b, "%.9g", zovador::manualNorm(2, stop + 1));
            return std::string(b);
        }() + " e2");
    const Box changed = differences(before, shotChangedFrom(before));
    EXPECT_FALSE(changed.empty());
    EXPECT_TRUE(changed.inside(knobBox(2))) << describe(changed);

    ASSERT_EQ(act({{"click", "5"}}), 0);
    EXPECT_NEAR(param(2), zovador::manualNorm(2, stop), 1e-9);
}

TEST_F(GuiHost, DoubleClickReturnsReleaseToItsDefault) {
    const auto& g = zovador::approved::knobGeometry[3];
    const Picture start = shot();
    ASSERT_EQ(act({moveTo(g.cx, g.cy), {"click", "5"}}), 0);  // one stop down first
    const double moved = param(3);
    ASSERT_NE(moved, zovador::defaults[3]);
    const Picture before = shotChangedFrom(start);
    edits();

    ASSERT_EQ(act({{"click", "--repeat", "2", "--delay", "80", "1"}}), 0);
    EXPECT_NEAR(param(3), zovador::defaults[3], 1e-9);
    const std::string log = edits();
    EXPECT_NE(log.find("b3"), std::string::npos) << log;
    EXPECT_NE(log.find(" e3"), std::string::npos) << log;
    const Box changed = differences(before, shotChangedFrom(before));
    EXPECT_FALSE(changed.empty());
    EXPECT_TRUE(changed.inside(knobBox(3))) << describe(changed);
}

TEST_F(GuiHost, APressJustAfterADoubleClickStartsAPlainDrag) {
    const auto& g = zovador::approved::knobGeometry[6];  // Dry/Wet Mix
    const int x = static_cast<int>(std::lround(px(g.cx))), y = static_cast<int>(std::lround(py(g.cy)));
    const std::string w = std::to_string(window);
    // A double click, then at once a press and a 40-pixel drag down.
    std::vector<std::vector<std::string>> steps{
        {"sleep", "0.5"},
        {"mousemove", "--window", w, std::to_string(x), std::to_string(y)},
        {"click", "--repeat", "2", "--delay", "80", "1"},
        {"mousedown", "1"}};
    for (int i = 1; i <= 4; ++i)
        steps.push_back({"mousemove", "--window", w, std::to_string(x), std::to_string(y + i * 10)});
    steps.push_back({"mouseup", "1"});
    edits();
    ASSERT_EQ(act(steps), 0);
    EXPECT_NEAR(param(6), zovador::defaults[6] - 40 * 1902.0 / kH * 0.0025, 1e-6);
    // The first press, the reset, then one gesture with the four moves.
    const std::string log = edits();
    int gestures = 0;
    for (size_t at = log.find(" b6"); at != std::string::npos; at = log.find(" b6", at + 1)) ++gestures;
    EXPECT_EQ(gestures, 3) << log;
    const std::string last = log.substr(log.rfind(" b6"));
    int moves = 0;
    for (size_t at = last.find(" p6="); at != std::string::npos; at = last.find(" p6=", at + 1)) ++moves;
    EXPECT_EQ(moves, 4) << log;
}

TEST_F(GuiHost, OversamplingButtonShowsThePressAndCyclesOnRelease) {
    const Picture idle = shot();
    const double start = param(7);
    // The lower-left section: the push button and its two lamps.
    const Box section{static_cast<int>(px(60)), static_cast<int>(py(1650)), static_cast<int>(px(420)),
                      static_cast<int>(py(1880))};

    ASSERT_EQ(act({moveTo(144, 1772), {"mousedown", "1"}}), 0);
    const Picture pressed = shotChangedFrom(idle);
    EXPECT_EQ(param(7), start);  // acts on release
    const Box down = differences(idle, pressed);
    EXPECT_FALSE(down.empty()) << "the press is not shown";
    EXPECT_TRUE(down.inside(section)) << describe(down);

    ASSERT_EQ(act({{"mouseup", "1"}}), 0);
    EXPECT_NEAR(param(7), 0.5, 1e-9);  // 1x -> 2x
    const std::string log = edits();
    EXPECT_NE(log.find("b7 p7=0.5 e7"), std::string::npos) << log;
    const Box lit = differences(idle, shotChangedFrom(pressed));
    EXPECT_FALSE(lit.empty());
    EXPECT_TRUE(lit.inside(section)) << describe(lit);

    // Released outside the button: only the press is undone.
    ASSERT_EQ(act({moveTo(144, 1772), {"mousedown", "1"}, moveTo(260, 1772), {"mouseup", "1"}}), 0);
    EXPECT_NEAR(param(7), 0.5, 1e-9);
}

TEST_F(GuiHost, TabMovesTheFocusAndArrowsStepTheFocusedControl) {
    // A click on bare panel focuses the view without touching a control.
    ASSERT_EQ(act({moveTo(410, 1000), {"click", "1"}}), 0);
    const Picture focused = shot();
    const double attack = param(2);
    const int stop = zovador::manualIndex(2, attack);

    // Tab, Tab: the focus goes from Threshold to Attack. Up: one stop.
    ASSERT_EQ(act({{"key", "Tab", "Tab", "Up"}}), 0);
    EXPECT_NEAR(param(2), zovador::manualNorm(2, stop + 1), 1e-9);
    const Box moved = differences(focused, shotChangedFrom(focused));
    EXPECT_FALSE(moved.empty());

    // Shift+Tab back to Make-up, Down: one hundredth of its range lower.
    const double makeup = param(1);
    ASSERT_EQ(act({{"key", "shift+Tab", "Down"}}), 0);
    const std::string log = edits();
    EXPECT_NE(log.find("b1"), std::string::npos) << log;
    EXPECT_NE(param(1), makeup);

    // A key the panel does not use goes on to the host's window.
    host.ask("keys", "keys");
    ASSERT_EQ(act({{"key", "a"}}), 0);
    // The editor passes it on through the server from its own connection,
    // so the host's window may have it a moment after the host read its own.
    std::string keys;
    EXPECT_TRUE(eventually(
        [&] {
            const std::string answer = host.ask("keys", "keys");
            if (answer.size() > 4) keys += answer.substr(4);
            return !keys.empty();
        },
        10000))
        << "the unhandled key did not reach the host";
}

TEST_F(GuiHost, ClosingLeavesNoWindowAndNoTimerAndOpeningAgainWorks) {
    const Picture reference = referenceFrame();
    ASSERT_TRUE(settled());
    const Picture first = screenshot(window, artefact("guihost-first.png"));
    EXPECT_TRUE(differences(first, reference).empty()) << describe(differences(first, reference));
    const std::string open = host.ask("counts", "counts");
    EXPECT_NE(open, baseline);

    EXPECT_EQ(host.ask("close", "closed"), "closed");
    // No timer, watch or window left (once the host's loop has run the
    // unregistrations it was handed).
    std::string closed_counts;
    EXPECT_TRUE(eventually([&] { return (closed_counts = host.ask("counts", "counts")) == baseline; }))
        << closed_counts << " vs " << baseline;
    EXPECT_NE(baseline.find("children=0"), std::string::npos) << baseline;

    this->open();
    ASSERT_TRUE(settled());
    // A timer of the opening (one-shot work of the first frames) may still be
    // running for a moment on a loaded machine; the open editor's own set is
    // what must come back.
    std::string again_counts;
    EXPECT_TRUE(eventually([&] { return (again_counts = host.ask("counts", "counts")) == open; }))
        << again_counts << " vs " << open;
    const Picture again = screenshot(window, artefact("guihost-again.png"));
    EXPECT_TRUE(differences(again, reference).empty()) << describe(differences(again, reference));
}

TEST_F(GuiHost, ContentScaleSizesTheWindowInPixels) {
    const std::string scaled = host.ask("scale 2", "scaled");
    EXPECT_EQ(scaled, "scaled 0 638 1467");
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool sized = eventually([&] {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        const bool ok = g && g->width == 638 && g->height == 1467;
        std::free(g);
        return ok;
    });
    xcb_disconnect(c);
    EXPECT_TRUE(sized);
    // Drawn 1:1 at the new size, as the headless back end draws it.
    const Picture reference = referenceFrame(2.0f);
    ASSERT_EQ(reference.width, 638);
    ASSERT_EQ(reference.height, 1467);
    Picture big;
    const bool same = eventually(
        [&] {
            big = grab(window);
            return differences(big, reference).empty();
        },
        3000, 20);
    save(big, artefact("scaled.png"));
    EXPECT_TRUE(same) << describe(differences(big, reference));
}

}  // namespace

// --- no X server ------------------------------------------------------------------------

namespace {

TEST(NoXServer, TheBundleLoadsAndItsEditorDoesNotOpen) {
    const char* saved = std::getenv("DISPLAY");
    const std::string keep = saved ? saved : "";
    unsetenv("DISPLAY");
    static vesktest::RunLoop loop;  // static: the module's statics may hold it until unload
    {
        std::string error;
        auto module = VST3::Hosting::Module::create(VESK_BUNDLE, error);
        ASSERT_TRUE(module) << error;
        Steinberg::IPtr<Steinberg::Vst::IComponent> component;
        {
            auto factory = module->getFactory();
            factory.setHostContext(&loop);
            const auto classes = factory.classInfos();
            ASSERT_EQ(classes.size(), 1u);
            component = factory.createInstance<Steinberg::Vst::IComponent>(classes[0].ID());
        }
        ASSERT_TRUE(component);
        ASSERT_EQ(component->initialize(&loop), Steinberg::kResultOk);
        Steinberg::FUnknownPtr<Steinberg::Vst::IEditController> controller(component);
        for (int attempt = 0; attempt < 2; ++attempt) {
            Steinberg::IPlugView* view = controller->createView("editor");
            if (!view) continue;  // refusing the view is as good
            EXPECT_EQ(view->isPlatformTypeSupported(Steinberg::kPlatformTypeX11EmbedWindowID),
                      Steinberg::kResultTrue);
            EXPECT_NE(view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(0x400000)),
                                     Steinberg::kPlatformTypeX11EmbedWindowID),
                      Steinberg::kResultOk);
            EXPECT_EQ(loop.eventHandlerCount(), 0u);  // no display connection is being watched
            view->removed();
            view->release();
        }
        EXPECT_EQ(component->terminate(), Steinberg::kResultOk);
        EXPECT_EQ(loop.timerCount(), 0u);
        EXPECT_EQ(loop.strayUnregistrations, 0);
        component = nullptr;
        controller = nullptr;
        module->getFactory().setHostContext(nullptr);
    }
    if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

}  // namespace
