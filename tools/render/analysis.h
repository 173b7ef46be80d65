// Levels and gain reduction measured from the audio.
//
// The input and the latency-compensated output are cut into short windows.
// Per window the tool finds the gain k that best maps the input onto the
// output (least squares: k = sum(in*out) / sum(in*in), over all channels).
// A bus compressor's output is in * (mix * M * g + (1 - mix)), with make-up
// factor M, wet fraction mix and compressor gain g, so g is recovered as
// (k - (1 - mix)) / (mix * M) and the gain reduction is -20 log10 g dB.
// Windows whose input is below -70 dBFS RMS carry no usable information and
// are left out of the gain-reduction figures.
#pragma once

#include <cstdint>
#include <vector>

namespace vesk::render {

struct WindowStats {
    double inSq = 0, outSq = 0, cross = 0;
    float inPeak = 0, outPeak = 0;
    int64_t samples = 0;  // frames x channels
    // Samples that are NaN or infinite: left out of the sums and peaks; a
    // window with any is left out of the gain reduction.
    int64_t inNonFinite = 0, outNonFinite = 0;
};

struct WetModel {
    double makeupDb = 0.0;  // make-up gain of the processed path
    double mix = 1.0;       // wet fraction 0..1
};

struct Summary {
    double inPeakDb, inRmsDb, outPeakDb, outRmsDb;  // of the finite samples
    int64_t inNonFinite, outNonFinite;
    bool grMeasured;  // false when the wet path is too small to measure through
    double maxGrDb, avgGrDb;
};

class Analyzer {
public:
    Analyzer(int rate, int channels, double windowSeconds = 0.01);

    // Interleaved, aligned input and output frames.
    void add(const float* in, const float* out, int64_t frames);

    int rate() const { return rate_; }
    int64_t windowFrames() const { return windowFrames_; }
    const std::vector<WindowStats>& windows() const { return windows_; }

    // Gain reduction of one window in dB (>= 0), or a negative value when the
    // window carries no information.
    double windowGr(const WindowStats& w, const WetModel& model) const;
    Summary summarize(const WetModel& model) const;

    static double toDb(double linear);

private:
    int rate_;
    int channels_;
    int64_t windowFrames_;
    int64_t inWindow_ = 0;
    std::vector<WindowStats> windows_;
};

}  // namespace vesk::render
