/*
 * Draws the analysis of a finished render as a fixed-size PNG: a level panel on top, a
 * gain-reduction panel beneath, and one time scale for both. The analysis windows are first folded
 * into one set of values per pixel column; these columns then decide the vertical range of each
 * panel and supply its curves. Cairo paints in call order, so a panel's frame and level lines come
 * before its data. The library caches are freed by a separate call, after the last drawing.
 */
#include "tools/render/plot.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace vesk::render {

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// These margins leave a plot width of 1280 - 70 - 24 = 1186 and a height of (720 - 70 - 48 - 46) /
// 2 = 278 for each of the two panels.
constexpr double kLeft = 70, kRight = 24, kTop = 70, kGap = 46, kBottom = 48;

// The defaults are the floors for the max() calls in writePlot(): -120 dB stands for silence, and
// a grDb of -1 for no measured reduction, which the drawing skips.
struct Column {
    double inDb = -120, outDb = -120, grDb = -1;
};

// Draws in the current colour with y as the baseline. alignX moves the text left by that share of
// its width: 0 starts at x, 0.5 centres on it, 1 ends there.
void text(cairo_t* cr, double x, double y, const std::string& s, double size, bool bold = false,
          double alignX = 0.0) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, x - alignX * e.x_advance, y);
    cairo_show_text(cr, s.c_str());
}

// A step of about `target` divisions over `span`, from 1, 2, 5 x 10^n.
double niceStep(double span, double target) {
    const double raw = span / target;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * p) return m * p;
    return 10 * p;
}

// The half-pixel offsets put the one-pixel outline on pixel centres; on whole coordinates it would
// blur over two rows.
void frame(cairo_t* cr, double x, double y, double w, double h) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.58);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
    cairo_stroke(cr);
}

}  // namespace

bool writePlot(const std::string& path, const Analyzer& analysis, const WetModel& model,
               const PlotText& labels, std::string& error) {
    const auto& windows = analysis.windows();
    const double seconds = windows.empty()
                               ? 0.0
                               : static_cast<double>(windows.size()) *
                                     static_cast<double>(analysis.windowFrames()) / analysis.rate();
    const double plotW = kWidth - kLeft - kRight;
    const double plotH = (kHeight - kTop - kBottom - kGap) / 2.0;
    const int columns = static_cast<int>(plotW);

    // One value per pixel column: the loudest window and the deepest
    // reduction that fall into it.
    std::vector<Column> cols(columns);
    double maxGr = 0;
    const size_t n = windows.size();
    for (int x = 0; x < columns && n > 0; ++x) {
        // Column x covers the windows a to b - 1. With 3000 windows on 1186 columns, column 0
        // takes windows 0 and 1, and column 1 takes 2 to 4. With 100 windows b would often equal
        // a, so it is raised to a + 1 and neighbouring columns repeat a window instead of leaving
        // gaps.
        size_t a = static_cast<size_t>(std::floor(static_cast<double>(x) * n / columns));
        size_t b = static_cast<size_t>(std::floor(static_cast<double>(x + 1) * n / columns));
        b = std::min(n, std::max(a + 1, b));
        for (size_t i = a; i < b; ++i) {
            const auto& w = windows[i];
            // The minimum of 1 keeps a window without samples from dividing by zero.
            const double s = static_cast<double>(std::max<int64_t>(1, w.samples));
            cols[x].inDb = std::max(cols[x].inDb, Analyzer::toDb(std::sqrt(w.inSq / s)));
            cols[x].outDb = std::max(cols[x].outDb, Analyzer::toDb(std::sqrt(w.outSq / s)));
            cols[x].grDb = std::max(cols[x].grDb, analysis.windowGr(w, model));
        }
        maxGr = std::max(maxGr, cols[x].grDb);
    }

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.94, 0.94, 0.95);
    cairo_paint(cr);

    cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
    text(cr, kLeft, 28, labels.title, 17, true);
    // The settings line is shortened with an ellipsis when it is too wide.
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.34);
    {
        std::string line = labels.settings;
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 12);
        cairo_text_extents_t e;
        cairo_text_extents(cr, line.c_str(), &e);
        while (e.x_advance > kWidth - kLeft - kRight && line.size() > 4) {
            // A pass drops four bytes, then the rest of a UTF-8 character that the cut may have
            // split, so no broken character is left before the dots. From the second pass on,
            // three of the four bytes are the old dots. Ten ASCII characters shrink to 8, 6 and 4
            // bytes, where the size test ends the loop.
            line.resize(line.size() - 4);
            while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
            if (!line.empty()) line.pop_back();
            line += "...";
            cairo_text_extents(cr, line.c_str(), &e);
        }
        text(cr, kLeft, 52, line, 12);
    }

    const double y1 = kTop, y2 = kTop + plotH + kGap;
    const double timeStep = seconds > 0 ? niceStep(seconds, 10) : 1.0;
    auto xOf = [&](double t) { return kLeft + (seconds > 0 ? t / seconds : 0.0) * plotW; };

    // --- level panel: -60 .. 0 dBFS, lower when most of the material is quiet;
    // silence sits on the floor of the panel.
    std::vector<double> levels;
    for (const auto& c : cols) levels.push_back(c.inDb);
    double loDb = -60;
    if (!levels.empty()) {
        std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
        const double median = levels[levels.size() / 2];
        // A median input of -45 dB gives floor(-6.5) * 10 = -70 as the floor of the panel, while
        // -30 dB would give -50 and so leaves -60. A median at or below -110 means mostly silence
        // and is ignored. The result is a multiple of 10, so the grid ends exactly on 0.
        if (median > -110) loDb = std::min(loDb, std::floor((median - 20) / 10) * 10);
    }
    loDb = std::max(loDb, -100.0);
    const double hiDb = 0;
    auto yLevel = [&](double db) {
        db = std::clamp(db, loDb, hiDb);
        return y1 + (hiDb - db) / (hiDb - loDb) * plotH;
    };
    frame(cr, kLeft, y1, plotW, plotH);
    cairo_set_line_width(cr, 1);
    char buf[64];
    for (double db = loDb; db <= hiDb + 1e-9; db += 10) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.9);
        cairo_move_to(cr, kLeft, std::round(yLevel(db)) + 0.5);
        cairo_line_to(cr, kLeft + plotW, std::round(yLevel(db)) + 0.5);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.25, 0.25, 0.3);
        std::snprintf(buf, sizeof buf, "%.0f", db);
        text(cr, kLeft - 8, yLevel(db) + 4, buf, 11, false, 1.0);
    }
    // Input: a grey area; output: a blue line.
    cairo_set_source_rgba(cr, 0.45, 0.47, 0.52, 0.45);
    cairo_move_to(cr, kLeft, yLevel(loDb));
    for (int x = 0; x < columns; ++x) cairo_line_to(cr, kLeft + x + 0.5, yLevel(cols[x].inDb));
    cairo_line_to(cr, kLeft + plotW, yLevel(loDb));
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.08, 0.36, 0.78);
    cairo_set_line_width(cr, 1.4);
    for (int x = 0; x < columns; ++x) {
        const double y = yLevel(cols[x].outDb);
        if (x == 0)
            cairo_move_to(cr, kLeft + 0.5, y);
        else
            cairo_line_to(cr, kLeft + x + 0.5, y);
    }
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.24);
    text(cr, kLeft + 8, y1 + 18, "Level (dBFS, 10 ms RMS)", 12, true);
    cairo_set_source_rgba(cr, 0.45, 0.47, 0.52, 0.8);
    cairo_rectangle(cr, kLeft + plotW - 190, y1 + 9, 14, 10);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.24);
    text(cr, kLeft + plotW - 170, y1 + 18, "input", 12);
    cairo_set_source_rgb(cr, 0.08, 0.36, 0.78);
    cairo_rectangle(cr, kLeft + plotW - 110, y1 + 13, 14, 3);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.24);
    text(cr, kLeft + plotW - 90, y1 + 18, "output", 12);

    // --- gain reduction panel: 0 at the top, downwards --------------------
    const double grRange = std::max(6.0, std::ceil(maxGr / 3.0) * 3.0);
    auto yGr = [&](double db) { return y2 + std::clamp(db, 0.0, grRange) / grRange * plotH; };
    frame(cr, kLeft, y2, plotW, plotH);
    const double grStep = niceStep(grRange, 6);
    cairo_set_line_width(cr, 1);
    for (double db = 0; db <= grRange + 1e-9; db += grStep) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.9);
        cairo_move_to(cr, kLeft, std::round(yGr(db)) + 0.5);
        cairo_line_to(cr, kLeft + plotW, std::round(yGr(db)) + 0.5);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.25, 0.25, 0.3);
        std::snprintf(buf, sizeof buf, db == 0 ? "0" : "-%g", db);
        text(cr, kLeft - 8, yGr(db) + 4, buf, 11, false, 1.0);
    }
    cairo_set_source_rgba(cr, 0.85, 0.25, 0.15, 0.55);
    for (int x = 0; x < columns; ++x) {
        if (cols[x].grDb <= 0) continue;
        // The bars are collected into one path and filled together after the loop, so the
        // translucent colour is laid down once.
        cairo_rectangle(cr, kLeft + x, y2, 1, yGr(cols[x].grDb) - y2);
    }
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.24);
    text(cr, kLeft + 8, y2 + plotH - 10, "Gain reduction (dB)", 12, true);

    // --- time axis ---------------------------------------------------------
    for (int panel = 0; panel < 2; ++panel) {
        const double top = panel == 0 ? y1 : y2;
        // The lines are translucent because they are drawn over the finished curves. With no
        // windows seconds is 0, and just the line at t = 0 appears.
        for (double t = 0; t <= seconds + 1e-9; t += timeStep) {
            cairo_set_source_rgba(cr, 0.5, 0.5, 0.55, 0.25);
            cairo_move_to(cr, std::round(xOf(t)) + 0.5, top);
            cairo_line_to(cr, std::round(xOf(t)) + 0.5, top + plotH);
            cairo_stroke(cr);
            if (panel == 1) {
                cairo_set_source_rgb(cr, 0.25, 0.25, 0.3);
                std::snprintf(buf, sizeof buf, "%g", t);
                text(cr, xOf(t), top + plotH + 16, buf, 11, false, 0.5);
            }
        }
    }
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.3);
    text(cr, kLeft + plotW / 2, kHeight - 12, "time (s)", 12, false, 0.5);

    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // A surface that could not be created carries its error to this call, so the status covers
    // that case as well as a failed write.
    const cairo_status_t st = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (st != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot write the plot: ") + cairo_status_to_string(st);
        return false;
    }
    return true;
}

void releaseDrawingCaches() {
    // Cairo's font caches hold Fontconfig objects, so cairo has to let go of them before FcFini().
    // Call this when no cairo object is alive any more.
    cairo_debug_reset_static_data();
    FcFini();
}

}  // namespace vesk::render
