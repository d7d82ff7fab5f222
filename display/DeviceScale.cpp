// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/DeviceScale.h"

#include "display/Rounding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
// The toolkit's scale factors come from text (QT_SCALE_FACTOR) and screen sizes; 2.0000000001 is 2.
constexpr double kRatioNoise = 1e-6;

double Usable(double ratio) { return ratio > 0 ? ratio : 1.0; }

// For each device pixel along an axis, the window pixel whose area holds it.
std::vector<int> SourceOf(int length, double ratio) {
    std::vector<int> source;
    source.reserve(static_cast<std::size_t>(std::max(0, DevicePixel(length, ratio))));
    for (int v = 0; v < length; ++v)
        for (int d = DevicePixel(v, ratio); d < DevicePixel(v + 1, ratio); ++d)
            source.push_back(v);
    return source;
}

QImage ThirtyTwoBit(const QImage& image) {
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

// Every pixel of image spread over its device pixels at ratio; the device pixel ratio is left at 1.
QImage Spread(const QImage& image, double ratio) {
    const QImage source = ThirtyTwoBit(image);
    const std::vector<int> columns = SourceOf(source.width(), ratio);
    const std::vector<int> rows = SourceOf(source.height(), ratio);
    QImage target(static_cast<int>(columns.size()), static_cast<int>(rows.size()), source.format());
    if (target.isNull())
        return target;
    const auto rowBytes = columns.size() * sizeof(QRgb);
    int spreadRow = -1;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(target.scanLine(static_cast<int>(y)));
        if (rows[y] == spreadRow) {
            std::memcpy(line, target.constScanLine(static_cast<int>(y) - 1), rowBytes);
            continue;
        }
        spreadRow = rows[y];
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(spreadRow));
        for (std::size_t x = 0; x < columns.size(); ++x)
            line[x] = from[columns[x]];
    }
    return target;
}
} // namespace

std::optional<int> WholeRatio(double ratio) {
    const double nearest = std::round(ratio);
    if (nearest < 1 || std::abs(ratio - nearest) > kRatioNoise)
        return std::nullopt;
    return static_cast<int>(nearest);
}

int DevicePixel(int v, double ratio) {
    return static_cast<int>(std::floor(v * Usable(ratio) + kRatioNoise));
}

QImage ScaleBlocks(const QImage& image, int factor) {
    if (factor <= 1)
        return image;
    QImage blocks = Spread(image, factor);
    blocks.setDevicePixelRatio(image.devicePixelRatio());
    return blocks;
}

QImage ScalePicture(const QImage& image, double ratio) {
    ratio = Usable(ratio);
    if (WholeRatio(ratio) == 1)
        return image;
    QImage picture = Spread(image, ratio);
    picture.setDevicePixelRatio(ratio);
    return picture;
}

DeviceCanvas::DeviceCanvas(QImage& image, double ratio) : m_inner(image, Usable(ratio)), m_ratio(Usable(ratio)) {
    SetPenWidth(1);
}

void DeviceCanvas::SetBrushColor(QColor colour) {
    m_brush = colour.rgb() | 0xFF000000u;
    m_inner.SetBrushColor(colour);
}

void DeviceCanvas::SetPenColor(QColor colour) {
    m_pen = colour.rgb() | 0xFF000000u;
    m_inner.SetPenColor(colour);
}

void DeviceCanvas::SetPenStyle(PenStyle style) { m_style = style; }

void DeviceCanvas::SetPenWidth(int width) {
    m_deviceWidth = std::max(1, RoundHalfEven(std::max(1, width) * m_ratio));
    m_inner.SetPenWidth(m_deviceWidth);
}

void DeviceCanvas::SetFont(const QString& name, int points) { m_inner.SetFont(name, points); }
void DeviceCanvas::SetFontColor(QColor colour) { m_inner.SetFontColor(colour); }

// Device pixels x1..x2-1, y1..y2-1 in one colour; the inner canvas keeps the brush of the texts.
void DeviceCanvas::Fill(int x1, int y1, int x2, int y2, QRgb colour) {
    m_inner.SetPenWidth(1);
    m_inner.SetBrushColor(colour);
    m_inner.SetPenColor(colour);
    m_inner.Rectangle(x1, y1, x2, y2);
    m_inner.SetBrushColor(m_brush);
    m_inner.SetPenColor(m_pen);
    m_inner.SetPenWidth(m_deviceWidth);
}

void DeviceCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (x2 <= x1 || y2 <= y1)
        return;
    Fill(D(x1), D(y1), D(x2), D(y2), m_brush);
    const PenStyle style = m_style;
    m_style = PenStyle::Solid;
    AxisLine(x1, y1, x2, y1);
    AxisLine(x1, y2 - 1, x2, y2 - 1);
    AxisLine(x1, y1, x1, y2);
    AxisLine(x2 - 1, y1, x2 - 1, y2);
    m_style = style;
}

void DeviceCanvas::MoveTo(int x, int y) {
    m_x = x;
    m_y = y;
}

void DeviceCanvas::LineTo(int x, int y) {
    if (x == m_x || y == m_y)
        AxisLine(m_x, m_y, x, y);
    else
        SlantedLine(m_x, m_y, x, y);
    m_x = x;
    m_y = y;
}

// The window pixels from (x0, y0) towards (x1, y1), the end left out, as whole device pixels:
// along the line exactly their device pixels, across it the pen's width from the first device
// pixel of the row or column. Dots are runs of the pen's width, counted from the start.
void DeviceCanvas::AxisLine(int x0, int y0, int x1, int y1) {
    if (x0 == x1 && y0 == y1)
        return;
    const bool horizontal = y0 == y1;
    const int from = horizontal ? x0 : y0;
    const int to = horizontal ? x1 : y1;
    const bool forward = from < to;
    const int first = D(forward ? from : to + 1);
    const int last = D(forward ? to : from + 1); // one past the run
    const int across = D(horizontal ? y0 : x0);
    const auto fill = [&](int a, int b) {
        if (horizontal)
            Fill(a, across, b, across + m_deviceWidth, m_pen);
        else
            Fill(across, a, across + m_deviceWidth, b, m_pen);
    };
    if (m_style == PenStyle::Solid) {
        fill(first, last);
        return;
    }
    const int dot = m_deviceWidth;
    if (forward)
        for (int d = first; d < last; d += 2 * dot)
            fill(d, std::min(last, d + dot));
    else
        for (int d = last; d > first; d -= 2 * dot)
            fill(std::max(first, d - dot), d);
}

// Any other line joins the device points of its window pixels with the inner canvas's square pen,
// placed so that it covers the pen's width from the first device pixel of each point.
void DeviceCanvas::SlantedLine(int x0, int y0, int x1, int y1) {
    const int half = m_deviceWidth / 2;
    m_inner.SetPenStyle(m_style);
    m_inner.MoveTo(D(x0) + half, D(y0) + half);
    m_inner.LineTo(D(x1) + half, D(y1) + half);
}

void DeviceCanvas::TextOut(int x, int y, const QString& text) { m_inner.TextOut(D(x), D(y), text); }

int DeviceCanvas::TextHeight(const QString& text) { return RoundHalfEven(m_inner.TextHeight(text) / m_ratio); }

QImage ScreenForRatio(const QImage& oneX, const ScreenInputs& inputs, const ScreenColours& colours, double ratio) {
    ratio = Usable(ratio);
    if (const std::optional<int> whole = WholeRatio(ratio)) {
        QImage blocks = ScaleBlocks(oneX, *whole);
        blocks.setDevicePixelRatio(*whole);
        return blocks;
    }
    QImage image(DevicePixel(oneX.width(), ratio), DevicePixel(oneX.height(), ratio), QImage::Format_RGB32);
    image.fill(colours.btnFace);
    DeviceCanvas canvas(image, ratio);
    DrawWindowFrame(canvas, inputs.ScreenRect, colours);
    DrawScreen(canvas, inputs, colours);
    image.setDevicePixelRatio(ratio);
    return image;
}
