// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/PainterCanvas.h"

#include <QFontMetrics>
#include <QLine>
#include <QPoint>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <cstdlib>

namespace {

// The last pixel that a line from `from` to `to` covers: the one the Bresenham walk of the
// screen canvas visits just before it reaches `to`, which a line leaves out.
QPoint LastPixelBefore(QPoint from, QPoint to) {
    // dy is negative, so error = dx + dy is the usual Bresenham error term. From (0,0) to (3,1):
    // dx=3, dy=-1, error=2, and the walk visits (0,0), (1,0), (2,1), then reaches (3,1), so the
    // result is (2,1).
    const int dx = std::abs(to.x() - from.x());
    const int dy = -std::abs(to.y() - from.y());
    const int stepX = from.x() < to.x() ? 1 : -1;
    const int stepY = from.y() < to.y() ? 1 : -1;
    int error = dx + dy;
    QPoint at = from;
    QPoint last = from;
    while (at != to) {
        last = at;
        const int twice = 2 * error;
        // The x and y steps are tested separately, so one iteration may step diagonally.
        if (twice >= dy) {
            error += dy;
            at.rx() += stepX;
        }
        if (twice <= dx) {
            error += dx;
            at.ry() += stepY;
        }
    }
    return last;
}

} // namespace

PainterCanvas::PainterCanvas(QPainter& painter) : m_painter(painter) {
    m_pen.setColor(Qt::black);
    m_pen.setWidth(1);
    // Round caps and joins on the stored pen, which is set on the painter at each draw through
    // ApplyPen.
    m_pen.setCapStyle(Qt::RoundCap);
    m_pen.setJoinStyle(Qt::RoundJoin);
    SetFont(QStringLiteral("Arial"), 8);
}

// Needed before each outline or line because TextOut replaces the painter's pen with the font
// colour.
void PainterCanvas::ApplyPen() { m_painter.setPen(m_pen); }

void PainterCanvas::SetBrushColor(QColor colour) { m_brush = colour; }
void PainterCanvas::SetFontColor(QColor colour) { m_fontColour = colour; }

void PainterCanvas::SetPenColor(QColor colour) { m_pen.setColor(colour); }

void PainterCanvas::SetPenStyle(PenStyle style) {
    m_pen.setStyle(style == PenStyle::Dot ? Qt::DotLine : Qt::SolidLine);
}

void PainterCanvas::SetPenWidth(int width) { m_pen.setWidth(std::max(1, width)); }

void PainterCanvas::SetFont(const QString& name, int points) {
    QFont font(name);
    font.setPointSize(std::max(1, points));
    // Tying the font to the painter's device makes the point size follow that device's resolution.
    m_font = QFont(font, m_painter.device());
    m_painter.setFont(m_font);
}

void PainterCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (x2 <= x1 || y2 <= y1)
        return;
    // The corners are inclusive, so the area is x1..x2-1 by y1..y2-1.
    const QRect area(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1));
    m_painter.fillRect(area, m_brush);
    ApplyPen();
    m_painter.setBrush(Qt::NoBrush);
    // One pixel thick: an outline would be a line anyway. Otherwise the rectangle is one pixel
    // smaller so the outline's right and bottom edges fall on x2-1 and y2-1.
    if (area.width() == 1 || area.height() == 1)
        m_painter.drawLine(area.topLeft(), area.bottomRight());
    else
        m_painter.drawRect(QRect(area.topLeft(), QSize(area.width() - 1, area.height() - 1)));
}

void PainterCanvas::MoveTo(int x, int y) {
    m_x = x;
    m_y = y;
}

void PainterCanvas::LineTo(int x, int y) {
    const QPoint from(m_x, m_y);
    const QPoint to(x, y);
    if (from != to) {
        ApplyPen();
        // Drawing to the last pixel before `to` leaves the end point out. A single-step line has
        // only its start pixel, so it is drawn as a point.
        const QPoint last = LastPixelBefore(from, to);
        if (last == from)
            m_painter.drawPoint(from);
        else
            m_painter.drawLine(QLine(from, last));
    }
    m_x = x;
    m_y = y;
}

void PainterCanvas::TextOut(int x, int y, const QString& text) {
    if (text.isEmpty())
        return;
    const QFontMetrics metrics(m_font, m_painter.device());
    // The cell filled with the brush is the text's advance wide and the font's height tall, with
    // its top-left corner at (x, y).
    const QRect cell(x, y, metrics.horizontalAdvance(text), metrics.height());
    m_painter.fillRect(cell, m_brush);
    m_painter.setFont(m_font);
    m_painter.setPen(m_fontColour);
    // drawText takes the baseline, so adding the ascent puts the top of the cell at y.
    m_painter.drawText(x, y + metrics.ascent(), text);
}

// The font height, the same for any text.
int PainterCanvas::TextHeight(const QString& /*text*/) {
    return QFontMetrics(m_font, m_painter.device()).height();
}
