// vesk-guide-picture: the picture work behind the user's guide, on pictures
// that vesk-render drew.
//
//   vesk-guide-picture annotate IN.png OUT.png   numbered markers on the
//                                                controls, meter and lamps
//   vesk-guide-picture sheet OUT.png IN.png...   the pictures at half size,
//                                                four to a row, numbered
//   vesk-guide-picture presets                   the factory presets' names,
//                                                one a line, in table order
//   vesk-guide-picture compare A.png B.png       whether two pictures are
//                                                the same (exit status 0)
//
// The markers' digits are drawn as strokes, not with a font, so that a
// picture drawn again on another machine is the same picture.
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "panel/geometry.h"
#include "tools/presets/factory_presets.h"

namespace {

using zovador::kPanelHeight;
using zovador::kPanelWidth;
namespace approved = zovador::approved;

// Segments a to g of a digit in a box 0.55 wide and 1 high.
void strokeDigit(cairo_t* cr, int digit, double x, double y, double h) {
    static const unsigned char kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    const double w = 0.55 * h, m = y + h / 2, b = y + h;
    const double lines[7][4] = {
        {x, y, x + w, y},      // a
        {x + w, y, x + w, m},  // b
        {x + w, m, x + w, b},  // c
        {x, b, x + w, b},      // d
        {x, m, x, b},          // e
        {x, y, x, m},          // f
        {x, m, x + w, m},      // g
    };
    if (digit == 1) {  // one bar, in the middle of the box
        cairo_move_to(cr, x + w / 2, y);
        cairo_line_to(cr, x + w / 2, b);
        cairo_stroke(cr);
        return;
    }
    for (int s = 0; s < 7; ++s) {
        if (!(kSegments[digit] >> s & 1)) continue;
        cairo_move_to(cr, lines[s][0], lines[s][1]);
        cairo_line_to(cr, lines[s][2], lines[s][3]);
    }
    cairo_stroke(cr);
}

// A round marker with the number n (1 ... 99) centred on (x, y).
void marker(cairo_t* cr, double x, double y, double radius, int n) {
    cairo_save(cr);
    cairo_arc(cr, x, y, radius, 0, 2 * 3.14159265358979323846);
    cairo_set_source_rgb(cr, 0.78, 0.06, 0.18);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, radius * 0.16);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_stroke(cr);
    const std::string digits = std::to_string(n);
    const double h = radius * 0.95, w = 0.55 * h, gap = 0.35 * h;
    const double total = digits.size() * w + (digits.size() - 1) * gap;
    cairo_set_line_width(cr, radius * 0.2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    double left = x - total / 2;
    for (char c : digits) {
        strokeDigit(cr, c - '0', left, y - h / 2, h);
        left += w + gap;
    }
    cairo_restore(cr);
}

cairo_surface_t* load(const char* path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "vesk-guide-picture: cannot read the picture '%s'\n", path);
        std::exit(1);
    }
    return s;
}

void save(cairo_surface_t* s, const char* path) {
    if (cairo_surface_write_to_png(s, path) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "vesk-guide-picture: cannot write '%s'\n", path);
        std::exit(1);
    }
}

// Markers 1 to 7 on the knobs (in the order of their parameters), 8 on the
// oversampling button, 9 on the meter, 10 between the 2x and 4x lamps and 11
// beside the key-input lamp: the numbers of the guide's key.
int annotate(const char* in, const char* out) {
    cairo_surface_t* s = load(in);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, double(w) / kPanelWidth, double(h) / kPanelHeight);
    const double r = 30;
    for (int k = 0; k < approved::kKnobCount; ++k)
        marker(cr, approved::knobGeometry[k].cx, approved::knobGeometry[k].cy, r, k + 1);
    const approved::Area& button = approved::oversamplingButton;
    marker(cr, button.x + button.width / 2, button.y + button.height / 2, r, 8);
    marker(cr, 565, 305, r, 9);
    marker(cr, 277, 1771, r, 10);
    marker(cr, 715, 1405, r, 11);
    cairo_destroy(cr);
    save(s, out);
    cairo_surface_destroy(s);
    return 0;
}

int sheet(const char* out, int count, char** in) {
    constexpr int kColumns = 4, kGap = 8;
    std::vector<cairo_surface_t*> pictures;
    for (int i = 0; i < count; ++i) pictures.push_back(load(in[i]));
    const int tw = (cairo_image_surface_get_width(pictures[0]) + 1) / 2;
    const int th = (cairo_image_surface_get_height(pictures[0]) + 1) / 2;
    const int rows = (count + kColumns - 1) / kColumns, columns = std::min(count, kColumns);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, columns * tw + (columns + 1) * kGap,
                                                    rows * th + (rows + 1) * kGap);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (int i = 0; i < count; ++i) {
        const double x = kGap + (i % kColumns) * (tw + kGap), y = kGap + (i / kColumns) * (th + kGap);
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, 0.5, 0.5);
        cairo_set_source_surface(cr, pictures[i], 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
        marker(cr, x + 14, y + 14, 10, i + 1);
        cairo_surface_destroy(pictures[i]);
    }
    cairo_destroy(cr);
    save(s, out);
    cairo_surface_destroy(s);
    return 0;
}

// Pictures drawn again by another build of the same libraries may differ by
// rounding; anything beyond two steps of one channel is a different picture.
int compare(const char* a, const char* b) {
    cairo_surface_t* x = load(a);
    cairo_surface_t* y = load(b);
    const int w = cairo_image_surface_get_width(x), h = cairo_image_surface_get_height(x);
    if (w != cairo_image_surface_get_width(y) || h != cairo_image_surface_get_height(y)) {
        std::printf("%s is %d x %d pixels, %s %d x %d\n", a, w, h, b, cairo_image_surface_get_width(y),
                    cairo_image_surface_get_height(y));
        return 1;
    }
    const auto opaque = [](cairo_surface_t* s, int row) {
        return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                 size_t(row) * cairo_image_surface_get_stride(s));
    };
    const bool alpha = cairo_image_surface_get_format(x) == CAIRO_FORMAT_ARGB32 ||
                       cairo_image_surface_get_format(y) == CAIRO_FORMAT_ARGB32;
    long differing = 0;
    int left = w, top = h, right = -1, bottom = -1;
    for (int row = 0; row < h; ++row) {
        const uint32_t* p = opaque(x, row);
        const uint32_t* q = opaque(y, row);
        for (int col = 0; col < w; ++col) {
            int worst = 0;
            for (int shift = 0; shift < (alpha ? 32 : 24); shift += 8)
                worst = std::max(worst, std::abs(int(p[col] >> shift & 0xFF) - int(q[col] >> shift & 0xFF)));
            if (worst <= 2) continue;
            ++differing;
            left = std::min(left, col), right = std::max(right, col);
            top = std::min(top, row), bottom = std::max(bottom, row);
        }
    }
    cairo_surface_destroy(x);
    cairo_surface_destroy(y);
    if (differing == 0) return 0;
    std::printf("%s and %s differ in %ld pixels, within (%d, %d) - (%d, %d)\n", a, b, differing, left, top,
                right, bottom);
    return 1;
}

int usage() {
    std::fputs(
        "usage: vesk-guide-picture annotate IN.png OUT.png | sheet OUT.png IN.png... | presets |\n"
        "       compare A.png B.png\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (mode == "annotate" && argc == 4) return annotate(argv[2], argv[3]);
    if (mode == "sheet" && argc >= 4) return sheet(argv[2], argc - 3, argv + 3);
    if (mode == "compare" && argc == 4) return compare(argv[2], argv[3]);
    if (mode == "presets" && argc == 2) {
        for (const auto& p : vesk::presets::factoryPresets()) std::printf("%s\n", p.name.c_str());
        return 0;
    }
    return usage();
}
