// Control positions of the editor: the places of the stepped controls on
// their printed scales (panel/stops.h) and the label areas of the
// keyboard-focus cue.
#pragma once

#include <cstdint>

#include "panel/gdiplus.h"
#include "panel/geometry.h"
#include "panel/stops.h"

namespace zovador {

// Printed label area of focus ordinal 0 ... 7 in panel reference units
// (focusLabels); an empty rectangle at the origin for any other ordinal.
Gdiplus::RectF focusRect(int32_t ordinal);

}  // namespace zovador
