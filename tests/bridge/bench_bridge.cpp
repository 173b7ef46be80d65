// Costs of the bridge's hot paths: posting (audio thread), the restart post
// attempt, one pump period, and copying the editor's frame to a view.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <vector>

#include "bridge/headless.h"
#include "bridge/native_bridge.h"
#include "plugin/tarrow.h"

namespace {

intptr_t quietProc(VeskWindow*, uint32_t, uintptr_t, intptr_t) { return 0; }

struct Window {
    Window() {
        WNDCLASSW cls{0, quietProc, nullptr, L"Bench_Class", nullptr};
        RegisterClassW(&cls);
        w = CreateWindowExW(0, L"Bench_Class", L"", 0, 0, 0, 0, 0, VESK_HWND_MESSAGE, nullptr, nullptr,
                            nullptr);
    }
    ~Window() {
        DestroyWindow(w);
        UnregisterClassW(L"Bench_Class", nullptr);
    }
    VeskWindow* w;
};

void BM_PostMessageW(benchmark::State& state) {
    vesk::bridge::HeadlessPlatform loop;
    Window win;
    uint32_t n = 0x8408;
    for (auto _ : state) benchmark::DoNotOptimize(PostMessageW(win.w, n++, 0, 0));
}
BENCHMARK(BM_PostMessageW);

// The end-of-block attempt while a message is already on its way (the
// common case) and a full post of a new request.
void BM_PostRestartAlreadyPosted(benchmark::State& state) {
    vesk::bridge::HeadlessPlatform loop;
    auto* t = new VeskTarrow::Tarrow;
    t->initialize(nullptr);
    t->restartPending.store(1);
    t->postRestart();
    for (auto _ : state) t->postRestart();
    t->terminate();
    t->release();
}
BENCHMARK(BM_PostRestartAlreadyPosted);

void BM_PostRestartNewRequest(benchmark::State& state) {
    vesk::bridge::HeadlessPlatform loop;
    auto* t = new VeskTarrow::Tarrow;
    t->initialize(nullptr);
    for (auto _ : state) {
        t->restartPosted.store(0);
        t->restartPending.store(1);
        t->postRestart();
    }
    t->terminate();
    t->release();
}
BENCHMARK(BM_PostRestartNewRequest);

// One 12 ms pump period of one message-only window with a message to deliver.
void BM_PumpPeriod(benchmark::State& state) {
    vesk::bridge::HeadlessPlatform loop;
    Window win;
    for (auto _ : state) {
        PostMessageW(win.w, 0x8408, 0, 0);
        loop.advance(12);
    }
}
BENCHMARK(BM_PumpPeriod);

// The editor's paint: a 319 x 733 frame drawn into the view at scale 1 and 2.
void BM_SetDIBitsToDevice(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    const int pw = static_cast<int>(319 * scale), ph = static_cast<int>(733 * scale);
    std::vector<uint32_t> frame(319 * 733, 0xFF336699u);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    VeskDC dc{cr, scale, nullptr};
    const BITMAPINFO bi{20, 319, -733, 1, 32, 0};
    for (auto _ : state)
        benchmark::DoNotOptimize(SetDIBitsToDevice(&dc, 0, 0, 319, 733, 0, 0, 0, 733, frame.data(), &bi, 0));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_SetDIBitsToDevice)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
