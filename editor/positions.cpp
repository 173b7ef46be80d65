#include "editor/positions.h"

namespace zovador {

LabelRect focusRect(int32_t ordinal) {
    if (ordinal < 0 || ordinal >= kFocusLabelCount) return LabelRect{0.0f, 0.0f, 0.0f, 0.0f};
    return focusLabels[ordinal];
}

}  // namespace zovador
