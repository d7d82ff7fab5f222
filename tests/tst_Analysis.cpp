// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Protocol.h"
#include "measure/Analysis.h"
#include "measure/MeasureSignal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

// Lets ChannelRecord values fill a QTest data column, as levels_data and absentValues_data need.
Q_DECLARE_METATYPE(ChannelRecord)

namespace {

// Zero position 31 puts the zero line on row 128.
constexpr int kMiddleZero = 31;
// A sample's row minus this is its count from zero, so row 178 is +50 counts and row 78 is -50
// counts on the default zero position.
constexpr int kMiddleRow = 128;

ChannelRecord RecordOf(int timeBase, int inputRange, const std::function<int(int)>& sample,
                       int zero = kMiddleZero) {
    ChannelRecord record;
    record.SetTimeBase(static_cast<std::uint8_t>(timeBase));
    record.SetInputRange(static_cast<std::uint8_t>(inputRange));
    record.SetZeroPosition(static_cast<std::uint8_t>(zero));
    for (int k = 0; k < static_cast<int>(kSampleCount); ++k)
        record.Samples()[static_cast<std::size_t>(k)] =
            static_cast<std::uint8_t>(std::clamp(sample(k), 0, 255));
    return record;
}

// A missing trace ends the whole program through qFatal rather than failing one test, since every
// caller needs a trace to go on; rows that expect no trace call TraceOfRecord directly.
Trace TraceOf(const ChannelRecord& record, const std::string& name = "trace") {
    std::string reason;
    const std::optional<Trace> trace = TraceOfRecord(record, name, &reason);
    if (!trace)
        qFatal("no trace: %s", reason.c_str());
    return *trace;
}

// Reads the same tables the analysis uses, so expected times follow any change to them; the time
// base must lie inside the table.
double Interval(int timeBase) {
    return kSampleTimeFactor[static_cast<std::size_t>(timeBase)] / kSampleTimeDivisor;
}
double PerCount(int inputRange) { return kVoltsPerCount[static_cast<std::size_t>(inputRange)]; }

// AnalysisValues is indexed by the Quantity's underlying number.
const AnalysisValue& ValueOf(const AnalysisValues& values, Quantity quantity) {
    return values[static_cast<std::size_t>(quantity)];
}

// A pulse train: `high` counts for the first highSamples of every period, else `low`.
std::function<int(int)> Pulses(int low, int high, int period, int highSamples) {
    // For example Pulses(60, 200, 100, 25) gives 200 for k = 0..24, 60 for k = 25..99, then
    // repeats from k = 100.
    return [=](int k) { return k % period < highSamples ? high : low; };
}

} // namespace

// Each slot with a _data twin runs once per row added there and reads that row's columns by name
// through QFETCH.
class TestAnalysis : public QObject {
    Q_OBJECT
private slots:
    void sineSpectrum_data();
    void sineSpectrum();
    void harmonicDistortion_data();
    void harmonicDistortion();
    void duty_data();
    void duty();
    void rampEdges_data();
    void rampEdges();
    void levels_data();
    void levels();
    void absentValues_data();
    void absentValues();
    void traceOfRecord_data();
    void traceOfRecord();
    void mathInVolts();
    void mathRefused_data();
    void mathRefused();
    void xyPoints();
    void names();
    void jsonShape();
    void jsonAbsent();
};

void TestAnalysis::sineSpectrum_data() {
    QTest::addColumn<int>("timeBase");
    QTest::addColumn<int>("inputRange");
    QTest::addColumn<double>("amplitudeCounts");
    QTest::addColumn<double>("cycles"); // over the trace, so the peak may fall between bins
    QTest::addColumn<int>("offset");    // counts above the zero line

    // With 375 samples, 20 cycles puts the sine exactly on bin 20, and 20.5 puts it halfway
    // between bins 20 and 21, where the peak level must still fall within 0.1 dB.
    QTest::newRow("on a bin, 375 samples") << 10 << 3 << 100.0 << 20.0 << 0;
    QTest::newRow("between bins, 375 samples") << 10 << 3 << 100.0 << 20.5 << 0;
    QTest::newRow("off a bin, fast time base") << 2 << 5 << 90.0 << 13.27 << 0;
    QTest::newRow("low frequency") << 14 << 0 << 120.0 << 7.8 << 0;
    QTest::newRow("near Nyquist") << 6 << 4 << 60.0 << 160.3 << 0;
    QTest::newRow("small sine") << 12 << 7 << 12.0 << 31.6 << 0;
    // An offset larger than the sine stays in bin 0 and out of the peak.
    QTest::newRow("small sine on a large offset") << 10 << 3 << 20.0 << 9.4 << 100;
    // Rows run from 128 - 70 - 50 = 8 to 108, still inside the byte range.
    QTest::newRow("negative offset") << 10 << 3 << 50.0 << 5.0 << -70;
}

void TestAnalysis::sineSpectrum() {
    QFETCH(int, timeBase);
    QFETCH(int, inputRange);
    QFETCH(double, amplitudeCounts);
    QFETCH(double, cycles);
    QFETCH(int, offset);
    // The trace holds 250 samples on a fast time base and 375 otherwise, which the size check
    // below confirms.
    const int samples = IsFastTimeBase(timeBase) ? 250 : 375;
    // Multiplying k / samples by cycles places exactly `cycles` periods across the trace; rounding
    // to whole counts adds at most half a count of error per sample.
    const auto sine = [&](int k) {
        return kMiddleRow + offset +
               static_cast<int>(
                   std::lround(amplitudeCounts * std::sin(2.0 * std::numbers::pi * cycles * k / samples)));
    };
    const Trace trace = TraceOf(RecordOf(timeBase, inputRange, sine));
    QCOMPARE(trace.volts.size(), static_cast<std::size_t>(samples));

    const Spectrum spectrum = SpectrumOf(trace, SpectrumWindow::FlatTop);
    // A trace of N samples spaced dt apart has bins 1 / (N·dt) wide, so `cycles` cycles over the
    // trace is `cycles` bins.
    const double frequency = cycles / (samples * Interval(timeBase));
    QCOMPARE(spectrum.binHz, 1.0 / (samples * Interval(timeBase)));
    QCOMPARE(spectrum.dbv.size(), static_cast<std::size_t>(samples / 2 + 1));
    // The peak may sit in the nearest bin or be interpolated between bins, so anything within one
    // bin width of the sine's frequency passes.
    QVERIFY2(std::fabs(spectrum.peakHz - frequency) <= spectrum.binHz,
             qPrintable(QStringLiteral("peak at %1 Hz, sine at %2 Hz").arg(spectrum.peakHz).arg(frequency)));
    // A sine of amplitude A volts has RMS A/√2; 100 counts on range 3 is 15.625 V, RMS about 11.05
    // V, about 20.87 dBV.
    const double expected = 20.0 * std::log10(amplitudeCounts * PerCount(inputRange) / std::numbers::sqrt2);
    QVERIFY2(std::fabs(spectrum.peakDbv - expected) <= 0.1,
             qPrintable(QStringLiteral("peak %1 dBV, expected %2 dBV").arg(spectrum.peakDbv).arg(expected)));
    // Bin 0 is the mean's level.
    if (offset != 0)
        QVERIFY(std::fabs(spectrum.dbv[0] - 20.0 * std::log10(std::abs(offset) * PerCount(inputRange))) <
                0.1);
}

void TestAnalysis::harmonicDistortion_data() {
    QTest::addColumn<double>("third");  // of the fundamental's amplitude
    QTest::addColumn<double>("cycles"); // of the fundamental
    QTest::addColumn<bool>("hasThd");

    QTest::newRow("pure sine") << 0.0 << 10.0 << true;
    QTest::newRow("10 % third harmonic") << 0.1 << 10.0 << true;
    QTest::newRow("30 % third harmonic between bins") << 0.3 << 12.5 << true;
    // With 100 cycles over 375 samples the Nyquist limit is 187.5 cycles, so the second harmonic
    // at 200 cycles has no bin and no THD is given.
    QTest::newRow("second harmonic above Nyquist") << 0.0 << 100.0 << false;
}

void TestAnalysis::harmonicDistortion() {
    QFETCH(double, third);
    QFETCH(double, cycles);
    QFETCH(bool, hasThd);
    // The largest sample is about 90 × 1.3 = 117 counts above row 128, so even the 30 % row stays
    // below 255 and unclamped.
    const auto signal = [&](int k) {
        const double phase = 2.0 * std::numbers::pi * cycles * k / 375.0;
        return kMiddleRow +
               static_cast<int>(std::lround(90.0 * (std::sin(phase) + third * std::sin(3.0 * phase))));
    };
    const Spectrum spectrum = SpectrumOf(TraceOf(RecordOf(10, 3, signal)), SpectrumWindow::FlatTop);
    // THD is a fraction of the fundamental's amplitude; with only a third harmonic present it
    // equals `third`, hence the 0.01 tolerance on that value.
    QCOMPARE(spectrum.thd.has_value(), hasThd);
    if (hasThd)
        QVERIFY2(std::fabs(*spectrum.thd - third) < 0.01, qPrintable(QString::number(*spectrum.thd)));
}

void TestAnalysis::duty_data() {
    QTest::addColumn<int>("timeBase");
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("highSamples");

    // Every row has whole pulses on both levels; "two periods only" fits 2.5 periods of 150
    // samples into the 375 of time base 10.
    QTest::newRow("a quarter") << 10 << 100 << 25;
    QTest::newRow("a half, fast") << 2 << 60 << 30;
    QTest::newRow("three quarters") << 12 << 80 << 60;
    QTest::newRow("narrow pulses") << 10 << 50 << 3;
    QTest::newRow("two periods only") << 10 << 150 << 40;
}

void TestAnalysis::duty() {
    QFETCH(int, timeBase);
    QFETCH(int, period);
    QFETCH(int, highSamples);
    const AnalysisValues values =
        MeasureTrace(TraceOf(RecordOf(timeBase, 3, Pulses(60, 200, period, highSamples))));
    const double dt = Interval(timeBase);
    const AnalysisValue& duty = ValueOf(values, Quantity::Duty);
    QVERIFY2(duty.value, duty.absentReason.c_str());
    // Edges found to the nearest sample can shift duty by one sample per period, e.g. 25 / 100 =
    // 0.25 ± 0.01.
    QVERIFY2(std::fabs(*duty.value - static_cast<double>(highSamples) / period) <= 1.0 / period,
             qPrintable(QString::number(*duty.value)));
    QVERIFY(std::fabs(*ValueOf(values, Quantity::WidthPositive).value - highSamples * dt) <= dt);
    QVERIFY(std::fabs(*ValueOf(values, Quantity::WidthNegative).value - (period - highSamples) * dt) <= dt);
    QCOMPARE(*ValueOf(values, Quantity::Top).value, (200 - kMiddleRow) * PerCount(3));
    QCOMPARE(*ValueOf(values, Quantity::Base).value, (60 - kMiddleRow) * PerCount(3));
    // A square with flat levels has nothing beyond its top or base, so both overshoot values are
    // exactly zero.
    QCOMPARE(*ValueOf(values, Quantity::Overshoot).value, 0.0);
    QCOMPARE(*ValueOf(values, Quantity::Preshoot).value, 0.0);
}

void TestAnalysis::rampEdges_data() {
    QTest::addColumn<int>("timeBase");
    QTest::addColumn<int>("slope"); // counts per sample, positive rising
    QTest::addColumn<int>("span");  // counts from base to top

    QTest::newRow("slow rise") << 10 << 2 << 160;
    QTest::newRow("steep rise") << 10 << 40 << 160;
    // A slope equal to the span jumps from base to top in one sample, so the expected rise is 0.8
    // of one sample interval.
    QTest::newRow("one-sample rise") << 3 << 160 << 160;
    QTest::newRow("slow fall") << 10 << -3 << 150;
    QTest::newRow("fall on the fast time base") << 0 << -7 << 140;
}

void TestAnalysis::rampEdges() {
    QFETCH(int, timeBase);
    QFETCH(int, slope);
    QFETCH(int, span);
    // Flat at the start level, then the ramp from sample 60, then flat at the end level.
    const int start = slope > 0 ? 40 : 40 + span;
    const int end = slope > 0 ? 40 + span : 40;
    // For "slow rise" the value is 40 up to sample 60, then 40 + 2·(k - 60), held at 200 from
    // sample 140 on.
    const auto ramp = [&](int k) {
        const int value = start + slope * std::max(0, k - 60);
        return slope > 0 ? std::min(value, end) : std::max(value, end);
    };
    const AnalysisValues values = MeasureTrace(TraceOf(RecordOf(timeBase, 4, ramp)));
    const double dt = Interval(timeBase);
    // The expected edge time covers 0.8 of the span at |slope| counts per sample; "slow rise"
    // gives 0.8 · 160 / 2 = 64 samples.
    const double expected = 0.8 * span / std::abs(slope) * dt;
    const AnalysisValue& edge = ValueOf(values, slope > 0 ? Quantity::Rise : Quantity::Fall);
    QVERIFY2(edge.value, edge.absentReason.c_str());
    QVERIFY2(std::fabs(*edge.value - expected) <= dt,
             qPrintable(QStringLiteral("%1 s, expected %2 s").arg(*edge.value).arg(expected)));
    const AnalysisValue& other = ValueOf(values, slope > 0 ? Quantity::Fall : Quantity::Rise);
    QVERIFY(!other.value);
    QCOMPARE(other.absentReason, std::string("no edge"));
    // One edge bounds no whole period, so duty is absent with this reason even though the edge
    // itself is measured.
    QCOMPARE(ValueOf(values, Quantity::Duty).absentReason, std::string("no whole period"));
    // The flat stretches before and after the ramp give exact levels, so the amplitude is exactly
    // the span in volts.
    QCOMPARE(*ValueOf(values, Quantity::Amplitude).value, span * PerCount(4));
}

void TestAnalysis::levels_data() {
    QTest::addColumn<ChannelRecord>("record");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("tolerance");

    const double volt = PerCount(3); // 0.15625 V per count
    // Five whole periods across the 250 samples of a fast time base.
    const ChannelRecord square = RecordOf(2, 3, Pulses(78, 178, 50, 25));
    QTest::newRow("square min") << square << int(Quantity::Min) << -50 * volt << 0.0;
    QTest::newRow("square max") << square << int(Quantity::Max) << 50 * volt << 0.0;
    QTest::newRow("square amplitude") << square << int(Quantity::Amplitude) << 100 * volt << 0.0;
    // A symmetric ±50-count square has an AC RMS of exactly 50 counts, so only rounding is
    // allowed; its crest factor, peak over RMS, is 1.
    QTest::newRow("square AC RMS") << square << int(Quantity::AcRms) << 50 * volt << 1e-12;
    QTest::newRow("square crest") << square << int(Quantity::Crest) << 1.0 << 0.01;
    // The level is 20·log10 of the AC RMS in volts.
    QTest::newRow("square level") << square << int(Quantity::LevelDbv) << 20.0 * std::log10(50 * volt)
                                  << 0.01;

    // An offset changes neither the AC RMS nor the crest factor.
    const auto sine = [](int offset) {
        // A 75-sample period gives five whole periods over the 375 samples of time base 10.
        return [=](int k) {
            return kMiddleRow + offset +
                   static_cast<int>(std::lround(100.0 * std::sin(2.0 * std::numbers::pi * k / 75.0)));
        };
    };
    for (int offset : {0, 20}) {
        const ChannelRecord record = RecordOf(10, 3, sine(offset));
        const QByteArray tag = "sine, offset " + QByteArray::number(offset);
        QTest::newRow(tag + " AC RMS")
            << record << int(Quantity::AcRms) << 100 * volt / std::numbers::sqrt2 << 0.2 * volt;
        QTest::newRow(tag + " crest") << record << int(Quantity::Crest) << std::numbers::sqrt2 << 0.01;
        QTest::newRow(tag + " top") << record << int(Quantity::Top) << (100 + offset) * volt << volt;
    }

    // Ringing after each rising edge: 20 counts above a top 100 counts over the base.
    const auto ringing = [](int k) {
        const int phase = k % 60;
        return phase < 30 ? (phase == 0 ? 198 : 178) : (phase == 30 ? 68 : 78);
    };
    const ChannelRecord overshooting = RecordOf(10, 3, ringing);
    QTest::newRow("overshoot") << overshooting << int(Quantity::Overshoot) << 0.2 << 1e-12;
    QTest::newRow("preshoot") << overshooting << int(Quantity::Preshoot) << 0.1 << 1e-12;
    // Single-sample spikes do not move the top, which stays on the most common high row, 178, 50
    // counts up.
    QTest::newRow("top of a ringing pulse") << overshooting << int(Quantity::Top) << 50 * volt << 0.0;

    // A triangle has no clear mode: top and base fall back to max and min.
    const auto triangle = [](int k) { return 28 + 2 * std::abs(k % 100 - 50); };
    QTest::newRow("triangle top") << RecordOf(10, 3, triangle) << int(Quantity::Top)
                                  << (28 + 100 - kMiddleRow) * volt << 0.0;
    QTest::newRow("triangle base") << RecordOf(10, 3, triangle) << int(Quantity::Base)
                                   << (28 - kMiddleRow) * volt << 0.0;
}

void TestAnalysis::levels() {
    QFETCH(ChannelRecord, record);
    QFETCH(int, quantity);
    QFETCH(double, expected);
    QFETCH(double, tolerance);
    const AnalysisValues values = MeasureTrace(TraceOf(record));
    const AnalysisValue& value = ValueOf(values, static_cast<Quantity>(quantity));
    QVERIFY2(value.value, value.absentReason.c_str());
    // Seventeen significant digits make a near miss visible in the failure message.
    QVERIFY2(std::fabs(*value.value - expected) <= tolerance,
             qPrintable(
                 QStringLiteral("%1, expected %2").arg(*value.value, 0, 'g', 17).arg(expected, 0, 'g', 17)));
}

void TestAnalysis::absentValues_data() {
    QTest::addColumn<ChannelRecord>("record");
    QTest::addColumn<QStringList>("absent"); // key=reason
    QTest::addColumn<QStringList>("present");

    // A trace with no edge lacks every timing value, each with the same reason.
    const QStringList timing = {"width_pos_s=no edge", "width_neg_s=no edge", "duty=no edge",
                                "rise_s=no edge",      "fall_s=no edge",      "overshoot=no edge",
                                "preshoot=no edge"};
    // A flat trace still has levels and an AC RMS of zero, but crest and dBV level need an AC
    // component to divide by or take a logarithm of.
    QTest::newRow("flat") << RecordOf(10, 3, [](int) { return 150; })
                          << timing + QStringList{"crest=no AC component", "level_dBV=no AC component"}
                          << QStringList{"min_V", "max_V", "top_V", "base_V", "amplitude_V", "ac_rms_V"};
    // A step of a count is the grain of the scale, not an edge.
    QTest::newRow("noise without an edge")
        << RecordOf(10, 3, [](int k) { return k % 7 == 0 ? 101 : 100; }) << timing
        << QStringList{"amplitude_V", "ac_rms_V", "crest", "level_dBV"};
    // One step at sample 100 gives a rise, but no pulse is bounded by edges on both sides.
    QTest::newRow("one rising step") << RecordOf(10, 3, [](int k) { return k < 100 ? 60 : 190; })
                                     << QStringList{"fall_s=no edge", "width_pos_s=no whole pulse",
                                                    "width_neg_s=no whole pulse", "duty=no whole period"}
                                     << QStringList{"rise_s", "overshoot", "preshoot"};
    // The high pulse from 100 to 150 is bounded by a rise and a fall, while neither low stretch is
    // bounded on both sides.
    QTest::newRow("one pulse") << RecordOf(10, 3, [](int k) { return k >= 100 && k < 150 ? 190 : 60; })
                               << QStringList{"width_neg_s=no whole pulse", "duty=no whole period"}
                               << QStringList{"rise_s", "fall_s", "width_pos_s"};
    // Every quantity is expected absent with the reason "clipped" once a sample reaches row 0 or
    // 255.
    QStringList clipped;
    for (int q = 0; q < kQuantityCount; ++q)
        clipped << QString::fromLatin1(QuantityKey(static_cast<Quantity>(q)).data()) + "=clipped";
    QTest::newRow("clipped at the top")
        << RecordOf(10, 3, Pulses(60, 255, 50, 25)) << clipped << QStringList{};
    QTest::newRow("clipped at the bottom")
        << RecordOf(10, 3, Pulses(0, 100, 50, 25)) << clipped << QStringList{};
    // Only the samples of the measuring window count: row 255 beyond it does not clip.
    QTest::newRow("beyond the window")
        << RecordOf(10, 3, [](int k) { return k > 374 ? 255 : (k % 50 < 25 ? 60 : 190); }) << QStringList{}
        << QStringList{"max_V", "duty", "rise_s"};
}

void TestAnalysis::absentValues() {
    QFETCH(ChannelRecord, record);
    QFETCH(QStringList, absent);
    QFETCH(QStringList, present);
    const AnalysisValues values = MeasureTrace(TraceOf(record));
    for (const QString& entry : absent) {
        const QStringList parts = entry.split('=');
        // An unknown key fails here, so a mistyped row cannot pass by finding nothing to check.
        const std::optional<Quantity> quantity = QuantityFromKey(parts[0].toStdString());
        QVERIFY(quantity);
        const AnalysisValue& value = ValueOf(values, *quantity);
        QVERIFY2(!value.value, qPrintable(parts[0] + " = " + QString::number(value.value.value_or(0.0))));
        QCOMPARE(QString::fromStdString(value.absentReason), parts[1]);
    }
    for (const QString& key : present) {
        const AnalysisValue& value = ValueOf(values, *QuantityFromKey(key.toStdString()));
        QVERIFY2(value.value, qPrintable(key + ": " + QString::fromStdString(value.absentReason)));
    }
}

void TestAnalysis::traceOfRecord_data() {
    QTest::addColumn<int>("timeBase");
    QTest::addColumn<int>("inputRange");
    QTest::addColumn<QString>("reason"); // empty: a trace

    QTest::newRow("fast time base") << 3 << 9 << "";
    // Time bases 3 and 23 and input ranges 0 and 9 are expected to lie inside the tables; 24 and
    // 10 are expected past them.
    QTest::newRow("slow time base") << 23 << 0 << "";
    QTest::newRow("empty slot") << int(kEmptyTimeBase) << 3 << "empty record";
    QTest::newRow("time base beyond the table") << 24 << 3 << "time base 24 has no sample interval";
    QTest::newRow("input range beyond the table") << 10 << 10 << "input range 10 has no volts per count";
}

void TestAnalysis::traceOfRecord() {
    QFETCH(int, timeBase);
    QFETCH(int, inputRange);
    QFETCH(QString, reason);
    // Sample k holds row k % 256, so samples 0 and 255 both lie within either window and make the
    // trace clipped.
    const ChannelRecord record = RecordOf(
        timeBase, inputRange, [](int k) { return k % 256; }, 47);
    std::string why;
    const std::optional<Trace> trace = TraceOfRecord(record, "CH1", &why);
    QCOMPARE(QString::fromStdString(why), reason);
    QCOMPARE(trace.has_value(), reason.isEmpty());
    // Asking without a reason pointer must give the same outcome as asking with one.
    QVERIFY(!TraceOfRecord(record, "CH1").has_value() == !reason.isEmpty()); // no reason asked for
    if (!trace)
        return;
    QCOMPARE(trace->name, std::string("CH1"));
    QCOMPARE(trace->sampleInterval, Interval(timeBase));
    QCOMPARE(trace->volts.size(), IsFastTimeBase(timeBase) ? 250u : 375u);
    QCOMPARE(trace->voltsPerCount, PerCount(inputRange));
    QVERIFY(trace->clipped); // sample 0 and 255 lie in the window
    // The volts of a sample as the panel's CSV gives them: zero position 47 is offset -64.
    for (std::size_t k : {std::size_t{1}, std::size_t{64}, std::size_t{200}})
        QCOMPARE(trace->volts[k], *VoltsPerCount(record, static_cast<double>(k) - 64.0));
}

void TestAnalysis::mathInVolts() {
    const auto wave = [](int scale) {
        return [=](int k) {
            // Multiplying the rounded counts by 10 keeps the wave an exact tenfold copy, so on a
            // range ten times coarser it gives the same volts.
            return kMiddleRow + scale * static_cast<int>(std::lround(10.0 * std::sin(k / 9.0)));
        };
    };
    // The same volts on two input ranges ten times apart.
    const Trace a = TraceOf(RecordOf(10, 3, wave(1)), "A");
    const Trace b = TraceOf(RecordOf(10, 5, wave(10)), "B");

    // Subtracting the same volts, whether from range 3 or range 5, must leave zero to within
    // rounding.
    for (const Trace& other : {a, b}) {
        const MathResult difference = ApplyMath(a, MathOperation::Subtract, other);
        QVERIFY2(difference.trace, difference.refusal.c_str());
        QCOMPARE(difference.trace->volts.size(), a.volts.size());
        for (double v : difference.trace->volts)
            QVERIFY(std::fabs(v) < 1e-12);
        QCOMPARE(difference.trace->sampleInterval, a.sampleInterval);
    }
    const MathResult self = ApplyMath(a, MathOperation::Subtract, a);
    // The result's name joins the operand names with the operator's sign.
    QCOMPARE(self.trace->name, std::string("A-A"));
    const AnalysisValues zero = MeasureTrace(*self.trace);
    QCOMPARE(*ValueOf(zero, Quantity::Max).value, 0.0);
    QCOMPARE(*ValueOf(zero, Quantity::AcRms).value, 0.0);

    const MathResult sum = ApplyMath(a, MathOperation::Add, b);
    const MathResult product = ApplyMath(a, MathOperation::Multiply, b);
    QVERIFY(sum.trace && product.trace);
    QCOMPARE(product.trace->name, std::string("A*B"));
    for (std::size_t k = 0; k < a.volts.size(); ++k) {
        // Since b holds the same volts as a, the sum must be exactly twice a and the product the
        // sample-wise product.
        QCOMPARE(sum.trace->volts[k], 2.0 * a.volts[k]);
        QCOMPARE(product.trace->volts[k], a.volts[k] * b.volts[k]);
    }
    // The sum's levels are binned by the coarser count of the two.
    QCOMPARE(sum.trace->voltsPerCount, PerCount(3));
}

void TestAnalysis::mathRefused_data() {
    QTest::addColumn<int>("timeBaseA");
    QTest::addColumn<int>("timeBaseB");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("time bases differ") << 10 << 11 << "the time bases differ";
    // 5us and 10us sample at the same interval but across 250 and 375 samples.
    QTest::newRow("lengths differ") << 3 << 4 << "the traces differ in length";
}

void TestAnalysis::mathRefused() {
    QFETCH(int, timeBaseA);
    QFETCH(int, timeBaseB);
    QFETCH(QString, refusal);
    const Trace a = TraceOf(RecordOf(timeBaseA, 3, [](int) { return 100; }), "A");
    const Trace b = TraceOf(RecordOf(timeBaseB, 3, [](int) { return 100; }), "B");
    // Every operation refuses such a pair; the refusal only has to start with the expected text,
    // so it may add detail after it.
    for (MathOperation operation : {MathOperation::Subtract, MathOperation::Add, MathOperation::Multiply}) {
        const MathResult result = ApplyMath(a, operation, b);
        QVERIFY(!result.trace);
        QVERIFY2(QString::fromStdString(result.refusal).startsWith(refusal), result.refusal.c_str());
    }
}

void TestAnalysis::xyPoints() {
    const Trace a = TraceOf(RecordOf(10, 3, [](int k) { return k % 200; }));
    const Trace b = TraceOf(RecordOf(10, 4, [](int k) { return 200 - k % 200; }));
    const auto points = XyPoints(a, b);
    QCOMPARE(points.size(), a.volts.size());
    // Each point pairs the same sample's volts from the two traces, x from the first and y from
    // the second.
    QCOMPARE(points[17], std::make_pair(a.volts[17], b.volts[17]));
    // Time base 2 gives 250 samples against 375, and traces of different lengths give no points.
    QVERIFY(XyPoints(a, TraceOf(RecordOf(2, 3, [](int) { return 9; }))).empty());
}

void TestAnalysis::names() {
    QSet<QString> keys;
    for (int q = 0; q < kQuantityCount; ++q) {
        const auto quantity = static_cast<Quantity>(q);
        keys.insert(QString::fromLatin1(QuantityKey(quantity).data()));
        QCOMPARE(QuantityFromKey(QuantityKey(quantity)), std::optional(quantity));
    }
    // Distinct keys for every quantity, each reading back to its own quantity.
    QCOMPARE(keys.size(), kQuantityCount);
    QCOMPARE(QuantityUnit(Quantity::Duty), std::string_view(""));
    QCOMPARE(QuantityUnit(Quantity::Rise), std::string_view("s"));
    QCOMPARE(QuantityUnit(Quantity::LevelDbv), std::string_view("dBV"));
    QVERIFY(!QuantityFromKey("T_s"));
    for (SpectrumWindow window : {SpectrumWindow::Rectangular, SpectrumWindow::Hann, SpectrumWindow::FlatTop})
        QCOMPARE(SpectrumWindowFromName(SpectrumWindowName(window)), std::optional(window));
    // Name lookup matches only the exact name, so "Hann" is refused.
    QVERIFY(!SpectrumWindowFromName("Hann"));
    for (MathOperation operation : {MathOperation::Subtract, MathOperation::Add, MathOperation::Multiply})
        QCOMPARE(MathOperationFromName(MathOperationName(operation)), std::optional(operation));
    // The multiplication sign is accepted for multiply as well; there is no division.
    QCOMPARE(MathOperationFromName("A\u00d7B"), std::optional(MathOperation::Multiply));
    QVERIFY(!MathOperationFromName("A/B"));
}

void TestAnalysis::jsonShape() {
    const Trace trace = TraceOf(RecordOf(10, 3, Pulses(60, 200, 100, 25)), "Pump");
    const AnalysisValues values = MeasureTrace(trace);
    const Spectrum spectrum = SpectrumOf(trace, SpectrumWindow::Hann);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromStdString(AnalysisJsonEntry(2, trace, values, spectrum)), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject entry = document.object();
    const QStringList keys = entry.keys();
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()),
             (QSet<QString>{"record", "name", "sample_interval_s", "values", "absent", "spectrum"}));
    QCOMPARE(entry["record"].toInt(), 2);
    QCOMPARE(entry["name"].toString(), QStringLiteral("Pump"));
    QCOMPARE(entry["sample_interval_s"].toDouble(), Interval(10));
    const QJsonObject measured = entry["values"].toObject();
    QCOMPARE(measured.size(), kQuantityCount); // a square of four periods has every value
    QVERIFY(entry["absent"].toObject().isEmpty());
    QCOMPARE(measured["duty"].toDouble(), 0.25); // a fraction, not per cent
    QCOMPARE(measured["top_V"].toDouble(), *ValueOf(values, Quantity::Top).value);
    QCOMPARE(measured["rise_s"].toDouble(), *ValueOf(values, Quantity::Rise).value);
    const QJsonObject spectral = entry["spectrum"].toObject();
    QCOMPARE(spectral["window"].toString(), QStringLiteral("hann"));
    QCOMPARE(spectral["peak_Hz"].toDouble(), spectrum.peakHz);
    QCOMPARE(spectral["peak_dBV"].toDouble(), spectrum.peakDbv);
    QVERIFY(spectral["thd"].isDouble());
    QVERIFY(spectral["thd"].toDouble() > 0.1 &&
            spectral["thd"].toDouble() < 1.0); // a square is rich in harmonics
    // The object built directly must equal the parsed string entry.
    QCOMPARE(AnalysisJsonObject(2, trace, values, spectrum), entry);
}

void TestAnalysis::jsonAbsent() {
    const Trace trace = TraceOf(RecordOf(10, 3, [](int) { return 140; }), "Flat");
    const QJsonObject entry =
        AnalysisJsonObject(0, trace, MeasureTrace(trace), SpectrumOf(trace, SpectrumWindow::FlatTop));
    const QJsonObject measured = entry["values"].toObject();
    const QJsonObject absent = entry["absent"].toObject();
    // Every key once: in values or in absent, never both, never null.
    for (int q = 0; q < kQuantityCount; ++q) {
        const QString key = QString::fromLatin1(QuantityKey(static_cast<Quantity>(q)).data());
        QVERIFY2(measured.contains(key) != absent.contains(key), qPrintable(key));
        if (measured.contains(key))
            QVERIFY(measured[key].isDouble());
    }
    QCOMPARE(absent["rise_s"].toString(), QStringLiteral("no edge"));
    QCOMPARE(absent["level_dBV"].toString(), QStringLiteral("no AC component"));
    const QJsonObject spectral = entry["spectrum"].toObject();
    // A flat trace has no spectral peak, so the spectrum keeps only the window, and each missing
    // spectral value moves to the absent object with its reason.
    QCOMPARE(spectral.keys(), QStringList{"window"});
    QCOMPARE(spectral["window"].toString(), QStringLiteral("flattop"));
    for (const char* key : {"peak_Hz", "peak_dBV", "thd"})
        QCOMPARE(absent[key].toString(), QStringLiteral("no AC component"));

    // A sine too fast for its second harmonic: a peak, but no THD.
    const Trace fast = TraceOf(RecordOf(10, 3, [](int k) { return k % 2 == 0 ? 90 : 166; }));
    const QJsonObject nyquist =
        AnalysisJsonObject(1, fast, MeasureTrace(fast), SpectrumOf(fast, SpectrumWindow::Rectangular));
    QCOMPARE(nyquist["absent"].toObject()["thd"].toString(),
             QStringLiteral("no harmonic below the Nyquist frequency"));
    QVERIFY(nyquist["spectrum"].toObject().contains("peak_dBV"));
}

QTEST_APPLESS_MAIN(TestAnalysis)
#include "tst_Analysis.moc"
