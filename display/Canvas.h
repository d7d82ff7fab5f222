// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QString>

enum class PenStyle { Solid, Dot };

// A drawing surface with the pixel rules every picture of the program relies on: a rectangle
// fills x1..x2-1, y1..y2-1 and outlines that area with the pen; a line leaves out its end point;
// text stands with the top-left corner of its cell at (x, y) on a cell filled with the brush.
class Canvas {
public:
    virtual ~Canvas() = default;

    virtual void SetBrushColor(QColor colour) = 0;
    virtual void SetPenColor(QColor colour) = 0;
    virtual void SetPenStyle(PenStyle style) = 0;
    virtual void SetPenWidth(int width) = 0;
    // Font by family name and size in points; the canvas maps points to its own resolution.
    virtual void SetFont(const QString& name, int points) = 0;
    virtual void SetFontColor(QColor colour) = 0;

    virtual void Rectangle(int x1, int y1, int x2, int y2) = 0;
    virtual void MoveTo(int x, int y) = 0;
    // Draws from the current position to (x, y) without (x, y) itself, which becomes current.
    virtual void LineTo(int x, int y) = 0;
    virtual void TextOut(int x, int y, const QString& text) = 0;
    // The height of the text's character cell in the current font.
    virtual int TextHeight(const QString& text) = 0;
};
