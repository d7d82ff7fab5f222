// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/RasterCanvas.h"

#include "display/Rounding.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
// When the cache already holds this many cells, TextOut empties it before inserting, so it never
// holds more than 512.
constexpr int kCellCacheLimit = 512;

// Format_RGB32 pixels are 0xffRRGGBB, so the alpha byte is forced to 255 before any colour is
// written raw into the image.
QRgb Opaque(QColor colour) { return colour.rgb() | 0xFF000000u; }
} // namespace

// A fontScale of zero or below becomes 1.0. The conversion makes the image's bits valid as QRgb
// pixels for every raw write below, and the closing SetFont gives each canvas Arial 8.
RasterCanvas::RasterCanvas(QImage& image, double fontScale)
    : m_image(image), m_fontScale(fontScale > 0 ? fontScale : 1.0), m_metrics(m_font) {
    if (m_image.format() != QImage::Format_RGB32)
        m_image = m_image.convertToFormat(QImage::Format_RGB32);
    SetFont(QStringLiteral("Arial"), 8);
}

// Being thread_local, the hash is shared by every RasterCanvas on one thread and by none on
// another.
QHash<RasterCanvas::CellKey, QImage>& RasterCanvas::CellCache() {
    thread_local QHash<CellKey, QImage> cells;
    return cells;
}

// The clamp keeps the size at least 1 for 0 points; for example, 10 points at scale 1 is 13.33,
// which rounds to 13 pixels.
int RasterCanvas::PixelSizeAt96Dpi(int points, double scale) {
    return std::max(1, RoundHalfEven(points * 96.0 * scale / 72.0));
}

void RasterCanvas::SetBrushColor(QColor colour) { m_brush = Opaque(colour); }
void RasterCanvas::SetPenColor(QColor colour) { m_pen = Opaque(colour); }
void RasterCanvas::SetPenStyle(PenStyle style) { m_penStyle = style; }
void RasterCanvas::SetPenWidth(int width) { m_penWidth = std::max(1, width); }
void RasterCanvas::SetFontColor(QColor colour) { m_fontColour = Opaque(colour); }

// Setting the same font again keeps the metrics and the key. The key goes into each cell's
// CellKey, so texts in different fonts or sizes never share a cell.
void RasterCanvas::SetFont(const QString& name, int points) {
    QFont font(name);
    font.setPixelSize(PixelSizeAt96Dpi(points, m_fontScale));
    if (font == m_font)
        return;
    m_font = font;
    m_metrics = QFontMetrics(m_font);
    m_fontKey = m_font.key();
}

// A wide pen sets a square of m_penWidth pixels starting m_penWidth / 2 above and left of the
// point. Width 10 at x = 100 covers 95..104, and width 5 covers 98..102. The square is clipped to
// the image, and max(left, right) keeps the fill range non-negative when the square lies wholly
// off one side.
void RasterCanvas::PlotPen(QRgb* bits, qsizetype stride, int x, int y) const {
    const int width = m_image.width();
    const int height = m_image.height();
    if (m_penWidth == 1) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            bits[y * stride + x] = m_pen;
        return;
    }
    const int left = std::max(0, x - m_penWidth / 2);
    const int right = std::min(width, x - m_penWidth / 2 + m_penWidth);
    const int top = std::max(0, y - m_penWidth / 2);
    const int bottom = std::min(height, y - m_penWidth / 2 + m_penWidth);
    for (int row = top; row < bottom; ++row)
        std::fill(bits + row * stride + left, bits + row * stride + std::max(left, right), m_pen);
}

// An empty or inverted rectangle draws nothing. The right and bottom coordinates are exclusive, so
// the outline lies on columns x1 and x2 - 1 and rows y1 and y2 - 1. The clipped first row is
// filled, and memcpy copies it down to the other rows.
void RasterCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (x2 <= x1 || y2 <= y1)
        return;
    QRgb* bits = reinterpret_cast<QRgb*>(m_image.bits());
    const qsizetype stride = m_image.bytesPerLine() / 4;
    const int left = std::max(0, x1);
    const int right = std::min(m_image.width(), x2);
    const int top = std::max(0, y1);
    const int bottom = std::min(m_image.height(), y2);
    if (left < right && top < bottom) {
        QRgb* first = bits + top * stride + left;
        std::fill(first, first + (right - left), m_brush);
        const auto bytes = static_cast<std::size_t>(right - left) * sizeof(QRgb);
        for (int row = top + 1; row < bottom; ++row)
            std::memcpy(bits + row * stride + left, first, bytes);
    }
    // A thin outline is clipped line by line; if clipping left no area, no outline pixel can be
    // inside.
    if (m_penWidth == 1) {
        if (left >= right || top >= bottom)
            return;
        for (int row : {y1, y2 - 1})
            if (row >= top && row < bottom)
                std::fill(bits + row * stride + left, bits + row * stride + right, m_pen);
        for (int column : {x1, x2 - 1})
            if (column >= left && column < right)
                for (int row = top; row < bottom; ++row)
                    bits[row * stride + column] = m_pen;
        return;
    }
    // A wide outline centres a pen square on each border pixel, so about half its width falls
    // outside the rectangle. The side loops skip the corner rows already plotted.
    for (int x = x1; x < x2; ++x) {
        PlotPen(bits, stride, x, y1);
        PlotPen(bits, stride, x, y2 - 1);
    }
    for (int y = y1 + 1; y < y2 - 1; ++y) {
        PlotPen(bits, stride, x1, y);
        PlotPen(bits, stride, x2 - 1, y);
    }
}

void RasterCanvas::MoveTo(int x, int y) {
    m_x = x;
    m_y = y;
}

// Bresenham from the current position towards (x, y), stopping one step short of it.
void RasterCanvas::LineTo(int x, int y) {
    QRgb* bits = reinterpret_cast<QRgb*>(m_image.bits());
    const qsizetype stride = m_image.bytesPerLine() / 4;
    const int width = m_image.width();
    const int height = m_image.height();
    const bool thin = m_penWidth == 1;
    const QRgb pen = m_pen;
    // dy is kept negative, which lets one error term handle all eight directions. From (0,0) to
    // (3,1), error starts at 2 and the steps set (0,0), (1,0) and (2,1), stopping on (3,1) without
    // setting it.
    const int dx = std::abs(x - m_x);
    const int dy = -std::abs(y - m_y);
    const int stepX = m_x < x ? 1 : -1;
    const int stepY = m_y < y ? 1 : -1;
    const bool dotted = m_penStyle == PenStyle::Dot;
    int error = dx + dy;
    int px = m_x;
    int py = m_y;
    // The unsigned casts turn negative coordinates into huge values, so one comparison per axis
    // rejects both sides.
    const auto inside = [&](int cx, int cy) {
        return static_cast<unsigned>(cx) < static_cast<unsigned>(width) &&
               static_cast<unsigned>(cy) < static_cast<unsigned>(height);
    };
    if (thin && !dotted && inside(px, py) && inside(x, y)) {
        // Both ends inside: every pixel between them is too, so walk a pointer unchecked.
        QRgb* pixel = bits + py * stride + px;
        const qsizetype rowStep = stepY * stride;
        // Each step moves along the longer axis, so max(dx, -dy) steps reach the end point, which
        // is left unset as in the general loop. A zero-length line sets nothing.
        int remaining = std::max(dx, -dy);
        while (remaining-- > 0) {
            *pixel = pen;
            const int twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                pixel += stepX;
            }
            if (twice <= dx) {
                error += dx;
                pixel += rowStep;
            }
        }
        m_x = x;
        m_y = y;
        return;
    }
    // The dot phase starts on for each LineTo, so pixels 0, 2, 4, ... of every segment are set. A
    // wide dotted pen plots squares at those pixels.
    bool on = true;
    while (px != x || py != y) {
        if (on) {
            if (!thin)
                PlotPen(bits, stride, px, py);
            else if (inside(px, py))
                bits[py * stride + px] = pen;
        }
        if (dotted)
            on = !on;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            px += stepX;
        }
        if (twice <= dx) {
            error += dx;
            py += stepY;
        }
    }
    // The end point becomes the current position, so joined LineTo calls set each shared corner
    // exactly once.
    m_x = x;
    m_y = y;
}

// A text of zero advance gives a null cell. The scratch image is replaced only when it is too
// small, and then at least 256 x 32. The painter's scope ends before the copy, so painting is
// complete when the cell is taken.
QImage RasterCanvas::RenderCell(const QString& text) {
    const int width = m_metrics.horizontalAdvance(text);
    const int height = m_metrics.height();
    if (width <= 0 || height <= 0)
        return {};
    if (m_scratch.width() < width || m_scratch.height() < height)
        m_scratch = QImage(std::max(width, 256), std::max(height, 32), QImage::Format_RGB32);
    const QRect cell(0, 0, width, height);
    {
        QPainter painter(&m_scratch);
        painter.fillRect(cell, QColor::fromRgb(m_brush));
        painter.setClipRect(cell);
        painter.setFont(m_font);
        painter.setPen(QColor::fromRgb(m_fontColour));
        painter.drawText(0, m_metrics.ascent(), text);
    }
    return m_scratch.copy(cell);
}

// The source starts at row row - y and column left - x, skipping the parts clipped off the image;
// a null cell has width 0, so nothing is copied.
void RasterCanvas::BlitCell(int x, int y, const QImage& cell) {
    const int left = std::max(0, x);
    const int right = std::min(m_image.width(), x + cell.width());
    const int top = std::max(0, y);
    const int bottom = std::min(m_image.height(), y + cell.height());
    if (left >= right || top >= bottom)
        return;
    const auto bytes = static_cast<std::size_t>(right - left) * sizeof(QRgb);
    for (int row = top; row < bottom; ++row) {
        const QRgb* source = reinterpret_cast<const QRgb*>(cell.constScanLine(row - y)) + (left - x);
        QRgb* target = reinterpret_cast<QRgb*>(m_image.scanLine(row)) + left;
        std::memcpy(target, source, bytes);
    }
}

void RasterCanvas::TextOut(int x, int y, const QString& text) {
    if (text.isEmpty())
        return;
    QHash<CellKey, QImage>& cells = CellCache();
    // Both colours are in the key, so a cell rendered on one background is never reused on
    // another; a null cell is cached like any other.
    const CellKey key{m_fontKey, text, m_fontColour, m_brush};
    auto found = cells.constFind(key);
    if (found == cells.constEnd()) {
        if (cells.size() >= kCellCacheLimit)
            cells.clear();
        found = cells.insert(key, RenderCell(text));
    }
    BlitCell(x, y, *found);
}

// The height is the font's line height and is the same for any text.
int RasterCanvas::TextHeight(const QString& /*text*/) { return m_metrics.height(); }
