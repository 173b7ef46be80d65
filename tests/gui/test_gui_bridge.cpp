// The bridge's X11 back end with a window class of this test's own, in a
// window of the test's own X connection under a private Xvfb, on a
// poll-based host run loop; xdotool makes the input.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <thread>

#include "bridge/native_bridge.h"
#include "bridge/platform.h"
#include "bridge/runloop.h"
#include "bridge/x11.h"
#include "pluginterfaces/gui/iplugview.h"
#include "tests/common/host_doubles.h"
#include "tests/gui/gui_support.h"

using namespace guitest;
using namespace Steinberg;
using namespace Steinberg::Linux;
using vesk::bridge::x11Status;

namespace {

void syncX(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

// --- pure rules --------------------------------------------------------------------------

TEST(X11Rules, SmoothScrollValuatorsBecomePointsOfWhichTenMakeANotch) {
    struct Case {
        double change, increment, points;
    } cases[] = {
        {15.0, 15.0, -10.0},  // one notch down (valuators grow downwards)
        {-15.0, 15.0, 10.0},  // one notch up
        {-3.0, 15.0, 2.0},    // a fifth of a notch
        {-1.0, -1.0, 10.0},   // a negative increment keeps the direction of the change
        {5.0, 0.0, 0.0},      // unusable increment
        {NAN, 15.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(vesk::bridge::smoothScrollPoints(c.change, c.increment), c.points)
            << c.change << " / " << c.increment;
    // With the bridge's factor of 12 for precise devices, one notch is 120.
    EXPECT_DOUBLE_EQ(vesk::bridge::smoothScrollPoints(-15.0, 15.0) * 12.0, 120.0);
}

TEST(X11Rules, ClicksCountWithinTheDoubleClickTimeAndDistance) {
    vesk::bridge::ClickCounter c;
    int view = 0, other = 0;
    EXPECT_EQ(c.press(&view, 10, 10, 1000), 1);
    EXPECT_EQ(c.press(&view, 12, 13, 1300), 2);   // 300 ms, 3 px
    EXPECT_EQ(c.press(&view, 12, 13, 1600), 1);   // after a double click: a new sequence
    EXPECT_EQ(c.press(&view, 12, 13, 1700), 2);   // which may be a double click again
    EXPECT_EQ(c.press(&view, 12, 13, 2200), 1);   // 500 ms later: a new click
    EXPECT_EQ(c.press(&view, 20, 13, 2200), 1);   // 8 px away
    EXPECT_EQ(c.press(&other, 20, 13, 2300), 1);  // another view
    EXPECT_EQ(c.press(&other, 20, 13, 2700), 2);  // exactly 400 ms
    c.reset();
    EXPECT_EQ(c.press(&other, 20, 13, 2800), 1);
    // Server time wraps around.
    EXPECT_EQ(c.press(&view, 0, 0, 0xFFFFFF00u), 1);
    EXPECT_EQ(c.press(&view, 0, 0, 0x00000010u), 2);
}

// --- the run loop --------------------------------------------------------------------------

// The host's run loop on the real clock.
struct Loop : vesktest::RunLoop {
    Loop() : vesktest::RunLoop(Clock::Real) {}
};

// --- a window class recording its messages ------------------------------------------------

struct Message {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    VeskWindow* window;
};
std::vector<Message> messages;
bool declineKeys = false;
std::vector<uint8_t> paintPixels;  // BGRX, 64 x 48
// Set while TrackPopupMenuEx runs; what arrived meanwhile, by message.
bool inMenu = false;
std::map<uint32_t, int> duringMenu;
// A menu that the procedure opens on a button press, at the press less
// (5, 5), so that the pointer starts over its first row, the way a control
// opens its menu under the finger; and what it returned (-1: not yet).
// One menu per gesture: a press after it closed is the window's own.
VeskMenu* menuOnPress = nullptr;
std::atomic<bool> menuArmed{false};
std::atomic<int64_t> chosenOnPress{-1};

intptr_t recorder(VeskWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (inMenu) ++duringMenu[message];
    if (message != kVeskTimer && message != 0x8341) messages.push_back({message, wParam, lParam, w});
    if (message == kVeskKeyDown && declineKeys) VeskUnhandledNativeKey();
    if (message == kVeskButtonDown && menuOnPress && menuArmed.exchange(false)) {
        const int x = static_cast<int16_t>(lParam & 0xFFFF),
                  y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
        chosenOnPress = TrackPopupMenuEx(menuOnPress, 0, x - 5, y - 5, w, nullptr);
    }
    if (message == kVeskPaint && !paintPixels.empty()) {
        PAINTSTRUCT ps{};
        VeskDC* dc = BeginPaint(w, &ps);
        BITMAPINFO info{20, 64, -48, 1, 32, 0};
        SetDIBitsToDevice(dc, 0, 0, 64, 48, 0, 0, 0, 48, paintPixels.data(), &info, 0);
        EndPaint(w, &ps);
    }
    return 0;
}

std::vector<uint32_t> received(std::initializer_list<uint32_t> only) {
    std::vector<uint32_t> out;
    for (const Message& m : messages)
        for (uint32_t o : only)
            if (m.message == o) out.push_back(m.message);
    return out;
}

const Message* last(uint32_t message) {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (it->message == message) return &*it;
    return nullptr;
}

class X11Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = missingTools({"Xvfb", "xdotool"});
        if (!missing.empty()) GTEST_SKIP() << "GUI tests need Xvfb and xdotool; missing: " << missing;
        xvfb = std::make_unique<Xvfb>();
        ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start";
        vesk::bridge::setPlatform(nullptr);
        vesk::bridge::recordUiThread();
        vesk::bridge::adoptRunLoop(&loop, true);
        messages.clear();
        declineKeys = false;
        paintPixels.clear();
        inMenu = false;
        duringMenu.clear();
        menuOnPress = nullptr;

        conn = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(conn));
        screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        top = xcb_generate_id(conn);
        const uint32_t values[] = {screen->black_pixel,
                                   XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, top, screen->root, 0, 0, 400, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_map_window(conn, top);
        // The bridge makes its window inside this one on a connection of
        // its own: the server must have made it first.
        syncX(conn);
        WNDCLASSW cls{0, &recorder, nullptr, L"VeskX11Test", nullptr};
        RegisterClassW(&cls);
    }
    void TearDown() override {
        menuOnPress = nullptr;
        if (window && IsWindow(window)) DestroyWindow(window);
        UnregisterClassW(L"VeskX11Test", nullptr);
        vesk::bridge::releaseRunLoop();
        if (conn) xcb_disconnect(conn);
    }

    VeskWindow* create(int x = 20, int y = 10, int w = 200, int h = 150) {
        window = CreateWindowExW(0, L"VeskX11Test", L"t", 0, x, y, w, h,
                                 reinterpret_cast<VeskWindow*>(static_cast<uintptr_t>(top)), nullptr, nullptr,
                                 nullptr);
        loop.run(150);
        return window;
    }
    xcb_window_t child() {
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(conn, xcb_query_tree(conn, top), nullptr);
        xcb_window_t c = t && xcb_query_tree_children_length(t) ? xcb_query_tree_children(t)[0] : 0;
        std::free(t);
        return c;
    }
    int children() {
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(conn, xcb_query_tree(conn, top), nullptr);
        const int n = t ? xcb_query_tree_children_length(t) : -1;
        std::free(t);
        return n;
    }
    // Runs xdotool while the loop turns, then lets the loop settle.
    void input(const std::vector<std::string>& args, int settle = 150) {
        Process p;
        std::vector<std::string> argv{findProgram("xdotool")};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(p.start(argv, false));
        for (int t = 0; t < 5000 && p.running(); t += 10) loop.run(10);
        loop.run(settle);
    }
    std::vector<std::string> at(int x, int y) {
        return {"mousemove", "--window", std::to_string(child()), std::to_string(x), std::to_string(y)};
    }
    int hostKeys() {
        int n = 0;
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) {
            n += (e->response_type & 0x7f) == XCB_KEY_PRESS;
            std::free(e);
        }
        return n;
    }
    // The keys the bridge passes on reach the host window through the
    // server from the bridge's own connection: count them until `expected`
    // arrived (or the deadline passed), then take what a round trip brings.
    int hostKeysOnceThere(int expected) {
        int n = 0;
        eventually(
            [&] {
                n += hostKeys();
                return n >= expected;
            },
            10000);
        syncX(conn);
        return n + hostKeys();
    }

    std::unique_ptr<Xvfb> xvfb;
    Loop loop;
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t top = 0;
    VeskWindow* window = nullptr;
};

TEST_F(X11Bridge, ChildWindowIsMadeMappedAndSizedInTheHostWindow) {
    ASSERT_TRUE(create(20, 10, 200, 150));
    const xcb_window_t c = child();
    ASSERT_NE(c, 0u);
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, c), nullptr);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->x, 20);
    EXPECT_EQ(g->y, 10);
    EXPECT_EQ(g->width, 200);
    EXPECT_EQ(g->height, 150);
    std::free(g);
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, c), nullptr);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->map_state, XCB_MAP_STATE_VIEWABLE);
    std::free(a);
    EXPECT_EQ(x11Status().watches, 1);
    EXPECT_EQ(loop.handlers.size(), 1u);  // the display connection

    RECT r{};
    ASSERT_TRUE(GetClientRect(window, &r));
    EXPECT_EQ(r.right, 200);
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 100, 80, 0));
    loop.run(50);
    // The bridge resizes on its own connection, which this one's requests
    // are not ordered with.
    int width = -1, height = -1;
    EXPECT_TRUE(eventually(
        [&] {
            g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, c), nullptr);
            width = g ? g->width : -1;
            height = g ? g->height : -1;
            std::free(g);
            return width == 100 && height == 80;
        },
        10000))
        << width << " x " << height;
}

TEST_F(X11Bridge, PaintDrawsTheBlockOneToOne) {
    paintPixels.resize(64 * 48 * 4);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = &paintPixels[(y * 64 + x) * 4];
            p[0] = static_cast<uint8_t>(x * 4);  // blue
            p[1] = static_cast<uint8_t>(y * 5);  // green
            p[2] = 200;                          // red
            p[3] = 0;                            // ignored: the block is opaque
        }
    ASSERT_TRUE(create(0, 0, 64, 48));
    EXPECT_FALSE(received({kVeskPaint}).empty());
    // The pixels travel on the bridge's connection: read until the server
    // has drawn them.
    int wrong = -1;
    EXPECT_TRUE(eventually(
        [&] {
            xcb_get_image_reply_t* img = xcb_get_image_reply(
                conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, child(), 0, 0, 64, 48, ~0u), nullptr);
            if (!img) return false;
            const uint8_t* data = xcb_get_image_data(img);
            wrong = 0;
            for (int i = 0; i < 64 * 48; ++i)
                wrong += data[i * 4] != paintPixels[i * 4] || data[i * 4 + 1] != paintPixels[i * 4 + 1] ||
                         data[i * 4 + 2] != paintPixels[i * 4 + 2];
            std::free(img);
            return wrong == 0;
        },
        10000))
        << wrong << " pixels wrong";

    // Invalidation paints again, without the device context staying set.
    const size_t paints = received({kVeskPaint}).size();
    InvalidateRect(window, nullptr, 0);
    SetTimer(window, 1, 12, nullptr);  // a timer firing reads and paints
    loop.run(60);
    EXPECT_GT(received({kVeskPaint}).size(), paints);
    EXPECT_EQ(VeskContext(BeginPaint(window, nullptr)), nullptr);
}

// A host may make the view's window wider and taller than the view (an
// embedder sizes it to its own window, which follows its toolbar, say) and
// move it; the host's window may have no background of its own. Every pixel
// of the view's window is painted all the same, the view staying at its top
// left.
TEST_F(X11Bridge, AWindowTheHostWidensIsPaintedWholeAlsoAfterItMoves) {
    // What the screen showed before: magenta, under a host window without a
    // background, which keeps whatever is there.
    const xcb_window_t under = xcb_generate_id(conn);
    const uint32_t magenta[] = {0xFF00FFu};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, under, top, 0, 0, 400, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, magenta);
    xcb_map_window(conn, under);
    const xcb_window_t host = xcb_generate_id(conn);
    const uint32_t none[] = {XCB_BACK_PIXMAP_NONE};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, host, top, 0, 0, 100, 60, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXMAP, none);
    xcb_map_window(conn, host);
    syncX(conn);

    paintPixels.assign(64 * 48 * 4, 0);
    for (size_t i = 0; i < paintPixels.size(); i += 4) paintPixels[i + 1] = 200;  // green
    window = CreateWindowExW(0, L"VeskX11Test", L"t", 0, 0, 0, 64, 48,
                             reinterpret_cast<VeskWindow*>(static_cast<uintptr_t>(host)), nullptr, nullptr,
                             nullptr);
    ASSERT_TRUE(window);
    loop.run(150);

    // Pixels of the host window: outside the view all black, inside green.
    auto wrongPixels = [&](int w, int h) {
        int wrong = 0;
        xcb_get_image_reply_t* img = xcb_get_image_reply(
            conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, host, 0, 0, uint16_t(w), uint16_t(h), ~0u),
            nullptr);
        if (!img) return -1;
        const uint8_t* d = xcb_get_image_data(img);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = d + (size_t(y) * w + x) * 4;
                const bool view = x < 64 && y < 48;
                wrong += view ? !(p[0] == 0 && p[1] == 200 && p[2] == 0) : (p[0] || p[1] || p[2]);
            }
        std::free(img);
        return wrong;
    };
    auto settle = [&](int w, int h) {
        int wrong = -1;
        eventually(
            [&] {
                loop.run(20);
                return (wrong = wrongPixels(w, h)) == 0;
            },
            5000);
        return wrong;
    };
    EXPECT_EQ(settle(64, 48), 0) << "pixels wrong in the view as made";

    // The view's window, as the host finds it among its window's children.
    const xcb_window_t view = [&] {
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(conn, xcb_query_tree(conn, host), nullptr);
        const xcb_window_t c = t && xcb_query_tree_children_length(t) ? xcb_query_tree_children(t)[0] : 0;
        std::free(t);
        return c;
    }();
    ASSERT_NE(view, 0u);
    const uint32_t wider[] = {160, 90};
    xcb_configure_window(conn, host, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, wider);
    xcb_configure_window(conn, view, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, wider);
    syncX(conn);
    EXPECT_EQ(settle(160, 90), 0) << "pixels wrong after the host widened the window";

    const uint32_t moved[] = {40, 20};
    xcb_configure_window(conn, host, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, moved);
    syncX(conn);
    EXPECT_EQ(settle(160, 90), 0) << "pixels wrong after the host moved its window";
    // The window keeps the host's size and the editor its own.
    RECT r{};
    ASSERT_TRUE(GetClientRect(window, &r));
    EXPECT_EQ(r.right, 64);
    EXPECT_EQ(r.bottom, 48);
    DestroyWindow(window);
    window = nullptr;
    loop.run(50);
    xcb_destroy_window(conn, host);
    xcb_destroy_window(conn, under);
    xcb_flush(conn);
}

TEST_F(X11Bridge, MouseButtonsDragsAndDoubleClicksBecomeMessages) {
    ASSERT_TRUE(create());
    input({"mousemove", "--window", std::to_string(child()), "10", "21", "click", "1"});
    // The click takes the focus first.
    EXPECT_EQ(received({kVeskFocusGained, kVeskButtonDown, kVeskButtonUp}),
              (std::vector<uint32_t>{kVeskFocusGained, kVeskButtonDown, kVeskButtonUp}));
    ASSERT_TRUE(last(kVeskButtonDown));
    EXPECT_EQ(last(kVeskButtonDown)->wParam, 1u);
    EXPECT_EQ(last(kVeskButtonDown)->lParam, (21 << 16) | 10);
    EXPECT_EQ(last(kVeskButtonUp)->wParam, 0u);

    messages.clear();
    input({"sleep", "0.5", "keydown", "shift", "click", "1", "keyup", "shift"});  // not a double click
    ASSERT_TRUE(last(kVeskButtonDown));
    EXPECT_EQ(last(kVeskButtonDown)->wParam, 5u);

    // A drag that leaves the window keeps coming, relative to the window.
    messages.clear();
    SetCapture(window);
    input({"sleep", "0.5", "mousedown", "1", "mousemove", "--window", std::to_string(child()), "50", "40",
           "mousemove", "--window", std::to_string(top), "5", "2", "mouseup", "1"});
    const Message* drag = last(kVeskDrag);
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->wParam & 1u, 1u);
    EXPECT_EQ(static_cast<int16_t>(drag->lParam & 0xFFFF), 5 - 20);  // x left of the window
    EXPECT_EQ(static_cast<int16_t>((drag->lParam >> 16) & 0xFFFF), 2 - 10);
    ASSERT_TRUE(last(kVeskButtonUp));
    ReleaseCapture();

    // Two quick presses: 8 then 10; two slow ones: 8 and 8.
    messages.clear();
    input({"sleep", "0.5", "mousemove", "--window", std::to_string(child()), "30", "30", "click", "--repeat",
           "2", "--delay", "100", "1"});
    EXPECT_EQ(received({kVeskButtonDown, kVeskDoubleClick}),
              (std::vector<uint32_t>{kVeskButtonDown, kVeskDoubleClick}));
    // A press just after a double click is a plain press again.
    messages.clear();
    input({"sleep", "0.5", "click", "--repeat", "3", "--delay", "100", "1"});
    EXPECT_EQ(received({kVeskButtonDown, kVeskDoubleClick}),
              (std::vector<uint32_t>{kVeskButtonDown, kVeskDoubleClick, kVeskButtonDown}));
    messages.clear();
    input({"sleep", "0.5", "click", "--repeat", "2", "--delay", "600", "1"});
    EXPECT_EQ(received({kVeskButtonDown, kVeskDoubleClick}),
              (std::vector<uint32_t>{kVeskButtonDown, kVeskButtonDown}));
}

TEST_F(X11Bridge, WheelButtonsAreNotchesOf120) {
    ASSERT_TRUE(create());
    input({"mousemove", "--window", std::to_string(child()), "40", "30", "click", "4", "click", "5"});
    std::vector<int16_t> deltas;
    for (const Message& m : messages)
        if (m.message == kVeskWheel) {
            deltas.push_back(static_cast<int16_t>((m.wParam >> 16) & 0xFFFF));
            EXPECT_EQ(m.lParam, (30 << 16) | 40);
            EXPECT_EQ(m.wParam & 1u, 0u);
        }
    EXPECT_EQ(deltas, (std::vector<int16_t>{120, -120}));
}

TEST_F(X11Bridge, KeysAreTranslatedAndTheRestGoToTheHost) {
    ASSERT_TRUE(create());
    input({"mousemove", "--window", std::to_string(child()), "40", "30", "click", "1"});
    hostKeys();
    struct Case {
        const char* key;
        uint32_t code;
    } cases[] = {{"Return", 0x0D}, {"Tab", 0x09},   {"space", 0x20},  {"BackSpace", 0x08}, {"Escape", 0x1B},
                 {"Home", 0x24},   {"Prior", 0x21}, {"Delete", 0x2E}, {"End", 0x23},       {"Next", 0x22},
                 {"Left", 0x25},   {"Right", 0x27}, {"Down", 0x28},   {"Up", 0x26}};
    for (const Case& c : cases) {
        messages.clear();
        input({"key", c.key}, 60);
        const Message* m = last(kVeskKeyDown);
        ASSERT_TRUE(m) << c.key;
        EXPECT_EQ(m->wParam, c.code) << c.key;
        EXPECT_EQ(m->lParam, 0);
    }
    EXPECT_EQ(hostKeys(), 0);  // accepted keys stay here

    messages.clear();
    input({"key", "a", "KP_Enter"});
    EXPECT_TRUE(received({kVeskKeyDown}).empty());
    EXPECT_EQ(hostKeysOnceThere(2), 2);

    declineKeys = true;
    input({"key", "Return"});
    EXPECT_EQ(received({kVeskKeyDown}).size(), 1u);
    EXPECT_EQ(hostKeysOnceThere(1), 1);

    // Shift reaches GetKeyState with the key.
    declineKeys = false;
    input({"key", "shift+Tab"});
    EXPECT_EQ(last(kVeskKeyDown)->wParam, 0x09u);
    EXPECT_LT(GetKeyState(0x10), 0);
}

TEST_F(X11Bridge, FocusMovesFromOneWindowToAnotherLostBeforeGained) {
    // Two bridge windows side by side in the host's window; the focus messages
    // in the order they arrive, each once: the old window's "focus lost"
    // before the new one's "focus gained".
    VeskWindow* a = create(10, 10, 150, 120);
    VeskWindow* b = create(200, 10, 150, 120);
    ASSERT_TRUE(a && b);
    window = nullptr;  // destroyed here, not by the fixture
    auto focusTrace = [&] {
        std::vector<std::string> t;
        for (const Message& m : messages)
            if (m.message == kVeskFocusLost || m.message == kVeskFocusGained)
                t.push_back(std::string(m.window == a   ? "a"
                                        : m.window == b ? "b"
                                                        : "?") +
                            (m.message == kVeskFocusLost ? " lost" : " gained"));
        return t;
    };
    using Trace = std::vector<std::string>;
    // the host window's children: a first, then b
    input({"mousemove", "--window", std::to_string(top), "50", "50", "click", "1"});
    EXPECT_EQ(focusTrace(), (Trace{"a gained"}));
    EXPECT_EQ(GetFocus(), a);

    messages.clear();
    input({"mousemove", "--window", std::to_string(top), "250", "50", "click", "1"});
    EXPECT_EQ(focusTrace(), (Trace{"a lost", "b gained"}));
    EXPECT_EQ(GetFocus(), b);

    messages.clear();
    SetFocus(a);
    loop.run(150);
    EXPECT_EQ(focusTrace(), (Trace{"b lost", "a gained"}));
    EXPECT_EQ(GetFocus(), a);

    messages.clear();
    input({"mousemove", "--window", std::to_string(top), "250", "50", "click", "1"});
    EXPECT_EQ(focusTrace(), (Trace{"a lost", "b gained"}));
    EXPECT_EQ(GetFocus(), b);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(X11Bridge, FocusAndCancelModeFollowTheHostWindows) {
    ASSERT_TRUE(create());
    input({"mousemove", "--window", std::to_string(child()), "40", "30", "click", "1"});
    EXPECT_EQ(GetFocus(), window);
    messages.clear();
    // The keyboard moves to the host's top-level window: focus lost.
    xcb_set_input_focus(conn, XCB_INPUT_FOCUS_PARENT, top, XCB_CURRENT_TIME);
    syncX(conn);  // the server has made the focus events before the loop runs
    loop.run(150);
    EXPECT_EQ(received({kVeskFocusLost}).size(), 1u);
    EXPECT_EQ(GetFocus(), nullptr);

    // SetFocus gives it back with message 18.
    messages.clear();
    SetFocus(window);
    loop.run(150);
    EXPECT_EQ(received({kVeskFocusGained}).size(), 1u);

    // The top-level window loses the keyboard to another window: cancel mode.
    messages.clear();
    xcb_set_input_focus(conn, XCB_INPUT_FOCUS_POINTER_ROOT, screen->root, XCB_CURRENT_TIME);
    syncX(conn);
    loop.run(150);
    EXPECT_GE(received({kVeskCancelMode}).size(), 1u);

    // The host window is unmapped: the view left the screen.
    messages.clear();
    xcb_unmap_window(conn, top);
    syncX(conn);
    loop.run(150);
    EXPECT_EQ(received({kVeskCancelMode}).size(), 1u);
}

TEST_F(X11Bridge, FocusStaysWithTheViewWhileAnotherClientHasTheKeyboard) {
    ASSERT_TRUE(create());
    input({"mousemove", "--window", std::to_string(child()), "40", "30", "click", "1"});
    ASSERT_EQ(GetFocus(), window);
    auto xFocus = [&] {
        xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr);
        const xcb_window_t f = r ? r->focus : 0;
        std::free(r);
        return f;
    };
    ASSERT_EQ(xFocus(), child());

    // Another client's top-level window takes the keyboard (an application
    // switch): cancel mode only, and the view stays focused.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    xcb_screen_t* otherScreen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const xcb_window_t elsewhere = xcb_generate_id(other);
    xcb_create_window(other, XCB_COPY_FROM_PARENT, elsewhere, otherScreen->root, 600, 600, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, otherScreen->root_visual, 0, nullptr);
    xcb_map_window(other, elsewhere);
    syncX(other);
    loop.run(50);
    messages.clear();
    xcb_set_input_focus(other, XCB_INPUT_FOCUS_PARENT, elsewhere, XCB_CURRENT_TIME);
    syncX(other);
    loop.run(150);
    EXPECT_EQ(received({kVeskFocusLost, kVeskFocusGained, kVeskCancelMode}),
              (std::vector<uint32_t>{kVeskCancelMode}));
    EXPECT_EQ(GetFocus(), window);

    // The other client hands the keyboard back to the host's window: the
    // view has it again, without focus messages.
    messages.clear();
    xcb_set_input_focus(other, XCB_INPUT_FOCUS_PARENT, top, XCB_CURRENT_TIME);
    syncX(other);
    loop.run(150);
    EXPECT_TRUE(received({kVeskFocusLost, kVeskFocusGained}).empty());
    EXPECT_EQ(GetFocus(), window);
    EXPECT_EQ(xFocus(), child());

    // Keys reach the view with the pointer outside it, and not the host.
    input({"mousemove", "--window", std::to_string(top), "390", "290"});
    hostKeys();
    messages.clear();
    input({"key", "Return"});
    ASSERT_TRUE(last(kVeskKeyDown));
    EXPECT_EQ(last(kVeskKeyDown)->wParam, 0x0Du);
    syncX(conn);
    EXPECT_EQ(hostKeys(), 0);

    // The keyboard going to PointerRoot is a switch away too.
    messages.clear();
    xcb_set_input_focus(other, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    syncX(other);
    loop.run(150);
    EXPECT_TRUE(received({kVeskFocusLost}).empty());
    EXPECT_EQ(GetFocus(), window);
    xcb_set_input_focus(other, XCB_INPUT_FOCUS_PARENT, top, XCB_CURRENT_TIME);
    syncX(other);
    loop.run(150);
    EXPECT_EQ(xFocus(), child());

    // Another window inside the host's top level taking the keyboard is a
    // real loss of focus.
    const xcb_window_t sibling = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, sibling, top, 300, 200, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(conn, sibling);
    syncX(conn);
    messages.clear();
    xcb_set_input_focus(conn, XCB_INPUT_FOCUS_PARENT, sibling, XCB_CURRENT_TIME);
    syncX(conn);
    loop.run(150);
    EXPECT_EQ(received({kVeskFocusLost, kVeskFocusGained}), (std::vector<uint32_t>{kVeskFocusLost}));
    EXPECT_EQ(GetFocus(), nullptr);
    xcb_disconnect(other);
}

TEST_F(X11Bridge, TimersAndThePostedMessagePumpRunWhileAMenuIsOpen) {
    ASSERT_TRUE(create(0, 0, 200, 150));
    ASSERT_TRUE(VeskFrameTimer(window, 0x8341, 12));
    // A second window with a SetTimer timer, and a message-only window.
    VeskWindow* second = CreateWindowExW(0, L"VeskX11Test", L"t2", 0, 0, 160, 50, 50,
                                         reinterpret_cast<VeskWindow*>(static_cast<uintptr_t>(top)), nullptr,
                                         nullptr, nullptr);
    ASSERT_TRUE(second);
    SetTimer(second, 3, 20, nullptr);
    VeskWindow* dispatch =
        CreateWindowExW(0, L"VeskX11Test", L"d", 0, 0, 0, 0, 0, VESK_HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(dispatch);
    loop.run(50);

    VeskMenu* menu = CreatePopupMenu();
    AppendMenuW(menu, 0, 7, L"First");
    Process p;
    ASSERT_TRUE(p.start({findProgram("xdotool"), "sleep", "0.4", "key", "Escape"}, false));
    std::thread poster([&] {
        sleepMs(150);
        PostMessageW(dispatch, 0x8408, 0, 0);  // from another thread, as the audio thread does
    });
    inMenu = true;
    const auto opened = std::chrono::steady_clock::now();
    EXPECT_EQ(TrackPopupMenuEx(menu, 0, 30, 40, window, nullptr), 0);
    const auto heldMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opened)
            .count();
    inMenu = false;
    poster.join();
    p.wait(5000);
    ASSERT_GE(heldMs, 100);
    // 12 ms frames and 20 ms timer ticks over at least 100 ms (with room for
    // a loaded machine), and the posted message.
    EXPECT_GE(duringMenu[0x8341], 4) << heldMs << " ms";
    EXPECT_GE(duringMenu[kVeskTimer], 2) << heldMs << " ms";
    EXPECT_EQ(duringMenu[0x8408], 1);
    DestroyMenu(menu);
    DestroyWindow(dispatch);
    DestroyWindow(second);
}

TEST_F(X11Bridge, DestroyingTheLastWindowLeavesNoWindowWatchOrConnection) {
    ASSERT_TRUE(create());
    SetTimer(window, 1, 12, nullptr);
    EXPECT_EQ(loop.timers.size(), 1u);
    EXPECT_EQ(children(), 1);
    ASSERT_TRUE(DestroyWindow(window));
    window = nullptr;
    // The bridge's requests travel on its own connection, which the server
    // serves independently of this one: a round trip here does not order
    // them, so wait for the server to have removed the window.
    EXPECT_TRUE(eventually([&] { return children() == 0; }, 10000)) << children() << " windows left";
    EXPECT_TRUE(loop.timers.empty());
    EXPECT_TRUE(loop.handlers.empty());
    const auto s = x11Status();
    EXPECT_FALSE(s.connected);
    EXPECT_EQ(s.views, 0);

    // And again.
    ASSERT_TRUE(create());
    EXPECT_TRUE(eventually([&] { return children() == 1; }, 10000)) << children() << " windows";
}

TEST_F(X11Bridge, AHostWindowDestroyedFirstCostsNothing) {
    ASSERT_TRUE(create());
    xcb_destroy_window(conn, top);
    syncX(conn);
    loop.run(150);
    EXPECT_TRUE(DestroyWindow(window));
    window = nullptr;
    loop.run(50);
    EXPECT_FALSE(x11Status().connected);
}

TEST_F(X11Bridge, ParentThatIsNoWindowIsRefused) {
    VeskWindow* w = CreateWindowExW(0, L"VeskX11Test", L"t", 0, 0, 0, 10, 10,
                                    reinterpret_cast<VeskWindow*>(static_cast<uintptr_t>(0x7ffffff0)),
                                    nullptr, nullptr, nullptr);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(received({kVeskCreate, kVeskDestroying, kVeskDestroy}),
              (std::vector<uint32_t>{kVeskCreate, kVeskDestroying, kVeskDestroy}));
    EXPECT_FALSE(x11Status().connected);
}

TEST_F(X11Bridge, PopupMenuReturnsTheChosenItemOrZero) {
    ASSERT_TRUE(create(0, 0, 200, 150));
    VeskMenu* menu = CreatePopupMenu();
    AppendMenuW(menu, 0, 7, L"First");
    AppendMenuW(menu, 8, 42, L"Second \u00e9");
    AppendMenuW(menu, 0, 9, L"Third");

    // Rows are 22 pixels from the top edge plus one; the menu opens at (30, 40).
    auto track = [&](const std::vector<std::string>& args) {
        Process p;
        std::vector<std::string> argv{findProgram("xdotool"), "sleep", "0.4"};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_TRUE(p.start(argv, false));
        const int64_t chosen = TrackPopupMenuEx(menu, 0, 30, 40, window, nullptr);
        p.wait(5000);
        return chosen;
    };
    EXPECT_EQ(track({"mousemove", "60", "75", "click", "1"}), 42);
    EXPECT_EQ(track({"key", "Escape"}), 0);
    EXPECT_EQ(track({"mousemove", "190", "140", "click", "1"}), 0);  // outside
    EXPECT_EQ(track({"key", "Down", "Down", "Down", "Return"}), 9);
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_EQ(TrackPopupMenuEx(nullptr, 0, 0, 0, window, nullptr), 0);
}

// --- popup menus the way people use them ----------------------------------------------------

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// The open popup menu on the screen (the mapped override-redirect window at
// the root), looked for on a connection of its own.
bool findMenu(xcb_connection_t* c, Box& box) {
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, s->root), nullptr);
    bool found = false;
    for (int i = 0; t && i < xcb_query_tree_children_length(t) && !found; ++i) {
        const xcb_window_t w = xcb_query_tree_children(t)[i];
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        if (a && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE) {
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
            if (g) box = {g->x, g->y, g->width, g->height}, found = true;
            std::free(g);
        }
        std::free(a);
    }
    std::free(t);
    return found;
}

// One step of a user on an open menu; positions in the menu's own
// coordinates, x from its right edge with `right`, y from its bottom edge
// with `bottom`.
struct Step {
    enum Kind { move, release, click, key } kind;
    int x = 0, y = 0;
    const char* name = "";
    bool right = false, bottom = false;
};
Step moveTo(int x, int y) { return {Step::move, x, y}; }
Step rightOf(int dx, int y) { return {Step::move, dx, y, "", true, false}; }
Step below(int x, int dy) { return {Step::move, x, dy, "", false, true}; }
const Step kRelease{Step::release};
const Step kClick{Step::click};
Step press(const char* key) { return {Step::key, 0, 0, key}; }

// Rows of the menu: 22 pixels each below a one-pixel edge.
constexpr int rowY(int row) { return 1 + 22 * row + 11; }

class X11Menu : public X11Bridge {
protected:
    // A press at screen point (x, y) on the bridge window, whose procedure
    // opens the menu, then `steps` on the menu as it is shown (`shown`).
    // What TrackPopupMenuEx returned; -1 when the menu never closed by
    // itself (the test then closes it with Escape) or did not open.
    int64_t gesture(int x, int y, const std::vector<Step>& steps, Box& shown) {
        chosenOnPress = -1;
        menuArmed = true;
        std::atomic<bool> done{false}, stuck{false};
        std::thread user([&] {
            xdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"});
            xcb_connection_t* c = xcb_connect(nullptr, nullptr);
            const bool open = eventually([&] { return findMenu(c, shown); }, 5000);
            sleepMs(100);  // its grab follows the mapping
            std::vector<std::string> args;
            for (const Step& s : steps) {
                if (s.kind == Step::move) {
                    const int mx = s.right ? shown.width + s.x : s.x,
                              my = s.bottom ? shown.height + s.y : s.y;
                    args.insert(args.end(),
                                {"mousemove", std::to_string(shown.x + mx), std::to_string(shown.y + my)});
                }
                if (s.kind == Step::release) args.insert(args.end(), {"mouseup", "1"});
                if (s.kind == Step::click) args.insert(args.end(), {"click", "1"});
                if (s.kind == Step::key) args.insert(args.end(), {"key", s.name});
                args.insert(args.end(), {"sleep", "0.1"});
            }
            if (open) xdotool(args);
            if (!eventually([&] { return !findMenu(c, shown) || chosenOnPress >= 0; }, 3000)) {
                // Left open: closed by Escape, or by a click far off it.
                stuck = true;
                xdotool({"key", "Escape", "mouseup", "1"});
                Box still;
                if (!eventually([&] { return !findMenu(c, still); }, 2000))
                    xdotool({"mousemove", "0", "0", "click", "1"});
            }
            menuArmed = false;
            xcb_disconnect(c);
            done = true;
        });
        for (int t = 0; t < 20000 && !done; t += 10) loop.run(10);
        user.join();
        loop.run(100);
        return stuck ? -1 : chosenOnPress.load();
    }
};

// A menu of three items, opened by a press on the window at (60, 50): the
// pointer starts over the first row. Each row a gesture and what it chooses.
TEST_F(X11Menu, PressDragReleaseClicksAndKeysChooseOrDismiss) {
    ASSERT_TRUE(create(0, 0, 200, 150));
    VeskMenu* menu = CreatePopupMenu();
    AppendMenuW(menu, 0, 7, L"First");
    AppendMenuW(menu, 8, 42, L"Second \u00e9");
    AppendMenuW(menu, 0, 9, L"Third");
    menuOnPress = menu;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int64_t chosen;
    } cases[] = {
        {"drag to the second item, release", {moveTo(40, rowY(1)), kRelease}, 42},
        {"release where it opened, Escape", {kRelease, press("Escape")}, 0},
        {"release, then click the third item", {kRelease, moveTo(40, rowY(2)), kClick}, 9},
        {"drag over an item and off its side, release, Escape",
         {moveTo(40, rowY(1)), rightOf(-3, rowY(1)), rightOf(20, rowY(1)), kRelease, press("Escape")},
         0},
        {"drag over an item and below the menu, release, Escape",
         {moveTo(40, rowY(2)), below(40, 20), kRelease, press("Escape")},
         0},
        {"drag off the menu and back onto an item, release",
         {rightOf(20, rowY(1)), moveTo(40, rowY(2)), kRelease},
         9},
        {"release, click beside the menu", {kRelease, rightOf(20, rowY(0)), kClick}, 0},
        {"release, Down, Down, Return", {kRelease, press("Down"), press("Down"), press("Return")}, 42},
        {"release, Up from nothing goes to the last, Return", {kRelease, press("Up"), press("Return")}, 9},
        {"release, Down past the end wraps, Return",
         {kRelease, press("Down"), press("Down"), press("Down"), press("Down"), press("Return")},
         7},
        {"release, hover the third, Up, Return",
         {kRelease, moveTo(40, rowY(2)), press("Up"), press("Return")},
         42},
        {"release, Down, Escape", {kRelease, press("Down"), press("Escape")}, 0},
        {"release, Return with nothing highlighted, Escape", {kRelease, press("Return"), press("Escape")}, 0},
    };
    for (const Case& c : cases) {
        Box shown;
        EXPECT_EQ(gesture(60, 50, c.steps, shown), c.chosen) << c.what;
        EXPECT_EQ(shown.x, 55) << c.what;
        EXPECT_EQ(shown.y, 45) << c.what;
        EXPECT_EQ(shown.height, 3 * 22 + 2) << c.what;
        // The menu had the button's release: moving over the window later
        // is no drag.
        messages.clear();
        input(at(100, 100));
        input(at(120, 110));
        EXPECT_TRUE(received({kVeskDrag, kVeskButtonUp}).empty()) << c.what;
    }
    menuOnPress = nullptr;
    DestroyMenu(menu);
}

// Opened near an edge, the menu reaches past the plug-in's window, and is
// moved back onto the screen at the screen's edge; its items are chosen
// where they are shown.
TEST_F(X11Menu, AMenuOverAnEdgeIsShownWholeAndChosenWhereItIs) {
    VeskMenu* menu = CreatePopupMenu();
    AppendMenuW(menu, 0, 7, L"First");
    AppendMenuW(menu, 0, 42, L"Second");
    AppendMenuW(menu, 0, 9, L"Third");
    menuOnPress = menu;

    // Over the bridge window's bottom-right corner: the lower rows lie
    // outside the window.
    ASSERT_TRUE(create(0, 0, 200, 150));
    Box shown;
    EXPECT_EQ(gesture(190, 140, {moveTo(40, rowY(2)), kRelease}, shown), 9);
    EXPECT_EQ(shown.x, 185);
    EXPECT_EQ(shown.y, 135);
    EXPECT_GT(shown.y + rowY(2), 150) << "the third row lies outside the window";
    DestroyWindow(window);
    window = nullptr;

    // At the screen's bottom-right corner.
    const uint32_t where[] = {screen->width_in_pixels - 210u, screen->height_in_pixels - 160u};
    xcb_configure_window(conn, top, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, where);
    syncX(conn);
    ASSERT_TRUE(create(0, 0, 200, 150));
    const int px = static_cast<int>(where[0]) + 190, py = static_cast<int>(where[1]) + 140;
    EXPECT_EQ(gesture(px, py, {moveTo(40, rowY(1)), kRelease}, shown), 42);
    EXPECT_EQ(shown.x + shown.width, screen->width_in_pixels) << "moved left onto the screen";
    EXPECT_EQ(shown.y + shown.height, screen->height_in_pixels) << "moved up onto the screen";
    EXPECT_EQ(gesture(px, py, {kRelease, press("Up"), press("Return")}, shown), 9);
    menuOnPress = nullptr;
    DestroyMenu(menu);
}

TEST(X11NoDisplay, WindowsAreNotMadeAndNothingIsSent) {
    const char* saved = std::getenv("DISPLAY");
    const std::string keep = saved ? saved : "";
    unsetenv("DISPLAY");
    static Loop loop;
    vesk::bridge::setPlatform(nullptr);
    vesk::bridge::recordUiThread();
    vesk::bridge::adoptRunLoop(&loop, true);
    messages.clear();
    WNDCLASSW cls{0, &recorder, nullptr, L"VeskX11NoDisplay", nullptr};
    RegisterClassW(&cls);
    VeskWindow* w = CreateWindowExW(0, L"VeskX11NoDisplay", L"t", 0, 0, 0, 319, 733,
                                    reinterpret_cast<VeskWindow*>(static_cast<uintptr_t>(0x400000)), nullptr,
                                    nullptr, nullptr);
    EXPECT_EQ(w, nullptr);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(loop.handlers.empty());
    // Message-only windows still work.
    VeskWindow* dispatch = CreateWindowExW(0, L"VeskX11NoDisplay", L"d", 0, 0, 0, 0, 0, VESK_HWND_MESSAGE,
                                           nullptr, nullptr, nullptr);
    ASSERT_NE(dispatch, nullptr);
    PostMessageW(dispatch, 0x8408, 0, 0);
    loop.run(40);
    EXPECT_NE(last(0x8408), nullptr);
    DestroyWindow(dispatch);
    UnregisterClassW(L"VeskX11NoDisplay", nullptr);
    vesk::bridge::releaseRunLoop();
    if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

}  // namespace
