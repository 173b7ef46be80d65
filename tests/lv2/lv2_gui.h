// Shared by the LV2 UI tests: the editor's headless frame to compare
// screenshots with, and where artefacts go.
#pragma once

#include "plugin/tarrow.h"  // the plug-in header first (see plugin/tarrow.h)

#include <filesystem>
#include <string>

#include "bridge/headless.h"
#include "editor/editor.h"
#include "panel/gdiplus.h"
#include "panel/geometry.h"
#include "tests/gui/gui_support.h"

namespace lv2gui {

using namespace guitest;

constexpr int kW = 319, kH = 733;

inline std::string artefact(const std::string& name) {
    std::filesystem::create_directories(VESK_LV2_ARTEFACTS);
    return std::string(VESK_LV2_ARTEFACTS) + "/" + name;
}

// The editor's frame on the headless back end with the default values.
// The artwork comes from the source tree (and stays set for the caller).
inline Picture headlessFrame() {
    vesk::bridge::HeadlessPlatform platform;
    Gdiplus::setResourceFolder(VESK_RESOURCES);
    Picture picture;
    {
        auto* plugin = static_cast<VeskTarrow::Tarrow*>(
            static_cast<Steinberg::Vst::IComponent*>(VeskTarrow::Tarrow::create(nullptr)));
        plugin->initialize(nullptr);
        auto* host = platform.createHostView(1400, 3000);
        Steinberg::IPlugView* view = plugin->createView("editor");
        if (view) {
            if (view->attached(host, zovador::Editor::platformType()) == Steinberg::kResultOk &&
                !host->subviews.empty()) {
                platform.advance(50);
                cairo_surface_t* s = platform.paint(host->subviews[0], 1.0);
                picture = fromSurface(s);
                if (s) cairo_surface_destroy(s);
            }
            view->removed();
            view->release();
        }
        platform.destroyHostView(host);
        plugin->terminate();
        plugin->release();
    }
    return picture;
}

// Window pixels of a point in panel reference units.
inline int px(double ref) { return static_cast<int>(std::lround(ref * kW / 827.0)); }
inline int py(double ref) { return static_cast<int>(std::lround(ref * kH / 1902.0)); }

// The window-pixel box of knob k, with a margin for its shading.
inline Box knobBox(int k, int margin = 4) {
    const auto& g = zovador::approved::knobGeometry[k];
    return Box{static_cast<int>(std::floor((g.cx - g.rx) * kW / 827.0)) - margin,
               static_cast<int>(std::floor((g.cy - g.ry) * kH / 1902.0)) - margin,
               static_cast<int>(std::ceil((g.cx + g.rx) * kW / 827.0)) + margin,
               static_cast<int>(std::ceil((g.cy + g.ry) * kH / 1902.0)) + margin};
}

}  // namespace lv2gui
