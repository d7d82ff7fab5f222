// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/ScreenPicture.h"

#include "display/DeviceScale.h"
#include "display/RasterCanvas.h"
#include "display/ScopeScreen.h"

#include <QBuffer>

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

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

// The picture as indices into a table of its colours, one byte a pixel, where it has at most 256
// colours (the screen has a handful).
struct IndexedPicture {
    std::array<QRgb, 256> colours{};
    int count = 0;
    std::vector<png_byte> indices; // row by row
};

std::optional<IndexedPicture> Indexed(const QImage& rgb) {
    IndexedPicture picture;
    const int width = rgb.width();
    picture.indices.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(rgb.height()));
    png_byte* out = picture.indices.data();
    // Most pixels continue a run of the colour before them: only a new colour is looked up.
    QRgb last = 0;
    png_byte lastIndex = 0;
    bool started = false;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (const QRgb* end = in + width; in != end; ++in, ++out) {
            if (*in != last || !started) [[unlikely]] {
                started = true;
                last = *in;
                int index = 0;
                while (index < picture.count && picture.colours[static_cast<std::size_t>(index)] != last)
                    ++index;
                if (index == picture.count) {
                    if (picture.count == 256)
                        return std::nullopt;
                    picture.colours[static_cast<std::size_t>(picture.count++)] = last;
                }
                lastIndex = static_cast<png_byte>(index);
            }
            *out = lastIndex;
        }
    }
    return picture;
}

void AppendToBytes(png_structp png, png_bytep data, std::size_t length) {
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data),
                                                          static_cast<qsizetype>(length));
}

void FlushNothing(png_structp) {}

// libpng reports an error by a long jump back here, so nothing in this frame has a destructor:
// what it writes goes to *bytes, and false means *bytes is to be thrown away.
bool WritePalettePng(int width, int height, int depth, const png_color* palette, int colours, png_bytep* rows,
                     QByteArray* bytes) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, bytes, AppendToBytes, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, colours);
    // Row filters do not help a picture of indices; zlib's fastest level keeps the size of its
    // level 6 on pixels packed two to a byte.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The picture with a colour table: four bits a pixel up to 16 colours, eight up to 256.
std::optional<QByteArray> PalettePng(const QImage& image) {
    std::optional<IndexedPicture> indexed = Indexed(image.convertToFormat(QImage::Format_RGB32));
    if (!indexed)
        return std::nullopt;
    const int width = image.width();
    const int height = image.height();
    const int depth = indexed->count <= 16 ? 4 : 8;
    // Eight bits a pixel are the indices themselves; four are packed two to a byte.
    const std::size_t rowBytes = depth == 4 ? (static_cast<std::size_t>(width) + 1) / 2 : static_cast<std::size_t>(width);
    std::vector<png_byte> packed(depth == 4 ? rowBytes * static_cast<std::size_t>(height) : 0);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        png_byte* in = indexed->indices.data() + y * static_cast<std::size_t>(width);
        if (depth == 8) {
            rows[y] = in;
            continue;
        }
        png_byte* row = packed.data() + y * rowBytes;
        for (int x = 0; x < width; x += 2)
            row[x / 2] = static_cast<png_byte>(in[x] << 4 | (x + 1 < width ? in[x + 1] : 0));
        rows[y] = row;
    }
    std::array<png_color, 256> palette{};
    for (int k = 0; k < indexed->count; ++k) {
        const QRgb colour = indexed->colours[static_cast<std::size_t>(k)];
        palette[static_cast<std::size_t>(k)] = {static_cast<png_byte>(qRed(colour)), static_cast<png_byte>(qGreen(colour)),
                                                static_cast<png_byte>(qBlue(colour))};
    }
    QByteArray bytes;
    if (!WritePalettePng(width, height, depth, palette.data(), indexed->count, rows.data(), &bytes))
        return std::nullopt;
    return bytes;
}

} // namespace

// A picture of at most 256 opaque colours (the live screen: encoded at every redraw somebody
// watches) is written by libpng with a colour table at zlib's fastest level: the same pixels in
// about 6 kB, in half the time of Qt's writer. Any other picture goes through Qt's writer.
QByteArray PngBytes(const QImage& image) {
    if (!image.hasAlphaChannel() && !image.isNull()) {
        if (std::optional<QByteArray> png = PalettePng(image))
            return *std::move(png);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
