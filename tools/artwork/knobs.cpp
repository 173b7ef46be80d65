// The knurled knobs with their machined caps, shaded at any pointer angle
// under the fixed light.
#include "tools/artwork/parts.h"

namespace artwork::detail {

// The editor re-lights a turned knob with a lighting field it measures on
// rings about the knob's centre; its innermost rings (about 14 units) carry
// no direction at all, and a ring follows only broad angular changes of the
// light. The cap is shaded so that this holds: towards the centre the angular
// part of the light fades out between these radii (panel units), and the
// narrow chamfer is lit almost evenly all round. Whatever the field cannot
// follow would otherwise be taken for surface and turn with the knob.
constexpr double kCalmFrom = 8.0, kCalmTo = 30.0;

// ----------------------------------------------------------------- knobs

// One knob, in its normalized space (the ellipse a unit circle). (cd, sd)
// turn the surface by the pointer's turn from the photographed position;
// the light stays where it is.
Col knobShade(int k, double u, double v, double cd, double sd, double* alpha) {
    const double rho = std::hypot(u, v);
    if (rho >= 1.0) {
        *alpha = 0.0;
        return {};
    }
    *alpha = 1.0;
    const KnobFrame f = frameOf(k);
    const double R = 0.5 * (f.rx + f.ry);
    const double phi = std::atan2(v, u);
    // Surface coordinates: the point of the knob's own surface seen here.
    const double us = u * cd + v * sd, vs = v * cd - u * sd;
    const double psi = std::atan2(vs, us);
    const double cl = std::cos(phi - kLightAngle), sl = std::sin(phi - kLightAngle);
    const uint32_t seed = 700u + uint32_t(k) * 13u;
    const double rpx = rho * R;

    if (rho < 0.50) {
        // Machined aluminium insert, turned with concentric grain, slightly dished.
        const double wobble = 1.4 * vnoise(us * 3.0 + 5.0, vs * 3.0 + 5.0, seed);
        const double brush =
            0.6 * vnoise1(rpx * 2.1 + wobble, seed + 1) + 0.4 * vnoise1(rpx * 5.3 + 17.0, seed + 2);
        const double spot = vnoise(us * R / 6.0, vs * R / 6.0, seed + 3);
        const double albedo = 142.0 + 34.0 * (brush - 0.5) + 6.0 * (spot - 0.5);
        const double q = rho / 0.5;
        // Near the centre the light's direction no longer shows on the dished
        // face: the angular part of the shading fades out towards the middle.
        const double calm = smoothstep(kCalmFrom, kCalmTo, rpx);
        const double dish = 0.80 - 0.14 * cl * q * calm;
        // The turned grain throws a broad two-lobed highlight across the insert,
        // along the light's direction.
        const double aniso = (0.52 + 0.48 * (cl * cl - sl * sl) * calm) * (0.30 + 0.70 * q);
        double light = dish + 0.50 * aniso;
        light *= 1.0 - 0.45 * smoothstep(0.47, 0.50, rho);  // the seam at its edge
        return bgr(albedo * 1.0, albedo * 0.995, albedo * 0.985) * light;
    }
    if (rho < 0.535) {
        const double t = (rho - 0.50) / 0.035;
        // The chamfer up to the cap, facing inwards: a little brighter on the
        // side away from the light, and too narrow for any sharper shading.
        const double light = 0.45 + 0.3 * (1.0 - 0.3 * cl) * std::sin(kPi * t);
        return grey(120.0 * light);
    }
    if (rho < 0.80) {
        // Satin black cap top with the painted pointer line.
        double albedo = 29.0 + 3.0 * (vnoise(us * R / 3.0, vs * R / 3.0, seed + 4) - 0.5);
        Col base = bgr(albedo * 1.02, albedo, albedo * 0.98);
        const double across = std::fabs(vs) * R;
        if (us > 0.0 && rho > 0.565 && rho < 0.785) {
            const double paint = 1.0 - smoothstep(2.0, 2.6, across);
            base = mix(base, bgr(226.0, 233.0, 236.0), paint);
        }
        const double t = (rho - 0.535) / 0.265;
        const double light = 0.92 + 0.22 * cl * t;
        return base * light;
    }
    if (rho < 0.845) {
        // Rounded edge of the cap.
        const double t = (rho - 0.80) / 0.045, bump = std::sin(kPi * t);
        const double up = std::max(0.0, cl);
        const double shade = 0.55 + 1.6 * std::pow(up, 2.0) * bump - 0.25 * std::max(0.0, -cl) * bump;
        const double specular = 26.0 * up * up * bump * bump;
        return grey(31.0 * shade + specular);
    }
    if (rho < 0.857) return grey(9.0 + 4.0 * std::max(0.0, cl));
    // Knurled skirt.
    constexpr double kRidges = 48.0;
    const double ph = (psi / (2.0 * kPi) + 0.5) * kRidges;
    const double fr = ph - std::floor(ph);
    const double tri = 1.0 - std::fabs(2.0 * fr - 1.0);
    const double albedo = 20.0 + 20.0 * std::sqrt(tri);
    const double t = (rho - 0.857) / 0.143;
    double light = 0.78 + 0.42 * cl * (0.4 + 0.6 * t);
    light *= 1.0 - 0.35 * smoothstep(0.95, 1.0, rho);
    const double rim =
        30.0 * std::pow(std::max(0.0, cl), 3.0) * std::exp(-std::pow((rho - 0.975) / 0.012, 2.0));
    return grey(albedo * light + rim) + bgr(1.0, 0.5, 0.0);
}

// Pixel bounds of a knob's disc.
void knobBounds(int k, int* x0, int* y0, int* x1, int* y1) {
    const KnobFrame f = frameOf(k);
    *x0 = int(std::floor(f.cx - f.rx)) - 1;
    *y0 = int(std::floor(f.cy - f.ry)) - 1;
    *x1 = int(std::ceil(f.cx + f.rx)) + 1;
    *y1 = int(std::ceil(f.cy + f.ry)) + 1;
}

void drawKnob(Canvas& cv, int k, double angleDeg) {
    const KnobFrame f = frameOf(k);
    const double phi0 = knobGeometry[k].photoAngle * kPi / 180.0, alpha = angleDeg * kPi / 180.0;
    // The turn in the knob's own (circular) space, as the surface turns.
    const double a0 = std::atan2(std::sin(phi0) / f.ry, std::cos(phi0) / f.rx);
    const double a1 = std::atan2(std::sin(alpha) / f.ry, std::cos(alpha) / f.rx);
    // Surface angle psi = 0 is the pointer: turn by a1 from the surface's own axis.
    (void)a0;
    const double cd = std::cos(a1), sd = std::sin(a1);
    int x0, y0, x1, y1;
    knobBounds(k, &x0, &y0, &x1, &y1);
    shadeRegion(cv, x0, y0, x1, y1, 4, [&](double x, double y, double* a) {
        return knobShade(k, (x - f.cx) / f.rx, (y - f.cy) / f.ry, cd, sd, a);
    });
}

}  // namespace artwork::detail
