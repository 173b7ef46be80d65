// The editor's frame on the headless back end, to compare real hosts'
// screenshots with, and the window boxes of its knobs at the default size.
#pragma once

#include "tests/plugin/fixtures.h"  // the plug-in header first (see plugin/tarrow.h)

#include <cmath>

#include "bridge/headless.h"
#include "editor/editor.h"
#include "panel/gdiplus.h"
#include "panel/geometry.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "tests/gui/gui_support.h"

namespace guitest {

// Window size of the editor at content scale 1.
constexpr int kFrameW = 319, kFrameH = 733;

// The editor's frame in its default state at the content scale given
// (kFrameW x kFrameH at 1). The artwork comes from the source tree and
// stays set for the caller.
inline Picture headlessFrame(float scale = 1.0f) {
    vesk::bridge::HeadlessPlatform platform;
    Gdiplus::setResourceFolder(VESK_RESOURCES);
    Picture picture;
    {
        vesktest::Instance plugin;
        plugin.init();
        auto* host = platform.createHostView(1400, 3000);
        Steinberg::IPlugView* view = plugin->createView("editor");
        if (view) {
            Steinberg::FUnknownPtr<Steinberg::IPlugViewContentScaleSupport> scaling(view);
            if (view->attached(host, zovador::Editor::platformType()) == Steinberg::kResultOk &&
                !host->subviews.empty() && scaling &&
                scaling->setContentScaleFactor(scale) == Steinberg::kResultOk) {
                platform.advance(50);
                cairo_surface_t* s = platform.paint(host->subviews[0], 1.0);
                picture = fromSurface(s);
                if (s) cairo_surface_destroy(s);
            }
            view->removed();
            view->release();
        }
        platform.destroyHostView(host);
    }
    return picture;
}

// The window-pixel box of knob k at the default size, with a margin for its
// shading.
inline Box knobBox(int k, int margin = 4) {
    const auto& g = zovador::approved::knobGeometry[k];
    return Box{static_cast<int>(std::floor((g.cx - g.rx) * kFrameW / 827.0)) - margin,
               static_cast<int>(std::floor((g.cy - g.ry) * kFrameH / 1902.0)) - margin,
               static_cast<int>(std::ceil((g.cx + g.rx) * kFrameW / 827.0)) + margin,
               static_cast<int>(std::ceil((g.cy + g.ry) * kFrameH / 1902.0)) + margin};
}

}  // namespace guitest
