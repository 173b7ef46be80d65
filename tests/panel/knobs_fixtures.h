// Synthetic panels for the knob synthesis tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "panel/gdiplus.h"
#include "panel/geometry.h"
#include "panel/knobs.h"

namespace knobs_test {

using zovador::approved::knobGeometry;
using zovador::approved::Knobs;

constexpr int kW = zovador::kPanelWidth;
constexpr int kH = zovador::kPanelHeight;
constexpr double kPi = 3.14159265358979323846;

// Opaque BGR colour of a pixel of a synthetic panel, from the pixel's column
// and row.
using Painter = std::function<void(int x, int y, uint8_t* bgr)>;

inline std::vector<uint8_t> paintPixels(const Painter& paint) {
    std::vector<uint8_t> px(size_t(kW) * kH * 4u);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = px.data() + (size_t(y) * kW + x) * 4u;
            paint(x, y, p);
            p[3] = 255;
        }
    }
    return px;
}

// Puts a painted panel straight into the model's source copy.
inline void fillSource(Knobs& k, const Painter& paint) {
    k.source = paintPixels(paint);
    k.sourceWidth = kW;
    k.sourceHeight = kH;
}

// A panel bitmap holding the painted pixels.
inline std::unique_ptr<Gdiplus::Bitmap> makePanel(const Painter& paint) {
    auto bmp = Gdiplus::Bitmap::create(kW, kH);
    Gdiplus::Rect all{0, 0, kW, kH};
    Gdiplus::BitmapData data;
    if (bmp->LockBits(&all, 2, 1, &data) == 0) {
        const std::vector<uint8_t> px = paintPixels(paint);
        for (int y = 0; y < kH; ++y) {
            std::copy(px.begin() + size_t(y) * kW * 4u, px.begin() + size_t(y + 1) * kW * 4u,
                      data.scan0 + size_t(y) * size_t(data.stride));
        }
        bmp->markDirty();
    }
    return bmp;
}

inline Painter uniform(uint8_t b, uint8_t g, uint8_t r) {
    return [=](int, int, uint8_t* p) {
        p[0] = b;
        p[1] = g;
        p[2] = r;
    };
}

// A knob-like picture: every knob is a disc of surface colour `base`,
// lit by a broad highlight towards the upper left (multiplying the surface
// by 1 + 0.3 cos(phi - 225 deg)), with a dark pointer line 6 units wide from
// 0.2 to 0.9 of the radius along its photographed angle. Outside the knobs
// the panel is a flat grey.
inline Painter knobPicture(double base = 150.0) {
    return [=](int x, int y, uint8_t* p) {
        const double px = x + 0.5, py = y + 0.5;
        double value = 90.0;
        for (const auto& g : knobGeometry) {
            const double u = (px - g.cx) / g.rx, v = (py - g.cy) / g.ry;
            const double rho = std::hypot(u, v);
            if (rho > 1.0) continue;
            const double phi = std::atan2(v, u);
            double albedo = base;
            const double a = g.photoAngle * kPi / 180.0;
            const double dx = px - g.cx, dy = py - g.cy;
            const double along = dx * std::cos(a) + dy * std::sin(a);
            const double across = dy * std::cos(a) - dx * std::sin(a);
            const double r = std::min(g.rx, g.ry);
            if (along > 0.2 * r && along < 0.9 * r && std::fabs(across) < 3.0) albedo = 20.0;
            value = albedo * (1.0 + 0.3 * std::min(1.0, rho / 0.3) * std::cos(phi - 225.0 * kPi / 180.0));
        }
        const uint8_t c = uint8_t(std::clamp(value, 0.0, 255.0) + 0.5);
        p[0] = p[1] = p[2] = c;
    };
}

}  // namespace knobs_test
