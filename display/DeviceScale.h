// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "display/Canvas.h"
#include "display/RasterCanvas.h"
#include "display/ScopeScreen.h"

#include <QImage>
#include <QRgb>
#include <optional>

// Pictures for screens with more than one device pixel per window pixel. At a whole ratio N
// every window pixel becomes an N x N block, which keeps the LCD look; at other ratios the
// picture is drawn at device resolution, every line snapped to whole device pixels, so nothing
// is blurred by a smoothing stretch.

// N when ratio is the whole number N >= 1 (within rounding noise of the toolkit's scaling).
std::optional<int> WholeRatio(double ratio);

// The first device pixel of window pixel v at the given ratio: window pixel v covers device
// pixels DevicePixel(v) .. DevicePixel(v + 1) - 1.
int DevicePixel(int v, double ratio);

// The image with every pixel as a factor x factor block (factor >= 1); the device pixel ratio of
// the result is that of the image.
QImage ScaleBlocks(const QImage& image, int factor);

// A pixel picture (glyph, strip) for a device pixel ratio: every pixel fills the device pixels
// of its own area, so whole ratios give N x N blocks and others blocks of snapped edges. The
// result carries the ratio as its device pixel ratio and so keeps its size in window pixels.
QImage ScalePicture(const QImage& image, double ratio);

// A canvas taking window pixels that draws at device resolution into image, ratio device pixels
// per window pixel, with the pixel rules of the screen: a line of width w covers round(w x ratio)
// device pixels across, starting at the first device pixel of its window pixel; a horizontal or
// vertical line covers exactly the device pixels of the window pixels it draws (end point left
// out); a dotted pen draws dots as long as the line is wide. Fonts are sized for the ratio.
class DeviceCanvas : public Canvas {
public:
    // The image must outlive the canvas; it is converted to Format_RGB32 if it has another format.
    DeviceCanvas(QImage& image, double ratio);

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
    // In window pixels, as the drawing code measures rows.
    int TextHeight(const QString& text) override;

    // How many device pixels across a line of the current pen covers.
    int DevicePenWidth() const { return m_deviceWidth; }

private:
    int D(int v) const { return DevicePixel(v, m_ratio); }
    void Fill(int x1, int y1, int x2, int y2, QRgb colour);
    void AxisLine(int x0, int y0, int x1, int y1);
    void SlantedLine(int x0, int y0, int x1, int y1);

    RasterCanvas m_inner;
    double m_ratio = 1.0;
    QRgb m_brush = qRgb(255, 255, 255);
    QRgb m_pen = qRgb(0, 0, 0);
    PenStyle m_style = PenStyle::Solid;
    int m_deviceWidth = 1;
    int m_x = 0;
    int m_y = 0;
};

// The window's left part (its frame and the scope screen) as shown at a device pixel ratio.
// oneX is that part drawn at ratio 1 from inputs and colours: it is returned as it is at ratio 1
// and as N x N blocks at a whole ratio N; at any other ratio the part is drawn afresh at device
// resolution. The result carries the ratio as its device pixel ratio.
QImage ScreenForRatio(const QImage& oneX, const ScreenInputs& inputs, const ScreenColours& colours, double ratio);
