// A small VST 3 host for the GUI tests: loads the bundle, embeds its editor
// in an X11 window the way the SDK's editorhost does (a top-level window
// with an embedding child window), runs a poll-based Linux::IRunLoop, and
// answers line commands on standard input:
//
//   open                  createView, attached; "opened <result> <child window id or 0>"
//   close                 removed, release; "closed"
//   param <id>            "param <id> <normalized value>" read from the plug-in
//   counts                "counts timers=<n> handlers=<n> children=<n>" (run-loop
//                         registrations and X windows inside the embedding window)
//   scale <factor>        setContentScaleFactor; "scaled <result> <w> <h>"
//   edits                 every edit call since the last "edits": "edits b0 p0=0.5 e0 ..."
//   keys                  key presses forwarded to the host window: "keys <keycode>..."
//   parent                "parent <embedding window id>"
//   quit                  terminate and exit
//
// It prints "ready <embedding window id>" once the window is up.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "public.sdk/source/vst/hosting/module.h"

using namespace Steinberg;
using namespace Steinberg::Linux;
using Clock = std::chrono::steady_clock;

namespace {


bool is(const TUID a, const TUID b) { return FUnknownPrivate::iidEqual(a, b); }

class RunLoop : public IRunLoop {
public:
    struct TimerEntry {
        ITimerHandler* handler;
        uint64_t period;
        Clock::time_point due;
    };
    std::map<int, IEventHandler*> handlers;
    std::vector<TimerEntry> timers;

    tresult PLUGIN_API registerEventHandler(IEventHandler* handler, FileDescriptor fd) override {
        if (!handler || handlers.count(fd)) return kInvalidArgument;
        handler->addRef();
        handlers[fd] = handler;
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(IEventHandler* handler) override {
        for (auto it = handlers.begin(); it != handlers.end(); ++it)
            if (it->second == handler) {
                handlers.erase(it);
                handler->release();
                return kResultOk;
            }
        return kResultFalse;
    }
    tresult PLUGIN_API registerTimer(ITimerHandler* handler, TimerInterval ms) override {
        if (!handler || ms == 0) return kInvalidArgument;
        handler->addRef();
        timers.push_back({handler, ms, Clock::now() + std::chrono::milliseconds(ms)});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(ITimerHandler* handler) override {
        for (auto it = timers.begin(); it != timers.end(); ++it)
            if (it->handler == handler) {
                timers.erase(it);
                handler->release();
                return kResultOk;
            }
        return kResultFalse;
    }
    tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override {
        if (is(queried, IRunLoop::iid) || is(queried, FUnknown::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // Fires due timers; returns the poll timeout until the next one.
    int fireDue() {
        const auto now = Clock::now();
        std::vector<ITimerHandler*> due;
        for (TimerEntry& t : timers)
            if (t.due <= now) {
                due.push_back(t.handler);
                t.due = now + std::chrono::milliseconds(t.period);
            }
        for (ITimerHandler* h : due) {
            // Still registered? A firing may unregister others.
            bool live = false;
            for (TimerEntry& t : timers) live = live || t.handler == h;
            if (live) h->onTimer();
        }
        int timeout = 100;
        const auto after = Clock::now();
        for (TimerEntry& t : timers) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.due - after).count();
            timeout = std::min<int>(timeout, static_cast<int>(std::max<long long>(ms, 0)));
        }
        return timeout;
    }
};

class Frame : public IPlugFrame {
public:
    explicit Frame(RunLoop& l) : loop(l) {}
    RunLoop& loop;
    xcb_connection_t* conn = nullptr;
    xcb_window_t top = 0, embed = 0;

    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* r) override {
        if (!view || !r) return kInvalidArgument;
        const uint32_t size[] = {static_cast<uint32_t>(r->getWidth()), static_cast<uint32_t>(r->getHeight())};
        xcb_configure_window(conn, top, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_configure_window(conn, embed, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_flush(conn);
        return view->onSize(r);
    }
    tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override {
        if (is(queried, IPlugFrame::iid) || is(queried, FUnknown::iid)) {
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        if (is(queried, IRunLoop::iid)) {
            *obj = static_cast<IRunLoop*>(&loop);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

class HostContext : public Vst::IHostApplication {
public:
    explicit HostContext(RunLoop& l) : loop(l) {}
    RunLoop& loop;
    tresult PLUGIN_API getName(Vst::String128 name) override {
        const char* n = "vesk gui host";
        for (int i = 0; n[i] || (name[i] = 0); ++i) name[i] = static_cast<char16>(n[i]);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override {
        *obj = nullptr;
        return kNotImplemented;
    }
    tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override {
        if (is(queried, Vst::IHostApplication::iid) || is(queried, FUnknown::iid)) {
            *obj = static_cast<Vst::IHostApplication*>(this);
            return kResultOk;
        }
        if (is(queried, IRunLoop::iid)) {
            *obj = static_cast<IRunLoop*>(&loop);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

class Handler : public Vst::IComponentHandler {
public:
    std::string log;
    tresult PLUGIN_API beginEdit(Vst::ParamID id) override { return add("b" + std::to_string(id)); }
    tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue v) override {
        char buf[64];
        std::snprintf(buf, sizeof buf, "p%u=%.9g", id, v);
        return add(buf);
    }
    tresult PLUGIN_API endEdit(Vst::ParamID id) override { return add("e" + std::to_string(id)); }
    tresult PLUGIN_API restartComponent(int32 flags) override { return add("r" + std::to_string(flags)); }
    tresult add(const std::string& s) {
        log += " " + s;
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override {
        if (is(queried, Vst::IComponentHandler::iid) || is(queried, FUnknown::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int childCount(xcb_connection_t* c, xcb_window_t w, xcb_window_t* first) {
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (!t) return -1;
    const int n = xcb_query_tree_children_length(t);
    if (first) *first = n > 0 ? xcb_query_tree_children(t)[0] : 0;
    std::free(t);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vesk_gui_host <bundle>\n");
        return 2;
    }
    static RunLoop loop;
    static HostContext context(loop);
    static Frame frame(loop);
    static Handler handler;

    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn)) {
        std::fprintf(stderr, "no X display\n");
        return 3;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const xcb_window_t top = xcb_generate_id(conn), embed = xcb_generate_id(conn);
    const uint32_t topValues[] = {screen->black_pixel,
                                  XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, top, screen->root, 0, 0, 319, 733, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, topValues);
    const uint32_t embedValues[] = {screen->black_pixel, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, embed, top, 0, 0, 319, 733, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, embedValues);
    static const char title[] = "vesk gui host";
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, top, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    xcb_map_window(conn, embed);
    xcb_map_window(conn, top);
    xcb_flush(conn);
    frame.conn = conn;
    frame.top = top;
    frame.embed = embed;

    std::string error;
    auto module = VST3::Hosting::Module::create(argv[1], error);
    if (!module) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], error.c_str());
        return 4;
    }
    IPtr<Vst::IComponent> component;
    {
        auto factory = module->getFactory();  // let go of before the module
        factory.setHostContext(&context);
        const auto classes = factory.classInfos();
        if (!classes.empty()) component = factory.createInstance<Vst::IComponent>(classes[0].ID());
    }
    if (!component || component->initialize(&context) != kResultOk) {
        std::fprintf(stderr, "cannot create the plug-in\n");
        return 5;
    }
    FUnknownPtr<Vst::IEditController> controller(component);
    controller->setComponentHandler(&handler);

    IPlugView* view = nullptr;
    std::vector<uint32_t> keys;
    std::string input;
    bool running = true;
    say("ready " + std::to_string(embed));

    auto command = [&](const std::string& line) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "open") {
            if (view) return say("opened busy 0");
            view = controller->createView("editor");
            if (!view) return say("opened noview 0");
            view->setFrame(&frame);
            const tresult r = view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(embed)),
                                             kPlatformTypeX11EmbedWindowID);
            xcb_window_t child = 0;
            childCount(conn, embed, &child);
            say("opened " + std::to_string(r) + " " + std::to_string(child));
        } else if (word == "close") {
            if (view) {
                view->removed();
                view->setFrame(nullptr);
                view->release();
                view = nullptr;
            }
            say("closed");
        } else if (word == "param") {
            unsigned id = 0;
            in >> id;
            char buf[96];
            std::snprintf(buf, sizeof buf, "param %u %.9g", id, controller->getParamNormalized(id));
            say(buf);
        } else if (word == "counts") {
            say("counts timers=" + std::to_string(loop.timers.size()) +
                " handlers=" + std::to_string(loop.handlers.size()) +
                " children=" + std::to_string(childCount(conn, embed, nullptr)));
        } else if (word == "scale") {
            float f = 1.0f;
            in >> f;
            FUnknownPtr<IPlugViewContentScaleSupport> scale(view);
            const tresult r = scale ? scale->setContentScaleFactor(f) : kNoInterface;
            ViewRect rect;
            if (view) view->getSize(&rect);
            say("scaled " + std::to_string(r) + " " + std::to_string(rect.getWidth()) + " " +
                std::to_string(rect.getHeight()));
        } else if (word == "edits") {
            say("edits" + handler.log);
            handler.log.clear();
        } else if (word == "keys") {
            std::string s = "keys";
            for (uint32_t k : keys) s += " " + std::to_string(k);
            keys.clear();
            say(s);
        } else if (word == "parent") {
            say("parent " + std::to_string(embed));
        } else if (word == "quit") {
            running = false;
        } else if (!word.empty()) {
            say("unknown " + word);
        }
    };

    while (running) {
        const int timeout = loop.fireDue();
        std::vector<pollfd> fds;
        fds.push_back({STDIN_FILENO, POLLIN, 0});
        fds.push_back({xcb_get_file_descriptor(conn), POLLIN, 0});
        std::vector<IEventHandler*> order;
        for (auto& [fd, h] : loop.handlers) {
            fds.push_back({fd, POLLIN, 0});
            order.push_back(h);
        }
        if (poll(fds.data(), fds.size(), timeout) < 0) continue;
        // Our own window's events: forwarded keys land on the top-level window.
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) {
            if ((e->response_type & 0x7f) == XCB_KEY_PRESS)
                keys.push_back(reinterpret_cast<xcb_key_press_event_t*>(e)->detail);
            std::free(e);
        }
        for (size_t i = 0; i < order.size(); ++i) {
            if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            // Still registered?
            for (auto& [fd, h] : loop.handlers)
                if (h == order[i] && fd == fds[i + 2].fd) {
                    h->onFDIsSet(fd);
                    break;
                }
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buf[512];
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) running = false;
            else input.append(buf, static_cast<size_t>(n));
            size_t nl;
            while ((nl = input.find('\n')) != std::string::npos) {
                const std::string line = input.substr(0, nl);
                input.erase(0, nl + 1);
                command(line);
            }
        }
    }

    if (view) {
        view->removed();
        view->setFrame(nullptr);
        view->release();
    }
    controller->setComponentHandler(nullptr);
    component->terminate();
    component = nullptr;
    controller = nullptr;
    module->getFactory().setHostContext(nullptr);
    module.reset();
    xcb_disconnect(conn);
    return 0;
}
