// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/JsonNumber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <cfloat>
#include <cmath>
#include <limits>

// The measured values in the JSON of the page, the trend and the broker, as the text they become.
class TestJsonNumber : public QObject {
    Q_OBJECT
private slots:
    void text_data();
    void text();
};

namespace {
// Wraps the value in a one-element array because a QJsonDocument holds only an array or object at
// its top; compact output then gives texts such as "[5]" with no spaces.
QByteArray Written(const QJsonValue& value) { return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact); }
} // namespace

void TestJsonNumber::text_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");

    // No value, or none JSON can hold: null, never a text that is not JSON.
    QTest::newRow("no value") << false << 0.0 << QByteArray("[null]");
    // NaN and both infinities have no JSON number form, so each of these rows expects the same
    // null as an absent value.
    QTest::newRow("NaN") << true << std::numeric_limits<double>::quiet_NaN() << QByteArray("[null]");
    QTest::newRow("+inf") << true << std::numeric_limits<double>::infinity() << QByteArray("[null]");
    QTest::newRow("-inf") << true << -std::numeric_limits<double>::infinity() << QByteArray("[null]");

    QTest::newRow("zero") << true << 0.0 << QByteArray("[0]");
    // -0.0 compares equal to 0.0, so the read-back check in text() passes although the sign is
    // dropped.
    QTest::newRow("-0 as 0") << true << -0.0 << QByteArray("[0]");
    QTest::newRow("an integer") << true << 5.0 << QByteArray("[5]");
    QTest::newRow("a negative integer") << true << -7.0 << QByteArray("[-7]");
    // 2^53 is expected written whole, without an exponent, and it reads back exactly.
    QTest::newRow("2^53") << true << 9007199254740992.0 << QByteArray("[9007199254740992]");
    QTest::newRow("1e20") << true << 1e20 << QByteArray("[1e+20]");
    QTest::newRow("1e-300") << true << 1e-300 << QByteArray("[1e-300]");
    QTest::newRow("-1e-300") << true << -1e-300 << QByteArray("[-1e-300]");
    QTest::newRow("the smallest subnormal") << true << 5e-324 << QByteArray("[5e-324]");
    QTest::newRow("the largest") << true << DBL_MAX << QByteArray("[1.7976931348623157e+308]");
    QTest::newRow("0.1, shortest") << true << 0.1 << QByteArray("[0.1]");
    // 1/3 needs sixteen significant digits to read back as the same double, so a shorter text
    // would fail the read-back check.
    QTest::newRow("1/3, all digits") << true << 1.0 / 3.0 << QByteArray("[0.3333333333333333]");
    QTest::newRow("a frequency") << true << 292.96875 << QByteArray("[292.96875]");
}

void TestJsonNumber::text() {
    QFETCH(bool, present);
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    // An absent value is passed as std::nullopt and the value column is ignored, which is why the
    // "no value" row carries 0.0.
    const QByteArray written = Written(JsonNumber(present ? std::optional<double>(value) : std::nullopt));
    QCOMPARE(written, text);
    // A finite value reads back as the same double.
    if (present && std::isfinite(value))
        QVERIFY(QJsonDocument::fromJson(written).array().at(0).toDouble() == value);
}

QTEST_APPLESS_MAIN(TestJsonNumber)
#include "tst_JsonNumber.moc"
