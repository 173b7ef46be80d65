/*
 * Accumulates sums of squares, cross products and peaks per short window, then turns them into
 * levels and gain reduction. Audio arrives through add() in blocks of any size, and the window
 * position carries over between calls, so block boundaries do not affect the windows. summarize()
 * merges the stored windows and asks windowGr() for each one's reduction. The wet model is needed
 * only at that point, so the same windows can be evaluated with different settings.
 */
#include "tools/render/analysis.h"

#include <algorithm>
#include <cmath>

namespace vesk::render {

namespace {
constexpr double kSilentRms = 3.1622776601683795e-4;  // -70 dBFS
constexpr double kFloorDb = -120.0;
}  // namespace

Analyzer::Analyzer(int rate, int channels, double windowSeconds)
    : rate_(rate), channels_(std::max(1, channels)) {
    windowFrames_ = std::max<int64_t>(1, static_cast<int64_t>(std::lround(rate * windowSeconds)));
}

double Analyzer::toDb(double linear) {
    // The negated test also sends NaN to the floor.
    if (!(linear > 0.0)) return kFloorDb;
    return std::max(kFloorDb, 20.0 * std::log10(linear));
}

void Analyzer::add(const float* in, const float* out, int64_t frames) {
    for (int64_t f = 0; f < frames; ++f) {
        // Opened only when a frame arrives, so no window is empty; the last may be short.
        if (inWindow_ == 0) windows_.emplace_back();
        WindowStats& w = windows_.back();
        for (int c = 0; c < channels_; ++c) {
            double x = in[f * channels_ + c];
            double y = out[f * channels_ + c];
            if (!std::isfinite(x)) ++w.inNonFinite, x = 0.0;
            if (!std::isfinite(y)) ++w.outNonFinite, y = 0.0;
            w.inSq += x * x;
            w.outSq += y * y;
            w.cross += x * y;
            w.inPeak = std::max(w.inPeak, static_cast<float>(std::fabs(x)));
            w.outPeak = std::max(w.outPeak, static_cast<float>(std::fabs(y)));
        }
        w.samples += channels_;
        if (++inWindow_ == windowFrames_) inWindow_ = 0;
    }
}

double Analyzer::windowGr(const WindowStats& w, const WetModel& model) const {
    if (w.inNonFinite > 0 || w.outNonFinite > 0) return -1.0;
    if (w.samples == 0 || std::sqrt(w.inSq / static_cast<double>(w.samples)) < kSilentRms) return -1.0;
    const double wet = model.mix * std::pow(10.0, model.makeupDb / 20.0);
    if (!(wet > 1e-3)) return -1.0;
    const double k = w.cross / w.inSq;
    // With mix 0.5 and make-up 6.02 dB, wet is about 1; k = 1 then gives g = 0.5, a reduction of
    // 6.02 dB.
    const double g = (k - (1.0 - model.mix)) / wet;
    // Zero or negative g has no logarithm; 120 dB is the value at g = 1e-6.
    if (!(g > 1e-6)) return 120.0;
    // A gain above 1 counts as 0, because negative results mean "no information".
    return std::max(0.0, -20.0 * std::log10(g));
}

Summary Analyzer::summarize(const WetModel& model) const {
    double inSq = 0, outSq = 0, inPeak = 0, outPeak = 0;
    int64_t inSamples = 0, outSamples = 0, inNonFinite = 0, outNonFinite = 0;
    double grMax = 0, grSum = 0;
    int64_t grFrames = 0;
    const double wet = model.mix * std::pow(10.0, model.makeupDb / 20.0);
    for (const auto& w : windows_) {
        inSq += w.inSq;
        outSq += w.outSq;
        inPeak = std::max<double>(inPeak, w.inPeak);
        outPeak = std::max<double>(outPeak, w.outPeak);
        inSamples += w.samples - w.inNonFinite;
        outSamples += w.samples - w.outNonFinite;
        inNonFinite += w.inNonFinite;
        outNonFinite += w.outNonFinite;
        const double gr = windowGr(w, model);
        if (gr >= 0) {
            grMax = std::max(grMax, gr);
            // Weighted by samples, so a short last window counts in proportion.
            grSum += gr * static_cast<double>(w.samples);
            grFrames += w.samples;
        }
    }
    Summary s{};
    s.inPeakDb = toDb(inPeak);
    s.outPeakDb = toDb(outPeak);
    s.inRmsDb = toDb(std::sqrt(inSq / static_cast<double>(std::max<int64_t>(1, inSamples))));
    s.outRmsDb = toDb(std::sqrt(outSq / static_cast<double>(std::max<int64_t>(1, outSamples))));
    s.inNonFinite = inNonFinite;
    s.outNonFinite = outNonFinite;
    s.grMeasured = wet > 1e-3;
    s.maxGrDb = grMax;
    s.avgGrDb = grFrames > 0 ? grSum / static_cast<double>(grFrames) : 0.0;
    return s;
}

}  // namespace vesk::render
