#include "engine/envelope_decay.h"

#include <cmath>
#include <cstring>

#include "engine/simd.h"

namespace VeskTarrow {

using VeskTarrowModel::kFlushLevel;
using VeskTarrowModel::SourceDynamics;

namespace {

constexpr int kChunk = DecaySteps::kChunk;
// Steps one after another run in chunks of this many between the checks
// for the flush.
constexpr long kStepsInTurn = 64;

// Coefficients the bulk steps take: above this the margins grow too thin to
// pay, below the lower one a step no longer moves an envelope.
constexpr double kLargestCoef = 1.0 / 1024.0;
constexpr double kSmallestCoef = 1e-15;
// The guesses a chunk may be expected to see leave their margins: a leaving
// costs its vector's steps taken one by one.
constexpr double kLeavings = 0.5;

uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double fromBits(uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

bool unflushed(double e) { return e == 0.0 || std::fabs(e) >= kFlushLevel; }

// n steps of e with coefficient c, one after another: in an unflushed chunk
// first (a step never grows a magnitude, so a chunk that ends at 0 or at or
// above the flush level was never below it), again with the flush if not.
double stepsInTurn(double e, double c, long n) {
    double a = e;
    for (long i = 0; i < n; ++i) a = a - c * a;
    if (unflushed(a)) return a;
    a = e;
    for (long i = 0; i < n; ++i) a = SourceDynamics::flushed(a - c * a);
    return a;
}

// A double-double: hi + lo, |lo| at most half an ulp of hi.
struct Pair {
    double hi, lo;
};

// a + b exactly as a pair (|a| >= |b|).
Pair exactSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// Dekker's exact product of two doubles, with Veltkamp's split.
Pair exactProduct(double a, double b) {
    auto split = [](double v, double& high, double& low) {
        const double t = 134217729.0 * v;  // 2^27 + 1
        high = t - (t - v);
        low = v - high;
    };
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    const double p = a * b;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

// x y to about 2^-104 relative.
Pair pairProduct(Pair x, Pair y) {
    Pair p = exactProduct(x.hi, y.hi);
    p.lo += x.hi * y.lo + x.lo * y.hi;
    return exactSum(p.hi, p.lo);
}

}  // namespace

void DecaySteps::prepare(double c) {
    if (bitsOf(c) == coefBits) return;
    coefBits = bitsOf(c);
    coef = c;
    usable = c >= kSmallestCoef && c <= kLargestCoef;
    if (!usable) return;
    // The longest chunk (16 to kChunk steps) whose guesses leave their
    // margins seldom (a step does with chance 2 bound).
    length = kChunk;
    while (length > 16 && 2.0 * c * (0.3 * length * length + 4.0 * length) > kLeavings) length /= 2;
    // (1 - c)^j in double-double (error-free products: independent of the
    // x87 precision a host may have set), so that each guess is c (1 - c)^j
    // to within 2^-53 (1 + 2^-30) relative
    const Pair factor = exactSum(1.0, -c);
    Pair p{1.0, 0.0};
    for (int j = 0; j < length; ++j) {
        const Pair g = pairProduct(Pair{c, 0.0}, p);
        guess[j] = g.hi + g.lo;
        margin[j] = 0.5 - c * (0.6 * j + 4.0);
        p = pairProduct(p, factor);
    }
    keep = (p.hi + p.lo) * (1.0 - 0x1p-50);
}

void decayEnvelopesInTurn(SourceDynamics& d, long count) {
    const double ct = d.envelopeCoef[1], cf = d.fastCoef[1], cs = d.slowCoef;
    double t = d.envelope, f = d.fastEnvelope, s = d.slowEnvelope;
    while (count > 0) {
        const long k = count < kStepsInTurn ? count : kStepsInTurn;
        double a = t, b = f, c = s;
        for (long i = 0; i < k; ++i) {
            a = a - ct * a;
            b = b - cf * b;
            c = c - cs * c;
        }
        if (!(unflushed(a) && unflushed(b) && unflushed(c))) {
            a = t;
            b = f;
            c = s;
            for (long i = 0; i < k; ++i) {
                a = SourceDynamics::flushed(a - ct * a);
                b = SourceDynamics::flushed(b - cf * b);
                c = SourceDynamics::flushed(c - cs * c);
            }
        }
        // a chunk that leaves every lane as it was leaves them so for good
        const bool still = bitsOf(a) == bitsOf(t) && bitsOf(b) == bitsOf(f) && bitsOf(c) == bitsOf(s);
        t = a;
        f = b;
        s = c;
        count -= k;
        if (still) break;
    }
    d.envelope = t;
    d.fastEnvelope = f;
    d.slowEnvelope = s;
}

namespace {

// Steps from..to-1 of a chunk from E0 (in units: E0 = e / u), taken one by
// one from E, the exact value before step from: a step whose guess keeps its
// margin subtracts round(x), any other is taken exactly (a power-of-two
// scale commutes with the rounding of normal numbers). Returns what they
// subtract in all.
double stepsOneByOne(double E0, const DecaySteps& s, int from, int to, double E) {
    const double start = E;
    for (int j = from; j < to; ++j) {
        const double x = E0 * s.guess[j];
        const double r = (x + 0x1.8p52) - 0x1.8p52;
        if (std::fabs(x - r) < s.margin[j])
            E -= r;
        else
            E = E - s.coef * E;
    }
    return start - E;
}

VESK_BEGIN_AVX2

// Four steps guessed from E0 in bulk: the integers they subtract; out gains
// all bits in the lanes whose guess leaves its margin.
__attribute__((always_inline)) inline __m256d guessedSteps(__m256d E0, const double* guess,
                                                           const double* margin, __m256d& out) {
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d x = _mm256_mul_pd(E0, _mm256_loadu_pd(guess));
    const __m256d r = _mm256_round_pd(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d f = _mm256_and_pd(_mm256_sub_pd(x, r), magnitude);
    out = _mm256_or_pd(out, _mm256_cmp_pd(f, _mm256_loadu_pd(margin), _CMP_NLT_UQ));
    return r;
}

inline double sumOf(__m256d v) {
    const __m128d half = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return _mm_cvtsd_f64(_mm_add_sd(half, _mm_unpackhi_pd(half, half)));
}

// What the n steps of a chunk from E0 subtract in all (n a multiple of 4):
// in groups of 8 (then 4) steps in bulk, and a vector of steps where a
// guess leaves its margin one by one from its exact start. The sums are of
// integers below 2^53, exact in any order.
__attribute__((noinline)) double chunkSteps256(double E0, const DecaySteps& s, int n) {
    const __m256d anchor = _mm256_set1_pd(E0);
    const __m256d zero = _mm256_setzero_pd();
    const double* guess = s.guess;
    const double* margin = s.margin;
    __m256d a = zero, b = zero;
    auto byOne = [&](int from) {
        const double subtracted = stepsOneByOne(E0, s, from, from + 4, E0 - sumOf(_mm256_add_pd(a, b)));
        a = _mm256_add_pd(a, _mm256_set_pd(0.0, 0.0, 0.0, subtracted));
    };
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        __m256d out = zero;
        const __m256d ra = guessedSteps(anchor, guess + j, margin + j, out),
                      rb = guessedSteps(anchor, guess + j + 4, margin + j + 4, out);
        if (__builtin_expect(_mm256_movemask_pd(out) == 0, 1)) {
            a = _mm256_add_pd(a, ra);
            b = _mm256_add_pd(b, rb);
        } else {
            const __m256d r[2] = {ra, rb};
            for (int k = 0; k < 2; ++k) {
                __m256d one = zero;
                guessedSteps(anchor, guess + j + 4 * k, margin + j + 4 * k, one);
                if (_mm256_movemask_pd(one) == 0)
                    a = _mm256_add_pd(a, r[k]);
                else
                    byOne(j + 4 * k);
            }
        }
    }
    for (; j < n; j += 4) {
        __m256d out = zero;
        const __m256d r = guessedSteps(anchor, guess + j, margin + j, out);
        if (__builtin_expect(_mm256_movemask_pd(out) == 0, 1))
            a = _mm256_add_pd(a, r);
        else
            byOne(j);
    }
    return sumOf(_mm256_add_pd(a, b));
}

VESK_END_AVX2

VESK_BEGIN_AVX512

// guessedSteps eight at a time.
__attribute__((always_inline)) inline __m512d guessedSteps(__m512d E0, const double* guess,
                                                           const double* margin, __mmask8& out) {
    const __m512i magnitude = _mm512_set1_epi64(0x7fffffffffffffffLL);
    const __m512d x = _mm512_mul_pd(E0, _mm512_loadu_pd(guess));
    const __m512d r = _mm512_maskz_roundscale_pd(0xff, x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512d f =
        _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(_mm512_sub_pd(x, r)), magnitude));
    out = static_cast<__mmask8>(out | _mm512_cmp_pd_mask(f, _mm512_loadu_pd(margin), _CMP_NLT_UQ));
    return r;
}

inline double sumOf(__m512d v) {
    // (the masked extracts: GCC 12's plain ones warn of an undefined source)
    return sumOf(
        _mm256_add_pd(_mm512_maskz_extractf64x4_pd(0xf, v, 0), _mm512_maskz_extractf64x4_pd(0xf, v, 1)));
}

// chunkSteps256 in groups of 32 (then 8) steps, n a multiple of 8.
__attribute__((noinline)) double chunkSteps512(double E0, const DecaySteps& s, int n) {
    const __m512d anchor = _mm512_set1_pd(E0);
    const __m512d zero = _mm512_setzero_pd();
    const double* guess = s.guess;
    const double* margin = s.margin;
    __m512d a = zero, b = zero;
    auto byOne = [&](int from) {
        const double subtracted = stepsOneByOne(E0, s, from, from + 8, E0 - sumOf(_mm512_add_pd(a, b)));
        a = _mm512_add_pd(a, _mm512_maskz_mov_pd(1, _mm512_set1_pd(subtracted)));
    };
    int j = 0;
    for (; j + 32 <= n; j += 32) {
        __mmask8 out = 0;
        const __m512d ra = guessedSteps(anchor, guess + j, margin + j, out),
                      rb = guessedSteps(anchor, guess + j + 8, margin + j + 8, out),
                      rc = guessedSteps(anchor, guess + j + 16, margin + j + 16, out),
                      rd = guessedSteps(anchor, guess + j + 24, margin + j + 24, out);
        if (__builtin_expect(out == 0, 1)) {
            a = _mm512_add_pd(a, _mm512_add_pd(ra, rb));
            b = _mm512_add_pd(b, _mm512_add_pd(rc, rd));
        } else {
            const __m512d r[4] = {ra, rb, rc, rd};
            for (int k = 0; k < 4; ++k) {
                __mmask8 one = 0;
                guessedSteps(anchor, guess + j + 8 * k, margin + j + 8 * k, one);
                if (one == 0)
                    a = _mm512_add_pd(a, r[k]);
                else
                    byOne(j + 8 * k);
            }
        }
    }
    for (; j < n; j += 8) {
        __mmask8 out = 0;
        const __m512d r = guessedSteps(anchor, guess + j, margin + j, out);
        if (__builtin_expect(out == 0, 1))
            a = _mm512_add_pd(a, r);
        else
            byOne(j);
    }
    return sumOf(_mm512_add_pd(a, b));
}

VESK_END_AVX512

using ChunkSteps = double (*)(double, const DecaySteps&, int);

// One envelope on its way to 0. In bulk it is held in units of its binade
// (E = e / unit, an integer) while its chunks stay in the binade.
struct Lane {
    double e;
    const DecaySteps* steps;
    long left;
    bool inUnits = false;
    double E = 0.0, unit = 0.0;
    double lowest = 0.0;  // the least magnitude in units a chunk may start from
};

// Takes the lane into units of e's binade if the bulk steps can run there:
// e below 0 and above twice the flush level.
bool intoUnits(Lane& lane) {
    const double e = lane.e;
    if (!(e < -2.0 * kFlushLevel)) return false;
    const int biased = static_cast<int>((bitsOf(e) >> 52) & 0x7ff);
    // u = 2^(b - 1075), 1 / u = 2^(1075 - b); e above 2e-20 keeps both normal
    lane.unit = fromBits(static_cast<uint64_t>(biased - 52) << 52);
    const double scale = fromBits(static_cast<uint64_t>(2098 - biased) << 52);
    lane.E = e * scale;  // an integer in (-2^53, -2^52]
    // every step stays above 2^52 units (the exact steps drift from
    // E (1 - c)^j by less than j (1/2 + c), below length + 8 for a chunk)
    // and above twice the flush level
    const double floorUnits = 2.0 * kFlushLevel * scale;
    const double binade = 0x1p52 + lane.steps->length + 8;
    lane.lowest = binade > floorUnits ? binade : floorUnits;
    lane.inUnits = true;
    return true;
}

void outOfUnits(Lane& lane) {
    lane.e = lane.E * lane.unit;
    lane.inUnits = false;
}

// Whether the lane's next chunk can run in bulk: a coefficient the bulk
// steps take, a vector's steps left, e in units of its binade and the chunk
// within it ((1 - c)^length bounds every shorter chunk's factor from below
// too).
template <int Width>
bool inBulk(Lane& lane) {
    const DecaySteps& s = *lane.steps;
    if (s.usable && lane.left >= Width && (lane.inUnits || intoUnits(lane)) &&
        -lane.E * s.keep >= lane.lowest)
        return true;
    if (lane.inUnits) outOfUnits(lane);
    return false;
}

// The steps of the lane's next chunk in bulk: at most most, a multiple of
// Width.
template <int Width>
int chunkOf(const Lane& lane, int most) {
    return lane.left < most ? static_cast<int>(lane.left) & ~(Width - 1) : most;
}

void tookChunk(Lane& lane, int n, double subtracted) {
    lane.E -= subtracted;
    lane.left -= n;
    if (lane.left == 0) outOfUnits(lane);
}

// A few steps of a lane in turn: at a binade's end, near the flush level,
// the last steps of a run below a vector, or with a coefficient the bulk
// steps do not take.
template <int Width>
void stepsOf(Lane& lane) {
    if (bitsOf(lane.e) == 0) {  // +0 stays +0
        lane.left = 0;
        return;
    }
    const DecaySteps& s = *lane.steps;
    const long steps = s.usable ? Width : kStepsInTurn;
    const long n = lane.left < steps ? lane.left : steps;
    const double before = lane.e;
    lane.e = stepsInTurn(before, s.coef, n);
    lane.left -= n;
    // steps that leave e as it was leave it so for good
    if (bitsOf(lane.e) == bitsOf(before)) lane.left = 0;
}

template <int Width, ChunkSteps Steps>
void decayInBulk(SourceDynamics& d, long count, EnvelopeDecay& tables) {
    // The proofs and the tables take the rounding to nearest; under any other
    // mode a host may have set, the steps in turn.
    if ((_mm_getcsr() & _MM_ROUND_MASK) != _MM_ROUND_NEAREST) {
        decayEnvelopesInTurn(d, count);
        return;
    }
    tables.timed.prepare(d.envelopeCoef[1]);
    tables.fast.prepare(d.fastCoef[1]);
    tables.slow.prepare(d.slowCoef);
    // The three chains are independent: in each round every lane takes a
    // chunk, all of one length, the shortest of the lanes still moving, so
    // that one lane's steps fill the others' waits.
    Lane lanes[3] = {{d.envelope, &tables.timed, count},
                     {d.fastEnvelope, &tables.fast, count},
                     {d.slowEnvelope, &tables.slow, count}};
    for (bool any = count > 0; any;) {
        int most = kChunk;
        for (const Lane& lane : lanes)
            if (lane.left > 0 && lane.steps->usable && bitsOf(lane.e) != 0 && lane.steps->length < most)
                most = lane.steps->length;
        Lane* bulk[3];
        int inBulkNow = 0;
        for (Lane& lane : lanes) {
            if (lane.left <= 0) continue;
            if (inBulk<Width>(lane))
                bulk[inBulkNow++] = &lane;
            else
                stepsOf<Width>(lane);
        }
        for (int k = 0; k < inBulkNow; ++k) {
            Lane& lane = *bulk[k];
            const int n = chunkOf<Width>(lane, most);
            tookChunk(lane, n, Steps(lane.E, *lane.steps, n));
        }
        any = false;
        for (const Lane& lane : lanes) any = any || lane.left > 0;
    }
    d.envelope = lanes[0].e;
    d.fastEnvelope = lanes[1].e;
    d.slowEnvelope = lanes[2].e;
}

}  // namespace

void decayEnvelopesAvx2(SourceDynamics& d, long count, EnvelopeDecay& tables) {
    decayInBulk<4, chunkSteps256>(d, count, tables);
}

void decayEnvelopesAvx512(SourceDynamics& d, long count, EnvelopeDecay& tables) {
    decayInBulk<8, chunkSteps512>(d, count, tables);
}

}  // namespace VeskTarrow
