// The software-pipelined loop for factor 2 and 4 built for SSE2: while the
// model runs its updates for frame i (a chain in which every update waits
// for the one before), the same turn brings frame i + 1 up to the
// oversampled rate and takes frame i - 1 back down, work that does not
// depend on the chain and so runs in its shadow. Each filter ring still sees
// its samples in time order, the high-pass sees its frames in order (it does
// not depend on the model), and every sample gets the arithmetic of
// Cascade::process and processFrame. The instances chooseLoop takes.
#include "engine/pipelined_frames.h"

namespace VeskTarrow {

template uint64_t Engine::pipelinedFrames<Sse2Loops, true, 1, true, 0, 0>(const float*, const float*,
                                                                          const float*, const float*, float*,
                                                                          float*, int, int, int, uint64_t);
template uint64_t Engine::pipelinedFrames<Sse2Loops, true, 1, false, 0, 0>(const float*, const float*,
                                                                           const float*, const float*, float*,
                                                                           float*, int, int, int, uint64_t);
template uint64_t Engine::pipelinedFrames<Sse2Loops, true, 2, true, 0, 0>(const float*, const float*,
                                                                          const float*, const float*, float*,
                                                                          float*, int, int, int, uint64_t);
template uint64_t Engine::pipelinedFrames<Sse2Loops, true, 2, false, 0, 0>(const float*, const float*,
                                                                           const float*, const float*, float*,
                                                                           float*, int, int, int, uint64_t);
template uint64_t Engine::pipelinedFrames<Sse2Loops, false, 1, true, 0, 0>(const float*, const float*,
                                                                           const float*, const float*, float*,
                                                                           float*, int, int, int, uint64_t);
template uint64_t Engine::pipelinedFrames<Sse2Loops, false, 1, false, 0, 0>(const float*, const float*,
                                                                            const float*, const float*,
                                                                            float*, float*, int, int, int,
                                                                            uint64_t);
template uint64_t Engine::pipelinedFrames<Sse2Loops, false, 2, true, 0, 0>(const float*, const float*,
                                                                           const float*, const float*, float*,
                                                                           float*, int, int, int, uint64_t);
template uint64_t Engine::pipelinedFrames<Sse2Loops, false, 2, false, 0, 0>(const float*, const float*,
                                                                            const float*, const float*,
                                                                            float*, float*, int, int, int,
                                                                            uint64_t);

}  // namespace VeskTarrow
