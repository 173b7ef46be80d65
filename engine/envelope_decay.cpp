#include "engine/envelope_decay.h"

#include <cmath>
#include <cstring>

#include "engine/decay_chunks.h"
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
    decayInBulk<4, chunkStepsAvx2>(d, count, tables);
}

void decayEnvelopesAvx512(SourceDynamics& d, long count, EnvelopeDecay& tables) {
    decayInBulk<8, chunkStepsAvx512>(d, count, tables);
}

}  // namespace VeskTarrow
