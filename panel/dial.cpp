/*
 * Turns a knob's value into the angle, in degrees, at which its dial points, measured from the
 * printed marks around a given centre. dialAngle picks one of three ways by knob number: a
 * two-part scale through three anchor marks, interpolation between evenly counted stops, or the
 * ratio's own uneven stops. All of them rest on markDirection, so moving a printed mark moves the
 * pointer with it.
 */
#include "panel/dial.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "panel/stops.h"
#include "params/params.h"

namespace zovador {
namespace approved {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Interpolates between the printed stops of a stepped knob at stop
// position q (0 ... 5).
double alongStops(int knob, double q, double cx, double cy) {
    const Mark* stops = printedStops + firstStopOf(knob);
    int k = static_cast<int>(std::floor(q));
    // Keeps k + 1 within the knob's stops: the last position, q = 5, becomes the full length of
    // the last interval.
    k = std::clamp(k, 0, kStopsPerKnob - 2);
    const double dk = markDirection(stops[k], cx, cy);
    const double dn = markDirection(stops[k + 1], cx, cy);
    return dk + (dn - dk) * (q - k);
}

double continuousAngle(const DialAnchors& a, double v, double cx, double cy) {
    double s;
    if (a.knob == 0) {
        if (!std::isfinite(v)) {
            s = a.values[2];
        } else if (v < 0.0) {
            s = a.values[0];
        } else {
            s = a.values[0] + (a.values[2] - a.values[0]) * std::min(v, 1.0);
        }
    } else {
        s = a.values[0] + (a.values[2] - a.values[0]) * v;
    }
    const double d0 = markDirection(a.marks[0], cx, cy);
    const double d1 = markDirection(a.marks[1], cx, cy);
    // Directions lie between 0 and 360, so the last mark may come out below the middle one. Marks
    // at 135, 270 and 45 give 45 + 360 = 405, and the dial keeps turning the same way.
    double d2 = markDirection(a.marks[2], cx, cy);
    while (d2 <= d1) d2 += 360.0;

    // Each half has its own scale, so that the middle value meets its mark exactly. With anchors
    // 0, 10 and 40, a value of 25 lies halfway along the upper part.
    const double low = a.values[0], middle = a.values[1], high = a.values[2];
    if (s <= middle) {
        const double t = std::clamp((s - low) / (middle - low), 0.0, 1.0);
        return d0 + (d1 - d0) * t;
    }
    const double t = std::min((s - middle) / (high - middle), 1.0);
    return d1 + (d2 - d1) * t;
}

double ratioAngle(double v, double cx, double cy) {
    if (!std::isfinite(v)) v = ratioChoices[1].normalized;  // 2:1
    v = std::clamp(v, 0.0, 1.0);
    int best = 0;
    double bestDiff = std::fabs(ratioChoices[0].normalized - v);
    for (int i = 1; i < 8; ++i) {
        const double d = std::fabs(ratioChoices[i].normalized - v);
        // On a tie the later choice wins.
        if (d <= bestDiff) {
            best = i;
            bestDiff = d;
        }
    }
    const double r = ratioChoices[best].value;
    if (ratioChoices[best].normalized > 2.0 / 3.0) {
        const Mark& last = printedStops[firstStopOf(4) + kStopsPerKnob - 1];
        // Past the last printed stop the dial goes on by 30 degrees for each doubling: a ratio of
        // 20 would stand 30 degrees beyond 10.
        return markDirection(last, cx, cy) + 30.0 * std::log2(r / 10.0);
    }
    double q;
    if (r <= 1.5) {
        q = 0.0;
    } else if (r >= 10.0) {
        q = 5.0;
    } else {
        // Each row holds a stop position and the ratios at its two ends: 2.5 gives 1 + 0.5 / 1 =
        // 1.5, and 7.5 gives 4 + 2.5 / 5 = 4.5.
        static const double brackets[5][3] = {
            {0.0, 1.5, 2.0}, {1.0, 2.0, 3.0}, {2.0, 3.0, 4.0}, {3.0, 4.0, 5.0}, {4.0, 5.0, 10.0}};
        q = 5.0;
        for (const auto& b : brackets) {
            if (r <= b[2]) {
                q = b[0] + (r - b[1]) / (b[2] - b[1]);
                break;
            }
        }
    }
    return alongStops(4, q, cx, cy);
}

}  // namespace

double markDirection(const Mark& mark, double cx, double cy) {
    double d = std::atan2(mark.y - cy, mark.x - cx) * 180.0 / kPi;
    if (d < 0.0) d += 360.0;
    return d;
}

double dialAngle(int knob, double value, double cx, double cy) {
    switch (knob) {
        case 0:
            return continuousAngle(dialAnchors[0], value, cx, cy);
        case 1:
            return continuousAngle(dialAnchors[1], value, cx, cy);
        case 6:
            return continuousAngle(dialAnchors[2], value, cx, cy);
        case 2:
        case 3:
        case 5: {
            const double p = manualPosition(static_cast<uint32_t>(knob), value);
            return alongStops(knob, 5.0 * p, cx, cy);
        }
        case 4:
            return ratioAngle(value, cx, cy);
        default:
            // An unknown knob number gives NaN, which the caller has to test for.
            return std::numeric_limits<double>::quiet_NaN();
    }
}

}  // namespace approved
}  // namespace zovador
