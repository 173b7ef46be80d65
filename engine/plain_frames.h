// The block loops without oversampling, one template per channel count on
// the traits type K of an instruction set (frames::Sse2Loops,
// frames::Avx2Loops): plain_sse2.cpp and plain_avx2.cpp build them, the
// latter for AVX2. Include it after engine_frames.h, and nothing else here.
#pragma once

#include "engine/engine_frames.h"

namespace VeskTarrow {

using namespace frames;

// compressFrames for stereo without oversampling, the two channels' work
// outside the model (input rule, high-pass, make-up, mix, output) in the
// two lanes of one register: each lane does the scalar arithmetic, so the
// bits are those of compressFrames. The model's two updates stay serial.
template <class K>
uint64_t Engine::stereoFrames(const float* inL, const float* inR, const float* keyL, const float* keyR,
                              float* outL, float* outR, int first, int end, int blockFrames, uint64_t quiet) {
    if (first >= end) return quiet;
    VeskTarrowModel::SourceDynamics d = dynamics;
    typename K::Lanes lanes(d);
    const __m128d makeup = _mm_set1_pd(makeupFactor);
    const __m128d wetShare = _mm_set1_pd(mix);
    const __m128d dryShare = _mm_set1_pd(1.0 - mix);
    const bool useKey = keyInUse;
    const bool steady = !hpf.running && !hpf.pendingChange;
    HpfSlot& slot = hpf.slots[hpf.active];
    const bool through = slot.identity;
    typename K::HpfPair sections(slot.sections[0], slot.sections[1]);
    double last = lastGain;
    __m128 heard = _mm_setzero_ps();  // the bits of every output pair, or-ed
    // One loop for each way through the high-pass (none, the active slot, a
    // change), so that each keeps only what it needs in registers.
    enum { kThrough, kFiltered, kChanging };
    auto frames = [&](auto way) {
        constexpr int kWay = decltype(way)::value;
        for (int i = first; i < end; ++i) {
            const __m128d x = sanitizePair(inL ? inL[i] : 0.0f, inR ? inR[i] : 0.0f);
            __m128d detector = x;
            if (useKey) detector = sanitizePair(keyL ? keyL[i] : 0.0f, keyR ? keyR[i] : 0.0f);
            __m128d h;
            if (kWay == kChanging) {
                hpf.beginFrame(blockFrames - i);
                const double hL = hpf.process(_mm_cvtsd_f64(detector), 0);
                const double hR = hpf.process(_mm_cvtsd_f64(_mm_unpackhi_pd(detector, detector)), 1);
                hpf.endFrame();
                h = _mm_setr_pd(hL, hR);
            } else {
                h = kWay == kThrough ? detector : sections.step(detector);
            }
            const __m128d g = updatePairOf(lanes, d, h);
            last = _mm_cvtsd_f64(_mm_unpackhi_pd(g, g));
            const __m128 o = _mm_cvtpd_ps(mixedPair(wetShare, wetPlainPair(makeup, g, x), dryShare, x));
            _mm_store_ss(outL + i, o);
            _mm_store_ss(outR + i, _mm_shuffle_ps(o, o, _MM_SHUFFLE(1, 1, 1, 1)));
            heard = _mm_or_ps(heard, o);
        }
    };
    if (!steady)
        frames(std::integral_constant<int, kChanging>{});
    else if (through)
        frames(std::integral_constant<int, kThrough>{});
    else
        frames(std::integral_constant<int, kFiltered>{});
    // an output is silent while every sample is +0 or -0
    const int loud = _mm_movemask_ps(
        _mm_cmpneq_ps(_mm_and_ps(heard, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))), _mm_setzero_ps()));
    if (loud & 1) quiet &= ~uint64_t(1);
    if (loud & 2) quiet &= ~uint64_t(2);
    if (steady) {
        sections.storeTo(slot.sections[0], slot.sections[1]);
        countChunks(first, end, blockFrames);
    }
    lanes.storeTo(d);
    finishRun(d, last, dryWrite);
    return quiet;
}

// compressFrames for mono without oversampling and with no high-pass change
// running or waiting: two frames at a time, one in each lane, for the work
// outside the model; the high-pass and the model see the frames in order.
template <class K>
uint64_t Engine::monoFrames(const float* in, const float* key, float* out, int first, int end,
                            int blockFrames, uint64_t quiet) {
    if (first >= end) return quiet;
    VeskTarrowModel::SourceDynamics d = dynamics;
    typename K::Lanes lanes(d);
    const __m128d makeup = _mm_set1_pd(makeupFactor);
    const __m128d wetShare = _mm_set1_pd(mix);
    const __m128d dryShare = _mm_set1_pd(1.0 - mix);
    const bool useKey = keyInUse;
    HpfSlot& slot = hpf.slots[hpf.active];
    const bool through = slot.identity;
    HpfSection section = slot.sections[0];
    double last = lastGain;
    __m128 heard = _mm_setzero_ps();
    auto pair = [&](float a, float b, float ka, float kb) __attribute__((always_inline)) {
        const __m128d x = sanitizePair(a, b);
        const __m128d detector = useKey ? sanitizePair(ka, kb) : x;
        double h0 = _mm_cvtsd_f64(detector);
        double h1 = _mm_cvtsd_f64(_mm_unpackhi_pd(detector, detector));
        if (!through) {
            h0 = section.step(h0);
            h1 = section.step(h1);
        }
        const __m128d g = updatePairOf(lanes, d, _mm_setr_pd(h0, h1));
        last = _mm_cvtsd_f64(_mm_unpackhi_pd(g, g));
        return _mm_cvtpd_ps(mixedPair(wetShare, wetPlainPair(makeup, g, x), dryShare, x));
    };
    int i = first;
    for (; i + 1 < end; i += 2) {
        const __m128 o =
            pair(in ? in[i] : 0.0f, in ? in[i + 1] : 0.0f, key ? key[i] : 0.0f, key ? key[i + 1] : 0.0f);
        _mm_storel_pi(reinterpret_cast<__m64*>(out + i), o);
        heard = _mm_or_ps(heard, o);
    }
    lanes.storeTo(d);
    if (i < end) {
        // the last frame of an odd count, alone
        double left = in ? sanitize(in[i]) : 0.0;
        double h = useKey ? (key ? sanitize(key[i]) : 0.0) : left;
        if (!through) h = section.step(h);
        double wet, unused;
        wetWithoutOversampling<false>(d, makeupFactor, h, h, left, left, wet, unused, last);
        const float l = static_cast<float>(mixed(mix, wet, 1.0 - mix, left));
        out[i] = l;
        heard = _mm_or_ps(heard, _mm_set_ss(l));
    }
    if (_mm_movemask_ps(_mm_cmpneq_ps(_mm_and_ps(heard, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))),
                                      _mm_setzero_ps())) &
        1)
        quiet &= ~uint64_t(1);
    slot.sections[0] = section;
    countChunks(first, end, blockFrames);
    finishRun(d, last, dryWrite);
    return quiet;
}

}  // namespace VeskTarrow
