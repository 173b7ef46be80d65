// The jewel lamps and the oversampling push button.
#include "tools/artwork/parts.h"

namespace artwork::detail {

// ----------------------------------------------------------------- lamps

Col chrome(double dx, double dy, double r, double r0, double r1) {
    // The ring is shaded as a rounded bead: t runs from 0 at the inner radius to 1 at the outer
    // one.
    const double t = clamp01((r - r0) / (r1 - r0));
    // The radial part of the normal goes from -0.9 at the inner edge through 0 on the crest to 0.9
    // at the outer edge, while nz rises from 0.25 to 1.15 and falls back.
    const double nr = -std::cos(kPi * t) * 0.9;  // inner slope faces in, outer slope out
    const double nz = std::sin(kPi * t) * 0.9 + 0.25;
    // The lower bound on r avoids dividing by zero at the centre. The normal is not of unit
    // length, so the terms below divide by nl.
    const double nx = nr * dx / std::max(r, 1e-9), ny = nr * dy / std::max(r, 1e-9);
    const double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
    const double diff = std::max(0.0, (nx * kLx + ny * kLy + nz * kLz) / nl);
    // The half vector between the light and a viewer looking straight down at the panel.
    const double hx = kLx, hy = kLy, hz = kLz + 1.0, hl = std::sqrt(hx * hx + hy * hy + hz * hz);
    const double specular = std::pow(std::max(0.0, (nx * hx + ny * hy + nz * hz) / (nl * hl)), 24.0);
    return grey(30.0 + 130.0 * diff + 170.0 * specular);
}

Col lampShade(const LampSpec& L, bool lit, double x, double y, double* alpha) {
    const double dx = x - L.cx, dy = y - L.cy, r = std::hypot(dx, dy);
    // Zero alpha leaves the panel outside the bezel as it is.
    if (r >= L.bezel) {
        *alpha = 0.0;
        return {};
    }
    *alpha = 1.0;
    if (r >= L.lens)
        return chrome(dx, dy, r, L.lens, L.bezel) * (1.0 - 0.3 * smoothstep(0.9, 1.0, r / L.bezel));
    const double q = r / L.lens;
    const double th = std::atan2(dy, dx);
    // Whole numbers of lobes join up where atan2 jumps from pi to -pi. The factor q removes the
    // facets at the centre, where the angle has no meaning.
    const double facet = 1.0 + 0.07 * std::cos(8.0 * th) * q + 0.04 * std::cos(16.0 * th + 0.5) * q;
    Col c;
    if (lit) {
        // The bright core falls from 1 at the centre to about 0.04 at the lens rim, so the middle
        // of a lit lamp tends to white and its rim keeps the lamp's colour.
        const double core = std::exp(-(q * q) / 0.32);
        c = L.colour * ((0.72 + 0.28 * core) * facet) + grey(95.0 * core);
    } else {
        // Unlit, the lens shows 13% of its colour in the centre and about 11% at the rim, before
        // the reflection and the rim's shade.
        c = L.colour * (0.13 * facet * (0.85 + 0.15 * (1.0 - q)));
    }
    // The studio light reflected in the lens, and the rim's shade.
    const double hx = dx + 0.38 * L.lens, hy = dy + 0.42 * L.lens;
    // A round spot centred 0.38 lens radii left of the middle and 0.42 above it.
    const double hl = std::exp(-(hx * hx + hy * hy) / (0.07 * L.lens * L.lens));
    c = c + grey((lit ? 50.0 : 150.0) * hl);
    c = c * (1.0 - 0.35 * smoothstep(0.82, 1.0, q));
    return c;
}

void drawLamp(Canvas& cv, const LampSpec& L, bool lit) {
    // The box reaches to the glow limit and not just to the bezel, because the glow loop below
    // uses the same bounds.
    const int x0 = int(std::floor(L.cx - L.glowLimit)) - 1, x1 = int(std::ceil(L.cx + L.glowLimit)) + 1;
    const int y0 = int(std::floor(L.cy - L.glowLimit)) - 1, y1 = int(std::ceil(L.cy + L.glowLimit)) + 1;
    // The lamp is shaded first, since the glow is added to whatever the bezel and panel pixels
    // already hold.
    shadeRegion(cv, x0, y0, x1, y1, 3,
                [&](double x, double y, double* a) { return lampShade(L, lit, x, y, a); });
    if (!lit) return;
    // Glow on the bezel and the panel round it, gone before the overlay's edge.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double r = std::hypot(x + 0.5 - L.cx, y + 0.5 - L.cy);
            if (r < L.lens || r >= L.glowLimit) continue;
            // At the lens edge g is 0.55 + 0.12 = 0.67, so about 40% of the lamp's colour is added
            // there; 7 units further out g is down to 0.24 before the fade.
            const double g =
                std::exp(-std::pow((r - L.lens) / 7.0, 2.0)) * 0.55 + 0.12 * std::exp(-(r - L.lens) / 6.0);
            // Brings the glow to exactly zero at the limit, so switching the lamp changes no pixel
            // beyond it.
            const double fade = 1.0 - smoothstep(L.glowLimit - 7.0, L.glowLimit, r);
            cv.set(x, y, cv.get(x, y) + L.colour * (g * fade * 0.6));
        }
}

// ---------------------------------------------------------------- button

constexpr double kButtonX = 144.0, kButtonY = 1772.0;

Col buttonShade(bool pressed, double x, double y, double* alpha) {
    const double px = x - kButtonX, py = y - kButtonY;
    // Signed distances, negative inside. Three nested shapes divide the button: the collar's
    // outline at 33 x 35, the hole at 29 x 31 and the cap at 26 x 28, all half sizes.
    const double outer = sdRoundRect(px, py, 33.0, 35.0, 7.0);
    if (outer >= 0.0) {
        *alpha = 0.0;
        return {};
    }
    *alpha = 1.0;
    const double hole = sdRoundRect(px, py, 29.0, 31.0, 5.0);
    auto gradient = [&](double (*sd)(double, double, double, double, double), double hx, double hy, double r,
                        double ox, double oy, double* gx, double* gy) {
        // Central differences over one unit give the direction in which the distance grows, which
        // is straight out of the shape.
        const double e = 0.5;
        *gx = sd(px - ox + e, py - oy, hx, hy, r) - sd(px - ox - e, py - oy, hx, hy, r);
        *gy = sd(px - ox, py - oy + e, hx, hy, r) - sd(px - ox, py - oy - e, hx, hy, r);
        const double l = std::hypot(*gx, *gy);
        // Where the differences cancel, as in the middle of the shape, the vector stays zero and
        // is not divided.
        if (l > 0) {
            *gx /= l;
            *gy /= l;
        }
    };
    if (hole >= 0.0) {
        // Collar: satin black with a rolled outer edge.
        double gx, gy;
        gradient(sdRoundRect, 33.0, 35.0, 7.0, 0, 0, &gx, &gy);
        // Stays 1 until 3.5 units from the outline and drops to 0 on it, so the terms with 1 -
        // roll act on the outer rim alone.
        const double roll = 1.0 - smoothstep(-3.5, 0.0, outer);
        const double facing = -(gx * kLx + gy * kLy);  // outward normal towards the light
        const double inner = 1.0 - smoothstep(0.0, 2.0, hole);
        double v = 34.0 + 46.0 * std::max(0.0, -facing) * (1.0 - roll) * 0.0 +
                   55.0 * std::max(0.0, facing) * (1.0 - roll);
        v -= 18.0 * std::max(0.0, -facing) * (1.0 - roll);
        v += 14.0 * inner * std::max(0.0, gx * kLx + gy * kLy);
        return grey(std::max(v, 8.0)) + bgr(1, 0, 0);
    }
    // Pressing moves the cap right and down and makes it slightly smaller. The gap of 3 units all
    // round becomes 4 on the left, 2.8 on the right, 4.8 above and 2 below.
    const double ox = pressed ? 0.6 : 0.0, oy = pressed ? 1.4 : 0.0;
    const double hx = pressed ? 25.6 : 26.0, hy = pressed ? 27.6 : 28.0;
    const double cap = sdRoundRect(px - ox, py - oy, hx, hy, 4.5);
    if (cap >= 0.0) {
        // The well round the cap, with the cap's shadow towards lower right.
        const double shadowD =
            sdRoundRect(px - ox - (pressed ? 0.8 : 2.0), py - oy - (pressed ? 1.0 : 2.6), hx, hy, 4.5);
        // Full shadow gives 16 x 0.4 + 6 = 12.4, and the open well 22.
        const double sh = 1.0 - smoothstep(-1.0, 3.0, shadowD);
        return grey(16.0 * (1.0 - 0.6 * sh) + 6.0);
    }
    double gx, gy;
    gradient(sdRoundRect, hx, hy, 4.5, ox, oy, &gx, &gy);
    // Blends from the flat face, 3.2 units or more inside the cap's outline, to the bevel on the
    // outline itself.
    const double edge = smoothstep(-3.2, 0.0, cap);
    const double facing = gx * kLx + gy * kLy;
    // A slight slope of light over the face: on the centre line it goes from 1.23 at the top edge
    // to 1.01 at the bottom.
    const double top = 1.12 - 0.22 * ((py - oy) / hy) * 0.5 - 0.06 * ((px - ox) / hx);
    double v = 50.0 * top * (1.0 - edge) + (36.0 + 70.0 * std::max(0.0, -facing)) * edge * 0.0 +
               edge * (40.0 + 75.0 * std::max(0.0, -facing) - 18.0 * std::max(0.0, facing));
    // Fine moulding texture of the cap's face.
    v += 2.5 * (vnoise(x * 1.3, y * 1.3, 41) - 0.5);
    if (pressed) {
        v *= 0.8;
        // Sunk below the collar: its upper left edge shades the cap.
        const double fromTL = std::min(px - ox + hx, py - oy + hy);
        v *= 0.75 + 0.25 * smoothstep(0.0, 5.0, fromTL);
    }
    return grey(v) + bgr(2, 1, 0);
}

void drawButton(Canvas& cv, bool pressed) {
    // The box is 74 x 78 and equals the crop of overlay slot 3, so the two must move together. It
    // leaves 4 units round the collar.
    shadeRegion(cv, 107, 1733, 181, 1811, 3,
                [&](double x, double y, double* a) { return buttonShade(pressed, x, y, a); });
}

}  // namespace artwork::detail
