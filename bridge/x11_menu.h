// The X11 back end's popup menu: a modal override-redirect window, drawn
// with Cairo, that holds the pointer and keyboard until an item is chosen or
// the menu is dismissed.
//
// The tracker runs a loop of its own on the display connection, so the
// host's run loop does not turn while a menu is open; it hands every event
// that is not for the menu to `passOn` and calls `service` on every turn
// (the back end fires its due timers there), waiting at most as long as
// `service` says before the next turn.
#pragma once

#include <cairo.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>

#include "bridge/native_bridge.h"

namespace vesk::bridge {

class MenuTracker {
public:
    // `service` returns the milliseconds until it next has work, or -1 for none.
    MenuTracker(xcb_connection_t* c, xcb_screen_t* s, xcb_visualtype_t* v, const VeskMenu& m,
                std::function<void(xcb_generic_event_t*)> passOn, std::function<int()> service);

    // Shows the menu at (x, y) in `over`'s coordinates and tracks it; the
    // chosen item's id, or 0 when it was dismissed (or could not be shown).
    int64_t run(xcb_window_t over, int x, int y);

private:
    void layout();
    bool grab();
    int itemAt(int x, int y) const;
    void draw();
    int64_t loop();

    xcb_connection_t* conn;
    xcb_screen_t* screen;
    xcb_visualtype_t* visual;
    const VeskMenu& menu;
    std::function<void(xcb_generic_event_t*)> passOn;
    std::function<int()> service;
    xcb_window_t window = XCB_NONE;
    cairo_surface_t* surface = nullptr;
    int width = 0, height = 0;
    int highlighted = -1;
    bool moved = false;
};

}  // namespace vesk::bridge
