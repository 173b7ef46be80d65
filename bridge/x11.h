// X11 back end of the window bridge: child windows embedded in the host's
// X11 window (platform type "X11EmbedWindowID"), painted through Cairo XCB
// surfaces, with mouse, wheel (core buttons 4/5 and XInput 2 smooth
// scrolling), keyboard, focus and popup menus. Events are read from the
// display connection whenever the host's run loop reports its descriptor
// readable, and after every timer firing (replies may have queued events).
//
// The connection is opened when the first view is made and closed when the
// last one goes, so a host without an X server still loads the module: the
// view simply cannot be made and the editor does not open.
#pragma once

#include <cstdint>

#include "bridge/runloop.h"

namespace vesk::bridge {

class X11Platform;

// The process-wide X11 back end (also what runLoopPlatform() returns when
// the bridge is built with X11).
X11Platform& x11Platform();
Platform& x11Backend();
// Frees the back end when it has no view and no connection left (module
// exit); a later use makes it again.
void shutdownX11();

// What the X11 back end has open right now (for tests and checks).
struct X11Status {
    bool connected = false;        // a display connection is open
    int views = 0;                 // live views
    int windows = 0;               // X windows created and not yet destroyed
    int watches = 0;               // descriptor watches registered with the host loop
    bool smoothScrolling = false;  // XInput 2.1 or later is in use
};
X11Status x11Status();

// The wheel delta of one XInput 2 scroll-valuator change, in the units
// viewScroll takes for precise devices: `change` valuator units on an axis
// whose one notch is `increment` units gives change / increment notches of
// 10 points each (so that the bridge's factor of 12 makes 120 per notch).
// Positive values scroll up (towards the increase of the control). Zero for
// an unusable increment.
double smoothScrollPoints(double change, double increment);

// Double-click rule: a press within `timeMs` and `distance` pixels of the
// previous one continues its click sequence; a double click ends it, so the
// press after one counts 1 again.
struct ClickCounter {
    uint32_t timeMs = 400;
    int distance = 4;
    int count = 0;
    uint32_t lastTime = 0;
    int lastX = 0, lastY = 0;
    const void* lastView = nullptr;
    // The click count of a press at (x, y) at `time` (server milliseconds).
    int press(const void* view, int x, int y, uint32_t time);
    void reset() {
        count = 0;
        lastView = nullptr;
    }
};

}  // namespace vesk::bridge
