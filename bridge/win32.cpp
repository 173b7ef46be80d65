// The Win32 back end of the bridge: each view is a child window of the
// host's HWND (or of its parent view), painted through the device-context
// API from a Cairo image of the window, with the mouse, the wheel, the
// capture, the keys (those the view declines go to the host's window), the
// focus, the foreground window's changes and popup menus of Win32; timers
// are thread timers of the UI thread (SetTimer), fired by the host's
// message loop. The Win32 calls themselves are in win32_api.cpp.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bridge/platform.h"
#include "bridge/win32_api.h"

namespace vesk::bridge {

namespace {

struct Win32Timer : PlatformTimer {
    uintptr_t id = 0;
    TimerFn fn = nullptr;
    void* context = nullptr;
};

void fireTimer(void* timer) {
    auto* t = static_cast<Win32Timer*>(timer);
    t->fn(t->context);
}

// Virtual-key code -> the X11 keysym the core translates (its keys only).
uint32_t keysymOf(uint32_t virtualKey) {
    switch (virtualKey) {
        case 0x0D:
            return 0xff0d;  // Return
        case 0x09:
            return 0xff09;  // Tab
        case 0x20:
            return 0x0020;  // space
        case 0x08:
            return 0xff08;  // BackSpace
        case 0x1B:
            return 0xff1b;  // Escape
        case 0x24:
            return 0xff50;  // Home
        case 0x21:
            return 0xff55;  // Page Up
        case 0x2E:
            return 0xffff;  // Delete
        case 0x23:
            return 0xff57;  // End
        case 0x22:
            return 0xff56;  // Page Down
        case 0x25:
            return 0xff51;  // Left
        case 0x27:
            return 0xff53;  // Right
        case 0x28:
            return 0xff54;  // Down
        case 0x26:
            return 0xff52;  // Up
        default:
            return 0;
    }
}

class Win32Platform;

struct View : PlatformView, win32::Sink {
    Win32Platform* platform = nullptr;
    VeskWindow* handle = nullptr;
    View* parentView = nullptr;
    void* window = nullptr;  // the HWND, once attached
    int x = 0, y = 0, width = 1, height = 1;
    cairo_surface_t* image = nullptr;
    bool focused = false;
    int dpi = 96;

    ~View() override {
        if (image) cairo_surface_destroy(image);
    }

    const uint32_t* paint(int w, int h) override {
        if (!handle) return nullptr;
        if (!image || cairo_image_surface_get_width(image) != w ||
            cairo_image_surface_get_height(image) != h) {
            if (image) cairo_surface_destroy(image);
            image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        }
        if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return nullptr;
        cairo_t* cr = cairo_create(image);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        viewDraw(handle, cr);
        cairo_destroy(cr);
        cairo_surface_flush(image);
        // ARGB32 rows of a width's 4 bytes each: what the DIB wants.
        return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image));
    }
    void mouseDown(int px, int py, int clickCount, uint64_t modifiers) override;
    void mouseMove(int px, int py, uint64_t modifiers) override {
        if (handle) viewMouseDragged(handle, this, px, py, modifiers);
    }
    void mouseUp(int px, int py, uint64_t modifiers) override {
        if (handle) viewMouseUp(handle, this, px, py, modifiers);
    }
    void wheel(int px, int py, int delta, uint64_t modifiers) override {
        if (handle) viewScroll(handle, px, py, delta / 120.0, false, modifiers);
    }
    bool keyDown(uint32_t virtualKey, bool repeat, uint64_t modifiers) override {
        return handle && viewKeyDown(handle, keysymOf(virtualKey), repeat, modifiers);
    }
    void focusGained() override {
        if (focused) return;
        focused = true;
        if (handle) viewBecameFirstResponder(handle);
    }
    void focusLost() override {
        if (!focused) return;
        focused = false;
        if (handle) viewResignedFirstResponder(handle);
    }
    void captureLost() override {
        if (handle) viewLeftWindow(handle);
    }
    // The window moved to a display of another scale (per-monitor DPI).
    void dpiChanged(int newDpi) override {
        if (newDpi == dpi) return;
        dpi = newDpi;
        if (handle) viewDpiChanged(handle, dpi);
    }
};

struct Observer : PlatformObserver {
    View* view = nullptr;
    VeskWindow* window = nullptr;
};

class Win32Platform : public Platform {
public:
    ~Win32Platform() override {
        if (watching) win32::unwatchForeground();
    }

    ViewType viewType() const override { return ViewType::host; }

    PlatformTimer* startTimer(uint32_t milliseconds, TimerFn fn, void* context) override {
        auto* t = new Win32Timer;
        t->fn = fn;
        t->context = context;
        t->id = win32::setTimer(milliseconds, &fireTimer, t);
        if (!t->id) {
            delete t;
            return nullptr;
        }
        return t;
    }
    void stopTimer(PlatformTimer* timer) override {
        auto* t = static_cast<Win32Timer*>(timer);
        if (!t) return;
        win32::killTimer(t->id);
        delete t;
    }
    bool timerIsLive(PlatformTimer* timer) const override { return timer != nullptr; }

    PlatformView* createView(VeskWindow* owner, int x, int y, int width, int height) override {
        auto* v = new View;
        v->platform = this;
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
        void* parent = hostParent;
        if (parentView) {
            auto* p = static_cast<View*>(parentView);
            if (!p->window) return false;
            parent = p->window;
            v->parentView = p;
        }
        v->window = win32::createChild(parent, v->x, v->y, v->width, v->height, v);
        if (!v->window) return false;
        v->dpi = win32::dpiOf(v->window);
        return true;
    }

    void clearOwner(PlatformView* view) override { static_cast<View*>(view)->handle = nullptr; }

    void releaseView(PlatformView* view) override {
        auto* v = static_cast<View*>(view);
        for (View* other : views)
            if (other->parentView == v) other->parentView = nullptr;
        for (size_t i = observers.size(); i-- > 0;)
            if (observers[i]->view == v) {
                delete observers[i];
                observers.erase(observers.begin() + static_cast<long>(i));
            }
        v->handle = nullptr;
        if (v->window) win32::destroyWindow(v->window);
        v->window = nullptr;
        views.erase(std::remove(views.begin(), views.end(), v), views.end());
        delete v;
        updateForegroundWatch();
    }

    void invalidate(PlatformView* view) override { win32::invalidate(static_cast<View*>(view)->window); }

    void setFrame(PlatformView* view, int x, int y, int width, int height) override {
        auto* v = static_cast<View*>(view);
        v->x = x;
        v->y = y;
        v->width = std::max(width, 1);
        v->height = std::max(height, 1);
        win32::moveWindow(v->window, v->x, v->y, v->width, v->height);
        win32::invalidate(v->window);
    }

    void size(PlatformView* view, double& width, double& height) const override {
        const auto* v = static_cast<const View*>(view);
        width = v->width;
        height = v->height;
    }

    void mapPoint(PlatformView* from, PlatformView* to, double& x, double& y) const override {
        auto* a = static_cast<View*>(from);
        auto* b = static_cast<View*>(to);
        if (a == b || !a->window || !b->window) return;
        int ax = 0, ay = 0, bx = 0, by = 0;
        win32::clientOrigin(a->window, ax, ay);
        win32::clientOrigin(b->window, bx, by);
        x += ax - bx;
        y += ay - by;
    }

    void makeFirstResponder(PlatformView* view) override {
        win32::setFocus(static_cast<View*>(view)->window);
    }
    void clearFirstResponder(PlatformView* view) override {
        auto* v = static_cast<View*>(view);
        win32::focusParent(v->window);
        v->focusLost();  // also when the keyboard was elsewhere meanwhile
    }
    void valueChanged(PlatformView* view) override {
        win32::notifyValueChange(static_cast<View*>(view)->window);
    }

    int64_t trackMenu(const VeskMenu& menu, PlatformView* view, int x, int y) override {
        auto* v = static_cast<View*>(view);
        std::vector<win32::MenuItem> items;
        items.reserve(menu.items.size());
        for (const VeskMenuItem& i : menu.items) items.push_back(win32::MenuItem{i.id, i.text, i.checked});
        // Menus' own modal loop dispatches the thread's timers meanwhile.
        return win32::trackMenu(v->window, items, x, y);
    }

    PlatformObserver* observeKeyLoss(PlatformView* view, VeskWindow* window) override {
        return addObserver(static_cast<View*>(view), window);
    }
    PlatformObserver* observeDeactivation(VeskWindow* window) override {
        return addObserver(window && window->view ? static_cast<View*>(window->view) : nullptr, window);
    }
    void removeObserver(PlatformObserver* observer) override {
        auto* o = static_cast<Observer*>(observer);
        observers.erase(std::remove(observers.begin(), observers.end(), o), observers.end());
        delete o;
        updateForegroundWatch();
    }

    bool idle() const { return views.empty() && observers.empty(); }

private:
    PlatformObserver* addObserver(View* view, VeskWindow* window) {
        if (!view) return nullptr;
        auto* o = new Observer;
        o->view = view;
        o->window = window;
        observers.push_back(o);
        updateForegroundWatch();
        return o;
    }

    void updateForegroundWatch() {
        if (!observers.empty() && !watching) {
            win32::watchForeground(&Win32Platform::foregroundChanged, this);
            watching = true;
        } else if (observers.empty() && watching) {
            win32::unwatchForeground();
            watching = false;
        }
    }

    // Another top-level window came to the foreground: the views of every
    // other top level lost the keyboard and their window's activation.
    static void foregroundChanged(void* context, void* foreground) {
        auto* p = static_cast<Win32Platform*>(context);
        std::vector<VeskWindow*> targets;
        for (Observer* o : p->observers)
            if (o->view->window && win32::rootOf(o->view->window) != foreground) targets.push_back(o->window);
        for (VeskWindow* w : targets) cancelTree(w);
    }

    std::vector<View*> views;
    std::vector<Observer*> observers;
    bool watching = false;
};

void View::mouseDown(int px, int py, int clickCount, uint64_t modifiers) {
    if (!handle) return;
    // A click takes the keyboard focus first, so that the focus messages
    // come before the button message.
    if (!win32::hasFocus(window)) win32::setFocus(window);
    if (handle) viewMouseDown(handle, px, py, clickCount, modifiers);
}

Win32Platform* thePlatform = nullptr;

}  // namespace

Platform& runLoopPlatform() {
    if (!thePlatform) thePlatform = new Win32Platform;
    return *thePlatform;
}

void shutdownModule() {
    // A host that unloads with live views keeps the back end, rather than
    // leaving their windows pointing at freed records.
    if (thePlatform && thePlatform->idle()) {
        delete thePlatform;
        thePlatform = nullptr;
    }
    releaseModuleState();
}

// Windows has no run loop to take from the host: the UI thread's message
// loop fires the timers.
bool adoptRunLoop(Steinberg::FUnknown*, bool) { return true; }
void releaseRunLoop() {}
bool hasRunLoop() { return true; }

}  // namespace vesk::bridge
