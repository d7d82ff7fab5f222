// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/ScreenPicture.h"

#include "display/DeviceScale.h"
#include "display/RasterCanvas.h"
#include "display/ScopeScreen.h"

#include <QBuffer>
#include <QHash>
#include <QList>

#include <algorithm>
#include <optional>

QImage ScreenPicture(const PanelState& state, int ratio) { return ScreenPicture(state, ratio, ScreenColours{}); }

QImage ScreenPicture(const PanelState& state, int ratio, const ScreenColours& colours) {
    QImage image(WindowFrameSize(state.ScreenRect), QImage::Format_RGB32);
    RasterCanvas canvas(image);
    DrawWindowFrame(canvas, state.ScreenRect, colours);
    DrawScreen(canvas, FromState(state), colours);
    const int factor = std::clamp(ratio, 1, 4);
    if (factor == 1)
        return image;
    return ScaleBlocks(image, factor);
}

namespace {

// The picture with a colour table, where it has at most 256 colours (the screen has a handful):
// the same pixels in a third of the bytes, which libpng and zlib then get through three times
// faster. Nothing where there are more colours.
std::optional<QImage> WithColourTable(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QImage indexed(rgb.size(), QImage::Format_Indexed8);
    QList<QRgb> table;
    QHash<QRgb, uchar> index;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* out = indexed.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            // Most pixels continue a run of the colour before them.
            if (x > 0 && in[x] == in[x - 1]) {
                out[x] = out[x - 1];
                continue;
            }
            auto found = index.constFind(in[x]);
            if (found == index.constEnd()) {
                if (table.size() == 256)
                    return std::nullopt;
                found = index.insert(in[x], static_cast<uchar>(table.size()));
                table.push_back(in[x]);
            }
            out[x] = *found;
        }
    }
    indexed.setColorTable(table);
    return indexed;
}

} // namespace

QByteArray PngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // zlib's level 4 rather than its default 6: the live screen is encoded at every redraw somebody
    // watches, and with a colour table the PNG is still smaller than before.
    constexpr int kZlibLevel4 = 50;
    const std::optional<QImage> indexed = WithColourTable(image);
    (indexed ? *indexed : image).save(&buffer, "PNG", kZlibLevel4);
    return bytes;
}
