// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis window on the demo's scopes: F3 opens it, its table shows what MeasureTrace and
// SpectrumOf give for the selected record, it follows the redraws, its cursors move with the mouse
// and the keys, and its exports write whole files.
#include "device/PortLink.h"
#include "measure/FormatValue.h"
#include "sim/DemoScopes.h"
#include "sim/SimulatedSources.h"
#include "testing/WindowFakes.h"
#include "window/AnalysisWindow.h"
#include "window/Oscpnl.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The main window on the demo's scopes, in-process.
struct DemoRig {
    // The port resolves any name to the demo's path, so every scope the session asks for is served
    // by the simulated sources.
    DemoRig()
        : port([](const QString&) { return QString::fromLatin1(SimulatedSources::kDemoPath); }) {
        port.SetLinkMaker([this](const QString& name) { return sources.LinkFor(name); });
        session = std::make_unique<PollSession>(port);
        // The session needs the port, and the main window needs the session, the prompts and the
        // file prompts. That is why they are built in this order.
        form = std::make_unique<TFormLcdOSC>(*session, prompts, files, QStringList{QStringLiteral("zorvel-panel")});
    }
    // The main window is built on *session, so it is destroyed first, before the session.
    ~DemoRig() {
        form.reset();
        session.reset();
    }
    // Waits for a record of every demo scope, then stops the polling so the records stay.
    bool WaitForRecords() {
        const auto allPresent = [this] {
            for (const DemoScope& scope : kDemoScopes)
                if (!session->State().Slots[static_cast<std::size_t>(scope.address)].IsPresent())
                    return false;
            return true;
        };
        // Waits up to 30 seconds for a record in every demo scope's slot.
        if (!QTest::qWaitFor(allPresent, 30000))
            return false;
        session->SetStopped(true);
        return true;
    }
    AnalysisWindow* OpenAnalysis() {
        // F3 only reaches the main window while it is active. If it never becomes active, nullptr
        // comes back instead of a window.
        form->show();
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form.get()))
            return nullptr;
        QTest::keyClick(form.get(), Qt::Key_F3);
        // The analysis window is a child of the main window named "FormAnalysis". It is nullptr if
        // F3 did not create it.
        return form->findChild<AnalysisWindow*>(QStringLiteral("FormAnalysis"));
    }

    SimulatedSources sources;
    PortLink port;
    RecordingPrompts prompts;
    ScriptedFilePrompts files;
    std::unique_ptr<PollSession> session;
    std::unique_ptr<TFormLcdOSC> form;
};

QString ValueText(const QTableWidget& table, const QString& key) {
    for (int row = 0; row < table.rowCount(); ++row)
        if (table.item(row, 1)->data(Qt::UserRole).toString() == key)
            return table.item(row, 1)->text();
    // A missing key returns a marker text that names the key, so the comparison fails with it
    // visible.
    return QStringLiteral("(no row %1)").arg(key);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestAnalysisWindow : public QObject {
    Q_OBJECT
private slots:
    void f3OpensTheWindowOnce();
    void tableShowsMeasureTraceOfTheDemoScopes_data();
    void tableShowsMeasureTraceOfTheDemoScopes();
    void followsTheRedraws();
    void cursorsFollowTheMouseAndTheKeys();
    void secondViewFollowsItsChoice();
    void exportsWriteWholeFiles();
    void pictureOfTheReadme();
};

void TestAnalysisWindow::f3OpensTheWindowOnce() {
    DemoRig rig;
    // No analysis window exists before F3 is pressed.
    QVERIFY(!rig.form->findChild<AnalysisWindow*>());
    AnalysisWindow* analysis = rig.OpenAnalysis();
    QVERIFY(analysis);
    QVERIFY(analysis->isVisible());
    QVERIFY(analysis->isWindow());
    analysis->close();
    // A second F3 after closing brings back the same window rather than adding another.
    QTest::keyClick(rig.form.get(), Qt::Key_F3);
    QCOMPARE(rig.form->findChildren<AnalysisWindow*>().size(), 1);
    QVERIFY(analysis->isVisible());
}

void TestAnalysisWindow::tableShowsMeasureTraceOfTheDemoScopes_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("window");
    for (const DemoScope& scope : kDemoScopes) {
        // Each demo scope is tested twice, once with the Hann window and once with the flat-top
        // window.
        QTest::addRow("scope %d, Hann", scope.address) << scope.address << int(SpectrumWindow::Hann);
        QTest::addRow("scope %d, flat top", scope.address) << scope.address << int(SpectrumWindow::FlatTop);
    }
}

void TestAnalysisWindow::tableShowsMeasureTraceOfTheDemoScopes() {
    QFETCH(int, address);
    QFETCH(int, window);

    DemoRig rig;
    QVERIFY(rig.WaitForRecords());
    AnalysisWindow* analysis = rig.OpenAnalysis();
    QVERIFY(analysis);
    // The selected scope and the spectrum window are set first, and Refresh then recomputes the
    // table from them.
    rig.session->ChooseScope(address);
    auto* choice = analysis->findChild<QComboBox*>(QStringLiteral("WindowChoice"));
    choice->setCurrentIndex(choice->findData(window));
    analysis->Refresh();

    const ChannelRecord& record = rig.session->State().Slots[static_cast<std::size_t>(address)];
    std::string reason;
    // The expected values are computed directly from the slot's record, independently of the
    // window.
    const std::optional<Trace> trace = TraceOfRecord(record, "demo", &reason);
    QVERIFY2(trace, reason.c_str());
    const AnalysisValues values = MeasureTrace(*trace);
    const Spectrum spectrum = SpectrumOf(*trace, static_cast<SpectrumWindow>(window));
    const auto* table = analysis->findChild<QTableWidget*>(QStringLiteral("AnalysisTable"));
    QVERIFY(table);
    QCOMPARE(table->rowCount(), kQuantityCount + 3);
    int present = 0;
    for (int i = 0; i < kQuantityCount; ++i) {
        const auto quantity = static_cast<Quantity>(i);
        const QString key = QString::fromLatin1(QuantityKey(quantity).data(), qsizetype(QuantityKey(quantity).size()));
        const AnalysisValue& value = values[static_cast<std::size_t>(i)];
        // Crest factor is shown as a ratio with two decimals, so its expected text uses "ratio"
        // instead of the quantity's own unit.
        const QString unit = quantity == Quantity::Crest ? QStringLiteral("ratio")
                                                         : QString::fromLatin1(QuantityUnit(quantity).data(),
                                                                               qsizetype(QuantityUnit(quantity).size()));
        const QString expected = value.value ? FormatAnalysisValue(*value.value, unit)
                                             : QString::fromStdString(value.absentReason);
        QCOMPARE(ValueText(*table, key), expected);
        present += value.value ? 1 : 0;
    }
    // The demo's signals are whole periodic waves: most values exist.
    QVERIFY2(present >= 10, qPrintable(QString::number(present)));
    // min_V is also compared with FormatValue's volt text, and it relies on values[0] being
    // present.
    QCOMPARE(ValueText(*table, QStringLiteral("min_V")), QString::fromStdString(FormatValue(*values[0].value, "V")));
    QCOMPARE(ValueText(*table, QStringLiteral("peak_Hz")), QString::fromStdString(FormatValue(spectrum.peakHz, "Hz")));
    // The peak level is shown with one decimal and " dBV", without a prefix.
    QCOMPARE(ValueText(*table, QStringLiteral("peak_dBV")), QString::asprintf("%.1f dBV", spectrum.peakDbv));
}

void TestAnalysisWindow::followsTheRedraws() {
    // The records are not waited for here, and polling keeps running, so new records arrive on
    // every cycle.
    DemoRig rig;
    AnalysisWindow* analysis = rig.OpenAnalysis();
    QVERIFY(analysis);
    // Told after the window at every cycle's end: the window has the record just polled.
    struct Watch final : SessionSubscriber {
        void CycleEnded() override {
            const PanelState& state = session->State();
            const int address = state.SelectedChannel;
            // Cycles without a selected, present record are skipped and counted neither as cycles
            // nor as stale.
            if (address < 0 || !state.Slots[static_cast<std::size_t>(address)].IsPresent())
                return;
            const std::optional<Trace> trace = TraceOfRecord(state.Slots[static_cast<std::size_t>(address)], "x");
            const std::optional<Trace>& shown = window->Model().Analysed();
            ++cycles;
            // A cycle counts as stale when the window shows no trace or a trace whose volts differ
            // from the record just polled.
            if (!trace || !shown || shown->volts != trace->volts)
                ++stale;
        }
        PollSession* session = nullptr;
        AnalysisWindow* window = nullptr;
        int cycles = 0;
        int stale = 0;
    } watch;
    watch.session = rig.session.get();
    watch.window = analysis;
    // The watch is subscribed after the window. Per the comment above, that order means it is told
    // after the window at each cycle's end.
    rig.session->Subscribe(watch);
    // Waits up to 30 seconds for five counted cycles. The watch then unsubscribes before it goes
    // out of scope.
    QTRY_VERIFY_WITH_TIMEOUT(watch.cycles >= 5, 30000);
    rig.session->Unsubscribe(watch);
    QCOMPARE(watch.stale, 0);
}

void TestAnalysisWindow::cursorsFollowTheMouseAndTheKeys() {
    DemoRig rig;
    QVERIFY(rig.WaitForRecords());
    rig.session->ChooseScope(0);
    AnalysisWindow* analysis = rig.OpenAnalysis();
    QVERIFY(analysis);
    QVERIFY(QTest::qWaitForWindowExposed(analysis));
    auto* chart = analysis->findChild<CursorChartView*>(QStringLiteral("TraceChart"));
    auto* readout = analysis->findChild<QLabel*>(QStringLiteral("CursorReadout"));
    QVERIFY(chart && readout);
    const Trace& trace = *analysis->Model().Analysed();
    const AnalysisCursors& cursors = analysis->Model().Cursors();

    // Dragging T1 a hundred pixels right moves it later by what the axis says.
    const double t1Before = cursors.Positions().t1;
    // CursorPoint gives the pixel where the T1 line crosses the chart, in the viewport's
    // coordinates.
    const QPoint grab = chart->CursorPoint(Cursor::T1);
    QTest::mousePress(chart->viewport(), Qt::LeftButton, {}, grab);
    QTest::mouseMove(chart->viewport(), grab + QPoint(100, 0));
    QTest::mouseRelease(chart->viewport(), Qt::LeftButton, {}, grab + QPoint(100, 0));
    QVERIFY(cursors.Positions().t1 > t1Before);
    QCOMPARE(cursors.Active(), Cursor::T1);
    // After the drag, the line sits within one pixel of where the mouse was released.
    QVERIFY(std::abs(chart->CursorPoint(Cursor::T1).x() - (grab.x() + 100)) <= 1);
    // U2 dragged twenty pixels down goes lower.
    const double u2Before = cursors.Positions().u2;
    const QPoint grabU2 = chart->CursorPoint(Cursor::U2);
    QTest::mousePress(chart->viewport(), Qt::LeftButton, {}, grabU2);
    QTest::mouseMove(chart->viewport(), grabU2 + QPoint(0, 20));
    QTest::mouseRelease(chart->viewport(), Qt::LeftButton, {}, grabU2 + QPoint(0, 20));
    // Dragging down lowers the voltage, and the dragged cursor becomes the active one.
    QVERIFY(cursors.Positions().u2 < u2Before);
    QCOMPARE(cursors.Active(), Cursor::U2);
    QVERIFY(std::abs(chart->CursorPoint(Cursor::U2).y() - (grabU2.y() + 20)) <= 1);
    // A press far from every line grabs nothing.
    const CursorPositions before = cursors.Positions();
    const QPoint t2 = chart->CursorPoint(Cursor::T2);
    const QPoint u1 = chart->CursorPoint(Cursor::U1);
    const QPoint u2 = chart->CursorPoint(Cursor::U2);
    // The press point lies halfway between the moved T1 and T2 in x, and halfway between U1 and U2
    // in y, so it is away from every line.
    const QPoint away((grab.x() + 100 + t2.x()) / 2, (u1.y() + u2.y()) / 2);
    QTest::mousePress(chart->viewport(), Qt::LeftButton, {}, away);
    QTest::mouseMove(chart->viewport(), away + QPoint(30, 30));
    QTest::mouseRelease(chart->viewport(), Qt::LeftButton, {}, away + QPoint(30, 30));
    QCOMPARE(cursors.Positions().t1, before.t1);
    QCOMPARE(cursors.Positions().t2, before.t2);
    QCOMPARE(cursors.Positions().u1, before.u1);
    QCOMPARE(cursors.Positions().u2, before.u2);

    // Keys: 2 picks T2, the arrows move it one sample, with Shift ten.
    chart->setFocus();
    const double t2Before = cursors.Positions().t2;
    QTest::keyClick(chart, Qt::Key_2);
    QTest::keyClick(chart, Qt::Key_Left);
    QVERIFY(std::abs(cursors.Positions().t2 - (t2Before - trace.sampleInterval)) < 1e-12);
    QTest::keyClick(chart, Qt::Key_Right, Qt::ShiftModifier);
    // The left arrow moves T2 back one sample and Shift+Right moves it forward ten, so T2 ends 9
    // samples after where it started.
    QVERIFY(std::abs(cursors.Positions().t2 - (t2Before + 9 * trace.sampleInterval)) < 1e-12);
    // Key 3 picks U1.
    QTest::keyClick(chart, Qt::Key_3);
    const double u1Before = cursors.Positions().u1;
    QTest::keyClick(chart, Qt::Key_Up);
    // One step up adds one count's voltage, capped at the top of the model's volt range.
    QVERIFY(std::abs(cursors.Positions().u1 - std::min(u1Before + trace.voltsPerCount, analysis->Model().VoltRange().second)) < 1e-12);

    // The readout says what the model holds.
    const CursorReadout values = cursors.Readout();
    const QString text = readout->text();
    QVERIFY2(text.contains(QStringLiteral("ΔT = ") + QString::fromStdString(FormatValue(values.deltaT, "s"))),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("1/ΔT = ") + QString::fromStdString(FormatValue(*values.inverseDeltaT, "Hz"))),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("ΔU = ") + QString::fromStdString(FormatValue(values.deltaU, "V"))),
             qPrintable(text));
    // The redraws keep the cursors where the user put them.
    const CursorPositions kept = cursors.Positions();
    // A Refresh fits the cursors again, but the positions the user set stay where they were.
    analysis->Refresh();
    QCOMPARE(cursors.Positions().t1, kept.t1);
    QCOMPARE(cursors.Positions().t2, kept.t2);
}

void TestAnalysisWindow::secondViewFollowsItsChoice() {
    DemoRig rig;
    QVERIFY(rig.WaitForRecords());
    rig.session->ChooseScope(0);
    AnalysisWindow* analysis = rig.OpenAnalysis();
    QVERIFY(analysis);
    auto* view = analysis->findChild<QComboBox*>(QStringLiteral("ViewChoice"));
    auto* scopeB = analysis->findChild<QComboBox*>(QStringLiteral("ScopeBChoice"));
    // A−A: zero everywhere.
    scopeB->setCurrentIndex(scopeB->findData(0));
    view->setCurrentIndex(view->findData(int(AnalysisView::Subtract)));
    QVERIFY(analysis->Model().SecondView().trace);
    for (double v : analysis->Model().SecondView().trace->volts)
        QCOMPARE(v, 0.0);
    // A−Ref without a reference is refused with the reason.
    view->setCurrentIndex(view->findData(int(AnalysisView::MinusReference)));
    QCOMPARE(analysis->Model().SecondView().refusal, QStringLiteral("no reference record"));
    // A−Ref does not use B, so B's choice is disabled.
    QVERIFY(!scopeB->isEnabled());
    view->setCurrentIndex(view->findData(int(AnalysisView::Xy)));
    scopeB->setCurrentIndex(scopeB->findData(1));
    // XY against B gives one point per sample of A.
    QCOMPARE(analysis->Model().SecondView().xy.size(), analysis->Model().Analysed()->volts.size());
}

void TestAnalysisWindow::exportsWriteWholeFiles() {
    DemoRig rig;
    QVERIFY(rig.WaitForRecords());
    rig.session->ChooseScope(1);
    AnalysisWindow* analysis = rig.OpenAnalysis();
    QVERIFY(analysis);
    QVERIFY(QTest::qWaitForWindowExposed(analysis));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString csv = dir.filePath(QStringLiteral("table.csv"));
    const QString png = dir.filePath(QStringLiteral("views.png"));
    const QString svg = dir.filePath(QStringLiteral("views.svg"));
    const QString nowhere = dir.filePath(QStringLiteral("missing/views.png"));
    // The file dialog's answers are queued in the order of the four exports below: table, PNG,
    // SVG, then a folder that does not exist.
    rig.files.answers << csv << png << svg << nowhere;

    analysis->findChild<QPushButton*>(QStringLiteral("ExportTable"))->click();
    QCOMPARE(ReadAll(csv), analysis->Model().TableCsv());
    // The file holds kQuantityCount + 4 line breaks: one for the header and one for each of the
    // kQuantityCount + 3 rows.
    QCOMPARE(ReadAll(csv).count('\n'), kQuantityCount + 4);

    auto* exportViews = analysis->findChild<QPushButton*>(QStringLiteral("ExportViews"));
    exportViews->click();
    const QImage picture(png);
    QVERIFY(!picture.isNull());
    // The PNG is the views widget's size times the device pixel ratio, so it is rendered at screen
    // resolution.
    QCOMPARE(picture.size(), analysis->findChild<QWidget*>(QStringLiteral("AnalysisViews"))->size() *
                                 analysis->devicePixelRatio());
    // The second answer ends in .svg, and the file it writes must be a whole SVG document, from
    // the XML header to the closing tag.
    exportViews->click();
    const QByteArray drawing = ReadAll(svg);
    QVERIFY(drawing.startsWith("<?xml"));
    QVERIFY(drawing.contains("<svg"));
    QVERIFY(drawing.trimmed().endsWith("</svg>"));
    // No export so far has raised an error box.
    QVERIFY(rig.prompts.errors.isEmpty());

    // A folder that does not exist: the error box, and nothing written.
    exportViews->click();
    QCOMPARE(rig.prompts.errors.size(), 1);
    QVERIFY(rig.prompts.errors.constFirst().contains(nowhere));
    QVERIFY(!QFile::exists(nowhere));
    // One dialog was opened for the table and three for the views, in the order the buttons were
    // clicked.
    QCOMPARE(rig.files.titles, QStringList({"Analysis Table Save", "Analysis Views Save", "Analysis Views Save",
                                            "Analysis Views Save"}));
}

// The README's picture: the sine of scope 1 with the flat-top spectrum and A−B against scope 2.
// Saved as analysis-window.png in the folder ZORVEL_SCREENSHOT_DIR names (docs/ to renew it).
void TestAnalysisWindow::pictureOfTheReadme() {
    DemoRig rig;
    QVERIFY(rig.WaitForRecords());
    rig.session->ChooseScope(0);
    AnalysisWindow* analysis = rig.OpenAnalysis();
    QVERIFY(analysis);
    QVERIFY(QTest::qWaitForWindowExposed(analysis));
    auto* choice = analysis->findChild<QComboBox*>(QStringLiteral("WindowChoice"));
    choice->setCurrentIndex(choice->findData(int(SpectrumWindow::FlatTop)));
    // With no B chosen, the default second view still has a trace to draw.
    QVERIFY(analysis->Model().SecondView().trace);
    // Pending events are processed so that the window change is painted before the grab.
    QCoreApplication::processEvents();
    const QImage picture = analysis->grab().toImage();
    // The trace is drawn: its chart holds the trace's colour.
    const QImage trace = analysis->findChild<CursorChartView*>(QStringLiteral("TraceChart"))->grab().toImage();
    bool traceDrawn = false;
    for (int y = 0; y < trace.height() && !traceDrawn; ++y)
        for (int x = 0; x < trace.width() && !traceDrawn; ++x)
            traceDrawn = trace.pixelColor(x, y) == QColor(0, 90, 200);
    QVERIFY(traceDrawn);
    // The picture is saved only when ZORVEL_SCREENSHOT_DIR is set, and the test fails if the save
    // fails.
    if (const QString folder = qEnvironmentVariable("ZORVEL_SCREENSHOT_DIR"); !folder.isEmpty())
        QVERIFY(picture.save(QDir(folder).filePath(QStringLiteral("analysis-window.png"))));
}

QTEST_MAIN(TestAnalysisWindow)
#include "tst_AnalysisWindow.moc"
