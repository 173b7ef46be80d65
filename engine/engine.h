// The audio engine on plain buffers: everything between the host's block and
// the samples, with no plug-in format behind it. A format's glue (the VST 3
// object's `run`, an LV2 `run`) reads its host's parameters and buses and
// hands each stretch of frames to this object.
//
// Use, in host order:
//
//   Engine engine;                      // coefficient sets for 48 kHz
//   engine.prepare(rate, channels);     // main thread, processing stopped
//   engine.configure(values);           // the 13 normalized values, by index
//   engine.clearRunningState();         // on activation
//   // per block, audio thread:
//   engine.keyInUse = ...;              // the key bus feeds the detector
//   engine.beginBlock();
//   silence = engine.process(in, out, key, keyChannels, first, end, frames, silence);
//   // ... configure(values) again wherever a value changes inside the block,
//   // then process the frames after it
//
// `configure` returns true when the latency changed; the format's glue then
// tells its host (VST 3 restartComponent, LV2 the latency port). Nothing here
// allocates, locks or waits; `prepare` and `clearRunningState` belong to the
// times when processing is stopped, everything else may run on the audio
// thread. meterDb is the one field another thread may read meanwhile.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/across_histories.h"
#include "engine/block_loop.h"
#include "engine/dynamics.h"
#include "engine/envelope_decay.h"
#include "engine/hpf_transition.h"
#include "engine/oversampling.h"
#include "params/params.h"

namespace VeskTarrow {

class Engine {
public:
    // Generates the oversampling coefficient sets for 48 kHz (if that fails,
    // coefficientRate stays 0 and the next prepare tries again).
    Engine();

    // --- preparation (processing stopped) --------------------------------------

    // Rate and main channel count (1, or 2 for anything else) of the blocks to
    // come: stores them, re-times the high-pass ramps, generates the
    // coefficient sets for the rate's bucket and clears the oversampling
    // filters on a new rate. False
    // when the coefficient design failed: the rate and ramp lengths are then
    // stored, the engine must not process, and the next prepare tries again.
    // Does not configure: call configure afterwards.
    bool prepare(double rate, int channels);

    // Zeroes the model's envelopes, the gain, the oversampling filters, the dry
    // delay and the high-pass states; keeps every setting.
    void clearRunningState();

    // --- settings ---------------------------------------------------------------

    // Engine settings from the thirteen normalized parameter values (by
    // parameter index; out-of-range and non-finite values are clamped or
    // taken as off). Returns true when the latency changed; the dry delay is
    // then cleared.
    bool configure(const double values[zovador::kParamCount]);

    // --- processing (audio thread) ----------------------------------------------

    // Start of a host block: the high-pass transition starts a new chunk at
    // the block's first frame.
    void beginBlock() { hpf.chunkLeft = 0; }

    // Frames first..end-1 of a block of blockFrames frames.
    //  in:   mainChannels input channels; a null array or channel reads as
    //        silence;
    //  out:  mainChannels output channels, all present (may alias in);
    //  key:  keyChannels (1 or 2) key channels or null; read only while
    //        keyInUse, a missing key reads as silence;
    //  silence: the silence mask so far; bit c is cleared when output channel
    //        c gets a sample that is not exactly 0. Returns the new mask.
    // Input samples are sanitized (not finite -> 0, clamped to +-1e6).
    uint64_t process(const float* const* in, float* const* out, const float* const* key, int keyChannels,
                     int first, int end, int blockFrames, uint64_t silence);

    // One sample frame at the base rate: left and right carry the input in and
    // the output out (in mono only left counts; pass a copy as right).
    // framesLeft is the number of frames left in the block, this one included.
    void frame(double& left, double& right, double keyLeft, double keyRight, int framesLeft);

    // One model update with one detector sample; the gain factor including the
    // make-up.
    double advanceGain(double detector);

    // Latency of the oversampling path in base-rate samples.
    int32_t latency() const { return latencySamples; }

    // --- state --------------------------------------------------------------------
    // Read freely; written by the calls above (and keyInUse by the host glue).

    double sampleRate = 48000.0;
    int mainChannels = 2;
    // The rate bucket (44100, 48000 or 88200) of the coefficient sets; 0 = none.
    int32_t coefficientRate = 0;
    int32_t latencySamples = 0;
    // Gain reduction of the last frame in dB, 0 to 40, for a display on
    // another thread.
    std::atomic<double> meterDb{0.0};

    bool keyInUse = false;
    bool compressorOut = false;
    bool bypassed = false;
    int32_t oversampling = 1;
    double makeupDb = 0.0;
    // 10^(makeupDb / 20), recomputed by configure whenever makeupDb is set.
    double makeupFactor = 1.0;
    double mix = 1.0;
    VeskTarrowModel::SourceDynamics dynamics;
    VeskTarrowTrueOS::Cascade cascade;
    double gainDb = 0.0;
    // Gain factor of the last model update; gainDb is 20 log10 of it.
    double lastGain = 1.0;
    HpfTransition hpf;
    // delayed dry samples, left and right side by side
    double dryDelay[128][2] = {};
    // The widest instruction set the block loops may use: AVX2 where the
    // constructor finds it on the CPU, else SSE2. Tests and benchmarks lower
    // it to run the SSE2 loops; every set gives the same bits.
    InstructionSet loopSet = InstructionSet::sse2;
    int32_t dryWrite = 0;
    // The oversampling block loops' paired copies of the cascade's rings,
    // kept out between runs (see PairedRings).
    VeskTarrowTrueOS::PairedRings paired;
    // The filter histories of the loop that runs the oversampling stages
    // across time, kept out between its runs (see AcrossHistories).
    VeskTarrowTrueOS::AcrossHistories acrossHistories;
    // The envelopes' bulk steps over zeros, one table per coefficient, and
    // whether they take the AVX-512F build (where the CPU has it and loopSet
    // allows AVX2); every build gives the same bits.
    EnvelopeDecay decaySteps;
    bool wideDecay = false;

    // The loop the last process() call ran over its frames (after any
    // leading frames of resting zeros), for tests.
    LoopInstance lastLoop;

    // Steps of prepare, for hosts and tests that need them alone.
    bool generateCoefficients(double rate);
    void retimeRamps(double rate);
    void clearDryDelay();

    // True when the running state is at rest: every envelope, filter state
    // and delayed sample zero, no high-pass change running or waiting, and
    // the detector gain where a zero detector sample leaves it. Frames of
    // exact zeros (positive zero) then leave the state as it is and come out
    // as exact zeros, which process() uses to skip their arithmetic. False
    // while the block loops' copies of the filter rings are out (process puts
    // them back before it asks).
    bool atRest() const;

    // Puts the block loops' copies of the filter rings back into cascade, so
    // that its state can be read or written directly.
    void putFilterCopies();

    // The block loop process() runs over frames with the present settings,
    // state and CPU (with at least one frame to run, after the leading
    // frames of resting zeros). The AVX2 loops with two stages are built with
    // the second set's order fixed at kFixedSecondHalf (their sums unroll);
    // the loops across time and those of a mono main with the first set's
    // order fixed at either of kFixedFirstHalves; other orders take the
    // instances that read them from the sets.
    LoopInstance chooseLoop() const;

private:
    // The end of every block loop's run: the model's state from its local
    // copy d, the gain of the last update, its dB, the dry ring's write
    // position and the meter reading of the last frame.
    void finishRun(const VeskTarrowModel::SourceDynamics& d, double last, int32_t write);
    // atRest apart from the oversampling filters, and their part of it.
    bool restingBesideFilters() const;
    // restingBesideFilters in two: the model's envelopes and feedback gain
    // at rest, and everything else (high-pass states, dry delay, factors).
    bool modelAtRest() const;
    bool quietBesideModel() const;
    // The part of quietBesideModel that is not state: finite mix and
    // make-up factors, no high-pass change running or waiting.
    bool factorsKeepZeros() const;
    // Zero detector samples move only the envelopes, each towards 0 by its
    // rising coefficient (threshold above 0, envelopes in -1e7..0).
    bool modelDecays() const;
    bool filtersAtRest() const;
    // Clears the oversampling filters and forgets the loop's copies.
    void clearFilters();
    // Frames whose main (and, with the key in use, key) samples are all +0,
    // processed while atRest(): only the counters advance.
    void restFrames(int first, int end, int blockFrames);
    // The same frames while the state is at rest but for the model's
    // envelopes (modelDecays): the counters advance, the envelopes take their
    // steps, the last update is computed in full.
    void decayFrames(int first, int end, int blockFrames);
    // The values of the filter rings, delayed samples and high-pass states
    // when all are zeros (zeroState): each ring's repeating rows, then the
    // shift registers' values, 32 bytes a part.
    static constexpr int kZeroParts = 10;
    struct ZeroState {
        alignas(16) uint32_t words[kZeroParts][8];
    };
    bool zeroState(ZeroState& z) const;
    // A frame of zeros proved to leave the state it found as it was: its
    // samples (main left, right, key left, right), whether the key was in
    // use, its output and that state. Forgotten wherever settings change.
    struct SteadyZeros {
        bool proved = false;
        bool keyInUse = false;
        uint32_t bits[4] = {};
        float out[2] = {};
        ZeroState state = {};
    };
    SteadyZeros provedZeros;
    // Frames first..end-1 of zeros of either sign, on a state whose filter
    // values, delayed samples and high-pass states are all zeros, each ring
    // repeating with the period of its pushes per frame: the first frame in
    // full (unless a frame with its samples was proved on this state), and
    // when it left all of that as it was and the model takes zeros
    // (modelAtRest, modelDecays), the frames that repeat its samples bit for
    // bit give its output and move only the counters and the model
    // (restFrames, decayFrames). Returns the frames taken.
    template <bool Stereo>
    int steadyZeroFrames(const float* inL, const float* inR, const float* keyL, const float* keyR,
                         float* outL, float* outR, int first, int end, int blockFrames, uint64_t& quiet);
    // The counters that frames of zeros on a quiet state advance: the
    // high-pass chunk count, the ring positions, the dry write position.
    void advanceCounters(int first, int end, int blockFrames);
    // The high-pass's chunk count over frames first..end-1 with no change
    // running or waiting (the only thing its frames then change).
    void countChunks(int first, int end, int blockFrames);
    // The detector is the main signal (no key in use, the high-pass steady
    // and through) and the interpolator rings' detector lanes repeat their
    // main lanes, as they do a window after that began.
    bool detectorRepeatsMain() const;
    // B1 and B0 the orders of the second and first coefficient sets when
    // fixed at compile time, 0 when read from the sets.
    // The software-pipelined loop for factor 2 and 4 (pipelined_frames.h) for
    // the instruction set of K; DetectorIsMain: the detector is the main
    // signal and the rings' detector lanes repeat their main lanes
    // (detectorRepeatsMain). B1 and B0 the orders of the second and first
    // coefficient sets when fixed at compile time, 0 when read from the sets.
    template <class K, bool Stereo, int Stages, bool DetectorIsMain, int B1 = 0, int B0 = 0>
    uint64_t pipelinedFrames(const float* inL, const float* inR, const float* keyL, const float* keyR,
                             float* outL, float* outR, int first, int end, int blockFrames, uint64_t quiet);
    // The loop for factor 2 and 4 on a CPU with AVX2: the filter stages
    // across time, in segments. OwnDetector false: the detector is the main
    // signal (detectorRepeatsMain); true: the detector is the key or the
    // main through the high-pass, which is steady.
    template <bool Stereo, int Stages, bool OwnDetector, int B1, int B0>
    uint64_t acrossFrames(const float* inL, const float* inR, const float* keyL, const float* keyR,
                          float* outL, float* outR, int first, int end, int blockFrames, uint64_t quiet);
    // The loops without oversampling (plain_frames.h), for the instruction
    // set of the traits type K (frames::Sse2Loops, frames::Avx2Loops).
    template <class K>
    uint64_t stereoFrames(const float* inL, const float* inR, const float* keyL, const float* keyR,
                          float* outL, float* outR, int first, int end, int blockFrames, uint64_t quiet);
    template <class K>
    uint64_t monoFrames(const float* in, const float* key, float* out, int first, int end, int blockFrames,
                        uint64_t quiet);
    // Frames without oversampling one at a time, the model in a local copy:
    // the loop for a mono main while a high-pass change runs or waits.
    template <bool Stereo>
    uint64_t compressFrames(const float* inL, const float* inR, const float* keyL, const float* keyR,
                            float* outL, float* outR, int first, int end, int blockFrames, uint64_t quiet);
    template <bool Stereo>
    void processFrame(double& left, double& right, double keyLeft, double keyRight, int framesLeft);
    // Runs the chosen loop over frames first..end-1.
    template <bool Stereo>
    uint64_t runLoop(const LoopInstance& loop, const float* inL, const float* inR, const float* keyL,
                     const float* keyR, float* outL, float* outR, int first, int end, int blockFrames,
                     uint64_t quiet);
    // acrossFrames with the first set's order fixed (firstA: at
    // kFixedFirstHalves[0]) or read.
    template <bool Stereo, int Stages, bool OwnDetector>
    uint64_t acrossOf(bool firstFixed, bool firstA, const float* inL, const float* inR, const float* keyL,
                      const float* keyR, float* outL, float* outR, int first, int end, int blockFrames,
                      uint64_t quiet);
    template <bool Stereo, int Stages>
    uint64_t runOversampled(const LoopInstance& loop, const float* inL, const float* inR, const float* keyL,
                            const float* keyR, float* outL, float* outR, int first, int end, int blockFrames,
                            uint64_t quiet);
    // Frames first..end-1 one processFrame each: bypassed or switched out,
    // and the first frame of steady zeros that has no proof yet.
    template <bool Stereo>
    uint64_t framesOneByOne(const float* inL, const float* inR, const float* keyL, const float* keyR,
                            float* outL, float* outR, int first, int end, int blockFrames, uint64_t quiet);
    template <bool Stereo>
    uint64_t processFrames(const float* const* in, float* const* out, const float* const* key,
                           int keyChannels, int first, int end, int blockFrames, uint64_t silence);
};

}  // namespace VeskTarrow
