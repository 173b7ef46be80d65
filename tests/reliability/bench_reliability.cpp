// Cost of a block of silence after a loud passage against a block of
// ordinary signal: a slow-down here would mean denormal numbers in the
// decaying filter and envelope states.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "../engine/engine_fixtures.h"

using namespace enginetest;

namespace {

void run(benchmark::State& state, bool silenceAfterLoud) {
    const double factorValue[] = {0.0, 0.5, 1.0};
    Plugin p(48000.0, true, {{7, factorValue[state.range(0)]}, {5, 0.4}, {0, 0.2}});
    Block block(512, 2);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // Ten seconds of music made up front, so the timing holds only process().
    const size_t musicFrames = 480000;
    std::vector<float> music[2];
    for (int c = 0; c < 2; ++c) {
        music[c].resize(musicFrames);
        for (size_t i = 0; i < musicFrames; ++i)
            music[c][i] = musicSample(static_cast<int64_t>(i), 48000.0, c);
    }
    size_t position = 0;
    if (silenceAfterLoud) {
        // Two seconds of full-scale noise, then silence from here on.
        for (int k = 0; k < 188; ++k) {
            for (int c = 0; c < 2; ++c)
                for (auto& v : block.in[c]) v = noise(rng);
            block.process(p.plugin);
        }
        for (int c = 0; c < 2; ++c)
            for (auto& v : block.in[c]) v = 0.0f;
        // Let the states decay into the range where denormals appear.
        for (int k = 0; k < 2000; ++k) block.process(p.plugin);
    }
    for (auto _ : state) {
        if (!silenceAfterLoud) {
            if (position + 512 > musicFrames) position = 0;
            for (int c = 0; c < 2; ++c)
                std::copy(music[c].begin() + static_cast<long>(position),
                          music[c].begin() + static_cast<long>(position + 512), block.in[c].begin());
            position += 512;
        }
        block.process(p.plugin);
        benchmark::DoNotOptimize(block.out[0][0]);
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 512,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MusicBlock(benchmark::State& state) { run(state, false); }
void BM_SilenceAfterLoudBlock(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_MusicBlock)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SilenceAfterLoudBlock)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
