/*
 * Looks up a label's rectangle by focus ordinal, checking the range first so that focusLabels is
 * never overrun.
 */
#include "editor/positions.h"

namespace zovador {

Gdiplus::RectF focusRect(int32_t ordinal) {
    Gdiplus::RectF r;
    if (ordinal < 0 || ordinal >= kFocusLabelCount) return r;
    const LabelRect& l = focusLabels[ordinal];
    r.x = l.x;
    r.y = l.y;
    r.width = l.width;
    r.height = l.height;
    return r;
}

}  // namespace zovador
