// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "display/Canvas.h"
#include "display/Colours.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QRgb>
#include <optional>

// A canvas that draws pixel for pixel into a QImage of Format_RGB32: its own line rasteriser
// (end point left out; a dotted pen sets every other pixel along the line), hand-filled
// rectangles, and text on opaque cells. Fonts are sized at 96 dpi whatever the screen's
// resolution, so a picture is the same on every machine. Pixels outside the image are dropped.
class RasterCanvas : public Canvas {
public:
    // The image must outlive the canvas; it is converted to Format_RGB32 if it has another format.
    // fontScale sizes fonts for an image drawn at that many pixels per window pixel (96 dpi x it).
    explicit RasterCanvas(QImage& image, double fontScale = 1.0);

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

    // The pixel size a font of the given points has at 96 x scale dpi (8 points: 11 pixels at 1,
    // 16 at 1.5).
    static int PixelSizeAt96Dpi(int points, double scale = 1.0);

private:
    struct CellKey {
        QString font;
        QString text;
        QRgb fontColour;
        QRgb brushColour;
        friend bool operator==(const CellKey&, const CellKey&) = default;
        friend size_t qHash(const CellKey& key, size_t seed = 0) {
            return qHashMulti(seed, key.font, key.text, key.fontColour, key.brushColour);
        }
    };

    void PlotPen(QRgb* bits, qsizetype stride, int x, int y) const;
    QImage RenderCell(const QString& text);
    void BlitCell(int x, int y, const QImage& cell);

    QImage& m_image;
    double m_fontScale = 1.0;
    QRgb m_brush = Colours::White;
    QRgb m_pen = Colours::Black;
    PenStyle m_penStyle = PenStyle::Solid;
    int m_penWidth = 1;
    QFont m_font;
    QFontMetrics m_metrics;
    QString m_fontKey;
    // Text is rendered here first; the image keeps its paint engine from one text to the next.
    QImage m_scratch;
    QRgb m_fontColour = Colours::Black;
    int m_x = 0;
    int m_y = 0;
    // Rendered text cells, shared by the canvases of a thread: names, labels and most
    // measurement texts repeat from one redraw to the next.
    static QHash<CellKey, QImage>& CellCache();
};
