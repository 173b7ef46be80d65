// Editor speed and memory on the headless back end: opening the editor
// (createView, attached and the first paint), frame ticks, full repaints
// and the memory of one open editor.
#include "tests/editor/editor_fixtures.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

using namespace editortest;

// Size of the editor window at a content scale.
std::pair<int, int> sizeAt(double scale) {
    const int w = int(std::lround(scale * 319.0));
    return {w, w == 319 ? 733 : int(std::lround(w * 1902.0 / 827.0))};
}

// createView + attached + first paint, then removed and released.
void BM_EditorOpen(benchmark::State& state) {
    const double scale = double(state.range(0));
    Rig rig(false);
    const auto [w, h] = sizeAt(scale);
    for (auto _ : state) {
        rig.open();
        if (scale != 1.0) rig.resize(w, h);
        cairo_surface_t* s = rig.paint();
        benchmark::DoNotOptimize(s);
        state.PauseTiming();
        cairo_surface_destroy(s);
        rig.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorOpen)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A frame tick with nothing changed.
void BM_IdleTick(benchmark::State& state) {
    Rig rig;
    take(rig.paint());
    take(rig.paint());
    VeskWindow* w = rig.window();
    for (auto _ : state) rig.editor->tick(w);
}
BENCHMARK(BM_IdleTick);

// A tick that finds one knob moved, and the paint that redraws it.
void BM_TickMovingOneKnob(benchmark::State& state) {
    Rig rig;
    take(rig.paint());
    take(rig.paint());
    VeskWindow* w = rig.window();
    double v = 0.25;
    for (auto _ : state) {
        v = v == 0.25 ? 0.75 : 0.25;
        rig.setValue(0, v);
        rig.editor->tick(w);
        cairo_surface_t* s = rig.paint();
        benchmark::DoNotOptimize(s);
        state.PauseTiming();
        cairo_surface_destroy(s);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TickMovingOneKnob)->Unit(benchmark::kMicrosecond);

// The tick alone (no paint) when one knob moved.
void BM_TickOnlyMovingOneKnob(benchmark::State& state) {
    Rig rig;
    take(rig.paint());
    VeskWindow* w = rig.window();
    double v = 0.25;
    for (auto _ : state) {
        v = v == 0.25 ? 0.75 : 0.25;
        rig.setValue(0, v);
        rig.editor->tick(w);
    }
}
BENCHMARK(BM_TickOnlyMovingOneKnob);

// A whole-frame composition and blit with the caches built.
void BM_FullRepaint(benchmark::State& state) {
    const double scale = double(state.range(0));
    Rig rig;
    const auto [w, h] = sizeAt(scale);
    rig.resize(w, h);
    take(rig.paint());
    for (auto _ : state) {
        EditorProbe::dropFrame(*rig.editor);
        cairo_surface_t* s = rig.paint();
        benchmark::DoNotOptimize(s);
        state.PauseTiming();
        cairo_surface_destroy(s);
        state.ResumeTiming();
    }
    state.counters["width"] = w;
    state.counters["height"] = h;
}
BENCHMARK(BM_FullRepaint)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// Memory of one open, painted editor: the heap it adds, and the bytes its
// rasters and knob patches hold.
void BM_EditorMemory(benchmark::State& state) {
    const double scale = double(state.range(0));
    const auto [w, h] = sizeAt(scale);
    double heap = 0, held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Rig rig(false);
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        rig.open();
        rig.resize(w, h);
        take(rig.paint());
        const size_t after = mallinfo2().uordblks;
        heap = double(after - before);
        held = double(EditorProbe::heldBytes(*rig.editor));
        state.ResumeTiming();
    }
    state.counters["heap_MiB"] = heap / (1024.0 * 1024.0);
    state.counters["held_MiB"] = held / (1024.0 * 1024.0);
}
BENCHMARK(BM_EditorMemory)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
