// The panel itself: brushed metal, the printed scales and legends, cast
// shadows, ink, wear, edges and the corner screws.
#include "tools/artwork/parts.h"

namespace artwork::detail {

// ------------------------------------------------------------- the panel

const Col kPanelColour = bgr(171.0, 174.0, 176.0);  // natural anodised aluminium
const Col kInk = bgr(27.0, 25.0, 25.0);
// The bgr helper takes blue first, so 160 is the red part and this prints as a dark red.
const Col kRedInk = bgr(38.0, 40.0, 160.0);

// Brushed aluminium, brushing along x.
Col panelMetal(int x, int y) {
    // Noise is sampled at pixel centres. The streak cells are long in x and less than a pixel tall
    // in y, which gives the brushed grain, while the blotch cells are equally wide both ways. Both
    // sets of weights add up to 1, so changing the strength belongs in the 15.0 and 5.0 of lum,
    // not in the weights.
    const double fx = x + 0.5, fy = y + 0.5;
    const double streak = 0.50 * vnoise(fx / 150.0, fy / 0.9, 11) + 0.30 * vnoise(fx / 38.0, fy / 0.55, 12) +
                          0.20 * vnoise(fx / 9.0, fy / 0.4, 13);
    const double blotch = vnoise(fx / 260.0, fy / 260.0, 14) * 0.6 + vnoise(fx / 70.0, fy / 70.0, 15) * 0.4;
    const double lum = (streak - 0.5) * 15.0 + (blotch - 0.5) * 5.0;
    // The light is nearer the upper left: a broad falloff across the panel.
    const double falloff = 1.045 - 0.075 * (0.45 * fx / W + 0.55 * fy / H);
    // The falloff multiplies metal and grain together. It runs from 1.045 at the top left to 1.045
    // - 0.075 = 0.97 at the bottom right.
    return (kPanelColour + grey(lum)) * falloff;
}

// Returns degrees from 0 up to 360. Panel y grows downwards, so angles grow clockwise: a mark
// straight above the centre gives atan2 = -90, which becomes 270. polar() uses the same
// convention, so the two can be combined.
double markDirection(double px, double py, double cx, double cy) {
    double d = std::atan2(py - cy, px - cx) * 180.0 / kPi;
    if (d < 0) d += 360.0;
    return d;
}

// A tick centred on mark point (px, py), radial about the knob centre.
void radialTick(cairo_t* cr, double cx, double cy, double px, double py, double halfLen, double width) {
    // The mark must not lie on the knob centre, because d would be zero and the unit vector
    // undefined.
    const double dx = px - cx, dy = py - cy, d = std::hypot(dx, dy);
    const double ux = dx / d, uy = dy / d;
    cairo_set_line_width(cr, width);
    // Butt caps keep the tick at exactly twice halfLen; other caps would lengthen it by the line
    // width.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, px - ux * halfLen, py - uy * halfLen);
    cairo_line_to(cr, px + ux * halfLen, py + uy * halfLen);
    cairo_stroke(cr);
}

// A value printed outside a mark, clear of it along the ray.
void valueAt(cairo_t* cr, double cx, double cy, double px, double py, const std::string& text, double gap) {
    const double dx = px - cx, dy = py - cy, d = std::hypot(dx, dy);
    const double ux = dx / d, uy = dy / d;
    cairo_text_extents_t cap;
    cairo_text_extents(cr, "0", &cap);
    // The height comes from the digit 0, not from the text, so that values line up whatever their
    // letters. Cairo's y_bearing is negative above the baseline, hence the minus sign. The 0.4
    // spacing has to match the one passed to textAround below, or the measured width is not the
    // drawn one.
    const double hw = textAdvance(cr, text, 0.4) * 0.5, hh = -cap.y_bearing * 0.5;
    // Half extent of the text box along the ray. With hw = 12 and hh = 5, a value beside the knob
    // is pushed out by 12 and one above it by 5, so the nearest part of the box stays gap away
    // from the mark measured along the ray.
    const double reach = std::fabs(ux) * hw + std::fabs(uy) * hh;
    textAround(cr, text, px + ux * (gap + reach), py + uy * (gap + reach), 0.4);
}

// Point at angle deg and radius r about a knob centre.
void polar(double cx, double cy, double deg, double r, double* x, double* y) {
    *x = cx + r * std::cos(deg * kPi / 180.0);
    *y = cy + r * std::sin(deg * kPi / 180.0);
}

// Works from the marks' measured positions: each is turned into an angle and radius about its
// knob, and the ticks and values between them are interpolated from those. Everything takes the
// ink colour set at the top, since the helpers never change the source.
void printKnobScales(cairo_t* cr) {
    using namespace zovador::approved;
    const Fonts& f = fonts();
    cairo_set_source_rgb(cr, kInk.r / 255.0, kInk.g / 255.0, kInk.b / 255.0);

    // Continuous knobs: anchor marks with their values, minor marks by the
    // same piecewise law in between.
    struct Minor {
        double value;
        // Null means an unlabelled mark, which is also drawn shorter and thinner.
        const char* text;
    };
    for (const DialAnchors& a : dialAnchors) {
        const KnobFrame k = frameOf(a.knob);
        double dir[3], rad[3];
        // Each anchor keeps its own radius, because the three marks need not lie on one circle.
        // The third angle is then raised by full turns until it passes the second: 270 followed by
        // 45 becomes 405, so interpolation carries on clockwise instead of running back.
        for (int i = 0; i < 3; ++i) {
            dir[i] = markDirection(a.marks[i].x, a.marks[i].y, k.cx, k.cy);
            rad[i] = std::hypot(a.marks[i].x - k.cx, a.marks[i].y - k.cy);
        }
        while (dir[2] <= dir[1]) dir[2] += 360.0;
        // Linear in angle and radius on each side of the middle anchor, with a different scale for
        // each side. For anchors at -5, 0 and 30, the value 15 falls in the second part with t =
        // 0.5, halfway between the second and third marks. Neighbouring anchor values must differ,
        // or t divides by zero.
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
        static const std::vector<Minor> mixMinors = {
            {10, nullptr}, {20, nullptr}, {25, "25"}, {30, nullptr}, {40, nullptr},
            {60, nullptr}, {70, nullptr}, {75, "75"}, {80, nullptr}, {90, nullptr}};
        // Knobs 0 and 1 have their own tables, and any other knob in dialAnchors gets the mix
        // tables. A further continuous knob needs a new branch here and in the minors choice
        // below.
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
            // Labelled minors are 10 long and plain ones 7, against 13 for the anchors, so the
            // three ranks stay distinct.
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
    // Knobs 2 to 5 are the stepped ones, so row knob - 2 of stopText belongs to the knob. The
    // order of the rows must follow the knob numbers.
    for (int knob = 2; knob <= 5; ++knob) {
        const KnobFrame k = frameOf(knob);
        // A knob's stops lie next to each other in printedStops, in the same order as the texts in
        // its row. The rows have six entries, so kStopsPerKnob must not exceed six.
        const int first = firstStopOf(knob);
        cairo_set_font_face(cr, f.bold);
        for (int s = 0; s < kStopsPerKnob; ++s) {
            const Mark& m = printedStops[first + s];
            radialTick(cr, k.cx, k.cy, m.x, m.y, 6.5, 3.0);
            const std::string text = stopText[knob - 2][s];
            // Only texts of four or more characters are set smaller, here "AUTO"; "105" and "0.1"
            // keep the full size.
            cairo_set_font_size(cr, text.size() > 3 ? 13.5 : 15.5);
            valueAt(cr, k.cx, k.cy, m.x, m.y, text, 11.0);
        }
        // Small dots between the stops, on the arc through them.
        for (int s = 0; s + 1 < kStopsPerKnob; ++s) {
            const Mark& a = printedStops[first + s];
            const Mark& b = printedStops[first + s + 1];
            const double da = markDirection(a.x, a.y, k.cx, k.cy), db = markDirection(b.x, b.y, k.cx, k.cy);
            // The stops may lie at unequal distances from the centre, so the dot takes the mean of
            // the two radii.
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
        // Units hang 22 below the knob's vertical radius, so they follow a knob that changes size.
        // The array is indexed by knob number.
        textAround(cr, units[knob], k.cx, k.cy + k.ry + 22.0, 0.6);
    }
    // Mix ends.
    cairo_set_font_size(cr, 11.5);
    {
        const KnobFrame k = frameOf(6);
        // Same height as the "%" drawn for this knob above, 62 to either side of it.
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
        // Labels and rectangles are paired by index, so the order of the texts must match
        // focusLabels.
        const zovador::LabelRect& r = zovador::focusLabels[i];
        const std::string text = labels[i];
        double size = 23.0;
        cairo_set_font_size(cr, size);
        const double room = r.width - 2.0;
        double natural = textAdvance(cr, text, 0.0);
        // A label too wide for its rectangle is shrunk in proportion: 125 wide in a room of 100
        // goes from size 23 to 18.4. It is measured again because the letter spacing below depends
        // on the width actually drawn.
        if (natural > room) {
            size *= room / natural;
            cairo_set_font_size(cr, size);
            natural = textAdvance(cr, text, 0.0);
        }
        // Spare width is shared among the gaps between letters, at most 7 each. With room 100 and
        // a three-letter text 68 wide, (100 - 8 - 68) / 2 = 12 is cut to 7. A shrunk label already
        // fills its room, so it gets 0. One letter has no gap, and the test avoids dividing by
        // zero.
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
    // Back to the dark ink; everything printed after this relies on it.
    cairo_set_source_rgb(cr, kInk.r / 255.0, kInk.g / 255.0, kInk.b / 255.0);
    cairo_set_font_face(cr, f.book);
    cairo_set_font_size(cr, 12.5);
    textCentred(cr, "STEREO BUS COMPRESSOR", 413.5, 520.0, 2.6);
    cairo_set_line_width(cr, 1.4);
    // The two short rules mirror each other about x = 413.5, the centre used for the brand lines.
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
    // Each move_to began a new sub-path, so one stroke draws the three rules unconnected.
    cairo_stroke(cr);

    // Oversampling lamps and the key lamp.
    cairo_set_font_face(cr, f.bold);
    cairo_set_font_size(cr, 17.0);
    // The x positions 232 and 321, and 715 for the key lamp, repeat the lamp centres in
    // shadowShapes. Move them together.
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

// Shapes that stand off the panel, for their shadows.
void shadowShapes(cairo_t* cr, double ox, double oy, double grow, bool knobsOnly) {
    // Opaque black serves as a mask: castShadows reads only the alpha and applies its own
    // strength.
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    for (int k = 0; k < 7; ++k) {
        const KnobFrame f = frameOf(k);
        cairo_save(cr);
        cairo_translate(cr, f.cx + ox, f.cy + oy);
        cairo_scale(cr, f.rx + grow, f.ry + grow);
        cairo_arc(cr, 0, 0, 1.0, 0, 2 * kPi);
        // The transform is undone before the fill, but the path keeps the shape it was built with,
        // so the unit circle is filled as an ellipse.
        cairo_restore(cr);
        cairo_fill(cr);
    }
    if (knobsOnly) return;
    // Meter bezel.
    const double bx = mtr::toPanelX(40.0f), by = mtr::toPanelY(148.0f);
    const double bw = (805.0 - 40.0) * mtr::kScale, bh = (458.0 - 148.0) * mtr::kScale;
    // The origin moves out by grow and the size increases by twice that, which widens the shape
    // equally on each side.
    roundedRect(cr, bx + ox - grow, by + oy - grow, bw + 2 * grow, bh + 2 * grow, 14.0);
    cairo_fill(cr);
    for (const Screw& s : kScrews) {
        cairo_arc(cr, s.x + ox, s.y + oy, kScrewRadius + grow, 0, 2 * kPi);
        cairo_fill(cr);
    }
    // The push button, 66 by 70 and centred on (144, 1772).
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
        {7.0, 10.0, 1.0, 9, 0.42, true},  // the knobs stand tall
        {2.5, 3.5, 0.5, 4, 0.40, false},  // everything: a close contact shadow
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
            // For noise between 0 and 1 this varies the ink by 3 percent either way. It scales the
            // ink term alone and leaves the metal showing through unchanged.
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
    // A linear congruential generator that relies on 32-bit wrap-around. The low 8 bits are
    // dropped because they repeat soonest, and the remaining 24 are scaled to 0 up to but not
    // including 1. Scratches and dust share the state, so one added or removed call changes
    // everything drawn after it.
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) * (1.0 / 16777216.0);
    };
    cairo_set_line_cap(l.cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 140; ++i) {
        // The product of two random numbers favours small values, so most scratches are near 6
        // long and few approach 46.
        const double x = next() * W, y = next() * H, len = 6.0 + 40.0 * next() * next();
        // Most scratches stay within 0.25 radians of the brushing direction; about one in five is
        // turned a quarter circle.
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
        cairo_set_source_rgba(l.cr, light ? 1 : 0.1, light ? 1 : 0.1, light ? 0.97 : 0.1,
                              0.25 + 0.35 * next());
        cairo_arc(l.cr, x, y, r, 0, 2 * kPi);
        cairo_fill(l.cr);
    }
    compositeOver(cv, l);
}

// Bevelled edges of the panel itself.
void panelEdges(Canvas& cv) {
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Distances from the pixel centre to the four edges, so the outermost pixel is at 0.5.
            const double dl = x + 0.5, dt = y + 0.5, dr = W - x - 0.5, db = H - y - 0.5;
            double k = 1.0;
            k += 0.16 * (1.0 - smoothstep(0.0, 4.0, std::min(dl, dt)));
            k -= 0.30 * (1.0 - smoothstep(0.0, 4.0, std::min(dr, db)));
            // A narrow dark outline over the wide bevel. With the usual cubic smoothstep, a pixel
            // in the middle of the left edge gets about 1 + 0.15 - 0.37 = 0.78, and its neighbour
            // at 1.5 is past the outline and gets about 1.11.
            k -= 0.5 * (1.0 - smoothstep(0.0, 1.5, std::min(std::min(dl, dt), std::min(dr, db))));
            // Away from the edges each term is exactly zero, so the interior is left untouched.
            if (k == 1.0) continue;
            cv.set(x, y, cv.get(x, y) * k);
        }
}

// Shades one point of a screw head, given as an offset from its centre; angle turns the cross
// recess. Alpha is either 0 or 1, with no soft rim.
Col screwShade(double dx, double dy, double angle, double* alpha) {
    const double r = std::hypot(dx, dy);
    if (r >= kScrewRadius) {
        *alpha = 0;
        return {};
    }
    *alpha = 1.0;
    const double q = r / kScrewRadius;
    // A shallow dome: z falls from 1 at the centre to 0.5 at the rim, where the normal leans about
    // 60 degrees. The 0.87 below is close to the square root of 0.75, so the length is only nearly
    // 1 and has to be normalised.
    const double z = std::sqrt(std::max(0.0, 1.0 - q * q * 0.75));
    double nx = dx / kScrewRadius * 0.87, ny = dy / kScrewRadius * 0.87, nz = z;
    const double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
    nx /= nl;
    ny /= nl;
    nz /= nl;
    const double diff = std::max(0.0, nx * kLx + ny * kLy + nz * kLz);
    // Halfway vector between the light and a viewer looking straight down at the panel, for the
    // highlight.
    const double hx = kLx, hy = kLy, hz = kLz + 1.0, hl = std::sqrt(hx * hx + hy * hy + hz * hz);
    const double specular = std::pow(std::max(0.0, (nx * hx + ny * hy + nz * hz) / hl), 30.0);
    Col c = grey(38.0 + 120.0 * diff + 150.0 * specular) + bgr(4, 2, 0);
    // Cross recess.
    const double ca = std::cos(angle), sa = std::sin(angle);
    const double a = dx * ca + dy * sa, b = -dx * sa + dy * ca;
    // Negative inside a cross of two bars, each 2.6 wide and 12 long: max intersects the limits of
    // one bar, min joins the two. At a = 4, b = 0 the second bar gives -1.3, inside; at a = 4, b =
    // 4 both give 2.7, outside.
    const double slot = std::min(std::max(std::fabs(a) - 1.3, std::fabs(b) - 6.0),
                                 std::max(std::fabs(b) - 1.3, std::fabs(a) - 6.0));
    // The recess is darker on the side towards the light, the reverse of the dome, so it looks
    // hollow.
    if (slot < 0.0) c = grey(22.0 + 18.0 * clamp01(0.5 - (dx * kLx + dy * kLy) / 8.0));
    // Edge roll-off.
    c = c * (1.0 - 0.45 * smoothstep(0.82, 1.0, q));
    return c;
}

}  // namespace artwork::detail
