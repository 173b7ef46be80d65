// The seam between the bridge's platform-neutral core (native_bridge.cpp)
// and its back ends: what a back end provides (Platform), and what it calls
// when native events arrive (the view* entry points below). Only the bridge
// and its back ends include it; clients use bridge/native_bridge.h.
#pragma once

#include <cstdint>
#include <thread>

#include "bridge/native_bridge.h"

namespace vesk::bridge {

// Opaque to the core; each back end derives its own records from these (and
// its views from PlatformView, in native_bridge.h).
struct PlatformTimer {};
struct PlatformObserver {};

// A platform back end.
class Platform {
public:
    virtual ~Platform() = default;

    // The kind of view this back end makes (activeViewType).
    virtual ViewType viewType() const { return ViewType::none; }

    // --- main-loop timers ---
    // A repeating timer calling fn(context) every `milliseconds` on the main
    // loop; null when the platform cannot make one.
    virtual PlatformTimer* startTimer(uint32_t milliseconds, TimerFn fn, void* context) = 0;
    virtual void stopTimer(PlatformTimer* timer) = 0;
    // Whether the timer is actually being fired by a main loop. When it is
    // not, posted messages are delivered by deliverPostedWithoutLoop().
    virtual bool timerIsLive(PlatformTimer* timer) const = 0;

    // --- views ---
    // A new, unattached view with the frame (x, y, width, height) pointing
    // back at `owner`; null when the platform has no views.
    virtual PlatformView* createView(VeskWindow* owner, int x, int y, int width, int height) = 0;
    // Adds `view` as a subview of `parentView` when that is given, else of
    // the host object `hostParent`. False when there is nothing to attach to
    // (hostParent is not a platform view).
    virtual bool attachView(PlatformView* view, PlatformView* parentView, void* hostParent) = 0;
    // Clears the view's back-pointer to its window.
    virtual void clearOwner(PlatformView* view) = 0;
    // Removes the view from its superview and releases it.
    virtual void releaseView(PlatformView* view) = 0;
    virtual void invalidate(PlatformView* view) = 0;
    virtual void setFrame(PlatformView* view, int x, int y, int width, int height) = 0;
    virtual void size(PlatformView* view, double& width, double& height) const = 0;
    // Converts a point in `from`'s coordinates to `to`'s.
    virtual void mapPoint(PlatformView* from, PlatformView* to, double& x, double& y) const = 0;
    virtual void makeFirstResponder(PlatformView* view) = 0;
    // Asks the platform window holding `view` to clear its first responder.
    virtual void clearFirstResponder(PlatformView* view) = 0;
    virtual void valueChanged(PlatformView* view) = 0;
    // Shows `menu` modally at (x, y) in the view's coordinates; the chosen
    // item's id, or 0 when dismissed.
    virtual int64_t trackMenu(const VeskMenu& menu, PlatformView* view, int x, int y) = 0;

    // --- focus-loss notifications of a top-level child window ---
    // Each runs cancelTree(window) when it fires.
    virtual PlatformObserver* observeKeyLoss(PlatformView* view, VeskWindow* window) = 0;
    virtual PlatformObserver* observeDeactivation(VeskWindow* window) = 0;
    virtual void removeObserver(PlatformObserver* observer) = 0;
};

// The active back end. By default the host run-loop back end (runloop.h);
// tests and offline tools install the headless one. Switch only while no
// windows exist.
Platform& platform();
void setPlatform(Platform* p);  // null: back to the default
// The default back end: the host run loop's (runloop.h) or Win32's (win32.cpp).
Platform& runLoopPlatform();

// The UI thread (recordUiThread in native_bridge.h records it).
void setUiThread(std::thread::id id);
bool onUiThread();

// At module exit (shutdownModule): frees the class and window registries,
// unless windows are still alive (a host that unloads with live instances),
// and keeps the graphics libraries loaded beyond the module (see
// native_bridge.cpp).
void releaseModuleState();

// --- native events, called by the back ends on the UI thread ----------------------
// `handle` is the view's back-pointer (may be null); positions are in the
// view's own coordinates, y downwards.
void viewDraw(VeskWindow* handle, cairo_t* context);
void viewMouseDown(VeskWindow* handle, double x, double y, int clickCount, uint64_t modifiers);
void viewMouseDragged(VeskWindow* handle, PlatformView* view, double x, double y, uint64_t modifiers);
void viewMouseUp(VeskWindow* handle, PlatformView* view, double x, double y, uint64_t modifiers);
// `delta` in points for precise devices, in lines otherwise.
void viewScroll(VeskWindow* handle, double x, double y, double delta, bool precise, uint64_t modifiers);
// Translates an X11 keysym; returns true when the key was consumed, false
// when the back end must pass it on (untranslated or declined).
bool viewKeyDown(VeskWindow* handle, uint32_t keysym, bool repeat, uint64_t modifiers);
void viewBecameFirstResponder(VeskWindow* handle);
void viewResignedFirstResponder(VeskWindow* handle);
void viewLeftWindow(VeskWindow* handle);
// The display the view is on now has `dpi` dots per inch (96: scale 1).
void viewDpiChanged(VeskWindow* handle, int dpi);
void cancelTree(VeskWindow* w);

// Key translation: X11 keysym -> virtual-key code, 0 when not translated.
uint32_t translateKeysym(uint32_t keysym);

// Position encoding of mouse messages.
intptr_t packPosition(double x, double y);

}  // namespace vesk::bridge
