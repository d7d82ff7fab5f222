// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the panel's icon (the same picture as zorvel-panel.svg) as a PNG of the given size.
// Usage: zorvel-make-icon SIZE FILE.png

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>

#include <cstdio>

namespace {

// The side of the square that the drawing's coordinates are given in; main scales the painter by
// size / 64 so the picture fills any output size.
constexpr double kViewBox = 64.0;

// Every outlined shape except the dashed grid uses round joins and caps.
QPen Pen(const QColor& colour, double width) {
    QPen pen(colour, width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

// The picture in the 64 × 64 units of the SVG's view box.
void DrawIcon(QPainter& painter) {
    painter.setPen(Pen(QColor(0x1b, 0x1f, 0x27), 2.0));
    painter.setBrush(QColor(0x2e, 0x34, 0x40));
    painter.drawRoundedRect(QRectF(3, 6, 58, 52), 6, 6);

    painter.setPen(Pen(QColor(0x0f, 0x11, 0x15), 1.5));
    painter.setBrush(QColor(0xff, 0xff, 0xe1));
    painter.drawRoundedRect(QRectF(8, 11, 48, 34), 2, 2);

    QPen grid(QColor(0xb4, 0xb4, 0xa0), 0.6);
    // Qt dash patterns are measured in pen widths, so dividing by the 0.6 width gives dashes 1
    // unit long and gaps 1.5 units long in view-box units.
    grid.setDashPattern({1.0 / 0.6, 1.5 / 0.6});
    // Flat caps keep the dashes at that length; round caps would lengthen each dash by one pen
    // width.
    grid.setCapStyle(Qt::FlatCap);
    painter.setPen(grid);
    for (const double x : {20.0, 32.0, 44.0})
        painter.drawLine(QPointF(x, 12), QPointF(x, 44));
    for (const double y : {19.5, 28.0, 36.5})
        painter.drawLine(QPointF(9, y), QPointF(55, y));

    // The traces are open paths, so the brush is cleared to keep them from being filled.
    painter.setBrush(Qt::NoBrush);
    // The square wave starts at the screen's left edge and steps between y = 36.5 and 19.5, the
    // outer horizontal grid lines, with a period of 24 units.
    QPainterPath square(QPointF(9, 36.5));
    for (const QPointF& point : {QPointF(14, 36.5), QPointF(14, 19.5), QPointF(26, 19.5), QPointF(26, 36.5),
                                 QPointF(38, 36.5), QPointF(38, 19.5), QPointF(50, 19.5), QPointF(50, 36.5),
                                 QPointF(55, 36.5)})
        square.lineTo(point);
    painter.setPen(Pen(QColor(0x00, 0x00, 0xff), 1.6));
    painter.drawPath(square);

    // Four cubic segments, each 12 units wide, alternate up and down around y = 28; the last ends
    // early at (55, 33), the screen's right edge.
    QPainterPath sine(QPointF(9, 28));
    sine.cubicTo(13, 14, 17, 14, 21, 28);
    sine.cubicTo(25, 42, 29, 42, 33, 28);
    sine.cubicTo(37, 14, 41, 14, 45, 28);
    sine.cubicTo(49, 42, 53, 42, 55, 33);
    painter.setPen(Pen(QColor(0xff, 0x00, 0x00), 2.2));
    painter.drawPath(sine);

    painter.setPen(Pen(QColor(0x1b, 0x1f, 0x27), 1.0));
    painter.setBrush(QColor(0xd8, 0xde, 0xe9));
    painter.drawEllipse(QPointF(15, 51.5), 3, 3);
    painter.drawEllipse(QPointF(26, 51.5), 3, 3);
    // The two small rectangles are filled without an outline.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xa3, 0xbe, 0x8c));
    painter.drawRoundedRect(QRectF(36, 49, 7, 5), 1, 1);
    painter.setBrush(QColor(0xbf, 0x61, 0x6a));
    painter.drawRoundedRect(QRectF(46, 49, 7, 5), 1, 1);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("Usage: zorvel-make-icon SIZE FILE.png\n", stderr);
        // Exit status 2 means bad arguments; 1 means the file could not be written.
        return 2;
    }
    bool ok = false;
    // toInt sets ok to false for text that is not a whole number, and that case is rejected
    // together with the range check.
    const int size = QString::fromLocal8Bit(argv[1]).toInt(&ok);
    if (!ok || size < 16 || size > 1024) {
        std::fprintf(stderr, "zorvel-make-icon: the size must be 16..1024, not %s\n", argv[1]);
        return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A transparent fill leaves everything outside the drawn shapes see-through in the PNG.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the 64-unit view box onto size pixels; at size 256, for example, one unit is 4 pixels.
    painter.scale(size / kViewBox, size / kViewBox);
    DrawIcon(painter);
    // Painting ends before the image is saved.
    painter.end();
    // The format is PNG whatever suffix the file name has.
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "zorvel-make-icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
