// Headless back end (see headless.h).
#include "bridge/headless.h"

#include <algorithm>
#include <cmath>

#include "bridge/platform.h"

namespace vesk::bridge {

// Simulates a windowing system in memory, with views, timers and observers held in vectors and
// time moved only by the caller. Calls from the bridge core arrive through the Backend adapter,
// which hands them to the driver's private operations. Injected events go the other way: paint,
// mouseDown, key and advance end up in the core's view functions or a timer's function, which run
// window procedures. Such a procedure may call back and create, stop or release things, so loops
// here work on copies or rescan, and pointers are looked up again before use.
struct HeadlessPlatform::Timer : PlatformTimer {
    // The period is at least 1 once startTimer has set it, and advance relies on that to finish.
    // The due time is absolute on the driver's clock; order breaks ties between timers due
    // together.
    uint64_t period = 1, due = 0, order = 0;
    TimerFn fn = nullptr;
    void* context = nullptr;
    // stopTimer clears this, and purgeTimers frees the struct later. Until then advance and
    // liveTimers pass over it.
    bool alive = true;
};

struct HeadlessPlatform::Observer : PlatformObserver {
    // Tells the two kinds of observer apart: true from observeKeyLoss, which also sets root, and
    // false from observeDeactivation, which leaves root null.
    bool keyLoss = false;
    View* root = nullptr;
    VeskWindow* window = nullptr;
};

// The back end the bridge's core calls: each operation is the driver's own.
class HeadlessPlatform::Backend final : public Platform {
public:
    explicit Backend(HeadlessPlatform& owner) : o(owner) {}

    ViewType viewType() const override { return ViewType::headless; }
    PlatformTimer* startTimer(uint32_t milliseconds, TimerFn fn, void* context) override {
        return o.startTimer(milliseconds, fn, context);
    }
    void stopTimer(PlatformTimer* timer) override { o.stopTimer(timer); }
    // Makes deliverPostedWithoutLoop leave windows with a pump timer alone, so their posted
    // messages arrive only through advance.
    bool timerIsLive(PlatformTimer*) const override { return true; }
    PlatformView* createView(VeskWindow* owner, int x, int y, int width, int height) override {
        return o.createView(owner, x, y, width, height);
    }
    bool attachView(PlatformView* view, PlatformView* parentView, void* hostParent) override {
        return o.attachView(view, parentView, hostParent);
    }
    void clearOwner(PlatformView* view) override { o.clearOwner(view); }
    void releaseView(PlatformView* view) override { o.releaseView(view); }
    void invalidate(PlatformView* view) override { o.invalidate(view); }
    void setFrame(PlatformView* view, int x, int y, int width, int height) override {
        o.setFrame(view, x, y, width, height);
    }
    void size(PlatformView* view, double& width, double& height) const override {
        o.size(view, width, height);
    }
    void mapPoint(PlatformView* from, PlatformView* to, double& x, double& y) const override {
        o.mapPoint(from, to, x, y);
    }
    void makeFirstResponder(PlatformView* view) override { o.makeFirstResponder(view); }
    void clearFirstResponder(PlatformView* view) override { o.clearFirstResponder(view); }
    void valueChanged(PlatformView* view) override { o.valueChanged(view); }
    int64_t trackMenu(const VeskMenu& menu, PlatformView* view, int x, int y) override {
        return o.trackMenu(menu, view, x, y);
    }
    PlatformObserver* observeKeyLoss(PlatformView* view, VeskWindow* window) override {
        return o.observeKeyLoss(view, window);
    }
    PlatformObserver* observeDeactivation(VeskWindow* window) override {
        return o.observeDeactivation(window);
    }
    void removeObserver(PlatformObserver* observer) override { o.removeObserver(observer); }

private:
    HeadlessPlatform& o;
};

// CreateWindowExW refuses to work off the UI thread, so windows have to be created on the thread
// that constructs the driver.
HeadlessPlatform::HeadlessPlatform() : backend(std::make_unique<Backend>(*this)) {
    setUiThread(std::this_thread::get_id());
    setPlatform(backend.get());
}

// Uninstalls only its own back end, so a newer driver stays active. Windows hold plain pointers to
// the views, timers and observers freed here, so destroy the windows first.
HeadlessPlatform::~HeadlessPlatform() {
    if (&platform() == backend.get()) setPlatform(nullptr);
    for (Timer* t : timers) delete t;
    for (Observer* o : observers) delete o;
    for (View* v : views) delete v;
}

// Compares the pointer with the live views and does not dereference it, so it can be asked about a
// view that a handler has already freed.
bool HeadlessPlatform::known(View* view) const {
    return view && std::find(views.begin(), views.end(), view) != views.end();
}

HeadlessPlatform::View* HeadlessPlatform::createHostView(int width, int height) {
    auto* v = new View;
    v->host = true;
    v->width = width;
    v->height = height;
    views.push_back(v);
    return v;
}

// Subviews are not freed, because their windows still point to them. They become roots of their
// own, so that no later walk up the superview links reaches the deleted view.
void HeadlessPlatform::destroyHostView(View* view) {
    if (!known(view)) return;
    detach(view);
    for (View* sub : view->subviews) sub->superview = nullptr;
    views.erase(std::remove(views.begin(), views.end(), view), views.end());
    delete view;
}

// The cast holds only for a window created while this back end was installed, since its view then
// came from createView.
HeadlessPlatform::View* HeadlessPlatform::viewOf(VeskWindow* w) {
    return w ? static_cast<View*>(w->view) : nullptr;
}

HeadlessPlatform::View* HeadlessPlatform::root(View* view) {
    while (view && view->superview) view = view->superview;
    return view;
}

// --- main loop -------------------------------------------------------------------------

PlatformTimer* HeadlessPlatform::startTimer(uint32_t milliseconds, TimerFn fn, void* context) {
    auto* t = new Timer;
    // A request for 0 ms becomes 1; otherwise due would not move on after a firing and advance
    // would loop forever.
    t->period = std::max<uint32_t>(milliseconds, 1);
    // At clock 100 a 12 ms timer falls due at 112, then 124, then 136.
    t->due = clock + t->period;
    t->order = nextOrder++;
    t->fn = fn;
    t->context = context;
    timers.push_back(t);
    return t;
}

void HeadlessPlatform::stopTimer(PlatformTimer* timer) {
    static_cast<Timer*>(timer)->alive = false;
    // While a callback runs the entry stays in the list, and the outermost advance frees it when
    // it ends.
    if (firing == 0) purgeTimers();
}

void HeadlessPlatform::purgeTimers() {
    // A partition keeps the dead pointers at the tail, where they can be deleted. std::remove_if
    // would leave unspecified values there.
    auto dead = std::stable_partition(timers.begin(), timers.end(), [](Timer* t) { return t->alive; });
    for (auto it = dead; it != timers.end(); ++it) delete *it;
    timers.erase(dead, timers.end());
}

size_t HeadlessPlatform::liveTimers() const {
    return static_cast<size_t>(
        std::count_if(timers.begin(), timers.end(), [](Timer* t) { return t->alive; }));
}

// The list is scanned afresh for each firing, because a callback may start or stop timers. With
// timers of 5 and 10 ms started in that order at 0, advance(10) fires the first at 5, then both at
// 10, the first one ahead because its order is lower.
void HeadlessPlatform::advance(uint64_t milliseconds) {
    const uint64_t target = clock + milliseconds;
    for (;;) {
        Timer* next = nullptr;
        for (Timer* t : timers)
            if (t->alive && t->due <= target &&
                (!next || t->due < next->due || (t->due == next->due && t->order < next->order)))
                next = t;
        if (!next) break;
        // Set before the callback, so that now() and any timer it starts count from the due time,
        // not from the target.
        clock = next->due;
        // Rescheduled before the callback, so that a nested advance does not find the same firing
        // still due. Adding to due, not to the current time, keeps the period free of drift.
        next->due += next->period;
        ++firing;
        next->fn(next->context);
        --firing;
    }
    clock = target;
    if (firing == 0) purgeTimers();
}

// --- views -----------------------------------------------------------------------------

PlatformView* HeadlessPlatform::createView(VeskWindow* owner, int x, int y, int width, int height) {
    auto* v = new View;
    v->handle = owner;
    v->x = x;
    v->y = y;
    v->width = width;
    v->height = height;
    views.push_back(v);
    return v;
}

// A parent view takes precedence over hostParent. On failure nothing is linked, and
// CreateWindowExW then destroys the new window.
bool HeadlessPlatform::attachView(PlatformView* view, PlatformView* parentView, void* hostParent) {
    auto* v = static_cast<View*>(view);
    View* target = parentView ? static_cast<View*>(parentView) : static_cast<View*>(hostParent);
    // The target is only compared with the live views here, so a null or foreign hostParent is
    // refused without being read.
    if (!known(target) || target == v) return false;
    v->superview = target;
    target->subviews.push_back(v);
    return true;
}

void HeadlessPlatform::clearOwner(PlatformView* view) { static_cast<View*>(view)->handle = nullptr; }

void HeadlessPlatform::detach(View* view) {
    View* r = root(view);
    // Climbs from the focused view; meeting the given view on the way means the focus lies in the
    // subtree being removed. The root has to be found before the unlinking below cuts the path to
    // it. No window is told of the loss.
    for (View* f = r ? r->firstResponder : nullptr; f; f = f->superview)
        if (f == view) {
            r->firstResponder = nullptr;
            break;
        }
    if (View* s = view->superview) {
        s->subviews.erase(std::remove(s->subviews.begin(), s->subviews.end(), view), s->subviews.end());
        view->superview = nullptr;
    }
}

// Subviews lose their parent but stay alive until they are released themselves. A view no longer
// in the list is ignored.
void HeadlessPlatform::releaseView(PlatformView* view) {
    auto* v = static_cast<View*>(view);
    if (!known(v)) return;
    detach(v);
    for (View* sub : v->subviews) sub->superview = nullptr;
    views.erase(std::remove(views.begin(), views.end(), v), views.end());
    delete v;
}

void HeadlessPlatform::invalidate(PlatformView* view) {
    auto* v = static_cast<View*>(view);
    ++v->invalidations;
    v->needsDisplay = true;
}

void HeadlessPlatform::setFrame(PlatformView* view, int x, int y, int width, int height) {
    auto* v = static_cast<View*>(view);
    v->x = x;
    v->y = y;
    v->width = width;
    v->height = height;
}

void HeadlessPlatform::size(PlatformView* view, double& width, double& height) const {
    auto* v = static_cast<View*>(view);
    width = v->width;
    height = v->height;
}

// Adds frame offsets up to the root, then subtracts those of the target's chain; a root's own
// offset does not count. With from at (10, 20) and to at (30, 5) under one root, (1, 1) becomes
// (11, 21) and then (-19, 16). Both views must share a root for the result to mean anything.
void HeadlessPlatform::mapPoint(PlatformView* from, PlatformView* to, double& x, double& y) const {
    for (auto* v = static_cast<View*>(from); v && v->superview; v = v->superview) {
        x += v->x;
        y += v->y;
    }
    for (auto* v = static_cast<View*>(to); v && v->superview; v = v->superview) {
        x -= v->x;
        y -= v->y;
    }
}

void HeadlessPlatform::makeFirstResponder(PlatformView* view) {
    auto* v = static_cast<View*>(view);
    if (!known(v) || !v->handle) return;  // accepts first responder only with a window
    View* r = root(v);
    // Focusing the focused view again sends no messages.
    if (r->firstResponder == v) return;
    if (View* old = r->firstResponder) {
        r->firstResponder = nullptr;
        // This also clears the core's focused window, so viewBecameFirstResponder does not send
        // the loss a second time.
        viewResignedFirstResponder(old->handle);
    }
    r->firstResponder = v;
    viewBecameFirstResponder(v->handle);
}

// The view only serves to find the root: whichever view of that tree has the focus loses it.
void HeadlessPlatform::clearFirstResponder(PlatformView* view) {
    View* r = root(static_cast<View*>(view));
    if (!r || !r->firstResponder) return;
    View* old = r->firstResponder;
    r->firstResponder = nullptr;
    viewResignedFirstResponder(old->handle);
}

void HeadlessPlatform::valueChanged(PlatformView* view) { ++static_cast<View*>(view)->valueChanges; }

int64_t HeadlessPlatform::trackMenu(const VeskMenu& menu, PlatformView* view, int x, int y) {
    // The items are copied, since the caller may destroy the menu after this returns.
    trackedMenus.push_back({menu.items, static_cast<View*>(view), x, y});
    for (const VeskMenuItem& item : menu.items)
        if (menuChoice != 0 && item.id == menuChoice) return static_cast<int64_t>(item.id);
    return 0;
}

PlatformObserver* HeadlessPlatform::observeKeyLoss(PlatformView* view, VeskWindow* window) {
    auto* o = new Observer;
    o->keyLoss = true;
    // The root is taken once, so the view must already be attached; CreateWindowExW calls
    // attachView first.
    o->root = root(static_cast<View*>(view));
    o->window = window;
    observers.push_back(o);
    return o;
}

PlatformObserver* HeadlessPlatform::observeDeactivation(VeskWindow* window) {
    auto* o = new Observer;
    o->window = window;
    observers.push_back(o);
    return o;
}

void HeadlessPlatform::removeObserver(PlatformObserver* observer) {
    auto* o = static_cast<Observer*>(observer);
    observers.erase(std::remove(observers.begin(), observers.end(), o), observers.end());
    delete o;
}

void HeadlessPlatform::resignKeyWindow(View* rootView) {
    // cancelTree runs window procedures that may destroy windows and remove their observers, so
    // the loop walks a copy and looks each entry up in the real list before reading it.
    const std::vector<Observer*> all = observers;
    for (Observer* o : all) {
        if (std::find(observers.begin(), observers.end(), o) == observers.end()) continue;
        if (o->keyLoss && o->root == rootView) cancelTree(o->window);
    }
}

void HeadlessPlatform::deactivateApp() {
    const std::vector<Observer*> all = observers;
    for (Observer* o : all) {
        if (std::find(observers.begin(), observers.end(), o) == observers.end()) continue;
        if (!o->keyLoss) cancelTree(o->window);
    }
}

void HeadlessPlatform::leaveWindow(View* view) {
    // Copied before the message, after which the view itself may be gone and is not read again.
    const std::vector<View*> subs = view->subviews;
    if (view->handle) viewLeftWindow(view->handle);
    for (View* s : subs)
        if (known(s)) leaveWindow(s);
}

void HeadlessPlatform::removeFromWindow(View* rootView) {
    if (!known(rootView) || !rootView->inWindow) return;
    // Cleared first, so a repeated call, even from a handler, sends nothing more.
    rootView->inWindow = false;
    leaveWindow(rootView);
}

// --- events ------------------------------------------------------------------------------

cairo_surface_t* HeadlessPlatform::paint(View* view, double scale) {
    if (!known(view) || !view->handle) return nullptr;
    // Rounded to whole pixels and at least 1: 101 units at scale 1.5 give 151.5, so 152 pixels.
    const int pw = std::max(1, static_cast<int>(std::lround(view->width * scale)));
    const int ph = std::max(1, static_cast<int>(std::lround(view->height * scale)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    // Cleared before drawing, so that an invalidation made while painting stays recorded.
    view->needsDisplay = false;
    viewDraw(view->handle, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

void HeadlessPlatform::mouseDown(View* view, double x, double y, uint64_t modifiers, int clickCount) {
    if (!known(view) || !view->handle) return;
    makeFirstResponder(view);  // a click focuses a view that accepts it
    // The focus messages may have destroyed the view, hence the second lookup.
    if (known(view)) viewMouseDown(view->handle, x, y, clickCount, modifiers);
}

void HeadlessPlatform::mouseDrag(View* view, double x, double y, uint64_t modifiers) {
    // A view without a window is let through, because dragOrUp prefers the capturing window and
    // maps the point from this view to it.
    if (known(view)) viewMouseDragged(view->handle, view, x, y, modifiers);
}

void HeadlessPlatform::mouseUp(View* view, double x, double y, uint64_t modifiers) {
    if (known(view)) viewMouseUp(view->handle, view, x, y, modifiers);
}

void HeadlessPlatform::wheel(View* view, double x, double y, double delta, bool precise, uint64_t modifiers) {
    if (known(view)) viewScroll(view->handle, x, y, delta, precise, modifiers);
}

void HeadlessPlatform::displayDpi(View* view, int dpi) {
    if (known(view)) viewDpiChanged(view->handle, dpi);
}

void HeadlessPlatform::key(View* view, uint32_t keysym, bool repeat, uint64_t modifiers) {
    if (!known(view)) return;
    // Also records keys given to a host view and keys that translateKeysym does not map, since
    // viewKeyDown returns false for both.
    if (!viewKeyDown(view->handle, keysym, repeat, modifiers)) forwardedKeys.push_back(keysym);
}

}  // namespace vesk::bridge
