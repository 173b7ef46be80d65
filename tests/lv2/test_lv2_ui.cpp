// The LV2 UI in a host's X11 window under a private Xvfb, driven the way an
// LV2 host drives it: a parent window, port writes and ui:touch recorded,
// port events sent, idle called; and nothing left once it closes.
#include "lv2_gui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "lv2/idle_loop.h"
#include "lv2/ports.h"
#include "lv2/ui.h"

namespace zovador {
// The needle's reading, for the timing test.
class EditorProbe {
public:
    static double meterDb(const Editor& e) { return e.meterDb; }
};
}  // namespace zovador

namespace lv2gui {
namespace {

using vesk::lv2::IdleRunLoop;
using vesk::lv2::paramPort;
using vesk::lv2::Ui;

// The host side: its window, its feature list and what the UI sent it.
struct Host {
    struct Write {
        uint32_t port;
        float value;
    };
    struct Touch {
        uint32_t port;
        bool grabbed;
    };

    Host() {
        conn = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        window = xcb_generate_id(conn);
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 400, 800, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(conn, window);
        xcb_flush(conn);
        resize.handle = this;
        resize.ui_resize = [](LV2UI_Feature_Handle h, int w, int hgt) {
            static_cast<Host*>(h)->sizes.push_back({w, hgt});
            return 0;
        };
        touch.handle = this;
        touch.touch = [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
            static_cast<Host*>(h)->touches.push_back({port, grabbed});
        };
        parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(window))};
        resizeFeature = {LV2_UI__resize, &resize};
        touchFeature = {LV2_UI__touch, &touch};
        idleFeature = {LV2_UI__idleInterface, nullptr};
    }
    ~Host() {
        xcb_destroy_window(conn, window);
        xcb_disconnect(conn);
    }

    static void writeFn(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format,
                        const void* buffer) {
        auto* self = static_cast<Host*>(c);
        if (format != 0 || size != sizeof(float)) {
            ++self->badWrites;
            return;
        }
        float v;
        std::memcpy(&v, buffer, sizeof v);
        self->writes.push_back({port, v});
    }

    Ui* open(bool withParent = true) {
        const LV2_Feature* features[] = {withParent ? &parentFeature : &idleFeature, &resizeFeature,
                                         &touchFeature, &idleFeature, nullptr};
        return Ui::open(nullptr, &Host::writeFn, this, features);
    }

    // Children of the host window once the server has run what other
    // connections sent before (the editor's connection is another client).
    int settledChildren(int expected) {
        int n = children();
        eventually([&] { return (n = children()) == expected; }, 10000);
        return n;
    }

    int children() {
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(conn, xcb_query_tree(conn, window), nullptr);
        const int n = t ? xcb_query_tree_children_length(t) : -1;
        std::free(t);
        return n;
    }

    xcb_connection_t* conn = nullptr;
    xcb_window_t window = 0;
    LV2UI_Resize resize{};
    LV2UI_Touch touch{};
    LV2_Feature parentFeature{}, resizeFeature{}, touchFeature{}, idleFeature{};
    std::vector<std::pair<int, int>> sizes;
    std::vector<Write> writes;
    std::vector<Touch> touches;
    int badWrites = 0;
};

class Lv2Ui : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = missingTools({"Xvfb", "xdotool"});
        if (!missing.empty()) GTEST_SKIP() << "LV2 UI tests need Xvfb and xdotool; missing: " << missing;
        xvfb = std::make_unique<Xvfb>();
        ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start";
        // In this program the editor finds no bundle around itself.
        Gdiplus::setResourceFolder(VESK_RESOURCES);
        host = std::make_unique<Host>();
    }
    void TearDown() override {
        host.reset();
        xvfb.reset();
    }

    // Calls idle the way a host does (about 60 times a second) for `ms`.
    void idle(Ui* ui, int ms) {
        for (int t = 0; t < ms; t += 16) {
            ui->idle();
            sleepMs(16);
        }
    }
    // Idles until `probe` holds (at most `ms`).
    bool idleUntil(Ui* ui, const std::function<bool()>& probe, int ms = 5000) {
        for (int t = 0; t < ms; t += 16) {
            ui->idle();
            if (probe()) return true;
            sleepMs(16);
        }
        return probe();
    }
    // Idles until the UI shows the default frame; that frame (or what was
    // shown last, when it never came).
    Picture idleUntilDefaultFrame(Ui* ui) {
        const Picture reference = headlessFrame();
        const uint32_t w = static_cast<uint32_t>(ui->widget());
        Picture shown;
        idleUntil(
            ui,
            [&] {
                shown = grab(w);
                return !shown.empty() && differences(shown, reference).empty();
            },
            10000);
        return shown;
    }
    // Runs xdotool while idling, as the pointer events arrive during idle.
    void operate(Ui* ui, const std::vector<std::string>& args) {
        Process p;
        std::vector<std::string> argv{findProgram("xdotool")};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(p.start(argv, false));
        for (int t = 0; t < 10000 && p.running(); t += 10) {
            ui->idle();
            sleepMs(10);
        }
        idle(ui, 200);
    }

    std::unique_ptr<Xvfb> xvfb;
    std::unique_ptr<Host> host;
};

TEST_F(Lv2Ui, OpensInTheParentAtPanelSizeAndShowsTheHeadlessFrame) {
    const Picture reference = headlessFrame();
    ASSERT_FALSE(reference.empty());
    Ui* ui = host->open();
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(ui->widget(), 0u);
    EXPECT_EQ(host->settledChildren(1), 1);
    ASSERT_FALSE(host->sizes.empty());
    EXPECT_EQ(host->sizes.back(), std::make_pair(kW, kH));
    Picture shown;
    EXPECT_TRUE(idleUntil(ui, [&] {
        shown = grab(static_cast<uint32_t>(ui->widget()));
        return !shown.empty() && differences(shown, reference).empty();
    })) << describe(differences(shown, reference));
    save(shown, artefact("lv2ui-open.png"));
    // Opening wrote nothing to the host.
    EXPECT_TRUE(host->writes.empty());
    delete ui;
}

TEST_F(Lv2Ui, WithoutAParentThereIsNoUi) {
    EXPECT_EQ(host->open(false), nullptr);
    EXPECT_EQ(Ui::openCount(), 0);
    EXPECT_EQ(IdleRunLoop::instance().timers(), 0);
}

TEST_F(Lv2Ui, WithoutArtworkOrXServerThereIsNoUiAndNothingLeft) {
    // An artwork folder without the panel photograph.
    const std::filesystem::path empty = std::filesystem::temp_directory_path() / "vesk-lv2-no-artwork";
    std::filesystem::create_directories(empty);
    Gdiplus::setResourceFolder(empty.c_str());
    EXPECT_EQ(host->open(), nullptr);
    Gdiplus::setResourceFolder(VESK_RESOURCES);
    // A display that does not exist.
    {
        const std::string display = std::getenv("DISPLAY");
        setenv("DISPLAY", ":999999", 1);
        EXPECT_EQ(host->open(), nullptr);
        setenv("DISPLAY", display.c_str(), 1);
    }
    EXPECT_EQ(Ui::openCount(), 0);
    EXPECT_EQ(IdleRunLoop::instance().timers(), 0);
    EXPECT_EQ(IdleRunLoop::instance().watches(), 0);
    EXPECT_EQ(host->settledChildren(0), 0);
    EXPECT_TRUE(host->writes.empty());
    std::filesystem::remove_all(empty);
    // And the next open works.
    Ui* ui = host->open();
    ASSERT_NE(ui, nullptr);
    delete ui;
}

TEST_F(Lv2Ui, DraggingThresholdWritesItsPortInsideATouchGesture) {
    Ui* ui = host->open();
    ASSERT_NE(ui, nullptr);
    const uint32_t w = static_cast<uint32_t>(ui->widget());
    // The first frame drawn in full (the editor paints on its own connection).
    const Picture before = idleUntilDefaultFrame(ui);
    const int x = px(zovador::approved::knobGeometry[0].cx), y = py(zovador::approved::knobGeometry[0].cy);
    operate(ui, {"mousemove", "--window", std::to_string(w), std::to_string(x), std::to_string(y),
                 "mousedown", "1", "mousemove", "--window", std::to_string(w), std::to_string(x),
                 std::to_string(y + 40), "mousemove", "--window", std::to_string(w), std::to_string(x),
                 std::to_string(y + 100), "mouseup", "1"});
    const uint32_t port = paramPort(VeskTarrow::kThreshold);
    ASSERT_FALSE(host->writes.empty());
    for (const auto& wr : host->writes) EXPECT_EQ(wr.port, port);
    // Down lowers the threshold, in plain dB within its range.
    EXPECT_LT(host->writes.back().value, 20.0f);
    EXPECT_GE(host->writes.back().value, -20.0f);
    ASSERT_EQ(host->touches.size(), 2u);
    EXPECT_EQ(host->touches[0].port, port);
    EXPECT_TRUE(host->touches[0].grabbed);
    EXPECT_FALSE(host->touches[1].grabbed);
    EXPECT_EQ(host->badWrites, 0);
    // The UI shows what it sent; only the knob's region repainted.
    EXPECT_NEAR(ui->host->uiGet(0), (host->writes.back().value + 20.0) / 40.0, 1e-6);
    Picture after;
    EXPECT_TRUE(idleUntil(ui, [&] { return !differences(after = grab(w), before).empty(); }));
    const Box changed = differences(after, before);
    EXPECT_TRUE(changed.inside(knobBox(0))) << describe(changed);
    delete ui;
}

TEST_F(Lv2Ui, PortEventsMoveTheKnobsTheMeterAndTheKeyLamp) {
    Ui* ui = host->open();
    ASSERT_NE(ui, nullptr);
    const uint32_t w = static_cast<uint32_t>(ui->widget());
    Picture before = idleUntilDefaultFrame(ui);
    const float attack = 0.1f;
    ui->portEvent(paramPort(VeskTarrow::kAttack), sizeof(float), 0, &attack);
    EXPECT_EQ(ui->host->uiGet(VeskTarrow::kAttack), 0.0);
    Picture after;
    ASSERT_TRUE(idleUntil(ui, [&] { return !differences(after = grab(w), before).empty(); }));
    EXPECT_TRUE(differences(after, before).inside(knobBox(2))) << describe(differences(after, before));

    // The meter reads the gain-reduction output; External S/C lights the key lamp.
    before = grab(w);
    const float reduction = 12.0f;
    ui->portEvent(vesk::lv2::kGainReduction, sizeof(float), 0, &reduction);
    EXPECT_TRUE(idleUntil(ui, [&] { return !differences(grab(w), before).empty(); }));
    EXPECT_EQ(ui->host->uiMeterDb(), 12.0);
    const float on = 1.0f;
    ui->portEvent(paramPort(VeskTarrow::kExternalSc), sizeof(float), 0, &on);
    EXPECT_TRUE(ui->host->uiExternalSidechainActive());

    // Events the UI cannot use change nothing: other formats, sizes, NaN.
    const double wide = 3.0;
    const float nan = std::nanf("");
    ui->portEvent(paramPort(VeskTarrow::kRatio), sizeof wide, 0, &wide);
    ui->portEvent(paramPort(VeskTarrow::kRatio), sizeof(float), 7, &attack);
    ui->portEvent(paramPort(VeskTarrow::kRatio), sizeof(float), 0, &nan);
    ui->portEvent(paramPort(VeskTarrow::kRatio), sizeof(float), 0, nullptr);
    ui->portEvent(999, sizeof(float), 0, &attack);
    EXPECT_EQ(ui->host->uiGet(VeskTarrow::kRatio), zovador::defaults[VeskTarrow::kRatio]);
    EXPECT_TRUE(host->writes.empty());
    delete ui;
}

TEST_F(Lv2Ui, TheMakeupControlWritesBothPortsAsOnePair) {
    Ui* ui = host->open();
    ASSERT_NE(ui, nullptr);
    ui->host->uiSetMakeupDb(20.0);
    ui->host->uiNotify(1);
    ui->host->uiNotify(11);
    ASSERT_EQ(host->writes.size(), 2u);
    EXPECT_EQ(host->writes[0].port, paramPort(VeskTarrow::kMakeupGain));
    EXPECT_EQ(host->writes[0].value, 15.0f);
    EXPECT_EQ(host->writes[1].port, paramPort(VeskTarrow::kMakeupExtension));
    EXPECT_EQ(host->writes[1].value, 5.0f);
    EXPECT_EQ(ui->host->uiMakeupDb(), 20.0);
    // Ids without a parameter reach no port.
    ui->host->uiSet(12, 0.5);
    ui->host->uiBegin(12);
    ui->host->uiSet(2, std::nan(""));
    EXPECT_EQ(host->writes.size(), 2u);
    EXPECT_TRUE(host->touches.empty());
    // Bypass (id 65536) is port of index 11.
    ui->host->uiSet(65536, 0.7);
    EXPECT_EQ(host->writes.back().port, paramPort(VeskTarrow::kBypass));
    EXPECT_EQ(host->writes.back().value, 1.0f);
    delete ui;
}

TEST_F(Lv2Ui, ClosingLeavesNoWindowTimerOrWatchAndOpeningAgainWorks) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Ui* ui = host->open();
        ASSERT_NE(ui, nullptr);
        idle(ui, 200);
        EXPECT_GT(IdleRunLoop::instance().timers(), 0);
        EXPECT_GT(IdleRunLoop::instance().watches(), 0);
        delete ui;
        EXPECT_EQ(host->settledChildren(0), 0);
        EXPECT_EQ(IdleRunLoop::instance().timers(), 0);
        EXPECT_EQ(IdleRunLoop::instance().watches(), 0);
        EXPECT_EQ(Ui::openCount(), 0);
    }
    // Two at once share the loop; the first to close leaves the other running.
    Ui* a = host->open();
    Ui* b = host->open();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(host->settledChildren(2), 2);
    delete a;
    EXPECT_EQ(host->settledChildren(1), 1);
    const Picture reference = headlessFrame();
    Picture shown;
    EXPECT_TRUE(idleUntil(b, [&] {
        shown = grab(static_cast<uint32_t>(b->widget()));
        return differences(shown, reference).empty();
    })) << describe(differences(shown, reference));
    delete b;
    EXPECT_EQ(host->settledChildren(0), 0);
    EXPECT_EQ(IdleRunLoop::instance().timers(), 0);
}

// The UI's idle run loop and its frames on one clock of the test's own.
int64_t uiNs = 0;
int64_t uiClock() { return uiNs; }
struct UiTime {
    UiTime() {
        uiNs = 1'000'000'000;
        IdleRunLoop::instance().setClock(&uiClock);
        vesk::ui::FrameClock::setTime(&uiClock);
    }
    ~UiTime() {
        IdleRunLoop::instance().setClock(nullptr);
        vesk::ui::FrameClock::setTime(nullptr);
    }
};

// The needle moves only in frames, which the host's idle calls bring: the
// first one interval after opening, a late idle call brings one frame that
// covers the whole time since the last, and the next frame is one interval
// after it.
TEST_F(Lv2Ui, NeedleFollowsTheIdleCallsOnTheirClock) {
    UiTime time;
    Ui* ui = host->open();
    ASSERT_NE(ui, nullptr);
    const float reduction = 10.0f;
    ui->portEvent(vesk::lv2::kGainReduction, sizeof reduction, 0, &reduction);
    auto risen = [](double ms) { return 10.0 * (1.0 - std::exp(-ms / 43.0)); };
    struct Idle {
        double at;     // ms after opening
        double risen;  // ms of rise the needle shows
    } idles[] = {
        {11, 0},    {12, 12}, {20, 12}, {24, 24},  // on time
        {74, 74},                                  // 38 ms late: one frame
        {85.9, 74}, {86, 86},                      // one interval after the late frame
    };
    for (const Idle& i : idles) {
        uiNs = 1'000'000'000 + static_cast<int64_t>(i.at * 1e6);
        ui->idle();
        EXPECT_NEAR(zovador::EditorProbe::meterDb(*ui->editor), risen(i.risen), 1e-9) << "idle at " << i.at;
    }
    delete ui;
    EXPECT_EQ(IdleRunLoop::instance().timers(), 0);
}

}  // namespace
}  // namespace lv2gui
