// The software-pipelined loop for factor 2 and 4 built for AVX2, chosen on a
// CPU that has it, for a detector that is not the main signal (which takes
// acrossFrames). The instances chooseLoop takes: the second set's order
// fixed at kFixedSecondHalf or read, in mono the first's fixed at either of
// kFixedFirstHalves or read.
#include "engine/engine_frames.h"

VESK_BEGIN_AVX2
#include "engine/pipelined_frames.h"

namespace VeskTarrow {

template uint64_t Engine::pipelinedFrames<Avx2Loops, true, 1, false, 0, 0>(const float*, const float*,
                                                                           const float*, const float*, float*,
                                                                           float*, int, int, int, uint64_t);
template uint64_t Engine::pipelinedFrames<Avx2Loops, true, 2, false, 0, 0>(const float*, const float*,
                                                                           const float*, const float*, float*,
                                                                           float*, int, int, int, uint64_t);
template uint64_t Engine::pipelinedFrames<Avx2Loops, true, 2, false, kFixedSecondHalf, 0>(
    const float*, const float*, const float*, const float*, float*, float*, int, int, int, uint64_t);
template uint64_t Engine::pipelinedFrames<Avx2Loops, false, 1, false, 0, 0>(const float*, const float*,
                                                                            const float*, const float*,
                                                                            float*, float*, int, int, int,
                                                                            uint64_t);
template uint64_t Engine::pipelinedFrames<Avx2Loops, false, 1, false, 0, kFixedFirstHalves[0]>(
    const float*, const float*, const float*, const float*, float*, float*, int, int, int, uint64_t);
template uint64_t Engine::pipelinedFrames<Avx2Loops, false, 1, false, 0, kFixedFirstHalves[1]>(
    const float*, const float*, const float*, const float*, float*, float*, int, int, int, uint64_t);
template uint64_t Engine::pipelinedFrames<Avx2Loops, false, 2, false, 0, 0>(const float*, const float*,
                                                                            const float*, const float*,
                                                                            float*, float*, int, int, int,
                                                                            uint64_t);
template uint64_t Engine::pipelinedFrames<Avx2Loops, false, 2, false, kFixedSecondHalf, kFixedFirstHalves[0]>(
    const float*, const float*, const float*, const float*, float*, float*, int, int, int, uint64_t);
template uint64_t Engine::pipelinedFrames<Avx2Loops, false, 2, false, kFixedSecondHalf, kFixedFirstHalves[1]>(
    const float*, const float*, const float*, const float*, float*, float*, int, int, int, uint64_t);

}  // namespace VeskTarrow
VESK_END_AVX2
