// The envelopes over zero detector samples: the bulk steps against the model's
// own updates and against the steps taken one after another.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "engine/dynamics.h"
#include "engine/envelope_decay.h"

using VeskTarrow::decayEnvelopesAvx2;
using VeskTarrow::decayEnvelopesInTurn;
using VeskTarrow::EnvelopeDecay;
using VeskTarrowModel::SourceDynamics;

namespace {

uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#define EXPECT_SAME_BITS(a, b) EXPECT_EQ(bitsOf(a), bitsOf(b)) << (a) << " vs " << (b)

struct Setting {
    const char* name;
    double release;  // normalized; 1 is AUTO
    double rate;     // updates per second of one channel (rate x factor)
    int channels;
};

// The model after a loud stretch and a few quiet updates: the envelopes where
// music leaves them.
SourceDynamics afterMusic(const Setting& s, int loud) {
    SourceDynamics d;
    zovador::configureApproved(d, 0.1, 1.0, 0.0, s.release, s.rate, s.channels);
    for (int i = 0; i < loud; ++i) d.update(0.9 * std::sin(i * 0.01));
    for (int i = 0; i < 3; ++i) d.update(0.0);
    return d;
}

}  // namespace

// The bulk steps give the envelopes the model's own zero-sample updates give,
// at the update rates of every factor, over every length from one step to
// tens of seconds (binade edges, margins left, the flush).
TEST(EnvelopeDecay, BulkStepsGiveTheModelsOwnUpdates) {
    if (!hasAvx2()) GTEST_SKIP() << "no AVX2 on this CPU";
    const Setting settings[] = {
        {"0.1 s, 1x 44.1k mono", 0.0, 44100.0, 1}, {"0.1 s, 1x 48k stereo", 0.0, 48000.0, 2},
        {"0.8 s, 2x 48k stereo", 0.6, 96000.0, 2}, {"1.2 s, 4x 48k stereo", 0.75, 192000.0, 2},
        {"AUTO, 1x 48k stereo", 1.0, 48000.0, 2},  {"AUTO, 4x 48k stereo", 1.0, 192000.0, 2},
        {"AUTO, 4x 96k mono", 1.0, 384000.0, 1},   {"AUTO, 2x 44.1k mono", 1.0, 88200.0, 1},
    };
    const long counts[] = {1, 63, 64, 65, 129, 4095, 300000, 3000000};
    for (const Setting& s : settings) {
        const SourceDynamics start = afterMusic(s, 4000);
        ASSERT_LT(start.slowEnvelope, 0.0) << s.name;
        EnvelopeDecay tables;
        SourceDynamics model = start;
        long done = 0;
        for (long count : counts) {
            for (; done < count; ++done) model.update(0.0);
            SourceDynamics bulk = start;
            decayEnvelopesAvx2(bulk, count, tables);
            SCOPED_TRACE(std::string(s.name) + ", " + std::to_string(count) + " steps");
            EXPECT_SAME_BITS(bulk.envelope, model.envelope);
            EXPECT_SAME_BITS(bulk.fastEnvelope, model.fastEnvelope);
            EXPECT_SAME_BITS(bulk.slowEnvelope, model.slowEnvelope);
        }
    }
}

// Random envelopes and coefficients, with the starts the bulk steps must
// take care over: exact powers of two and their neighbours (a binade's end),
// values near the flush level, the largest envelopes, coefficients around the
// largest the bulk steps take and far below it.
TEST(EnvelopeDecay, BulkStepsMatchTheStepsInTurn) {
    if (!hasAvx2()) GTEST_SKIP() << "no AVX2 on this CPU";
    std::mt19937_64 random(20270103);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto coefficient = [&]() { return std::pow(10.0, -9.0 + 6.5 * unit(random)); };
    auto envelope = [&]() -> double {
        switch (random() % 6) {
            case 0:
                return -std::ldexp(1.0, -60 + static_cast<int>(random() % 80));
            case 1:
                return std::nextafter(-std::ldexp(1.0, -60 + static_cast<int>(random() % 80)), 0.0);
            case 2:
                return std::nextafter(-std::ldexp(1.0, -60 + static_cast<int>(random() % 80)), -1.0);
            case 3:
                return -1e-20 * (1.0 + 3.0 * unit(random));
            case 4:
                return -1e7 * unit(random);
            default:
                return -std::pow(10.0, -19.9 + 26.9 * unit(random));
        }
    };
    EnvelopeDecay tables;
    int mismatches = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        SourceDynamics d;
        d.envelopeCoef[1] = coefficient();
        d.fastCoef[1] = coefficient();
        d.slowCoef = trial % 7 == 0 ? 0.0 : coefficient();
        d.envelope = envelope();
        d.fastEnvelope = trial % 5 == 0 ? 0.0 : envelope();
        d.slowEnvelope = envelope();
        const long count = static_cast<long>(std::pow(10.0, 5.0 * unit(random)));
        SourceDynamics inTurn = d, bulk = d;
        decayEnvelopesInTurn(inTurn, count);
        decayEnvelopesAvx2(bulk, count, tables);
        const bool same = bitsOf(inTurn.envelope) == bitsOf(bulk.envelope) &&
                          bitsOf(inTurn.fastEnvelope) == bitsOf(bulk.fastEnvelope) &&
                          bitsOf(inTurn.slowEnvelope) == bitsOf(bulk.slowEnvelope);
        if (!same && ++mismatches <= 5)
            ADD_FAILURE() << "trial " << trial << ", " << count << " steps from " << std::hexfloat
                          << d.envelope << " / " << d.fastEnvelope << " / " << d.slowEnvelope << " with "
                          << d.envelopeCoef[1] << " / " << d.fastCoef[1] << " / " << d.slowCoef << ": "
                          << bulk.envelope << " / " << bulk.fastEnvelope << " / " << bulk.slowEnvelope
                          << " against " << inTurn.envelope << " / " << inTurn.fastEnvelope << " / "
                          << inTurn.slowEnvelope;
    }
    EXPECT_EQ(mismatches, 0);
}

// A table follows its coefficient: a new setting between two runs of zeros
// gives the steps of the new coefficient, and so does going back.
TEST(EnvelopeDecay, TablesFollowTheirCoefficients) {
    if (!hasAvx2()) GTEST_SKIP() << "no AVX2 on this CPU";
    EnvelopeDecay tables;
    const double coefficients[] = {1e-5, 2.5e-6, 1e-5, 4e-4};
    for (double c : coefficients) {
        SourceDynamics d;
        d.slowCoef = d.fastCoef[1] = d.envelopeCoef[1] = c;
        d.envelope = d.fastEnvelope = d.slowEnvelope = -0.731;
        SourceDynamics inTurn = d;
        decayEnvelopesAvx2(d, 100000, tables);
        decayEnvelopesInTurn(inTurn, 100000);
        SCOPED_TRACE(c);
        EXPECT_SAME_BITS(d.slowEnvelope, inTurn.slowEnvelope);
        EXPECT_SAME_BITS(d.fastEnvelope, inTurn.fastEnvelope);
    }
}

// The bulk steps take rounding to nearest; a host thread under another
// rounding mode gets the steps the model's own updates give there.
TEST(EnvelopeDecay, AnotherRoundingModeGivesTheModelsOwnUpdates) {
    if (!hasAvx2()) GTEST_SKIP() << "no AVX2 on this CPU";
    const Setting s{"AUTO, 4x 48k stereo", 1.0, 192000.0, 2};
    const SourceDynamics start = afterMusic(s, 4000);
    for (const unsigned mode : {_MM_ROUND_TOWARD_ZERO, _MM_ROUND_DOWN, _MM_ROUND_UP}) {
        const unsigned saved = _MM_GET_ROUNDING_MODE();
        _MM_SET_ROUNDING_MODE(mode);
        SourceDynamics model = start, bulk = start, wide = start;
        for (int i = 0; i < 20000; ++i) model.update(0.0);
        EnvelopeDecay tables;
        decayEnvelopesAvx2(bulk, 20000, tables);
        if (__builtin_cpu_supports("avx512f")) VeskTarrow::decayEnvelopesAvx512(wide, 20000, tables);
        _MM_SET_ROUNDING_MODE(saved);
        SCOPED_TRACE(mode);
        EXPECT_SAME_BITS(bulk.envelope, model.envelope);
        EXPECT_SAME_BITS(bulk.slowEnvelope, model.slowEnvelope);
        if (__builtin_cpu_supports("avx512f")) {
            EXPECT_SAME_BITS(wide.slowEnvelope, model.slowEnvelope);
        }
    }
}
