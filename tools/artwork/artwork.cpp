// The panel picture, built like a studio photograph: anodised aluminium
// with brushing grain, screen-printed legends and scales, a back-lit meter
// behind glass, jewel lamps, a push button, knurled knobs and mounting
// screws, all lit by one light from the upper left, then the camera's
// vignetting and sensor noise. Nothing depends on time or on global random
// state: every texture is a hash of its position and a fixed seed.
#include "tools/artwork/artwork.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

#include "panel/geometry.h"
#include "panel/hardware.h"

namespace artwork {

namespace {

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
double vnoise(double x, double y, uint32_t seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    const int32_t ix = int32_t(fx), iy = int32_t(fy);
    const double tx = smooth(x - fx), ty = smooth(y - fy);
    const double a = rnd(ix, iy, seed), b = rnd(ix + 1, iy, seed);
    const double c = rnd(ix, iy + 1, seed), d = rnd(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) * (1.0 - ty) + (c + (d - c) * tx) * ty;
}
double vnoise1(double x, uint32_t seed) { return vnoise(x, 0.5, seed); }

// Roughly normal, unit deviation.
inline double gauss(int32_t x, int32_t y, uint32_t seed) {
    return (rnd(x, y, seed) + rnd(x, y, seed + 101) + rnd(x, y, seed + 202) + rnd(x, y, seed + 303) -
            2.0) * 1.7320508;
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
void compositeOver(Canvas& cv, Layer& layer, int ox = 0, int oy = 0) {
    layer.flush();
    for (int y = 0; y < layer.h; ++y) {
        const int cy = y + oy;
        if (cy < 0 || cy >= cv.h) continue;
        for (int x = 0; x < layer.w; ++x) {
            const int cx = x + ox;
            if (cx < 0 || cx >= cv.w) continue;
            const auto p = layer.px(x, y);
            if (p[3] <= 0.0) continue;
            float* d = cv.at(cx, cy);
            d[0] = float(p[0] * 255.0 + d[0] * (1.0 - p[3]));
            d[1] = float(p[1] * 255.0 + d[1] * (1.0 - p[3]));
            d[2] = float(p[2] * 255.0 + d[2] * (1.0 - p[3]));
        }
    }
}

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

Fonts& fonts() {
    static Fonts f;
    static std::once_flag once;
    std::call_once(once, [] {
        if (FT_Init_FreeType(&f.library) != 0) {
            f.problem = "FreeType cannot start";
            return;
        }
        if (FT_New_Face(f.library, kBoldFontFile, 0, &f.boldFace) != 0) {
            f.problem = std::string("missing font ") + kBoldFontFile;
            return;
        }
        if (FT_New_Face(f.library, kBookFontFile, 0, &f.bookFace) != 0) {
            f.problem = std::string("missing font ") + kBookFontFile;
            return;
        }
        f.bold = cairo_ft_font_face_create_for_ft_face(f.boldFace, 0);
        f.book = cairo_ft_font_face_create_for_ft_face(f.bookFace, 0);
    });
    return f;
}

// Text drawn glyph by glyph with extra letter spacing. Returns the advance.
double textAdvance(cairo_t* cr, const std::string& s, double spacing) {
    double adv = 0.0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char one[2] = {s[i], 0};
        cairo_text_extents_t e;
        cairo_text_extents(cr, one, &e);
        adv += e.x_advance + (i + 1 < s.size() ? spacing : 0.0);
    }
    return adv;
}

void showSpaced(cairo_t* cr, const std::string& s, double x, double baseline, double spacing) {
    for (size_t i = 0; i < s.size(); ++i) {
        const char one[2] = {s[i], 0};
        cairo_text_extents_t e;
        cairo_text_extents(cr, one, &e);
        cairo_move_to(cr, x, baseline);
        cairo_show_text(cr, one);
        x += e.x_advance + spacing;
    }
}

// Centred horizontally on cx at a baseline.
void textCentred(cairo_t* cr, const std::string& s, double cx, double baseline, double spacing) {
    showSpaced(cr, s, cx - textAdvance(cr, s, spacing) * 0.5, baseline, spacing);
}

// Centred on (cx, cy) by the ink box of the capitals and digits (cap height).
void textAround(cairo_t* cr, const std::string& s, double cx, double cy, double spacing,
                double* halfW = nullptr, double* halfH = nullptr) {
    cairo_text_extents_t cap;
    cairo_text_extents(cr, "0", &cap);
    const double adv = textAdvance(cr, s, spacing);
    if (halfW) *halfW = adv * 0.5;
    if (halfH) *halfH = -cap.y_bearing * 0.5;
    showSpaced(cr, s, cx - adv * 0.5, cy - cap.y_bearing * 0.5, spacing);
}

// ------------------------------------------------------------ blur, masks

// Three box passes each way: close to a Gaussian of the given radius.
void blur(std::vector<float>& m, int w, int h, int radius) {
    if (radius < 1) return;
    std::vector<float> tmp(m.size());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            double acc = 0.0;
            const float* row = &m[size_t(y) * w];
            for (int x = -radius; x <= radius; ++x) acc += row[std::clamp(x, 0, w - 1)];
            for (int x = 0; x < w; ++x) {
                tmp[size_t(y) * w + x] = float(acc / (2 * radius + 1));
                acc += row[std::clamp(x + radius + 1, 0, w - 1)] - row[std::clamp(x - radius, 0, w - 1)];
            }
        }
        for (int x = 0; x < w; ++x) {
            double acc = 0.0;
            for (int y = -radius; y <= radius; ++y) acc += tmp[size_t(std::clamp(y, 0, h - 1)) * w + x];
            for (int y = 0; y < h; ++y) {
                m[size_t(y) * w + x] = float(acc / (2 * radius + 1));
                acc += tmp[size_t(std::clamp(y + radius + 1, 0, h - 1)) * w + x] -
                       tmp[size_t(std::clamp(y - radius, 0, h - 1)) * w + x];
            }
        }
    }
}

std::vector<float> layerAlpha(Layer& layer) {
    layer.flush();
    std::vector<float> m(size_t(layer.w) * layer.h);
    for (int y = 0; y < layer.h; ++y)
        for (int x = 0; x < layer.w; ++x) m[size_t(y) * layer.w + x] = float(layer.alpha(x, y));
    return m;
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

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

// ------------------------------------------------------------- the panel

const Col kPanelColour = bgr(171.0, 174.0, 176.0);  // natural anodised aluminium
const Col kInk = bgr(27.0, 25.0, 25.0);
const Col kRedInk = bgr(38.0, 40.0, 160.0);

// Brushed aluminium, brushing along x.
Col panelMetal(int x, int y) {
    const double fx = x + 0.5, fy = y + 0.5;
    const double streak = 0.50 * vnoise(fx / 150.0, fy / 0.9, 11) + 0.30 * vnoise(fx / 38.0, fy / 0.55, 12) +
                          0.20 * vnoise(fx / 9.0, fy / 0.4, 13);
    const double blotch = vnoise(fx / 260.0, fy / 260.0, 14) * 0.6 + vnoise(fx / 70.0, fy / 70.0, 15) * 0.4;
    const double lum = (streak - 0.5) * 15.0 + (blotch - 0.5) * 5.0;
    // The light is nearer the upper left: a broad falloff across the panel.
    const double falloff = 1.045 - 0.075 * (0.45 * fx / W + 0.55 * fy / H);
    return (kPanelColour + grey(lum)) * falloff;
}

struct KnobFrame {
    double cx, cy, rx, ry;
};
KnobFrame frameOf(int k) {
    return {knobGeometry[k].cx, knobGeometry[k].cy, knobGeometry[k].rx, knobGeometry[k].ry};
}

double markDirection(double px, double py, double cx, double cy) {
    double d = std::atan2(py - cy, px - cx) * 180.0 / kPi;
    if (d < 0) d += 360.0;
    return d;
}

// A tick centred on mark point (px, py), radial about the knob centre.
void radialTick(cairo_t* cr, double cx, double cy, double px, double py, double halfLen, double width) {
    const double dx = px - cx, dy = py - cy, d = std::hypot(dx, dy);
    const double ux = dx / d, uy = dy / d;
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, px - ux * halfLen, py - uy * halfLen);
    cairo_line_to(cr, px + ux * halfLen, py + uy * halfLen);
    cairo_stroke(cr);
}

// A value printed outside a mark, clear of it along the ray.
void valueAt(cairo_t* cr, double cx, double cy, double px, double py, const std::string& text,
             double gap) {
    const double dx = px - cx, dy = py - cy, d = std::hypot(dx, dy);
    const double ux = dx / d, uy = dy / d;
    cairo_text_extents_t cap;
    cairo_text_extents(cr, "0", &cap);
    const double hw = textAdvance(cr, text, 0.4) * 0.5, hh = -cap.y_bearing * 0.5;
    const double reach = std::fabs(ux) * hw + std::fabs(uy) * hh;
    textAround(cr, text, px + ux * (gap + reach), py + uy * (gap + reach), 0.4);
}

// Point at angle deg and radius r about a knob centre.
void polar(double cx, double cy, double deg, double r, double* x, double* y) {
    *x = cx + r * std::cos(deg * kPi / 180.0);
    *y = cy + r * std::sin(deg * kPi / 180.0);
}

void printKnobScales(cairo_t* cr) {
    using namespace zovador::approved;
    const Fonts& f = fonts();
    cairo_set_source_rgb(cr, kInk.r / 255.0, kInk.g / 255.0, kInk.b / 255.0);

    // Continuous knobs: anchor marks with their values, minor marks by the
    // same piecewise law in between.
    struct Minor {
        double value;
        const char* text;
    };
    for (const DialAnchors& a : dialAnchors) {
        const KnobFrame k = frameOf(a.knob);
        double dir[3], rad[3];
        for (int i = 0; i < 3; ++i) {
            dir[i] = markDirection(a.marks[i].x, a.marks[i].y, k.cx, k.cy);
            rad[i] = std::hypot(a.marks[i].x - k.cx, a.marks[i].y - k.cy);
        }
        while (dir[2] <= dir[1]) dir[2] += 360.0;
        auto place = [&](double s, double* deg, double* r) {
            if (s <= a.values[1]) {
                const double t = (s - a.values[0]) / (a.values[1] - a.values[0]);
                *deg = dir[0] + (dir[1] - dir[0]) * t;
                *r = rad[0] + (rad[1] - rad[0]) * t;
            } else {
                const double t = (s - a.values[1]) / (a.values[2] - a.values[1]);
                *deg = dir[1] + (dir[2] - dir[1]) * t;
                *r = rad[1] + (rad[2] - rad[1]) * t;
            }
        };
        static const char* const thrText[3] = {"-20", "0", "+20"};
        static const char* const mkText[3] = {"-5", "0", "+30"};
        static const char* const mixText[3] = {"0", "50", "100"};
        static const std::vector<Minor> thrMinors = {{-15, nullptr}, {-10, "-10"}, {-5, nullptr},
                                                     {5, nullptr},   {10, "+10"},  {15, nullptr}};
        static const std::vector<Minor> mkMinors = {{5, "5"}, {10, "10"}, {15, "15"}, {20, "20"}, {25, "25"}};
        static const std::vector<Minor> mixMinors = {{10, nullptr}, {20, nullptr}, {25, "25"}, {30, nullptr},
                                                     {40, nullptr}, {60, nullptr}, {70, nullptr}, {75, "75"},
                                                     {80, nullptr}, {90, nullptr}};
        const char* const* texts = a.knob == 0 ? thrText : (a.knob == 1 ? mkText : mixText);
        const std::vector<Minor>& minors = a.knob == 0 ? thrMinors : (a.knob == 1 ? mkMinors : mixMinors);
        cairo_set_font_face(cr, f.bold);
        cairo_set_font_size(cr, 15.5);
        for (int i = 0; i < 3; ++i) {
            radialTick(cr, k.cx, k.cy, a.marks[i].x, a.marks[i].y, 6.5, 3.0);
            valueAt(cr, k.cx, k.cy, a.marks[i].x, a.marks[i].y, texts[i], 11.0);
        }
        cairo_set_font_size(cr, 13.0);
        for (const Minor& m : minors) {
            double deg, r, x, y;
            place(m.value, &deg, &r);
            polar(k.cx, k.cy, deg, r, &x, &y);
            radialTick(cr, k.cx, k.cy, x, y, m.text ? 5.0 : 3.5, m.text ? 2.4 : 1.8);
            if (m.text) valueAt(cr, k.cx, k.cy, x, y, m.text, 9.5);
        }
    }

    // Stepped knobs: six printed stops each.
    static const char* const stopText[4][6] = {
        {"0.1", "0.3", "1", "3", "10", "30"},
        {"0.1", "0.2", "0.4", "0.8", "1.6", "AUTO"},
        {"1.5", "2", "3", "4", "5", "10"},
        {"OFF", "30", "60", "105", "125", "185"},
    };
    for (int knob = 2; knob <= 5; ++knob) {
        const KnobFrame k = frameOf(knob);
        const int first = firstStopOf(knob);
        cairo_set_font_face(cr, f.bold);
        for (int s = 0; s < kStopsPerKnob; ++s) {
            const Mark& m = printedStops[first + s];
            radialTick(cr, k.cx, k.cy, m.x, m.y, 6.5, 3.0);
            const std::string text = stopText[knob - 2][s];
            cairo_set_font_size(cr, text.size() > 3 ? 13.5 : 15.5);
            valueAt(cr, k.cx, k.cy, m.x, m.y, text, 11.0);
        }
        // Small dots between the stops, on the arc through them.
        for (int s = 0; s + 1 < kStopsPerKnob; ++s) {
            const Mark& a = printedStops[first + s];
            const Mark& b = printedStops[first + s + 1];
            const double da = markDirection(a.x, a.y, k.cx, k.cy), db = markDirection(b.x, b.y, k.cx, k.cy);
            const double r = 0.5 * (std::hypot(a.x - k.cx, a.y - k.cy) + std::hypot(b.x - k.cx, b.y - k.cy));
            double x, y;
            polar(k.cx, k.cy, 0.5 * (da + db), r, &x, &y);
            cairo_arc(cr, x, y, 1.6, 0, 2 * kPi);
            cairo_fill(cr);
        }
    }

    // Units under the knobs.
    static const char* const units[7] = {"dB", "dB", "ms", "s", ": 1", "Hz", "%"};
    cairo_set_font_face(cr, f.bold);
    cairo_set_font_size(cr, 14.0);
    for (int knob = 0; knob < 7; ++knob) {
        const KnobFrame k = frameOf(knob);
        textAround(cr, units[knob], k.cx, k.cy + k.ry + 22.0, 0.6);
    }
    // Mix ends.
    cairo_set_font_size(cr, 11.5);
    {
        const KnobFrame k = frameOf(6);
        textAround(cr, "DRY", k.cx - 62, k.cy + k.ry + 22.0, 1.2);
        textAround(cr, "WET", k.cx + 62, k.cy + k.ry + 22.0, 1.2);
    }
}

void printLegends(cairo_t* cr) {
    const Fonts& f = fonts();
    cairo_set_source_rgb(cr, kInk.r / 255.0, kInk.g / 255.0, kInk.b / 255.0);
    static const char* const labels[zovador::kFocusLabelCount] = {
        "THRESHOLD", "MAKE-UP", "ATTACK", "RELEASE", "RATIO", "S/C HPF", "MIX", "OVERSAMPLING"};
    cairo_set_font_face(cr, f.bold);
    for (int i = 0; i < zovador::kFocusLabelCount; ++i) {
        const zovador::LabelRect& r = zovador::focusLabels[i];
        const std::string text = labels[i];
        double size = 23.0;
        cairo_set_font_size(cr, size);
        const double room = r.width - 2.0;
        double natural = textAdvance(cr, text, 0.0);
        if (natural > room) {
            size *= room / natural;
            cairo_set_font_size(cr, size);
            natural = textAdvance(cr, text, 0.0);
        }
        const double spacing =
            text.size() > 1 ? std::clamp((room - 8.0 - natural) / double(text.size() - 1), 0.0, 7.0) : 0.0;
        textCentred(cr, text, r.x + r.width * 0.5, r.y + 26.0, spacing);
    }

    // Brand plate between the meter and the first row of knobs.
    cairo_set_font_face(cr, f.bold);
    cairo_set_font_size(cr, 50.0);
    textCentred(cr, "VESK", 413.5, 468.0, 14.0);
    cairo_set_source_rgb(cr, kRedInk.r / 255.0, kRedInk.g / 255.0, kRedInk.b / 255.0);
    cairo_set_font_size(cr, 18.0);
    textCentred(cr, "ORVO", 413.5, 498.0, 9.0);
    cairo_set_source_rgb(cr, kInk.r / 255.0, kInk.g / 255.0, kInk.b / 255.0);
    cairo_set_font_face(cr, f.book);
    cairo_set_font_size(cr, 12.5);
    textCentred(cr, "STEREO BUS COMPRESSOR", 413.5, 520.0, 2.6);
    cairo_set_line_width(cr, 1.4);
    cairo_move_to(cr, 250, 480);
    cairo_line_to(cr, 330, 480);
    cairo_move_to(cr, 497, 480);
    cairo_line_to(cr, 577, 480);
    cairo_stroke(cr);

    // Section rules.
    cairo_set_line_width(cr, 1.6);
    for (double y : {868.0, 1213.0, 1558.0}) {
        cairo_move_to(cr, 58, y);
        cairo_line_to(cr, 769, y);
    }
    cairo_stroke(cr);

    // Oversampling lamps and the key lamp.
    cairo_set_font_face(cr, f.bold);
    cairo_set_font_size(cr, 17.0);
    textAround(cr, "2x", 232.0, 1722.0, 0.5);
    textAround(cr, "4x", 321.0, 1722.0, 0.5);
    cairo_set_font_size(cr, 12.0);
    textAround(cr, "PUSH", 144.0, 1829.0, 1.5);
    cairo_set_font_size(cr, 13.0);
    textAround(cr, "EXT KEY", 715.0, 1525.0, 1.4);
    // A thin bracket from the button across both lamps.
    cairo_set_line_width(cr, 1.4);
    cairo_move_to(cr, 112, 1700);
    cairo_line_to(cr, 112, 1692);
    cairo_line_to(cr, 352, 1692);
    cairo_line_to(cr, 352, 1700);
    cairo_stroke(cr);

    // Small print at the foot.
    cairo_set_font_face(cr, f.book);
    cairo_set_font_size(cr, 10.5);
    textCentred(cr, "VESK AUDIO  \xb7  MODEL VO-2", 413.5, 1876.0, 1.5);
}

// Screws at the four corners: centre, and the slot angle of each.
struct Screw {
    double x, y, angle;
};
const Screw kScrews[4] = {{40.0, 40.0, 0.42}, {787.0, 40.0, 1.21}, {40.0, 1862.0, 2.05}, {787.0, 1862.0, 0.77}};
constexpr double kScrewRadius = 11.0;

// Shapes that stand off the panel, for their shadows.
void shadowShapes(cairo_t* cr, double ox, double oy, double grow, bool knobsOnly) {
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    for (int k = 0; k < 7; ++k) {
        const KnobFrame f = frameOf(k);
        cairo_save(cr);
        cairo_translate(cr, f.cx + ox, f.cy + oy);
        cairo_scale(cr, f.rx + grow, f.ry + grow);
        cairo_arc(cr, 0, 0, 1.0, 0, 2 * kPi);
        cairo_restore(cr);
        cairo_fill(cr);
    }
    if (knobsOnly) return;
    // Meter bezel.
    const double bx = mtr::toPanelX(40.0f), by = mtr::toPanelY(148.0f);
    const double bw = (805.0 - 40.0) * mtr::kScale, bh = (458.0 - 148.0) * mtr::kScale;
    roundedRect(cr, bx + ox - grow, by + oy - grow, bw + 2 * grow, bh + 2 * grow, 14.0);
    cairo_fill(cr);
    for (const Screw& s : kScrews) {
        cairo_arc(cr, s.x + ox, s.y + oy, kScrewRadius + grow, 0, 2 * kPi);
        cairo_fill(cr);
    }
    roundedRect(cr, 144 - 33 + ox - grow, 1772 - 35 + oy - grow, 66 + 2 * grow, 70 + 2 * grow, 7);
    cairo_fill(cr);
    for (auto c : {std::array<double, 3>{232.0, 1771.0, 23.0}, std::array<double, 3>{321.0, 1771.0, 23.0},
                   std::array<double, 3>{715.0, 1479.0, 17.5}}) {
        cairo_arc(cr, c[0] + ox, c[1] + oy, c[2] + grow, 0, 2 * kPi);
        cairo_fill(cr);
    }
}

void castShadows(Canvas& cv) {
    struct Pass {
        double ox, oy, grow;
        int radius;
        double strength;
        bool knobsOnly;
    };
    const Pass passes[] = {
        {7.0, 10.0, 1.0, 9, 0.42, true},   // the knobs stand tall
        {2.5, 3.5, 0.5, 4, 0.40, false},   // everything: a close contact shadow
        {1.0, 1.4, 0.0, 1, 0.35, false},
    };
    for (const Pass& p : passes) {
        Layer l(W, H);
        shadowShapes(l.cr, p.ox, p.oy, p.grow, p.knobsOnly);
        std::vector<float> m = layerAlpha(l);
        blur(m, W, H, p.radius);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float s = m[size_t(y) * W + x];
                if (s <= 0.0f) continue;
                float* d = cv.at(x, y);
                const float k = float(1.0 - p.strength * s);
                d[0] *= k;
                d[1] *= k;
                d[2] *= k;
            }
    }
}

// Printed ink over the metal: the layer's coverage, with a faint texture.
void printInk(Canvas& cv) {
    Layer l(W, H);
    printKnobScales(l.cr);
    printLegends(l.cr);
    l.flush();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const auto p = l.px(x, y);
            if (p[3] <= 0.0) continue;
            const double tex = 1.0 + 0.06 * (vnoise(x / 3.0, y / 3.0, 21) - 0.5);
            float* d = cv.at(x, y);
            d[0] = float(p[0] * 255.0 * tex + d[0] * (1.0 - p[3]));
            d[1] = float(p[1] * 255.0 * tex + d[1] * (1.0 - p[3]));
            d[2] = float(p[2] * 255.0 * tex + d[2] * (1.0 - p[3]));
        }
}

// Wear of a panel that has seen a studio: fine hairline scratches and a few
// specks of dust, from a fixed seed.
void wear(Canvas& cv) {
    Layer l(W, H);
    uint32_t state = 0x5eed1234u;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) * (1.0 / 16777216.0);
    };
    cairo_set_line_cap(l.cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 140; ++i) {
        const double x = next() * W, y = next() * H, len = 6.0 + 40.0 * next() * next();
        const double a = (next() - 0.5) * 0.5 + (next() < 0.2 ? kPi / 2 : 0.0);
        cairo_set_line_width(l.cr, 0.5 + 0.5 * next());
        cairo_set_source_rgba(l.cr, 1, 1, 1, 0.10 + 0.12 * next());
        cairo_move_to(l.cr, x, y);
        cairo_curve_to(l.cr, x + std::cos(a) * len * 0.33, y + std::sin(a) * len * 0.33 + (next() - 0.5) * 2,
                       x + std::cos(a) * len * 0.66, y + std::sin(a) * len * 0.66 + (next() - 0.5) * 2,
                       x + std::cos(a) * len, y + std::sin(a) * len);
        cairo_stroke(l.cr);
    }
    for (int i = 0; i < 260; ++i) {
        const double x = next() * W, y = next() * H, r = 0.4 + 1.0 * next() * next();
        const bool light = next() < 0.7;
        cairo_set_source_rgba(l.cr, light ? 1 : 0.1, light ? 1 : 0.1, light ? 0.97 : 0.1, 0.25 + 0.35 * next());
        cairo_arc(l.cr, x, y, r, 0, 2 * kPi);
        cairo_fill(l.cr);
    }
    compositeOver(cv, l);
}

// Bevelled edges of the panel itself.
void panelEdges(Canvas& cv) {
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double dl = x + 0.5, dt = y + 0.5, dr = W - x - 0.5, db = H - y - 0.5;
            double k = 1.0;
            k += 0.16 * (1.0 - smoothstep(0.0, 4.0, std::min(dl, dt)));
            k -= 0.30 * (1.0 - smoothstep(0.0, 4.0, std::min(dr, db)));
            k -= 0.5 * (1.0 - smoothstep(0.0, 1.5, std::min(std::min(dl, dt), std::min(dr, db))));
            if (k == 1.0) continue;
            cv.set(x, y, cv.get(x, y) * k);
        }
}

Col screwShade(double dx, double dy, double angle, double* alpha) {
    const double r = std::hypot(dx, dy);
    if (r >= kScrewRadius) {
        *alpha = 0;
        return {};
    }
    *alpha = 1.0;
    const double q = r / kScrewRadius;
    const double z = std::sqrt(std::max(0.0, 1.0 - q * q * 0.75));
    double nx = dx / kScrewRadius * 0.87, ny = dy / kScrewRadius * 0.87, nz = z;
    const double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
    nx /= nl;
    ny /= nl;
    nz /= nl;
    const double diff = std::max(0.0, nx * kLx + ny * kLy + nz * kLz);
    const double hx = kLx, hy = kLy, hz = kLz + 1.0, hl = std::sqrt(hx * hx + hy * hy + hz * hz);
    const double specular = std::pow(std::max(0.0, (nx * hx + ny * hy + nz * hz) / hl), 30.0);
    Col c = grey(38.0 + 120.0 * diff + 150.0 * specular) + bgr(4, 2, 0);
    // Cross recess.
    const double ca = std::cos(angle), sa = std::sin(angle);
    const double a = dx * ca + dy * sa, b = -dx * sa + dy * ca;
    const double slot = std::min(std::max(std::fabs(a) - 1.3, std::fabs(b) - 6.0),
                                 std::max(std::fabs(b) - 1.3, std::fabs(a) - 6.0));
    if (slot < 0.0) c = grey(22.0 + 18.0 * clamp01(0.5 - (dx * kLx + dy * kLy) / 8.0));
    // Edge roll-off.
    c = c * (1.0 - 0.45 * smoothstep(0.82, 1.0, q));
    return c;
}

// ----------------------------------------------------------------- lamps

struct LampSpec {
    double cx, cy, bezel, lens;
    Col colour;
    double glowLimit;  // the lit glow is gone at this radius (inside the overlay)
};
const LampSpec kLamp2x{232.0, 1771.0, 23.0, 15.5, bgr(30.0, 150.0, 255.0), 29.0};
const LampSpec kLamp4x{321.0, 1771.0, 23.0, 15.5, bgr(30.0, 150.0, 255.0), 27.0};
const LampSpec kKeyLamp{715.0, 1479.0, 17.5, 11.5, bgr(70.0, 235.0, 110.0), 26.0};

Col chrome(double dx, double dy, double r, double r0, double r1) {
    const double t = clamp01((r - r0) / (r1 - r0));
    const double nr = -std::cos(kPi * t) * 0.9;  // inner slope faces in, outer slope out
    const double nz = std::sin(kPi * t) * 0.9 + 0.25;
    const double nx = nr * dx / std::max(r, 1e-9), ny = nr * dy / std::max(r, 1e-9);
    const double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
    const double diff = std::max(0.0, (nx * kLx + ny * kLy + nz * kLz) / nl);
    const double hx = kLx, hy = kLy, hz = kLz + 1.0, hl = std::sqrt(hx * hx + hy * hy + hz * hz);
    const double specular = std::pow(std::max(0.0, (nx * hx + ny * hy + nz * hz) / (nl * hl)), 24.0);
    return grey(30.0 + 130.0 * diff + 170.0 * specular);
}

Col lampShade(const LampSpec& L, bool lit, double x, double y, double* alpha) {
    const double dx = x - L.cx, dy = y - L.cy, r = std::hypot(dx, dy);
    if (r >= L.bezel) {
        *alpha = 0.0;
        return {};
    }
    *alpha = 1.0;
    if (r >= L.lens) return chrome(dx, dy, r, L.lens, L.bezel) * (1.0 - 0.3 * smoothstep(0.9, 1.0, r / L.bezel));
    const double q = r / L.lens;
    const double th = std::atan2(dy, dx);
    const double facet = 1.0 + 0.07 * std::cos(8.0 * th) * q + 0.04 * std::cos(16.0 * th + 0.5) * q;
    Col c;
    if (lit) {
        const double core = std::exp(-(q * q) / 0.32);
        c = L.colour * ((0.72 + 0.28 * core) * facet) + grey(95.0 * core);
    } else {
        c = L.colour * (0.13 * facet * (0.85 + 0.15 * (1.0 - q)));
    }
    // The studio light reflected in the lens, and the rim's shade.
    const double hx = dx + 0.38 * L.lens, hy = dy + 0.42 * L.lens;
    const double hl = std::exp(-(hx * hx + hy * hy) / (0.07 * L.lens * L.lens));
    c = c + grey((lit ? 50.0 : 150.0) * hl);
    c = c * (1.0 - 0.35 * smoothstep(0.82, 1.0, q));
    return c;
}

void drawLamp(Canvas& cv, const LampSpec& L, bool lit) {
    const int x0 = int(std::floor(L.cx - L.glowLimit)) - 1, x1 = int(std::ceil(L.cx + L.glowLimit)) + 1;
    const int y0 = int(std::floor(L.cy - L.glowLimit)) - 1, y1 = int(std::ceil(L.cy + L.glowLimit)) + 1;
    shadeRegion(cv, x0, y0, x1, y1, 3, [&](double x, double y, double* a) { return lampShade(L, lit, x, y, a); });
    if (!lit) return;
    // Glow on the bezel and the panel round it, gone before the overlay's edge.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double r = std::hypot(x + 0.5 - L.cx, y + 0.5 - L.cy);
            if (r < L.lens || r >= L.glowLimit) continue;
            const double g = std::exp(-std::pow((r - L.lens) / 7.0, 2.0)) * 0.55 +
                             0.12 * std::exp(-(r - L.lens) / 6.0);
            const double fade = 1.0 - smoothstep(L.glowLimit - 7.0, L.glowLimit, r);
            cv.set(x, y, cv.get(x, y) + L.colour * (g * fade * 0.6));
        }
}

// ---------------------------------------------------------------- button

constexpr double kButtonX = 144.0, kButtonY = 1772.0;

Col buttonShade(bool pressed, double x, double y, double* alpha) {
    const double px = x - kButtonX, py = y - kButtonY;
    const double outer = sdRoundRect(px, py, 33.0, 35.0, 7.0);
    if (outer >= 0.0) {
        *alpha = 0.0;
        return {};
    }
    *alpha = 1.0;
    const double hole = sdRoundRect(px, py, 29.0, 31.0, 5.0);
    auto gradient = [&](double (*sd)(double, double, double, double, double), double hx, double hy, double r,
                        double ox, double oy, double* gx, double* gy) {
        const double e = 0.5;
        *gx = sd(px - ox + e, py - oy, hx, hy, r) - sd(px - ox - e, py - oy, hx, hy, r);
        *gy = sd(px - ox, py - oy + e, hx, hy, r) - sd(px - ox, py - oy - e, hx, hy, r);
        const double l = std::hypot(*gx, *gy);
        if (l > 0) {
            *gx /= l;
            *gy /= l;
        }
    };
    if (hole >= 0.0) {
        // Collar: satin black with a rolled outer edge.
        double gx, gy;
        gradient(sdRoundRect, 33.0, 35.0, 7.0, 0, 0, &gx, &gy);
        const double roll = 1.0 - smoothstep(-3.5, 0.0, outer);
        const double facing = -(gx * kLx + gy * kLy);  // outward normal towards the light
        const double inner = 1.0 - smoothstep(0.0, 2.0, hole);
        double v = 34.0 + 46.0 * std::max(0.0, -facing) * (1.0 - roll) * 0.0 + 55.0 * std::max(0.0, facing) * (1.0 - roll);
        v -= 18.0 * std::max(0.0, -facing) * (1.0 - roll);
        v += 14.0 * inner * std::max(0.0, gx * kLx + gy * kLy);
        return grey(std::max(v, 8.0)) + bgr(1, 0, 0);
    }
    const double ox = pressed ? 0.6 : 0.0, oy = pressed ? 1.4 : 0.0;
    const double hx = pressed ? 25.6 : 26.0, hy = pressed ? 27.6 : 28.0;
    const double cap = sdRoundRect(px - ox, py - oy, hx, hy, 4.5);
    if (cap >= 0.0) {
        // The well round the cap, with the cap's shadow towards lower right.
        const double shadowD = sdRoundRect(px - ox - (pressed ? 0.8 : 2.0), py - oy - (pressed ? 1.0 : 2.6), hx, hy, 4.5);
        const double sh = 1.0 - smoothstep(-1.0, 3.0, shadowD);
        return grey(16.0 * (1.0 - 0.6 * sh) + 6.0);
    }
    double gx, gy;
    gradient(sdRoundRect, hx, hy, 4.5, ox, oy, &gx, &gy);
    const double edge = smoothstep(-3.2, 0.0, cap);
    const double facing = gx * kLx + gy * kLy;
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
    shadeRegion(cv, 107, 1733, 181, 1811, 3,
                [&](double x, double y, double* a) { return buttonShade(pressed, x, y, a); });
}

// ----------------------------------------------------------------- meter

// The meter assembly in meter units, one pixel per unit, origin here.
constexpr int kAsmX = 40, kAsmY = 148, kAsmW = 765, kAsmH = 310;

const Col kFace = bgr(168.0, 216.0, 236.0);  // warm ivory under the lamp

struct Vec2 {
    double x, y;
};

Vec2 scaleAnchor(int i) { return {mtr::kScaleX[i], mtr::kScaleY[i]}; }

// The printed scale: a Catmull-Rom curve through the six anchors.
std::vector<Vec2> scaleCurve() {
    std::vector<Vec2> pts;
    auto anchor = [](int i) {
        if (i < 0) {
            const Vec2 a = scaleAnchor(0), b = scaleAnchor(1);
            return Vec2{2 * a.x - b.x, 2 * a.y - b.y};
        }
        if (i > 5) {
            const Vec2 a = scaleAnchor(5), b = scaleAnchor(4);
            return Vec2{2 * a.x - b.x, 2 * a.y - b.y};
        }
        return scaleAnchor(i);
    };
    for (int i = 0; i < 5; ++i) {
        const Vec2 p0 = anchor(i - 1), p1 = anchor(i), p2 = anchor(i + 1), p3 = anchor(i + 2);
        for (int s = 0; s < 200; ++s) {
            const double t = s / 200.0, t2 = t * t, t3 = t2 * t;
            pts.push_back({0.5 * ((2 * p1.x) + (-p0.x + p2.x) * t + (2 * p0.x - 5 * p1.x + 4 * p2.x - p3.x) * t2 +
                                  (-p0.x + 3 * p1.x - 3 * p2.x + p3.x) * t3),
                           0.5 * ((2 * p1.y) + (-p0.y + p2.y) * t + (2 * p0.y - 5 * p1.y + 4 * p2.y - p3.y) * t2 +
                                  (-p0.y + 3 * p1.y - 3 * p2.y + p3.y) * t3)});
        }
    }
    pts.push_back(scaleAnchor(5));
    return pts;
}

// Where the needle's line for a reading crosses the printed curve.
Vec2 scalePoint(const std::vector<Vec2>& curve, double db) {
    const int i = std::min(int(std::floor(db / 4.0)), 4);
    const double f = db / 4.0 - i;
    const Vec2 a = scaleAnchor(i), b = scaleAnchor(i + 1);
    const Vec2 lin{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
    const double px = mtr::kPivotMeterX, py = mtr::kPivotMeterY;
    const double target = std::atan2(lin.y - py, lin.x - px);
    for (size_t k = 0; k + 1 < curve.size(); ++k) {
        const double a0 = std::atan2(curve[k].y - py, curve[k].x - px);
        const double a1 = std::atan2(curve[k + 1].y - py, curve[k + 1].x - px);
        if ((a0 - target) * (a1 - target) <= 0.0 && a1 != a0) {
            const double t = (target - a0) / (a1 - a0);
            return {curve[k].x + (curve[k + 1].x - curve[k].x) * t, curve[k].y + (curve[k + 1].y - curve[k].y) * t};
        }
    }
    return lin;
}

void printMeterFace(cairo_t* cr) {
    const Fonts& f = fonts();
    cairo_translate(cr, -kAsmX, -kAsmY);  // draw in meter units
    cairo_set_source_rgb(cr, 30 / 255.0, 28 / 255.0, 28 / 255.0);
    const std::vector<Vec2> curve = scaleCurve();
    cairo_set_line_width(cr, 2.3);
    cairo_move_to(cr, curve[0].x, curve[0].y);
    for (const Vec2& p : curve) cairo_line_to(cr, p.x, p.y);
    cairo_stroke(cr);
    // A heavier band over the top 8 dB.
    cairo_set_source_rgb(cr, 168 / 255.0, 38 / 255.0, 34 / 255.0);
    cairo_set_line_width(cr, 5.0);
    bool started = false;
    const double px = mtr::kPivotMeterX, py = mtr::kPivotMeterY;
    const Vec2 from = scalePoint(curve, 12.0);
    const double fromAngle = std::atan2(from.y - py, from.x - px);
    for (const Vec2& p : curve) {
        if (std::atan2(p.y - py, p.x - px) < fromAngle) continue;
        const double dx = p.x - px, dy = p.y - py, d = std::hypot(dx, dy);
        const double ox = p.x + dx / d * 5.0, oy = p.y + dy / d * 5.0;
        if (!started) cairo_move_to(cr, ox, oy);
        else cairo_line_to(cr, ox, oy);
        started = true;
    }
    cairo_stroke(cr);

    cairo_set_source_rgb(cr, 30 / 255.0, 28 / 255.0, 28 / 255.0);
    cairo_set_font_face(cr, f.bold);
    cairo_set_font_size(cr, 27.0);
    static const char* const numbers[6] = {"0", "4", "8", "12", "16", "20"};
    for (int db = 0; db <= 20; ++db) {
        const Vec2 p = scalePoint(curve, db);
        const double dx = p.x - px, dy = p.y - py, d = std::hypot(dx, dy);
        const double ux = dx / d, uy = dy / d;
        const bool major = db % 4 == 0;
        const double len = major ? 19.0 : (db % 2 == 0 ? 13.0 : 8.5);
        cairo_set_line_width(cr, major ? 3.0 : 2.0);
        cairo_move_to(cr, p.x - ux * 1.0, p.y - uy * 1.0);
        cairo_line_to(cr, p.x + ux * len, p.y + uy * len);
        cairo_stroke(cr);
        if (major) textAround(cr, numbers[db / 4], p.x + ux * 44.0, p.y + uy * 44.0, 0.5);
    }
    cairo_set_font_size(cr, 19.0);
    textCentred(cr, "GAIN REDUCTION", 422.0, 360.0, 4.0);
    cairo_set_font_size(cr, 24.0);
    textCentred(cr, "dB", 422.0, 318.0, 1.0);
    cairo_set_font_face(cr, f.book);
    cairo_set_font_size(cr, 12.0);
    textCentred(cr, "VESK", 422.0, 392.0, 5.0);
}

// The whole meter assembly: bezel, lit face with its print, glass.
Canvas& meterAssembly(std::vector<float>* coverageOut = nullptr) {
    static Canvas canvas;
    static std::vector<float> coverage;
    static std::once_flag once;
    std::call_once(once, [] {
        canvas = Canvas(kAsmW, kAsmH);
        coverage.assign(size_t(kAsmW) * kAsmH, 0.0f);
        const double wx0 = mtr::kWindowMeterX, wy0 = mtr::kWindowMeterY;
        const double wx1 = wx0 + mtr::kWindowMeterW, wy1 = wy0 + mtr::kWindowMeterH;
        const double wcx = 0.5 * (wx0 + wx1), wcy = 0.5 * (wy0 + wy1);
        const double whx = 0.5 * mtr::kWindowMeterW, why = 0.5 * mtr::kWindowMeterH;
        const double bhx = 0.5 * kAsmW - 1.0, bhy = 0.5 * kAsmH - 1.0;
        const double bcx = kAsmX + 0.5 * kAsmW, bcy = kAsmY + 0.5 * kAsmH;
        for (int y = 0; y < kAsmH; ++y)
            for (int x = 0; x < kAsmW; ++x) {
                const double mx = kAsmX + x + 0.5, my = kAsmY + y + 0.5;
                const double outer = sdRoundRect(mx - bcx, my - bcy, bhx, bhy, 18.0);
                const double win = sdRoundRect(mx - wcx, my - wcy, whx, why, 7.0);
                coverage[size_t(y) * kAsmW + x] = float(clamp01(0.5 - outer));
                Col c;
                if (win < 0.0) {
                    // Face: back-lit from below the centre, paper grain.
                    const double gx = (mx - 422.0) / 420.0, gy = (my - 470.0) / 330.0;
                    const double lamp = 0.80 + 0.26 * std::exp(-(gx * gx + gy * gy) * 1.6);
                    const double grain = 3.0 * (vnoise(mx / 2.2, my / 2.2, 51) - 0.5) +
                                         2.0 * (vnoise(mx / 17.0, my / 17.0, 52) - 0.5);
                    c = (kFace + grey(grain)) * lamp;
                    // The bezel's inner shade: heavy under the top edge, light elsewhere.
                    const double dTop = my - wy0, dLeft = mx - wx0, dRight = wx1 - mx, dBottom = wy1 - my;
                    double shade = 1.0;
                    shade *= 1.0 - 0.55 * std::exp(-dTop / 12.0);
                    shade *= 1.0 - 0.35 * std::exp(-dLeft / 10.0);
                    shade *= 1.0 - 0.18 * std::exp(-dRight / 8.0);
                    shade *= 1.0 - 0.12 * std::exp(-dBottom / 6.0);
                    c = c * shade;
                } else {
                    // Bezel: satin black, a rounded lip round the window and the
                    // outer edge, lit from the upper left.
                    const double inner = win;                 // distance from the window edge
                    const double fromOuter = -outer;          // distance from the outer edge
                    double v = 28.0 + 3.0 * (vnoise(mx / 4.0, my / 4.0, 53) - 0.5);
                    // Lip round the window: its lower edge faces up, towards the light.
                    const double lip = std::exp(-inner / 3.0);
                    const double nxw = (std::fabs(mx - wcx) > whx - 7.0) ? (mx > wcx ? 1.0 : -1.0) : 0.0;
                    const double nyw = (std::fabs(my - wcy) > why - 7.0) ? (my > wcy ? 1.0 : -1.0) : 0.0;
                    const double facingIn = -(nxw * kLx + nyw * kLy);
                    v += lip * (40.0 * std::max(0.0, facingIn) - 10.0 * std::max(0.0, -facingIn));
                    // Outer roll.
                    const double roll = std::exp(-fromOuter / 4.0);
                    const double nxo = (std::fabs(mx - bcx) > bhx - 18.0) ? (mx > bcx ? 1.0 : -1.0) : 0.0;
                    const double nyo = (std::fabs(my - bcy) > bhy - 18.0) ? (my > bcy ? 1.0 : -1.0) : 0.0;
                    const double facingOut = nxo * kLx + nyo * kLy;
                    v += roll * (60.0 * std::max(0.0, facingOut) - 14.0 * std::max(0.0, -facingOut));
                    // Soft sheen of the studio light on the top of the bezel.
                    v += 10.0 * std::exp(-std::pow((my - 160.0) / 14.0, 2.0)) *
                         std::exp(-std::pow((mx - 250.0) / 260.0, 2.0));
                    c = grey(v) + bgr(2, 1, 0);
                }
                canvas.set(x, y, c);
            }
        // Print on the face, clipped to the window.
        Layer print(kAsmW, kAsmH);
        printMeterFace(print.cr);
        print.flush();
        for (int y = 0; y < kAsmH; ++y)
            for (int x = 0; x < kAsmW; ++x) {
                const double mx = kAsmX + x + 0.5, my = kAsmY + y + 0.5;
                if (sdRoundRect(mx - wcx, my - wcy, whx, why, 7.0) >= 0.0) continue;
                const auto p = print.px(x, y);
                if (p[3] <= 0.0) continue;
                const Col under = canvas.get(x, y);
                // Ink on a lit face: the light shows through a little.
                const double lampK = under.g / kFace.g;
                const Col ink = bgr(p[0], p[1], p[2]) * (255.0 / std::max(p[3], 1e-6)) * std::min(1.0, lampK * 1.1);
                canvas.set(x, y, mix(under, ink, p[3]));
            }
        // Glass: a broad soft reflection of the light across the upper left
        // and a faint sheen everywhere.
        for (int y = 0; y < kAsmH; ++y)
            for (int x = 0; x < kAsmW; ++x) {
                const double mx = kAsmX + x + 0.5, my = kAsmY + y + 0.5;
                if (sdRoundRect(mx - wcx, my - wcy, whx, why, 7.0) >= 0.0) continue;
                const double along = (mx - wx0) * 0.55 + (my - wy0) * 0.83;
                const double band = std::exp(-std::pow((along - 120.0) / 70.0, 2.0)) *
                                    (1.0 - smoothstep(150.0, 520.0, mx - wx0));
                const double streak = std::exp(-std::pow((along - 205.0) / 9.0, 2.0)) *
                                      (1.0 - smoothstep(100.0, 380.0, mx - wx0)) * 0.6;
                const double k = 0.14 * band + 0.10 * streak + 0.02;
                const Col c = canvas.get(x, y);
                canvas.set(x, y, c + (grey(255.0) + c * -1.0) * k);
            }
    });
    if (coverageOut) *coverageOut = coverage;
    return canvas;
}

// The needle image: 20 x 400, bottom edge at the pivot, tip at the top.
Image needleLayer() {
    const int w = 20, h = 400;
    Layer l(w, h);
    cairo_t* cr = l.cr;
    // A soft shadow on the face, down and right of the needle.
    {
        Layer s(w, h);
        cairo_set_source_rgba(s.cr, 0, 0, 0, 1);
        cairo_move_to(s.cr, 10.0 + 2.6 - 1.6, 400);
        cairo_line_to(s.cr, 10.0 + 2.6 + 1.6, 400);
        cairo_line_to(s.cr, 10.0 + 2.6 + 0.8, 3.0);
        cairo_line_to(s.cr, 10.0 + 2.6 - 0.8, 3.0);
        cairo_close_path(s.cr);
        cairo_fill(s.cr);
        std::vector<float> m = layerAlpha(s);
        blur(m, w, h, 1);
        cairo_surface_flush(l.surface);
        uint8_t* d = cairo_image_surface_get_data(l.surface);
        const int stride = cairo_image_surface_get_stride(l.surface);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double a = 0.28 * m[size_t(y) * w + x];
                uint8_t* p = d + size_t(y) * stride + x * 4;
                p[0] = p[1] = p[2] = 0;
                p[3] = uint8_t(std::lround(a * 255.0));
            }
        cairo_surface_mark_dirty(l.surface);
    }
    // The needle: near black, tapering to the tip.
    cairo_set_source_rgb(cr, 22 / 255.0, 21 / 255.0, 20 / 255.0);
    cairo_move_to(cr, 10.0 - 1.9, 400);
    cairo_line_to(cr, 10.0 + 1.9, 400);
    cairo_line_to(cr, 10.0 + 0.9, 1.5);
    cairo_line_to(cr, 10.0 - 0.9, 1.5);
    cairo_close_path(cr);
    cairo_fill(cr);
    l.flush();
    Image img;
    img.width = w;
    img.height = h;
    img.pixels.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        std::memcpy(&img.pixels[size_t(y) * w * 4],
                    cairo_image_surface_get_data(l.surface) + size_t(y) * cairo_image_surface_get_stride(l.surface),
                    size_t(w) * 4);
    return img;
}

// Meter assembly into the panel (scaled by the meter factor), resting needle.
void drawMeterOnPanel(Canvas& cv, bool needle) {
    std::vector<float> coverage;
    Canvas& m = meterAssembly(&coverage);
    cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kAsmW, kAsmH);
    {
        uint8_t* d = cairo_image_surface_get_data(src);
        const int stride = cairo_image_surface_get_stride(src);
        for (int y = 0; y < kAsmH; ++y)
            for (int x = 0; x < kAsmW; ++x) {
                const float a = coverage[size_t(y) * kAsmW + x];
                const Col c = m.get(x, y);
                uint8_t* p = d + size_t(y) * stride + x * 4;
                p[0] = uint8_t(std::lround(std::clamp(c.b, 0.0, 255.0) * a));
                p[1] = uint8_t(std::lround(std::clamp(c.g, 0.0, 255.0) * a));
                p[2] = uint8_t(std::lround(std::clamp(c.r, 0.0, 255.0) * a));
                p[3] = uint8_t(std::lround(a * 255.0));
            }
        cairo_surface_mark_dirty(src);
    }
    Layer l(W, H);
    cairo_save(l.cr);
    cairo_translate(l.cr, mtr::kPanelOriginX - mtr::kMeterOriginX * mtr::kScale,
                    mtr::kPanelOriginY - mtr::kMeterOriginY * mtr::kScale);
    cairo_scale(l.cr, mtr::kScale, mtr::kScale);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(src);
    cairo_matrix_t mm;
    cairo_matrix_init_translate(&mm, -kAsmX, -kAsmY);
    cairo_pattern_set_matrix(pat, &mm);
    cairo_pattern_set_filter(pat, CAIRO_FILTER_GOOD);
    cairo_set_source(l.cr, pat);
    cairo_rectangle(l.cr, kAsmX, kAsmY, kAsmW, kAsmH);
    cairo_fill(l.cr);
    cairo_pattern_destroy(pat);
    cairo_restore(l.cr);
    cairo_surface_destroy(src);

    if (needle) {
        // The needle at rest, placed exactly as the meter overlay places it.
        const zovador::NeedlePose pose = zovador::ApprovedHardware::needlePose(0.0);
        const Image n = needleLayer();
        cairo_surface_t* ns = cairo_image_surface_create_for_data(const_cast<uint8_t*>(n.pixels.data()),
                                                                  CAIRO_FORMAT_ARGB32, n.width, n.height, n.width * 4);
        cairo_save(l.cr);
        cairo_rectangle(l.cr, mtr::kWindowX, mtr::kWindowY, mtr::kWindowW, mtr::kWindowH);
        cairo_clip(l.cr);
        cairo_translate(l.cr, double(mtr::kPivotX), double(mtr::kPivotY));
        cairo_rotate(l.cr, double(pose.rotation * (3.14159265358979f / 180.0f)));
        cairo_translate(l.cr, -mtr::kNeedleWidth * 0.5, -pose.length);
        cairo_scale(l.cr, mtr::kNeedleWidth / n.width, pose.length / n.height);
        cairo_pattern_t* np = cairo_pattern_create_for_surface(ns);
        cairo_pattern_set_filter(np, CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(np, CAIRO_EXTEND_PAD);
        cairo_set_source(l.cr, np);
        cairo_rectangle(l.cr, 0, 0, n.width, n.height);
        cairo_fill(l.cr);
        cairo_pattern_destroy(np);
        cairo_restore(l.cr);
        cairo_surface_destroy(ns);
    }
    compositeOver(cv, l);
}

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
        const double brush = 0.6 * vnoise1(rpx * 2.1 + wobble, seed + 1) + 0.4 * vnoise1(rpx * 5.3 + 17.0, seed + 2);
        const double spot = vnoise(us * R / 6.0, vs * R / 6.0, seed + 3);
        const double albedo = 142.0 + 34.0 * (brush - 0.5) + 6.0 * (spot - 0.5);
        const double q = rho / 0.5;
        const double dish = 0.80 - 0.14 * cl * q;
        // The turned grain throws a broad two-lobed highlight across the insert,
        // along the light's direction.
        const double aniso = (0.52 + 0.48 * (cl * cl - sl * sl)) * (0.30 + 0.70 * q);
        double light = dish + 0.50 * aniso;
        light *= 1.0 - 0.45 * smoothstep(0.47, 0.50, rho);  // the seam at its edge
        return bgr(albedo * 1.0, albedo * 0.995, albedo * 0.985) * light;
    }
    if (rho < 0.535) {
        // The chamfer up to the cap, facing inwards.
        const double t = (rho - 0.50) / 0.035;
        const double light = 0.35 + 0.9 * std::pow(std::max(0.0, -cl), 1.3) * std::sin(kPi * t) + 0.1;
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
    const double rim = 30.0 * std::pow(std::max(0.0, cl), 3.0) * std::exp(-std::pow((rho - 0.975) / 0.012, 2.0));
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

// ---------------------------------------------------------------- camera

// Vignetting of the lens and the sensor's noise, then 8-bit output.
void developPixel(const Canvas& cv, int x, int y, uint8_t* out, uint32_t seed) {
    const Col c = cv.get(x, y);
    const double nx = (x + 0.5 - W * 0.5) / (W * 0.5), ny = (y + 0.5 - H * 0.5) / (H * 0.5);
    const double r2 = nx * nx * 0.55 + ny * ny * 0.45;
    const double vignette = 1.0 - 0.16 * r2 * r2 - 0.05 * r2;
    const double luma = gauss(x, y, seed) * 1.5;
    const double vals[3] = {c.b, c.g, c.r};
    for (int i = 0; i < 3; ++i) {
        const double n = luma + gauss(x, y, seed + 17u + uint32_t(i) * 31u) * 0.8;
        const double v = vals[i] * vignette + n;
        out[i] = uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
    }
    out[3] = 255;
}

constexpr uint32_t kSensorSeed = 9001u;

// Vignetting at a panel position for images that are not at panel resolution.
double vignetteAt(double px, double py) {
    const double nx = (px - W * 0.5) / (W * 0.5), ny = (py - H * 0.5) / (H * 0.5);
    const double r2 = nx * nx * 0.55 + ny * ny * 0.45;
    return 1.0 - 0.16 * r2 * r2 - 0.05 * r2;
}

// ------------------------------------------------------------- assembly

struct Base {
    Canvas canvas;  // everything but the knobs and the switchable lamps
};

// The panel before knobs and lamps, rendered once.
const Canvas& baseCanvas() {
    static Canvas cv;
    static std::once_flag once;
    std::call_once(once, [] {
        cv = Canvas(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) cv.set(x, y, panelMetal(x, y));
        printInk(cv);
        wear(cv);
        castShadows(cv);
        panelEdges(cv);
        for (const Screw& s : kScrews)
            shadeRegion(cv, int(s.x - kScrewRadius) - 1, int(s.y - kScrewRadius) - 1, int(s.x + kScrewRadius) + 2,
                        int(s.y + kScrewRadius) + 2, 3,
                        [&](double x, double y, double* a) { return screwShade(x - s.x, y - s.y, s.angle, a); });
    });
    return cv;
}

Canvas composeCanvas(const PanelOptions& o) {
    Canvas cv = baseCanvas();
    drawMeterOnPanel(cv, o.restingNeedle);
    drawLamp(cv, kLamp2x, o.lamp2xLit);
    drawLamp(cv, kLamp4x, o.lamp4xLit);
    drawLamp(cv, kKeyLamp, o.keyLampLit);
    drawButton(cv, o.buttonPressed);
    return cv;
}

Image develop(const Canvas& cv) {
    Image img;
    img.width = cv.w;
    img.height = cv.h;
    img.pixels.resize(size_t(cv.w) * cv.h * 4);
    for (int y = 0; y < cv.h; ++y)
        for (int x = 0; x < cv.w; ++x) developPixel(cv, x, y, &img.pixels[(size_t(y) * cv.w + x) * 4], kSensorSeed);
    return img;
}

std::mutex& renderMutex() {
    static std::mutex m;
    return m;
}

// The photographed panel without knobs, and with them, kept for reuse.
struct Photographed {
    Canvas beforeKnobs;
    Image image;
};
const Photographed& photographed() {
    static Photographed p;
    static std::once_flag once;
    std::call_once(once, [] {
        const PanelOptions o;
        p.beforeKnobs = composeCanvas(o);
        Canvas cv = p.beforeKnobs;
        for (int k = 0; k < kKnobCount; ++k) drawKnob(cv, k, o.knobAngle[k]);
        p.image = develop(cv);
    });
    return p;
}

Image crop(const Image& img, int x, int y, int w, int h) {
    Image out;
    out.width = w;
    out.height = h;
    out.pixels.resize(size_t(w) * h * 4);
    for (int r = 0; r < h; ++r)
        std::memcpy(&out.pixels[size_t(r) * w * 4], img.at(x, y + r), size_t(w) * 4);
    return out;
}

}  // namespace

PanelOptions::PanelOptions() {
    for (int k = 0; k < kKnobCount; ++k) knobAngle[k] = knobGeometry[k].photoAngle;
}

std::string fontProblem() { return fonts().problem; }

Image renderPanel(const PanelOptions& o) {
    std::lock_guard<std::mutex> lock(renderMutex());
    const PanelOptions photo;
    const bool samePanel = o.lamp2xLit == photo.lamp2xLit && o.lamp4xLit == photo.lamp4xLit &&
                           o.keyLampLit == photo.keyLampLit && o.buttonPressed == photo.buttonPressed &&
                           o.restingNeedle == photo.restingNeedle;
    if (samePanel) {
        const Photographed& p = photographed();
        Image img = p.image;
        for (int k = 0; k < kKnobCount; ++k) {
            if (o.knobAngle[k] == photo.knobAngle[k]) continue;
            Canvas cv = p.beforeKnobs;
            drawKnob(cv, k, o.knobAngle[k]);
            int x0, y0, x1, y1;
            knobBounds(k, &x0, &y0, &x1, &y1);
            for (int y = std::max(y0, 0); y < std::min(y1, H); ++y)
                for (int x = std::max(x0, 0); x < std::min(x1, W); ++x)
                    developPixel(cv, x, y, &img.pixels[(size_t(y) * W + x) * 4], kSensorSeed);
        }
        return img;
    }
    Canvas cv = composeCanvas(o);
    for (int k = 0; k < kKnobCount; ++k) drawKnob(cv, k, o.knobAngle[k]);
    return develop(cv);
}

Image renderKnob(int knob, double angleDeg) {
    PanelOptions o;
    if (knob >= 0 && knob < kKnobCount && std::isfinite(angleDeg)) o.knobAngle[knob] = angleDeg;
    return renderPanel(o);
}

Image renderOverlay(int slot) {
    switch (slot) {
    case 0: {
        // The clean face straight from the meter artwork, at meter resolution,
        // with the camera's vignetting and noise at its place on the panel.
        const Canvas& m = [] () -> const Canvas& {
            std::lock_guard<std::mutex> lock(renderMutex());
            return meterAssembly();
        }();
        Canvas face(mtr::kFaceMeterW, mtr::kFaceMeterH);
        Image img;
        img.width = face.w;
        img.height = face.h;
        img.pixels.resize(size_t(face.w) * face.h * 4);
        for (int y = 0; y < face.h; ++y)
            for (int x = 0; x < face.w; ++x) {
                const Col c = m.get(mtr::kFaceMeterX - kAsmX + x, mtr::kFaceMeterY - kAsmY + y);
                const double vig = vignetteAt(mtr::toPanelX(float(mtr::kFaceMeterX + x + 0.5)),
                                              mtr::toPanelY(float(mtr::kFaceMeterY + y + 0.5)));
                uint8_t* p = &img.pixels[(size_t(y) * face.w + x) * 4];
                const double luma = gauss(x, y, 4242u) * 1.5;
                const double vals[3] = {c.b, c.g, c.r};
                for (int i = 0; i < 3; ++i) {
                    const double n = luma + gauss(x, y, 4259u + uint32_t(i) * 31u) * 0.8;
                    p[i] = uint8_t(std::lround(std::clamp(vals[i] * vig + n, 0.0, 255.0)));
                }
                p[3] = 255;
            }
        return img;
    }
    case 4: return needleLayer();
    case 1:
    case 2:
    case 3:
    case 5: {
        PanelOptions o;
        o.lamp2xLit = false;
        o.lamp4xLit = true;
        o.keyLampLit = false;
        o.buttonPressed = true;
        const Image alt = renderPanel(o);
        if (slot == 1) return crop(alt, 202, 1740, 60, 62);
        if (slot == 2) return crop(alt, 293, 1742, 56, 58);
        if (slot == 3) return crop(alt, 107, 1733, 74, 78);
        return crop(alt, 688, 1452, 54, 54);
    }
    default: return Image();
    }
}

std::vector<NamedImage> renderAll() {
    std::vector<NamedImage> out;
    out.push_back({zovador::kPanelFile, renderPanel()});
    PanelOptions o;
    o.lamp2xLit = false;
    o.lamp4xLit = true;
    o.keyLampLit = false;
    o.buttonPressed = true;
    const Image alt = renderPanel(o);
    for (int slot = 0; slot < zovador::ApprovedHardware::kSlotCount; ++slot) {
        Image img;
        switch (slot) {
        case 1: img = crop(alt, 202, 1740, 60, 62); break;
        case 2: img = crop(alt, 293, 1742, 56, 58); break;
        case 3: img = crop(alt, 107, 1733, 74, 78); break;
        case 5: img = crop(alt, 688, 1452, 54, 54); break;
        default: img = renderOverlay(slot); break;
        }
        out.push_back({zovador::ApprovedHardware::fileName(slot), std::move(img)});
    }
    return out;
}

bool writePng(const Image& image, const std::string& path) {
    if (image.width <= 0 || image.height <= 0) return false;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return false;
    }
    cairo_surface_flush(s);
    uint8_t* d = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(d + size_t(y) * stride, image.at(0, y), size_t(image.width) * 4);
    cairo_surface_mark_dirty(s);
    const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

}  // namespace artwork
