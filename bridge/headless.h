// Headless back end: in-memory views, a main loop driven by a clock the
// caller controls, recorded invalidation, painting into Cairo image surfaces
// and injected mouse, wheel, key and focus events. Tests and offline
// rendering drive it through this class; the back end it installs lives in
// headless.cpp.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bridge/native_bridge.h"

namespace vesk::bridge {

class HeadlessPlatform {
public:
    struct View : PlatformView {
        VeskWindow* handle = nullptr;  // back-pointer; null for a host view
        View* superview = nullptr;
        std::vector<View*> subviews;
        double x = 0, y = 0, width = 0, height = 0;
        bool host = false;               // made by createHostView
        bool inWindow = true;            // the view's root sits in a platform window
        View* firstResponder = nullptr;  // kept on the root
        int invalidations = 0;
        bool needsDisplay = false;
        int valueChanges = 0;
    };

    // Installs the headless back end as the active one and takes the calling
    // thread as the UI thread; the destructor puts the default back.
    HeadlessPlatform();
    ~HeadlessPlatform();
    HeadlessPlatform(const HeadlessPlatform&) = delete;
    HeadlessPlatform& operator=(const HeadlessPlatform&) = delete;

    // --- host side ---
    View* createHostView(int width, int height);
    void destroyHostView(View* view);
    static View* viewOf(VeskWindow* w);
    static View* root(View* view);

    // --- main loop ---
    uint64_t now() const { return clock; }
    // Moves the clock on by `milliseconds`, firing every timer that falls due
    // on the way, in time order.
    void advance(uint64_t milliseconds);
    size_t liveTimers() const;

    // --- events ---
    // Paints the view at `scale` device pixels per unit; the caller owns the
    // surface (null for a view without window).
    cairo_surface_t* paint(View* view, double scale);
    void mouseDown(View* view, double x, double y, uint64_t modifiers = 0, int clickCount = 1);
    void mouseDrag(View* view, double x, double y, uint64_t modifiers = 0);
    void mouseUp(View* view, double x, double y, uint64_t modifiers = 0);
    void wheel(View* view, double x, double y, double delta, bool precise, uint64_t modifiers = 0);
    // An X11 keysym; keys not consumed go on to the host (forwardedKeys).
    void key(View* view, uint32_t keysym, bool repeat = false, uint64_t modifiers = 0);
    void focus(View* view) { makeFirstResponder(view); }
    // The view's display changes to `dpi` dots per inch.
    void displayDpi(View* view, int dpi);
    void resignKeyWindow(View* rootView);
    void deactivateApp();
    void removeFromWindow(View* rootView);

    std::vector<uint32_t> forwardedKeys;

    // Popup menus: each tracking is recorded, and the user "chooses" the item
    // with id menuChoice (0 or an id not in the menu: dismissed).
    struct TrackedMenu {
        std::vector<VeskMenuItem> items;
        View* view;
        int x, y;
    };
    std::vector<TrackedMenu> trackedMenus;
    uint64_t menuChoice = 0;

private:
    class Backend;  // the back end proper, calling the operations below
    struct Timer;
    struct Observer;

    // --- the back end's operations ---
    PlatformTimer* startTimer(uint32_t milliseconds, TimerFn fn, void* context);
    void stopTimer(PlatformTimer* timer);
    PlatformView* createView(VeskWindow* owner, int x, int y, int width, int height);
    bool attachView(PlatformView* view, PlatformView* parentView, void* hostParent);
    void clearOwner(PlatformView* view);
    void releaseView(PlatformView* view);
    void invalidate(PlatformView* view);
    void setFrame(PlatformView* view, int x, int y, int width, int height);
    void size(PlatformView* view, double& width, double& height) const;
    void mapPoint(PlatformView* from, PlatformView* to, double& x, double& y) const;
    void makeFirstResponder(PlatformView* view);
    void clearFirstResponder(PlatformView* view);
    void valueChanged(PlatformView* view);
    int64_t trackMenu(const VeskMenu& menu, PlatformView* view, int x, int y);
    PlatformObserver* observeKeyLoss(PlatformView* view, VeskWindow* window);
    PlatformObserver* observeDeactivation(VeskWindow* window);
    void removeObserver(PlatformObserver* observer);

    void purgeTimers();
    void detach(View* view);
    bool known(View* view) const;
    void leaveWindow(View* view);

    uint64_t clock = 0;
    uint64_t nextOrder = 0;
    int firing = 0;
    std::vector<Timer*> timers;
    std::vector<Observer*> observers;
    std::vector<View*> views;  // every live view
    std::unique_ptr<Backend> backend;
};

}  // namespace vesk::bridge
