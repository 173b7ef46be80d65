// Renders the hardware panel picture and its overlays, deterministically,
// under one fixed studio light: the panel photograph (827 x 1902 panel
// reference units, one pixel per unit) with any knob at any pointer angle,
// and the six overlay images at their exact pixel sizes.
//
// Every raster is premultiplied BGRA, rows top to bottom, stride 4 x width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "panel/geometry.h"

namespace artwork {

using zovador::kPanelHeight;
using zovador::kPanelWidth;
constexpr int kKnobCount = 7;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width x height x 4: blue, green, red, alpha (premultiplied)

    const uint8_t* at(int x, int y) const { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

// What the picture shows. Knob angles are pointer angles in panel degrees
// (from +x towards +y, clockwise on screen), as the dial angles give them;
// defaults are the photographed angles of the knob geometry.
struct PanelOptions {
    PanelOptions();
    double knobAngle[kKnobCount];
    bool lamp2xLit = true;
    bool lamp4xLit = false;
    bool keyLampLit = true;
    bool buttonPressed = false;
    bool restingNeedle = true;  // the meter needle at rest (0 dB)
};

// The whole panel as photographed with these options. Opaque. The parts that
// do not depend on the options are rendered once per process and reused, so
// repeated calls cost only the knobs (thread-safe).
Image renderPanel(const PanelOptions& options = PanelOptions());

// Ground truth for knob synthesis: the full 827 x 1902 panel with knob
// 0..6 turned to angleDeg (any finite number of degrees) and everything else
// as photographed. An out-of-range knob gives the photographed panel.
Image renderKnob(int knob, double angleDeg);

// The six overlays, by slot: 0 clean meter face (172 x 160), 1 2x lamp dark
// (60 x 62), 2 4x lamp lit (56 x 58), 3 button pressed (74 x 78), 4 needle
// layer (20 x 400, transparent but for the needle), 5 key lamp dark (54 x 54).
Image renderOverlay(int slot);

// File names of everything the generator writes: "approved-panel.png" and the
// six overlay names in slot order.
struct NamedImage {
    std::string file;
    Image image;
    // Written without compression: the editor decodes this file every time
    // a process first opens it, and inflating costs more than reading.
    bool stored = false;
};
std::vector<NamedImage> renderAll();

// Writes a premultiplied BGRA image as PNG (straight alpha; colour only when
// opaque). `stored`: deflate's stored blocks and no row filter, so that
// decoding is a copy. False on failure.
bool writePng(const Image& image, const std::string& path, bool stored = false);

// Empty when the fonts the artwork needs are present, else a message naming
// the missing file.
std::string fontProblem();

}  // namespace artwork
