// The pieces the panel picture is built from, shared by the generator's
// sources: deterministic noise, colours and the studio light, the float
// canvas and Cairo layers, fonts and text placement, blur and shading
// helpers, and the parts each source draws for the assembly in artwork.cpp.
// Internal to the generator.
#pragma once

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "panel/geometry.h"
#include "panel/hardware.h"
#include "tools/artwork/artwork.h"

namespace artwork::detail {

constexpr double kPi = 3.14159265358979323846;
constexpr int W = kPanelWidth;
constexpr int H = kPanelHeight;

using zovador::approved::knobGeometry;
namespace mtr = zovador::meter;

// ------------------------------------------------------------------ noise

inline uint32_t hash3(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}
inline double rnd(int32_t x, int32_t y, uint32_t seed) { return hash3(x, y, seed) * (1.0 / 4294967296.0); }
inline double smooth(double t) { return t * t * (3.0 - 2.0 * t); }

// Value noise in 0..1, lattice spacing 1.
inline double vnoise(double x, double y, uint32_t seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    const int32_t ix = int32_t(fx), iy = int32_t(fy);
    const double tx = smooth(x - fx), ty = smooth(y - fy);
    const double a = rnd(ix, iy, seed), b = rnd(ix + 1, iy, seed);
    const double c = rnd(ix, iy + 1, seed), d = rnd(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) * (1.0 - ty) + (c + (d - c) * tx) * ty;
}
inline double vnoise1(double x, uint32_t seed) { return vnoise(x, 0.5, seed); }

// Roughly normal, unit deviation.
inline double gauss(int32_t x, int32_t y, uint32_t seed) {
    return (rnd(x, y, seed) + rnd(x, y, seed + 101) + rnd(x, y, seed + 202) + rnd(x, y, seed + 303) - 2.0) *
           1.7320508;
}

inline double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }
inline double smoothstep(double a, double b, double x) { return smooth(clamp01((x - a) / (b - a))); }

struct Col {
    double b = 0, g = 0, r = 0;
};
inline Col operator*(Col c, double k) { return {c.b * k, c.g * k, c.r * k}; }
inline Col operator+(Col a, Col c) { return {a.b + c.b, a.g + c.g, a.r + c.r}; }
inline Col mix(Col a, Col c, double t) { return a * (1.0 - t) + c * t; }
inline Col grey(double v) { return {v, v, v}; }
inline Col bgr(double b, double g, double r) { return {b, g, r}; }

// The studio light: up and to the left of the panel, in front of it.
constexpr double kLightAngle = 228.0 * kPi / 180.0;  // panel angle towards the light
const double kLx = std::cos(kLightAngle) * 0.78, kLy = std::sin(kLightAngle) * 0.78, kLz = 0.626;

// ----------------------------------------------------------------- canvas

struct Canvas {
    int w = 0, h = 0;
    std::vector<float> c;  // 3 floats a pixel: blue, green, red, 0..255 scale
    Canvas() = default;
    Canvas(int width, int height) : w(width), h(height), c(size_t(width) * size_t(height) * 3, 0.0f) {}
    float* at(int x, int y) { return &c[(size_t(y) * size_t(w) + size_t(x)) * 3]; }
    const float* at(int x, int y) const { return &c[(size_t(y) * size_t(w) + size_t(x)) * 3]; }
    Col get(int x, int y) const {
        const float* p = at(x, y);
        return {p[0], p[1], p[2]};
    }
    void set(int x, int y, Col v) {
        float* p = at(x, y);
        p[0] = float(v.b);
        p[1] = float(v.g);
        p[2] = float(v.r);
    }
};

// A Cairo layer: a transparent ARGB32 surface with its context.
struct Layer {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    int w = 0, h = 0;
    Layer(int width, int height) : w(width), h(height) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cr = cairo_create(surface);
        cairo_font_options_t* fo = cairo_font_options_create();
        cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr, fo);
        cairo_font_options_destroy(fo);
    }
    ~Layer() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
    // Premultiplied pixel (b, g, r, a) in 0..1.
    std::array<double, 4> px(int x, int y) const {
        const uint8_t* d = cairo_image_surface_get_data(surface) +
                           size_t(y) * size_t(cairo_image_surface_get_stride(surface)) + size_t(x) * 4;
        return {d[0] / 255.0, d[1] / 255.0, d[2] / 255.0, d[3] / 255.0};
    }
    double alpha(int x, int y) const { return px(x, y)[3]; }
    void flush() { cairo_surface_flush(surface); }
};

// Paints a premultiplied layer over the canvas (same size, same origin).
void compositeOver(Canvas& cv, Layer& layer, int ox = 0, int oy = 0);

// ------------------------------------------------------------------ fonts

const char* const kBoldFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf";
const char* const kBookFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf";

struct Fonts {
    FT_Library library = nullptr;
    FT_Face boldFace = nullptr, bookFace = nullptr;
    cairo_font_face_t* bold = nullptr;
    cairo_font_face_t* book = nullptr;
    std::string problem;
};
Fonts& fonts();

// Text drawn glyph by glyph with extra letter spacing. Returns the advance.
double textAdvance(cairo_t* cr, const std::string& s, double spacing);
void showSpaced(cairo_t* cr, const std::string& s, double x, double baseline, double spacing);
// Centred horizontally on cx at a baseline.
void textCentred(cairo_t* cr, const std::string& s, double cx, double baseline, double spacing);
// Centred on (cx, cy) by the ink box of the capitals and digits (cap height).
void textAround(cairo_t* cr, const std::string& s, double cx, double cy, double spacing,
                double* halfW = nullptr, double* halfH = nullptr);

// ------------------------------------------------------------ blur, masks

// Three box passes each way: close to a Gaussian of the given radius.
void blur(std::vector<float>& m, int w, int h, int radius);
std::vector<float> layerAlpha(Layer& layer);
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);

inline double sdRoundRect(double px, double py, double hx, double hy, double r) {
    const double qx = std::fabs(px) - hx + r, qy = std::fabs(py) - hy + r;
    const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.0) - r;
}

// Supersampled shading of a pixel region: shader(x, y, &alpha) at n x n
// points per pixel, blended over the canvas by the mean alpha.
template <class F>
void shadeRegion(Canvas& cv, int x0, int y0, int x1, int y1, int n, F shader) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, cv.w);
    y1 = std::min(y1, cv.h);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            Col acc;
            double cover = 0.0;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const double sx = x + (i + 0.5) / n, sy = y + (j + 0.5) / n;
                    double a = 0.0;
                    const Col c = shader(sx, sy, &a);
                    if (a > 0.0) {
                        acc = acc + c * a;
                        cover += a;
                    }
                }
            if (cover <= 0.0) continue;
            const double a = cover / (n * n);
            const Col mean = acc * (1.0 / cover);
            cv.set(x, y, mix(cv.get(x, y), mean, a));
        }
}
// ------------------------------------------------------- knob geometry

struct KnobFrame {
    double cx, cy, rx, ry;
};
inline KnobFrame frameOf(int k) {
    return {knobGeometry[k].cx, knobGeometry[k].cy, knobGeometry[k].rx, knobGeometry[k].ry};
}

// ------------------------------------------------ parts of the assembly

// Screws at the four corners: centre, and the slot angle of each.
struct Screw {
    double x, y, angle;
};
const Screw kScrews[4] = {
    {40.0, 40.0, 0.42}, {787.0, 40.0, 1.21}, {40.0, 1862.0, 2.05}, {787.0, 1862.0, 0.77}};
constexpr double kScrewRadius = 11.0;

// The panel (panel.cpp): cast shadows of what stands off it, the printed ink,
// wear, the bevelled edges, and the shading of one screw.
// Brushed aluminium at a pixel, brushing along x.
Col panelMetal(int x, int y);
void castShadows(Canvas& cv);
void printInk(Canvas& cv);
void wear(Canvas& cv);
void panelEdges(Canvas& cv);
Col screwShade(double dx, double dy, double angle, double* alpha);

// Jewel lamps and the push button (lamps.cpp).
struct LampSpec {
    double cx, cy, bezel, lens;
    Col colour;
    double glowLimit;  // the lit glow is gone at this radius (inside the overlay)
};
const LampSpec kLamp2x{232.0, 1771.0, 23.0, 15.5, bgr(30.0, 150.0, 255.0), 29.0};
const LampSpec kLamp4x{321.0, 1771.0, 23.0, 15.5, bgr(30.0, 150.0, 255.0), 27.0};
const LampSpec kKeyLamp{715.0, 1479.0, 17.5, 11.5, bgr(70.0, 235.0, 110.0), 26.0};
void drawLamp(Canvas& cv, const LampSpec& L, bool lit);
void drawButton(Canvas& cv, bool pressed);

// The meter (meter.cpp). The assembly in meter units, one pixel per unit,
// origin here.
constexpr int kAsmX = 40, kAsmY = 148, kAsmW = 765, kAsmH = 310;
// The whole meter assembly: bezel, lit face with its print, glass.
Canvas& meterAssembly(std::vector<float>* coverageOut = nullptr);
// The needle image: 20 x 400, bottom edge at the pivot, tip at the top.
Image needleLayer();
// Meter assembly into the panel (scaled by the meter factor), resting needle.
void drawMeterOnPanel(Canvas& cv, bool needle);

// The knobs (knobs.cpp): pixel bounds of a knob's disc, and the knob drawn
// at a pointer angle.
void knobBounds(int k, int* x0, int* y0, int* x1, int* y1);
void drawKnob(Canvas& cv, int k, double angleDeg);

}  // namespace artwork::detail
