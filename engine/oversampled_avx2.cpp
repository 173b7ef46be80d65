// The oversampling block loop with the AVX2 filter kernels, in a translation
// unit of its own so that the loop builds compile side by side.
#include "engine/engine_frames.h"

namespace VeskTarrow {

using namespace frames;

// The same loop with the AVX2 kernels, every function in it (the lambdas
// included) compiled for AVX2; chosen only on a CPU that has it.
VESK_BEGIN_AVX2
#define VESK_OVERSAMPLED_FRAMES oversampledFramesWide
#define VESK_INTERPOLATE interpolateAvx2
#define VESK_INTERPOLATE_MONO interpolateMonoAvx2
#define VESK_DECIMATE decimateAvx2
#define VESK_HPF_PAIR HpfSectionsWide
#define VESK_DECIMATE_PAIR decimatePairAvx2
#define VESK_INTERPOLATE_PAIR interpolatePairAvx2
#define VESK_LANE_MODEL 1
#include "engine/oversampled_frames.inc"
// the instances processFrames takes, for a detector that is not the main
// signal (which takes acrossFrames): the second set's order fixed at
// kFixedSecondHalf or read, in mono the first's fixed at either of
// kFixedFirstHalves or read
#define VESK_WIDE(Stereo, Stages, B1, B0)                                           \
    template uint64_t Engine::oversampledFramesWide<Stereo, Stages, false, B1, B0>( \
        const float*, const float*, const float*, const float*, float*, float*, int, int, int, uint64_t);
VESK_WIDE(true, 1, 0, 0)
VESK_WIDE(true, 2, 0, 0)
VESK_WIDE(true, 2, kFixedSecondHalf, 0)
VESK_WIDE(false, 1, 0, 0)
VESK_WIDE(false, 1, 0, kFixedFirstHalves[0])
VESK_WIDE(false, 1, 0, kFixedFirstHalves[1])
VESK_WIDE(false, 2, 0, 0)
VESK_WIDE(false, 2, kFixedSecondHalf, kFixedFirstHalves[0])
VESK_WIDE(false, 2, kFixedSecondHalf, kFixedFirstHalves[1])
#undef VESK_WIDE
VESK_END_AVX2

}  // namespace VeskTarrow
