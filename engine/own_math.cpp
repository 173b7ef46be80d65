#include "engine/own_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zovador::own {

namespace {

// Built twice (below): the products and sums are contracted into fused
// multiply-adds where the build for FMA lets the compiler do so, as in the
// library's own build for such CPUs.
__attribute__((always_inline)) inline double expm1Body(double x) {
    constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 0x3fe62e42fee00000
    constexpr double kLn2Lo = 1.90821492927058770002e-10;  // 0x3dea39ef35793c76
    constexpr double kInvLn2 = 1.44269504088896338700e+00;
    constexpr double kOverflow = 7.09782712893383973096e+02;
    // The coefficients of R1(z) (scaled by 2^n, for z = x^2 / 2).
    constexpr double kQ1 = -3.33333333333331316428e-02;
    constexpr double kQ2 = 1.58730158725481460165e-03;
    constexpr double kQ3 = -7.93650757867487942473e-05;
    constexpr double kQ4 = 4.00821782732936239552e-06;
    constexpr double kQ5 = -2.01099218183624371326e-07;

    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint32_t high = static_cast<uint32_t>(bits >> 32) & 0x7fffffffu;
    const bool negative = (bits >> 63) != 0;

    if (high >= 0x4043687au) {  // |x| >= 56 ln2, or not finite
        if (std::isnan(x)) return x;
        if (negative) return -1.0;
        if (x > kOverflow) return HUGE_VAL;
    }

    int k = 0;
    double c = 0.0;
    if (high > 0x3fd62e42u) {  // |x| > ln2 / 2: reduce
        double hi, lo;
        if (high < 0x3ff0a2b2u) {  // and |x| < 1.5 ln2
            hi = negative ? x + kLn2Hi : x - kLn2Hi;
            lo = negative ? -kLn2Lo : kLn2Lo;
            k = negative ? -1 : 1;
        } else {
            k = static_cast<int>(kInvLn2 * x + (negative ? -0.5 : 0.5));
            const double t = k;
            hi = x - t * kLn2Hi;  // exact
            lo = t * kLn2Lo;
        }
        x = hi - lo;
        c = (hi - x) - lo;
    } else if (high < 0x3c900000u) {  // |x| < 2^-54
        return x;
    }

    const double hfx = 0.5 * x;
    const double hxs = x * hfx;
    // R1 in pairs of terms (the order glibc evaluates it in).
    const double h2 = hxs * hxs;
    const double h4 = h2 * h2;
    const double r1 = (1.0 + hxs * kQ1) + h2 * (kQ2 + hxs * kQ3) + h4 * (kQ4 + hxs * kQ5);
    const double t = 3.0 - r1 * hfx;
    double e = hxs * ((r1 - t) / (6.0 - x * t));
    if (k == 0) return x - (x * e - hxs);
    e = x * (e - c) - c;
    e -= hxs;
    if (k == -1) return 0.5 * (x - e) - 0.5;
    if (k == 1) {
        if (x < -0.25) return -2.0 * (e - (x + 0.5));
        return 1.0 + 2.0 * (x - e);
    }
    auto power = [](int n) {  // 2^n for -1022 <= n <= 1023
        const uint64_t b = static_cast<uint64_t>(0x3ff + n) << 52;
        double p;
        std::memcpy(&p, &b, sizeof p);
        return p;
    };
    if (k <= -2 || k > 56) {  // exp(x) - 1 is close enough
        double y = x - e + 1.0;
        y = k == 1024 ? y * 2.0 * 0x1p1023 : y * power(k);
        return y - 1.0;
    }
    if (k < 20) return (x - e + (1.0 - power(-k))) * power(k);
    return (x - (e + power(-k)) + 1.0) * power(k);
}

__attribute__((target("fma,avx2"))) double expm1Fused(double x) { return expm1Body(x); }
double expm1Plain(double x) { return expm1Body(x); }

}  // namespace

double expm1(double x) {
    static const bool fused = __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx2");
    return fused ? expm1Fused(x) : expm1Plain(x);
}

}  // namespace zovador::own
