// The loops without oversampling built for AVX2, chosen on a CPU that has
// it: three-operand forms instead of the copies two-operand SSE2 needs, the
// high-pass in one 256-bit register and the model's three envelopes in
// another (fewer operations per frame, so more frames in flight).
#include "engine/engine_frames.h"

VESK_BEGIN_AVX2
#include "engine/plain_frames.h"

namespace VeskTarrow {

template uint64_t Engine::stereoFrames<Avx2Loops>(const float*, const float*, const float*, const float*,
                                                  float*, float*, int, int, int, uint64_t);
template uint64_t Engine::monoFrames<Avx2Loops>(const float*, const float*, float*, int, int, int, uint64_t);

}  // namespace VeskTarrow
VESK_END_AVX2
