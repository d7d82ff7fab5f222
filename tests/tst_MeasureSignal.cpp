// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/MeasureSignal.h"

#include <QTest>

#include <array>
#include <optional>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>

Q_DECLARE_METATYPE(ChannelRecord)
// T, f, Uavg, Urms, Upp.
using OptionalValues = std::array<std::optional<double>, 5>;
Q_DECLARE_METATYPE(OptionalValues)

namespace {
// Builds a record for one measured trace: settings first, then the samples.
class TraceBuilder {
public:
    TraceBuilder(int timeBase, int inputRange, int zeroPosition) {
        m_record.SetTimeBase(static_cast<std::uint8_t>(timeBase));
        m_record.SetInputRange(static_cast<std::uint8_t>(inputRange));
        m_record.SetZeroPosition(static_cast<std::uint8_t>(zeroPosition));
    }
    // S[k] = low while k mod period lies in the first half of the period, else high.
    TraceBuilder& Square(int low, int high, int period) {
        for (int k = 0; k < static_cast<int>(kSampleCount); ++k)
            Set(k, k % period < period / 2 ? low : high);
        return *this;
    }
    TraceBuilder& Fill(int first, int last, int value) {
        for (int k = first; k <= last; ++k)
            Set(k, value);
        return *this;
    }
    TraceBuilder& Set(int index, int value) {
        m_record.Samples()[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(value);
        return *this;
    }
    TraceBuilder& Add(std::initializer_list<std::pair<int, int>> changes) {
        for (const auto& [index, delta] : changes)
            Set(index, m_record.Samples()[static_cast<std::size_t>(index)] + delta);
        return *this;
    }
    ChannelRecord Build() const { return m_record; }

private:
    ChannelRecord m_record;
};

QStringList Texts(const MeasureTexts& texts) {
    QStringList list;
    for (const std::string& text : texts)
        list << QString::fromStdString(text);
    return list;
}

// The square wave of 100 samples on the 1 ms time base, 5 V range, zero at Z = -128.
TraceBuilder OneMillisecondSquare() { return TraceBuilder(10, 3, 31).Square(56, 200, 100); }
} // namespace

class TestMeasureSignal : public QObject {
    Q_OBJECT
private slots:
    void measure_data();
    void measure();
    void values_data();
    void values();
    void period_data();
    void period();
    void ignoresSamplesOutsideWindow_data();
    void ignoresSamplesOutsideWindow();
    void movingAverage();
    void voltsPerCount();
};

void TestMeasureSignal::measure_data() {
    QTest::addColumn<ChannelRecord>("record");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("square wave, 1 ms") << OneMillisecondSquare().Build()
                                       << QStringList{"3.41ms", "293Hz", "111mV", "11.3V", "22.5V"};
    QTest::newRow("fast time base") << TraceBuilder(2, 5, 47).Square(100, 160, 60).Build()
                                    << QStringList{"6.00us", "167kHz", "1.04V", "1.14V", "938mV"};
    QTest::newRow("flat trace") << TraceBuilder(10, 3, 31).Fill(0, 511, 128).Build()
                                << QStringList{"?", "?", "0V", "0V", "0V"};
    // No factor for the time base: the period in samples still picks the voltage range.
    QTest::newRow("time base past the table") << TraceBuilder(24, 3, 31).Square(56, 200, 100).Build()
                                              << QStringList{"?", "?", "111mV", "11.3V", "22.5V"};
    QTest::newRow("input range past the table") << TraceBuilder(10, 10, 31).Square(56, 200, 100).Build()
                                                << QStringList{"3.41ms", "293Hz", "?", "?", "?"};
    QTest::newRow("input range 255") << TraceBuilder(10, 255, 31).Square(56, 200, 100).Build()
                                     << QStringList{"3.41ms", "293Hz", "?", "?", "?"};
    // Fallback range [2, 374]: 370 samples of 20 counts below zero and 3 of 60 above.
    QTest::newRow("no period, voltages over the window")
        << TraceBuilder(10, 3, 31).Fill(0, 511, 108).Fill(2, 4, 188).Build()
        << QStringList{"?", "?", "-3.02V", "3.22V", "12.5V"};
}

void TestMeasureSignal::measure() {
    QFETCH(ChannelRecord, record);
    QFETCH(QStringList, expected);
    QCOMPARE(Texts(MeasureSignal(record)), expected);
}

// The numbers behind the texts, in SI units; empty exactly where the texts show "?".
void TestMeasureSignal::values_data() {
    QTest::addColumn<ChannelRecord>("record");
    QTest::addColumn<OptionalValues>("expected");

    // 51 samples of 200 and 50 of 56 over [50, 150]: the mean is 0.7128... counts above zero.
    QTest::newRow("square wave, 1 ms") << OneMillisecondSquare().Build()
                                       << OptionalValues{100 * 512.0 / 15e6, 15e6 / (100 * 512.0),
                                                         (13000.0 / 101 - 128) * 0.15625, 11.25, 22.5};
    QTest::newRow("fast time base") << TraceBuilder(2, 5, 47).Square(100, 160, 60).Build()
                                    << OptionalValues{6e-6, 1 / 6e-6, (31 * 160 + 30 * 100) / 61.0 * 0.015625 - 1.0,
                                                      std::sqrt((31 * 96.0 * 96 + 30 * 36.0 * 36) / 61) * 0.015625,
                                                      0.9375};
    QTest::newRow("flat trace") << TraceBuilder(10, 3, 31).Fill(0, 511, 128).Build()
                                << OptionalValues{std::nullopt, std::nullopt, 0.0, 0.0, 0.0};
    QTest::newRow("time base past the table") << TraceBuilder(24, 3, 31).Square(56, 200, 100).Build()
                                              << OptionalValues{std::nullopt, std::nullopt,
                                                                (13000.0 / 101 - 128) * 0.15625, 11.25, 22.5};
    QTest::newRow("input range past the table")
        << TraceBuilder(10, 10, 31).Square(56, 200, 100).Build()
        << OptionalValues{100 * 512.0 / 15e6, 15e6 / (100 * 512.0), std::nullopt, std::nullopt, std::nullopt};
}

void TestMeasureSignal::values() {
    QFETCH(ChannelRecord, record);
    QFETCH(OptionalValues, expected);
    const MeasureValues values = MeasureSignalValues(record);
    const OptionalValues got{values.period, values.frequency, values.average, values.rms, values.peakToPeak};
    for (std::size_t i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].has_value(), expected[i].has_value());
        if (got[i])
            QVERIFY2(std::fabs(*got[i] - *expected[i]) <= 1e-12 * std::fabs(*expected[i]),
                     qPrintable(QStringLiteral("value %1: %2 against %3").arg(i).arg(*got[i], 0, 'g', 17)
                                    .arg(*expected[i], 0, 'g', 17)));
    }
    // The texts are made from these very numbers.
    QCOMPARE(Texts(FormatMeasureValues(values)), Texts(MeasureSignal(record)));
}

void TestMeasureSignal::period_data() {
    QTest::addColumn<ChannelRecord>("record");
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("frequency");

    QTest::newRow("period of 32 samples") << TraceBuilder(10, 3, 31).Square(56, 200, 32).Build() << "?" << "?";
    QTest::newRow("period of 33 samples") << TraceBuilder(10, 3, 31).Square(56, 200, 33).Build() << "1.13ms"
                                          << "888Hz";
    QTest::newRow("swing of 10") << TraceBuilder(10, 3, 31).Square(120, 130, 100).Build() << "?" << "?";
    QTest::newRow("swing of 11") << TraceBuilder(10, 3, 31).Square(120, 131, 100).Build() << "3.41ms" << "293Hz";
    // The swing is taken over S[2] .. S[E - 2]: a swing of 10 that reaches 11 only through the
    // last two samples of the window (E - 1 and E) shows no period; at E - 2 it counts.
    QTest::newRow("swing of 11 only at E - 1 and E")
        << TraceBuilder(10, 3, 31).Square(120, 130, 100).Fill(373, 374, 131).Build() << "?" << "?";
    QTest::newRow("swing of 11 only at E - 1 and E, downwards")
        << TraceBuilder(10, 3, 31).Square(120, 130, 100).Fill(373, 374, 119).Build() << "?" << "?";
    QTest::newRow("swing of 11 at E - 2") << TraceBuilder(10, 3, 31).Square(120, 130, 100).Set(372, 131).Build()
                                          << "3.41ms" << "293Hz";
    QTest::newRow("fast time base, swing of 11 only at E - 1 and E")
        << TraceBuilder(2, 3, 31).Square(120, 130, 100).Fill(248, 249, 131).Build() << "?" << "?";
    QTest::newRow("fast time base, swing of 11 at E - 2")
        << TraceBuilder(2, 3, 31).Square(120, 130, 100).Set(247, 131).Build() << "10.0us" << "100kHz";
    QTest::newRow("time base 0, 36 samples") << TraceBuilder(0, 3, 31).Square(56, 200, 36).Build() << "0s"
                                             << "1.11MHz";
    // Rises at 2 and 369: P1 = 7 and P2 = 374, D = 367; D x factor exceeds 32-bit range.
    QTest::newRow("time base 23, widest period")
        << TraceBuilder(23, 3, 31).Fill(0, 511, 110).Fill(0, 1, 0).Fill(360, 368, 0).Build() << "144s" << "6.93mHz";
    QTest::newRow("only a falling edge") << TraceBuilder(10, 3, 31).Fill(0, 199, 200).Fill(200, 511, 56).Build()
                                         << "?" << "?";
    QTest::newRow("one rising edge") << TraceBuilder(10, 3, 31).Fill(0, 199, 56).Fill(200, 511, 200).Build()
                                     << "?" << "?";
    // Rises at 2, 102 and 152 on a mostly high trace: the first crossing is p = 7 exactly.
    QTest::newRow("crossing exactly at 7")
        << TraceBuilder(10, 3, 31).Fill(0, 511, 110).Fill(0, 1, 0).Fill(94, 101, 0).Fill(144, 151, 0).Build()
        << "3.41ms" << "293Hz";
    // The same with the first rise at 1: it is not seen, the period is 102 .. 152.
    QTest::newRow("rise before 7 not seen")
        << TraceBuilder(10, 3, 31).Fill(0, 511, 110).Fill(0, 0, 0).Fill(94, 101, 0).Fill(144, 151, 0).Build()
        << "1.71ms" << "586Hz";
    // S[50] = 90 puts the 11-sample sum at p = 50 at 1370, between 11 x 124 and 11 x 125; the mean of
    // S[7..374] is exactly 124.5, so L = 124 and the first crossing is 50.
    QTest::newRow("mean 124.5 rounds to 124")
        << OneMillisecondSquare().Set(50, 90).Add({{20, 118}}).Build() << "3.41ms" << "293Hz";
    // S[50] = 100: the sum at p = 50 is 1380, between 11 x 125 and 11 x 126; the mean is exactly
    // 125.5, so L = 126 and the first crossing moves to 51.
    QTest::newRow("mean 125.5 rounds to 126")
        << OneMillisecondSquare().Set(50, 100).Add({{20, 118}, {25, 70}, {30, 144}, {35, 144}}).Build() << "3.38ms"
        << "296Hz";
}

void TestMeasureSignal::period() {
    QFETCH(ChannelRecord, record);
    QFETCH(QString, period);
    QFETCH(QString, frequency);
    const MeasureTexts texts = MeasureSignal(record);
    QCOMPARE(QString::fromStdString(texts[0]), period);
    QCOMPARE(QString::fromStdString(texts[1]), frequency);
}

// S[0], the samples past E + 5 and the bytes past the frame never change a result.
void TestMeasureSignal::ignoresSamplesOutsideWindow_data() {
    QTest::addColumn<ChannelRecord>("record");
    QTest::addColumn<int>("firstIgnored");
    QTest::newRow("1 ms time base") << OneMillisecondSquare().Build() << 380;
    QTest::newRow("fast time base") << TraceBuilder(3, 5, 47).Square(100, 160, 60).Build() << 255;
    QTest::newRow("no period") << TraceBuilder(0, 5, 47).Fill(0, 511, 130).Build() << 255;
}

void TestMeasureSignal::ignoresSamplesOutsideWindow() {
    QFETCH(ChannelRecord, record);
    QFETCH(int, firstIgnored);
    const MeasureTexts reference = MeasureSignal(record);
    std::mt19937 generator(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 20; ++round) {
        ChannelRecord changed = record;
        changed.Samples()[0] = static_cast<std::uint8_t>(byte(generator));
        for (std::size_t k = static_cast<std::size_t>(firstIgnored); k < kSampleCount; ++k)
            changed.Samples()[k] = static_cast<std::uint8_t>(byte(generator));
        for (std::size_t i = kFrameSize; i < kRecordSize; ++i)
            changed.bytes[i] = static_cast<std::uint8_t>(byte(generator));
        QCOMPARE(Texts(MeasureSignal(changed)), Texts(reference));
    }
}

void TestMeasureSignal::movingAverage() {
    const ChannelRecord record = OneMillisecondSquare().Build();
    QCOMPARE(MovingAverage(record, 49), (6 * 56 + 5 * 200) / 11.0);
    QCOMPARE(MovingAverage(record, 50), (5 * 56 + 6 * 200) / 11.0);
    QCOMPARE(MovingAverage(record, 5), 56.0);
    QCOMPARE(MovingAverage(record, 506), 56.0);
    QCOMPARE(MovingAverage(record, 455), 200.0);
    // An average reaching past either end of the trace reads nothing.
    QVERIFY(std::isnan(MovingAverage(record, 4)));
    QVERIFY(std::isnan(MovingAverage(record, 507)));
    QVERIFY(std::isnan(MovingAverage(record, -100000)));
}

// The factors act as exact decimals: 3 counts at 0.0015625 V are 0.0046875 V to the nearest double,
// which a double product misses.
void TestMeasureSignal::voltsPerCount() {
    ChannelRecord record;
    for (int range = 0; range < 10; ++range) {
        record.SetInputRange(static_cast<std::uint8_t>(range));
        QCOMPARE(VoltsPerCount(record, 1.0), std::optional<double>(kVoltsPerCount[static_cast<std::size_t>(range)]));
        QCOMPARE(VoltsPerCount(record, -64.0), std::optional<double>(-64.0 * kVoltsPerCount[static_cast<std::size_t>(range)]));
    }
    record.SetInputRange(7);
    QCOMPARE(VoltsPerCount(record, 3.0), std::optional<double>(0.0046875));
    QVERIFY(3.0 * kVoltsPerCount[7] != 0.0046875);
    record.SetInputRange(6);
    QCOMPARE(VoltsPerCount(record, 20.0), std::optional<double>(0.09375));
    QCOMPARE(VoltsPerCount(record, 0.0), std::optional<double>(0.0));
    record.SetInputRange(10);
    QCOMPARE(VoltsPerCount(record, 1.0), std::nullopt);
}

QTEST_APPLESS_MAIN(TestMeasureSignal)
#include "tst_MeasureSignal.moc"
