// The oversampling block loop for a main whose detector is its main signal,
// on a CPU with AVX2. Its frames go through in segments: the whole segment
// up to the oversampled rate first, then the model's chain of updates over
// it, then the whole segment down. Apart from the model nothing in that path
// depends on an earlier output, so each filter stage works on eight
// successive outputs of a channel per register, and every lane gets the
// arithmetic of the stage's single step (evenSum's terms into the same
// partial sums in the same order), which keeps the bits of the
// frame-by-frame path.
#include <algorithm>

#include "engine/engine_frames.h"

namespace VeskTarrow {

using namespace frames;

VESK_BEGIN_AVX2

namespace {

using VeskTarrowTrueOS::Coefficients;

constexpr int kSegment = VeskTarrowTrueOS::AcrossHistories::kSegment;
constexpr int kHistory = VeskTarrowTrueOS::AcrossHistories::kHistory;
constexpr int kOddHistory = VeskTarrowTrueOS::AcrossHistories::kOddHistory;
constexpr int kPad = VeskTarrowTrueOS::AcrossHistories::kPad;

inline int roundedUp(int n) { return (n + 15) & ~15; }

inline void zeroPad(float* at) {
    _mm256_storeu_ps(at, _mm256_setzero_ps());
    _mm256_storeu_ps(at + 8, _mm256_setzero_ps());
}

// evenSum of 16 successive outputs per turn, for `count` outputs (a multiple
// of 16): output m's window is x[m] .. x[m + 2b + 1], oldest first. Term i
// goes to partial sum i mod 4 in order of i, and each sum is (s0 + s1) +
// (s2 + s3), lane by lane. emit(m, a, b) takes outputs m .. m + 7 and
// m + 8 .. m + 15.
template <class C, class Emit>
__attribute__((always_inline)) inline void sumsAcross(const float* x, const C& c, int count, Emit&& emit) {
    const int b = c.half;
    const int last = 2 * b + 1;
    for (int m = 0; m < count; m += 16) {
        const float* w = x + m;
        __m256 p0 = _mm256_setzero_ps(), p1 = p0, p2 = p0, p3 = p0;
        __m256 q0 = p0, q1 = p0, q2 = p0, q3 = p0;
        auto term = [&](int i, __m256& p, __m256& q) __attribute__((always_inline)) {
            const __m256 h = _mm256_broadcast_ss(c.taps + 2 * i);
            p = _mm256_add_ps(
                p, _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(w + i), _mm256_loadu_ps(w + last - i)), h));
            q = _mm256_add_ps(
                q, _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(w + 8 + i), _mm256_loadu_ps(w + 8 + last - i)),
                                 h));
        };
        int i = 0;
        for (; i + 3 <= b; i += 4) {
            term(i, p0, q0);
            term(i + 1, p1, q1);
            term(i + 2, p2, q2);
            term(i + 3, p3, q3);
        }
        if (i <= b) term(i, p0, q0);
        if (++i <= b) term(i, p1, q1);
        if (++i <= b) term(i, p2, q2);
        emit(m, _mm256_add_ps(_mm256_add_ps(p0, p1), _mm256_add_ps(p2, p3)),
             _mm256_add_ps(_mm256_add_ps(q0, q1), _mm256_add_ps(q2, q3)));
    }
}

// Eight first and eight second outputs of an interpolator, interleaved in
// time order to 16 samples at `to` (32-byte aligned), times `scale` (1, or 2
// for the next stage's doubled input: exact either way).
__attribute__((always_inline)) inline void interleaved(float* to, __m256 first, __m256 second, __m256 scale) {
    const __m256 lo = _mm256_unpacklo_ps(first, second), hi = _mm256_unpackhi_ps(first, second);
    _mm256_store_ps(to, _mm256_mul_ps(scale, _mm256_permute2f128_ps(lo, hi, 0x20)));
    _mm256_store_ps(to + 8, _mm256_mul_ps(scale, _mm256_permute2f128_ps(lo, hi, 0x31)));
}

// An interpolator stage over `count` inputs (rounded up to 16) of its doubled
// samples in `doubled` (new ones from kHistory, the window before them
// there): the outputs in time order at `to`, times scale.
template <class C>
__attribute__((always_inline)) inline void interpolateAcross(const float* doubled, const C& c, int count,
                                                             float* to, float scale) {
    const int window = 2 * c.half + 2;
    const float* x = doubled + kHistory - (window - 1);
    const __m256 centre = _mm256_set1_ps(c.taps[2 * c.half + 1]);
    const __m256 scaled = _mm256_set1_ps(scale);
    sumsAcross(
        x, c, roundedUp(count), [&](int m, __m256 a, __m256 b) __attribute__((always_inline)) {
            // the second output: window row b + 1 times the centre tap
            const __m256 ca = _mm256_mul_ps(_mm256_loadu_ps(x + m + c.half + 1), centre);
            const __m256 cb = _mm256_mul_ps(_mm256_loadu_ps(x + m + 8 + c.half + 1), centre);
            interleaved(to + 2 * m, a, ca, scaled);
            interleaved(to + 2 * m + 16, b, cb, scaled);
        });
}

// A decimator stage over `count` outputs (rounded up to 16): even-phase
// samples in `even` (new ones from kHistory), odd-phase ones in `odd` (from
// kOddHistory, each read b + 1 outputs late). emit(m, y) takes outputs
// m .. m + 7.
template <class C, class Emit>
__attribute__((always_inline)) inline void decimateAcross(const float* even, const float* odd, const C& c,
                                                          int count, Emit&& emit) {
    const int window = 2 * c.half + 2;
    const float* x = even + kHistory - (window - 1);
    const float* late = odd + kOddHistory - (c.half + 1);
    const __m256 centre = _mm256_set1_ps(c.taps[2 * c.half + 1]);
    sumsAcross(
        x, c, roundedUp(count), [&](int m, __m256 a, __m256 b) __attribute__((always_inline)) {
            emit(m, _mm256_add_ps(a, _mm256_mul_ps(_mm256_loadu_ps(late + m), centre)));
            emit(m + 8, _mm256_add_ps(b, _mm256_mul_ps(_mm256_loadu_ps(late + m + 8), centre)));
        });
}

// The last `keep` samples of a buffer whose `fresh` new ones start at `at`
// moved to just before it, for the next segment.
inline void keepLast(float* buffer, int at, int fresh, int keep) {
    std::memmove(buffer + at - keep, buffer + at + fresh - keep, sizeof(float) * static_cast<size_t>(keep));
}

// The stages of a segment, each for one channel.

// In: n samples of a channel (null: +0) sanitized, in double precision to
// dry, doubled for stage 0 to fresh (padded with zeros for the sums).
__attribute__((always_inline)) inline void takeIn(const float* from, int n, double* dry, float* fresh) {
    int k = 0;
    if (from) {
        for (; k + 4 <= n; k += 4) {
            const __m128 x = sanitizedFour(_mm_loadu_ps(from + k));
            _mm256_store_pd(dry + k, _mm256_cvtps_pd(x));
            _mm_storeu_ps(fresh + k, _mm_mul_ps(_mm_set1_ps(2.0f), x));
        }
    }
    for (; k < n; ++k) {
        const double x = from ? sanitize(from[k]) : 0.0;
        dry[k] = x;
        fresh[k] = 2.0f * static_cast<float>(x);
    }
    zeroPad(fresh + n);
}

// Up through both stages of a channel: stage 0's 2n outputs doubled into
// stage 1's input, its 4n outputs after the two of the alignment delay into
// model; align takes the last two.
// up0 and up1 are the channel's interpolator inputs of the two stages.
template <class C0, class C1>
__attribute__((always_inline)) inline void upTwoStages(float* up0, float* up1, const C0& c0, const C1& c1,
                                                       int n, float* model, float* align0, float* align1) {
    float* fresh1 = up1 + kHistory;
    interpolateAcross(up0, c0, n, fresh1, 2.0f);
    zeroPad(fresh1 + 2 * n);
    model[0] = *align0;
    model[1] = *align1;
    interpolateAcross(up1, c1, 2 * n, model + 2, 1.0f);
    *align0 = model[4 * n];
    *align1 = model[4 * n + 1];
}

// Stage 1 down for a channel: its 2n outputs are stage 0's even and odd
// phases; the histories keep their last windows.
template <class C1>
__attribute__((always_inline)) inline void downStageOne(VeskTarrowTrueOS::AcrossHistories& h, int c,
                                                        const C1& c1, int n, float* evenTo, float* oddTo) {
    const __m256i phases = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    float* even1 = h.even[1][c] + kHistory;
    float* odd1 = h.odd[1][c] + kOddHistory;
    zeroPad(even1 + 2 * n);
    zeroPad(odd1 + 2 * n);
    decimateAcross(
        h.even[1][c], h.odd[1][c], c1, 2 * n, [&](int m, __m256 y) __attribute__((always_inline)) {
            const __m256 split = _mm256_permutevar8x32_ps(y, phases);
            _mm_store_ps(evenTo + m / 2, _mm256_castps256_ps128(split));
            _mm_store_ps(oddTo + m / 2, _mm256_extractf128_ps(split, 1));
        });
    const int window1 = 2 * c1.half + 2;
    keepLast(h.up[1][c], kHistory, 2 * n, window1);
    keepLast(h.even[1][c], kHistory, 2 * n, window1);
    keepLast(h.odd[1][c], kOddHistory, 2 * n, c1.half + 1);
}

// Stage 0 down for a channel: its n outputs to wet.
template <class C0>
__attribute__((always_inline)) inline void downStageZero(VeskTarrowTrueOS::AcrossHistories& h, int c,
                                                         const C0& c0, int n, float* wet) {
    zeroPad(h.even[0][c] + kHistory + n);
    zeroPad(h.odd[0][c] + kOddHistory + n);
    decimateAcross(
        h.even[0][c], h.odd[0][c], c0,
        n, [&](int m, __m256 y) __attribute__((always_inline)) { _mm256_store_ps(wet + m, y); });
    const int window0 = 2 * c0.half + 2;
    keepLast(h.up[0][c], kHistory, n, window0);
    keepLast(h.even[0][c], kHistory, n, window0);
    keepLast(h.odd[0][c], kOddHistory, n, c0.half + 1);
}

// Out: the wet samples with make-up, mixed with the dry ones, to `to`; the
// bits of the outputs or-ed into heard.
__attribute__((always_inline)) inline void mixOut(float* to, const float* wet, const double* dry, int n,
                                                  double makeup, double mix, __m128i& heard) {
    const __m256d makeupLanes = _mm256_set1_pd(makeup);
    const __m256d wetShare = _mm256_set1_pd(mix);
    const __m256d dryShare = _mm256_set1_pd(1.0 - mix);
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d w = wetOversampledFour(makeupLanes, _mm_load_ps(wet + k));
        const __m128 o = _mm256_cvtpd_ps(mixedFour(wetShare, w, dryShare, _mm256_load_pd(dry + k)));
        _mm_storeu_ps(to + k, o);
        heard = _mm_or_si128(heard, _mm_castps_si128(o));
    }
    for (; k < n; ++k) {
        const float o = static_cast<float>(mixed(mix, wetOversampled(makeup, wet[k]), 1.0 - mix, dry[k]));
        to[k] = o;
        heard = _mm_or_si128(heard, _mm_castps_si128(_mm_set_ss(o)));
    }
}

}  // namespace

template <bool Stereo, int Stages, bool OwnDetector, int B1, int B0>
uint64_t Engine::acrossFrames(const float* inL, const float* inR, const float* keyL, const float* keyR,
                              float* outL, float* outR, int first, int end, int blockFrames, uint64_t quiet) {
    static_assert(Stages == 1 || Stages == 2, "one or two stages");
    constexpr int kChannels = Stereo ? 2 : 1;
    if (first >= end) return quiet;
    // the histories out from the run before (with the detector lanes as this
    // loop keeps them: chooseLoop takes the loop without them only where
    // they repeat the main lanes), or taken from the rings now
    VeskTarrowTrueOS::AcrossHistories& h = acrossHistories;
    if (h.out) h.holdDetector(OwnDetector, cascade);
    if (!h.out) {
        putFilterCopies();
        h.load(cascade, OwnDetector);
    }
    // OwnDetector: the detector is the key or the high-pass of the main
    // (steady: its active slot filters the whole run, in locals)
    const bool useKey = keyInUse;
    HpfSlot& slot = hpf.slots[hpf.active];
    const bool through = slot.identity;
    HpfSection section[2] = {slot.sections[0], slot.sections[1]};
    const float* const in[2] = {inL, inR};
    const float* const key[2] = {keyL, keyR};
    const bool pipelined = OwnDetector && !through;
    frames::HpfSectionsWide wide(section[0], section[1]);
    // Frame i of the block's detector (the key or the main, sanitized)
    // through the high-pass, doubled for stage 0 into place k of its input.
    auto detectorFrame = [&](int i, int k) __attribute__((always_inline)) {
        auto sample = [&](int c) __attribute__((always_inline)) {
            const float* from = useKey ? key[c] : in[c];
            return from ? sanitize(from[i]) : 0.0;
        };
        if (Stereo) {
            const double xl = sample(0), xr = sample(1);
            double yl = xl, yr = xr;
            if (!through) {
                const __m128d y = wide.step(_mm_setr_pd(xl, xr));
                yl = _mm_cvtsd_f64(y);
                yr = _mm_cvtsd_f64(_mm_unpackhi_pd(y, y));
            }
            h.upDetector[0][0][kHistory + k] = 2.0f * static_cast<float>(yl);
            h.upDetector[0][1][kHistory + k] = 2.0f * static_cast<float>(yr);
        } else {
            const double x = sample(0);
            h.upDetector[0][0][kHistory + k] = 2.0f * static_cast<float>(through ? x : section[0].step(x));
        }
    };
    bool ready = false;

    using Set0 = std::conditional_t<(B0 > 0), VeskTarrowTrueOS::FixedHalf<B0>, const Coefficients&>;
    using Set1 = std::conditional_t<(B1 > 0), VeskTarrowTrueOS::FixedHalf<B1>, const Coefficients&>;
    const Set0 c0{cascade.coefficients[0]};
    const Set1 c1{cascade.coefficients[1]};
    const int b0 = c0.half, b1 = c1.half;
    const int window0 = 2 * b0 + 2, window1 = 2 * b1 + 2;
    float* const out[2] = {outL, outR};
    float align[2][2] = {{h.align[0][0], h.align[0][1]}, {h.align[1][0], h.align[1][1]}};
    float alignDetector[2][2] = {{h.alignDetector[0][0], h.alignDetector[0][1]},
                                 {h.alignDetector[1][0], h.alignDetector[1][1]}};

    // per channel: the oversampled frames into the model (at 4x after the two
    // of the alignment delay), the last stage's outputs, the dry samples
    alignas(32) float modelFrames[kChannels][8 + 4 * kSegment + kPad];
    // the interpolator's outputs 32-byte aligned (at 4x after the delay's two)
    float* model[2] = {};
    for (int c = 0; c < kChannels; ++c) model[c] = modelFrames[c] + (Stages == 2 ? 6 : 8);
    // the detector's oversampled frames the same way (OwnDetector), else the main's
    alignas(32) float detectorFrames[OwnDetector ? kChannels : 1][8 + 4 * kSegment + kPad];
    float* detector[2] = {model[0], model[1]};
    if (OwnDetector)
        for (int c = 0; c < kChannels; ++c) detector[c] = detectorFrames[c] + (Stages == 2 ? 6 : 8);
    alignas(32) float wet[kChannels][kSegment];
    alignas(32) double dry[kChannels][kSegment];

    VeskTarrowModel::SourceDynamics d = dynamics;
    VeskTarrowModel::EnvelopeLanes lanes(d);
    __m128d lastPair = _mm_set1_pd(lastGain);
    int32_t write = dryWrite;
    const int32_t latency = latencySamples;
    __m128i heard[2] = {_mm_setzero_si128(), _mm_setzero_si128()};

    // The model's updates over `count` oversampled frames (an even number)
    // as the frame loops take them: in mono two successive frames at a time,
    // in stereo left and right of a frame. The frames times their gains go
    // to the even and odd phases of the decimators.
    // beside(k) runs in turn k, for work of its own chain (the next
    // segment's high-pass) that overlaps the model's.
    auto gains = [&](int count, float* const* even, float* const* odd, auto&& beside)
        __attribute__((always_inline)) {
        for (int k = 0; k < count / 2; ++k) {
            beside(k);
            if (Stereo) {
                for (int phase = 0; phase < 2; ++phase) {
                    const int t = 2 * k + phase;
                    const __m128 pair = _mm_unpacklo_ps(_mm_load_ss(model[0] + t), _mm_load_ss(model[1] + t));
                    const __m128 sensed = OwnDetector ? _mm_unpacklo_ps(_mm_load_ss(detector[0] + t),
                                                                        _mm_load_ss(detector[1] + t))
                                                      : pair;
                    const __m128d g =
                        lanes.updatePair(d, VeskTarrowModel::EnvelopeLanes::magnitudesOf(sensed));
                    const __m128 y = _mm_mul_ps(pair, _mm_cvtpd_ps(g));
                    float* const* to = phase == 0 ? even : odd;
                    _mm_store_ss(to[0] + k, y);
                    _mm_store_ss(to[1] + k, _mm_movehdup_ps(y));
                    lastPair = g;
                }
            } else {
                const __m128 pair =
                    _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(model[0] + 2 * k)));
                const __m128 sensed =
                    OwnDetector ? _mm_castsi128_ps(
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(detector[0] + 2 * k)))
                                : pair;
                const __m128d g = lanes.updatePair(d, VeskTarrowModel::EnvelopeLanes::magnitudesOf(sensed));
                const __m128 y = _mm_mul_ps(pair, _mm_cvtpd_ps(g));
                _mm_store_ss(even[0] + k, y);
                _mm_store_ss(odd[0] + k, _mm_movehdup_ps(y));
                lastPair = g;
            }
        }
    };

    for (int j = first; j < end;) {
        const int n = std::min(kSegment, end - j);
        for (int c = 0; c < kChannels; ++c)
            takeIn(in[c] ? in[c] + j : nullptr, n, dry[c], h.up[0][c] + kHistory);
        if (OwnDetector) {
            if (through) {
                // the key (or the main) as it is: four samples at a time
                for (int c = 0; c < kChannels; ++c) {
                    const float* from = useKey ? key[c] : in[c];
                    float* fresh = h.upDetector[0][c] + kHistory;
                    int k = 0;
                    if (from)
                        for (; k + 4 <= n; k += 4)
                            _mm_storeu_ps(fresh + k, _mm_mul_ps(_mm_set1_ps(2.0f),
                                                                sanitizedFour(_mm_loadu_ps(from + j + k))));
                    for (; k < n; ++k)
                        fresh[k] = 2.0f * static_cast<float>(from ? sanitize(from[j + k]) : 0.0);
                }
            } else if (!ready) {
                for (int k = 0; k < n; ++k) detectorFrame(j + k, k);
            }
            for (int c = 0; c < kChannels; ++c) zeroPad(h.upDetector[0][c] + kHistory + n);
        }
        // the next segment's detector frames go through the high-pass in the
        // turns of this one's model updates (after its inputs moved on)
        const int next = pipelined ? std::min(kSegment, end - (j + n)) : 0;
        auto besideModel = [&](int k) __attribute__((always_inline)) {
            const int f = Stages == 1 ? k : k >> 1;
            if (f < next && (Stages == 1 || (k & 1) == 0)) detectorFrame(j + n + f, f);
        };
        ready = next > 0;

        // up, through the model, stage 1 down
        float* even0[2] = {h.even[0][0] + kHistory, h.even[0][1] + kHistory};
        float* odd0[2] = {h.odd[0][0] + kOddHistory, h.odd[0][1] + kOddHistory};
        if (Stages == 1) {
            for (int c = 0; c < kChannels; ++c) {
                interpolateAcross(h.up[0][c], c0, n, model[c], 1.0f);
                if (OwnDetector) {
                    interpolateAcross(h.upDetector[0][c], c0, n, detector[c], 1.0f);
                    keepLast(h.upDetector[0][c], kHistory, n, window0);
                }
            }
            gains(2 * n, even0, odd0, besideModel);
        } else {
            for (int c = 0; c < kChannels; ++c) {
                upTwoStages(h.up[0][c], h.up[1][c], c0, c1, n, model[c], &align[0][c], &align[1][c]);
                if (OwnDetector) {
                    upTwoStages(h.upDetector[0][c], h.upDetector[1][c], c0, c1, n, detector[c],
                                &alignDetector[0][c], &alignDetector[1][c]);
                    keepLast(h.upDetector[0][c], kHistory, n, window0);
                    keepLast(h.upDetector[1][c], kHistory, 2 * n, window1);
                }
            }
            float* even1[2] = {h.even[1][0] + kHistory, h.even[1][1] + kHistory};
            float* odd1[2] = {h.odd[1][0] + kOddHistory, h.odd[1][1] + kOddHistory};
            gains(4 * n, even1, odd1, besideModel);
            for (int c = 0; c < kChannels; ++c) downStageOne(h, c, c1, n, even0[c], odd0[c]);
        }
        for (int c = 0; c < kChannels; ++c) downStageZero(h, c, c0, n, wet[c]);

        // the dry delay, a frame at a time (in mono the sample in both lanes,
        // as the frame path keeps it)
        if (latency > 0) {
            for (int k = 0; k < n; ++k) {
                double l = dry[0][k], r = dry[kChannels - 1][k];
                delayDry(dryDelay, write, latency, l, r, dry[0][k], r);
                if (Stereo) dry[kChannels - 1][k] = r;
            }
        }
        for (int c = 0; c < kChannels; ++c)
            mixOut(out[c] + j, wet[c], dry[c], n, makeupFactor, mix, heard[c]);
        j += n;
    }

    // the histories stay out for the next run
    const int frames = end - first;
    h.taken[0] = (h.taken[0] + frames % window0) % window0;
    if (Stages == 2) {
        h.taken[1] = (h.taken[1] + (2 * frames) % window1) % window1;
        for (int k = 0; k < 2; ++k)
            for (int c = 0; c < kChannels; ++c) {
                h.align[k][c] = align[k][c];
                h.alignDetector[k][c] = alignDetector[k][c];
            }
    }

    // an output is silent while every sample is +0 or -0
    for (int c = 0; c < kChannels; ++c) {
        const __m128i magnitude = _mm_and_si128(heard[c], _mm_set1_epi32(0x7fffffff));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(magnitude, _mm_setzero_si128())) != 0xffff)
            quiet &= ~(uint64_t(1) << c);
    }
    // the high-pass is steady: its sections and the chunk count
    if (pipelined) {
        if (Stereo)
            wide.storeTo(slot.sections[0], slot.sections[1]);
        else
            slot.sections[0] = section[0];
    }
    countChunks(first, end, blockFrames);
    lanes.storeTo(d);
    finishRun(d, _mm_cvtsd_f64(_mm_unpackhi_pd(lastPair, lastPair)), write);
    return quiet;
}

// the instances processFrames takes: the second set's order fixed at
// kFixedSecondHalf or read, the first's fixed at either of
// kFixedFirstHalves or read
#define VESK_ACROSS(Stereo, Stages, Own, B1, B0)                         \
    template uint64_t Engine::acrossFrames<Stereo, Stages, Own, B1, B0>( \
        const float*, const float*, const float*, const float*, float*, float*, int, int, int, uint64_t);
#define VESK_ACROSS_BOTH(Stages, B1, B0)      \
    VESK_ACROSS(false, Stages, false, B1, B0) \
    VESK_ACROSS(true, Stages, false, B1, B0)  \
    VESK_ACROSS(false, Stages, true, B1, B0) VESK_ACROSS(true, Stages, true, B1, B0)
VESK_ACROSS_BOTH(1, 0, 0)
VESK_ACROSS_BOTH(1, 0, kFixedFirstHalves[0])
VESK_ACROSS_BOTH(1, 0, kFixedFirstHalves[1])
VESK_ACROSS_BOTH(2, 0, 0)
VESK_ACROSS_BOTH(2, kFixedSecondHalf, kFixedFirstHalves[0])
VESK_ACROSS_BOTH(2, kFixedSecondHalf, kFixedFirstHalves[1])
#undef VESK_ACROSS_BOTH
#undef VESK_ACROSS
VESK_END_AVX2

}  // namespace VeskTarrow
