// Cost of the knob synthesis: the lighting fit, the patches per frame scale,
// and one drawPixels per knob (a fresh angle each time, so the patch is
// rendered as well as blended).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "knobs_fixtures.h"
#include "panel/knobs.h"

using namespace knobs_test;

namespace {

Gdiplus::Bitmap& panel() {
    static std::unique_ptr<Gdiplus::Bitmap> p = makePanel(knobPicture());
    return *p;
}

// prepare on a fresh model: copy of the panel, fit of the seven knobs and
// the seven patches at the scale.
void BM_Prepare(benchmark::State& state) {
    const double s = double(state.range(0));
    for (auto _ : state) {
        Knobs k;
        benchmark::DoNotOptimize(k.prepare(panel(), s, s));
    }
}
BENCHMARK(BM_Prepare)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// The fit alone (source already copied).
void BM_Fit(benchmark::State& state) {
    Knobs k;
    k.prepare(panel(), 1.0, 1.0);
    for (auto _ : state) {
        for (int knob = 0; knob < 7; ++knob) benchmark::DoNotOptimize(k.fit(knob));
    }
}
BENCHMARK(BM_Fit)->Unit(benchmark::kMillisecond);

// The patches alone, as prepare does them for a new frame scale.
void BM_BuildPatches(benchmark::State& state) {
    const double s = double(state.range(0));
    Knobs k;
    k.prepare(panel(), s, s);
    for (auto _ : state) {
        for (int knob = 0; knob < 7; ++knob) benchmark::DoNotOptimize(k.buildPatch(knob));
    }
}
BENCHMARK(BM_BuildPatches)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// One drawPixels of one knob at a new angle into a frame of the scale.
// Arguments: knob, scale.
void BM_DrawPixels(benchmark::State& state) {
    const int knob = int(state.range(0));
    const double s = double(state.range(1));
    static Knobs* k = nullptr;
    static double kScale = 0.0;
    if (!k) k = new Knobs();
    if (kScale != s) {
        k->prepare(panel(), s, s);
        kScale = s;
    }
    const int w = int(std::lround(827 * s)), h = int(std::lround(1902 * s));
    std::vector<uint8_t> frame(size_t(w) * h * 4u, 128);
    double angle = knobGeometry[knob].photoAngle + 1.0;
    for (auto _ : state) {
        angle += 0.37;
        k->drawPixels(frame, w, h, knob, angle);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawPixels)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 2, 4}})->Unit(benchmark::kMicrosecond);

// The editor's default frame, 319 x 733 (3 x 3 supersampled patches).
void BM_PrepareDefaultFrame(benchmark::State& state) {
    for (auto _ : state) {
        Knobs k;
        benchmark::DoNotOptimize(k.prepare(panel(), 319.0 / 827.0, 733.0 / 1902.0));
    }
}
BENCHMARK(BM_PrepareDefaultFrame)->Unit(benchmark::kMillisecond);

void BM_DrawPixelsDefaultFrame(benchmark::State& state) {
    const int knob = int(state.range(0));
    static Knobs* k = nullptr;
    if (!k) {
        k = new Knobs();
        k->prepare(panel(), 319.0 / 827.0, 733.0 / 1902.0);
    }
    std::vector<uint8_t> frame(size_t(319) * 733 * 4u, 128);
    double angle = knobGeometry[knob].photoAngle + 1.0;
    for (auto _ : state) {
        angle += 0.37;
        k->drawPixels(frame, 319, 733, knob, angle);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawPixelsDefaultFrame)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
