// The loops without oversampling built for SSE2.
#include "engine/plain_frames.h"

namespace VeskTarrow {

template uint64_t Engine::stereoFrames<Sse2Loops>(const float*, const float*, const float*, const float*,
                                                  float*, float*, int, int, int, uint64_t);
template uint64_t Engine::monoFrames<Sse2Loops>(const float*, const float*, float*, int, int, int, uint64_t);

}  // namespace VeskTarrow
