// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis window's decisions without the window: cursor readouts, the cursors' limits and
// keys, the records math takes, the table against MeasureTrace, its CSV text and the exports'
// files and dialogs.
#include "measure/FormatValue.h"
#include "panel/AnalysisModel.h"
#include "panel/SignalCommands.h"
#include "testing/WindowFakes.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <numbers>

namespace {

// A record on time base timeBase and input range 3 whose samples come from shape(i), around the
// zero line at 128.
template <typename Shape>
ChannelRecord MakeRecord(Shape shape, std::uint8_t timeBase = 5) {
    ChannelRecord record;
    record.SetTimeBase(timeBase);
    record.SetInputRange(3);
    record.SetZeroPosition(128);
    record.SetHorizontalScale(128);
    // Each of the kSampleCount samples is shape(i) rounded to the nearest count and clamped into
    // 1..254. For example, 128 + 80 = 208 is kept as it is, while a shape value of 300 would be
    // stored as 254.
    for (std::size_t i = 0; i < kSampleCount; ++i)
        record.Samples()[i] = static_cast<std::uint8_t>(std::clamp(std::lround(shape(static_cast<double>(i))), 1L, 254L));
    return record;
}

// Period and amplitude are in samples and counts. With the defaults, i = 16 gives 128 +
// 80·sin(π/2) = 208 and i = 48 gives 48, so the wave spans 48..208 and repeats every 64 samples.
ChannelRecord SineRecord(double period = 64.0, double amplitude = 80.0, std::uint8_t timeBase = 5) {
    return MakeRecord(
        [=](double i) { return 128.0 + amplitude * std::sin(2.0 * std::numbers::pi * i / period); }, timeBase);
}

// Every sample sits at 150, which is 22 counts above the zero line. The trace therefore has an
// offset but no edge and no AC part.
ChannelRecord FlatRecord() {
    return MakeRecord([](double) { return 150.0; });
}

// Each pair puts a record into the slot with that index, and every other slot keeps what a default
// PanelState holds. If an index is listed twice, the later record overwrites the earlier one.
PanelState StateWith(std::initializer_list<std::pair<int, ChannelRecord>> filled) {
    PanelState state;
    for (const auto& [slot, record] : filled)
        state.Slots[static_cast<std::size_t>(slot)] = record;
    return state;
}

} // namespace

// ChannelRecord has to be a registered metatype so that it can be a QTest data column and be read
// with QFETCH.
Q_DECLARE_METATYPE(ChannelRecord)

class TestAnalysisModel : public QObject {
    Q_OBJECT
private slots:
    void cursorReadout_data();
    void cursorReadout();
    void cursorsStayInsideTheirSpan();
    void keysMoveTheActiveCursorByOneStep_data();
    void keysMoveTheActiveCursorByOneStep();
    void refitKeepsTheUsersCursors();
    void valueTexts_data();
    void valueTexts();
    void tableFollowsMeasureTrace_data();
    void tableFollowsMeasureTrace();
    void csvAgreesWithTheJsonEntry_data();
    void csvAgreesWithTheJsonEntry();
    void withoutASelectedScopeEveryRowGivesTheReason();
    void mathTakesItsRecords_data();
    void mathTakesItsRecords();
    void scopeBIsTheNextPresentScopeUnlessChosen();
    void csvText();
    void atomicWrite();
    void exportDialogsLeaveTheSignalDialogAlone();
    void axisScale_data();
    void axisScale();
};

// Worked first row: ΔT = 3.5 ms − 1 ms = 2.5 ms, so 1/ΔT = 400 Hz, and ΔU = 2.5 − (−1) = 3.5 V.
// Each text uses three significant digits, so 0.0390625 V appears as 39.1mV.
void TestAnalysisModel::cursorReadout_data() {
    QTest::addColumn<double>("t1");
    QTest::addColumn<double>("t2");
    QTest::addColumn<double>("u1");
    QTest::addColumn<double>("u2");
    QTest::addColumn<QString>("deltaT");
    QTest::addColumn<QString>("inverse");
    QTest::addColumn<QString>("deltaU");

    QTest::newRow("one period of 400 Hz") << 1e-3 << 3.5e-3 << -1.0 << 2.5 << "2.50ms" << "400Hz" << "3.50V";
    // A negative ΔT of −2 ms is still shown with its sign, but 1/ΔT is shown as the positive
    // 500Hz.
    QTest::newRow("T2 left of T1: 1/ΔT stays positive") << 3e-3 << 1e-3 << 2.0 << 0.5 << "-2.00ms" << "500Hz"
                                                          << "-1.50V";
    // With both T cursors on the same time, ΔT is zero and 1/ΔT has no value, so its line shows
    // "-".
    QTest::newRow("cursors on one another") << 2e-3 << 2e-3 << 1.0 << 1.0 << "0s" << "-" << "0V";
    QTest::newRow("one sample at 1 MS/s") << 0.0 << 1e-6 << 0.0 << 0.0390625 << "1.00us" << "1.00MHz" << "39.1mV";
    QTest::newRow("seconds and kilohertz") << 0.0 << 0.25e-3 << -0.02 << -0.01 << "250us" << "4.00kHz" << "10.0mV";
}

void TestAnalysisModel::cursorReadout() {
    QFETCH(double, t1);
    QFETCH(double, t2);
    QFETCH(double, u1);
    QFETCH(double, u2);
    QFETCH(QString, deltaT);
    QFETCH(QString, inverse);
    QFETCH(QString, deltaU);

    // The brace list fills the positions in the order t1, t2, u1, u2.
    const CursorReadout readout = ReadCursors({t1, t2, u1, u2});
    QCOMPARE(readout.deltaT, t2 - t1);
    QCOMPARE(readout.deltaU, u2 - u1);
    // 1/ΔT has a value exactly when the two time cursors differ.
    QCOMPARE(readout.inverseDeltaT.has_value(), t1 != t2);
    const std::vector<ReadoutLine> lines = CursorReadoutLines(readout);
    QStringList labels;
    for (const ReadoutLine& line : lines)
        labels << line.label;
    // The seven lines always come in this order. The indices below depend on it: 0 is T1, 2 is ΔT,
    // 3 is 1/ΔT, 5 is U2 and 6 is ΔU.
    QCOMPARE(labels, QStringList({"T1", "T2", "ΔT", "1/ΔT", "U1", "U2", "ΔU"}));
    // T1 and U2 are checked against FormatValue itself rather than a fixed string, so their text
    // must match it exactly.
    QCOMPARE(lines[0].text, QString::fromStdString(FormatValue(t1, "s")));
    QCOMPARE(lines[2].text, deltaT);
    QCOMPARE(lines[3].text, inverse);
    QCOMPARE(lines[5].text, QString::fromStdString(FormatValue(u2, "V")));
    QCOMPARE(lines[6].text, deltaU);
}

void TestAnalysisModel::cursorsStayInsideTheirSpan() {
    AnalysisCursors cursors;
    // The arguments are a 10 ms span, 20 µs per sample, −2..3 V and 40 mV per count. Fit places T1
    // and T2 at a quarter and three quarters of the span.
    cursors.Fit(10e-3, 20e-6, -2.0, 3.0, 0.04);
    QCOMPARE(cursors.Positions().t1, 2.5e-3);
    QCOMPARE(cursors.Positions().t2, 7.5e-3);

    // Set clamps to the span's ends. −1 s becomes 0, and 1 s becomes 10 ms.
    cursors.Set(Cursor::T1, -1.0);
    QCOMPARE(cursors.Positions().t1, 0.0);
    cursors.Set(Cursor::T2, 1.0);
    QCOMPARE(cursors.Positions().t2, 10e-3);
    // The volt cursors are clamped the same way: −50 V becomes −2 V and 50 V becomes 3 V.
    cursors.Set(Cursor::U1, -50.0);
    QCOMPARE(cursors.Positions().u1, -2.0);
    cursors.Set(Cursor::U2, 50.0);
    QCOMPARE(cursors.Positions().u2, 3.0);
    // Set also makes the cursor it moves the active one, so U2, the last one set, is active here.
    QCOMPARE(cursors.Active(), Cursor::U2);
    // A point off the chart's scale moves nothing.
    cursors.Set(Cursor::U2, std::nan(""));
    QCOMPARE(cursors.Positions().u2, 3.0);
    // Infinity is ignored rather than clamped: a clamp would have put T1 at 10 ms, but it stays at
    // 0.
    cursors.Set(Cursor::T1, std::numeric_limits<double>::infinity());
    QCOMPARE(cursors.Positions().t1, 0.0);
    // The keys stop at the ends too.
    cursors.SetActive(Cursor::T2);
    // From 10 ms, ten steps of 20 µs would reach 10.2 ms, so the cursor stops at the 10 ms end.
    cursors.Move(10);
    QCOMPARE(cursors.Positions().t2, 10e-3);
}

void TestAnalysisModel::keysMoveTheActiveCursorByOneStep_data() {
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("steps");
    QTest::addColumn<double>("expected");

    // Span 0..10 ms, one sample 20 us; -2..3 V, one count 40 mV; T1 at 2.5 ms, U1 at 0.5 V.
    QTest::newRow("T1 right") << int(Cursor::T1) << 1 << 2.52e-3;
    QTest::newRow("T1 ten left") << int(Cursor::T1) << -10 << 2.3e-3;
    // U1 up gives 0.5 + 0.04 = 0.54 V, and ten steps down give 0.5 − 0.4 = 0.1 V.
    QTest::newRow("U1 up") << int(Cursor::U1) << 1 << 0.54;
    QTest::newRow("U1 ten down") << int(Cursor::U1) << -10 << 0.1;
}

void TestAnalysisModel::keysMoveTheActiveCursorByOneStep() {
    QFETCH(int, cursor);
    QFETCH(int, steps);
    QFETCH(double, expected);

    AnalysisCursors cursors;
    cursors.Fit(10e-3, 20e-6, -2.0, 3.0, 0.04);
    // Set makes U1 active, so SetActive has to come after it to pick the row's cursor before Move.
    cursors.Set(Cursor::U1, 0.5);
    cursors.SetActive(static_cast<Cursor>(cursor));
    cursors.Move(steps);
    // The step sums are floating point, for example 2.5e-3 + 20e-6, so the result is compared
    // within 1e-12 rather than exactly.
    QVERIFY(std::abs(cursors.Position(static_cast<Cursor>(cursor)) - expected) < 1e-12);
    // The other cursors stay.
    QCOMPARE(cursors.Positions().t2, 7.5e-3);
    QCOMPARE(cursors.Positions().u2, 3.0);
}

void TestAnalysisModel::refitKeepsTheUsersCursors() {
    AnalysisCursors cursors;
    cursors.Fit(10e-3, 20e-6, -2.0, 3.0, 0.04);
    cursors.Set(Cursor::T1, 4e-3);
    cursors.Set(Cursor::U1, 1.0);
    cursors.SetActive(Cursor::U1);
    // Fitting a wider record keeps the positions the user set and keeps the active cursor, instead
    // of putting the cursors back at their quarters.
    cursors.Fit(20e-3, 40e-6, -4.0, 4.0, 0.08);
    QCOMPARE(cursors.Positions().t1, 4e-3);
    QCOMPARE(cursors.Positions().u1, 1.0);
    QCOMPARE(cursors.Active(), Cursor::U1);
    // A shorter record pulls them in.
    cursors.Fit(2e-3, 4e-6, 0.0, 0.5, 0.01);
    QCOMPARE(cursors.Positions().t1, 2e-3);
    QCOMPARE(cursors.Positions().u1, 0.5);
    QCOMPARE(cursors.Positions().u2, 0.5);
}

void TestAnalysisModel::valueTexts_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("expected");

    // Volts, seconds and hertz take an SI prefix and three significant digits, so 1234.5 Hz
    // becomes 1.23kHz.
    QTest::newRow("volts") << 4.6875 << "V" << "4.69V";
    QTest::newRow("seconds") << 0.0034133333 << "s" << "3.41ms";
    QTest::newRow("hertz") << 1234.5 << "Hz" << "1.23kHz";
    // An empty unit marks a fraction, which is shown as a per cent with one decimal: 0.25 becomes
    // 25.0 % and 0.0042 becomes 0.4 %.
    QTest::newRow("duty as per cent") << 0.25 << "" << "25.0 %";
    QTest::newRow("small overshoot") << 0.0042 << "" << "0.4 %";
    // "ratio" shows the bare number with two decimals, so √2 becomes 1.41.
    QTest::newRow("crest factor") << std::sqrt(2.0) << "ratio" << "1.41";
    // dBV keeps one decimal and a space, and never takes a prefix: 0.05 becomes 0.1 dBV, not a
    // milli value.
    QTest::newRow("level") << -6.0206 << "dBV" << "-6.0 dBV";
    QTest::newRow("small level keeps no prefix") << 0.05 << "dBV" << "0.1 dBV";
}

void TestAnalysisModel::valueTexts() {
    QFETCH(double, value);
    QFETCH(QString, unit);
    QFETCH(QString, expected);
    QCOMPARE(FormatAnalysisValue(value, unit), expected);
}

void TestAnalysisModel::tableFollowsMeasureTrace_data() {
    QTest::addColumn<ChannelRecord>("record");
    QTest::addColumn<int>("window");

    QTest::newRow("sine, Hann") << SineRecord() << int(SpectrumWindow::Hann);
    QTest::newRow("sine, flat top") << SineRecord() << int(SpectrumWindow::FlatTop);
    // The square wave is at 200 for the first 20 of every 50 samples and at 60 for the rest. That
    // gives a period of 50 samples with 40 % of it high.
    QTest::newRow("square, rectangular")
        << MakeRecord([](double i) { return std::fmod(i, 50.0) < 20.0 ? 200.0 : 60.0; }) << int(SpectrumWindow::Rectangular);
    QTest::newRow("flat line: no edge") << FlatRecord() << int(SpectrumWindow::Hann);
}

void TestAnalysisModel::tableFollowsMeasureTrace() {
    QFETCH(ChannelRecord, record);
    QFETCH(int, window);

    // Slot 2 is the record the model must analyse. It is named "Scope 3" below because scopes are
    // numbered from one.
    PanelState state = StateWith({{2, record}});
    state.SelectedChannel = 2;
    AnalysisModel model;
    model.SetWindow(static_cast<SpectrumWindow>(window));
    model.Update(state);
    QVERIFY2(model.Analysed().has_value(), qPrintable(model.Reason()));

    const std::optional<Trace> trace = TraceOfRecord(record, "Scope 3");
    QVERIFY(trace);
    const AnalysisValues values = MeasureTrace(*trace);
    const Spectrum spectrum = SpectrumOf(*trace, static_cast<SpectrumWindow>(window));
    const std::vector<AnalysisRow>& rows = model.Rows();
    // The table holds one row per quantity, in Quantity order, followed by three spectral rows:
    // peak_Hz, peak_dBV and thd.
    QCOMPARE(rows.size(), std::size_t{kQuantityCount + 3});
    int absent = 0;
    for (int i = 0; i < kQuantityCount; ++i) {
        const AnalysisRow& row = rows[static_cast<std::size_t>(i)];
        const AnalysisValue& expected = values[static_cast<std::size_t>(i)];
        QCOMPARE(row.key.toStdString(), std::string(QuantityKey(static_cast<Quantity>(i))));
        // The optional value must match MeasureTrace exactly, and that includes whether it is
        // absent.
        QCOMPARE(row.value, expected.value);
        if (!expected.value) {
            ++absent;
            QVERIFY(!expected.absentReason.empty());
            // An absent value's row shows MeasureTrace's reason in place of a number.
            QCOMPARE(row.text.toStdString(), expected.absentReason);
        } else if (QuantityUnit(static_cast<Quantity>(i)) == "V" || QuantityUnit(static_cast<Quantity>(i)) == "s") {
            QCOMPARE(row.text.toStdString(), FormatValue(*expected.value, QuantityUnit(static_cast<Quantity>(i))));
        }
    }
    QCOMPARE(rows[kQuantityCount].key, QStringLiteral("peak_Hz"));
    // thd is compared as an optional, so it must be absent or present together with SpectrumOf's
    // value.
    QCOMPARE(rows[kQuantityCount + 2].value, spectrum.thd);
    // A flat line has no edge to time and no peak in its spectrum; the others have a peak.
    if (QTest::currentDataTag() == QLatin1String("flat line: no edge")) {
        QVERIFY(absent > 0);
        QVERIFY(!rows[kQuantityCount].value && !rows[kQuantityCount + 1].value);
        QCOMPARE(rows[kQuantityCount].text, QStringLiteral("no AC component"));
        QCOMPARE(rows[kQuantityCount + 2].text, QStringLiteral("no AC component"));
    } else {
        QCOMPARE(rows[kQuantityCount].value, std::optional<double>(spectrum.peakHz));
        QCOMPARE(rows[kQuantityCount + 1].value, std::optional<double>(spectrum.peakDbv));
    }
}

// Uses the same four records as tableFollowsMeasureTrace.
void TestAnalysisModel::csvAgreesWithTheJsonEntry_data() { tableFollowsMeasureTrace_data(); }

// The window's CSV and the JSON of zorvel-sig analyse and /analysis.json hold the same numbers
// and leave out the same values for the same reasons.
void TestAnalysisModel::csvAgreesWithTheJsonEntry() {
    QFETCH(ChannelRecord, record);
    QFETCH(int, window);

    PanelState state = StateWith({{0, record}});
    state.SelectedChannel = 0;
    AnalysisModel model;
    model.SetWindow(static_cast<SpectrumWindow>(window));
    model.Update(state);
    QVERIFY(model.Analysed());
    const Trace& trace = *model.Analysed();
    // The JSON entry is built from the model's own analysed trace and window. The CSV and the JSON
    // therefore rest on the same input.
    const QJsonObject entry = AnalysisJsonObject(0, trace, MeasureTrace(trace), SpectrumOf(trace, model.Window()));
    const QJsonObject values = entry.value(QStringLiteral("values")).toObject();
    const QJsonObject spectrum = entry.value(QStringLiteral("spectrum")).toObject();
    const QJsonObject absent = entry.value(QStringLiteral("absent")).toObject();

    QList<QByteArray> lines = model.TableCsv().split('\n');
    // Every CSV line ends in a carriage return and a line feed. Splitting on '\n' leaves "\r" at
    // the end of each piece.
    QCOMPARE(lines.takeFirst(), QByteArray("record,quantity,value,unit,absent\r"));
    // The text ends with a line break, so the last piece is empty and is dropped before the rows
    // are counted.
    QCOMPARE(lines.takeLast(), QByteArray());
    QCOMPARE(lines.size(), kQuantityCount + 3);
    for (const QByteArray& line : lines) {
        // The record's name holds no comma here: the fields split plainly.
        const QList<QByteArray> fields = line.chopped(1).split(',');
        QCOMPARE(fields.size(), 5);
        const QString key = QString::fromUtf8(fields[1]);
        // The three spectral keys are looked up in the JSON's "spectrum" object, and all other
        // keys in "values".
        const bool spectral = key == QLatin1String("peak_Hz") || key == QLatin1String("peak_dBV") || key == QLatin1String("thd");
        const QJsonValue value = (spectral ? spectrum : values).value(key);
        // A key missing from the JSON must have an empty value field, and its reason must be the
        // one the "absent" object gives.
        if (value.isUndefined()) {
            QVERIFY2(fields[2].isEmpty(), qPrintable(key));
            QCOMPARE(QString::fromUtf8(fields[4]), absent.value(key).toString());
        } else {
            QVERIFY2(fields[4].isEmpty(), qPrintable(key));
            // A present value is read back from its text and must equal the JSON number, and its
            // key must not appear among the absent ones.
            QCOMPARE(fields[2].toDouble(), value.toDouble());
            QVERIFY2(!absent.contains(key), qPrintable(key));
        }
    }
}

void TestAnalysisModel::withoutASelectedScopeEveryRowGivesTheReason() {
    PanelState state = StateWith({{0, SineRecord()}});
    AnalysisModel model;
    // −1 selects no scope and 1 selects an empty slot. Both must refuse the analysis.
    for (int selected : {-1, 1}) {
        state.SelectedChannel = selected;
        model.Update(state);
        QVERIFY(!model.Analysed());
        QVERIFY(!model.Reason().isEmpty());
        // When nothing is analysed, every row carries no value and repeats the model's reason as
        // its text.
        for (const AnalysisRow& row : model.Rows()) {
            QVERIFY(!row.value);
            QCOMPARE(row.text, model.Reason());
        }
        QCOMPARE(model.SecondView().refusal, model.Reason());
    }
    // The reason left over from the last pass names slot 1 as Scope 2.
    QCOMPARE(model.Reason(), QStringLiteral("no record of Scope 2"));
}

void TestAnalysisModel::mathTakesItsRecords_data() {
    QTest::addColumn<int>("view");
    QTest::addColumn<bool>("withReference");
    QTest::addColumn<int>("b");
    QTest::addColumn<bool>("computed");
    QTest::addColumn<QString>("titleOrRefusal");

    // Slots 0, 1 and 2 are filled and A is slot 0. A−A is allowed and gives zeros.
    QTest::newRow("A−B") << int(AnalysisView::Subtract) << false << 1 << true << "Scope 1 − Scope 2";
    QTest::newRow("A×B") << int(AnalysisView::Multiply) << false << 1 << true << "Scope 1 × Scope 2";
    QTest::newRow("A−A") << int(AnalysisView::Subtract) << false << 0 << true << "Scope 1 − Scope 1";
    // Slot 3 is empty, and −1 means no B was chosen. Each is refused with its own reason.
    QTest::newRow("B empty") << int(AnalysisView::Add) << false << 3 << false << "no record of Scope 4";
    QTest::newRow("B out of range") << int(AnalysisView::Add) << false << -1 << false << "no scope chosen";
    // With A−Ref, B is slot 3, which is empty, yet the view is still computed because it takes the
    // reference record instead.
    QTest::newRow("A−Ref takes the reference, not B") << int(AnalysisView::MinusReference) << true << 3 << true
                                                      << "Scope 1 − Ref";
    QTest::newRow("A−Ref without a reference") << int(AnalysisView::MinusReference) << false << 1 << false
                                               << "no reference record";
    // The XY title names B first, plotted against A.
    QTest::newRow("XY") << int(AnalysisView::Xy) << false << 1 << true << "XY: Scope 2 against Scope 1";
    // Slot 2 was recorded on time base 7 while A uses 5, so the view is refused. The reason's text
    // is not checked, which is why the column is empty.
    QTest::newRow("time bases differ") << int(AnalysisView::Subtract) << false << 2 << false << "";
}

void TestAnalysisModel::mathTakesItsRecords() {
    QFETCH(int, view);
    QFETCH(bool, withReference);
    QFETCH(int, b);
    QFETCH(bool, computed);
    QFETCH(QString, titleOrRefusal);

    PanelState state = StateWith({{0, SineRecord()}, {1, SineRecord(40.0, 50.0)}, {2, SineRecord(64.0, 80.0, 7)}});
    if (withReference)
        state.ReferenceSlot() = SineRecord(32.0, 30.0);
    const ViewResult result = ComputeView(state, 0, b, static_cast<AnalysisView>(view));
    // A result is either computed, with an empty refusal, or refused, with a reason. It is never
    // both.
    QCOMPARE(result.refusal.isEmpty(), computed);
    if (!computed) {
        // A refused view carries neither a trace nor XY points.
        QVERIFY(!result.trace && result.xy.empty());
        if (!titleOrRefusal.isEmpty())
            QCOMPARE(result.refusal, titleOrRefusal);
        return;
    }
    QCOMPARE(result.title, titleOrRefusal);
    // Each computed view is as long as A's own trace: XY has one point per sample, and the other
    // views have one volt per sample.
    const std::size_t length = TraceOfRecord(state.Slots[0], "A")->volts.size();
    if (static_cast<AnalysisView>(view) == AnalysisView::Xy) {
        QCOMPARE(result.xy.size(), length);
        return;
    }
    QVERIFY(result.trace);
    QCOMPARE(result.trace->volts.size(), length);
    // Subtracting a record from itself must give exactly zero at every sample.
    if (b == 0 && static_cast<AnalysisView>(view) == AnalysisView::Subtract)
        for (double v : result.trace->volts)
            QCOMPARE(v, 0.0);
}

void TestAnalysisModel::scopeBIsTheNextPresentScopeUnlessChosen() {
    PanelState state = StateWith({{1, SineRecord()}, {3, SineRecord(40.0)}});
    state.SelectedChannel = 1;
    AnalysisModel model;
    model.Update(state);
    // With no B chosen, B is the next filled slot after A. Slot 2 is empty and is skipped, so B is
    // slot 3.
    QCOMPARE(model.BUsed(), 3);
    QCOMPARE(model.SecondView().title, QStringLiteral("Scope 2 − Scope 4"));
    // A chosen B is used even when it is A itself.
    model.SetAddressB(1);
    model.Update(state);
    QCOMPARE(model.BUsed(), 1);
    // Alone on the line, A has no B.
    PanelState alone = StateWith({{1, SineRecord()}});
    alone.SelectedChannel = 1;
    // −1 clears the choice. With no other filled slot, no B is found and the second view is
    // refused.
    model.SetAddressB(-1);
    model.Update(alone);
    QCOMPARE(model.BUsed(), -1);
    QVERIFY(!model.SecondView().refusal.isEmpty());
}

void TestAnalysisModel::csvText() {
    // Each row gives its key, name, unit, value and shown text, in that order.
    std::vector<AnalysisRow> rows = {
        {QStringLiteral("min_V"), QStringLiteral("Minimum"), QStringLiteral("V"), -1.0 / 3.0, QStringLiteral("-333mV")},
        {QStringLiteral("rise_s"), QStringLiteral("Rise time"), QStringLiteral("s"), std::nullopt,
         QStringLiteral("no edge, \"flat\"")},
        {QStringLiteral("crest"), QStringLiteral("Crest factor"), QStringLiteral("ratio"), 1.5, QStringLiteral("1.50")},
        {QStringLiteral("duty"), QStringLiteral("Duty cycle"), QString(), 0.25, QStringLiteral("25.0 %")},
    };
    // The record's name holds a comma, so the CSV encloses it in quotes on every line.
    const QByteArray csv = AnalysisTableCsv(QStringLiteral("Pump, left"), rows);
    const QList<QByteArray> lines = csv.split('\n');
    QCOMPARE(lines.size(), 6); // four rows, the header and the empty rest after the last break
    QCOMPARE(lines[0], QByteArray("record,quantity,value,unit,absent\r"));
    // The value is written with 17 significant digits, as −0.33333333333333331, so that the same
    // double can be read back.
    QCOMPARE(lines[1], QByteArray("\"Pump, left\",min_V,-0.33333333333333331,V,\r"));
    QCOMPARE(lines[1].split(',')[3].toDouble(), -1.0 / 3.0); // read back exactly (the name's comma splits too)
    // An absent value leaves the value field empty and puts its reason in the last field, in
    // quotes, with each inner quote doubled.
    QCOMPARE(lines[2], QByteArray("\"Pump, left\",rise_s,,s,\"no edge, \"\"flat\"\"\"\r"));
    // The "ratio" unit and the empty percent unit both leave the unit field empty. The value is
    // still written as the raw number and not as the shown text.
    QCOMPARE(lines[3], QByteArray("\"Pump, left\",crest,1.5,,\r"));
    QCOMPARE(lines[4], QByteArray("\"Pump, left\",duty,0.25,,\r"));
}

void TestAnalysisModel::atomicWrite() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("table.csv"));
    QString error;
    QVERIFY(WriteFileAtomically(path, "first\n", &error));
    // A second write to the same path replaces the whole file, not just its start.
    QVERIFY(WriteFileAtomically(path, "second\n", &error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("second\n"));
    file.close();

    // A folder that does not exist, and a folder in the file's place: the reason, nothing written.
    QVERIFY(!WriteFileAtomically(dir.filePath(QStringLiteral("missing/table.csv")), "x", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing"))));
    error.clear();
    // The target path is a folder, so the write must fail and report a reason.
    QVERIFY(!WriteFileAtomically(dir.path(), "x", &error));
    QVERIFY(!error.isEmpty());
    // After both failures, table.csv is still the folder's only file, so no partly written or
    // temporary file is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"table.csv"}));
}

void TestAnalysisModel::exportDialogsLeaveTheSignalDialogAlone() {
    ScriptedFilePrompts files;
    // The fake hands out its queued answers one per dialog. Here there is a single answer.
    files.answers << QStringLiteral("/tmp/a.csv");
    // saveDialog holds the signal dialog's options, and the export's dialog must not change them.
    const FileDialogOptions signalDialog = files.saveDialog;
    FileDialogOptions options = AnalysisTableDialogOptions();
    // The chosen path is returned, the dialog's title is recorded, and the path becomes the
    // options' proposed file name for the next time.
    QCOMPARE(AskSavePathWith(files, options), std::optional<QString>(QStringLiteral("/tmp/a.csv")));
    QCOMPARE(files.titles, QStringList({"Analysis Table Save"}));
    QCOMPARE(options.fileName, QStringLiteral("/tmp/a.csv"));
    QCOMPARE(files.saveDialog.title, signalDialog.title);
    QCOMPARE(files.saveDialog.fileName, signalDialog.fileName);
    // Cancelled: nothing, and the proposed name stays.
    QCOMPARE(AskSavePathWith(files, options), std::nullopt);
    QCOMPARE(options.fileName, QStringLiteral("/tmp/a.csv"));
}

void TestAnalysisModel::axisScale_data() {
    QTest::addColumn<double>("largest");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("prefix");

    // The scale picks the prefix that fits the largest value. 10.22 ms is multiplied by 1e3 and
    // shown in "m".
    QTest::newRow("10 ms") << 10.22e-3 << 1e3 << "m";
    // Exactly 1 ms still gets "m" and not "µ", so the boundary belongs to the larger prefix.
    QTest::newRow("1 ms exactly") << 1e-3 << 1e3 << "m";
    QTest::newRow("511 us") << 511e-6 << 1e6 << "µ";
    QTest::newRow("volts") << 12.0 << 1.0 << "";
    // Large values get factors below one: 25 kHz becomes 25 "k" with a factor of 1e-3.
    QTest::newRow("25 kHz") << 25e3 << 1e-3 << "k";
    QTest::newRow("2.5 MHz") << 2.5e6 << 1e-6 << "M";
    // Zero and NaN have no magnitude to scale, so they keep the factor 1 and no prefix.
    QTest::newRow("zero") << 0.0 << 1.0 << "";
    QTest::newRow("not a number") << std::nan("") << 1.0 << "";
}

void TestAnalysisModel::axisScale() {
    QFETCH(double, largest);
    QFETCH(double, factor);
    QFETCH(QString, prefix);
    const AxisScale scale = ChooseAxisScale(largest);
    QCOMPARE(scale.factor, factor);
    QCOMPARE(scale.prefix, prefix);
}

QTEST_GUILESS_MAIN(TestAnalysisModel)
#include "tst_AnalysisModel.moc"
