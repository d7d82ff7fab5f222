// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/UtcTime.h"

#include <QTest>

#include <limits>

// The calendar of the logs' and the tools' times: every text a tool takes, read and written back.
class TestUtcTime : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void outsideTheCalendar_data();
    void outsideTheCalendar();
};

// Each row gives the text, whether ParseUtcTime must accept it and, for accepted ones only, the
// milliseconds since 1970; the 0 in invalid rows is never read.
void TestUtcTime::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("ms");

    QTest::newRow("the epoch") << "1970-01-01T00:00:00Z" << true << qint64{0};
    QTest::newRow("the epoch with milliseconds") << "1970-01-01T00:00:00.000Z" << true << qint64{0};
    // One millisecond before the epoch must give -1, so times before 1970 are negative counts, not
    // errors.
    QTest::newRow("just before the epoch") << "1969-12-31T23:59:59.999Z" << true << qint64{-1};
    // 2026-12-15T10:00:00Z is 1797328800000 ms; the .123 adds 123.
    QTest::newRow("ten in the morning") << "2026-12-15T10:00:00.123Z" << true << qint64{1797328800123};
    QTest::newRow("end of the year") << "2026-12-31T23:59:59.999Z" << true << qint64{1798761599999};
    QTest::newRow("end of a leap day") << "2024-02-29T23:59:59.999Z" << true << qint64{1709251199999};
    // 2000 is divisible by 400, so it has a February 29 although it is a hundredth year.
    QTest::newRow("leap day of a 400th year") << "2000-02-29T00:00:00Z" << true << qint64{951782400000};
    // Year 0 counts as a leap year, so the calendar is carried back past year 1 without a gap.
    QTest::newRow("year 0, a leap year") << "0000-01-01T00:00:00Z" << true << qint64{-62167219200000};
    // The largest value a four-digit year can write, and it must still parse.
    QTest::newRow("the last 4-digit moment") << "9999-12-31T23:59:59.999Z" << true << qint64{253402300799999};

    // Dates and times of day that do not exist.
    QTest::newRow("february 31") << "2026-02-31T00:00:00Z" << false << qint64{0};
    // 2026 is not divisible by 4, so February has 28 days.
    QTest::newRow("february 29 of a common year") << "2026-02-29T12:00:00Z" << false << qint64{0};
    // 2100 is divisible by 100 but not by 400, so it is a common year.
    QTest::newRow("february 29 of a 100th year") << "2100-02-29T00:00:00Z" << false << qint64{0};
    QTest::newRow("april 31") << "2026-04-31T00:00:00Z" << false << qint64{0};
    QTest::newRow("month 13") << "2026-13-01T00:00:00Z" << false << qint64{0};
    QTest::newRow("month 0") << "2026-00-10T00:00:00Z" << false << qint64{0};
    QTest::newRow("day 0") << "2026-12-00T00:00:00Z" << false << qint64{0};
    QTest::newRow("day 32") << "2026-01-32T00:00:00Z" << false << qint64{0};
    QTest::newRow("hour 24") << "2026-12-15T24:00:00Z" << false << qint64{0};
    QTest::newRow("minute 60") << "2026-12-15T23:60:00Z" << false << qint64{0};
    // Second 60 is refused, so a leap second cannot be written in this form.
    QTest::newRow("a leap second") << "2016-12-31T23:59:60Z" << false << qint64{0};

    // Other forms than the logs'.
    QTest::newRow("empty") << "" << false << qint64{0};
    QTest::newRow("no zone") << "2026-12-15T10:00:00" << false << qint64{0};
    QTest::newRow("an offset") << "2026-12-15T10:00:00+01:00" << false << qint64{0};
    QTest::newRow("a space for T") << "2026-12-15 10:00:00Z" << false << qint64{0};
    QTest::newRow("lower-case t") << "2026-12-15t10:00:00Z" << false << qint64{0};
    // The fraction has either three digits or none; two are refused.
    QTest::newRow("two digits of milliseconds") << "2026-12-15T10:00:00.12Z" << false << qint64{0};
    QTest::newRow("a comma for the point") << "2026-12-15T10:00:00,123Z" << false << qint64{0};
    QTest::newRow("a one-digit month") << "2026-1-15T10:00:00.000Z" << false << qint64{0};
    QTest::newRow("a sign in a field") << "2026-+1-15T10:00:00Z" << false << qint64{0};
    // A sign before the year is refused, so no negative year can be parsed.
    QTest::newRow("a negative year") << "-026-12-15T10:00:00Z" << false << qint64{0};
    QTest::newRow("a date only") << "2026-12-15" << false << qint64{0};
}

void TestUtcTime::parse() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, ms);
    const std::optional<std::int64_t> parsed = ParseUtcTime(text.toStdString());
    // Acceptance must match the row; rejected rows stop here.
    QCOMPARE(parsed.has_value(), valid);
    if (!valid)
        return;
    QCOMPARE(*parsed, ms);
    // Written back as the CSV writes it: always with milliseconds.
    const QString withMs = text.size() == 20 ? text.left(19) + QStringLiteral(".000Z") : text;
    QCOMPARE(QString::fromStdString(UtcTimeText(ms)), withMs);
}

// The rows mark the edges of the calendar UtcTimeText can write, from year -32767 to 32767; one
// millisecond past either edge, and the limits of qint64, must come out as a plain count.
void TestUtcTime::outsideTheCalendar_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("the first day of the calendar") << qint64{-1096193779200000} << "-32767-01-01T00:00:00.000Z";
    QTest::newRow("the last moment of the calendar") << qint64{971890963199999} << "32767-12-31T23:59:59.999Z";
    QTest::newRow("a millisecond before it") << qint64{-1096193779200001} << "-1096193779200001 ms since 1970";
    QTest::newRow("a millisecond after it") << qint64{971890963200000} << "971890963200000 ms since 1970";
    // Both extremes of qint64 have to be written as digits without the conversion overflowing.
    QTest::newRow("the largest") << std::numeric_limits<qint64>::max() << "9223372036854775807 ms since 1970";
    QTest::newRow("the smallest") << std::numeric_limits<qint64>::min() << "-9223372036854775808 ms since 1970";
}

// A damaged capture file's time is written as a number, never as another date.
void TestUtcTime::outsideTheCalendar() {
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(UtcTimeText(ms)), text);
    // No text from these rows may parse back: ParseUtcTime takes only four-digit years without a
    // sign, so even the edge dates are refused.
    QVERIFY(!ParseUtcTime(text.toStdString()));
}

// QTEST_APPLESS_MAIN creates no QApplication; these tests use no GUI or event loop.
QTEST_APPLESS_MAIN(TestUtcTime)
#include "tst_UtcTime.moc"
