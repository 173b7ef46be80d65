// Editor speed and memory on the headless back end: opening the editor
// (createView, attached and the first paint) in a fresh process state,
// again after closing it and from a second instance; frame ticks, full
// repaints, and the memory of one open editor and of a second one.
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

// createView + attached + first paint in a process that holds no artwork:
// every iteration starts from a new plug-in instance, and the one before
// (with the artwork it kept) is gone.
void BM_EditorOpen(benchmark::State& state) {
    const double scale = double(state.range(0));
    const auto [w, h] = sizeAt(scale);
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>(false);
        if (zovador::SharedArtwork::alive() != 0) state.SkipWithError("artwork left from an earlier editor");
        state.ResumeTiming();
        rig->open();
        if (scale != 1.0) rig->resize(w, h);
        cairo_surface_t* s = rig->paint();
        benchmark::DoNotOptimize(s);
        state.PauseTiming();
        cairo_surface_destroy(s);
        rig.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorOpen)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same plug-in instance opening its editor again after closing it.
void BM_EditorReopen(benchmark::State& state) {
    const double scale = double(state.range(0));
    const auto [w, h] = sizeAt(scale);
    Rig rig(false);
    rig.open();
    if (scale != 1.0) rig.resize(w, h);
    cairo_surface_destroy(rig.paint());
    rig.close();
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
BENCHMARK(BM_EditorReopen)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A second plug-in instance opening its editor while the first one's is open.
void BM_EditorSecondInstance(benchmark::State& state) {
    Rig rig;
    cairo_surface_destroy(rig.paint());
    for (auto _ : state) {
        state.PauseTiming();
        auto second = std::make_unique<SecondEditor>(rig);
        state.ResumeTiming();
        second->open();
        cairo_surface_t* s = second->paintSurface();
        benchmark::DoNotOptimize(s);
        state.PauseTiming();
        cairo_surface_destroy(s);
        second.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorSecondInstance)->Unit(benchmark::kMillisecond);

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

// Heap in use, small blocks and mapped ones (large rasters are mapped).
double heapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd);
}

// Memory of one open, painted editor in a process that held no artwork:
// the heap it adds, and the bytes its rasters, patches and the shared
// artwork hold; then what a second instance's editor adds beside it.
void BM_EditorMemory(benchmark::State& state) {
    const double scale = double(state.range(0));
    const auto [w, h] = sizeAt(scale);
    double heap = 0, held = 0, view = 0, second = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            Rig rig(false);
            malloc_trim(0);
            const double before = heapBytes();
            rig.open();
            rig.resize(w, h);
            take(rig.paint());
            heap = heapBytes() - before;
            held = double(EditorProbe::heldBytes(*rig.editor));
            view = double(EditorProbe::viewBytes(*rig.editor));

            SecondEditor other(rig);
            malloc_trim(0);
            const double beforeSecond = heapBytes();
            other.open();
            ViewRect r(0, 0, w, h);
            other.view->onSize(&r);
            cairo_surface_destroy(
                rig.platform.paint(HeadlessPlatform::viewOf(EditorProbe::window(*other.editor())), 1.0));
            second = heapBytes() - beforeSecond;
        }
        state.ResumeTiming();
    }
    state.counters["heap_MiB"] = heap / (1024.0 * 1024.0);
    state.counters["held_MiB"] = held / (1024.0 * 1024.0);
    state.counters["view_MiB"] = view / (1024.0 * 1024.0);
    state.counters["second_MiB"] = second / (1024.0 * 1024.0);
}
BENCHMARK(BM_EditorMemory)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
