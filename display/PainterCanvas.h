// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "display/Canvas.h"

#include <QFont>
#include <QPen>

class QPainter;

// A canvas over an active QPainter on a printer or PDF page, in device pixels: pen widths are
// device pixels, fonts are sized in points at the device's resolution. A line covers the pixels
// of the screen canvas's line, its end point left out.
class PainterCanvas : public Canvas {
public:
    // The painter must be active and outlive the canvas; its transform is left as it is.
    explicit PainterCanvas(QPainter& painter);

    void SetBrushColor(QColor colour) override;
    void SetPenColor(QColor colour) override;
    void SetPenStyle(PenStyle style) override;
    void SetPenWidth(int width) override;
    void SetFont(const QString& name, int points) override;
    void SetFontColor(QColor colour) override;

    void Rectangle(int x1, int y1, int x2, int y2) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void TextOut(int x, int y, const QString& text) override;
    int TextHeight(const QString& text) override;

private:
    void ApplyPen();

    QPainter& m_painter;
    QPen m_pen;
    QColor m_brush = Qt::white;
    QColor m_fontColour = Qt::black;
    QFont m_font;
    int m_x = 0;
    int m_y = 0;
};
