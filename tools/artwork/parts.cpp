// Shared helpers of the generator: compositing, fonts and text, blur and
// masks.
#include "tools/artwork/parts.h"

#include <mutex>

namespace artwork::detail {

// Paints a premultiplied layer over the canvas (same size, same origin).
void compositeOver(Canvas& cv, Layer& layer, int ox, int oy) {
    // Cairo's pending drawing must reach the surface before its pixels are read directly.
    layer.flush();
    for (int y = 0; y < layer.h; ++y) {
        // The offset places the layer on the canvas; rows and columns that fall outside are
        // skipped, so a layer may overhang any edge.
        const int cy = y + oy;
        if (cy < 0 || cy >= cv.h) continue;
        for (int x = 0; x < layer.w; ++x) {
            const int cx = x + ox;
            if (cx < 0 || cx >= cv.w) continue;
            const auto p = layer.px(x, y);
            if (p[3] <= 0.0) continue;
            float* d = cv.at(cx, cy);
            // The layer's colour already includes its alpha and is not multiplied by it again.
            // Half-covered white over 100 gives 0.5 x 255 + 100 x 0.5 = 177.5.
            d[0] = float(p[0] * 255.0 + d[0] * (1.0 - p[3]));
            d[1] = float(p[1] * 255.0 + d[1] * (1.0 - p[3]));
            d[2] = float(p[2] * 255.0 + d[2] * (1.0 - p[3]));
        }
    }
}

// Loads both fonts on the first call and returns the same object afterwards. A failure stops the
// loading, leaves its message in problem and is not retried, and the cairo faces are then not
// created here.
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
        // The cairo faces refer to the FreeType faces without owning them, so those must stay open
        // as long as text is drawn; keeping them in the static object does that.
        f.bold = cairo_ft_font_face_create_for_ft_face(f.boldFace, 0);
        f.book = cairo_ft_font_face_create_for_ft_face(f.bookFace, 0);
    });
    return f;
}

// Text drawn glyph by glyph with extra letter spacing. Returns the advance.
double textAdvance(cairo_t* cr, const std::string& s, double spacing) {
    // Measures with the font and size currently set on cr, so set those first. Spacing counts
    // between letters and not after the last: "2x" has one gap.
    double adv = 0.0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char one[2] = {s[i], 0};
        cairo_text_extents_t e;
        cairo_text_extents(cr, one, &e);
        adv += e.x_advance + (i + 1 < s.size() ? spacing : 0.0);
    }
    return adv;
}

// Must advance exactly as textAdvance measures, or the centring built on it drifts.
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
void textAround(cairo_t* cr, const std::string& s, double cx, double cy, double spacing, double* halfW,
                double* halfH) {
    // The height of the digit 0 stands for every text, so descenders or low letters do not shift
    // the baseline. With y_bearing = -10 the baseline lies 5 below cy.
    cairo_text_extents_t cap;
    cairo_text_extents(cr, "0", &cap);
    const double adv = textAdvance(cr, s, spacing);
    if (halfW) *halfW = adv * 0.5;
    if (halfH) *halfH = -cap.y_bearing * 0.5;
    showSpaced(cr, s, cx - adv * 0.5, cy - cap.y_bearing * 0.5, spacing);
}

// Three box passes each way: close to a Gaussian of the given radius.
void blur(std::vector<float>& m, int w, int h, int radius) {
    if (radius < 1) return;
    std::vector<float> tmp(m.size());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            // A running sum over 2 * radius + 1 pixels, so the cost does not grow with the radius.
            // With radius 1, the step from x = 4 to 5 adds pixel 6 and drops pixel 3. Clamped
            // indices repeat the border pixel, which keeps the edges from fading.
            double acc = 0.0;
            const float* row = &m[size_t(y) * w];
            for (int x = -radius; x <= radius; ++x) acc += row[std::clamp(x, 0, w - 1)];
            for (int x = 0; x < w; ++x) {
                tmp[size_t(y) * w + x] = float(acc / (2 * radius + 1));
                acc += row[std::clamp(x + radius + 1, 0, w - 1)] - row[std::clamp(x - radius, 0, w - 1)];
            }
        }
        // Columns are read from tmp and written to m, so each pass ends with its result back in m.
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
    // One float per pixel, row by row, the layout that blur expects.
    std::vector<float> m(size_t(layer.w) * layer.h);
    for (int y = 0; y < layer.h; ++y)
        for (int x = 0; x < layer.w; ++x) m[size_t(y) * layer.w + x] = float(layer.alpha(x, y));
    return m;
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Starts afresh so that no line is drawn from an earlier current point. Cairo joins the four
    // corner arcs with the straight sides. This only adds to the path; the caller fills it.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

}  // namespace artwork::detail
