// The host run-loop back end: main-loop timers from the host's
// Steinberg::Linux::IRunLoop. It has no views yet (child windows cannot be
// created); the X11 views plug into createView/attachView and friends.
#pragma once

#include "bridge/platform.h"

namespace vesk::bridge {

Platform& runLoopPlatform();

// Takes the host's run loop from an object that offers
// Steinberg::Linux::IRunLoop (the factory's host context, or the plug frame
// of an attached editor). With `replace` false an existing run loop is kept.
// Timers already started move to the new loop. Returns whether `host`
// offered a run loop.
bool adoptRunLoop(Steinberg::FUnknown* host, bool replace);
// Unregisters every timer from the run loop and lets it go; the timers wait
// for the next run loop.
void releaseRunLoop();
bool hasRunLoop();

}  // namespace vesk::bridge
