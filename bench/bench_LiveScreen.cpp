// SPDX-License-Identifier: GPL-3.0-or-later
// What the page and the broker pay at every redraw somebody watches: the screen drawn from the
// state, and its PNG.

#include "panel/ScreenPicture.h"
#include "sim/SimScope.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <utility>
#include <vector>

namespace {

// Three of the demo's scopes, one frame each.
PanelState DemoState() {
    PanelState state;
    const std::vector<std::pair<int, SimScope>> scopes = {
        {0, SimScope({SignalShape::Sine, 440.0, 8.0, 0.0, 0.0}, 1)},
        {1, SimScope({SignalShape::Square, 250.0, 5.0, 1.0, 0.0}, 2)},
        {3, SimScope({SignalShape::Triangle, 700.0, 12.0, 0.0, 0.3}, 3)}};
    for (auto [address, scope] : scopes)
        state.Slots[static_cast<std::size_t>(address)].StoreFrame(scope.Frame(0.5));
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
