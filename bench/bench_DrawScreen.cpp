// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/DeviceScale.h"
#include "display/RasterCanvas.h"
#include "display/ScopeScreen.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <cstdint>

namespace {
// Five sine traces of different periods and heights, with names, at 1ms and 5V.
ScreenInputs FiveTraces()
{
    ScreenInputs inputs;
    for (int s = 0; s < kSlotCount; ++s) {
        ChannelRecord& record = inputs.Slots[static_cast<std::size_t>(s)];
        record.SetTimeBase(static_cast<std::uint8_t>(8 + s));
        record.SetInputRange(static_cast<std::uint8_t>(2 + s));
        record.SetTriggerLevel(31);
        record.SetZeroPosition(static_cast<std::uint8_t>(20 + 6 * s));
        record.SetHorizontalScale(static_cast<std::uint8_t>(64 + 16 * s));
        for (std::size_t i = 0; i < kSampleCount; ++i) {
            const double phase = 2.0 * 3.14159265358979 * static_cast<double>(i) / (40.0 + 15.0 * s);
            record.Samples()[i] = static_cast<std::uint8_t>(128.0 + (30.0 + 15.0 * s) * std::sin(phase));
        }
        if (s < 4)
            inputs.SignalNames[static_cast<std::size_t>(s)] = QStringLiteral("Signal %1").arg(s);
    }
    inputs.SelectedChannel = 1;
    inputs.ReferenceShown = true;
    inputs.ShowScales = true;
    inputs.ShowMse = true;
    return inputs;
}

// The window's case: one back buffer and one canvas kept from redraw to redraw.
void BM_DrawScreen(benchmark::State& state)
{
    const ScreenInputs inputs = FiveTraces();
    QImage image(419, 294, QImage::Format_RGB32);
    RasterCanvas canvas(image);
    const ScreenColours colours;
    for (auto _ : state) {
        DrawScreen(canvas, inputs, colours);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_DrawScreen)->Unit(benchmark::kMicrosecond);

// The measured values change on every redraw, as with live signals: the measurement texts miss
// the canvas's cell cache and are rendered anew.
void BM_DrawScreenChangingValues(benchmark::State& state)
{
    ScreenInputs inputs = FiveTraces();
    QImage image(419, 294, QImage::Format_RGB32);
    RasterCanvas canvas(image);
    const ScreenColours colours;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        round = (round + 1) % 997;
        for (int s = 0; s < kSlotCount; ++s) {
            auto samples = inputs.Slots[static_cast<std::size_t>(s)].Samples();
            for (std::size_t i = 0; i < kSampleCount; ++i) {
                const double phase = 2.0 * 3.14159265358979 * static_cast<double>(i) / (40.0 + 15.0 * s + round % 13);
                samples[i] = static_cast<std::uint8_t>(128.0 + (10.0 + (round + 7 * s) % 100) * std::sin(phase));
            }
        }
        state.ResumeTiming();
        DrawScreen(canvas, inputs, colours);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_DrawScreenChangingValues)->Unit(benchmark::kMicrosecond);

// A fresh canvas for every redraw, as the window makes one; rendered text cells are shared.
void BM_DrawScreenFreshCanvas(benchmark::State& state)
{
    const ScreenInputs inputs = FiveTraces();
    QImage image(419, 294, QImage::Format_RGB32);
    const ScreenColours colours;
    for (auto _ : state) {
        RasterCanvas canvas(image);
        DrawScreen(canvas, inputs, colours);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_DrawScreenFreshCanvas)->Unit(benchmark::kMicrosecond);

// The traces alone (no texts, no measurements), to see the rasteriser's share.
void BM_DrawScreenTracesOnly(benchmark::State& state)
{
    ScreenInputs inputs = FiveTraces();
    inputs.ShowScales = false;
    inputs.ShowMse = false;
    for (QString& name : inputs.SignalNames)
        name.clear();
    QImage image(419, 294, QImage::Format_RGB32);
    RasterCanvas canvas(image);
    const ScreenColours colours;
    for (auto _ : state) {
        DrawScreen(canvas, inputs, colours);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_DrawScreenTracesOnly)->Unit(benchmark::kMicrosecond);

// The picture the window shows on a high-DPI screen, from its 1x back buffer: blocks at 2 and 3,
// drawn afresh at device resolution at 1.25, 1.5 and 1.75 (argument: ratio x 100).
void BM_ScreenForRatio(benchmark::State& state)
{
    const double ratio = static_cast<double>(state.range(0)) / 100.0;
    const ScreenInputs inputs = FiveTraces();
    QImage oneX(419, 294, QImage::Format_RGB32);
    const ScreenColours colours;
    {
        RasterCanvas canvas(oneX);
        DrawWindowFrame(canvas, inputs.ScreenRect, colours);
        DrawScreen(canvas, inputs, colours);
    }
    for (auto _ : state) {
        const QImage shown = ScreenForRatio(oneX, inputs, colours, ratio);
        benchmark::DoNotOptimize(shown.constBits());
    }
}
BENCHMARK(BM_ScreenForRatio)->Arg(125)->Arg(150)->Arg(175)->Arg(200)->Arg(300)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
