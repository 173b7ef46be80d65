#include "engine/hpf_transition.h"

namespace VeskTarrow {
void Ramp::retime(int n) { length = n < 1 ? 1 : n; step = 1.0 / length; }
void HpfTransition::clearState() {}
}  // namespace VeskTarrow
