// Shared by the LV2 UI tests: where artefacts go, and window pixels of
// panel points.
#pragma once

#include "tests/gui/editor_frame.h"  // the plug-in header first (see plugin/tarrow.h)

#include <filesystem>
#include <string>

#include "panel/geometry.h"
#include "tests/gui/gui_support.h"

namespace lv2gui {

using namespace guitest;

constexpr int kW = kFrameW, kH = kFrameH;

inline std::string artefact(const std::string& name) {
    std::filesystem::create_directories(VESK_LV2_ARTEFACTS);
    return std::string(VESK_LV2_ARTEFACTS) + "/" + name;
}

// Window pixels of a point in panel reference units.
inline int px(double ref) { return static_cast<int>(std::lround(ref * kW / 827.0)); }
inline int py(double ref) { return static_cast<int>(std::lround(ref * kH / 1902.0)); }

}  // namespace lv2gui
