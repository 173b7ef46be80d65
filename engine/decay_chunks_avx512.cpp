// The envelopes' bulk steps of a chunk built for AVX-512F: eight steps a
// vector.
#include "engine/simd.h"

VESK_BEGIN_AVX512
#include "engine/decay_chunks.h"

namespace VeskTarrow {
namespace {

struct DecayAvx512 {
    using Vector = __m512d;
    using Out = __mmask8;  // a set bit for a marked lane
    static constexpr int group = 4;
    static constexpr int width = 8;

    __attribute__((always_inline)) static Vector zero() { return _mm512_setzero_pd(); }
    __attribute__((always_inline)) static Vector broadcast(double v) { return _mm512_set1_pd(v); }
    __attribute__((always_inline)) static Vector add(Vector a, Vector b) { return _mm512_add_pd(a, b); }
    __attribute__((always_inline)) static Vector first(double v) {
        return _mm512_maskz_mov_pd(1, _mm512_set1_pd(v));
    }
    // (the masked extracts: GCC 12's plain ones warn of an undefined source)
    __attribute__((always_inline)) static double sum(Vector v) {
        const __m256d quarter =
            _mm256_add_pd(_mm512_maskz_extractf64x4_pd(0xf, v, 0), _mm512_maskz_extractf64x4_pd(0xf, v, 1));
        const __m128d half = _mm_add_pd(_mm256_castpd256_pd128(quarter), _mm256_extractf128_pd(quarter, 1));
        return _mm_cvtsd_f64(_mm_add_sd(half, _mm_unpackhi_pd(half, half)));
    }
    __attribute__((always_inline)) static Out none() { return 0; }
    __attribute__((always_inline)) static bool kept(Out out) { return out == 0; }
    // Steps j..j+7 guessed from the anchor, rounded (as DecayAvx2::guessed).
    __attribute__((always_inline)) static Vector guessed(Vector anchor, const DecaySteps& s, int j,
                                                         Out& out) {
        const __m512i magnitude = _mm512_set1_epi64(0x7fffffffffffffffLL);
        const __m512d x = _mm512_mul_pd(anchor, _mm512_loadu_pd(s.guess + j));
        const __m512d r = _mm512_maskz_roundscale_pd(0xff, x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m512d f =
            _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(_mm512_sub_pd(x, r)), magnitude));
        out = static_cast<__mmask8>(out | _mm512_cmp_pd_mask(f, _mm512_loadu_pd(s.margin + j), _CMP_NLT_UQ));
        return r;
    }
};

}  // namespace

double chunkStepsAvx512(double E0, const DecaySteps& s, int n) { return chunkSteps<DecayAvx512>(E0, s, n); }

}  // namespace VeskTarrow
VESK_END_AVX512
