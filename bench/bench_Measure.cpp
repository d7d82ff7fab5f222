// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/FormatValue.h"
#include "measure/MeasureSignal.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>

namespace {
ChannelRecord Settings(int timeBase, int inputRange, int zeroPosition) {
    ChannelRecord record;
    record.SetTimeBase(static_cast<std::uint8_t>(timeBase));
    record.SetInputRange(static_cast<std::uint8_t>(inputRange));
    record.SetZeroPosition(static_cast<std::uint8_t>(zeroPosition));
    return record;
}

// A square wave of 100 samples: a period is found and the voltages run over one period.
ChannelRecord SquareWave() {
    ChannelRecord record = Settings(10, 3, 31);
    for (std::size_t k = 0; k < kSampleCount; ++k)
        record.Samples()[k] = k % 100 < 50 ? 56 : 200;
    return record;
}

// Uniform noise: many crossings near the start, voltages over the whole window.
ChannelRecord Noise() {
    ChannelRecord record = Settings(10, 3, 31);
    std::mt19937 generator(42);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t k = 0; k < kSampleCount; ++k)
        record.Samples()[k] = static_cast<std::uint8_t>(byte(generator));
    return record;
}

// A flat trace: no crossing at all, the whole window is scanned.
ChannelRecord Flat() {
    ChannelRecord record = Settings(10, 3, 31);
    for (std::size_t k = 0; k < kSampleCount; ++k)
        record.Samples()[k] = 128;
    return record;
}

void BM_MeasureSignal_Square(benchmark::State& state) {
    const ChannelRecord record = SquareWave();
    for (auto _ : state)
        benchmark::DoNotOptimize(MeasureSignal(record));
}
BENCHMARK(BM_MeasureSignal_Square);

void BM_MeasureSignal_Noise(benchmark::State& state) {
    const ChannelRecord record = Noise();
    for (auto _ : state)
        benchmark::DoNotOptimize(MeasureSignal(record));
}
BENCHMARK(BM_MeasureSignal_Noise);

void BM_MeasureSignal_Flat(benchmark::State& state) {
    const ChannelRecord record = Flat();
    for (auto _ : state)
        benchmark::DoNotOptimize(MeasureSignal(record));
}
BENCHMARK(BM_MeasureSignal_Flat);

// A mix over every row of the table, both signs.
void BM_FormatValue_Mix(benchmark::State& state) {
    const std::array<double, 16> values = {0.0034133333, 292.96875,  -0.3125,   22.5,       4.6875,   -0.00015625,
                                           1234.5,       166666.67,  1212121.2, 99950000.0, 0.000006, 0.000000825,
                                           99.9,         0.999,      9.99,      -1.5};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatValue(values[i], "V"));
        i = (i + 1) % values.size();
    }
}
BENCHMARK(BM_FormatValue_Mix);

void BM_FormatValue_Millivolts(benchmark::State& state) {
    double value = 0.1114;
    for (auto _ : state) {
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(FormatValue(value, "V"));
    }
}
BENCHMARK(BM_FormatValue_Millivolts);

// Above 10^18 after scaling the digits go through the wide integer path.
void BM_FormatValue_Huge(benchmark::State& state) {
    double value = 1e300;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(FormatValue(value, "Hz"));
    }
}
BENCHMARK(BM_FormatValue_Huge);
} // namespace

BENCHMARK_MAIN();
