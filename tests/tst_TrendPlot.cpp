// SPDX-License-Identifier: GPL-3.0-or-later
// zorvel-sig plot: the reduction to buckets, the pixels of a picture drawn from a small log, the
// SVG, the round ticks of the time axis, and the messages and exit status for input that is
// damaged, built to exhaust memory, or not a log at all.

#include "panel/MeasurementRow.h"
#include "storage/FrameCapture.h"
#include "testing/FileFixtures.h"
#include "tools/plot/ColumnReducer.h"
#include "tools/plot/TrendChart.h"
#include "tools/plot/TrendData.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <cmath>

namespace {

// Base of every fixture time; the expected tick labels, dates and error messages below are written
// against it, so changing it changes those strings too.
constexpr std::int64_t kStart = 1797328800000; // 2026-12-15T10:00:00.000Z
// Trace colours the pixel checks expect for addresses 0, 1 and 2 in that order, as
// pixelsOfTheFixture pairs them; svgParses looks for kRed as the stroke "#ff0000".
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kGreen = qRgb(0, 128, 0);

// Ten columns; badInput expects this exact list in its "another header" message and "a row has 10"
// in its field-count message.
const QByteArray kHeader = "time_utc,address,name,time_base,input_range,T_s,f_Hz,Uavg_V,Urms_V,Upp_V\n";

// A row of the log with frequency f; the other values follow from it.
QByteArray Row(std::int64_t ms, int address, double f, const char* name = "Vstup") {
    // T_s is written as 1/f, so f = 250 gives the text of 0.004. The name goes in unquoted, so a
    // caller that needs a comma or newline in it passes it already quoted, as badInput's two-line
    // name does.
    return QByteArray::fromStdString(UtcTimeText(ms) + "," + std::to_string(address) + "," + name + ",1ms,5V," +
                                     CsvNumber(1 / f) + "," + CsvNumber(f) + ",0.5,1.5,3\n");
}

// Wraps GapRow so a gap row can be appended to a QByteArray log like any other row.
QByteArray GapLine(std::int64_t ms) { return QByteArray::fromStdString(GapRow(ms)); }

// One row a second for 100 s: address 0 at 100 Hz with a gap row after 40 s and nothing until
// 60 s; address 1 at 250 Hz with one frame at 400 Hz at 70 s; address 2 at 150 Hz, silent
// from 30 s to 80 s without a gap row.
QByteArray FixtureLog() {
    // Each second's rows are appended at +0, +100 and +200 ms for addresses 0, 1 and 2, so times
    // in the log only ever increase.
    QByteArray log = kHeader;
    // s runs from 0 to 100 inclusive, so 101 seconds and 100 one-second intervals.
    for (int s = 0; s <= 100; ++s) {
        const std::int64_t t = kStart + s * 1000;
        // The gap row sits at 40.5 s, after the 40.2 s row of the previous second, so it too keeps
        // the times in order.
        if (s == 41)
            log += GapLine(t - 500);
        // Address 0 has rows at 0..40 s and 60..100 s only; the hole 41..59 s follows the gap row.
        if (s <= 40 || s >= 60)
            log += Row(t, 0, 100);
        // Address 1 is present every second. Its only departure from 250 Hz is at 70 s, the frame
        // the pixel and filter tests look for.
        log += Row(t + 100, 1, s == 70 ? 400 : 250, "Žluť");
        // Address 2 skips 31..79 s: 49 missing rows, so 50 intervals from 30.2 s to 80.2 s with no
        // gap row between them.
        if (s <= 30 || s >= 80)
            log += Row(t + 200, 2, 150);
    }
    return log;
}

// Sig returns this untouched, with exitCode -1 and an empty err, when the limit cannot be set or
// the program does not finish in time. A crash also gives -1. None of these can be mistaken for
// the statuses 0, 1 and 2 the tests expect.
struct Run {
    int exitCode = -1;
    QString err;
};

// Whether colour is within one pixel of (x, y).
bool Near(const QImage& image, double x, double y, QRgb colour) {
    // Scans the 3×3 block around the rounded point. The rect check keeps pixel() inside the image
    // at the edges. ORing in full alpha makes the comparison depend on red, green and blue only.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint at(static_cast<int>(std::lround(x)) + dx, static_cast<int>(std::lround(y)) + dy);
            if (image.rect().contains(at) && (image.pixel(at) | 0xFF000000u) == colour)
                return true;
        }
    return false;
}

// Whether the plot area's pixel column at x holds colour anywhere.
bool ColumnHas(const QImage& image, const QRectF& area, int x, QRgb colour) {
    // Scans every row from the truncated top to the truncated bottom inclusive. Callers pass an x
    // inside the plot area.
    for (int y = static_cast<int>(area.top()); y <= static_cast<int>(area.bottom()); ++y)
        if ((image.pixel(x, y) | 0xFF000000u) == colour)
            return true;
    return false;
}

// Maps time linearly, fromMs to the left edge and toMs to the right. With left 50, width 900,
// fromMs 0 and toMs 100000, a time of 40000 gives 50 + 0.4 × 900 = 410.
double XOf(const ChartGeometry& chart, std::int64_t ms) {
    return chart.plotArea.left() +
           static_cast<double>(ms - chart.fromMs) / static_cast<double>(chart.toMs - chart.fromMs) * chart.plotArea.width();
}
double YOf(const ChartGeometry& chart, double value) {
    // The value is first divided by unitFactor to get axis units, then yMin is placed at the
    // bottom edge. With bottom 350, height 300, yMin 0, yMax 500 and factor 1, the value 250 gives
    // 350 − 0.5 × 300 = 200.
    return chart.plotArea.bottom() - (value / chart.unitFactor - chart.yMin) / (chart.yMax - chart.yMin) * chart.plotArea.height();
}

QByteArray CaptureOfThree() {
    // One record holding a square wave that changes level every 50 samples. It is written three
    // times, one second apart, at address 0, so one damaged record still leaves others to draw.
    ChannelRecord record;
    record.SetTimeBase(10);
    record.SetInputRange(3);
    record.SetZeroPosition(31);
    auto samples = record.Samples();
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k] = k % 100 < 50 ? 56 : 200;
    const std::span<const std::uint8_t> frame(record.bytes.data(), kFrameSize);
    // The header comes first, so the offsets badInput computes start at kCaptureHeaderSize.
    QByteArray file = CaptureHeaderBytes();
    for (int k = 0; k < 3; ++k)
        file += CaptureRecordBytes(kStart + k * 1000, 0, frame);
    return file;
}

} // namespace

// Drives the reducer, reader, renderer, tick and unit choice in-process. It runs the zorvel-sig
// program found beside the test binary for the SVG output, the messages and the exit statuses.
class TestTrendPlot : public QObject {
    Q_OBJECT

private:
    // Shared by every test. fixture.csv is written once in initTestCase and only read afterwards;
    // each test writes its outputs under its own file names.
    QTemporaryDir m_dir;
    QString m_program;
    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // limit, when given, is the address space the program runs in: one whose memory grows with
    // its input fails under it rather than swapping for minutes.
    Run Sig(const QStringList& arguments, rlim_t limit = 0) const {
        // Only the exit status and standard error are kept; standard output is not read.
        QProcess process;
        if (limit > 0) {
            // The guard is in force while start() creates the child, so the child runs under the
            // limit. If the limit cannot be set, the empty Run makes the caller's status
            // comparison fail.
            const LimitGuard guard(RLIMIT_AS, limit); // the child keeps the limit it starts with
            if (!guard.Ok())
                return {};
            process.start(m_program, QStringList{"plot"} + arguments);
        } else {
            process.start(m_program, QStringList{"plot"} + arguments);
        }
        Run run;
        // A run still going after 60 s is reported with exitCode -1 and no error text.
        if (!process.waitForFinished(60000))
            return run;
        // A crash is folded into -1 so it never equals a status the program itself returns.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

private slots:
    // The program is looked for next to the test executable; the fixture written here is read by
    // the in-process and program tests alike.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_program = QCoreApplication::applicationDirPath() + QStringLiteral("/zorvel-sig");
        QVERIFY2(QFile::exists(m_program), qPrintable(m_program));
        WriteAll(Path("fixture.csv"), FixtureLog());
    }

    // A month of values at one a second fits the buckets, and the one spike in it is kept.
    void reducerKeepsEverySpike() {
        // The capacity is 1000 buckets for 30 days of data, so buckets must merge many times
        // during the loop.
        ColumnReducer reducer(1000);
        constexpr std::int64_t kMonth = 30LL * 86400;
        // Adds a value every 7 s, about 370,000 in all. 700007 and 1400000 are both multiples of
        // 7, so the spike of 50 and the dip of −3 are each added exactly once.
        for (std::int64_t s = 0; s < kMonth; s += 7)
            reducer.Add(kStart + s * 1000, s == 700007 ? 50.0 : (s == 1400000 ? -3.0 : 1.0));
        // Merging must stay under capacity yet keep more than half of it in use.
        QVERIFY(reducer.Buckets().size() <= 1000);
        QVERIFY(reducer.Buckets().size() > 500);
        QCOMPARE(reducer.Min(), -3.0);
        QCOMPARE(reducer.Max(), 50.0);
        // The first value is at kStart, so the spike's offset divided by the final bucket width
        // gives its bucket index. 700007 × 1000 still fits in an int.
        const auto at = static_cast<std::size_t>((700007 * 1000) / reducer.BucketWidthMs());
        const auto& buckets = reducer.Buckets();
        // Min 1.0 shows the spike's bucket also kept its ordinary values. The count below shows
        // the spike went into one bucket only.
        QCOMPARE(buckets[at].max, 50.0);
        QCOMPARE(buckets[at].min, 1.0);
        QCOMPARE(std::count_if(buckets.begin(), buckets.end(), [](const auto& b) { return b.max == 50.0; }), 1);
    }

    // A break shows where it is wider than a bucket, also once buckets have merged; values that
    // come out of order land in their own bucket.
    void reducerBreaks_data() {
        // Each value equals its time, so a bucket's min names the first value in it.
        QTest::addColumn<QList<qint64>>("times"); // -1: a break
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QList<int>>("breaksAt"); // the first value of each bucket the line does not enter
        // With 16 buckets, 2 and 5 land in separate buckets, and the break before 5 is flagged on
        // 5's bucket.
        QTest::newRow("break between buckets") << QList<qint64>{0, 1, 2, -1, 5, 6} << 16 << QList<int>{5};
        QTest::newRow("no break") << QList<qint64>{0, 1, 2, 5, 6} << 16 << QList<int>{};
        // 0..40 in 4 buckets of 16 ms: the break between 20 and 22 lies inside bucket 1.
        QTest::newRow("break inside a merged bucket") << QList<qint64>{0, 20, -1, 22, 40} << 4 << QList<int>{};
        // 0..60 in 4 buckets: the break between 1 and 40 spans more than a bucket, so the flag
        // must survive the merges and land on the bucket that starts with 40.
        QTest::newRow("break kept through merging") << QList<qint64>{0, 1, -1, 40, 41, 60} << 4 << QList<int>{40};
        QTest::newRow("two breaks") << QList<qint64>{0, -1, 5, -1, 9} << 16 << QList<int>{5, 9};
        // 3 arrives after 11: it gets a bucket of its own and sets no break flag.
        QTest::newRow("time going back") << QList<qint64>{10, 11, 3, 12} << 16 << QList<int>{};
    }
    // Feeds the times, calling Break() for each −1. It then compares the min of every flagged
    // bucket with breaksAt and checks the capacity was kept.
    void reducerBreaks() {
        QFETCH(QList<qint64>, times);
        QFETCH(int, capacity);
        QFETCH(QList<int>, breaksAt);
        ColumnReducer reducer(static_cast<std::size_t>(capacity));
        for (qint64 t : times) {
            if (t < 0)
                reducer.Break();
            else
                reducer.Add(t, static_cast<double>(t));
        }
        QList<int> breaks;
        for (std::size_t k = 0; k < reducer.Buckets().size(); ++k)
            if (reducer.Buckets()[k].breakBefore)
                breaks << static_cast<int>(reducer.Buckets()[k].min);
        QCOMPARE(breaks, breaksAt);
        QVERIFY(static_cast<int>(reducer.Buckets().size()) <= capacity);
    }

    // Each scope's line in its trace colour where its value is; nothing in the gap after the gap
    // row, nor where a scope was silent for 50 of its 1 s intervals; the one 400 Hz frame shows.
    void pixelsOfTheFixture() {
        TrendData data;
        // The gap row and the non-ASCII name are read without a single problem reported.
        QVERIFY(data.ReadFile(Path("fixture.csv")));
        QVERIFY2(data.Problems().isEmpty(), qPrintable(data.Problems().join('\n')));
        QCOMPARE(data.Name(1), QStringLiteral("Žluť"));
        PlotOptions options;
        // A single quantity gives a single chart, whose geometry XOf and YOf use.
        options.quantities = {TrendQuantity::Frequency};
        options.size = {1000, 400};
        TrendPicture picture;
        const QImage image = RenderTrendImage(data, options, &picture);
        QCOMPARE(image.size(), QSize(1000, 400));
        QCOMPARE(picture.charts.size(), std::size_t{1});
        const ChartGeometry& chart = picture.charts[0];
        QCOMPARE(chart.axisTitle, QStringLiteral("f (Hz)"));
        // More than 8 px per second means the one-pixel neighbourhood in Near cannot reach the
        // column of a neighbouring second.
        QVERIFY(chart.plotArea.width() > 800);

        // Seconds on both sides of address 0's gap, each checked for address 0 at 100 Hz and
        // address 1 at 250 Hz.
        for (int s : {5, 20, 35, 65, 90}) {
            const std::int64_t t = kStart + s * 1000;
            QVERIFY2(Near(image, XOf(chart, t), YOf(chart, 100), kRed), qPrintable(QStringLiteral("red at %1 s").arg(s)));
            QVERIFY2(Near(image, XOf(chart, t + 100), YOf(chart, 250), kBlue), qPrintable(QStringLiteral("blue at %1 s").arg(s)));
        }
        // Address 2 is drawn before and after its silence, at 10.2 s and 90.2 s.
        QVERIFY(Near(image, XOf(chart, kStart + 10200), YOf(chart, 150), kGreen));
        QVERIFY(Near(image, XOf(chart, kStart + 90200), YOf(chart, 150), kGreen));
        // The single 400 Hz frame must survive reduction as a visible spike.
        QVERIFY(Near(image, XOf(chart, kStart + 70100), YOf(chart, 400), kBlue));
        // 42..58 s lies inside the 40.5–60 s gap, keeping a second's margin from the last and
        // first drawn values of address 0.
        for (int s = 42; s <= 58; ++s) {
            const int x = static_cast<int>(std::lround(XOf(chart, kStart + s * 1000)));
            QVERIFY2(!ColumnHas(image, chart.plotArea, x, kRed), qPrintable(QStringLiteral("red in the gap at %1 s").arg(s)));
        }
        // 33..77 s lies inside the 30.2–80.2 s silence with a margin at each end. No green there
        // shows a long pause breaks the line even without a gap row.
        for (int s = 33; s <= 77; ++s) {
            const int x = static_cast<int>(std::lround(XOf(chart, kStart + s * 1000 + 200)));
            QVERIFY2(!ColumnHas(image, chart.plotArea, x, kGreen), qPrintable(QStringLiteral("green in the pause at %1 s").arg(s)));
        }
    }

    // --from, --to and --address leave the rest out of the picture and of its time axis.
    void filterNarrowsThePicture() {
        TrendFilter filter;
        // Only address 1 is read.
        filter.addresses = {false, true, false, false};
        filter.fromMs = kStart + 60000;
        filter.toMs = kStart + 80000;
        TrendData data(filter);
        QVERIFY(data.ReadFile(Path("fixture.csv")));
        // Rows at 60.1 s through 79.1 s fall inside the window; 80.1 s falls outside it.
        QCOMPARE(data.Points(), 20); // 60.1 s .. 79.1 s
        PlotOptions options;
        options.quantities = {TrendQuantity::Frequency};
        options.size = {800, 300};
        // The picture is given the same window, so its axis spans exactly 60..80 s.
        options.fromMs = filter.fromMs;
        options.toMs = filter.toMs;
        TrendPicture picture;
        const QImage image = RenderTrendImage(data, options, &picture);
        const ChartGeometry& chart = picture.charts[0];
        QCOMPARE(chart.fromMs, kStart + 60000);
        QCOMPARE(chart.toMs, kStart + 80000);
        QVERIFY(Near(image, XOf(chart, kStart + 70100), YOf(chart, 400), kBlue));
        // No column of the plot area holds address 0 or 2, which the filter left out.
        for (int x = static_cast<int>(chart.plotArea.left()); x < static_cast<int>(chart.plotArea.right()); ++x)
            QVERIFY(!ColumnHas(image, chart.plotArea, x, kRed) && !ColumnHas(image, chart.plotArea, x, kGreen));
    }

    // The axis carries the prefix the window's texts give its largest value.
    void axisUnits_data() {
        QTest::addColumn<double>("largest");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<double>("factor");
        QTest::newRow("hertz") << 292.96875 << "Hz" << "" << 1.0;
        QTest::newRow("kilohertz") << 25000.0 << "Hz" << "k" << 1e3;
        // These two rows pin where hertz give way to kilohertz, between 999 and 999.5.
        QTest::newRow("999 Hz shown as 999Hz") << 999.0 << "Hz" << "" << 1.0;
        QTest::newRow("just above 999 Hz shown in k") << 999.5 << "Hz" << "k" << 1e3;
        QTest::newRow("megahertz") << 1.11e6 << "Hz" << "M" << 1e6;
        QTest::newRow("milliseconds") << 0.0034133 << "s" << "m" << 1e-3;
        QTest::newRow("microseconds") << 8.53e-6 << "s" << "u" << 1e-6;
        QTest::newRow("volts") << 22.5 << "V" << "" << 1.0;
        QTest::newRow("millivolts") << 0.111 << "V" << "m" << 1e-3;
    }
    void axisUnits() {
        QFETCH(double, largest);
        QFETCH(QString, unit);
        QFETCH(QString, prefix);
        QFETCH(double, factor);
        const std::string text = unit.toStdString();
        // AxisUnitFor takes the unit as a std::string, hence the conversion above.
        const AxisUnit got = AxisUnitFor(largest, text);
        QCOMPARE(got.prefix, prefix);
        QCOMPARE(got.factor, factor);
    }

    // The time axis ticks at round moments: the smallest round step that keeps to the most
    // ticks asked for, its multiples inside the span, labels with milliseconds or the date only
    // where the step or the span needs them.
    void timeTicks_data() {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<int>("most");
        QTest::addColumn<qint64>("step");
        QTest::addColumn<QString>("first"); // the first tick's label
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("format");
        constexpr qint64 kSec = 1000;
        constexpr qint64 kMin = 60 * kSec;
        constexpr qint64 kHour = 60 * kMin;
        constexpr qint64 kDay = 24 * kHour;
        const qint64 start = kStart;
        const qint64 odd = start + kHour + 3 * kMin + 46619; // 11:03:46.619
        // A 2 ms span with a 1 ms step gives ticks at both ends and one between: 3.
        QTest::newRow("2.5 ms") << odd << odd + 2 << 7 << qint64{1} << "11:03:46.619" << 3 << "hh:mm:ss.zzz";
        // From 46.619 s to 47.519 s, step 200 ms: 46.8, 47.0, 47.2 and 47.4 s, so 4 ticks.
        QTest::newRow("0.9 s") << odd << odd + 900 << 7 << qint64{200} << "11:03:46.800" << 4 << "hh:mm:ss.zzz";
        // 10:00:00 to 10:00:09.001: a 1 s step would give 10 ticks, more than 7, so 2 s gives 0,
        // 2, 4, 6 and 8.
        QTest::newRow("9 s") << start << start + 9001 << 7 << 2 * kSec << "10:00:00" << 5 << "hh:mm:ss";
        QTest::newRow("40 s") << odd << odd + 40 * kSec << 7 << 10 * kSec << "11:03:50" << 4 << "hh:mm:ss";
        // 11:03:46.619 to 11:05:06.619: 10 s would give 8 ticks. 15 s gives 04:00, 04:15, 04:30,
        // 04:45 and 05:00.
        QTest::newRow("80 s: 15 s") << odd << odd + 80 * kSec << 7 << 15 * kSec << "11:04:00" << 5 << "hh:mm:ss";
        QTest::newRow("3 min: 30 s") << odd << odd + 3 * kMin << 7 << 30 * kSec << "11:04:00" << 6 << "hh:mm:ss";
        QTest::newRow("4.5 min") << odd << odd + 270 * kSec << 7 << kMin << "11:04:00" << 5 << "hh:mm:ss";
        QTest::newRow("1 h") << odd << odd + kHour << 7 << 10 * kMin << "11:10:00" << 6 << "hh:mm:ss";
        QTest::newRow("1.5 h: 15 min") << odd << odd + 90 * kMin << 7 << 15 * kMin << "11:15:00" << 6 << "hh:mm:ss";
        QTest::newRow("3 h: 30 min") << odd << odd + 3 * kHour << 7 << 30 * kMin << "11:30:00" << 6 << "hh:mm:ss";
        QTest::newRow("10 h: 2 h") << odd << odd + 10 * kHour << 7 << 2 * kHour << "12:00:00" << 5 << "hh:mm:ss";
        // With at most 5 ticks, 2 h would give 10:00 through 20:00, six ticks, so 3 h gives 12,
        // 15, 18 and 21.
        QTest::newRow("12 h: 3 h") << start << start + 12 * kHour - 1 << 5 << 3 * kHour << "12:00:00" << 4 << "hh:mm:ss";
        // 10:00 to the next 10:00 gives ticks at 12, 18, 00 and 06. The span crosses midnight, so
        // the labels carry the date.
        QTest::newRow("over midnight, with the date") << start << start + kDay << 7 << 6 * kHour
                                                       << "2026-12-15 12:00" << 4 << "yyyy-MM-dd hh:mm";
        QTest::newRow("3 days: 12 h") << odd << odd + 3 * kDay << 7 << 12 * kHour << "2026-12-15 12:00" << 6
                                      << "yyyy-MM-dd hh:mm";
        // Day-long steps use the date alone; the days from the 16th to the 22nd give 7 ticks.
        QTest::newRow("a week: days") << odd << odd + 7 * kDay << 7 << kDay << "2026-12-16" << 7 << "yyyy-MM-dd";
        QTest::newRow("a month: 5 days") << start << start + 30 * kDay << 7 << 5 * kDay << "2026-12-18" << 6 << "yyyy-MM-dd";
        QTest::newRow("a year: 50 days") << start << start + 365 * kDay << 7 << 50 * kDay << "2027-02-01" << 7
                                          << "yyyy-MM-dd";
        QTest::newRow("20 years: 2000 days") << start << start + 7305 * kDay << 7 << 2000 * kDay << "2030-03-27" << 4
                                             << "yyyy-MM-dd";
        // The whole range of years the reader accepts, still at most 7 ticks.
        QTest::newRow("years 0000 to 9999") << qint64{-62167219200000} << qint64{253402300799999} << 7 << 500000 * kDay
                                            << "0601-01-18" << 7 << "yyyy-MM-dd";
        // With one tick allowed, the step must exceed the 9 s span; 10 s leaves 11:03:50 as the
        // only multiple.
        QTest::newRow("one tick allowed") << odd << odd + 9 * kSec << 1 << 10 * kSec << "11:03:50" << 1 << "hh:mm:ss";
        // Negative times: −90 s is itself a multiple of 15 s, so the first tick falls on from. The
        // six ticks −90..−15 s are labelled on the day before 1970.
        QTest::newRow("before 1970, a tick on the first moment") << qint64{-90 * kSec} << qint64{-10 * kSec} << 7 << 15 * kSec << "23:58:30" << 6
                                     << "hh:mm:ss";
    }
    void timeTicks() {
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(int, most);
        QFETCH(qint64, step);
        QFETCH(QString, first);
        QFETCH(int, count);
        QFETCH(QString, format);
        const TimeTicks ticks = ChooseTimeTicks(from, to, most);
        QCOMPARE(ticks.stepMs, step);
        QCOMPARE(static_cast<int>(ticks.atMs.size()), count);
        QCOMPARE(ticks.format, format);
        // The first tick, formatted in UTC with the chosen format, must match the expected label.
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(ticks.atMs.front(), Qt::UTC).toString(format), first);
        for (std::size_t k = 0; k < ticks.atMs.size(); ++k) {
            // For negative multiples C++'s % still yields 0, so this check also holds before 1970.
            QCOMPARE(ticks.atMs[k] % step, qint64{0});
            QVERIFY(ticks.atMs[k] >= from && ticks.atMs[k] <= to);
            if (k > 0)
                QCOMPARE(ticks.atMs[k] - ticks.atMs[k - 1], step);
        }
        // A step before the first tick falls before from and a step after the last falls past to,
        // so every multiple in the span is present.
        QVERIFY(ticks.atMs.front() - step < from && ticks.atMs.back() + step > to); // no multiple left out
    }

    // The SVG is well-formed XML with the picture's size and the first scope's trace colour.
    void svgParses() {
        // --size sets the viewBox checked below. A run with any message on standard error fails.
        const Run run = Sig({Path("fixture.csv"), "--out", Path("trend.svg"), "--size", "900x600"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        QFile file(Path("trend.svg"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        bool root = false;
        bool red = false;
        while (!xml.atEnd()) {
            // Only start elements count. The first one must be the svg root.
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (!root) {
                QCOMPARE(xml.name(), QStringLiteral("svg"));
                QCOMPARE(xml.attributes().value("viewBox"), QStringLiteral("0 0 900 600"));
                root = true;
            }
            // Any element stroked in address 0's colour satisfies the check.
            red = red || xml.attributes().value("stroke") == QStringLiteral("#ff0000");
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(root);
        QVERIFY(red);
    }

    // Bad input: each fault named with its file and line or record; a picture of what could be
    // read, exit status 1 when something was skipped and 2 when nothing could be used.
    void badInput_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QStringList>("messages"); // "%1" stands for the file's path

        const QByteArray good = kHeader + Row(kStart, 0, 100) + Row(kStart + 1000, 0, 101) + Row(kStart + 2000, 0, 102);
        QTest::newRow("a good log") << good << 0 << true << QStringList{};
        // Exit status 2 and no output file: nothing in the input could be used.
        QTest::newRow("another header") << QByteArray("time,volts\n1,2\n") << 2 << false
            << QStringList{"%1: line 1 is not the header of a measurement log (time_utc,address,name,time_base,input_range,"
                           "T_s,f_Hz,Uavg_V,Urms_V,Upp_V) nor a frame capture file",
                           "nothing to draw: no file could be read"};
        QTest::newRow("empty file") << QByteArray() << 2 << false
                                    << QStringList{"%1: the file is empty", "nothing to draw: no file could be read"};
        QTest::newRow("only the header") << kHeader << 2 << false << QStringList{"nothing to draw: no measurements"};
        // left(40) ends the last row partway through, leaving the file without its final newline.
        QTest::newRow("torn last line") << good + Row(kStart + 3000, 0, 103).left(40) << 1 << true
                                        << QStringList{"%1: line 5: cut short (the file ends inside it): skipped"};
        QByteArray notANumber = good;
        // Replaces 101 in the f_Hz field of the second row with a letter O.
        notANumber.replace(",101,", ",1O1,");
        QTest::newRow("not a number") << notANumber << 1 << true
                                      << QStringList{"%1: line 3: f_Hz \"1O1\" is not a number: skipped"};
        QTest::newRow("too few fields") << good + "2026-12-15T10:00:05.000Z,0,x\n" << 1 << true
                                        << QStringList{"%1: line 5: 3 fields where a row has 10: skipped"};
        // This row is also earlier than the row before it. Only the parse error is expected, so a
        // row skipped for its time is not checked for order.
        QTest::newRow("not a time") << good + Row(kStart, 0, 1).replace("T10:", "X10:") << 1 << true
                                    << QStringList{"%1: line 5: \"2026-12-15X10:00:00.000Z\" is not a UTC time such as "
                                                   "2026-12-15T10:00:00.123Z: skipped"};
        QTest::newRow("no such date") << good + Row(kStart + 5000, 0, 1).replace("2026-12-15", "2026-02-31") << 1 << true
                                      << QStringList{"%1: line 5: \"2026-02-31T10:00:05.000Z\" is not a UTC time such as "
                                                     "2026-12-15T10:00:00.123Z: skipped"};
        // Address 7 is outside 0..3 and is not the gap marker either.
        QTest::newRow("address 7") << good + Row(kStart + 5000, 7, 1) << 1 << true
                                   << QStringList{"%1: line 5: address \"7\" is not 0..3 or gap: skipped"};
        // An out-of-order row is reported but kept, yet the status is still 1.
        QTest::newRow("times out of order") << good + Row(kStart + 500, 0, 100) << 1 << true
            << QStringList{"%1: line 5: its time 2026-12-15T10:00:00.500Z is earlier than the line before "
                           "(2026-12-15T10:00:02.000Z); it is drawn at its time"};
        QByteArray name = kHeader + Row(kStart, 0, 100, "\"two\nlines\"") + Row(kStart + 1000, 0, 1).replace(",1,", ",x,");
        QTest::newRow("a name over two lines counts both") << name << 1 << true
                                                           << QStringList{"%1: line 4: T_s \"x\" is not a number: skipped"};
        QByteArray damaged = CaptureOfThree();
        // The offset of the second record: the header plus one whole record.
        const int second = static_cast<int>(kCaptureHeaderSize + kCaptureRecordOverhead + kFrameSize);
        // Flipping one bit 300 bytes into the second record must cost that record alone.
        damaged[second + 300] = static_cast<char>(damaged[second + 300] ^ 1);
        QTest::newRow("a damaged capture record") << damaged << 1 << true
            << QStringList{"%1: 564 bytes at offset " + QString::number(second) + " are not a whole record: ignored"};
        QByteArray header = CaptureOfThree();
        // Byte 10 is where the message below shows the header's size field is read.
        header[10] = 8;
        QTest::newRow("a damaged capture header") << header << 1 << true
            << QStringList{"%1: the file header is damaged: its size field reads 8 where it must be 16; the records are "
                           "looked for from byte 16 on"};
        // The byte at offset 8 is set to 2, which the expected message reports as the file's
        // version. Exit status 2 follows because the only file cannot be read.
        QTest::newRow("a capture of another version") << CaptureHeaderBytes().replace(8, 1, "\x02") << 2 << false
            << QStringList{"%1: a frame capture file of version 2, which this program cannot read",
                           "nothing to draw: no file could be read"};
    }
    void badInput() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, exitCode);
        QFETCH(bool, picture);
        QFETCH(QStringList, messages);
        // Capture bytes are written to this .csv path too: the reader goes by the content, not the
        // extension.
        const QString input = Path("input.csv");
        const QString output = Path("bad.png");
        WriteAll(input, bytes);
        // Removing the output from an earlier row makes its existence reflect this run only.
        QFile::remove(output);
        const Run run = Sig({input, "--out", output});
        QString expected;
        for (const QString& message : messages)
            expected += QStringLiteral("zorvel-sig: ") + QString(message).replace(QStringLiteral("%1"), input) + '\n';
        QCOMPARE(run.err, expected);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(QFile::exists(output), picture);
    }

    // Input built to exhaust memory: a name longer than any signal name, a line of millions of
    // fields, impossible frame times. Each is named and skipped, the rest drawn, all within an
    // address space of 512 MB.
    void hostileInput_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("messages"); // "%1" stands for the file's path

        const QByteArray good = kHeader + Row(kStart, 0, 100) + Row(kStart + 1000, 0, 101);
        // 100000 characters, above the 65536 the expected message gives as the limit for a name.
        const QByteArray longName(100000, 'N');
        QTest::newRow("a name of 100000 characters") << good + Row(kStart + 2000, 0, 102, longName.constData())
            << QStringList{"%1: line 4: its name has 100000 characters, more than a signal name can have (65536): skipped"};
        QByteArray fields;
        // 15,000,000 copies of "1," give 30,000,000 bytes. The last comma becomes the newline,
        // leaving 29,999,999 bytes in 15,000,000 fields.
        for (int k = 0; k < 15000000; ++k)
            fields += "1,";
        fields[fields.size() - 1] = '\n';
        QTest::newRow("a line of 30 MB of short fields") << good + fields + Row(kStart + 3000, 0, 103)
            << QStringList{"%1: line 4: 29999999 bytes in 15000000 fields, more than a row can hold (197632 bytes): skipped"};
        // The last 100000 bytes hold 50000 fields, under the 197632-byte limit, so this row is
        // rejected for its field count instead.
        QTest::newRow("a line of 50000 fields") << good + fields.right(100000) + Row(kStart + 3000, 0, 103)
            << QStringList{"%1: line 4: 50000 fields where a row has 10: skipped"};

        const ChannelRecord wave = [] {
            ChannelRecord record;
            record.SetTimeBase(10);
            record.SetInputRange(3);
            return record;
        }();
        const std::span<const std::uint8_t> frame(wave.bytes.data(), kFrameSize);
        // 2^62 ms lies far outside the years 0000 to 9999 in either direction.
        const std::int64_t huge = std::int64_t{1} << 62;
        const qsizetype recordSize = static_cast<qsizetype>(kCaptureRecordOverhead + kFrameSize);
        // Good, −2^62, 2^62, good: the two impossible records sit between readable ones, at
        // offsets of one and two records past the header.
        const QByteArray capture = CaptureHeaderBytes() + CaptureRecordBytes(kStart, 0, frame) +
                                   CaptureRecordBytes(-huge, 1, frame) + CaptureRecordBytes(huge, 1, frame) +
                                   CaptureRecordBytes(kStart + 1000, 0, frame);
        const auto impossible = [](qsizetype offset, std::int64_t time) {
            // .arg() binds to the second literal only, so the leading "%1" survives for
            // hostileInput to replace with the path.
            return QStringLiteral("%1: the record at offset ") + QString::number(offset) +
                   QStringLiteral(" has the time %1 ms from 1970, outside the years 0000 to 9999: skipped").arg(time);
        };
        QTest::newRow("capture times of -2^62 and 2^62") << capture
            << QStringList{impossible(kCaptureHeaderSize + recordSize, -huge),
                           impossible(kCaptureHeaderSize + 2 * recordSize, huge)};
    }
    void hostileInput() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, messages);
        // Without an address-space limit these inputs would not show whether memory grows with
        // them.
        if (!kAddressLimitsWork)
            QSKIP("no address-space limit under AddressSanitizer");
        const QString input = Path("hostile.csv");
        const QString output = Path("hostile.png");
        WriteAll(input, bytes);
        QFile::remove(output);
        // 512 << 20 bytes is the 512 MB limit the comment above names.
        const Run run = Sig({input, "--out", output}, rlim_t{512} << 20);
        QString expected;
        for (const QString& message : messages)
            expected += QStringLiteral("zorvel-sig: ") + QString(message).replace(QStringLiteral("%1"), input) + '\n';
        QCOMPARE(run.err, expected);
        // Each row skips something and draws the rest, so status 1 and a picture every time.
        QCOMPARE(run.exitCode, 1);
        QVERIFY(QFile::exists(output));
    }

    // A quantity named many times is drawn once: the picture has one chart's default height,
    // not one per mention.
    void quantityNamedTwiceIsDrawnOnce() {
        if (!kAddressLimitsWork)
            QSKIP("no address-space limit under AddressSanitizer");
        QStringList names;
        // 400 names alternating between two quantities, 200 mentions of each.
        for (int k = 0; k < 400; ++k)
            names << (k % 2 == 0 ? "f_Hz" : "Upp_V");
        const QString output = Path("twice.png");
        // Run under 512 MB, so a layout that grew per mention would fail here.
        const Run run = Sig({Path("fixture.csv"), "--out", output, "--quantity", names.join(',')}, rlim_t{512} << 20);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        // The size expected when no --size is given.
        QCOMPARE(QImage(output).size(), QSize(1200, 500));
    }

    // One unusable file among good ones: the others are drawn, and the status says something
    // was left out.
    void oneUnusableFileAmongOthers() {
        // A file whose first line is no header, among valid inputs.
        WriteAll(Path("other.txt"), "shopping list\n");
        // One readable log, one unreadable file and one missing file.
        const Run run = Sig({Path("fixture.csv"), Path("other.txt"), Path("missing.csv"), "--out", Path("mixed.png")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(QFile::exists(Path("mixed.png")));
        QVERIFY2(run.err.contains(Path("other.txt") + ": line 1 is not the header"), qPrintable(run.err));
        // A missing file is reported with the system's error text after its path.
        QVERIFY2(run.err.contains(Path("missing.csv") + ": No such file or directory"), qPrintable(run.err));
    }

    void arguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const QString csv = Path("fixture.csv");
        const QString out = Path("a.png");
        QTest::newRow("no output") << QStringList{csv} << "plot needs --out OUT.png or --out OUT.svg";
        QTest::newRow("no file") << QStringList{"--out", out} << "plot needs at least one file";
        QTest::newRow("jpeg") << QStringList{csv, "--out", Path("a.jpg")} << QStringLiteral("--out names a .png or .svg file, not \"%1\"").arg(Path("a.jpg"));
        QTest::newRow("quantity") << QStringList{csv, "--out", out, "--quantity", "f_Hz,Vpp"}
                                  << "--quantity takes T_s, f_Hz, Uavg_V, Urms_V and Upp_V, not \"Vpp\"";
        QTest::newRow("address") << QStringList{csv, "--out", out, "--address", "4"} << "--address takes addresses 0..3, not \"4\"";
        QTest::newRow("size") << QStringList{csv, "--out", out, "--size", "100x100"}
                              << "--size takes WxH, each 200..8000 pixels, not \"100x100\"";
        QTest::newRow("time") << QStringList{csv, "--out", out, "--from", "yesterday"}
                              << "--from takes a UTC time such as 2026-12-15T10:00:00Z, not \"yesterday\"";
        // Dates and times of day that do not exist, which would otherwise stand for another moment.
        QTest::newRow("february 31") << QStringList{csv, "--out", out, "--from", "2026-02-31T00:00:00Z"}
                                     << "--from takes a UTC time such as 2026-12-15T10:00:00Z, not \"2026-02-31T00:00:00Z\"";
        // 2100 is divisible by 100 but not by 400, so it has no February 29.
        QTest::newRow("february 29 of 2100") << QStringList{csv, "--out", out, "--to", "2100-02-29T00:00:00Z"}
                                             << "--to takes a UTC time such as 2026-12-15T10:00:00Z, not \"2100-02-29T00:00:00Z\"";
        QTest::newRow("month 13") << QStringList{csv, "--out", out, "--from", "2026-13-01T00:00:00Z"}
                                  << "--from takes a UTC time such as 2026-12-15T10:00:00Z, not \"2026-13-01T00:00:00Z\"";
        QTest::newRow("hour 24") << QStringList{csv, "--out", out, "--to", "2026-12-15T24:00:00Z"}
                                 << "--to takes a UTC time such as 2026-12-15T10:00:00Z, not \"2026-12-15T24:00:00Z\"";
        QTest::newRow("minute 60") << QStringList{csv, "--out", out, "--from", "2026-12-15T23:60:00.000Z"}
                                   << "--from takes a UTC time such as 2026-12-15T10:00:00Z, not \"2026-12-15T23:60:00.000Z\"";
        QTest::newRow("order") << QStringList{csv, "--out", out, "--from", "2026-12-15T11:00:00Z", "--to", "2026-12-15T10:00:00Z"}
                               << "--to must come after --from";
        // --out at the end of the list has no value after it.
        QTest::newRow("value missing") << QStringList{csv, "--out"} << "--out needs a value";
    }
    void arguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Run run = Sig(arguments);
        // Every argument error gives status 2, one message and a pointer to --help.
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, QStringLiteral("zorvel-sig: %1 (try zorvel-sig plot --help)\n").arg(message));
        // No test writes a.png, so its absence shows no picture was made after an argument error.
        QVERIFY(!QFile::exists(Path("a.png")));
    }
};

// Creates the application object before initTestCase, which applicationDirPath needs there.
QTEST_MAIN(TestTrendPlot)
#include "tst_TrendPlot.moc"
