// One block of 512 frames through the LV2 plug-in in lilv and through the
// VST 3 module in the SDK's hosting classes, stereo at 48 kHz with the
// oversampling factors 1, 2 and 4, on a signal that compresses. Prints ns
// per frame: the two formats should cost the same, the engine being one.
#include <benchmark/benchmark.h>

#include "lv2_host.h"
#include "vst3_render.h"

namespace {

using namespace lv2test;

constexpr size_t kBlock = 512;
constexpr double kRate = 48000.0;

lv2test::Values settings(int factor) {
    return {{VeskTarrow::kThreshold, 0.25},
            {VeskTarrow::kRatio, 0.5},
            {VeskTarrow::kOversampling, factor == 1 ? 0.0 : (factor == 2 ? 0.5 : 1.0)}};
}

void lv2Run(benchmark::State& state) {
    const int factor = static_cast<int>(state.range(0));
    Instance p(kRate, false);
    p.set(settings(factor));
    lilv_instance_activate(p.instance);
    const std::vector<float> in = programme(kRate, 0.5);
    size_t at = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (at + kBlock > in.size() / 2) at = 0;
        for (size_t i = 0; i < kBlock; ++i) {
            p.in(0)[i] = in[2 * (at + i)];
            p.in(1)[i] = in[2 * (at + i) + 1];
        }
        at += kBlock;
        state.ResumeTiming();
        lilv_instance_run(p.instance, kBlock);
        benchmark::DoNotOptimize(p.out(0)[kBlock - 1]);
    }
    state.counters["ns/frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void vst3Process(benchmark::State& state) {
    const int factor = static_cast<int>(state.range(0));
    Vst3Instance v(kRate, settings(factor), false, kBlock);
    const std::vector<float> in = programme(kRate, 0.5);
    size_t at = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (at + kBlock > in.size() / 2) at = 0;
        const std::vector<float> block(in.begin() + 2 * at, in.begin() + 2 * (at + kBlock));
        at += kBlock;
        state.ResumeTiming();
        // render() copies in and out around one process call of kBlock frames
        benchmark::DoNotOptimize(v.render(block, {}, kBlock));
    }
    state.counters["ns/frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(lv2Run)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(vst3Process)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    vst3Module().reset();
    return 0;
}
