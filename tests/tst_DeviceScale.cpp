// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/DisplayFixtures.h"

#include "display/Colours.h"
#include "display/DeviceScale.h"
#include "display/RasterCanvas.h"
#include "display/ScopeScreen.h"

#include <QImage>
#include <QSet>
#include <QtTest>

namespace {
constexpr QRgb kInfoBk = qRgb(255, 255, 225);
constexpr QRgb kBtnFace = qRgb(240, 240, 240);
constexpr QRgb kPaper = qRgb(250, 250, 250);

// A picture whose every pixel has a colour of its own, one of them transparent.
QImage Fixture(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(10 * x, 10 * y, 7 * x + 3 * y, 255));
    image.setPixel(1, 1, qRgba(0, 0, 0, 0));
    return image;
}

// Slot 0 flat at 100 counts (window row 160), slot 1 a ramp below it; no names, labels or
// measurements, so that nothing on the screen is drawn by the font engine.
ScreenInputs TwoTraces() {
    ScreenInputs inputs;
    for (ChannelRecord& record : inputs.Slots)
        record.MarkEmpty();
    inputs.Slots[0] = RecordBuilder().Flat(100).HorizontalScale(64);
    inputs.Slots[1] = RecordBuilder().HorizontalScale(128).Samples([](int i) { return 20 + i / 8; });
    inputs.SelectedChannel = 1;
    return inputs;
}

QImage OneX(const ScreenInputs& inputs) {
    QImage image(419, 294, QImage::Format_RGB32);
    image.fill(Qt::black);
    RasterCanvas canvas(image);
    const ScreenColours colours;
    DrawWindowFrame(canvas, inputs.ScreenRect, colours);
    DrawScreen(canvas, inputs, colours);
    return image;
}

QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000u; }

// The rows of column x, within top..bottom-1, that have colour.
QList<int> RowsOf(const QImage& image, int x, QRgb colour, int top, int bottom) {
    QList<int> rows;
    for (int y = top; y < bottom; ++y)
        if (At(image, x, y) == colour)
            rows << y;
    return rows;
}

QList<int> Range(int first, int count) {
    QList<int> values;
    for (int k = 0; k < count; ++k)
        values << first + k;
    return values;
}
} // namespace

class TestDeviceScale : public QObject {
    Q_OBJECT

private slots:
    void wholeRatios_data();
    void wholeRatios();
    void blocksRepeatEveryPixel_data();
    void blocksRepeatEveryPixel();
    void pictureEdgesSnapToDevicePixels_data();
    void pictureEdgesSnapToDevicePixels();
    void fontSizeFollowsTheRatio_data();
    void fontSizeFollowsTheRatio();
    void axisLinesCoverTheirWindowPixels_data();
    void axisLinesCoverTheirWindowPixels();
    void screenAtWholeRatiosIsBlocks_data();
    void screenAtWholeRatiosIsBlocks();
    void screenAtFractionalRatios_data();
    void screenAtFractionalRatios();
    void textsAtFractionalRatios();
};

void TestDeviceScale::wholeRatios_data() {
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("whole");
    QTest::newRow("1") << 1.0 << 1;
    QTest::newRow("2") << 2.0 << 2;
    QTest::newRow("2 with rounding noise") << 2.0000000001 << 2;
    QTest::newRow("3") << 3.0 << 3;
    QTest::newRow("1.5") << 1.5 << 0;
    QTest::newRow("1.999") << 1.999 << 0;
    QTest::newRow("0.5") << 0.5 << 0;
}

void TestDeviceScale::wholeRatios() {
    QFETCH(double, ratio);
    QFETCH(int, whole);
    QCOMPARE(WholeRatio(ratio).value_or(0), whole);
}

void TestDeviceScale::blocksRepeatEveryPixel_data() {
    QTest::addColumn<int>("factor");
    for (int factor : {1, 2, 3, 8})
        QTest::addRow("%d", factor) << factor;
}

void TestDeviceScale::blocksRepeatEveryPixel() {
    QFETCH(int, factor);
    const QImage source = Fixture(7, 5);
    const QImage blocks = ScaleBlocks(source, factor);
    QCOMPARE(blocks.size(), source.size() * factor);
    for (int y = 0; y < blocks.height(); ++y)
        for (int x = 0; x < blocks.width(); ++x)
            QCOMPARE(blocks.pixel(x, y), source.pixel(x / factor, y / factor));

    // A picture keeps its size in window pixels: it carries the factor as its pixel ratio.
    const QImage picture = ScalePicture(source, factor);
    QCOMPARE(picture.devicePixelRatio(), double(factor));
    QImage expected = blocks.convertToFormat(QImage::Format_ARGB32);
    expected.setDevicePixelRatio(factor);
    QCOMPARE(picture.convertToFormat(QImage::Format_ARGB32), expected);
}

// Window pixel `column` of a picture covers the device columns first..first+width-1: the edges
// lie on whole device pixels, so blocks are one or two pixels wide, never blended.
void TestDeviceScale::pictureEdgesSnapToDevicePixels_data() {
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("size");
    QTest::newRow("1.5, column 1") << 1.5 << 1 << 1 << 2 << 24;
    QTest::newRow("1.5, column 2") << 1.5 << 2 << 3 << 1 << 24;
    QTest::newRow("1.5, last column") << 1.5 << 15 << 22 << 2 << 24;
    QTest::newRow("1.25, column 3") << 1.25 << 3 << 3 << 2 << 20;
    QTest::newRow("1.25, column 4") << 1.25 << 4 << 5 << 1 << 20;
    QTest::newRow("1.75, column 2") << 1.75 << 2 << 3 << 2 << 28;
    QTest::newRow("1.75, column 3") << 1.75 << 3 << 5 << 2 << 28;
    QTest::newRow("1.75, column 4") << 1.75 << 4 << 7 << 1 << 28;
}

void TestDeviceScale::pictureEdgesSnapToDevicePixels() {
    QFETCH(double, ratio);
    QFETCH(int, column);
    QFETCH(int, first);
    QFETCH(int, width);
    QFETCH(int, size);
    QImage stripe(16, 16, QImage::Format_ARGB32);
    stripe.fill(Qt::transparent);
    for (int y = 0; y < 16; ++y)
        stripe.setPixel(column, y, qRgb(0, 0, 255));
    const QImage picture = ScalePicture(stripe, ratio);
    QCOMPARE(picture.size(), QSize(size, size));
    QCOMPARE(picture.devicePixelRatio(), ratio);
    for (int x = 0; x < size; ++x) {
        const bool inside = x >= first && x < first + width;
        for (int y = 0; y < size; ++y)
            QCOMPARE(picture.pixel(x, y), inside ? qRgb(0, 0, 255) : qRgba(0, 0, 0, 0));
    }
}

void TestDeviceScale::fontSizeFollowsTheRatio_data() {
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("pixels");
    QTest::newRow("1") << 1.0 << 11;
    QTest::newRow("1.25") << 1.25 << 13;
    QTest::newRow("1.5") << 1.5 << 16;
    QTest::newRow("1.75") << 1.75 << 19;
    QTest::newRow("2") << 2.0 << 21;
}

void TestDeviceScale::fontSizeFollowsTheRatio() {
    QFETCH(double, ratio);
    QFETCH(int, pixels);
    QCOMPARE(RasterCanvas::PixelSizeAt96Dpi(8, ratio), pixels);
}

// A line leaves out its end point whichever way it runs; across, it is as wide as the pen.
void TestDeviceScale::axisLinesCoverTheirWindowPixels_data() {
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QLine>("line");
    QTest::addColumn<QRect>("covered");
    QTest::newRow("1.5, right") << 1.5 << QLine(2, 3, 6, 3) << QRect(QPoint(3, 4), QPoint(8, 5));
    QTest::newRow("1.5, left") << 1.5 << QLine(6, 3, 2, 3) << QRect(QPoint(4, 4), QPoint(9, 5));
    QTest::newRow("1.5, down") << 1.5 << QLine(3, 2, 3, 6) << QRect(QPoint(4, 3), QPoint(5, 8));
    QTest::newRow("1.5, up") << 1.5 << QLine(3, 6, 3, 2) << QRect(QPoint(4, 4), QPoint(5, 9));
    QTest::newRow("1.25, right") << 1.25 << QLine(2, 3, 6, 3) << QRect(QPoint(2, 3), QPoint(6, 3));
    QTest::newRow("1.75, up") << 1.75 << QLine(3, 6, 3, 2) << QRect(QPoint(5, 5), QPoint(6, 11));
}

void TestDeviceScale::axisLinesCoverTheirWindowPixels() {
    QFETCH(double, ratio);
    QFETCH(QLine, line);
    QFETCH(QRect, covered);
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(kPaper);
    DeviceCanvas canvas(image, ratio);
    canvas.SetPenColor(Colours::Red);
    canvas.MoveTo(line.x1(), line.y1());
    canvas.LineTo(line.x2(), line.y2());
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            QCOMPARE(At(image, x, y), covered.contains(x, y) ? Colours::Red : kPaper);
}

void TestDeviceScale::screenAtWholeRatiosIsBlocks_data() {
    QTest::addColumn<int>("ratio");
    QTest::newRow("1") << 1;
    QTest::newRow("2") << 2;
    QTest::newRow("3") << 3;
}

void TestDeviceScale::screenAtWholeRatiosIsBlocks() {
    QFETCH(int, ratio);
    const ScreenInputs inputs = TwoTraces();
    const QImage oneX = OneX(inputs);
    const QImage shown = ScreenForRatio(oneX, inputs, ScreenColours{}, ratio);
    QCOMPARE(shown.devicePixelRatio(), double(ratio));
    QCOMPARE(shown.size(), oneX.size() * ratio);
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            QCOMPARE(shown.pixel(x, y), oneX.pixel(x / ratio, y / ratio));
}

// Drawn at device resolution, the screen holds only the colours it is drawn in, the flat trace
// and the grid lines are as thick as the pen everywhere, and they stand on the device pixels of
// their window pixels.
void TestDeviceScale::screenAtFractionalRatios_data() {
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("pen");       // device pixels across a line
    QTest::addColumn<int>("traceRow");  // first device row of window row 160
    QTest::addColumn<int>("gridColumn"); // first device column of window column 81
    QTest::addColumn<int>("gridTop");   // first device row of window row 7, where the dots start
    QTest::addColumn<int>("traceLeft"); // first device column of window column 33
    QTest::addColumn<int>("groundMarker"); // first device column of window column 401
    QTest::newRow("1.25") << 1.25 << QSize(523, 367) << 1 << 200 << 101 << 8 << 41 << 501;
    QTest::newRow("1.5") << 1.5 << QSize(628, 441) << 2 << 240 << 121 << 10 << 49 << 601;
    QTest::newRow("1.75") << 1.75 << QSize(733, 514) << 2 << 280 << 141 << 12 << 57 << 701;
}

void TestDeviceScale::screenAtFractionalRatios() {
    QFETCH(double, ratio);
    QFETCH(QSize, size);
    QFETCH(int, pen);
    QFETCH(int, traceRow);
    QFETCH(int, gridColumn);
    QFETCH(int, gridTop);
    QFETCH(int, traceLeft);
    QFETCH(int, groundMarker);
    const ScreenInputs inputs = TwoTraces();
    const QImage shown = ScreenForRatio(OneX(inputs), inputs, ScreenColours{}, ratio);
    QCOMPARE(shown.devicePixelRatio(), ratio);
    QCOMPARE(shown.size(), size);

    const QSet<QRgb> drawn = {kInfoBk,         kBtnFace,       Colours::White, Colours::Gray,
                              Colours::Silver, Colours::Red, Colours::Blue};
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            QVERIFY2(drawn.contains(At(shown, x, y)),
                     qPrintable(QStringLiteral("%1 at %2, %3").arg(QColor(At(shown, x, y)).name()).arg(x).arg(y)));

    // The flat red trace, pen rows thick in every column from the screen's left edge to the red
    // ground marker; the screen's dark left edge is drawn over its first column.
    const int bottom = DevicePixel(260, ratio);
    QCOMPARE(RowsOf(shown, traceLeft - 1, Colours::Red, 0, bottom), QList<int>());
    for (int x = traceLeft + pen; x < groundMarker; ++x)
        QCOMPARE(RowsOf(shown, x, Colours::Red, DevicePixel(100, ratio), bottom), Range(traceRow, pen));

    // The first vertical grid line: a dot pen pixels square, then a gap as long.
    for (int x = gridColumn - 1; x <= gridColumn + pen; ++x) {
        const bool onLine = x >= gridColumn && x < gridColumn + pen;
        QCOMPARE(At(shown, x, gridTop), onLine ? Colours::Silver : kInfoBk);
        QCOMPARE(At(shown, x, gridTop + pen - 1), onLine ? Colours::Silver : kInfoBk);
    }
    QCOMPARE(At(shown, gridColumn, gridTop - 1), kInfoBk);
    QCOMPARE(At(shown, gridColumn, gridTop + pen), kInfoBk);
    QCOMPARE(At(shown, gridColumn, gridTop + 2 * pen), Colours::Silver);
}

// Texts are drawn with a font sized for the ratio on cells placed at the device pixel of their
// window position: the name "Uin" at window (38, 7) starts its cell there.
void TestDeviceScale::textsAtFractionalRatios() {
    ScreenInputs inputs = TwoTraces();
    inputs.SignalNames[0] = QStringLiteral("Uin");
    const QImage shown = ScreenForRatio(OneX(inputs), inputs, ScreenColours{}, 1.5);
    QImage cellImage(40, 40, QImage::Format_RGB32);
    cellImage.fill(kInfoBk);
    RasterCanvas cell(cellImage, 1.5);
    cell.SetBrushColor(QColor(kInfoBk));
    cell.SetFontColor(Colours::Red);
    cell.TextOut(0, 0, QStringLiteral("Uin"));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            QCOMPARE(At(shown, 57 + x, 10 + y), At(cellImage, x, y));

    DeviceCanvas canvas(cellImage, 1.5);
    canvas.SetFont(QStringLiteral("Arial"), 8);
    QImage plain(10, 10, QImage::Format_RGB32);
    RasterCanvas oneX(plain);
    QVERIFY(std::abs(canvas.TextHeight(QStringLiteral("0")) - oneX.TextHeight(QStringLiteral("0"))) <= 1);
}

QTEST_MAIN(TestDeviceScale)
#include "tst_DeviceScale.moc"
