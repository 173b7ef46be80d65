// Value-to-angle laws of the knob pointers, read off the printed scales of
// the panel photograph: anchor marks for the continuous knobs, printed stops
// (printedStops, panel/geometry.h) for the stepped ones.
#pragma once

#include "panel/geometry.h"

namespace zovador {
namespace approved {

// Direction from (cx, cy) to a mark, degrees in 0 <= d < 360, measured from
// +x towards +y (clockwise on screen).
double markDirection(const Mark& mark, double cx, double cy);

// Pointer angle in degrees (may exceed 360) of knob 0 ... 6 showing the
// normalized value `value` (for the makeup knob: the editor's makeup
// position, (make-up dB + 5) / 35). (cx, cy) is the knob's centre, normally
// knobGeometry[knob]. Knob indexes outside 0 ... 6 give NaN.
double dialAngle(int knob, double value, double cx, double cy);

}  // namespace approved
}  // namespace zovador
