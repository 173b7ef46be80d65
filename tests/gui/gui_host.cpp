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
#include "tests/common/host_doubles.h"

using namespace Steinberg;
using namespace Steinberg::Linux;

namespace {

// Drives one plug-in from text commands: main opens the X windows, loads the bundle, creates the
// first class its factory lists and then serves standard input, the X connection and the plug-in's
// descriptors from one poll loop. HostContext and the plug frame share a single run loop, so the
// timers and handlers a view registers are fired by main. Answers go out through say. The shutdown
// order matters: the view goes first, then the controller and component, then the module that
// holds their code.
bool is(const TUID a, const TUID b) { return FUnknownPrivate::iidEqual(a, b); }

// The host application: a name, no instances, and the run loop on request.
class HostContext : public U::Extends<vesktest::TestOwned, U::Directly<Vst::IHostApplication>> {
public:
    explicit HostContext(vesktest::RunLoop& l) : loop(l) {}
    vesktest::RunLoop& loop;
    tresult PLUGIN_API getName(Vst::String128 name) override {
        const char* n = "vesk gui host";
        // The loop condition also writes the terminator: at the end of n it assigns 0 to name[i],
        // which is false and stops the loop. The 13 characters here leave the zero at name[13].
        for (int i = 0; n[i] || (name[i] = 0); ++i) name[i] = static_cast<char16>(n[i]);
        return kResultOk;
    }
    // The out pointer is cleared before the refusal, so a caller that ignores the result finds
    // null and not a stale pointer.
    tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override {
        *obj = nullptr;
        return kNotImplemented;
    }
    tresult PLUGIN_API queryInterface(const TUID queried, void** obj) override {
        if (obj && is(queried, IRunLoop::iid)) {
            // The caller receives a reference of its own and releases it, as COM rules ask, so the
            // count goes up before the pointer is handed out.
            loop.addRef();
            *obj = static_cast<IRunLoop*>(&loop);
            return kResultOk;
        }
        return Base::queryInterface(queried, obj);
    }
};

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    // Output to a pipe is buffered in full; without the flush the driving test would wait for an
    // answer still held here.
    std::fflush(stdout);
}

// Asks the server with a round trip. Returns -1 when the window is gone or the request fails, and
// then leaves *first alone, so callers initialize it.
int childCount(xcb_connection_t* c, xcb_window_t w, xcb_window_t* first) {
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (!t) return -1;
    const int n = xcb_query_tree_children_length(t);
    // The child array lies inside the reply, so it is read before the reply is freed.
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
    // Static, so these objects outlive main's locals, the module and the plug-in pointers among
    // them.
    static vesktest::RunLoop loop(vesktest::RunLoop::Clock::Real);
    static HostContext context(loop);
    static vesktest::PlugFrame frame(vesktest::PlugFrame::Resize::Apply, &loop);
    static vesktest::ComponentHandler handler;

    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, so the error has to be asked for.
    if (xcb_connection_has_error(conn)) {
        std::fprintf(stderr, "no X display\n");
        return 3;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const xcb_window_t top = xcb_generate_id(conn), embed = xcb_generate_id(conn);
    // The values must stand in the order of their mask bits, back pixel before event mask. Key
    // presses are selected here so that keys passed on to the host can be reported by "keys".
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
    // The host's own windows follow the view's size requests.
    frame.onResize = [conn, top, embed](const ViewRect& r) {
        // Both windows get the same size, so the embedding window keeps filling the top-level one.
        const uint32_t size[] = {static_cast<uint32_t>(r.getWidth()), static_cast<uint32_t>(r.getHeight())};
        xcb_configure_window(conn, top, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_configure_window(conn, embed, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_flush(conn);
    };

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
        // Only the first class is used. An empty factory leaves component null, which the next
        // check turns into exit code 5.
        if (!classes.empty()) component = factory.createInstance<Vst::IComponent>(classes[0].ID());
    }
    if (!component || component->initialize(&context) != kResultOk) {
        std::fprintf(stderr, "cannot create the plug-in\n");
        return 5;
    }
    // The controller is queried from the component itself, so this host suits plug-ins that
    // implement both interfaces in one object.
    FUnknownPtr<Vst::IEditController> controller(component);
    controller->setComponentHandler(&handler);

    // Null means closed; "open", "close" and "scale" all go by this.
    IPlugView* view = nullptr;
    std::vector<uint32_t> keys;
    std::string input;
    bool running = true;
    // Printed only after the plug-in is initialized, so a test that waits for this line can send
    // commands at once.
    say("ready " + std::to_string(embed));

    // Gives one answer line per command, except for "quit" and blank lines, which print nothing.
    auto command = [&](const std::string& line) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "open") {
            if (view) return say("opened busy 0");
            view = controller->createView("editor");
            if (!view) return say("opened noview 0");
            // The frame is set before attached, because on Linux a view finds the host's run loop
            // through its frame.
            view->setFrame(&frame);
            // The X window id itself travels as the pointer's value; it is not an address.
            const tresult r = view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(embed)),
                                             kPlatformTypeX11EmbedWindowID);
            xcb_window_t child = 0;
            childCount(conn, embed, &child);
            say("opened " + std::to_string(r) + " " + std::to_string(child));
        } else if (word == "close") {
            if (view) {
                // Same order as at shutdown: detach from the window, drop the frame, then release.
                // A second "close" skips this and still answers "closed".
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
            // Stays 1 when no number follows the word.
            float f = 1.0f;
            in >> f;
            FUnknownPtr<IPlugViewContentScaleSupport> scale(view);
            // Without an open view, or with one that lacks the interface, the answer carries
            // kNoInterface. With no view the size is 0 0.
            const tresult r = scale ? scale->setContentScaleFactor(f) : kNoInterface;
            ViewRect rect;
            if (view) view->getSize(&rect);
            say("scaled " + std::to_string(r) + " " + std::to_string(rect.getWidth()) + " " +
                std::to_string(rect.getHeight()));
        } else if (word == "edits") {
            say("edits" + handler.log());
            // Cleared after reporting, so the next "edits" shows just the calls made since.
            handler.clear();
        } else if (word == "keys") {
            std::string s = "keys";
            for (uint32_t k : keys) s += " " + std::to_string(k);
            keys.clear();
            say(s);
        } else if (word == "parent") {
            say("parent " + std::to_string(embed));
        } else if (word == "quit") {
            // Takes effect once the lines already buffered have been run, since the inner loop
            // below does not look at it.
            running = false;
        } else if (!word.empty()) {
            say("unknown " + word);
        }
    };

    while (running) {
        // Due timers fire first; the result is then the longest time poll may sleep.
        const int timeout = loop.fireDue();
        std::vector<pollfd> fds;
        fds.push_back({STDIN_FILENO, POLLIN, 0});
        // Reading a reply can queue events inside xcb without the descriptor turning readable
        // again, so the events are drained every round whatever poll says about this entry.
        fds.push_back({xcb_get_file_descriptor(conn), POLLIN, 0});
        std::vector<IEventHandler*> order;
        for (const auto& h : loop.handlers) {
            fds.push_back({h.fd, POLLIN, 0});
            // order[i] belongs to fds[i + 2], as the first two entries are standard input and X.
            // Both lists are rebuilt each round because callbacks may change the registrations.
            order.push_back(h.handler);
        }
        // On an error such as an interrupting signal the revents mean nothing, so the round starts
        // over.
        if (poll(fds.data(), fds.size(), timeout) < 0) continue;
        // Our own window's events: forwarded keys land on the top-level window.
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) {
            // The mask removes the top bit, which the server sets on events sent by another
            // client: a forwarded key press arrives as 0x82 and compares as 2.
            if ((e->response_type & 0x7f) == XCB_KEY_PRESS)
                keys.push_back(reinterpret_cast<xcb_key_press_event_t*>(e)->detail);
            std::free(e);
        }
        for (size_t i = 0; i < order.size(); ++i) {
            if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            // Still registered?
            for (const auto& h : loop.handlers)
                if (h.handler == order[i] && h.fd == fds[i + 2].fd) {
                    // The callback may add or remove handlers and so invalidate the iteration,
                    // hence the break straight after it.
                    h.handler->onFDIsSet(h.fd);
                    break;
                }
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buf[512];
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            // End of input also ends the host, so it does not linger after the test closes its
            // pipe.
            if (n <= 0)
                running = false;
            else
                input.append(buf, static_cast<size_t>(n));
            size_t nl;
            // One read may bring several commands or part of one: "open\ncou" runs "open" and
            // keeps "cou" for the next read.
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
    // Both pointers are dropped before module.reset, since releasing them runs code inside the
    // module.
    component = nullptr;
    controller = nullptr;
    module->getFactory().setHostContext(nullptr);
    module.reset();
    xcb_disconnect(conn);
    return 0;
}
