// The engine's own expm1: the values the configuration needs, its special
// cases, and (with glibc) the C library's bits on this CPU.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "engine/own_math.h"

namespace {

uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

TEST(OwnMath, SpecialCases) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(std::isnan(zovador::own::expm1(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(zovador::own::expm1(inf), inf);
    EXPECT_EQ(zovador::own::expm1(-inf), -1.0);
    EXPECT_EQ(zovador::own::expm1(1000.0), inf);
    EXPECT_EQ(zovador::own::expm1(-1000.0), -1.0);
    EXPECT_EQ(bitsOf(zovador::own::expm1(0.0)), bitsOf(0.0));
    EXPECT_EQ(bitsOf(zovador::own::expm1(-0.0)), bitsOf(-0.0));
    EXPECT_EQ(zovador::own::expm1(1e-300), 1e-300);  // tiny: x itself
    EXPECT_EQ(zovador::own::expm1(709.0), std::exp(709.0) - 1.0);
}

// Each range of the argument reduction (k = 0, -1, 1, |k| < 20, k >= 20,
// k < -1) within an ulp of the long-double reference.
TEST(OwnMath, WithinAnUlpInEveryRange) {
    struct Range {
        double lo, hi;
    };
    const Range ranges[] = {{-0.3, 0.3},  {-1.0, -0.35}, {0.35, 1.0},  {1.1, 13.0},
                            {14.0, 40.0}, {45.0, 700.0}, {-40.0, -1.1}};
    std::mt19937_64 g(7);
    for (const Range& r : ranges) {
        std::uniform_real_distribution<double> d(r.lo, r.hi);
        for (int i = 0; i < 20000; ++i) {
            const double x = d(g);
            const double got = zovador::own::expm1(x);
            const long double want = std::expm1(static_cast<long double>(x));
            const double ulp = std::nextafter(got, std::numeric_limits<double>::infinity()) - got;
            ASSERT_LE(std::fabs(static_cast<long double>(got) - want), static_cast<long double>(ulp)) << x;
        }
    }
}

// The configuration's coefficients -expm1(-ln 10 / (t fs)) over the printed
// attack and release times and the update rates.
TEST(OwnMath, GivesGlibcsBitsOnThisCpu) {
#ifndef __GLIBC__
    GTEST_SKIP() << "the reference is glibc's expm1";
#else
    const double times[] = {0.0001, 0.0003, 0.001, 0.003, 0.01, 0.03, 0.1, 0.2, 0.3, 0.4, 0.6, 1.2, 1.6};
    const double rates[] = {22050, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000, 768000};
    for (double t : times)
        for (double r : rates)
            for (int n = 1; n <= 2; ++n) {
                const double x = -2.302585092994046 / (t * r * n);
                EXPECT_EQ(bitsOf(zovador::own::expm1(x)), bitsOf(std::expm1(x))) << t << " s at " << r * n;
            }
    std::mt19937_64 g(11);
    std::uniform_real_distribution<double> wide(-45.0, 45.0);
    std::uniform_real_distribution<double> narrow(-3.5, 0.0);
    int differ = 0;
    for (int i = 0; i < 200000; ++i) {
        const double a = wide(g), b = narrow(g);
        differ += bitsOf(zovador::own::expm1(a)) != bitsOf(std::expm1(a));
        differ += bitsOf(zovador::own::expm1(b)) != bitsOf(std::expm1(b));
    }
    EXPECT_EQ(differ, 0);
#endif
}

}  // namespace
