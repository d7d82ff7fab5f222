// SPDX-License-Identifier: GPL-3.0-or-later
// What the page and the broker pay at every redraw somebody watches: the screen drawn from the
// state, and its PNG.

#include "panel/ScreenPicture.h"
#include "sim/DemoScopes.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstddef>

namespace {

// The demo's scopes, one frame each.
PanelState DemoState() {
    PanelState state;
    for (const DemoScope& demo : kDemoScopes)
        state.Slots[static_cast<std::size_t>(demo.address)].StoreFrame(SimScope(demo.source, demo.noiseSeed).Frame(0.5));
    return state;
}

void BM_ScreenPicture(benchmark::State& bench) {
    const PanelState state = DemoState();
    for (auto _ : bench)
        benchmark::DoNotOptimize(ScreenPicture(state, 1));
}
BENCHMARK(BM_ScreenPicture)->Unit(benchmark::kMicrosecond);

void BM_PngBytes(benchmark::State& bench) {
    const QImage picture = ScreenPicture(DemoState(), 1);
    qint64 size = 0;
    for (auto _ : bench)
        size = PngBytes(picture).size();
    bench.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_PngBytes)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
