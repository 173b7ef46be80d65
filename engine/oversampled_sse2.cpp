// The oversampling block loop with the SSE2 filter kernels, in a translation
// unit of its own so that the loop builds compile side by side; the
// instances below are the ones processFrames takes.
#include "engine/engine_frames.h"

namespace VeskTarrow {

using namespace frames;

// compressFrames for factor 2 and 4, software-pipelined: while the model
// runs its updates for frame i (a chain in which every update waits for the
// one before), the same loop iteration brings frame i + 1 up to the
// oversampled rate and takes frame i - 1 back down, work that does not
// depend on the chain and so runs in its shadow. Each filter ring still sees
// its samples in time order, the high-pass sees its frames in order (it
// does not depend on the model), and every sample gets the arithmetic of
// Cascade::process and processFrame.
#define VESK_OVERSAMPLED_FRAMES oversampledFrames
#define VESK_INTERPOLATE interpolateSse2
#define VESK_INTERPOLATE_MONO interpolateMonoSse2
#define VESK_DECIMATE decimateSse2
#define VESK_HPF_PAIR HpfSectionPair
#define VESK_DECIMATE_PAIR decimatePairSse2
#define VESK_INTERPOLATE_PAIR interpolatePairSse2
#define VESK_LANE_MODEL 0
#include "engine/oversampled_frames.inc"

#define VESK_NARROW(Stereo, Stages, Mirrored)                                    \
    template uint64_t Engine::oversampledFrames<Stereo, Stages, Mirrored, 0, 0>( \
        const float*, const float*, const float*, const float*, float*, float*, int, int, int, uint64_t);
#define VESK_NARROW_BOTH(Stereo, Stages) VESK_NARROW(Stereo, Stages, true) VESK_NARROW(Stereo, Stages, false)
VESK_NARROW_BOTH(true, 1)
VESK_NARROW_BOTH(true, 2)
VESK_NARROW_BOTH(false, 1)
VESK_NARROW_BOTH(false, 2)
#undef VESK_NARROW_BOTH
#undef VESK_NARROW

}  // namespace VeskTarrow
