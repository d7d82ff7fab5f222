// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/DisplayFixtures.h"

#include "display/Colours.h"
#include "display/RasterCanvas.h"
#include "display/ScopeScreen.h"
#include "measure/MeasureSignal.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QtTest>

namespace {
// Screen background colour; the tests expect it wherever neither grid, trace nor text is drawn.
constexpr QRgb kInfoBk = qRgb(255, 255, 225);
// Colour of the window frame's face around the screen.
constexpr QRgb kBtnFace = qRgb(240, 240, 240);
// The colour in which the tests find slot 0's trace and its markers.
constexpr QRgb kRed = Colours::Red;

// Marks every slot empty, so only the slots a test fills in are drawn. The two flags switch the
// scale labels and the measurement texts on or off.
ScreenInputs Inputs(bool showScales = false, bool showMse = false)
{
    ScreenInputs inputs;
    for (ChannelRecord& record : inputs.Slots)
        record.MarkEmpty();
    inputs.ShowScales = showScales;
    inputs.ShowMse = showMse;
    return inputs;
}

// The window's left part as FormPaint draws it: frame, then screen.
QImage Render(const ScreenInputs& inputs)
{
    // 419 × 294 pixels holds the frame, whose outer edges lie at x = 0 and 418 and at y = 0 and
    // 293. The black fill makes any pixel that neither draw call paints show up as black in the
    // comparisons.
    QImage image(419, 294, QImage::Format_RGB32);
    image.fill(Qt::black);
    RasterCanvas canvas(image);
    const ScreenColours colours;
    DrawWindowFrame(canvas, inputs.ScreenRect, colours);
    DrawScreen(canvas, inputs, colours);
    return image;
}

// Logs the draw calls instead of pixels, so tests can check coordinates, texts and font colours
// without depending on how fonts are rasterised.
RecordingCanvas Record(const ScreenInputs& inputs)
{
    RecordingCanvas canvas;
    DrawScreen(canvas, inputs, ScreenColours{});
    return canvas;
}

QRgb At(const QImage& image, int x, int y)
{
    // Forces the alpha byte to 255, so pixels compare equal to the qRgb constants, which are fully
    // opaque.
    return image.pixel(x, y) | 0xFF000000u;
}

QString Name(QRgb colour)
{
    // Compares colours by their name string, so a failing QCOMPARE prints readable colours rather
    // than raw numbers.
    return QColor::fromRgb(colour).name();
}

// Scans the full image height of one column for an exact colour.
bool ColumnHas(const QImage& image, int x, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y)
        if (At(image, x, y) == colour)
            return true;
    return false;
}

// The x positions of the vertical grid lines step 47 or 48 pixels and the y positions of the
// horizontal lines step 31 or 32, so they are listed instead of computed.
const QList<int> kGridX = {81, 128, 176, 223, 271, 319, 366};
const QList<int> kGridY = {37, 69, 101, 133, 164, 196, 228};
} // namespace

class TestScopeScreen : public QObject {
    Q_OBJECT

private slots:
    void fontIsElevenPixels();
    void linesLeaveOutTheirEndPoint();
    void emptyScreenPixels_data();
    void emptyScreenPixels();
    void gridStandsAtFixedPositions();
    void traceEndsInsideScreen_data();
    void traceEndsInsideScreen();
    void markersAtLevelZero_data();
    void markersAtLevelZero();
    void markersAreNotClippedToTheScreen();
    void columnsOfDrawnSlots_data();
    void columnsOfDrawnSlots();
    void textCellErasesGridDots();
    void outOfTableValuesDrawNoLabel();
    void legendIsGreyWhenNoSlotIsDrawn();
    void fromStateCopiesWhatTheScreenReads();
};

void TestScopeScreen::fontIsElevenPixels()
{
    // 8 points at 96 dpi is 8 × 96 / 72 ≈ 10.67 pixels, taken here as 11. The drawn text must then
    // be at least that tall.
    QCOMPARE(RasterCanvas::PixelSizeAt96Dpi(8), 11);
    QImage image(10, 10, QImage::Format_RGB32);
    RasterCanvas canvas(image);
    canvas.SetFont(QStringLiteral("Arial"), 8);
    QVERIFY(canvas.TextHeight(QStringLiteral("0")) >= 11);
}

// Every direction: max(|dx|, |dy|) pixels, the start drawn, the end left out, each pixel within
// half a pixel of the ideal line; a line running out of the image draws the same pixels inside.
void TestScopeScreen::linesLeaveOutTheirEndPoint()
{
    // An ink colour that appears nowhere else, so every pixel of that colour belongs to the line.
    constexpr QRgb kInk = qRgb(1, 2, 3);
    // dx runs over 13 values and dy over 11 values, each including 0, so the set covers all
    // octants, both axes and the zero-length line.
    for (int dx = -30; dx <= 30; dx += 5) {
        for (int dy = -30; dy <= 30; dy += 6) {
            QImage whole(100, 100, QImage::Format_RGB32);
            whole.fill(Qt::white);
            RasterCanvas canvas(whole);
            canvas.SetPenColor(kInk);
            canvas.MoveTo(50, 50);
            canvas.LineTo(50 + dx, 50 + dy);

            int count = 0;
            for (int y = 0; y < 100; ++y) {
                for (int x = 0; x < 100; ++x) {
                    if (At(whole, x, y) != kInk)
                        continue;
                    ++count;
                    // Distance along the minor axis between the pixel and the ideal line, taken at
                    // the pixel's position on the major axis.
                    const double off = std::abs(dx) >= std::abs(dy)
                        ? std::abs((50 + dy * (x - 50) / double(dx)) - y)
                        : std::abs((50 + dx * (y - 50) / double(dy)) - x);
                    // A zero-length line must draw nothing at all, so any pixel found then fails.
                    QVERIFY2(dx == 0 && dy == 0 ? false : off <= 0.5, qPrintable(QStringLiteral("%1,%2 off the line").arg(x).arg(y)));
                }
            }
            // The pixel count equals the longer of |dx| and |dy|. For example, dx = 30 and dy = 12
            // gives 30 pixels: the start is drawn and the end is not.
            QCOMPARE(count, std::max(std::abs(dx), std::abs(dy)));
            // With dx = dy = 0 no pixel is drawn, so there is neither a start nor an end to check.
            if (count > 0) {
                QCOMPARE(At(whole, 50, 50), kInk);
                QVERIFY(At(whole, 50 + dx, 50 + dy) != kInk);
            }

            // A 60-pixel-high image clips every line that runs below y = 60. Its pixels must equal
            // the top 60 rows of the unclipped image, so clipping neither moves nor drops pixels
            // inside.
            QImage cut(100, 60, QImage::Format_RGB32);
            cut.fill(Qt::white);
            RasterCanvas cutCanvas(cut);
            cutCanvas.SetPenColor(kInk);
            cutCanvas.MoveTo(50, 50);
            cutCanvas.LineTo(50 + dx, 50 + dy);
            QCOMPARE(cut, whole.copy(0, 0, 100, 60));
        }
    }
}

// The screen has a sunken edge, grey on the top and left and white on the bottom and right. Around
// it lies the frame, white on its top and left and grey on its right and bottom. At 414,5 neither
// edge is drawn, and the frame face shows.
void TestScopeScreen::emptyScreenPixels_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QRgb>("colour");
    QTest::newRow("background") << 60 << 50 << kInfoBk;
    QTest::newRow("dark top edge") << 200 << 5 << Colours::Gray;
    QTest::newRow("dark top-left corner") << 33 << 5 << Colours::Gray;
    QTest::newRow("dark left edge") << 33 << 150 << Colours::Gray;
    QTest::newRow("dark left edge, bottom row") << 33 << 260 << Colours::Gray;
    QTest::newRow("light bottom edge") << 200 << 260 << Colours::White;
    QTest::newRow("light right edge") << 414 << 100 << Colours::White;
    QTest::newRow("light right edge, bottom") << 414 << 260 << Colours::White;
    QTest::newRow("top-right corner left to the frame") << 414 << 5 << kBtnFace;
    QTest::newRow("frame face") << 10 << 280 << kBtnFace;
    QTest::newRow("frame light left edge") << 0 << 150 << Colours::White;
    QTest::newRow("frame light top edge") << 200 << 0 << Colours::White;
    QTest::newRow("frame grey right edge") << 418 << 150 << Colours::Gray;
    QTest::newRow("frame grey bottom edge") << 200 << 293 << Colours::Gray;
}

void TestScopeScreen::emptyScreenPixels()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QRgb, colour);
    // The scale labels are on and the measurement texts off; no slot holds a record.
    const QImage image = Render(Inputs(true, false));
    QCOMPARE(Name(At(image, x, y)), Name(colour));
}

// Grid dots lie on odd coordinates and are one pixel wide. Vertical lines run from y = 7 to 255,
// and horizontal lines run from x = 35 to 409.
void TestScopeScreen::gridStandsAtFixedPositions()
{
    const QImage image = Render(Inputs());
    for (int x : kGridX) {
        QCOMPARE(Name(At(image, x, 7)), Name(Colours::Silver));
        QCOMPARE(Name(At(image, x, 9)), Name(Colours::Silver));
        QCOMPARE(Name(At(image, x, 10)), Name(kInfoBk));
        QCOMPARE(Name(At(image, x, 255)), Name(Colours::Silver));
        QCOMPARE(Name(At(image, x, 257)), Name(kInfoBk));
        QCOMPARE(Name(At(image, x + 1, 9)), Name(kInfoBk));
    }
    for (int y : kGridY) {
        QCOMPARE(Name(At(image, 35, y)), Name(Colours::Silver));
        QCOMPARE(Name(At(image, 36, y)), Name(kInfoBk));
        QCOMPARE(Name(At(image, 409, y)), Name(Colours::Silver));
        QCOMPARE(Name(At(image, 411, y)), Name(kInfoBk));
        QCOMPARE(Name(At(image, 35, y + 1)), Name(kInfoBk));
    }
}

// lastIndex is the last sample whose point lies left of x = 414, and lastX is that point's x. With
// scale 0 every point lies on x = 33, so all 511 points are used.
void TestScopeScreen::traceEndsInsideScreen_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("lastIndex");
    QTest::addColumn<int>("lastX");
    QTest::newRow("scale 0: a vertical line on the left edge") << 0 << 510 << 33;
    QTest::newRow("scale 64: last point 507") << 64 << 507 << 413;
    QTest::newRow("scale 128: last point 253") << 128 << 253 << 413;
}

void TestScopeScreen::traceEndsInsideScreen()
{
    QFETCH(int, scale);
    QFETCH(int, lastIndex);
    QFETCH(int, lastX);
    ScreenInputs inputs = Inputs();
    // The values cycle 100, 120, … 220 with period 7, so neighbouring points always differ and all
    // stay on screen. yOf maps a value v to y = 260 − v; for example, 100 gives 160.
    const auto valueOf = [](int i) { return 100 + (i % 7) * 20; };
    inputs.Slots[0] = RecordBuilder().HorizontalScale(scale).ZeroPosition(55).Samples(valueOf);
    const auto yOf = [&](int i) { return 5 + 255 - valueOf(i); };

    const RecordingCanvas recorded = Record(inputs);
    const QList<DrawCall> path = recorded.PathIn(kRed);
    const QList<DrawCall> trace = path.mid(10); // after the ground marker's five strokes
    // The trace is one MoveTo to sample 0 followed by one LineTo per later point, hence lastIndex
    // + 1 calls.
    QCOMPARE(trace.size(), lastIndex + 1);
    QCOMPARE(trace.first().kind, DrawCall::MoveTo);
    QCOMPARE(trace.first().x, 33);
    QCOMPARE(trace.first().y, yOf(0));
    QCOMPARE(trace.last().kind, DrawCall::LineTo);
    QCOMPARE(trace.last().x, lastX);
    QCOMPARE(trace.last().y, yOf(lastIndex));

    const QImage image = Render(inputs);
    // No red may appear from the cut at x = 414 to the image's right edge; the frame lies there.
    for (int x = 414; x < image.width(); ++x)
        QVERIFY2(!ColumnHas(image, x, kRed), qPrintable(QStringLiteral("trace beyond the cut at x=%1").arg(x)));
    // With scale 0 the trace is a vertical line on x = 33, so the next column stays free of red.
    if (scale == 0) {
        QVERIFY(!ColumnHas(image, 34, kRed));
        return;
    }
    // The point before the last one starts the final line and so is drawn.
    const DrawCall& beforeLast = trace.at(trace.size() - 2);
    QCOMPARE(Name(At(image, beforeLast.x, beforeLast.y)), Name(kRed));
    QVERIFY2(At(image, lastX, yOf(lastIndex)) != kRed, "the last point is a line's end and stays undrawn");
}

// The triangle appears only when the selected slot holds a record. Selecting the empty slot 1
// draws no triangle, just as selecting no slot does.
void TestScopeScreen::markersAtLevelZero_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("triangle");
    QTest::newRow("slot 0 selected") << 0 << true;
    QTest::newRow("none selected") << -1 << false;
    QTest::newRow("absent slot selected") << 1 << false;
}

void TestScopeScreen::markersAtLevelZero()
{
    QFETCH(int, selected);
    QFETCH(bool, triangle);
    ScreenInputs inputs = Inputs();
    // Levels 0 put both markers at the top of the screen. A marker's row is y = 9 + 4 × level, as
    // the other marker tests also show.
    inputs.Slots[0] = RecordBuilder().TriggerLevel(0).ZeroPosition(0).Flat(40);
    inputs.SelectedChannel = selected;
    const QImage image = Render(inputs);

    // Pixels inside the triangle whose right tip lies at x = 43 and whose middle row is y = 9.
    const QList<QPoint> trianglePoints = {{43, 14}, {43, 9}, {43, 6}, {43, 4}, {41, 13}, {37, 11}, {39, 6}};
    for (const QPoint& p : trianglePoints)
        QVERIFY2((At(image, p.x(), p.y()) == kRed) == triangle, qPrintable(QStringLiteral("at %1,%2").arg(p.x()).arg(p.y())));
    QVERIFY(At(image, 44, 9) != kRed);
    QCOMPARE(Name(At(image, 43, 5)), Name(Colours::Gray)); // the top edge is drawn over markers

    // The ground marker is drawn in all three cases: a stroke from x = 401 to 405 on row 9, a
    // vertical stroke at x = 407 from y = 3 to 16, and a diagonal that climbs right to 413,9.
    for (int x = 401; x <= 405; ++x)
        QCOMPARE(Name(At(image, x, 9)), Name(kRed));
    QVERIFY(At(image, 406, 9) != kRed);
    QCOMPARE(Name(At(image, 407, 16)), Name(kRed));
    QCOMPARE(Name(At(image, 407, 3)), Name(kRed));
    QVERIFY(At(image, 407, 2) != kRed);
    QCOMPARE(Name(At(image, 409, 14)), Name(kRed));
    QCOMPARE(Name(At(image, 411, 12)), Name(kRed));
    QCOMPARE(Name(At(image, 413, 10)), Name(kRed));
    QCOMPARE(Name(At(image, 413, 9)), Name(kRed));
    QVERIFY(At(image, 413, 8) != kRed);
}

// Marker heights are drawn where the levels put them, over the frame or outside the picture.
void TestScopeScreen::markersAreNotClippedToTheScreen()
{
    ScreenInputs inputs = Inputs();
    // With y = 9 + 4 × level, zero position 70 puts the ground stroke at 289, on the frame below
    // the screen. Trigger level 255 puts the triangle at 1029.
    inputs.Slots[0] = RecordBuilder().TriggerLevel(255).ZeroPosition(70).Flat(40);
    inputs.SelectedChannel = 0;
    const QImage image = Render(inputs); // the triangle at y = 1029 falls outside the image
    for (int x = 401; x <= 405; ++x)
        QCOMPARE(Name(At(image, x, 289)), Name(kRed)); // ground stroke on the frame below the screen
    // The lower end of the vertical stroke reaches the image's last row.
    QCOMPARE(Name(At(image, 407, 293)), Name(kRed));
}

// Columns start at x = 371 and step 47 pixels left for each drawn slot, in slot order. The legend
// takes the next column to the left. Slot 4 is drawn only when the reference is shown, so {0, 3,
// 4} with the reference hidden gives two columns.
void TestScopeScreen::columnsOfDrawnSlots_data()
{
    QTest::addColumn<QList<int>>("present");
    QTest::addColumn<bool>("referenceShown");
    QTest::addColumn<QList<int>>("columns");
    QTest::addColumn<int>("legendX");
    QTest::newRow("no slot") << QList<int>{} << false << QList<int>{} << 371;
    QTest::newRow("only slot 2") << QList<int>{2} << false << QList<int>{371} << 324;
    QTest::newRow("slots 0 and 3, reference hidden") << QList<int>{0, 3, 4} << false << QList<int>{371, 324} << 277;
    QTest::newRow("slots 1 and 3 with the reference") << QList<int>{1, 3, 4} << true << QList<int>{371, 324, 277} << 230;
    QTest::newRow("all five") << QList<int>{0, 1, 2, 3, 4} << true << QList<int>{371, 324, 277, 230, 183} << 136;
}

void TestScopeScreen::columnsOfDrawnSlots()
{
    QFETCH(QList<int>, present);
    QFETCH(bool, referenceShown);
    QFETCH(QList<int>, columns);
    QFETCH(int, legendX);
    ScreenInputs inputs = Inputs(true, true);
    inputs.ReferenceShown = referenceShown;
    // Each slot gets its own time base and range, so the labels of different columns differ. Only
    // slots 0 to 3 get a name.
    for (int s : present) {
        inputs.Slots[static_cast<std::size_t>(s)] =
            RecordBuilder().TimeBase(s + 2).InputRange(s).ZeroPosition(55).Samples([](int i) { return 30 + (i * 5) % 150; });
        if (s < 4)
            inputs.SignalNames[static_cast<std::size_t>(s)] = QStringLiteral("sig%1").arg(s);
    }
    // Slot 4's name must never appear, even when slot 4 is drawn.
    inputs.SignalNames[4] = QStringLiteral("never drawn");

    const RecordingCanvas recorded = Record(inputs);
    QList<int> drawn;
    // The columns the screen should draw, in the same order as the expected x positions.
    for (int s : present)
        if (s < 4 || referenceShown)
            drawn.append(s);
    QCOMPARE(drawn.size(), columns.size());
    for (qsizetype n = 0; n < drawn.size(); ++n) {
        const int s = drawn.at(n);
        const ChannelRecord& record = inputs.Slots[static_cast<std::size_t>(s)];
        const int x = columns.at(n);
        // Row 7 carries the time base label in the slot's colour, and row 18 carries the range
        // label. From y = 40 on, five grey rows 11 pixels apart hold MeasureSignal's texts.
        const QList<DrawCall> timeBase = recorded.TextsAt(x, 7);
        QCOMPARE(timeBase.size(), 1);
        QCOMPARE(timeBase.first().text, QString::fromLatin1(*TimeBaseLabelOf(s + 2)));
        QCOMPARE(timeBase.first().fontColour, SlotColours[static_cast<std::size_t>(s)]);
        QCOMPARE(recorded.TextsAt(x, 18).first().text, QString::fromLatin1(*InputRangeLabelOf(s)));
        const MeasureTexts texts = MeasureSignal(record);
        for (int row = 0; row < 5; ++row) {
            const QList<DrawCall> at = recorded.TextsAt(x, 40 + 11 * row);
            QCOMPARE(at.size(), 1);
            QCOMPARE(at.first().text, QString::fromStdString(texts[static_cast<std::size_t>(row)]));
            QCOMPARE(at.first().fontColour, Colours::Gray);
        }
        if (s < 4) {
            // Names are listed at x = 38, one row per slot index, whether or not the slots before
            // it are present.
            const QList<DrawCall> name = recorded.TextsAt(38, 7 + 11 * s);
            QCOMPARE(name.size(), 1);
            QCOMPARE(name.first().text, QStringLiteral("sig%1").arg(s));
        }
    }
    for (const DrawCall& call : recorded.Of(DrawCall::TextOut))
        QVERIFY(call.text != QStringLiteral("never drawn"));
    // The legend labels the five measurement rows in the column left of the last slot column.
    const QStringList legend = {"T", "f", "Uavg", "Urms", "Upp"};
    for (int row = 0; row < 5; ++row) {
        const QList<DrawCall> at = recorded.TextsAt(legendX, 40 + 11 * row);
        QCOMPARE(at.size(), 1);
        QCOMPARE(at.first().text, legend.at(row));
    }

    // The Uavg row's opaque cells lie over grid row 69: each column's cell starts at its x, hiding the dots.
    const QImage image = Render(inputs);
    QList<int> cells = columns;
    cells.append(legendX);
    for (int x : cells) {
        // Horizontal grid dots lie on odd x, so the first dot a cell could hide is x itself or x +
        // 1. For example, a column at 324 hides 325, while 323 keeps its dot.
        const int firstDot = (x % 2 == 1) ? x : x + 1;
        QVERIFY2(At(image, firstDot, 69) != Colours::Silver, qPrintable(QStringLiteral("dot at %1 kept").arg(firstDot)));
        QCOMPARE(Name(At(image, firstDot - 2, 69)), Name(Colours::Silver));
    }
}

void TestScopeScreen::textCellErasesGridDots()
{
    ScreenInputs inputs = Inputs();
    inputs.Slots[0] = RecordBuilder().ZeroPosition(55).Flat(40);
    const QImage withoutName = Render(inputs);
    // Without a name, the vertical grid line at x = 81 shows its dots on the odd rows near the
    // top.
    for (int y = 7; y <= 19; y += 2)
        QCOMPARE(Name(At(withoutName, 81, y)), Name(Colours::Silver));

    // Twenty spaces draw no ink. Their opaque cell still hides the grid dots it covers; the check
    // below makes sure the cell reaches past x = 82.
    inputs.SignalNames[0] = QString(20, QLatin1Char(' '));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    const QFontMetrics metrics(font);
    QVERIFY(38 + metrics.horizontalAdvance(inputs.SignalNames[0]) > 82);
    const QImage withName = Render(inputs);
    // The cell is as tall as the font's line height, starting at row 7. The next odd row below it
    // must show its dot again.
    const int bottom = 7 + metrics.height() - 1;
    for (int y = 7; y <= bottom; ++y)
        QCOMPARE(Name(At(withName, 81, y)), Name(kInfoBk));
    const int nextDot = (bottom + 1) % 2 == 1 ? bottom + 1 : bottom + 2;
    QCOMPARE(Name(At(withName, 81, nextDot)), Name(Colours::Silver));
}

void TestScopeScreen::outOfTableValuesDrawNoLabel()
{
    ScreenInputs inputs = Inputs(true, false);
    // Time base 23 and range 9 are the last entries of their label tables. 24, 10, 200 and 255 lie
    // outside them.
    inputs.Slots[0] = RecordBuilder().TimeBase(23).InputRange(9).ZeroPosition(55).Flat(40);
    inputs.Slots[1] = RecordBuilder().TimeBase(24).InputRange(10).ZeroPosition(55).Flat(40);
    inputs.Slots[2] = RecordBuilder().TimeBase(200).InputRange(255).ZeroPosition(55).Flat(40);

    const RecordingCanvas recorded = Record(inputs);
    QCOMPARE(recorded.TextsAt(371, 7).first().text, QStringLiteral("25s"));
    QCOMPARE(recorded.TextsAt(371, 18).first().text, QStringLiteral("5mV"));
    for (int x : {324, 277}) {
        // Out-of-table values produce an empty text call, not a missing one, in columns 324 and
        // 277.
        QCOMPARE(recorded.TextsAt(x, 7).first().text, QString());
        QCOMPARE(recorded.TextsAt(x, 18).first().text, QString());
    }

    const QImage image = Render(inputs);
    bool redLabel = false;
    for (int y = 7; y < 30; ++y) {
        for (int x = 277; x < 366; ++x) {
            const QRgb pixel = At(image, x, y);
            // In the columns of slots 1 and 2 only background and grid pixels may appear, so an
            // empty text leaves no mark.
            QVERIFY2(pixel == kInfoBk || pixel == Colours::Silver, qPrintable(QStringLiteral("label pixel at %1,%2").arg(x).arg(y)));
        }
        for (int x = 371; x < 400; ++x)
            redLabel = redLabel || (qRed(At(image, x, y)) > 200 && qGreen(At(image, x, y)) < 100);
    }
    QVERIFY(redLabel);
}

void TestScopeScreen::legendIsGreyWhenNoSlotIsDrawn()
{
    RecordingCanvas canvas;
    // The canvas starts with a red font colour, so grey legend texts show that DrawScreen sets the
    // colour itself rather than inheriting it.
    canvas.SetFontColor(Colours::Red);
    ScreenInputs inputs = Inputs(false, true);
    DrawScreen(canvas, inputs, ScreenColours{});
    const QList<DrawCall> texts = canvas.Of(DrawCall::TextOut);
    // With no slot drawn, the only texts are the five legend labels, which sit in the first column
    // at x = 371.
    QCOMPARE(texts.size(), 5);
    for (const DrawCall& call : texts) {
        QCOMPARE(call.x, 371);
        QCOMPARE(call.fontColour, Colours::Gray);
    }
}

void TestScopeScreen::fromStateCopiesWhatTheScreenReads()
{
    PanelState state;
    state.Slots[2] = RecordBuilder().TimeBase(5);
    state.SignalNames[2] = QStringLiteral("pump");
    state.SelectedChannel = 2;
    state.ReferenceShown = true;
    // FromState copies the slots, names, selection and reference flag from the state, and takes
    // the two display flags from its arguments.
    const ScreenInputs inputs = FromState(state, true, false);
    QVERIFY(inputs.Slots[2].IsPresent());
    QVERIFY(!inputs.Slots[0].IsPresent());
    QCOMPARE(inputs.SignalNames[2], QStringLiteral("pump"));
    QCOMPARE(inputs.SelectedChannel, 2);
    QVERIFY(inputs.ReferenceShown);
    QVERIFY(inputs.ShowScales);
    QVERIFY(!inputs.ShowMse);
    QCOMPARE(inputs.ScreenRect.Left, 33);
    // Slot 4 holds no record here, so it is not drawn even though the reference is shown.
    QVERIFY(!IsSlotDrawn(inputs, 4));
}

QTEST_MAIN(TestScopeScreen)
#include "tst_ScopeScreen.moc"
