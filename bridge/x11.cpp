// X11 back end of the window bridge (see x11.h), on XCB.
//
// XCB reports protocol errors as events instead of calling a process-wide
// error handler, so a window the host destroyed under us costs an ignored
// error event, never the host process.
#include "bridge/x11.h"

#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/x11_menu.h"

namespace vesk::bridge {

namespace {

// XEmbed protocol messages the host may send to an embedded window.
enum : uint32_t { kXEmbedWindowActivate = 1, kXEmbedWindowDeactivate = 2 };

uint64_t modifiersOf(uint32_t state) {
    uint64_t m = 0;
    if (state & XCB_MOD_MASK_SHIFT) m |= kModShift;
    if (state & XCB_MOD_MASK_CONTROL) m |= kModControl;
    if (state & XCB_MOD_MASK_1) m |= kModOption;  // Alt
    return m;
}

double fp1616(int32_t v) { return v / 65536.0; }
double fp3232(const xcb_input_fp3232_t& v) { return v.integral + v.frac / 4294967296.0; }

}  // namespace

double smoothScrollPoints(double change, double increment) {
    if (!std::isfinite(change) || !std::isfinite(increment) || increment == 0.0) return 0.0;
    // Valuators grow when scrolling down; the bridge's wheel is positive up.
    return -change / std::fabs(increment) * 10.0;
}

int ClickCounter::press(const void* view, int x, int y, uint32_t time) {
    const bool continues = count > 0 && view == lastView &&
                           static_cast<uint32_t>(time - lastTime) <= timeMs &&
                           std::abs(x - lastX) <= distance && std::abs(y - lastY) <= distance;
    // A double click ends its sequence: the press after it starts a new one.
    count = continues && count < 2 ? count + 1 : 1;
    lastTime = time;
    lastX = x;
    lastY = y;
    lastView = view;
    return count;
}

class X11Platform : public RunLoopPlatform {
public:
    struct View : PlatformView {
        VeskWindow* handle = nullptr;
        View* parentView = nullptr;
        xcb_window_t window = XCB_NONE;      // ours; XCB_NONE before attach or once gone
        xcb_window_t hostParent = XCB_NONE;  // the X window we were put into
        xcb_window_t toplevel = XCB_NONE;    // the host's top-level window
        int x = 0, y = 0, width = 0, height = 0;
        // The X window's size as the server last reported it. A host may make
        // our window larger than the view (an embedder sizes the window it
        // embeds to its own, say); the part beyond the view is painted
        // plainly, the view staying at the window's top left.
        int windowWidth = 0, windowHeight = 0;
        cairo_surface_t* surface = nullptr;
        bool dirty = true;
        bool buttonDown = false;
        bool focused = false;  // holds the X input focus, as far as we know
        // Focused, but the keyboard is with another client for now: it comes
        // back to the view when the host's top-level window has it again.
        bool away = false;
    };

    struct Observer : PlatformObserver {
        bool keyLoss = false;
        View* view = nullptr;
        VeskWindow* window = nullptr;
    };

    // --- timers: every firing is followed by a read of the display queue ---
    PlatformTimer* startTimer(uint32_t milliseconds, TimerFn fn, void* context) override {
        auto* t = new WrappedTimer{fn, context, nullptr};
        t->inner = HostRunLoop::instance().startTimer(milliseconds, &X11Platform::fireWrapped, t);
        timers.push_back(t);
        return t->inner;
    }
    void stopTimer(PlatformTimer* timer) override {
        for (size_t i = 0; i < timers.size(); ++i)
            if (timers[i]->inner == timer) {
                HostRunLoop::instance().stopTimer(timer);
                delete timers[i];
                timers.erase(timers.begin() + static_cast<long>(i));
                return;
            }
        HostRunLoop::instance().stopTimer(timer);
    }

    // --- views ---
    PlatformView* createView(VeskWindow* owner, int x, int y, int width, int height) override {
        // Without the host's run loop nothing would ever be drawn or read.
        if (!HostRunLoop::instance().hasLoop() || !connect()) return nullptr;
        auto* v = new View;
        v->handle = owner;
        v->x = x;
        v->y = y;
        v->width = std::max(width, 1);
        v->height = std::max(height, 1);
        views.push_back(v);
        return v;
    }

    bool attachView(PlatformView* view, PlatformView* parentView, void* hostParent) override {
        auto* v = static_cast<View*>(view);
        if (!conn || broken()) return false;
        xcb_window_t parent = XCB_NONE;
        if (parentView) {
            auto* p = static_cast<View*>(parentView);
            if (!p->window) return false;
            parent = p->window;
            v->parentView = p;
            v->toplevel = p->toplevel;
            v->hostParent = p->hostParent;
        } else {
            parent = static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(hostParent));
            if (parent == XCB_NONE || !windowExists(parent)) return false;
            v->hostParent = parent;
            v->toplevel = findToplevel(parent);
        }

        v->window = xcb_generate_id(conn);
        const uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
        const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0,
                                   XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                       XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_KEY_PRESS |
                                       XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
                                       XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION,
                                   screen->default_colormap};
        xcb_create_window(conn, screen->root_depth, v->window, parent, static_cast<int16_t>(v->x),
                          static_cast<int16_t>(v->y), static_cast<uint16_t>(v->width),
                          static_cast<uint16_t>(v->height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, mask, values);
        ++windows;
        // XEmbed information (version 0, not asking the embedder to map us:
        // the window maps itself) and a class name to be found by.
        const uint32_t xembedInfo[] = {0, 0};
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, v->window, atomXEmbedInfo, atomXEmbedInfo, 32, 2,
                            xembedInfo);
        static const char wmClass[] = "vesk-orvo\0VeskOrvo";
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, v->window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof wmClass, wmClass);
        if (xiOpcode) selectXInput(v->window);
        if (!parentView) watchStructure(parent);
        xcb_map_window(conn, v->window);
        v->windowWidth = v->width;
        v->windowHeight = v->height;
        v->surface = cairo_xcb_surface_create(conn, v->window, visual, v->width, v->height);
        if (!device) device = cairo_device_reference(cairo_surface_get_device(v->surface));
        v->dirty = true;
        xcb_flush(conn);
        requestPump();
        return true;
    }

    void clearOwner(PlatformView* view) override { static_cast<View*>(view)->handle = nullptr; }

    void releaseView(PlatformView* view) override {
        auto* v = static_cast<View*>(view);
        for (View* other : views)
            if (other->parentView == v) other->parentView = nullptr;
        if (v->surface) {
            cairo_surface_finish(v->surface);
            cairo_surface_destroy(v->surface);
        }
        if (v->window && conn) {
            xcb_destroy_window(conn, v->window);
            --windows;
            xcb_flush(conn);
        }
        if (clicks.lastView == v) clicks.reset();
        views.erase(std::remove(views.begin(), views.end(), v), views.end());
        delete v;
        if (views.empty()) {
            if (pumping || tracking)
                disconnectLater = true;
            else
                disconnect();
        }
    }

    void invalidate(PlatformView* view) override {
        static_cast<View*>(view)->dirty = true;
        requestPump();
    }

    void setFrame(PlatformView* view, int x, int y, int width, int height) override {
        auto* v = static_cast<View*>(view);
        v->x = x;
        v->y = y;
        v->width = std::max(width, 1);
        v->height = std::max(height, 1);
        if (v->window && conn) {
            const uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                       static_cast<uint32_t>(v->width), static_cast<uint32_t>(v->height)};
            xcb_configure_window(conn, v->window,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                     XCB_CONFIG_WINDOW_HEIGHT,
                                 values);
            v->windowWidth = v->width;
            v->windowHeight = v->height;
            renewSurface(v);
            xcb_flush(conn);
        }
        v->dirty = true;
        requestPump();
    }

    void size(PlatformView* view, double& width, double& height) const override {
        const auto* v = static_cast<const View*>(view);
        width = v->width;
        height = v->height;
    }

    void mapPoint(PlatformView* from, PlatformView* to, double& x, double& y) const override {
        auto* a = static_cast<View*>(from);
        auto* b = static_cast<View*>(to);
        if (!conn || !a->window || !b->window || a == b) return;
        xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
            conn, xcb_translate_coordinates(conn, a->window, b->window, 0, 0), nullptr);
        if (!r) return;
        x += r->dst_x;
        y += r->dst_y;
        std::free(r);
        const_cast<X11Platform*>(this)->requestPump();
    }

    void makeFirstResponder(PlatformView* view) override {
        auto* v = static_cast<View*>(view);
        if (!conn || !v->window) return;
        xcb_set_input_focus(conn, XCB_INPUT_FOCUS_PARENT, v->window, XCB_CURRENT_TIME);
        xcb_flush(conn);
    }

    void clearFirstResponder(PlatformView* view) override {
        auto* v = static_cast<View*>(view);
        if (!conn || !v->window) return;
        xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr);
        const bool ours = r && r->focus == v->window;
        std::free(r);
        requestPump();
        // A view whose keyboard is with another client gives up the claim.
        if (v->away) v->away = v->focused = false;
        if (!ours) return;
        const xcb_window_t to =
            v->parentView && v->parentView->window ? v->parentView->window : v->hostParent;
        xcb_set_input_focus(conn, XCB_INPUT_FOCUS_PARENT, to, XCB_CURRENT_TIME);
        xcb_flush(conn);
    }

    // No accessibility bus is spoken here.
    void valueChanged(PlatformView*) override {}

    int64_t trackMenu(const VeskMenu& menu, PlatformView* view, int x, int y) override;

    PlatformObserver* observeKeyLoss(PlatformView* view, VeskWindow* window) override {
        return addObserver(static_cast<View*>(view), window, true);
    }
    PlatformObserver* observeDeactivation(VeskWindow* window) override {
        return addObserver(window && window->view ? static_cast<View*>(window->view) : nullptr, window,
                           false);
    }
    void removeObserver(PlatformObserver* observer) override {
        auto* o = static_cast<Observer*>(observer);
        observers.erase(std::remove(observers.begin(), observers.end(), o), observers.end());
        delete o;
    }

    X11Status status() const {
        X11Status s;
        s.connected = conn != nullptr;
        s.views = static_cast<int>(views.size());
        s.windows = windows;
        s.watches = fdWatch ? 1 : 0;
        s.smoothScrolling = xiOpcode != 0;
        return s;
    }

private:
    struct WrappedTimer {
        TimerFn fn;
        void* context;
        PlatformTimer* inner;
    };
    struct ScrollAxis {
        uint16_t device = 0;
        uint16_t number = 0;
        double increment = 0.0;
        double last = 0.0;
        bool known = false;
    };

    static void fireWrapped(void* context) {
        auto* t = static_cast<WrappedTimer*>(context);
        const TimerFn fn = t->fn;  // the call may stop (and free) this timer
        void* const c = t->context;
        X11Platform& p = x11Platform();
        ++p.firing;
        if (fn) fn(c);
        --p.firing;
        p.pump();
    }
    static void onReadable(void*) { x11Platform().pump(); }

    // Replies read the socket and may leave events in the queue, where a
    // descriptor watch does not see them: calls made outside the pump ask
    // for a pump on the next turn of the host's loop.
    void requestPump() {
        if (pumping || firing || soon || !conn) return;
        soon = HostRunLoop::instance().startTimer(1, &X11Platform::pumpSoon, nullptr);
    }
    static void pumpSoon(void*) {
        X11Platform& p = x11Platform();
        if (p.soon) HostRunLoop::instance().stopTimer(p.soon);
        p.soon = nullptr;
        p.pump();
    }

    bool broken() const { return !conn || xcb_connection_has_error(conn) != 0; }

    xcb_atom_t intern(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    bool connect() {
        if (conn) return !broken();
        int screenNumber = 0;
        xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
        if (!c || xcb_connection_has_error(c)) {
            if (c) xcb_disconnect(c);
            return false;
        }
        conn = c;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        screen = it.data;
        visual = nullptr;
        for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual;
             xcb_depth_next(&d))
            for (xcb_visualtype_iterator_t vt = xcb_depth_visuals_iterator(d.data); vt.rem;
                 xcb_visualtype_next(&vt))
                if (vt.data->visual_id == screen->root_visual) {
                    visual = vt.data;
                    break;
                }
        if (!screen || !visual) {
            xcb_disconnect(conn);
            conn = nullptr;
            return false;
        }
        atomXEmbed = intern("_XEMBED");
        atomXEmbedInfo = intern("_XEMBED_INFO");
        atomWmState = intern("WM_STATE");
        keysyms = xcb_key_symbols_alloc(conn);
        setUpXInput();
        fdWatch = HostRunLoop::instance().watch(xcb_get_file_descriptor(conn), &onReadable, nullptr);
        return true;
    }

    void disconnect() {
        disconnectLater = false;
        if (soon) HostRunLoop::instance().stopTimer(soon);
        soon = nullptr;
        if (!conn) return;
        if (fdWatch) HostRunLoop::instance().unwatch(fdWatch);
        fdWatch = nullptr;
        if (device) {
            cairo_device_finish(device);
            cairo_device_destroy(device);
            device = nullptr;
        }
        if (keysyms) xcb_key_symbols_free(keysyms);
        keysyms = nullptr;
        xcb_disconnect(conn);
        conn = nullptr;
        screen = nullptr;
        visual = nullptr;
        xiOpcode = 0;
        axes.clear();
        watchedStructure.clear();
        windows = 0;
        clicks.reset();
    }

    // XInput 2.1 or later: pointer events with their source device, and
    // the scroll valuators of smooth-scrolling devices.
    void setUpXInput() {
        xiOpcode = 0;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_input_id);
        if (!ext || !ext->present) return;
        xcb_input_xi_query_version_reply_t* r =
            xcb_input_xi_query_version_reply(conn, xcb_input_xi_query_version(conn, 2, 2), nullptr);
        const bool usable = r && (r->major_version > 2 || (r->major_version == 2 && r->minor_version >= 1));
        std::free(r);
        if (!usable) return;
        xiOpcode = ext->major_opcode;
        queryScrollAxes();
    }

    void queryScrollAxes() {
        axes.clear();
        xcb_input_xi_query_device_reply_t* r = xcb_input_xi_query_device_reply(
            conn, xcb_input_xi_query_device(conn, XCB_INPUT_DEVICE_ALL), nullptr);
        if (!r) return;
        for (xcb_input_xi_device_info_iterator_t d = xcb_input_xi_query_device_infos_iterator(r); d.rem;
             xcb_input_xi_device_info_next(&d)) {
            std::vector<ScrollAxis> found;
            std::vector<std::pair<uint16_t, double>> values;
            for (xcb_input_device_class_iterator_t c = xcb_input_xi_device_info_classes_iterator(d.data);
                 c.rem; xcb_input_device_class_next(&c)) {
                if (c.data->type == XCB_INPUT_DEVICE_CLASS_TYPE_SCROLL) {
                    const auto* s = reinterpret_cast<const xcb_input_scroll_class_t*>(c.data);
                    if (s->scroll_type != XCB_INPUT_SCROLL_TYPE_VERTICAL) continue;
                    ScrollAxis a;
                    a.device = d.data->deviceid;
                    a.number = s->number;
                    a.increment = fp3232(s->increment);
                    found.push_back(a);
                } else if (c.data->type == XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR) {
                    const auto* v = reinterpret_cast<const xcb_input_valuator_class_t*>(c.data);
                    values.emplace_back(v->number, fp3232(v->value));
                }
            }
            for (ScrollAxis& a : found) {
                for (const auto& [number, value] : values)
                    if (number == a.number) {
                        a.last = value;
                        a.known = true;
                    }
                axes.push_back(a);
            }
        }
        std::free(r);
    }

    void selectXInput(xcb_window_t window) {
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } m;
        m.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
        m.head.mask_len = 1;
        m.mask = XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE |
                 XCB_INPUT_XI_EVENT_MASK_MOTION | XCB_INPUT_XI_EVENT_MASK_ENTER |
                 XCB_INPUT_XI_EVENT_MASK_DEVICE_CHANGED;
        xcb_input_xi_select_events(conn, window, 1, &m.head);
    }

    bool windowExists(xcb_window_t w) {
        xcb_get_geometry_reply_t* r = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr);
        const bool ok = r != nullptr;
        std::free(r);
        return ok;
    }

    // The host's top-level window holding `w`: the highest ancestor below
    // the root that carries WM_STATE (a managed client), else the highest
    // ancestor below the root.
    xcb_window_t findToplevel(xcb_window_t w) {
        xcb_window_t highest = w, managed = XCB_NONE;
        for (int depth = 0; depth < 64; ++depth) {
            if (atomWmState != XCB_ATOM_NONE) {
                xcb_get_property_reply_t* p = xcb_get_property_reply(
                    conn, xcb_get_property(conn, 0, w, atomWmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                    nullptr);
                if (p && p->type != XCB_ATOM_NONE) managed = w;
                std::free(p);
            }
            xcb_query_tree_reply_t* t = xcb_query_tree_reply(conn, xcb_query_tree(conn, w), nullptr);
            if (!t) break;
            const xcb_window_t parent = t->parent, root = t->root;
            std::free(t);
            highest = w;
            if (parent == root || parent == XCB_NONE) break;
            w = parent;
        }
        return managed != XCB_NONE ? managed : highest;
    }

    // A new surface for the window's size (the old one may keep clipping to
    // the old size).
    void renewSurface(View* v) {
        if (v->surface) {
            cairo_surface_finish(v->surface);
            cairo_surface_destroy(v->surface);
        }
        v->surface = cairo_xcb_surface_create(conn, v->window, visual, std::max(v->width, v->windowWidth),
                                              std::max(v->height, v->windowHeight));
    }

    // Focus and map changes of the host's windows (our own event mask on
    // them; the host's selections are its own).
    void watchStructure(xcb_window_t hostParent) {
        std::vector<xcb_window_t> targets{hostParent};
        const xcb_window_t top = findToplevel(hostParent);
        if (top != hostParent) targets.push_back(top);
        for (xcb_window_t w : targets) {
            if (std::find(watchedStructure.begin(), watchedStructure.end(), w) != watchedStructure.end())
                continue;
            watchedStructure.push_back(w);
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE;
            xcb_change_window_attributes(conn, w, XCB_CW_EVENT_MASK, &mask);
        }
    }

    PlatformObserver* addObserver(View* view, VeskWindow* window, bool keyLoss) {
        if (!view) return nullptr;
        auto* o = new Observer;
        o->keyLoss = keyLoss;
        o->view = view;
        o->window = window;
        observers.push_back(o);
        return o;
    }

    // Runs the cancel tree of every observer whose view lives under
    // `toplevel` (or under the view itself for `view`), of the given kind.
    void notifyObservers(xcb_window_t toplevel, const View* view, bool keyLoss) {
        std::vector<VeskWindow*> targets;
        for (Observer* o : observers)
            if (o->keyLoss == keyLoss && (o->view == view || (toplevel && o->view->toplevel == toplevel)))
                targets.push_back(o->window);
        for (VeskWindow* w : targets) cancelTree(w);
    }

    View* viewFor(xcb_window_t w) const {
        if (w == XCB_NONE) return nullptr;
        for (View* v : views)
            if (v->window == w) return v;
        return nullptr;
    }

public:
    // Reads and dispatches every queued event, then paints what is dirty.
    void pump() {
        if (!conn || pumping) return;
        if (broken()) {
            // The server is gone: stop watching a descriptor that would
            // stay readable forever; the views stay until released.
            if (fdWatch) HostRunLoop::instance().unwatch(fdWatch);
            fdWatch = nullptr;
            return;
        }
        pumping = true;
        // While a menu is tracked, its loop reads the events.
        while (conn && !disconnectLater && !tracking) {
            xcb_generic_event_t* e = xcb_poll_for_event(conn);
            if (!e) break;
            dispatch(e);
            std::free(e);
        }
        if (conn && !disconnectLater) paintDirty();
        pumping = false;
        if (disconnectLater && !tracking)
            disconnect();
        else if (conn)
            xcb_flush(conn);
    }

private:
    void paintDirty() {
        // Copied: a paint may destroy windows.
        const std::vector<View*> all = views;
        for (View* v : all) {
            if (std::find(views.begin(), views.end(), v) == views.end()) continue;
            if (!v->dirty || !v->window || !v->surface || !v->handle) continue;
            v->dirty = false;
            cairo_t* cr = cairo_create(v->surface);
            viewDraw(v->handle, cr);
            cairo_destroy(cr);
            if (std::find(views.begin(), views.end(), v) == views.end() || !v->surface) continue;
            paintBeyondView(v);
            if (std::find(views.begin(), views.end(), v) != views.end() && v->surface)
                cairo_surface_flush(v->surface);
        }
    }

    // The part of the window beyond the view, when the host made the window
    // larger: plain black.
    void paintBeyondView(View* v) {
        const int w = std::max(v->width, v->windowWidth), h = std::max(v->height, v->windowHeight);
        if (w == v->width && h == v->height) return;
        cairo_t* cr = cairo_create(v->surface);
        cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
        cairo_rectangle(cr, v->width, 0, w - v->width, h);
        cairo_rectangle(cr, 0, v->height, v->width, h - v->height);
        cairo_fill(cr);
        cairo_destroy(cr);
    }

    void dispatch(xcb_generic_event_t* e) {
        const uint8_t type = e->response_type & 0x7f;
        switch (type) {
            case 0:
                break;  // a protocol error: typically a window the host destroyed
            case XCB_EXPOSE: {
                auto* ev = reinterpret_cast<xcb_expose_event_t*>(e);
                if (View* v = viewFor(ev->window)) v->dirty = true;
                break;
            }
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE: {
                auto* ev = reinterpret_cast<xcb_button_press_event_t*>(e);
                pointerButton(viewFor(ev->event), type == XCB_BUTTON_PRESS, ev->detail, ev->event_x,
                              ev->event_y, ev->state, ev->time, false);
                break;
            }
            case XCB_MOTION_NOTIFY: {
                auto* ev = reinterpret_cast<xcb_motion_notify_event_t*>(e);
                pointerMotion(viewFor(ev->event), ev->event_x, ev->event_y, ev->state);
                break;
            }
            case XCB_KEY_PRESS:
            case XCB_KEY_RELEASE:
                keyEvent(reinterpret_cast<xcb_key_press_event_t*>(e), type == XCB_KEY_PRESS);
                break;
            case XCB_FOCUS_IN:
            case XCB_FOCUS_OUT:
                focusEvent(reinterpret_cast<xcb_focus_in_event_t*>(e), type == XCB_FOCUS_IN);
                break;
            case XCB_UNMAP_NOTIFY: {
                auto* ev = reinterpret_cast<xcb_unmap_notify_event_t*>(e);
                if (ev->event != ev->window) break;  // a child's unmap reported to its parent
                if (View* v = viewFor(ev->window)) {
                    if (v->handle) viewLeftWindow(v->handle);
                    break;
                }
                // A host window holding views was unmapped: they left the screen.
                std::vector<VeskWindow*> left;
                for (View* v : views)
                    if (v->handle && !v->parentView &&
                        (v->hostParent == ev->window || v->toplevel == ev->window))
                        left.push_back(v->handle);
                for (VeskWindow* w : left) viewLeftWindow(w);
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                auto* ev = reinterpret_cast<xcb_configure_notify_event_t*>(e);
                if (ev->event != ev->window) break;
                View* v = viewFor(ev->window);
                if (!v || (ev->width == v->windowWidth && ev->height == v->windowHeight)) break;
                // The host resized our window: paint it all at its new size.
                v->windowWidth = ev->width;
                v->windowHeight = ev->height;
                renewSurface(v);
                v->dirty = true;
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                auto* ev = reinterpret_cast<xcb_destroy_notify_event_t*>(e);
                if (ev->event != ev->window) break;
                if (View* v = viewFor(ev->window)) {
                    // The host destroyed its window (and ours with it) first.
                    if (v->surface) {
                        cairo_surface_finish(v->surface);
                        cairo_surface_destroy(v->surface);
                        v->surface = nullptr;
                    }
                    v->window = XCB_NONE;
                    --windows;
                }
                watchedStructure.erase(
                    std::remove(watchedStructure.begin(), watchedStructure.end(), ev->window),
                    watchedStructure.end());
                break;
            }
            case XCB_CLIENT_MESSAGE: {
                auto* ev = reinterpret_cast<xcb_client_message_event_t*>(e);
                if (ev->type != atomXEmbed || ev->format != 32) break;
                View* v = viewFor(ev->window);
                if (v && ev->data.data32[1] == kXEmbedWindowDeactivate) {
                    // The embedder's top-level window was deactivated.
                    notifyObservers(XCB_NONE, v, false);
                }
                break;
            }
            case XCB_MAPPING_NOTIFY:
                if (keysyms)
                    xcb_refresh_keyboard_mapping(keysyms, reinterpret_cast<xcb_mapping_notify_event_t*>(e));
                break;
            case XCB_GE_GENERIC: {
                auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(e);
                if (xiOpcode && ge->extension == xiOpcode) xinputEvent(ge);
                break;
            }
            default:
                break;
        }
    }

    void pointerButton(View* v, bool press, uint32_t button, double x, double y, uint32_t state,
                       uint32_t time, bool emulated) {
        if (!v) return;
        const uint64_t mods = modifiersOf(state);
        if (button == 4 || button == 5) {
            // Wheel emulation of a smooth-scrolling device also arrives as
            // valuator motion; only the real buttons count here.
            if (press && !emulated && v->handle)
                viewScroll(v->handle, x, y, button == 4 ? 1.0 : -1.0, false, mods);
            return;
        }
        if (button != 1) return;
        if (press) {
            v->buttonDown = true;
            if (!v->handle) return;
            const int count =
                clicks.press(v, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), time);
            // A click takes the keyboard focus, as a first responder would,
            // and the focus messages come before the button message (none
            // when the view kept its focus while the keyboard was away).
            if (!v->focused || v->away) {
                makeFirstResponder(v);
                v->away = false;
            }
            if (!v->focused) {
                // The view that had the focus hears of its loss now, before
                // this one's gain; its focus-out event must not say it again.
                for (View* other : views)
                    if (other != v && other->handle && other->handle == GetFocus())
                        other->focused = other->away = false;
                v->focused = true;
                viewBecameFirstResponder(v->handle);
            }
            if (v->handle) viewMouseDown(v->handle, x, y, count, mods);
        } else {
            v->buttonDown = false;
            viewMouseUp(v->handle, v, x, y, mods);
        }
    }

    void pointerMotion(View* v, double x, double y, uint32_t state) {
        if (!v || !v->buttonDown) return;
        viewMouseDragged(v->handle, v, x, y, modifiersOf(state));
    }

    void xinputEvent(xcb_ge_generic_event_t* ge) {
        switch (ge->event_type) {
            case XCB_INPUT_BUTTON_PRESS:
            case XCB_INPUT_BUTTON_RELEASE: {
                auto* ev = reinterpret_cast<xcb_input_button_press_event_t*>(ge);
                pointerButton(viewFor(ev->event), ge->event_type == XCB_INPUT_BUTTON_PRESS, ev->detail,
                              fp1616(ev->event_x), fp1616(ev->event_y), ev->mods.effective, ev->time,
                              (ev->flags & XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED) != 0);
                break;
            }
            case XCB_INPUT_MOTION: {
                auto* ev = reinterpret_cast<xcb_input_motion_event_t*>(ge);
                View* v = viewFor(ev->event);
                if (!v) break;
                const double x = fp1616(ev->event_x), y = fp1616(ev->event_y);
                smoothScroll(v, ev, x, y);
                pointerMotion(v, x, y, ev->mods.effective);
                break;
            }
            case XCB_INPUT_ENTER:
                // Valuators may have moved while the pointer was elsewhere.
                for (ScrollAxis& a : axes) a.known = false;
                break;
            case XCB_INPUT_DEVICE_CHANGED:
                queryScrollAxes();
                break;
            default:
                break;
        }
    }

    void smoothScroll(View* v, const xcb_input_motion_event_t* ev, double x, double y) {
        const uint32_t* mask = xcb_input_button_press_valuator_mask(ev);
        const int maskLength = xcb_input_button_press_valuator_mask_length(ev);
        const xcb_input_fp3232_t* values = xcb_input_button_press_axisvalues(ev);
        const int valueCount = xcb_input_button_press_axisvalues_length(ev);
        int index = 0;
        for (int bit = 0; bit < maskLength * 32 && index < valueCount; ++bit) {
            if (!(mask[bit / 32] & (1u << (bit % 32)))) continue;
            const double value = fp3232(values[index++]);
            for (ScrollAxis& a : axes) {
                if (a.device != ev->sourceid || a.number != bit) continue;
                const bool had = a.known;
                const double change = value - a.last;
                a.last = value;
                a.known = true;
                if (had && change != 0.0 && v->handle)
                    viewScroll(v->handle, x, y, smoothScrollPoints(change, a.increment), true,
                               modifiersOf(ev->mods.effective));
            }
        }
    }

    void keyEvent(xcb_key_press_event_t* ev, bool press) {
        View* v = viewFor(ev->event);
        if (!v) return;
        const xcb_keycode_t code = ev->detail;
        if (!press) {
            lastReleaseCode = code;
            lastReleaseTime = ev->time;
            keysDown.erase(std::remove(keysDown.begin(), keysDown.end(), code), keysDown.end());
            if (std::find(forwarded.begin(), forwarded.end(), code) != forwarded.end()) {
                forwarded.erase(std::remove(forwarded.begin(), forwarded.end(), code), forwarded.end());
                forward(v, ev);
            }
            return;
        }
        // Auto-repeat: a press of a key already down, or a press that comes
        // with the same time stamp as the release just before it.
        const bool repeat = std::find(keysDown.begin(), keysDown.end(), code) != keysDown.end() ||
                            (code == lastReleaseCode && ev->time == lastReleaseTime);
        if (!repeat) keysDown.push_back(code);
        lastReleaseCode = 0;
        const uint32_t keysym = keysyms ? xcb_key_symbols_get_keysym(keysyms, code, 0) : 0;
        bool consumed = false;
        if (v->handle) consumed = viewKeyDown(v->handle, keysym, repeat, modifiersOf(ev->state));
        if (!consumed && viewFor(ev->event) == v) {
            if (std::find(forwarded.begin(), forwarded.end(), code) == forwarded.end())
                forwarded.push_back(code);
            forward(v, ev);
        }
    }

    // Hands a key event the view did not take to the host's window.
    void forward(View* v, const xcb_key_press_event_t* ev) {
        if (!conn) return;
        View* top = v;
        while (top->parentView) top = top->parentView;
        if (top->hostParent == XCB_NONE) return;
        xcb_key_press_event_t copy = *ev;
        copy.response_type = ev->response_type & 0x7f;
        copy.event = top->hostParent;
        copy.child = XCB_NONE;
        copy.same_screen = 1;
        const uint32_t mask =
            copy.response_type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
        char buffer[32];
        std::memset(buffer, 0, sizeof buffer);
        std::memcpy(buffer, &copy, sizeof copy);
        xcb_send_event(conn, 1, top->hostParent, mask, buffer);
        xcb_flush(conn);
    }

    void focusEvent(xcb_focus_in_event_t* ev, bool in) {
        // Pointer-root focus and grab bookkeeping say nothing about who has
        // the keyboard.
        if (ev->detail == XCB_NOTIFY_DETAIL_POINTER || ev->detail == XCB_NOTIFY_DETAIL_POINTER_ROOT ||
            ev->detail == XCB_NOTIFY_DETAIL_NONE)
            return;
        if (View* v = viewFor(ev->event)) {
            if (ev->mode == XCB_NOTIFY_MODE_GRAB || ev->mode == XCB_NOTIFY_MODE_UNGRAB) return;
            if (in) {
                v->away = false;
                if (v->focused) return;  // announced already, by the click that asked for it
                v->focused = true;
                if (v->handle) viewBecameFirstResponder(v->handle);
            } else if (ev->detail != XCB_NOTIFY_DETAIL_INFERIOR && v->focused && !v->away) {
                // The keyboard went to a window outside the host's top level
                // (another application): the view keeps its focus, as a first
                // responder stays with a window that is no longer key. The top
                // level's own focus-out sends the cancel mode.
                if ((ev->detail == XCB_NOTIFY_DETAIL_NONLINEAR ||
                     ev->detail == XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL) &&
                    !within(inputFocus(), v->toplevel)) {
                    v->away = true;
                    return;
                }
                v->focused = false;
                if (v->handle) viewResignedFirstResponder(v->handle);
            }
            return;
        }
        if (ev->detail == XCB_NOTIFY_DETAIL_INFERIOR ||
            (ev->mode != XCB_NOTIFY_MODE_NORMAL && ev->mode != XCB_NOTIFY_MODE_WHILE_GRABBED))
            return;
        // The host's top-level window losing the keyboard (not to one of
        // its own children, such as our view).
        if (!in)
            notifyObservers(ev->event, nullptr, true);
        else
            toplevelRegained(ev->event);
    }

    // The host's top-level window `top` has the keyboard again: views that
    // kept their focus meanwhile take the keyboard back, unless the host
    // gave it to another window of its own, in which case they lost it.
    void toplevelRegained(xcb_window_t top) {
        const xcb_window_t now = inputFocus();
        const std::vector<View*> all = views;  // a message may destroy views
        for (View* v : all) {
            if (std::find(views.begin(), views.end(), v) == views.end()) continue;
            if (!v->away || v->toplevel != top || !v->window) continue;
            v->away = false;
            if (within(now, v->window)) continue;  // it is ours already
            if (within(v->window, now)) {
                // The host's window or one of our ancestors: give it back,
                // without focus messages (the view never lost its focus).
                makeFirstResponder(v);
                continue;
            }
            v->focused = false;
            if (v->handle) viewResignedFirstResponder(v->handle);
        }
    }

    // The window with the X input focus (XCB_NONE, or PointerRoot as 1, when none).
    xcb_window_t inputFocus() {
        xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr);
        const xcb_window_t focus = r ? r->focus : static_cast<xcb_window_t>(XCB_NONE);
        std::free(r);
        requestPump();
        return focus;
    }

    // Whether `w` is `ancestor` or lies inside it.
    bool within(xcb_window_t w, xcb_window_t ancestor) {
        if (ancestor == XCB_NONE || w == XCB_NONE || w == XCB_INPUT_FOCUS_POINTER_ROOT) return false;
        for (int depth = 0; depth < 64 && w != XCB_NONE; ++depth) {
            if (w == ancestor) return true;
            xcb_query_tree_reply_t* t = xcb_query_tree_reply(conn, xcb_query_tree(conn, w), nullptr);
            if (!t) return false;
            const xcb_window_t parent = t->parent, root = t->root;
            std::free(t);
            if (w == root) return false;
            w = parent;
        }
        return false;
    }

    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_visualtype_t* visual = nullptr;
    cairo_device_t* device = nullptr;
    xcb_key_symbols_t* keysyms = nullptr;
    PlatformWatch* fdWatch = nullptr;
    xcb_atom_t atomXEmbed = XCB_ATOM_NONE, atomXEmbedInfo = XCB_ATOM_NONE, atomWmState = XCB_ATOM_NONE;
    uint8_t xiOpcode = 0;
    std::vector<ScrollAxis> axes;
    std::vector<View*> views;
    std::vector<Observer*> observers;
    std::vector<WrappedTimer*> timers;
    std::vector<xcb_window_t> watchedStructure;
    std::vector<xcb_keycode_t> keysDown, forwarded;
    xcb_keycode_t lastReleaseCode = 0;
    uint32_t lastReleaseTime = 0;
    ClickCounter clicks;
    int windows = 0;
    bool pumping = false;
    bool disconnectLater = false;
    bool tracking = false;  // a popup menu is open
    PlatformTimer* soon = nullptr;
    int firing = 0;  // inside a timer callback, which pumps when it returns
};

int64_t X11Platform::trackMenu(const VeskMenu& menu, PlatformView* view, int x, int y) {
    auto* v = static_cast<View*>(view);
    if (!conn || broken() || !v->window || tracking) return 0;
    // The host's loop stands still until the menu closes: the tracker's loop
    // fires the bridge's timers meanwhile (frame clocks, SetTimer timers,
    // the posted-message pumps, the pump of this connection), and the pump
    // paints but leaves the events to the tracker.
    tracking = true;
    MenuTracker tracker(
        conn, screen, visual, menu,
        [this](xcb_generic_event_t* e) {
            if ((e->response_type & 0x7f) != XCB_EXPOSE) return;
            if (View* exposed = viewFor(reinterpret_cast<xcb_expose_event_t*>(e)->window)) {
                exposed->dirty = true;
                requestPump();
            }
        },
        [] { return HostRunLoop::instance().fireDue(); });
    const int64_t chosen = tracker.run(v->window, x, y);
    tracking = false;
    // The menu took the pointer, and with it the release of a button held
    // when it opened: no view keeps dragging.
    for (View* other : views) other->buttonDown = false;
    if (disconnectLater && !pumping)
        disconnect();  // the last view went meanwhile
    else
        requestPump();  // events that came after the menu closed
    return chosen;
}

namespace {
// Made at first use and freed at module exit (shutdownX11), not by a static
// destructor, so that it outlives every static that may use it.
X11Platform* theX11 = nullptr;
}  // namespace

X11Platform& x11Platform() {
    if (!theX11) theX11 = new X11Platform;
    return *theX11;
}

void shutdownX11() {
    if (!theX11) return;
    const X11Status s = theX11->status();
    if (s.connected || s.views > 0 || s.windows > 0 || s.watches > 0) return;
    delete theX11;
    theX11 = nullptr;
}

Platform& x11Backend() { return x11Platform(); }

X11Status x11Status() { return x11Platform().status(); }

}  // namespace vesk::bridge
