// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/Analysis.h"

#include "core/JsonNumber.h"
#include "core/Protocol.h"
#include "measure/MeasureSignal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fftw3.h>
#include <memory>
#include <mutex>
#include <numbers>

namespace {

// Raw sample rows run from 0 to this value. A sample at either end marks the trace as clipped.
constexpr int kTopRow = 255;
// The edge levels, as fractions of the amplitude above the base. For base 0 V and amplitude 5 V,
// they are 0.5 V, 2.5 V and 4.5 V.
constexpr double kLowFraction = 0.1;
constexpr double kMiddleFraction = 0.5;
constexpr double kHighFraction = 0.9;
constexpr double kClearMode = 3.0;  // a mode is clear at three times the mean bin of its half
constexpr double kEdgeCounts = 5.0; // a smaller amplitude is the grain of the scale, not an edge

// Indexed by the Quantity value, so this order must match the enum. QuantityFromKey casts an index
// straight back to a Quantity. kUnits below runs in parallel with it.
constexpr std::array<std::string_view, kQuantityCount> kKeys = {
    "min_V",  "max_V",  "top_V",     "base_V",   "amplitude_V", "width_pos_s", "width_neg_s", "duty",
    "rise_s", "fall_s", "overshoot", "preshoot", "ac_rms_V",    "crest",       "level_dBV"};
constexpr std::array<std::string_view, kQuantityCount> kUnits = {"V", "V", "V", "V", "V", "s", "s",  "",
                                                                 "s", "s", "",  "",  "V", "",  "dBV"};

const std::string kClipped = "clipped";
const std::string kNoEdge = "no edge";
const std::string kNoPulse = "no whole pulse";
const std::string kNoPeriod = "no whole period";
const std::string kNoAmplitude = "no amplitude";
const std::string kNoAc = "no AC component";

std::size_t Index(Quantity quantity) { return static_cast<std::size_t>(quantity); }

// An empty list gives 0 rather than dividing by zero.
double Mean(const std::vector<double>& values) {
    double sum = 0.0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

// The mode of the histogram of the values in [from, to], bins of width binWidth from origin; the
// fallback where no bin stands out. Among equal bins the outermost wins (the highest for the top),
// since that is the flat part of a pulse.
double ModeOf(const std::vector<double>& volts, double origin, double binWidth, double from, double to,
              double fallback, bool outermostIsHighest) {
    // Rounds to the nearest bin. Bin b is centred on origin + b × binWidth. For origin 0 and width
    // 0.1, the value 0.26 gives floor(3.1) = 3, so 0.3 V.
    const auto binOf = [&](double v) { return static_cast<long>(std::floor((v - origin) / binWidth + 0.5)); };
    const long first = binOf(from);
    // Keeps at least one bin even when `to` rounds below `from`.
    const long last = std::max(first, binOf(to));
    std::vector<int> bins(static_cast<std::size_t>(last - first + 1), 0);
    int counted = 0;
    for (double v : volts) {
        if (v < from || v > to)
            continue;
        // The clamp keeps a value whose rounding lands just outside [first, last] inside the
        // vector.
        ++bins[static_cast<std::size_t>(std::clamp(binOf(v), first, last) - first)];
        ++counted;
    }
    // Searching in reverse finds the last of several equal maxima. base() - 1 turns that reverse
    // iterator back into the same element.
    const auto fullest = outermostIsHighest ? std::max_element(bins.rbegin(), bins.rend()).base() - 1
                                            : std::max_element(bins.begin(), bins.end());
    // The fullest bin must hold three times the mean count per bin. With 100 values over 50 bins
    // that is 6.
    if (counted == 0 || *fullest < kClearMode * counted / static_cast<double>(bins.size()))
        return fallback;
    // Returns the bin's centre, not a sample value.
    return origin + static_cast<double>(first + (fullest - bins.begin())) * binWidth;
}

// The time at which the straight line between samples k - 1 and k passes level.
double CrossingTime(const Trace& trace, std::size_t k, double level) {
    // Linear interpolation between samples k - 1 and k, so k must be at least 1. For before 0,
    // after 2 and level 0.5, the fraction is 0.25. Equal samples give the time of sample k - 1.
    const double before = trace.volts[k - 1];
    const double after = trace.volts[k];
    const double fraction = after == before ? 0.0 : (level - before) / (after - before);
    return (static_cast<double>(k - 1) + fraction) * trace.sampleInterval;
}

double SampleTime(const Trace& trace, std::size_t k) { return static_cast<double>(k) * trace.sampleInterval; }

// All times count in seconds from the first sample. For each edge, high - low is its duration,
// whichever way it goes.
struct Edge {
    bool rising = false;
    double low = 0.0;    // 10 % crossing (rising) or 90 % crossing (falling), seconds
    double high = 0.0;   // the other end of the edge
    double middle = 0.0; // 50 % crossing
};

// The edges of the trace between the 10 % and the 90 % levels, in order.
std::vector<Edge> EdgesOf(const Trace& trace, double base, double amplitude) {
    const double low = base + kLowFraction * amplitude;
    const double middle = base + kMiddleFraction * amplitude;
    const double high = base + kHighFraction * amplitude;
    // The state changes only when the trace reaches the far level, which gives hysteresis. Noise
    // that wanders between 10 % and 90 % makes no edge, and edges always alternate rising and
    // falling.
    enum class State { Unknown, Low, High } state = State::Unknown;
    // The last crossing of the start level and of the middle since the trace entered its state;
    // a trace that enters it exactly on a level crosses it there.
    double startCrossing = 0.0;
    double middleCrossing = 0.0;
    std::vector<Edge> edges;
    const std::vector<double>& v = trace.volts;
    for (std::size_t k = 0; k < v.size(); ++k) {
        const bool hasPrevious = k > 0;
        if (state == State::Low && hasPrevious) {
            if (v[k - 1] < low && v[k] >= low)
                startCrossing = CrossingTime(trace, k, low);
            if (v[k - 1] < middle && v[k] >= middle)
                middleCrossing = CrossingTime(trace, k, middle);
            // The edge ends at the high crossing between k - 1 and k. Its start is the last low
            // crossing seen, or the sample where the trace entered Low.
            if (v[k] >= high) {
                edges.push_back({true, startCrossing, CrossingTime(trace, k, high), middleCrossing});
                state = State::High;
                startCrossing = middleCrossing = SampleTime(trace, k);
            }
        } else if (state == State::High && hasPrevious) {
            if (v[k - 1] > high && v[k] <= high)
                startCrossing = CrossingTime(trace, k, high);
            if (v[k - 1] > middle && v[k] <= middle)
                middleCrossing = CrossingTime(trace, k, middle);
            if (v[k] <= low) {
                edges.push_back({false, startCrossing, CrossingTime(trace, k, low), middleCrossing});
                state = State::Low;
                startCrossing = middleCrossing = SampleTime(trace, k);
            }
        } else if (state == State::Unknown && (v[k] <= low || v[k] >= high)) {
            state = v[k] <= low ? State::Low : State::High;
            startCrossing = middleCrossing = SampleTime(trace, k);
        }
    }
    return edges;
}

// Sets only the value and leaves any stored reason as it was.
void SetValue(AnalysisValues& values, Quantity quantity, double value) {
    values[Index(quantity)].value = value;
}

void SetAbsent(AnalysisValues& values, Quantity quantity, const std::string& reason) {
    values[Index(quantity)] = {std::nullopt, reason};
}

// The values that need an edge.
void SetTimingAbsent(AnalysisValues& values, const std::string& reason) {
    for (Quantity q : {Quantity::WidthPositive, Quantity::WidthNegative, Quantity::Duty, Quantity::Rise,
                       Quantity::Fall, Quantity::Overshoot, Quantity::Preshoot})
        SetAbsent(values, q, reason);
}

void SetMeanOrAbsent(AnalysisValues& values, Quantity quantity, const std::vector<double>& times,
                     const std::string& reason) {
    if (times.empty())
        SetAbsent(values, quantity, reason);
    else
        SetValue(values, quantity, Mean(times));
}

// The timing values, from the edges of a trace with an amplitude.
void MeasureEdges(const Trace& trace, double base, double amplitude, AnalysisValues& values) {
    // Because edges alternate, each falling edge after the first closes a positive pulse that
    // started at the previous rising middle, and each rising edge closes a negative pulse.
    const std::vector<Edge> edges = EdgesOf(trace, base, amplitude);
    std::vector<double> rises;
    std::vector<double> falls;
    std::vector<double> positive;
    std::vector<double> negative;
    std::vector<double> periods;
    const Edge* lastRising = nullptr;
    for (std::size_t k = 0; k < edges.size(); ++k) {
        const Edge& edge = edges[k];
        (edge.rising ? rises : falls).push_back(edge.high - edge.low);
        if (k > 0)
            (edge.rising ? negative : positive).push_back(edge.middle - edges[k - 1].middle);
        if (edge.rising) {
            if (lastRising)
                periods.push_back(edge.middle - lastRising->middle);
            // A pointer into edges, which stays valid because edges is not changed in the loop.
            lastRising = &edge;
        }
    }
    SetMeanOrAbsent(values, Quantity::Rise, rises, kNoEdge);
    SetMeanOrAbsent(values, Quantity::Fall, falls, kNoEdge);
    SetMeanOrAbsent(values, Quantity::WidthPositive, positive, edges.empty() ? kNoEdge : kNoPulse);
    SetMeanOrAbsent(values, Quantity::WidthNegative, negative, edges.empty() ? kNoEdge : kNoPulse);
    // Duty is the mean positive width over the mean period. For widths of 2 ms and a period of 5
    // ms, it is 0.4.
    if (periods.empty() || positive.empty())
        SetAbsent(values, Quantity::Duty, edges.empty() ? kNoEdge : kNoPeriod);
    else
        SetValue(values, Quantity::Duty, Mean(positive) / Mean(periods));
    // Overshoot and preshoot were already set by MeasureTrace. They are cleared only when the
    // trace has no edge at all.
    if (edges.empty()) {
        SetAbsent(values, Quantity::Overshoot, kNoEdge);
        SetAbsent(values, Quantity::Preshoot, kNoEdge);
    }
}

// The coefficients of a window as a sum of cosines; the flat top is the five-term one whose
// scalloping stays below 0.01 dB.
std::vector<double> WindowCoefficients(SpectrumWindow window) {
    // WindowOf builds w[i] = Σ (−1)^k a_k cos(2πki/n). Hann is therefore 0.5 − 0.5 cos.
    switch (window) {
    case SpectrumWindow::Rectangular: return {1.0};
    case SpectrumWindow::Hann: return {0.5, 0.5};
    case SpectrumWindow::FlatTop: return {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368};
    }
    // The result for a value outside the three named windows.
    return {1.0};
}

// Half the width of the main lobe in bins: a harmonic is looked for no nearer the fundamental.
std::size_t LobeHalfWidth(SpectrumWindow window) { return WindowCoefficients(window).size(); }

// The periodic window of n points, as a spectrum wants it; made once for each window and length.
const std::vector<double>& WindowOf(SpectrumWindow window, std::size_t n) {
    // The map is filled under the mutex. The returned reference stays valid after unlocking,
    // because map nodes do not move and a finished entry is never rewritten.
    static std::mutex mutex;
    static std::map<std::pair<SpectrumWindow, std::size_t>, std::vector<double>> windows;
    const std::lock_guard lock(mutex);
    std::vector<double>& w = windows[{window, n}];
    // A new entry is empty, so its size differs from n and it is filled below.
    if (w.size() == n)
        return w;
    const std::vector<double> a = WindowCoefficients(window);
    w.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        // Dividing by n rather than n − 1 makes the window periodic.
        const double phase = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        double sign = 1.0;
        for (std::size_t k = 0; k < a.size(); ++k, sign = -sign)
            w[i] += sign * a[k] * std::cos(static_cast<double>(k) * phase);
    }
    return w;
}

// A zero RMS gives −∞ from log10, which the floor replaces.
double Dbv(double rmsVolts) { return std::max(20.0 * std::log10(rmsVolts), kSpectrumFloorDbv); }

// Memory from fftw_malloc must go back through fftw_free, so both buffer types use this deleter.
struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};

using RealBuffer = std::unique_ptr<double, FftwFree>;
using ComplexBuffer = std::unique_ptr<fftw_complex, FftwFree>;

// One plan per length, made once: a record gives one of two lengths, and making a plan costs more
// than the transform. FFTW's planner is not reentrant (the web server and the window may both ask),
// so plans are made under a lock; running one on other arrays of FFTW's alignment is safe anywhere.
// At the program's end the plans and the planner's own memory are given back.
class PlanCache {
public:
    ~PlanCache() {
        for (const auto& [length, plan] : m_plans)
            fftw_destroy_plan(plan);
        fftw_cleanup();
    }

    // Returns the cached plan, or makes one. A failed plan is not stored, so a later call tries
    // again. The arrays here serve only for planning and are freed on return. Callers run the plan
    // on their own arrays.
    fftw_plan For(std::size_t n) {
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_plans.find(n); found != m_plans.end())
            return found->second;
        const RealBuffer in(static_cast<double*>(fftw_malloc(sizeof(double) * n)));
        const ComplexBuffer out(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (n / 2 + 1))));
        if (!in || !out)
            return nullptr;
        fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in.get(), out.get(), FFTW_ESTIMATE);
        if (plan)
            m_plans.emplace(n, plan);
        return plan;
    }

private:
    std::mutex m_mutex;
    std::map<std::size_t, fftw_plan> m_plans;
};

// The cache is a function-local static, made on first use and destroyed at program exit.
fftw_plan PlanFor(std::size_t n) {
    static PlanCache plans;
    return plans.For(n);
}

// |X[k]| for k = 0 .. n/2 of the real input, by FFTW; empty where FFTW has no memory.
std::vector<double> MagnitudesOf(const std::vector<double>& input) {
    // A real transform of n points has n/2 + 1 bins. For 512 points that is 257.
    const std::size_t n = input.size();
    const std::size_t bins = n / 2 + 1;
    // Fresh fftw_malloc buffers give the alignment the cached plan was made for.
    const RealBuffer in(static_cast<double*>(fftw_malloc(sizeof(double) * n)));
    const ComplexBuffer out(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * bins)));
    const fftw_plan plan = PlanFor(n);
    if (!in || !out || !plan)
        return {};
    std::copy(input.begin(), input.end(), in.get());
    fftw_execute_dft_r2c(plan, in.get(), out.get());
    std::vector<double> magnitudes(bins);
    for (std::size_t k = 0; k < bins; ++k)
        magnitudes[k] = std::hypot(out.get()[k][0], out.get()[k][1]);
    return magnitudes;
}

// The largest RMS among bins [from, to], both inside the spectrum.
double LargestIn(const std::vector<double>& rms, std::size_t from, std::size_t to) {
    // Both ends are inclusive, hence the + 1.
    return *std::max_element(rms.begin() + static_cast<std::ptrdiff_t>(from),
                             rms.begin() + static_cast<std::ptrdiff_t>(to) + 1);
}

// Needs the fundamental beyond the window's lobe, so that a harmonic's search stays clear of it. A
// fundamental at bin 2 or lower with Hann gives no result.
std::optional<double> ThdOf(const std::vector<double>& rms, std::size_t fundamental, SpectrumWindow window) {
    const std::size_t lobe = LobeHalfWidth(window);
    const std::size_t last = rms.size() - 1;
    if (fundamental <= lobe || rms[fundamental] <= 0.0)
        return std::nullopt;
    // The fundamental sits within half a bin of its peak bin, so harmonic h within h / 2 bins of
    // h times it; the search reaches neither the fundamental's lobe nor the next harmonic.
    double squares = 0.0;
    int harmonics = 0;
    // For fundamental bin 20, Hann and last bin 256, harmonic 3 gets a spread of min(2, 18, 10,
    // 196) = 2, so bins 58..62 are searched. Harmonic 12 gets min(7, 18, 10, 16) = 7, so bins
    // 233..247.
    for (std::size_t h = 2; h * fundamental < last; ++h) {
        const std::size_t spread =
            std::min({h / 2 + 1, fundamental - lobe, fundamental / 2, last - h * fundamental});
        const double harmonic = LargestIn(rms, h * fundamental - spread, h * fundamental + spread);
        squares += harmonic * harmonic;
        ++harmonics;
    }
    // When twice the fundamental is not below the last bin, no harmonic is measured.
    if (harmonics == 0)
        return std::nullopt;
    // The root of the summed harmonic squares over the fundamental. Harmonics of 0.1 and 0.05
    // against 1 give about 0.112.
    return std::sqrt(squares) / rms[fundamental];
}

} // namespace

std::optional<Trace> TraceOfRecord(const ChannelRecord& record, std::string name, std::string* reason) {
    // The refusal text is written only when the caller passed somewhere to put it.
    const auto refuse = [&](std::string text) -> std::optional<Trace> {
        if (reason)
            *reason = std::move(text);
        return std::nullopt;
    };
    if (!record.IsPresent())
        return refuse("empty record");
    const std::size_t timeBase = record.TimeBase();
    if (timeBase >= kSampleTimeFactor.size())
        return refuse("time base " + std::to_string(timeBase) + " has no sample interval");
    const std::optional<double> perCount = VoltsPerCount(record, 1.0);
    if (!perCount)
        return refuse("input range " + std::to_string(record.InputRange()) + " has no volts per count");

    Trace trace;
    trace.name = std::move(name);
    // The time base picks a factor from the table, and dividing by the divisor gives seconds per
    // sample.
    trace.sampleInterval = kSampleTimeFactor[timeBase] / kSampleTimeDivisor;
    trace.voltsPerCount = *perCount;
    const int zeroOffset = ZeroOffset(record.ZeroPosition());
    // The end is inclusive, so the trace has end + 1 samples.
    const int end = MeasuredWindowEnd(record);
    const auto samples = record.Samples();
    trace.volts.reserve(static_cast<std::size_t>(end) + 1);
    for (int k = 0; k <= end; ++k) {
        const int sample = samples[static_cast<std::size_t>(k)];
        trace.clipped = trace.clipped || sample == 0 || sample == kTopRow;
        // The same rounding as the panel's own volts: one exact product.
        trace.volts.push_back(*VoltsPerCount(record, sample + zeroOffset));
    }
    return trace;
}

// at() throws for a value outside the keys.
std::string_view QuantityKey(Quantity quantity) { return kKeys.at(Index(quantity)); }

std::string_view QuantityUnit(Quantity quantity) { return kUnits.at(Index(quantity)); }

// A linear search over the keys. An unknown key gives no quantity.
std::optional<Quantity> QuantityFromKey(std::string_view key) {
    for (std::size_t k = 0; k < kKeys.size(); ++k)
        if (kKeys[k] == key)
            return static_cast<Quantity>(k);
    return std::nullopt;
}

AnalysisValues MeasureTrace(const Trace& trace) {
    AnalysisValues values;
    // An empty or clipped trace gets every quantity absent, all with the same reason.
    if (trace.volts.empty() || trace.clipped) {
        const std::string reason = trace.volts.empty() ? "no samples" : kClipped;
        for (std::size_t k = 0; k < values.size(); ++k)
            SetAbsent(values, static_cast<Quantity>(k), reason);
        return values;
    }
    const std::vector<double>& v = trace.volts;
    const auto [lowest, highest] = std::minmax_element(v.begin(), v.end());
    const double min = *lowest;
    const double max = *highest;
    SetValue(values, Quantity::Min, min);
    SetValue(values, Quantity::Max, max);

    // The AC RMS is the population deviation about the mean, and crest is the largest deviation
    // over it. For samples 0, 0, 2, 2: mean 1, RMS 1, crest 1, level 0 dBV.
    const double mean = Mean(v);
    double squares = 0.0;
    double farthest = 0.0;
    for (double sample : v) {
        squares += (sample - mean) * (sample - mean);
        farthest = std::max(farthest, std::fabs(sample - mean));
    }
    const double acRms = std::sqrt(squares / static_cast<double>(v.size()));
    if (acRms > 0.0) {
        SetValue(values, Quantity::AcRms, acRms);
        SetValue(values, Quantity::Crest, farthest / acRms);
        SetValue(values, Quantity::LevelDbv, 20.0 * std::log10(acRms));
    } else {
        SetValue(values, Quantity::AcRms, 0.0);
        SetAbsent(values, Quantity::Crest, kNoAc);
        SetAbsent(values, Quantity::LevelDbv, kNoAc);
    }

    // A flat trace: top equals base, the amplitude is 0 and there is no edge.
    if (max == min) {
        SetValue(values, Quantity::Top, max);
        SetValue(values, Quantity::Base, min);
        SetValue(values, Quantity::Amplitude, 0.0);
        SetTimingAbsent(values, kNoEdge);
        return values;
    }
    // A record's trace is binned by its counts; a math trace by its own step, or 256 bins.
    const double binWidth = trace.voltsPerCount > 0.0 ? trace.voltsPerCount : (max - min) / 256.0;
    // The middle splits the two searches. nextafter keeps a sample exactly at the middle out of
    // the base search, so it counts only toward the top. Where no bin stands out, the fallbacks
    // are max and min.
    const double middle = (max + min) / 2.0;
    const double top = ModeOf(v, min, binWidth, middle, max, max, true);
    const double base = ModeOf(v, min, binWidth, min, std::nextafter(middle, min), min, false);
    const double amplitude = top - base;
    SetValue(values, Quantity::Top, top);
    SetValue(values, Quantity::Base, base);
    SetValue(values, Quantity::Amplitude, amplitude);
    // The two modes can leave no positive span between them, and then timing has nothing to divide
    // by.
    if (amplitude <= 0.0) {
        SetTimingAbsent(values, kNoAmplitude);
        return values;
    }
    // For a record's trace, an amplitude under five counts is not an edge. At 0.04 V per count, at
    // least 0.2 V is needed. A product's trace has no count and skips this test.
    if (trace.voltsPerCount > 0.0 && amplitude < kEdgeCounts * trace.voltsPerCount) {
        SetTimingAbsent(values, kNoEdge);
        return values;
    }
    // Relative to the amplitude. Max 5.5 V, top 5 V and amplitude 5 V give an overshoot of 0.1.
    SetValue(values, Quantity::Overshoot, (max - top) / amplitude);
    SetValue(values, Quantity::Preshoot, (base - min) / amplitude);
    MeasureEdges(trace, base, amplitude, values);
    return values;
}

std::string_view SpectrumWindowName(SpectrumWindow window) {
    switch (window) {
    case SpectrumWindow::Rectangular: return "rect";
    case SpectrumWindow::Hann: return "hann";
    case SpectrumWindow::FlatTop: return "flattop";
    }
    // Any other value falls back to "hann".
    return "hann";
}

std::optional<SpectrumWindow> SpectrumWindowFromName(std::string_view name) {
    for (SpectrumWindow window : {SpectrumWindow::Rectangular, SpectrumWindow::Hann, SpectrumWindow::FlatTop})
        if (SpectrumWindowName(window) == name)
            return window;
    return std::nullopt;
}

Spectrum SpectrumOf(const Trace& trace, SpectrumWindow window) {
    Spectrum spectrum;
    spectrum.window = window;
    const std::size_t n = trace.volts.size();
    // Fewer than two samples, or no positive interval, leaves the spectrum with no bins.
    if (n < 2 || trace.sampleInterval <= 0.0)
        return spectrum;
    // Bin spacing is one over the record's length in time. 512 samples at 1 µs give 1953.125 Hz.
    spectrum.binHz = 1.0 / (static_cast<double>(n) * trace.sampleInterval);
    // The mean is taken out before windowing so it cannot spread over low bins. Bin 0 gets it back
    // as its RMS below.
    const double mean = Mean(trace.volts);
    const std::vector<double>& w = WindowOf(window, n);
    double gain = 0.0;
    std::vector<double> input(n);
    for (std::size_t i = 0; i < n; ++i) {
        input[i] = (trace.volts[i] - mean) * w[i];
        // The gain is the sum of the window, which is n for rectangular.
        gain += w[i];
    }
    const std::vector<double> magnitudes = MagnitudesOf(input);
    if (magnitudes.empty())
        return spectrum;
    // The RMS of the sine of each bin: |X| × 2 / gain is its peak, except at 0 and at Nyquist.
    std::vector<double> rms(magnitudes.size());
    for (std::size_t k = 1; k < rms.size(); ++k) {
        const bool nyquist = n % 2 == 0 && k == n / 2;
        // Take a rectangular window and a sine of peak A on bin k: |X| = A·n/2, so × √2 / n gives
        // A/√2, its RMS. The Nyquist bin has no pair, so it is divided by the gain alone.
        rms[k] = nyquist ? magnitudes[k] / gain : magnitudes[k] * std::numbers::sqrt2 / gain;
    }
    rms[0] = std::fabs(mean);
    spectrum.dbv.resize(rms.size());
    std::transform(rms.begin(), rms.end(), spectrum.dbv.begin(), Dbv);
    spectrum.peakDbv = kSpectrumFloorDbv;
    if (rms.size() > 1) {
        // Bin 0 is left out, so the peak is the largest AC bin.
        const auto peak = std::max_element(rms.begin() + 1, rms.end());
        const auto bin = static_cast<std::size_t>(peak - rms.begin());
        spectrum.peakHz = static_cast<double>(bin) * spectrum.binHz;
        spectrum.peakDbv = spectrum.dbv[bin];
        // THD is looked for only above the floor, since a silent spectrum has no fundamental.
        if (spectrum.peakDbv > kSpectrumFloorDbv)
            spectrum.thd = ThdOf(rms, bin, window);
    }
    return spectrum;
}

std::string_view MathOperationName(MathOperation operation) {
    switch (operation) {
    case MathOperation::Subtract: return "A-B";
    case MathOperation::Add: return "A+B";
    case MathOperation::Multiply: return "A*B";
    }
    return "A-B";
}

std::optional<MathOperation> MathOperationFromName(std::string_view name) {
    if (name == "A-B")
        return MathOperation::Subtract;
    if (name == "A+B")
        return MathOperation::Add;
    // Also accepts the name written with the multiplication sign.
    if (name == "A*B" || name == "A\u00d7B")
        return MathOperation::Multiply;
    return std::nullopt;
}

MathResult ApplyMath(const Trace& a, MathOperation operation, const Trace& b) {
    MathResult result;
    // The intervals are compared exactly, so the two traces must come from the same time base.
    if (a.sampleInterval != b.sampleInterval) {
        result.refusal =
            "the time bases differ (" + a.name + " and " + b.name + " are sampled at different intervals)";
        return result;
    }
    if (a.volts.size() != b.volts.size()) {
        result.refusal = "the traces differ in length (" + std::to_string(a.volts.size()) + " and " +
                         std::to_string(b.volts.size()) + " samples)";
        return result;
    }
    Trace trace;
    // The middle character of the operation's name. For "A-B" it is "-", so traces "x" and "y"
    // give "x-y".
    std::string symbol(MathOperationName(operation).substr(1, 1));
    trace.name = a.name + symbol + b.name;
    trace.sampleInterval = a.sampleInterval;
    // Clipping carries over, so MeasureTrace refuses to measure the result.
    trace.clipped = a.clipped || b.clipped;
    // A sum or difference steps by the coarser count; a product has no step of its own.
    trace.voltsPerCount =
        operation == MathOperation::Multiply ? 0.0 : std::max(a.voltsPerCount, b.voltsPerCount);
    trace.volts.resize(a.volts.size());
    for (std::size_t k = 0; k < a.volts.size(); ++k) {
        switch (operation) {
        case MathOperation::Subtract: trace.volts[k] = a.volts[k] - b.volts[k]; break;
        case MathOperation::Add: trace.volts[k] = a.volts[k] + b.volts[k]; break;
        case MathOperation::Multiply: trace.volts[k] = a.volts[k] * b.volts[k]; break;
        }
    }
    result.trace = std::move(trace);
    return result;
}

std::vector<std::pair<double, double>> XyPoints(const Trace& a, const Trace& b) {
    std::vector<std::pair<double, double>> points;
    // Traces of different lengths give no points.
    if (a.volts.size() != b.volts.size())
        return points;
    points.reserve(a.volts.size());
    for (std::size_t k = 0; k < a.volts.size(); ++k)
        points.emplace_back(a.volts[k], b.volts[k]);
    return points;
}

QJsonObject AnalysisJsonObject(int record, const Trace& trace, const AnalysisValues& values,
                               const Spectrum& spectrum) {
    QJsonObject measured;
    QJsonObject absent;
    for (std::size_t k = 0; k < values.size(); ++k) {
        const QString key = QString::fromLatin1(kKeys[k].data(), static_cast<qsizetype>(kKeys[k].size()));
        const AnalysisValue& value = values[k];
        // A missing or non-finite value is listed under "absent", with its stored reason or "not
        // measured".
        if (value.value && std::isfinite(*value.value))
            measured.insert(key, JsonNumber(value.value));
        else
            absent.insert(key, QString::fromStdString(value.absentReason.empty() ? "not measured"
                                                                                 : value.absentReason));
    }
    const std::string_view window = SpectrumWindowName(spectrum.window);
    QJsonObject spectral{
        {"window", QString::fromLatin1(window.data(), static_cast<qsizetype>(window.size()))}};
    // The peak counts only if the spectrum has bins and its peak rises above the floor.
    const bool peaked = !spectrum.dbv.empty() && spectrum.peakDbv > kSpectrumFloorDbv;
    if (peaked) {
        spectral.insert("peak_Hz", JsonNumber(spectrum.peakHz));
        spectral.insert("peak_dBV", JsonNumber(spectrum.peakDbv));
    } else {
        absent.insert("peak_Hz", QString::fromStdString(kNoAc));
        absent.insert("peak_dBV", QString::fromStdString(kNoAc));
    }
    if (spectrum.thd)
        spectral.insert("thd", JsonNumber(spectrum.thd));
    else
        absent.insert("thd", peaked ? QStringLiteral("no harmonic below the Nyquist frequency")
                                    : QString::fromStdString(kNoAc));
    return QJsonObject{{"record", record},
                       {"name", QString::fromStdString(trace.name)},
                       {"sample_interval_s", JsonNumber(trace.sampleInterval)},
                       {"values", measured},
                       {"absent", absent},
                       {"spectrum", spectral}};
}

void AddSpectrumBins(QJsonObject& entry, const Spectrum& spectrum) {
    // QJsonObject is a value, so the spectrum object is read out, extended and inserted back. A
    // missing "spectrum" key starts an empty one.
    QJsonObject spectral = entry.value(QStringLiteral("spectrum")).toObject();
    QJsonArray levels;
    for (const double level : spectrum.dbv)
        levels.append(JsonNumber(level));
    spectral.insert(QStringLiteral("bin_Hz"), JsonNumber(spectrum.binHz));
    spectral.insert(QStringLiteral("dBV"), levels);
    entry.insert(QStringLiteral("spectrum"), spectral);
}

// The same object as AnalysisJsonObject, as compact JSON text.
std::string AnalysisJsonEntry(int record, const Trace& trace, const AnalysisValues& values,
                              const Spectrum& spectrum) {
    return QJsonDocument(AnalysisJsonObject(record, trace, values, spectrum))
        .toJson(QJsonDocument::Compact)
        .toStdString();
}
