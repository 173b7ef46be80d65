// The names of the engine's block loops: which loop (and which build of it)
// process() runs over a stretch of frames. Engine::chooseLoop picks one from
// the settings, the state and the CPU; the engine records it in
// Engine::lastLoop after every run, so that tests can say which loop a case
// reached. engine/README.md says what each loop computes and where it lives.
#pragma once

#include <cstdint>

namespace VeskTarrow {

// The instruction sets the block loops are built for, narrowest first.
enum class InstructionSet : uint8_t { sse2, avx2 };

enum class BlockLoop : uint8_t {
    none,           // no frame in the run
    restingZeros,   // every frame of the run +0 on a resting state: only the counters move
    decayingZeros,  // the same on a state at rest but for the model's envelopes: their steps alone
    // zeros of either sign on a state of zeros they leave as it is: the first frame in full, then as the two
    // above
    steadyZeros,
    frameByFrame,   // bypassed or switched out: processFrame for each frame
    plainPortable,  // factor 1, mono with a high-pass change: compressFrames
    plainSse2,      // factor 1: stereoFrames, monoFrames<Sse2Loops>
    plainAvx2,      // factor 1: stereoFrames, monoFrames<Avx2Loops>
    // factor 2 or 4, software-pipelined: pipelinedFrames<Sse2Loops, .., false>
    pipelinedSse2,
    // the same with the detector the main signal: pipelinedFrames<Sse2Loops, .., true>
    pipelinedDetectorIsMainSse2,
    // factor 2 or 4, software-pipelined, AVX2: pipelinedFrames<Avx2Loops, .., false>
    pipelinedAvx2,
    // factor 2 or 4, the detector the main signal, the stages across time: acrossFrames<.., false, ..>
    acrossAvx2,
    // the same with the key or the steady high-pass as the detector: acrossFrames<.., true, ..>
    acrossOwnDetectorAvx2,
};

// The instruction set a loop needs.
constexpr InstructionSet instructionSetOf(BlockLoop loop) {
    switch (loop) {
        case BlockLoop::plainAvx2:
        case BlockLoop::pipelinedAvx2:
        case BlockLoop::acrossAvx2:
        case BlockLoop::acrossOwnDetectorAvx2:
            return InstructionSet::avx2;
        default:
            return InstructionSet::sse2;
    }
}

inline const char* nameOf(BlockLoop loop) {
    switch (loop) {
        case BlockLoop::none:
            return "none";
        case BlockLoop::restingZeros:
            return "restingZeros";
        case BlockLoop::decayingZeros:
            return "decayingZeros";
        case BlockLoop::steadyZeros:
            return "steadyZeros";
        case BlockLoop::frameByFrame:
            return "frameByFrame";
        case BlockLoop::plainPortable:
            return "plainPortable";
        case BlockLoop::plainSse2:
            return "plainSse2";
        case BlockLoop::plainAvx2:
            return "plainAvx2";
        case BlockLoop::pipelinedSse2:
            return "pipelinedSse2";
        case BlockLoop::pipelinedDetectorIsMainSse2:
            return "pipelinedDetectorIsMainSse2";
        case BlockLoop::pipelinedAvx2:
            return "pipelinedAvx2";
        case BlockLoop::acrossAvx2:
            return "acrossAvx2";
        case BlockLoop::acrossOwnDetectorAvx2:
            return "acrossOwnDetectorAvx2";
    }
    return "?";
}

// One built instance of a loop: the loop and the arguments its template is
// instantiated with. frameByFrame, the zero paths and none carry the channel
// count alone (stages 0).
struct LoopInstance {
    BlockLoop loop = BlockLoop::none;
    int8_t channels = 0;         // main channels, 1 or 2
    int8_t stages = 0;           // oversampling stages, 0 to 2
    int8_t fixedSecondHalf = 0;  // order of the second set fixed at compile time (B1), 0 = read from it
    int8_t fixedFirstHalf = 0;   // order of the first set fixed at compile time (B0), 0 = read from it

    constexpr bool operator==(const LoopInstance& o) const {
        return loop == o.loop && channels == o.channels && stages == o.stages &&
               fixedSecondHalf == o.fixedSecondHalf && fixedFirstHalf == o.fixedFirstHalf;
    }
    constexpr bool operator!=(const LoopInstance& o) const { return !(*this == o); }
};

// The orders of the coefficient sets that loops are built with fixed: the
// second set's at 44.1 and 48 kHz, and the first set's at 44.1 and 48 kHz.
constexpr int kFixedSecondHalf = 5;
constexpr int kFixedFirstHalves[2] = {29, 17};

// Every loop instance the engine is built with, in the order of BlockLoop.
// chooseLoop returns only these; runLoop runs each of them.
constexpr LoopInstance kLoopInstances[] = {
    {BlockLoop::restingZeros, 2},
    {BlockLoop::restingZeros, 1},
    {BlockLoop::decayingZeros, 2},
    {BlockLoop::decayingZeros, 1},
    {BlockLoop::steadyZeros, 2},
    {BlockLoop::steadyZeros, 1},
    {BlockLoop::frameByFrame, 2},
    {BlockLoop::frameByFrame, 1},
    {BlockLoop::plainPortable, 1},
    {BlockLoop::plainSse2, 2},
    {BlockLoop::plainSse2, 1},
    {BlockLoop::plainAvx2, 2},
    {BlockLoop::plainAvx2, 1},
    {BlockLoop::pipelinedSse2, 2, 1},
    {BlockLoop::pipelinedSse2, 2, 2},
    {BlockLoop::pipelinedSse2, 1, 1},
    {BlockLoop::pipelinedSse2, 1, 2},
    {BlockLoop::pipelinedDetectorIsMainSse2, 2, 1},
    {BlockLoop::pipelinedDetectorIsMainSse2, 2, 2},
    {BlockLoop::pipelinedDetectorIsMainSse2, 1, 1},
    {BlockLoop::pipelinedDetectorIsMainSse2, 1, 2},
    {BlockLoop::pipelinedAvx2, 2, 1},
    {BlockLoop::pipelinedAvx2, 2, 2},
    {BlockLoop::pipelinedAvx2, 2, 2, kFixedSecondHalf},
    {BlockLoop::pipelinedAvx2, 1, 1},
    {BlockLoop::pipelinedAvx2, 1, 1, 0, kFixedFirstHalves[0]},
    {BlockLoop::pipelinedAvx2, 1, 1, 0, kFixedFirstHalves[1]},
    {BlockLoop::pipelinedAvx2, 1, 2},
    {BlockLoop::pipelinedAvx2, 1, 2, kFixedSecondHalf, kFixedFirstHalves[0]},
    {BlockLoop::pipelinedAvx2, 1, 2, kFixedSecondHalf, kFixedFirstHalves[1]},
    {BlockLoop::acrossAvx2, 2, 1},
    {BlockLoop::acrossAvx2, 2, 1, 0, kFixedFirstHalves[0]},
    {BlockLoop::acrossAvx2, 2, 1, 0, kFixedFirstHalves[1]},
    {BlockLoop::acrossAvx2, 2, 2},
    {BlockLoop::acrossAvx2, 2, 2, kFixedSecondHalf, kFixedFirstHalves[0]},
    {BlockLoop::acrossAvx2, 2, 2, kFixedSecondHalf, kFixedFirstHalves[1]},
    {BlockLoop::acrossAvx2, 1, 1},
    {BlockLoop::acrossAvx2, 1, 1, 0, kFixedFirstHalves[0]},
    {BlockLoop::acrossAvx2, 1, 1, 0, kFixedFirstHalves[1]},
    {BlockLoop::acrossAvx2, 1, 2},
    {BlockLoop::acrossAvx2, 1, 2, kFixedSecondHalf, kFixedFirstHalves[0]},
    {BlockLoop::acrossAvx2, 1, 2, kFixedSecondHalf, kFixedFirstHalves[1]},
    {BlockLoop::acrossOwnDetectorAvx2, 2, 1},
    {BlockLoop::acrossOwnDetectorAvx2, 2, 1, 0, kFixedFirstHalves[0]},
    {BlockLoop::acrossOwnDetectorAvx2, 2, 1, 0, kFixedFirstHalves[1]},
    {BlockLoop::acrossOwnDetectorAvx2, 2, 2},
    {BlockLoop::acrossOwnDetectorAvx2, 2, 2, kFixedSecondHalf, kFixedFirstHalves[0]},
    {BlockLoop::acrossOwnDetectorAvx2, 2, 2, kFixedSecondHalf, kFixedFirstHalves[1]},
    {BlockLoop::acrossOwnDetectorAvx2, 1, 1},
    {BlockLoop::acrossOwnDetectorAvx2, 1, 1, 0, kFixedFirstHalves[0]},
    {BlockLoop::acrossOwnDetectorAvx2, 1, 1, 0, kFixedFirstHalves[1]},
    {BlockLoop::acrossOwnDetectorAvx2, 1, 2},
    {BlockLoop::acrossOwnDetectorAvx2, 1, 2, kFixedSecondHalf, kFixedFirstHalves[0]},
    {BlockLoop::acrossOwnDetectorAvx2, 1, 2, kFixedSecondHalf, kFixedFirstHalves[1]},
};

}  // namespace VeskTarrow
