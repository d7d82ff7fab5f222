// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/ExtendedScale.h"
#include "measure/FormatValue.h"

#include <QTest>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

class TestFormatValue : public QObject {
    Q_OBJECT
private slots:
    void format_data();
    void format();
    void thresholdNeighbours_data();
    void thresholdNeighbours();
    void portableScalingMatchesExtended();
};

namespace {
// Steps to the next representable double towards positive infinity, so for a positive threshold it
// gives the neighbour just above it.
double Up(double x) { return std::nextafter(x, std::numeric_limits<double>::infinity()); }
// Steps towards zero, so for the positive thresholds used below it gives the neighbour just below.
double Down(double x) { return std::nextafter(x, 0.0); }
} // namespace

void TestFormatValue::format_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("expected");

    // Three significant digits with an SI prefix: 3.4133333 ms is written as 3.41ms.
    QTest::newRow("100 samples at 1 ms") << 0.0034133333 << "s" << "3.41ms";
    QTest::newRow("292.96875 Hz") << 292.96875 << "Hz" << "293Hz";
    // 312.5 mV lies exactly halfway and is rounded up to 313mV.
    QTest::newRow("0.3125 V half up") << 0.3125 << "V" << "313mV";
    QTest::newRow("22.5 V") << 22.5 << "V" << "22.5V";
    QTest::newRow("11.25 V half up") << 11.25 << "V" << "11.3V";
    QTest::newRow("4.6875 V") << 4.6875 << "V" << "4.69V";
    QTest::newRow("-1.5 V") << -1.5 << "V" << "-1.50V";
    QTest::newRow("-0.00015625 V") << -0.00015625 << "V" << "-156uV";
    QTest::newRow("1234.5 Hz") << 1234.5 << "Hz" << "1.23kHz";
    QTest::newRow("999.5 Hz carries") << 999.5 << "Hz" << "1.00kHz";
    QTest::newRow("166666.67 Hz") << 166666.67 << "Hz" << "167kHz";
    QTest::newRow("1212121.2 Hz") << 1212121.2 << "Hz" << "1.21MHz";
    // 99.95 MHz rounds to 100.0 and keeps one decimal, while an exact 100 MHz below is written as
    // plain 100MHz.
    QTest::newRow("99950000 Hz in row 2") << 99950000.0 << "Hz" << "100.0MHz";
    QTest::newRow("100000000 Hz") << 100000000.0 << "Hz" << "100MHz";
    QTest::newRow("6 us") << 0.000006 << "s" << "6.00us";
    QTest::newRow("1 us nearest double") << 0.000001 << "s" << "1.00us";
    // Magnitudes too small to reach 1.00u are written as zero with the bare unit.
    QTest::newRow("below the last row") << 0.000000825 << "s" << "0s";
    QTest::newRow("zero") << 0.0 << "V" << "0V";
    QTest::newRow("negative zero") << -0.0 << "V" << "0V";
    // A negative value that is written as zero loses its minus sign, as -0.0 does.
    QTest::newRow("negative tiny") << -0.0000005 << "V" << "0V";
    // The nearest double to 99.9 lies above 99.9 exactly, so it crosses that threshold and reads
    // 100V. The nearest double to 0.999 lies below 0.999, so it stays 999mV.
    QTest::newRow("99.9 nearest double") << 99.9 << "V" << "100V";
    QTest::newRow("0.999 nearest double") << 0.999 << "V" << "999mV";
    QTest::newRow("9.99 nearest double") << 9.99 << "V" << "10.0V";
    QTest::newRow("just above a threshold") << 0.9991 << "V" << "1.00V";
    // Halfway cases of negative values round away from zero: 937.5 becomes 938.
    QTest::newRow("negative carry") << -0.9375 << "V" << "-938mV";
    QTest::newRow("empty unit") << 1.5 << "" << "1.50";

    // The scaled value is written as the extended result, not as a double rounded from it.
    QTest::newRow("8475 / 1000 extended") << 8475.0 << "V" << "8.48kV";
    // 8.475 rounds half up to 8.48, and 880.5 read from the extended product gives 880.
    QTest::newRow("0.8805 x 1000 extended") << 0.8805 << "V" << "880mV";

    // Beyond 18 significant digits the written number carries zeros.
    QTest::newRow("1e30 Hz") << 1e30 << "Hz" << "1000000000000000020000000MHz";
    // M is the largest prefix: DBL_MAX keeps its first 18 digits, and the remaining 285 digits of
    // its integer part are written as zeros.
    QTest::newRow("largest double") << DBL_MAX << "V" << QString("179769313486231571") + QString(285, '0') + "MV";
    QTest::newRow("largest negative double") << -DBL_MAX << "V"
                                             << QString("-179769313486231571") + QString(285, '0') + "MV";

    // Not a number and infinities cannot be measured values.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "V" << "?";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "Hz" << "?";
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "Hz" << "?";
}

void TestFormatValue::format() {
    QFETCH(double, value);
    QFETCH(QString, unit);
    QFETCH(QString, expected);
    const std::string unitText = unit.toStdString();
    QCOMPARE(QString::fromStdString(FormatValue(value, unitText)), expected);
}

// Each threshold with the double below it, the nearest double and the double above it: the
// comparison goes by the exact decimal value.
void TestFormatValue::thresholdNeighbours_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    // Holds one threshold's nearest double and the text expected for its lower neighbour, for
    // itself and for its upper neighbour.
    struct Case {
        const char* name;
        double nearest;
        const char* below;
        const char* atNearest;
        const char* above;
    };
    // There is one threshold for each digit boundary from the top row down to the smallest value
    // that still reaches 1.00u.
    const Case cases[] = {
        {"99999999", 99999999.0, "100.0MV", "100.0MV", "100MV"},
        {"9990000", 9990000.0, "9.99MV", "9.99MV", "10.0MV"},
        {"999000", 999000.0, "999kV", "999kV", "1.00MV"},
        {"99900", 99900.0, "99.9kV", "99.9kV", "100kV"},
        {"9990", 9990.0, "9.99kV", "9.99kV", "10.0kV"},
        {"999", 999.0, "999V", "999V", "1.00kV"},
        {"99.9", 99.9, "99.9V", "100V", "100V"},
        {"9.99", 9.99, "9.99V", "10.0V", "10.0V"},
        {"0.999", 0.999, "999mV", "999mV", "1.00V"},
        {"0.0999", 0.0999, "99.9mV", "100mV", "100mV"},
        {"0.00999", 0.00999, "9.99mV", "10.0mV", "10.0mV"},
        {"0.000999", 0.000999, "999uV", "1.00mV", "1.00mV"},
        {"0.0000999", 0.0000999, "99.9uV", "100uV", "100uV"},
        {"0.00000999", 0.00000999, "9.99uV", "9.99uV", "10.0uV"},
        {"0.000000999", 0.000000999, "0V", "1.00uV", "1.00uV"},
    };
    for (const Case& c : cases) {
        QTest::addRow("%s below", c.name) << Down(c.nearest) << c.below;
        QTest::addRow("%s nearest", c.name) << c.nearest << c.atNearest;
        QTest::addRow("%s above", c.name) << Up(c.nearest) << c.above;
        // A negative value mirrors the positive text with a leading minus, except when the text is
        // zero, because zero is written unsigned.
        QTest::addRow("-%s nearest", c.name) << -c.nearest << (QString(c.atNearest) == "0V" ? "0V" : "-" + QString(c.atNearest));
    }
}

void TestFormatValue::thresholdNeighbours() {
    QFETCH(double, value);
    QFETCH(QString, expected);
    // The unit is fixed to V, so the table entries need to give only the number and the prefix.
    QCOMPARE(QString::fromStdString(FormatValue(value, "V")), expected);
}

// The integer path stands in where long double is not the x87 format; here both must agree.
void TestFormatValue::portableScalingMatchesExtended() {
    // 64 mantissa bits identify the x87 80-bit long double. Only there is ScaleExtended the
    // reference that the portable path can be checked against.
    if (LDBL_MANT_DIG != 64)
        QSKIP("long double is not the 80-bit format on this platform");
    // A fixed seed makes every run draw the same 200000 values, so a failure can be reproduced.
    std::mt19937_64 generator(20261215);
    std::uniform_real_distribution<double> decade(-7.0, 12.0);
    const ExtendedScaling scalings[] = {ExtendedScaling::DivideByMillion, ExtendedScaling::DivideByThousand,
                                        ExtendedScaling::None, ExtendedScaling::MultiplyByThousand,
                                        ExtendedScaling::MultiplyByMillion};
    for (int i = 0; i < 200000; ++i) {
        // The exponent is uniform over [-7, 12), so the values spread evenly across the decades
        // from 1e-7 up to just below 1e12.
        const double m = std::pow(10.0, decade(generator));
        for (ExtendedScaling scaling : scalings) {
            const ExtendedValue extended = ScaleExtended(m, scaling);
            const ExtendedValue portable = ScaleExtendedPortable(m, scaling);
            // The mantissa and the exponent must both agree. The failure message gives m with 17
            // significant digits, which is enough to recover the exact double.
            if (extended.mantissa != portable.mantissa || extended.exponent != portable.exponent)
                QFAIL(qPrintable(QString("scaling %1 differs for %2")
                                     .arg(static_cast<int>(scaling))
                                     .arg(m, 0, 'g', 17)));
        }
    }
}

// The suite runs without creating an application object, since FormatValue needs no Qt event loop.
QTEST_APPLESS_MAIN(TestFormatValue)
#include "tst_FormatValue.moc"
