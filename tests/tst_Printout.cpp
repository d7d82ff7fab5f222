// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/DisplayFixtures.h"

#include "display/Colours.h"
#include "display/PainterCanvas.h"
#include "display/Printout.h"
#include "measure/MeasureSignal.h"
#include "panel/PrintCommand.h"
#include "window/QtPrintSink.h"

#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace {
// Line height given to every RecordingCanvas here; text rows are checked at multiples of it, so
// half a row is 26 and one and a half rows is round(52 x 1.5) = 78.
constexpr int kLineHeight = 52;

// Marks every channel slot empty and sets only the two display flags, so each test starts from a
// blank screen and fills just the slots it checks.
ScreenInputs Inputs(bool showScales, bool showMse)
{
    ScreenInputs inputs;
    for (ChannelRecord& record : inputs.Slots)
        record.MarkEmpty();
    inputs.ShowScales = showScales;
    inputs.ShowMse = showMse;
    return inputs;
}

// The default width of 4800 matches FakeSink::PageWidth, so pages drawn here and through
// PrintScreen share the same geometry.
RecordingCanvas Print(const ScreenInputs& inputs, int pageWidth = 4800)
{
    RecordingCanvas canvas(kLineHeight);
    DrawPrintout(canvas, inputs, pageWidth);
    return canvas;
}

// The lines of a path as (from, to) pairs.
QList<QLine> Lines(const QList<DrawCall>& path)
{
    QList<QLine> lines;
    // Starts at the default QPoint (0, 0), so a LineTo with no call before it would yield a line
    // from the origin.
    QPoint at;
    for (const DrawCall& call : path) {
        if (call.kind == DrawCall::LineTo)
            lines.append(QLine(at, QPoint(call.x, call.y)));
        // Every call moves the current point, so a MoveTo starts a new stroke and adds no line of
        // its own.
        at = QPoint(call.x, call.y);
    }
    return lines;
}

// Joins caption and text with '|' so one string comparison checks both; the third argument is
// ignored.
struct ScriptedPrompts : UserPrompts {
    void ShowError(const QString& caption, const QString& text, const QString& = {}) override
    {
        errors.append(caption + QLatin1Char('|') + text);
    }
    QStringList errors;
};

// Appends each call to log in order, and its flags script how each printing step turns out, so
// printCommand can check which steps ran and in what order.
struct FakeSink : PrintSink {
    bool confirm = true;
    bool beginOk = true;
    bool endOk = true;
    bool throwOnCanvas = false;
    QString error;
    QStringList log;
    // Holds whatever PrintScreen draws, so printCommand can check whether anything reached the
    // page.
    RecordingCanvas canvas{kLineHeight};

    bool RunPrintDialog() override { log << "dialog"; return confirm; }
    void SetJobTitle(const QString& title) override { log << "title " + title; }
    bool BeginDoc() override { log << "begin"; return beginOk; }
    Canvas& PageCanvas() override
    {
        log << "canvas";
        // Throws before handing out the canvas, so nothing can be drawn when this flag is set.
        if (throwOnCanvas)
            throw std::runtime_error("printer went away");
        return canvas;
    }
    int PageWidth() override { return 4800; }
    bool EndDoc() override { log << "end"; return endOk; }
    void AbortDoc() override { log << "abort"; }
    QString ErrorString() const override { return error; }
};
} // namespace

// Each private slot is a test; a slot ending in _data supplies the rows for the test of the same
// name.
class TestPrintout : public QObject {
    Q_OBJECT

private slots:
    void geometryFromPageWidth();
    void textsInLineHeightRows();
    void markersAndTrace();
    void printerLinesLeaveOutTheirEndPoint_data();
    void printerLinesLeaveOutTheirEndPoint();
    void emptyPageHasFrameGridAndLegend();
    void printCommand_data();
    void printCommand();
    void printsToPdfHeadless();
    void unwritablePdfIsReported();
};

void TestPrintout::geometryFromPageWidth()
{
    // For width 4800 the frame spans 120 to 4680 across (120 + 4560) and 120 to 3160 down (120 +
    // 3040).
    const PrintRect r = PrintRectFor(4800);
    QCOMPARE(r.Left, 120);
    QCOMPARE(r.Top, 120);
    QCOMPARE(r.Width, 4560);
    QCOMPARE(r.Height, 3040);

    const RecordingCanvas page = Print(Inputs(false, false));
    const QList<DrawCall> rects = page.Of(DrawCall::Rectangle);
    QCOMPARE(rects.size(), 1);
    QCOMPARE(QRect(QPoint(rects[0].x, rects[0].y), QPoint(rects[0].x2, rects[0].y2)),
             QRect(QPoint(120, 120), QPoint(4680, 3160)));
    QCOMPARE(rects[0].penWidth, 10);
    QCOMPARE(rects[0].pen, Colours::Black);
    QCOMPARE(rects[0].brush, Colours::White);

    // The black path holds only the grid: seven vertical lines, then seven horizontal ones.
    // Vertical lines sit 570 = 4560 / 8 apart starting at 690, and horizontal ones 380 = 3040 / 8
    // apart. All of them stop short of the 10-wide frame, from 122 to 3157 or 4677.
    const QList<QLine> grid = Lines(page.PathIn(Colours::Black));
    QCOMPARE(grid.size(), 14);
    for (int k = 0; k < 7; ++k) {
        QCOMPARE(grid[k], QLine(690 + 570 * k, 122, 690 + 570 * k, 3157));
        const int y = 120 + qRound(380.0 * (k + 1));
        QCOMPARE(grid[7 + k], QLine(122, y, 4677, y));
    }
    for (const DrawCall& call : page.PathIn(Colours::Black)) {
        QCOMPARE(call.penWidth, 1);
        QCOMPARE(call.penStyle, PenStyle::Solid);
    }
}

void TestPrintout::textsInLineHeightRows()
{
    // Slots 1 and 3 are filled and the others stay empty. A name's baseline sits at row slot +
    // 0.5: slot 1 at 120 + 78, slot 3 at 120 + 182.
    ScreenInputs inputs = Inputs(true, true);
    inputs.Slots[1] = RecordBuilder().TimeBase(0).InputRange(9);
    inputs.Slots[3] = RecordBuilder().TimeBase(23).InputRange(0);
    inputs.SignalNames[1] = QStringLiteral("one");
    inputs.SignalNames[3] = QStringLiteral("three");
    const RecordingCanvas page = Print(inputs);
    QCOMPARE(page.fontName, QStringLiteral("Arial"));
    QCOMPARE(page.fontPoints, 8);

    const int h = kLineHeight;
    QCOMPARE(page.TextsAt(166, 120 + 78).first().text, QStringLiteral("one"));   // round(52 x 1.5)
    QCOMPARE(page.TextsAt(166, 120 + 182).first().text, QStringLiteral("three")); // round(52 x 3.5)
    QCOMPARE(page.TextsAt(166, 120 + 182).first().fontColour, Colours::Gray);
    QCOMPARE(page.TextsAt(166, 120 + 78).first().fontColour, Colours::Blue);

    // Slot 1 is drawn at x 4156 and slot 3 at 3586, one grid column (570) further left. Each
    // column shows the time base label at half a row, the input range label at one and a half
    // rows, and the five measurement texts from MeasureSignal in rows 3 to 7, all in gray.
    const QList<std::pair<int, int>> columns = {{4156, 1}, {3586, 3}};
    for (const auto& [x, slot] : columns) {
        const ChannelRecord& record = inputs.Slots[static_cast<std::size_t>(slot)];
        QCOMPARE(page.TextsAt(x, 120 + 26).first().text, QString::fromLatin1(*TimeBaseLabelOf(record.TimeBase())));
        QCOMPARE(page.TextsAt(x, 120 + 78).first().text, QString::fromLatin1(*InputRangeLabelOf(record.InputRange())));
        const MeasureTexts texts = MeasureSignal(record);
        for (int row = 0; row < 5; ++row) {
            const DrawCall call = page.TextsAt(x, 120 + (3 + row) * h).first();
            QCOMPARE(call.text, QString::fromStdString(texts[static_cast<std::size_t>(row)]));
            QCOMPARE(call.fontColour, Colours::Gray);
        }
    }
    // The legend, running from "T" to "Upp", sits one column left of slot 3 at 3016. On an empty
    // page it is at 4156 instead.
    QCOMPARE(page.TextsAt(3016, 120 + 3 * h).first().text, QStringLiteral("T"));
    QCOMPARE(page.TextsAt(3016, 120 + 7 * h).first().text, QStringLiteral("Upp"));
}

void TestPrintout::markersAndTrace()
{
    ScreenInputs inputs = Inputs(false, false);
    inputs.Slots[0] = RecordBuilder().TriggerLevel(0).ZeroPosition(0).HorizontalScale(64).Samples([](int i) { return i % 256; });
    inputs.SelectedChannel = 0;
    const RecordingCanvas page = Print(inputs);
    const QList<DrawCall> path = page.PathIn(Colours::Red);

    // 4 / 255 x 3040 = 47.69, which rounds to 48, so the marker row is y = 168.
    const int y = 120 + qRound(4.0 / 255.0 * 3040); // 168
    // The first 14 red calls are the markers. A closed triangle at the left edge (one MoveTo and
    // three LineTo, half-height 51) comes first. A short line from 4576 to 4616 follows, then four
    // vertical ticks 16 apart whose half-heights shrink from 56 to 8. Each of the last five is one
    // MoveTo and one LineTo.
    const QList<QLine> marks = Lines(path.mid(0, 4 + 10));
    const QList<QLine> expected = {
        {120, y, 222, y + 51}, {222, y + 51, 222, y - 51}, {222, y - 51, 120, y},             // a = 51
        {4576, y, 4616, y},                                                                     // b = 8
        {4624, y + 56, 4624, y - 56}, {4640, y + 40, 4640, y - 40}, {4656, y + 24, 4656, y - 24}, {4672, y + 8, 4672, y - 8}};
    QCOMPARE(marks, expected);
    for (const DrawCall& call : path.mid(0, 14))
        QCOMPARE(call.penWidth, 10);

    // Every call after the markers belongs to the trace, drawn thinner at pen width 5.
    const QList<DrawCall> trace = path.mid(14);
    QCOMPARE(trace.size(), 511); // scale 64: every point fits on paper
    for (const DrawCall& call : trace)
        QCOMPARE(call.penWidth, 5);
    QCOMPARE(trace.last().x, 120 + 4542);
    // The last sample, 510 % 256 = 254, maps to 120 + round(1 / 255 x 3040) = 132. Sample 0 maps
    // to the bottom edge, 3160, so higher values are drawn higher on the page.
    QCOMPARE(trace.last().y, 120 + qRound((255 - 510 % 256) / 255.0 * 3040));
    QCOMPARE(trace.first().y, 120 + 3040);
}

void TestPrintout::printerLinesLeaveOutTheirEndPoint_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::newRow("right") << QPoint(2, 5) << QPoint(12, 5);
    QTest::newRow("left") << QPoint(12, 5) << QPoint(2, 5);
    QTest::newRow("down") << QPoint(4, 1) << QPoint(4, 15);
    QTest::newRow("up") << QPoint(4, 15) << QPoint(4, 1);
    QTest::newRow("diagonal") << QPoint(1, 1) << QPoint(9, 9);
    QTest::newRow("shallow") << QPoint(1, 2) << QPoint(17, 6);
    QTest::newRow("steep, up and left") << QPoint(9, 18) << QPoint(5, 2);
    QTest::newRow("one step") << QPoint(6, 6) << QPoint(7, 6);
}

// On the printer page, as on the screen, a thin line covers its start point and one pixel per
// step towards its end point, but not the end point itself.
void TestPrintout::printerLinesLeaveOutTheirEndPoint()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);

    // Draws on a small white image through the real PainterCanvas, so the pixels that are actually
    // covered can be counted.
    QImage page(20, 20, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        PainterCanvas canvas(painter);
        canvas.MoveTo(from.x(), from.y());
        canvas.LineTo(to.x(), to.y());
    }
    const QRgb black = qRgb(0, 0, 0);
    QCOMPARE(page.pixel(from), black);
    QCOMPARE(page.pixel(to), qRgb(255, 255, 255));
    int covered = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            covered += page.pixel(x, y) == black ? 1 : 0;
    // For example, shallow (1, 2) to (17, 6) covers max(16, 4) = 16 pixels, and "one step" covers
    // only its start pixel.
    QCOMPARE(covered, std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y())));
}

void TestPrintout::emptyPageHasFrameGridAndLegend()
{
    RecordingCanvas page(kLineHeight);
    // The colour is set to red beforehand, yet the legend still comes out gray, so the check shows
    // that DrawPrintout sets its own text colour.
    page.SetFontColor(Colours::Red);
    DrawPrintout(page, Inputs(true, true), 4800);
    QCOMPARE(page.Of(DrawCall::Rectangle).size(), 1);
    // With every slot empty, only the frame and the 14 grid lines are drawn: no markers and no
    // trace.
    QCOMPARE(page.Of(DrawCall::LineTo).size(), 14);
    const QList<DrawCall> texts = page.Of(DrawCall::TextOut);
    QCOMPARE(texts.size(), 5);
    for (const DrawCall& call : texts) {
        QCOMPARE(call.x, 4156);
        QCOMPARE(call.fontColour, Colours::Gray);
    }
}

void TestPrintout::printCommand_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("beginOk");
    QTest::addColumn<bool>("throwOnCanvas");
    QTest::addColumn<bool>("endOk");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<bool>("printed");

    const QString title = QStringLiteral("title Desky smlouvy");
    // A cancelled dialog stops at once: no title is set, nothing else is called and no error is
    // shown.
    QTest::newRow("cancelled") << false << true << false << true << QString() << QStringList{"dialog"} << QStringList{} << false;
    QTest::newRow("printed") << true << true << false << true << QString()
                             << QStringList{"dialog", title, "begin", "canvas", "end"} << QStringList{} << true;
    // The sink's reason gets a full stop appended, but a reason that already ends in one keeps
    // just that one.
    QTest::newRow("job cannot start") << true << false << false << true << QStringLiteral("Printer is offline")
                                      << QStringList{"dialog", title, "begin"} << QStringList{"zorvel-panel|Printer is offline."} << false;
    QTest::newRow("reason with its own full stop") << true << false << false << true << QStringLiteral("No paper.")
                                                   << QStringList{"dialog", title, "begin"} << QStringList{"zorvel-panel|No paper."} << false;
    QTest::newRow("job cannot finish") << true << true << false << false << QStringLiteral("Spooler refused the job")
                                       << QStringList{"dialog", title, "begin", "canvas", "end"}
                                       << QStringList{"zorvel-panel|Spooler refused the job."} << false;
    // The exception's message is reported, and the job is aborted instead of ended.
    QTest::newRow("drawing fails: job aborted") << true << true << true << true << QString()
                                                << QStringList{"dialog", title, "begin", "canvas", "abort"}
                                                << QStringList{"zorvel-panel|printer went away."} << false;
}

void TestPrintout::printCommand()
{
    QFETCH(bool, confirm);
    QFETCH(bool, beginOk);
    QFETCH(bool, throwOnCanvas);
    QFETCH(bool, endOk);
    QFETCH(QString, reason);
    FakeSink sink;
    sink.confirm = confirm;
    sink.beginOk = beginOk;
    sink.throwOnCanvas = throwOnCanvas;
    sink.endOk = endOk;
    sink.error = reason;
    ScriptedPrompts prompts;
    ScreenInputs inputs = Inputs(true, true);
    // A default record in slot 0 gives PrintScreen a channel to draw.
    inputs.Slots[0] = RecordBuilder();

    const bool printed = PrintScreen(sink, inputs, prompts, QStringLiteral("zorvel-panel"));
    QTEST(printed, "printed");
    QTEST(sink.log, "log");
    QTEST(prompts.errors, "errors");
    // If the canvas was never asked for, or PageCanvas threw before returning it, nothing was
    // drawn. Otherwise at least the grid lines are present.
    if (!sink.log.contains(QStringLiteral("canvas")) || throwOnCanvas)
        QVERIFY(sink.canvas.calls.isEmpty());
    else
        QVERIFY(!sink.canvas.Of(DrawCall::LineTo).isEmpty());
}

void TestPrintout::printsToPdfHeadless()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("screen.pdf"));
    // The callback replaces the print dialog: it points the QPrinter at a PDF file, and returning
    // true confirms the job.
    QtPrintSink sink([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return true;
    });
    ScriptedPrompts prompts;
    ScreenInputs inputs = Inputs(true, true);
    inputs.Slots[0] = RecordBuilder().Samples([](int i) { return 60 + i % 100; });
    inputs.SignalNames[0] = QStringLiteral("pump");
    inputs.SelectedChannel = 0;

    QVERIFY(PrintScreen(sink, inputs, prompts, QStringLiteral("zorvel-panel")));
    QCOMPARE(prompts.errors, QStringList{});
    // The document name equals the job title that printCommand sees logged as "title Desky
    // smlouvy".
    QCOMPARE(sink.Printer().docName(), QStringLiteral("Desky smlouvy"));
    QVERIFY(sink.PageWidth() > 4000); // high resolution: device pixels, not points
    QFile pdf(file);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    QVERIFY(bytes.startsWith("%PDF"));
    QVERIFY(bytes.size() > 1000);
}

void TestPrintout::unwritablePdfIsReported()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("missing/folder/screen.pdf"));
    // The file sits in folders that do not exist, so creating the PDF fails.
    QtPrintSink sink([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return true;
    });
    ScriptedPrompts prompts;
    QVERIFY(!PrintScreen(sink, Inputs(false, false), prompts, QStringLiteral("zorvel-panel")));
    QCOMPARE(prompts.errors.size(), 1);
    // One error is shown with the command's caption and a message ending in a full stop, and no
    // partial file is left.
    QVERIFY2(prompts.errors[0].startsWith(QStringLiteral("zorvel-panel|Cannot write the file ")), qPrintable(prompts.errors[0]));
    QVERIFY(prompts.errors[0].endsWith(QLatin1Char('.')));
    QVERIFY(!QFile::exists(file));
}

// The moc include is needed because the Q_OBJECT test class is defined in this source file.
QTEST_MAIN(TestPrintout)
#include "tst_Printout.moc"
