#include "engine/dynamics.h"

#include <cmath>

#include "plugin/params.h"

namespace VeskTarrowModel {

const double FixedLaw::threshold[7] = {0.0, 0.0, 2400000.0, 3350000.0, 4500000.0, 5310000.0, 5310000.0};
const double FixedLaw::slope[7] = {0.014, 0.05956621435290105, 0.24, 0.33496543915782767, 0.63,
                                   0.8709635899560806, 0.999999999};
const double FixedLaw::attack[7] = {0.07256, 0.03628, 0.01451, 0.00508, 0.00145, 0.00068, 0.00044};
const double FixedLaw::release[7] = {0.0002, 0.00015, 0.00012, 0.00009, 0.00007, 0.00005, 0.0};

}  // namespace VeskTarrowModel

namespace zovador {

namespace {

// Nearest choice by normalized position; a tie goes to the later entry, a
// non-finite value to the default entry.
const Choice& snap(const Choice* rows, int count, double x, int defaultRow) {
    if (!std::isfinite(x)) return rows[defaultRow];
    const double c = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
    int best = 0;
    double bestDiff = std::fabs(rows[0].normalized - c);
    for (int r = 1; r < count; ++r) {
        const double d = std::fabs(rows[r].normalized - c);
        if (d <= bestDiff) {
            best = r;
            bestDiff = d;
        }
    }
    return rows[best];
}

constexpr int kRatioDefaultRow = 1;    // 2:1
constexpr int kAttackDefaultRow = 4;   // 10 ms
constexpr int kReleaseDefaultRow = 8;  // AUTO

}  // namespace

void configureApproved(VeskTarrowModel::SourceDynamics& d, double threshold, double ratio,
                       double attack, double release, double rate, int channels) {
    using VeskTarrowModel::FixedLaw;

    // 1. threshold in dB, rounded to single precision
    double db = 20.0;
    if (std::isfinite(threshold)) {
        const double t = threshold < 0.0 ? 0.0 : (threshold > 1.0 ? 1.0 : threshold);
        db = t * 40.0 - 20.0;
    }
    const double a = static_cast<double>(static_cast<float>(db)) * 0.46;

    // 2. snapped positions
    const Choice& ratioEntry = snap(ratioChoices, 8, ratio, kRatioDefaultRow);
    const Choice& attackEntry = snap(attackChoices, 7, attack, kAttackDefaultRow);
    const Choice& releaseEntry = snap(releaseChoices, 9, release, kReleaseDefaultRow);

    // 3. rate
    const double r = std::isfinite(rate) && rate > 0.0 ? rate : 44100.0;

    // 4. law indices
    const int ratioLaw = ratioEntry.stop;
    const int attackLaw = attackEntry.stop;
    int releaseLaw = releaseEntry.stop;
    if (releaseLaw < 0) releaseLaw = releaseEntry.normalized < 0.5 ? 0 : 5;

    // 5. detector input gain
    d.inputGain = std::exp((4.6 - a) * 0.27778 * 0.898745);

    // 6. switches and rate
    d.autoRelease = releaseLaw == 6;
    const double previousRate = d.rate;
    d.rate = r;

    // 7. law
    if (ratioLaw < 0) {
        d.threshold = 3860000.0;
        d.slope = 0.4655;
    } else {
        d.threshold = FixedLaw::threshold[ratioLaw];
        d.slope = FixedLaw::slope[ratioLaw];
    }

    // 8. per-update coefficients
    const double k44 = 44100.0 / r;
    const double k48 = 48000.0 / r;
    d.envelopeCoef[0] = FixedLaw::attack[attackLaw] * k44;
    d.envelopeCoef[1] = FixedLaw::release[releaseLaw < 5 ? releaseLaw : 5] * k44;
    d.fastCoef[0] = 2.0 * FixedLaw::attack[attackLaw] * k44;
    d.fastCoef[1] = 0.0005 * k48;
    d.slowCoef = 0.00001 * k48;

    // 9. a new update rate restarts the running state
    if (!(previousRate == r)) d.clearState();

    // 10. timed envelope from the printed times
    if (d.autoRelease) return;
    const int n = channels < 1 ? 1 : (channels > 2 ? 2 : channels);
    const double fs = r * n;
    const double tA = attackEntry.value * 0.001;
    const double tR = releaseEntry.value;
    d.envelopeCoef[0] = -std::expm1(-2.302585092994046 / (tA * fs));
    d.envelopeCoef[1] = -std::expm1(-2.302585092994046 / (tR * fs));
}

}  // namespace zovador
