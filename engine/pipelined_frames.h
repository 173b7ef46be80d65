// The software-pipelined block loop for factor 2 and 4, on the traits type
// K of an instruction set (frames::Sse2Loops, frames::Avx2Loops):
// pipelined_sse2.cpp and pipelined_avx2.cpp build it, the latter for AVX2.
// Include it after engine_frames.h, and nothing else here.
#pragma once

#include "engine/engine_frames.h"

namespace VeskTarrow {

using namespace frames;

// One run of the pipelined loop: its state and its stages (take in, second
// stage up, gain, frame out), made on the stack by Engine::pipelinedFrames.
// Every stage inlines into the loop, so that the state stays in registers
// as the loop's locals would.
//
// DetectorIsMain: the detector is the main signal and the interpolator rings'
// detector lanes repeat their main lanes (detectorRepeatsMain). In stereo the
// main lanes alone then go up and are copied; in both the main samples go up
// two at a time (two frames at stage 0, a frame's two samples at stage 1),
// and in mono they are copied to the detector lane.
template <class K, bool Stereo, int Stages, bool DetectorIsMain, int B1, int B0>
struct PipelinedRun {
    static_assert(Stages == 1 || Stages == 2, "one or two stages");
    static constexpr int kCount = Stages == 1 ? 2 : 4;  // oversampled frames per frame
    static constexpr int kPairLanes = Stereo ? 2 : 1;
    static constexpr bool kMainUp = Stereo && DetectorIsMain;
    static constexpr bool kTimeUp = DetectorIsMain;
    // with the detector the main signal, a frame's two stage-1 inputs go up
    // at once
    static constexpr bool kPairedUp1 = DetectorIsMain && Stages == 2;
    // in mono with the lanes, two successive oversampled frames' updates at
    // once (gainTwo)
    static constexpr bool kMonoPairs = !Stereo && K::kLaneModel;
    // the sets, seen with their orders fixed where B0 and B1 give them
    using Set0 =
        std::conditional_t<(B0 > 0), VeskTarrowTrueOS::FixedHalf<B0>, const VeskTarrowTrueOS::Coefficients&>;
    using Set1 =
        std::conditional_t<(B1 > 0), VeskTarrowTrueOS::FixedHalf<B1>, const VeskTarrowTrueOS::Coefficients&>;

    Engine& e;
    const float* const inL;
    const float* const inR;
    const float* const keyL;
    const float* const keyR;
    float* const outL;
    float* const outR;
    const int first, end, blockFrames;

    // Locals of pipelinedFrames whose addresses the kernels take, so that the
    // run's own state never escapes and stays in registers.
    VeskTarrowModel::SourceDynamics& d;
    typename K::Lanes& lanes;
    double last;
    int32_t write;
    const int32_t latency;
    const bool useKey;
    // as in compressFrames: a steady high-pass in locals
    const bool steady;
    HpfSlot& slot;
    const bool through;
    HpfSection& sectionL;
    HpfSection& sectionR;
    VeskTarrowTrueOS::StageState& s0;
    VeskTarrowTrueOS::StageState& s1;
    const Set0& c0;
    const Set1& c1;
    // The paired copies of the rings, out from the run before or taken out
    // now; a loop without the detector the main signal runs its
    // interpolators on the rings.
    VeskTarrowTrueOS::PairedStages<kPairLanes>& copies;
    VeskTarrowTrueOS::PairedInterpolator<kPairLanes>& up0;
    VeskTarrowTrueOS::PairedInterpolator<kPairLanes>& up1;
    // The frames go down in pairs: the two stage-1 decimations of a frame at
    // once, and the stage-0 ones of two frames (frame j - 1 waits in held).
    VeskTarrowTrueOS::PairedDecimator<kPairLanes>& pairs0;
    VeskTarrowTrueOS::PairedDecimator<kPairLanes>& pairs1;
    // In stereo the two channels share the lanes of one register outside
    // the filters' kernels.
    typename K::HpfPair& sections;

    // take in
    bool up0Paired = kTimeUp;  // false once stage 0 went back to its ring for a last frame alone
    bool ahead = false;        // frame j + 1's stage-0 output came with frame j's
    __m128 aheadEven = _mm_setzero_ps(), aheadOdd = _mm_setzero_ps();
    __m128d aheadDry = _mm_setzero_pd();
    // second stage up
    __m128 align0, align1;
    // frame out
    const __m128d makeupPair, wetPair, dryPair;
    __m128 heard = _mm_setzero_ps();
    bool holding = false;
    // frame j - 1's stage-0 samples: in stereo even left, even right, odd
    // left, odd right; in mono even, odd
    __m128 held = _mm_setzero_ps();
    __m128d heldDry = _mm_setzero_pd();

    __attribute__((always_inline))
    PipelinedRun(Engine& engine, VeskTarrowModel::SourceDynamics& d_, typename K::Lanes& lanes_,
                 HpfSection& sectionL_, HpfSection& sectionR_, typename K::HpfPair& sections_,
                 const Set0& c0_, const Set1& c1_, const float* inL_, const float* inR_, const float* keyL_,
                 const float* keyR_, float* outL_, float* outR_, int first_, int end_, int blockFrames_)
        : e(engine),
          inL(inL_),
          inR(inR_),
          keyL(keyL_),
          keyR(keyR_),
          outL(outL_),
          outR(outR_),
          first(first_),
          end(end_),
          blockFrames(blockFrames_),
          d(d_),
          lanes(lanes_),
          last(engine.lastGain),
          write(engine.dryWrite),
          latency(engine.latencySamples),
          useKey(engine.keyInUse),
          steady(!engine.hpf.running && !engine.hpf.pendingChange),
          slot(engine.hpf.slots[engine.hpf.active]),
          through(slot.identity),
          sectionL(sectionL_),
          sectionR(sectionR_),
          s0(engine.cascade.state[0]),
          s1(engine.cascade.state[1]),
          c0(c0_),
          c1(c1_),
          copies(engine.paired.template as<kPairLanes>()),
          up0(copies.up[0]),
          up1(copies.up[1]),
          pairs0(copies.down[0]),
          pairs1(copies.down[1]),
          sections(sections_),
          makeupPair(_mm_set1_pd(engine.makeupFactor)),
          wetPair(_mm_set1_pd(engine.mix)),
          dryPair(_mm_set1_pd(1.0 - engine.mix)) {
        if (!DetectorIsMain) {
            e.paired.putUp(s0, e.cascade.coefficients[0], 0);
            e.paired.putUp(s1, e.cascade.coefficients[1], 1);
        }
        if (kTimeUp && !e.paired.upOut[0]) {
            if (kMainUp) s0.foldUp(2 * (2 * c0.half + 2));
            up0.load(s0, c0);
        }
        if (kPairedUp1 && !e.paired.upOut[1]) {
            if (kMainUp) s1.foldUp(2 * (2 * c1.half + 2));
            up1.load(s1, c1);
        }
        align0 = _mm_load_ps(e.cascade.align[0]);
        align1 = _mm_load_ps(e.cascade.align[1]);
        if (!e.paired.downOut[0]) pairs0.load(s0, c0);
        if (Stages == 2 && !e.paired.downOut[1]) pairs1.load(s1, c1);
    }

    // --- take in: frame j's sanitized samples, dry delay, high-pass (its
    // whole frame, chunk count included), first interpolation stage

    // A frame's main pair through the dry delay: the pair `latency` frames
    // older (delayDry's step in one register).
    __attribute__((always_inline)) __m128d delayed(__m128d x) {
        if (latency <= 0) return x;
        const int32_t p = write & (kDryRing - 1);
        _mm_storeu_pd(e.dryDelay[p], x);
        write = (p + 1) & (kDryRing - 1);
        return _mm_loadu_pd(e.dryDelay[delayedPosition(p, latency)]);
    }
    // Frame j's sanitized main samples (in mono the sample in both lanes),
    // its dry pair to dry.
    __attribute__((always_inline)) __m128d mainIn(int j, __m128d& dry) {
        const __m128d x = Stereo ? sanitizePair(inL ? inL[j] : 0.0f, inR ? inR[j] : 0.0f)
                                 : _mm_set1_pd(inL ? sanitize(inL[j]) : 0.0);
        dry = delayed(x);
        return x;
    }
    // With the detector the main signal the loop's oversampled frames carry
    // the main samples alone: lanes 0 and 1 in stereo, lane 0 in mono (the
    // other lanes are not read), and the model reads its detector there. The
    // alignment delay is written back in the frames' full form.
    __attribute__((always_inline)) static __m128 secondOfPair(__m128 v) {
        return Stereo ? _mm_movehl_ps(v, v) : _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    }
    // With the detector the main signal: frames j and j + 1 up at once, or
    // the second of them from the turn before.
    __attribute__((always_inline)) void takeInMain(int j, __m128& h0, __m128& h1, __m128d& dry) {
        if (ahead) {
            h0 = aheadEven;
            h1 = aheadOdd;
            dry = aheadDry;
            ahead = false;
            return;
        }
        // in stereo their main pairs, in mono their main samples, sanitized
        // together (frame j in first: the dry delay's order)
        if (j + 1 < end) {
            __m128 both;
            if (Stereo) {
                const __m128d x0 = mainIn(j, dry), x1 = mainIn(j + 1, aheadDry);
                both = _mm_movelh_ps(_mm_cvtpd_ps(x0), _mm_cvtpd_ps(x1));
            } else {
                const __m128d x = sanitizePair(inL ? inL[j] : 0.0f, inL ? inL[j + 1] : 0.0f);
                dry = delayed(_mm_unpacklo_pd(x, x));
                aheadDry = delayed(_mm_unpackhi_pd(x, x));
                both = _mm_cvtpd_ps(x);
            }
            __m128 even, odd;
            K::interpolatePair(up0, c0, both, even, odd);
            h0 = even;
            h1 = odd;
            aheadEven = secondOfPair(even);
            aheadOdd = secondOfPair(odd);
            ahead = true;
        } else {
            const __m128d x0 = mainIn(j, dry);
            up0.store(s0, c0);
            e.paired.upOut[0] = false;
            up0Paired = false;
            K::interpolateMono(s0, c0, _mm_cvtpd_ps(x0), h0, h1);
        }
    }
    __attribute__((always_inline)) void takeIn(int j, __m128& h0, __m128& h1, __m128d& dry) {
        if (kTimeUp) {
            takeInMain(j, h0, h1, dry);
            return;
        }
        const __m128d x = mainIn(j, dry);
        __m128d detector = x;
        if (useKey) {
            detector = Stereo ? sanitizePair(keyL ? keyL[j] : 0.0f, keyR ? keyR[j] : 0.0f)
                              : _mm_set_sd(keyL ? sanitize(keyL[j]) : 0.0);
        }
        __m128d h;
        if (steady) {
            if (through)
                h = detector;
            else if (Stereo)
                h = sections.step(detector);
            else
                h = _mm_set_sd(sectionL.step(_mm_cvtsd_f64(detector)));
        } else {
            e.hpf.beginFrame(blockFrames - j);
            const double hL = e.hpf.process(_mm_cvtsd_f64(detector), 0);
            const double hR =
                Stereo ? e.hpf.process(_mm_cvtsd_f64(_mm_unpackhi_pd(detector, detector)), 1) : 0.0;
            e.hpf.endFrame();
            h = _mm_setr_pd(hL, hR);
        }
        // main left and right, detector left and right; in mono main,
        // detector, 0, 0
        if (kMainUp) {
            K::interpolateMono(s0, c0, _mm_cvtpd_ps(x), h0, h1);
        } else if (Stereo) {
            K::interpolate(s0, c0, _mm_movelh_ps(_mm_cvtpd_ps(x), _mm_cvtpd_ps(h)), h0, h1);
        } else {
            K::interpolateMono(s0, c0, _mm_cvtpd_ps(_mm_unpacklo_pd(x, h)), h0, h1);
        }
    }

    // --- second stage up and the alignment delay

    __attribute__((always_inline)) void secondUp(__m128 h, __m128& a, __m128& b) {
        if (Stereo) {
            K::interpolate(s1, c1, h, a, b);
        } else {
            K::interpolateMono(s1, c1, h, a, b);
        }
    }
    // with the detector the main signal: both of a frame's stage-1 inputs at
    // once, to its four oversampled frames
    __attribute__((always_inline)) void secondUpBoth(__m128 h0, __m128 h1, __m128* f) {
        __m128 even, odd;
        if (Stereo)
            K::interpolatePair(up1, c1, _mm_movelh_ps(h0, h1), even, odd);
        else
            K::interpolatePair(up1, c1, _mm_unpacklo_ps(h0, h1), even, odd);
        f[0] = even;
        f[1] = odd;
        f[2] = secondOfPair(even);
        f[3] = secondOfPair(odd);
    }
    __attribute__((always_inline)) void alignFour(__m128* f) {
        const __m128 a0 = align0, a1 = align1;
        align0 = f[2];
        align1 = f[3];
        f[3] = f[1];
        f[2] = f[0];
        f[1] = a1;
        f[0] = a0;
    }
    // A frame's stage-0 outputs h0, h1 to its oversampled frames f.
    __attribute__((always_inline)) void upToFrames(__m128 h0, __m128 h1, __m128* f) {
        if (Stages == 1) {
            f[0] = h0;
            f[1] = h1;
            return;
        }
        if (kPairedUp1) {
            secondUpBoth(h0, h1, f);
        } else {
            secondUp(h0, f[0], f[1]);
            secondUp(h1, f[2], f[3]);
        }
        alignFour(f);
    }

    // --- gain: the model's updates for one oversampled frame, left then
    // right (in mono the detector is lane 1; with the detector the main
    // signal, the main lanes)

    __attribute__((always_inline)) __m128 gain(__m128 v) {
        if (Stereo) {
            const __m128 detector = DetectorIsMain ? v : _mm_movehl_ps(v, v);
            const __m128d g = updatePairOf(lanes, d, detector);
            last = _mm_cvtsd_f64(_mm_unpackhi_pd(g, g));
            return _mm_mul_ps(v, _mm_movelh_ps(_mm_cvtpd_ps(g), _mm_set1_ps(1.0f)));
        }
        const __m128 detector = DetectorIsMain ? v : _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
        last = updateOf(lanes, d, detector);
        return _mm_mul_ps(v, _mm_setr_ps(static_cast<float>(last), 1.0f, 1.0f, 1.0f));
    }
    // frames a and b in time order
    __attribute__((always_inline)) void gainTwo(__m128& a, __m128& b) {
        if constexpr (kMonoPairs) {
            const __m128 da = DetectorIsMain ? a : _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 1, 1, 1));
            const __m128 db = DetectorIsMain ? b : _mm_shuffle_ps(b, b, _MM_SHUFFLE(1, 1, 1, 1));
            const __m128d g = updatePairOf(lanes, d, _mm_unpacklo_ps(da, db));
            last = _mm_cvtsd_f64(_mm_unpackhi_pd(g, g));
            const __m128 gf = _mm_cvtpd_ps(g);
            const __m128 ones = _mm_set1_ps(1.0f);
            a = _mm_mul_ps(a, _mm_move_ss(ones, gf));
            b = _mm_mul_ps(b, _mm_move_ss(ones, _mm_shuffle_ps(gf, gf, _MM_SHUFFLE(1, 1, 1, 1))));
        } else {
            a = gain(a);
            b = gain(b);
        }
    }

    // --- frame out: decimation, make-up, mix with the dry pair

    __attribute__((always_inline)) __m128 mixOf(__m128 o, __m128d dry) const {
        return _mm_cvtpd_ps(mixedPair(wetPair, wetOversampledPair(makeupPair, o), dryPair, dry));
    }
    __attribute__((always_inline)) void frameOut(int j, const __m128* f, __m128d dry) {
        __m128 down;
        if (Stereo) {
            if (Stages == 1)
                down = _mm_movelh_ps(f[0], f[1]);
            else  // the frame's two stage-1 outputs at once
                down = K::decimatePair(pairs1, c1, _mm_movelh_ps(f[0], f[2]), _mm_movelh_ps(f[1], f[3]));
        } else {
            if (Stages == 1)
                down = _mm_unpacklo_ps(f[0], f[1]);
            else
                down = K::decimatePair(pairs1, c1, _mm_unpacklo_ps(f[0], f[2]), _mm_unpacklo_ps(f[1], f[3]));
        }
        if (!holding) {
            held = down;
            heldDry = dry;
            holding = true;
            return;
        }
        holding = false;
        if (Stereo) {
            // frames j - 1 and j: left, right, left, right
            const __m128 o =
                K::decimatePair(pairs0, c0, _mm_movelh_ps(held, down), _mm_movehl_ps(down, held));
            const __m128 mixed = _mm_movelh_ps(mixOf(o, heldDry), mixOf(_mm_movehl_ps(o, o), dry));
            _mm_storel_pi(reinterpret_cast<__m64*>(outL + j - 1),
                          _mm_shuffle_ps(mixed, mixed, _MM_SHUFFLE(3, 1, 2, 0)));
            _mm_storel_pi(reinterpret_cast<__m64*>(outR + j - 1),
                          _mm_shuffle_ps(mixed, mixed, _MM_SHUFFLE(2, 0, 3, 1)));
            heard = _mm_or_ps(heard, _mm_or_ps(mixed, _mm_movehl_ps(mixed, mixed)));
            return;
        }
        const __m128 both = _mm_unpacklo_ps(held, down);  // even j - 1, even j, odd j - 1, odd j
        const __m128 o = K::decimatePair(pairs0, c0, both, _mm_movehl_ps(both, both));
        const __m128 mixed = mixOf(o, _mm_unpacklo_pd(heldDry, dry));
        _mm_storel_pi(reinterpret_cast<__m64*>(outL + j - 1), mixed);
        heard = _mm_or_ps(heard, _mm_movelh_ps(mixed, _mm_setzero_ps()));
    }

    // --- the loop

    // Every frame: while the model runs frame i, frame i + 1 goes up and
    // frame i - 1 down; the loop takes two frames per turn, so that the frame
    // that brings a pair up (or down) and the one that finds it ready each
    // see their own branch of takeIn and frameOut.
    __attribute__((always_inline)) void frames() {
        __m128 cur[4], next[4] = {}, prev[4] = {};
        __m128d dryCur, dryNext = _mm_setzero_pd(), dryPrev = _mm_setzero_pd();
        {
            __m128 h0, h1;
            takeIn(first, h0, h1, dryCur);
            upToFrames(h0, h1, cur);
        }
        auto step = [&](int i) __attribute__((always_inline)) {
            const bool more = i + 1 < end;
            const bool back = i > first;
            __m128 h0 = _mm_setzero_ps(), h1 = _mm_setzero_ps();
            if (kMonoPairs) {
                gainTwo(cur[0], cur[1]);
            } else {
                cur[0] = gain(cur[0]);
            }
            if (more) takeIn(i + 1, h0, h1, dryNext);
            if (!kMonoPairs) cur[1] = gain(cur[1]);
            if (Stages == 1) {
                if (more) {
                    next[0] = h0;
                    next[1] = h1;
                }
                if (back) frameOut(i - 1, prev, dryPrev);
            } else {
                if (more) {
                    if (kPairedUp1)
                        secondUpBoth(h0, h1, next);
                    else
                        secondUp(h0, next[0], next[1]);
                }
                if (kMonoPairs)
                    gainTwo(cur[2], cur[3]);
                else
                    cur[2] = gain(cur[2]);
                if (more) {
                    if (!kPairedUp1) secondUp(h1, next[2], next[3]);
                    alignFour(next);
                }
                if (back) frameOut(i - 1, prev, dryPrev);
                if (!kMonoPairs) cur[3] = gain(cur[3]);
            }
            for (int f = 0; f < kCount; ++f) {
                prev[f] = cur[f];
                cur[f] = next[f];
            }
            dryPrev = dryCur;
            dryCur = dryNext;
        };
        int i = first;
        for (; i + 1 < end; i += 2) {
            step(i);
            step(i + 1);
        }
        if (i < end) step(i);
        // the last frame down
        frameOut(end - 1, prev, dryPrev);
    }

    // After the loop: the copies stay out for the next run; a frame left
    // without a partner goes down alone, on stage 0's ring; the alignment
    // delay and the rings the loop worked on directly take their state.
    __attribute__((always_inline)) void putBack() {
        if (Stages == 2) {
            pairs1.bound(c1);
            e.paired.downOut[1] = true;
        }
        pairs0.bound(c0);
        e.paired.downOut[0] = true;
        if (holding) {
            e.paired.putDown(s0, e.cascade.coefficients[0], 0);
            const __m128 zero = _mm_setzero_ps();
            const __m128 even = Stereo ? _mm_movelh_ps(held, zero) : _mm_move_ss(zero, held);
            const __m128 odd = Stereo
                                   ? _mm_movehl_ps(zero, held)
                                   : _mm_move_ss(zero, _mm_shuffle_ps(held, held, _MM_SHUFFLE(1, 1, 1, 1)));
            const __m128 mixed = mixOf(K::decimate(s0, c0, even, odd), heldDry);
            _mm_store_ss(outL + end - 1, mixed);
            if (Stereo) _mm_store_ss(outR + end - 1, _mm_shuffle_ps(mixed, mixed, _MM_SHUFFLE(1, 1, 1, 1)));
            heard = _mm_or_ps(heard, Stereo ? _mm_movelh_ps(mixed, zero) : _mm_move_ss(zero, mixed));
        }
        if (Stages == 2) {
            if (DetectorIsMain) {
                // the full frames: main lanes twice in stereo, (main, main, 0, 0) in mono
                const __m128 zero = _mm_setzero_ps();
                align0 = Stereo ? _mm_movelh_ps(align0, align0)
                                : _mm_movelh_ps(_mm_unpacklo_ps(align0, align0), zero);
                align1 = Stereo ? _mm_movelh_ps(align1, align1)
                                : _mm_movelh_ps(_mm_unpacklo_ps(align1, align1), zero);
            }
            _mm_store_ps(e.cascade.align[0], align0);
            _mm_store_ps(e.cascade.align[1], align1);
        }
        if (kTimeUp) {
            if (up0Paired) {
                up0.bound(c0);
                e.paired.upOut[0] = true;
            } else if (kMainUp) {
                s0.unfoldUp(2 * (2 * c0.half + 2));
            }
        }
        if (kPairedUp1) {
            up1.bound(c1);
            e.paired.upOut[1] = true;
        }
        if (steady) {
            if (Stereo) {
                sections.storeTo(slot.sections[0], slot.sections[1]);
            } else {
                slot.sections[0] = sectionL;
            }
        }
        lanes.storeTo(d);
    }

    // The silence mask after the run: an output is silent while every
    // sample is +0 or -0.
    uint64_t quietAfter(uint64_t quiet) const {
        const int loud = _mm_movemask_ps(
            _mm_cmpneq_ps(_mm_and_ps(heard, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))), _mm_setzero_ps()));
        if (loud & (Stereo ? 1 : 3)) quiet &= ~uint64_t(1);
        if (Stereo && (loud & 2)) quiet &= ~uint64_t(2);
        return quiet;
    }
};

template <class K, bool Stereo, int Stages, bool DetectorIsMain, int B1, int B0>
uint64_t Engine::pipelinedFrames(const float* inL, const float* inR, const float* keyL, const float* keyR,
                                 float* outL, float* outR, int first, int end, int blockFrames,
                                 uint64_t quiet) {
    if (first >= end) return quiet;
    using Run = PipelinedRun<K, Stereo, Stages, DetectorIsMain, B1, B0>;
    VeskTarrowModel::SourceDynamics d = dynamics;
    typename K::Lanes lanes(d);
    HpfSlot& slot = hpf.slots[hpf.active];
    HpfSection sectionL = slot.sections[0], sectionR = slot.sections[1];
    typename K::HpfPair sections(sectionL, sectionR);
    const typename Run::Set0 c0{cascade.coefficients[0]};
    const typename Run::Set1 c1{cascade.coefficients[1]};
    Run run(*this, d, lanes, sectionL, sectionR, sections, c0, c1, inL, inR, keyL, keyR, outL, outR, first,
            end, blockFrames);
    run.frames();
    run.putBack();
    if (run.steady) countChunks(first, end, blockFrames);
    finishRun(d, run.last, run.write);
    return run.quietAfter(quiet);
}

}  // namespace VeskTarrow
