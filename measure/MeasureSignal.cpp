// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/MeasureSignal.h"

#include "measure/FormatValue.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

namespace {
using SampleSpan = std::span<const std::uint8_t, kSampleCount>;

// The first candidate is 7, so the sum before it (S[1] .. S[11]) starts inside the trace, and a
// found crossing is never 0, which RisingCrossings uses to mean "not found".
constexpr int kFirstCrossing = 7; // crossings are looked for at p = 7 .. E
constexpr int kHalfWindow = 5;    // the moving average spans S[p - 5] .. S[p + 5]
// Eleven samples: crossings are tested by comparing sums against 11 × level, so no division is
// needed.
constexpr int kAverageWidth = 2 * kHalfWindow + 1;
constexpr int kMinimumPeriod = 33; // P2 - P1 must exceed 32 samples
constexpr int kMinimumSwing = 11;  // Max - Min must exceed 10 counts

// What TextOf returns for any measurement that has no value.
const std::string kUnknown = "?";


// Widens the 8-bit sample to int so that sums and differences cannot wrap; index must lie in 0 ..
// kSampleCount − 1, because span's operator[] does not check it.
int Sample(SampleSpan samples, int index) { return samples[static_cast<std::size_t>(index)]; }

// S[first] .. S[last], both included; the indices lie inside the trace.
int SumOf(SampleSpan samples, int first, int last) {
    int sum = 0;
    for (int k = first; k <= last; ++k)
        sum += Sample(samples, k);
    return sum;
}

// The fields start at opposite ends of the 0..255 sample range, so the first sample read replaces
// both; over an empty range (first > last) they stay at max 0 and min 255.
struct Extremes {
    int max = 0;
    int min = 255;
};

Extremes ExtremesOf(SampleSpan samples, int first, int last) {
    Extremes result;
    for (int k = first; k <= last; ++k) {
        result.max = std::max(result.max, Sample(samples, k));
        result.min = std::min(result.min, Sample(samples, k));
    }
    return result;
}

// sum / count rounded to the nearest integer, halves to the even one.
int RoundedMean(int sum, int count) {
    const int quotient = sum / count;
    const int twiceRest = 2 * (sum % count);
    // For example, sum 25 with count 10 gives quotient 2 and twiceRest 10, which equals count, and
    // 2 is even, so the result is 2; sum 35 gives the odd quotient 3, so 4. Sample sums are never
    // negative here and count is at least 1.
    if (twiceRest > count || (twiceRest == count && quotient % 2 != 0))
        return quotient + 1;
    return quotient;
}

struct Crossings {
    int first = 0;
    int second = 0;
};

// The first two p in 7..E where the 11-sample sum rises from below 11 × level to at least it.
Crossings RisingCrossings(SampleSpan samples, int windowEnd, int level) {
    Crossings result;
    const int target = kAverageWidth * level;
    // Primes previous with the sum centred on p = 6, which is S[1] .. S[11], so the first pass can
    // test a crossing at p = 7.
    int previous = SumOf(samples, kFirstCrossing - 1 - kHalfWindow, kFirstCrossing - 1 + kHalfWindow);
    for (int p = kFirstCrossing; p <= windowEnd; ++p) {
        // Slides the window one step by dropping S[p − 6] and adding S[p + 5], which gives the sum
        // of S[p − 5] .. S[p + 5] without re-adding all eleven; at p = E it reads S[E + 5].
        const int current = previous - Sample(samples, p - 1 - kHalfWindow) + Sample(samples, p + kHalfWindow);
        // Only an upward crossing counts: the previous sum strictly below the target and the
        // current one at or above it, so a trace that stays at the level triggers nothing.
        if (previous < target && current >= target) {
            if (result.first == 0) {
                result.first = p;
            } else {
                result.second = p;
                // Two rising crossings bound one period, so the search stops at the second.
                break;
            }
        }
        previous = current;
    }
    return result;
}

std::string TextOf(const std::optional<double>& value, std::string_view unit) {
    return value ? FormatValue(*value, unit) : kUnknown;
}
} // namespace

int MeasuredWindowEnd(const ChannelRecord& record) {
    constexpr int kShortWindowEnd = 249;
    constexpr int kLongWindowEnd = 374;
    return IsFastTimeBase(record.TimeBase()) ? kShortWindowEnd : kLongWindowEnd;
}

double MovingAverage(const ChannelRecord& record, int p) {
    // The window must fit in the trace: p = 4 would read S[−1], so NaN is returned instead of a
    // sum.
    if (p < kHalfWindow || p + kHalfWindow >= static_cast<int>(kSampleCount))
        return std::numeric_limits<double>::quiet_NaN();
    return SumOf(record.Samples(), p - kHalfWindow, p + kHalfWindow) / static_cast<double>(kAverageWidth);
}

MeasureValues MeasureSignalValues(const ChannelRecord& record) {
    const SampleSpan samples = record.Samples();
    const int windowEnd = MeasuredWindowEnd(record);
    const int zeroOffset = ZeroOffset(record.ZeroPosition());

    // level is the mean of S[7] .. S[E], rounded to an integer count; the crossings are measured
    // against it.
    const int level = RoundedMean(SumOf(samples, kFirstCrossing, windowEnd), windowEnd - kFirstCrossing + 1);
    const Crossings crossings = RisingCrossings(samples, windowEnd, level);
    // The swing check covers S[2] .. S[E − 2], whether or not crossings were found.
    const Extremes swing = ExtremesOf(samples, 2, windowEnd - 2);
    // A period is reported only when both crossings exist, lie at least 33 samples apart and the
    // trace swings at least 11 counts; otherwise period and frequency stay empty.
    const bool found = crossings.first > 0 && crossings.second > 0 &&
                       crossings.second - crossings.first >= kMinimumPeriod && swing.max - swing.min >= kMinimumSwing;

    MeasureValues values;
    // Without a period, mean, RMS and peak-to-peak cover S[2] .. S[E]; with one, they cover the
    // samples from the first crossing to the second, both included.
    int first = 2;
    int last = windowEnd;
    if (found) {
        first = crossings.first;
        last = crossings.second;
        const std::size_t timeBase = record.TimeBase();
        // A time base outside the factor table leaves period and frequency empty, while the
        // voltages are still measured.
        if (timeBase < kSampleTimeFactor.size()) {
            // Samples between the crossings times the time base's factor over the divisor;
            // crossings at 20 and 120, for example, give 100 × factor / divisor seconds.
            const double period = static_cast<double>(last - first) * kSampleTimeFactor[timeBase] / kSampleTimeDivisor;
            values.period = period;
            values.frequency = 1.0 / period;
        }
    }

    const int count = last - first + 1;
    int sum = 0;
    std::int64_t squares = 0;
    for (int k = first; k <= last; ++k) {
        const int s = Sample(samples, k);
        sum += s;
        // RMS is taken about the zero line: each sample is shifted by zeroOffset before squaring,
        // while the mean adds the offset once after averaging.
        const std::int64_t height = s + zeroOffset;
        squares += height * height;
    }
    const double average = sum / static_cast<double>(count);
    const Extremes peaks = ExtremesOf(samples, first, last);
    // Everything is computed in counts and converted to volts at the end; peak-to-peak needs no
    // offset, because it cancels in the difference.
    values.average = VoltsPerCount(record, average + zeroOffset);
    values.rms = VoltsPerCount(record, std::sqrt(static_cast<double>(squares) / count));
    values.peakToPeak = VoltsPerCount(record, peaks.max - peaks.min);
    return values;
}

MeasureTexts FormatMeasureValues(const MeasureValues& values) {
    return {TextOf(values.period, "s"), TextOf(values.frequency, "Hz"), TextOf(values.average, "V"),
            TextOf(values.rms, "V"), TextOf(values.peakToPeak, "V")};
}

MeasureTexts MeasureSignal(const ChannelRecord& record) { return FormatMeasureValues(MeasureSignalValues(record)); }
