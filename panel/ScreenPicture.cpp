// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/ScreenPicture.h"

#include "display/DeviceScale.h"
#include "display/RasterCanvas.h"
#include "display/ScopeScreen.h"

#include <QBuffer>

#include <algorithm>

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

QByteArray PngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
