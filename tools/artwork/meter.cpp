// The back-lit meter behind glass: bezel, face and its print, needle.
#include "tools/artwork/parts.h"

#include <cstring>
#include <mutex>

namespace artwork::detail {

// ----------------------------------------------------------------- meter

const Col kFace = bgr(168.0, 216.0, 236.0);  // warm ivory under the lamp

// A point in meter units, the space of the scale anchors and the needle's pivot.
struct Vec2 {
    double x, y;
};

// Valid for 0 to 5. scalePoint() puts the anchors 4 dB apart, from 0 to 20 dB.
Vec2 scaleAnchor(int i) { return {mtr::kScaleX[i], mtr::kScaleY[i]}; }

// The printed scale: a Catmull-Rom curve through the six anchors.
std::vector<Vec2> scaleCurve() {
    std::vector<Vec2> pts;
    // A segment needs a neighbour on each side, so the curve is given one extra anchor beyond each
    // end. It mirrors the second point through the end point: end x of 100 and next x of 160 give
    // 40.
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
            // t stops short of 1, so a joint between segments is not added twice: at t = 0 the
            // formula gives exactly p1, the start of the next segment.
            const double t = s / 200.0, t2 = t * t, t3 = t2 * t;
            pts.push_back(
                {0.5 * ((2 * p1.x) + (-p0.x + p2.x) * t + (2 * p0.x - 5 * p1.x + 4 * p2.x - p3.x) * t2 +
                        (-p0.x + 3 * p1.x - 3 * p2.x + p3.x) * t3),
                 0.5 * ((2 * p1.y) + (-p0.y + p2.y) * t + (2 * p0.y - 5 * p1.y + 4 * p2.y - p3.y) * t2 +
                        (-p0.y + 3 * p1.y - 3 * p2.y + p3.y) * t3)});
        }
    }
    // Closes the curve exactly on the last anchor, which the loop does not reach. That makes 5 x
    // 200 + 1 = 1001 points.
    pts.push_back(scaleAnchor(5));
    return pts;
}

// Where the needle's line for a reading crosses the printed curve.
Vec2 scalePoint(const std::vector<Vec2>& curve, double db) {
    // Expects 0 to 20 dB. The min keeps 20 in the last interval with f = 1, where index 5 would
    // need a seventh anchor.
    const int i = std::min(int(std::floor(db / 4.0)), 4);
    const double f = db / 4.0 - i;
    // The reading is first placed on the straight line between its two anchors: 10 dB gives i = 2
    // and f = 0.5, halfway from anchor 2 to anchor 3. Only the angle of that point, seen from the
    // pivot, is then carried over to the curve.
    const Vec2 a = scaleAnchor(i), b = scaleAnchor(i + 1);
    const Vec2 lin{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
    const double px = mtr::kPivotMeterX, py = mtr::kPivotMeterY;
    const double target = std::atan2(lin.y - py, lin.x - px);
    // Looks for the first pair of curve points whose angles enclose the target. Since atan2 jumps
    // at pi, this needs a curve that does not cross the pivot's level on its left side.
    for (size_t k = 0; k + 1 < curve.size(); ++k) {
        const double a0 = std::atan2(curve[k].y - py, curve[k].x - px);
        const double a1 = std::atan2(curve[k + 1].y - py, curve[k + 1].x - px);
        // The product is zero or negative when the target lies between the two angles or on one of
        // them. The second test prevents a division by zero below.
        if ((a0 - target) * (a1 - target) <= 0.0 && a1 != a0) {
            const double t = (target - a0) / (a1 - a0);
            return {curve[k].x + (curve[k + 1].x - curve[k].x) * t,
                    curve[k].y + (curve[k + 1].y - curve[k].y) * t};
        }
    }
    // No pair enclosed the target, which rounding can cause at the ends of the curve, so the point
    // on the straight line is used.
    return lin;
}

void printMeterFace(cairo_t* cr) {
    const Fonts& f = fonts();
    // The caller's layer starts at the corner of the assembly. This shift lets everything below
    // use meter coordinates, and it stays in force on the context afterwards.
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
        // Leaves out the points before 12 dB, which takes it that the angle grows with the
        // reading.
        if (std::atan2(p.y - py, p.x - px) < fromAngle) continue;
        const double dx = p.x - px, dy = p.y - py, d = std::hypot(dx, dy);
        // The band is pushed 5 units away from the pivot. Being 5 wide, it covers 2.5 to 7.5 units
        // beyond the curve and so clears the scale line, which reaches only 1.15.
        const double ox = p.x + dx / d * 5.0, oy = p.y + dy / d * 5.0;
        if (!started)
            cairo_move_to(cr, ox, oy);
        else
            cairo_line_to(cr, ox, oy);
        started = true;
    }
    cairo_stroke(cr);

    // Back to the dark ink, since the red of the band would otherwise colour the ticks and the
    // lettering.
    cairo_set_source_rgb(cr, 30 / 255.0, 28 / 255.0, 28 / 255.0);
    cairo_set_font_face(cr, f.bold);
    cairo_set_font_size(cr, 27.0);
    static const char* const numbers[6] = {"0", "4", "8", "12", "16", "20"};
    for (int db = 0; db <= 20; ++db) {
        const Vec2 p = scalePoint(curve, db);
        // The unit vector from the pivot through the point on the scale. Ticks and numbers are
        // laid out along it, so the needle lines up with a tick when it points at it.
        const double dx = p.x - px, dy = p.y - py, d = std::hypot(dx, dy);
        const double ux = dx / d, uy = dy / d;
        const bool major = db % 4 == 0;
        // Three lengths: 19 for multiples of 4, 13 for the other even readings and 8.5 for odd
        // ones. At 6 dB the tick is 13 long and carries no number.
        const double len = major ? 19.0 : (db % 2 == 0 ? 13.0 : 8.5);
        cairo_set_line_width(cr, major ? 3.0 : 2.0);
        // Starting one unit inside the curve lets the tick overlap the scale line without a gap.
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
Canvas& meterAssembly(std::vector<float>* coverageOut) {
    // Built once and shared. The reference points to the static itself, so a caller that drew on
    // it would change the meter for later callers.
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
        // The bezel's outline lies one unit inside the canvas, which leaves room for its softened
        // edge.
        const double bhx = 0.5 * kAsmW - 1.0, bhy = 0.5 * kAsmH - 1.0;
        const double bcx = kAsmX + 0.5 * kAsmW, bcy = kAsmY + 0.5 * kAsmH;
        for (int y = 0; y < kAsmH; ++y)
            for (int x = 0; x < kAsmW; ++x) {
                // The canvas has one pixel per meter unit, and shading is taken at the pixel's
                // centre.
                const double mx = kAsmX + x + 0.5, my = kAsmY + y + 0.5;
                const double outer = sdRoundRect(mx - bcx, my - bcy, bhx, bhy, 18.0);
                const double win = sdRoundRect(mx - wcx, my - wcy, whx, why, 7.0);
                // Turns distance into edge coverage over one pixel: 1 at half a unit inside the
                // outline, 0.5 on it and 0 at half a unit outside.
                coverage[size_t(y) * kAsmW + x] = float(clamp01(0.5 - outer));
                Col c;
                if (win < 0.0) {
                    // Face: back-lit from below the centre, paper grain.
                    const double gx = (mx - 422.0) / 420.0, gy = (my - 470.0) / 330.0;
                    // Brightest at (422, 470), where the factor is 1.06, and falling towards 0.80
                    // far away.
                    const double lamp = 0.80 + 0.26 * std::exp(-(gx * gx + gy * gy) * 1.6);
                    const double grain = 3.0 * (vnoise(mx / 2.2, my / 2.2, 51) - 0.5) +
                                         2.0 * (vnoise(mx / 17.0, my / 17.0, 52) - 0.5);
                    c = (kFace + grey(grain)) * lamp;
                    // The bezel's inner shade: heavy under the top edge, light elsewhere.
                    const double dTop = my - wy0, dLeft = mx - wx0, dRight = wx1 - mx, dBottom = wy1 - my;
                    double shade = 1.0;
                    // Just under the top edge the face keeps 45% of its light, and 12 units lower
                    // about 80%. The four sides multiply, so the corners come out darkest.
                    shade *= 1.0 - 0.55 * std::exp(-dTop / 12.0);
                    shade *= 1.0 - 0.35 * std::exp(-dLeft / 10.0);
                    shade *= 1.0 - 0.18 * std::exp(-dRight / 8.0);
                    shade *= 1.0 - 0.12 * std::exp(-dBottom / 6.0);
                    c = c * shade;
                } else {
                    // Bezel: satin black, a rounded lip round the window and the
                    // outer edge, lit from the upper left.
                    const double inner = win;         // distance from the window edge
                    const double fromOuter = -outer;  // distance from the outer edge
                    double v = 28.0 + 3.0 * (vnoise(mx / 4.0, my / 4.0, 53) - 0.5);
                    // Lip round the window: its lower edge faces up, towards the light.
                    const double lip = std::exp(-inner / 3.0);
                    // A coarse normal: only points level with the outer 7 units of the window or
                    // beyond get a side. In a corner both parts are set, and along the middle of a
                    // side just one.
                    const double nxw = (std::fabs(mx - wcx) > whx - 7.0) ? (mx > wcx ? 1.0 : -1.0) : 0.0;
                    const double nyw = (std::fabs(my - wcy) > why - 7.0) ? (my > wcy ? 1.0 : -1.0) : 0.0;
                    // The lip slopes down into the window, so its normal is opposite to the
                    // direction away from the window's centre.
                    const double facingIn = -(nxw * kLx + nyw * kLy);
                    v += lip * (40.0 * std::max(0.0, facingIn) - 10.0 * std::max(0.0, -facingIn));
                    // Outer roll.
                    const double roll = std::exp(-fromOuter / 4.0);
                    // The same scheme for the outer edge, using its corner radius of 18. This edge
                    // slopes outwards, so the sign is not turned.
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
        // The drawing has to be flushed before px() reads the layer's pixels.
        print.flush();
        for (int y = 0; y < kAsmH; ++y)
            for (int x = 0; x < kAsmW; ++x) {
                const double mx = kAsmX + x + 0.5, my = kAsmY + y + 0.5;
                // The scale print may run past the window in its own layer; testing the window
                // here keeps it off the bezel.
                if (sdRoundRect(mx - wcx, my - wcy, whx, why, 7.0) >= 0.0) continue;
                const auto p = print.px(x, y);
                if (p[3] <= 0.0) continue;
                const Col under = canvas.get(x, y);
                // Ink on a lit face: the light shows through a little.
                const double lampK = under.g / kFace.g;
                // Dividing by the coverage p[3] undoes the premultiplication and 255 brings the
                // ink to the canvas scale; mix() then applies the coverage once.
                const Col ink =
                    bgr(p[0], p[1], p[2]) * (255.0 / std::max(p[3], 1e-6)) * std::min(1.0, lampK * 1.1);
                canvas.set(x, y, mix(under, ink, p[3]));
            }
        // Glass: a broad soft reflection of the light across the upper left
        // and a faint sheen everywhere.
        for (int y = 0; y < kAsmH; ++y)
            for (int x = 0; x < kAsmW; ++x) {
                // The glass comes after the print, so its reflection lies over the ink as well as
                // the paper.
                const double mx = kAsmX + x + 0.5, my = kAsmY + y + 0.5;
                if (sdRoundRect(mx - wcx, my - wcy, whx, why, 7.0) >= 0.0) continue;
                // Distance from the window's upper left corner along a slanted axis. Lines of
                // equal value run diagonally, and so do the band and the streak.
                const double along = (mx - wx0) * 0.55 + (my - wy0) * 0.83;
                const double band = std::exp(-std::pow((along - 120.0) / 70.0, 2.0)) *
                                    (1.0 - smoothstep(150.0, 520.0, mx - wx0));
                const double streak = std::exp(-std::pow((along - 205.0) / 9.0, 2.0)) *
                                      (1.0 - smoothstep(100.0, 380.0, mx - wx0)) * 0.6;
                // At least 0.02 everywhere on the glass and at most 0.14 + 0.06 + 0.02 = 0.22,
                // because the streak already carries a factor of 0.6.
                const double k = 0.14 * band + 0.10 * streak + 0.02;
                const Col c = canvas.get(x, y);
                // Moves the colour towards white by the fraction k: a value of 100 with k = 0.14
                // becomes 121.7.
                canvas.set(x, y, c + (grey(255.0) + c * -1.0) * k);
            }
    });
    // Copied on each request, so the caller may change its own coverage without touching the
    // shared one.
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
        // The shadow has its own layer so that the blur softens it alone and the needle keeps a
        // sharp edge.
        Layer s(w, h);
        cairo_set_source_rgba(s.cr, 0, 0, 0, 1);
        // The shadow's axis is at x = 12.6, which is 2.6 pixels right of the needle's.
        cairo_move_to(s.cr, 10.0 + 2.6 - 1.6, 400);
        cairo_line_to(s.cr, 10.0 + 2.6 + 1.6, 400);
        cairo_line_to(s.cr, 10.0 + 2.6 + 0.8, 3.0);
        cairo_line_to(s.cr, 10.0 + 2.6 - 0.8, 3.0);
        cairo_close_path(s.cr);
        cairo_fill(s.cr);
        std::vector<float> m = layerAlpha(s);
        blur(m, w, h, 1);
        // The pixels are written past cairo, so pending drawing is flushed first, and mark_dirty
        // must follow before the needle is drawn over them.
        cairo_surface_flush(l.surface);
        uint8_t* d = cairo_image_surface_get_data(l.surface);
        const int stride = cairo_image_surface_get_stride(l.surface);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The darkest the shadow can get is 0.28 x 255, an alpha of 71. Black stays zero
                // in premultiplied form, so only alpha varies.
                const double a = 0.28 * m[size_t(y) * w + x];
                uint8_t* p = d + size_t(y) * stride + x * 4;
                p[0] = p[1] = p[2] = 0;
                p[3] = uint8_t(std::lround(a * 255.0));
            }
        cairo_surface_mark_dirty(l.surface);
    }
    // The needle: near black, tapering to the tip.
    cairo_set_source_rgb(cr, 22 / 255.0, 21 / 255.0, 20 / 255.0);
    // The shape is centred on x = 10 and narrows from 3.8 pixels at the pivot to 1.8 at the tip.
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
    // Copied row by row, since the layer's stride need not equal the image's 80 bytes.
    for (int y = 0; y < h; ++y)
        std::memcpy(
            &img.pixels[size_t(y) * w * 4],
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
                // cairo expects premultiplied colour. The canvas value is clamped first, then
                // scaled by the coverage, so it cannot exceed its alpha.
                p[0] = uint8_t(std::lround(std::clamp(c.b, 0.0, 255.0) * a));
                p[1] = uint8_t(std::lround(std::clamp(c.g, 0.0, 255.0) * a));
                p[2] = uint8_t(std::lround(std::clamp(c.r, 0.0, 255.0) * a));
                p[3] = uint8_t(std::lround(a * 255.0));
            }
        cairo_surface_mark_dirty(src);
    }
    Layer l(W, H);
    cairo_save(l.cr);
    // Together with the scale below this maps a meter x to kPanelOriginX + (x - kMeterOriginX) x
    // kScale. The shift is in panel units already, so it must come before the scaling.
    cairo_translate(l.cr, mtr::kPanelOriginX - mtr::kMeterOriginX * mtr::kScale,
                    mtr::kPanelOriginY - mtr::kMeterOriginY * mtr::kScale);
    cairo_scale(l.cr, mtr::kScale, mtr::kScale);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(src);
    cairo_matrix_t mm;
    // A pattern matrix maps drawing space to the image, so the negative shift puts the image's
    // first pixel at (kAsmX, kAsmY).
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
        // cairo uses these pixels without copying them, so the image must outlive the surface,
        // which is destroyed at the end of this block.
        cairo_surface_t* ns = cairo_image_surface_create_for_data(
            const_cast<uint8_t*>(n.pixels.data()), CAIRO_FORMAT_ARGB32, n.width, n.height, n.width * 4);
        cairo_save(l.cr);
        // The clip is set in panel units before the needle's own transforms and keeps the needle
        // off the bezel.
        cairo_rectangle(l.cr, mtr::kWindowX, mtr::kWindowY, mtr::kWindowW, mtr::kWindowH);
        cairo_clip(l.cr);
        // The origin goes to the pivot and is turned there. The next two calls size the image and
        // put its bottom centre, pixel (10, 400), on that origin.
        cairo_translate(l.cr, double(mtr::kPivotX), double(mtr::kPivotY));
        cairo_rotate(l.cr, double(pose.rotation * (3.14159265358979f / 180.0f)));
        cairo_translate(l.cr, -mtr::kNeedleWidth * 0.5, -pose.length);
        cairo_scale(l.cr, mtr::kNeedleWidth / n.width, pose.length / n.height);
        cairo_pattern_t* np = cairo_pattern_create_for_surface(ns);
        cairo_pattern_set_filter(np, CAIRO_FILTER_GOOD);
        // Repeats the border pixels when sampling at the rim, where the default would blend in
        // transparency and soften the needle's cut end.
        cairo_pattern_set_extend(np, CAIRO_EXTEND_PAD);
        cairo_set_source(l.cr, np);
        cairo_rectangle(l.cr, 0, 0, n.width, n.height);
        cairo_fill(l.cr);
        cairo_pattern_destroy(np);
        cairo_restore(l.cr);
        cairo_surface_destroy(ns);
    }
    // Meter and needle share one layer and reach the panel in a single step. The needle lies over
    // the glass reflection, which is already part of the assembly.
    compositeOver(cv, l);
}

}  // namespace artwork::detail
