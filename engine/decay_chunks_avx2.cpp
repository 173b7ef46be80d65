// The envelopes' bulk steps of a chunk built for AVX2: four steps a vector.
#include "engine/simd.h"

VESK_BEGIN_AVX2
#include "engine/decay_chunks.h"

namespace VeskTarrow {
namespace {

struct DecayAvx2 {
    using Vector = __m256d;
    using Out = __m256d;  // all bits set in a marked lane
    static constexpr int group = 2;
    static constexpr int width = 4;

    __attribute__((always_inline)) static Vector zero() { return _mm256_setzero_pd(); }
    __attribute__((always_inline)) static Vector broadcast(double v) { return _mm256_set1_pd(v); }
    __attribute__((always_inline)) static Vector add(Vector a, Vector b) { return _mm256_add_pd(a, b); }
    __attribute__((always_inline)) static Vector first(double v) { return _mm256_set_pd(0.0, 0.0, 0.0, v); }
    __attribute__((always_inline)) static double sum(Vector v) {
        const __m128d half = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
        return _mm_cvtsd_f64(_mm_add_sd(half, _mm_unpackhi_pd(half, half)));
    }
    __attribute__((always_inline)) static Out none() { return _mm256_setzero_pd(); }
    __attribute__((always_inline)) static bool kept(Out out) { return _mm256_movemask_pd(out) == 0; }
    // Steps j..j+3 guessed from the anchor, rounded: the integers they
    // subtract where the guesses keep their margins.
    __attribute__((always_inline)) static Vector guessed(Vector anchor, const DecaySteps& s, int j,
                                                         Out& out) {
        const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
        const __m256d x = _mm256_mul_pd(anchor, _mm256_loadu_pd(s.guess + j));
        const __m256d r = _mm256_round_pd(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256d f = _mm256_and_pd(_mm256_sub_pd(x, r), magnitude);
        out = _mm256_or_pd(out, _mm256_cmp_pd(f, _mm256_loadu_pd(s.margin + j), _CMP_NLT_UQ));
        return r;
    }
};

}  // namespace

double chunkStepsAvx2(double E0, const DecaySteps& s, int n) { return chunkSteps<DecayAvx2>(E0, s, n); }

}  // namespace VeskTarrow
VESK_END_AVX2
