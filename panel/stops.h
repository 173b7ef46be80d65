// Places of the stepped controls on their printed scales: conversions
// between a parameter's normalized value and its position along the printed
// stops. The dial angles of the panel and the editor's dragging, wheel and
// keys all go by them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "params/params.h"

namespace zovador {

// Normalized value of each printed stop, in stop order.
inline constexpr double attackManual[6] = {0.0, 1.0 / 6.0, 1.0 / 3.0, 0.5, 2.0 / 3.0, 1.0};
inline constexpr double releaseManual[6] = {0.0, 1.0 / 12.0, 1.0 / 3.0, 2.0 / 3.0, 11.0 / 12.0, 1.0};
inline constexpr double ratioManual[6] = {0.0, 1.0 / 6.0, 1.0 / 3.0, 0.5, 7.0 / 12.0, 2.0 / 3.0};
inline constexpr double hpfManual[6] = {0.0, 2.0 / 33.0, 8.0 / 33.0, 17.0 / 33.0, 21.0 / 33.0, 1.0};

namespace detail {

inline constexpr double oversamplingStops[3] = {0.0, 0.5, 1.0};

struct ManualStops {
    const double* values;
    int count;
};

// The printed stops of a control id; false for controls without stops.
inline bool manualStopsOf(uint32_t id, ManualStops& s) {
    switch (id) {
        case 2:
            s = {attackManual, 6};
            return true;
        case 3:
            s = {releaseManual, 6};
            return true;
        case 4:
            s = {ratioManual, 6};
            return true;
        case 5:
            s = {hpfManual, 6};
            return true;
        case 7:
            s = {oversamplingStops, 3};
            return true;
        default:
            return false;
    }
}

}  // namespace detail

// Place of a value on its printed scale, 0 ... 1, stop k of n at k / (n - 1),
// linear in the plain unit between neighbouring stops. For controls without
// stops the validated normalized value; 0 for an id of no parameter.
inline double manualPosition(uint32_t id, double v) {
    const int index = indexOfId(id);
    if (index < 0) return 0.0;
    detail::ManualStops s;
    if (!detail::manualStopsOf(id, s)) return valid(index, v);

    const int last = s.count - 1;
    const double p = plain(index, v);
    const double p0 = plain(index, 0.0);
    const double pe = plain(index, s.values[last]);
    if (p <= p0) return 0.0;
    if (p >= pe) return 1.0;
    for (int h = 0; h < last; ++h) {
        const double lo = plain(index, s.values[h]);
        const double hi = plain(index, s.values[std::min(h + 1, last)]);
        if (p <= hi) {
            if (!(hi > lo)) return static_cast<double>(h) / last;
            return (h + (p - lo) / (hi - lo)) / last;
        }
    }
    return 1.0;
}

// Normalized value of printed stop `stop` (clamped to the control's stops).
// For controls without stops the parameter's default; 0 for an unknown id.
inline double manualNorm(uint32_t id, int32_t stop) {
    const int index = indexOfId(id);
    if (index < 0) return 0.0;
    detail::ManualStops s;
    if (!detail::manualStopsOf(id, s)) return defaults[index];
    return s.values[std::clamp<int32_t>(stop, 0, s.count - 1)];
}

// Nearest printed stop, or -1 for a control without stops.
inline int32_t manualIndex(uint32_t id, double v) {
    detail::ManualStops s;
    if (indexOfId(id) < 0 || !detail::manualStopsOf(id, s)) return -1;
    const int last = s.count - 1;
    const double i = std::floor(last * manualPosition(id, v) + 0.5 + 1e-12);
    return static_cast<int32_t>(std::clamp(i, 0.0, static_cast<double>(last)));
}

}  // namespace zovador
