#include "engine/oversampling.h"

namespace VeskTarrowTrueOS {
bool Coefficients::generate(float) { half = 0; return true; }
void Cascade::clear() {}
}  // namespace VeskTarrowTrueOS
