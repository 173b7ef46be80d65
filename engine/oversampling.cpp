/*
 * Designs an oversampling stage's half-band filter and lays its taps out for the kernels. generate
 * derives an order b and a shape value kappa from x, blends two symmetric responses from partial,
 * scales the result and sets the centre tap to 0.5. deriveTables runs last because it copies the
 * finished taps.
 */
#include "engine/oversampling.h"

#include <cmath>

namespace VeskTarrowTrueOS {

// Fills a symmetric response of 4n + 3 taps around index 2n + 1, with the centre and the other odd
// indices left at 0: n = 1 writes 0, 2, 4 and 6. An n out of range leaves result all zero.
void partial(double* result, int n, double kappa) {
    double a[kMaxTaps + 2];
    for (int i = 0; i < kMaxTaps; ++i) result[i] = 0.0;
    for (int i = 0; i < kMaxTaps + 2; ++i) a[i] = 0.0;
    if (n < 0 || 4 * n + 3 > kMaxTaps) return;

    const double k2 = kappa * kappa;
    a[n] = 1.0 / std::pow(1.0 - k2, static_cast<double>(n));
    if (n >= 1) a[n - 1] = -(2 * n * k2 + 1) * a[n];
    if (n >= 2)
        a[n - 2] = -((4 * n + 1) + (2 * n - 1) * (n - 1) * k2) / (2 * n) * a[n - 1] -
                   (2 * n + 1) * ((n + 1) * k2 + 1) / (2 * n) * a[n];
    // Each coefficient needs the three above it, so the recurrence runs downwards from the seeds;
    // k < n keeps the divisor positive.
    for (int k = n - 3; k >= 0; --k) {
        const int p2 = 3 * n * n + 6 * n - 3 * k * k - 10 * k - 6;
        const int p3 = 3 * n * n + 6 * n - 3 * k * k - 14 * k - 14;
        const int p4 = n * n + 2 * n - k * k - 6 * k - 8;
        a[k] = -((p2 + (4 * k + 6) * (k + 1) * k2) * a[k + 1] +
                 (p3 + (2 * k + 5) * (2 * k + 6) * k2) * a[k + 2] + p4 * a[k + 3]) /
               (n * (n + 2) - k * (k + 2));
    }
    for (int k = 0; k <= n; ++k) {
        const double v = a[k] / (2 * k + 1) * 0.5;
        result[2 * n - 2 * k] = v;
        result[2 * n + 2 + 2 * k] = v;
    }
}

bool Coefficients::generate(float x) {
    const double pi = 3.14159265358979323846;
    const double omega = (0.5 - static_cast<double>(x)) * pi;

    const double order =
        std::ceil((-18.18840664 * omega - 90.0 + 33.647753) / (18.54155181 * omega - 29.13196871));
    // Written so that a NaN order fails too. For x = 0.2 the ratio is near 6.3, so b = 7 and the
    // filter has 31 taps.
    if (!(order >= 1.0 && order <= kMaxHalf)) return false;
    const int b = static_cast<int>(order);

    const double kappa = (0.00665857 + (omega * b - 1.57111377 * b)) / (0.37221484 - 1.0192756 * b);
    const int n = 4 * b + 3;
    half = b;
    length = n;

    double p[kMaxTaps];
    double q[kMaxTaps];
    partial(p, b, kappa);
    partial(q, b - 1, kappa);

    const double P = kappa * (5.75145813 / b + 0.00233667 * b - 1.35418408) + 1.0299965;
    const double Q = kappa * (9.24760314 / b + 0.01525753 * b + 0.03682344) + 1.01701407;
    const double R = 0.72759508 / b;
    const double S = 0.73512298 / b;
    const double wp = Q + S;
    const double wq = P - R;

    // unnormalized response, kept in p
    for (int j = 0; j < n; ++j) {
        double h = wp * p[j];
        // q is four taps shorter than p; the shift by 2 puts both centres at 2b + 1.
        if (j >= 2 && j < n - 2) h += wq * q[j - 2];
        p[j] = h;
        taps[j] = static_cast<float>(h);
    }

    // normalization point
    double theta = -pi;
    // The even-index taps are scaled to a response of magnitude 1/2 at theta. At -pi that response
    // is their plain sum, as the phase factor is 1 for even j; m = -2 also flips their sign.
    double m = 2.0;
    if (b % 2 == 1) {
        const double c = std::cos(pi / (2 * b + 1));
        const double s = std::sqrt((1.0 - kappa * kappa) * c * c + kappa * kappa);
        if (std::fabs(s) <= 1.0) {
            theta = -std::acos(-s);
            m = -2.0;
        }
    }

    const double rc = std::cos(theta);
    const double rs = std::sin(theta);
    double zr = 1.0, zi = 0.0;
    double hr = 0.0, hi = 0.0;
    for (int j = 0; j < n; ++j) {
        const double t = static_cast<double>(taps[j]);
        hr += t * zr;
        hi += t * zi;
        const double nr = zr * rc - zi * rs;
        const double ni = zr * rs + zi * rc;
        zr = nr;
        zi = ni;
    }
    const double r = m * std::hypot(hr, hi);
    if (r == 0.0 || !std::isfinite(r)) return false;

    for (int j = 0; j < n; ++j) {
        const float t = static_cast<float>(p[j] / r);
        if (!std::isfinite(t)) return false;
        taps[j] = t;
    }
    taps[2 * b + 1] = 0.5f;
    for (int j = n; j < kMaxTaps; ++j) taps[j] = 0.0f;

    deriveTables();
    return true;
}

void Coefficients::deriveTables() {
    // The even-index taps from 2b + 2 up mirror these, so b + 1 rows hold every distinct value;
    // rows past half are zero.
    for (int i = 0; i <= kMaxHalf; ++i)
        for (int l = 0; l < kLanes; ++l) evenTaps[i][l] = i <= half ? taps[2 * i] : 0.0f;
    for (int i = 0; i < kMaxHalf + 4; ++i)
        for (int l = 0; l < kMainLanes; ++l) evenTapPairs[i][l] = i <= half ? taps[2 * i] : 0.0f;
}

}  // namespace VeskTarrowTrueOS
