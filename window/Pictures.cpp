// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Pictures.h"

#include "display/DeviceScale.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <array>
#include <optional>
#include <string_view>

namespace {

constexpr QRgb kOutline = qRgb(0, 0, 0);
constexpr QRgb kYellow = qRgb(255, 255, 0);
constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kCyan = qRgb(0, 255, 255);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGreen = qRgb(0, 160, 0);
constexpr QRgb kDarkGreen = qRgb(0, 96, 0);

using PixelRows = std::array<std::string_view, 16>;

// The hand pointing right: K outline, # checked skin, C cyan band, . transparent.
constexpr PixelRows kHandRight = {
    "................",
    "................",
    "................",
    "....KKKKKK......",
    "KKKK######KKKKK.",
    "KCKK##########KK",
    "KCKK###########K",
    "KCKK#####KKKKKK.",
    "KCKK#######K....",
    "KCKK####KKK.....",
    "KCKK#######K....",
    "KCKK####KKK.....",
    "KCKK#######K....",
    "KKKKKKKKKKK.....",
    "................",
    "................",
};

// The small hand of the Func key, pointing at the dashed line: D black dash, R red dash.
constexpr PixelRows kFunc = {
    "..............D.",
    "..............D.",
    "................",
    "..............D.",
    "...KKKK.......D.",
    "KKK####KKKK.....",
    "KCK########K..R.",
    "KCK####KKKK...R.",
    "KCK######K....R.",
    "KCK####KK.....R.",
    "KCK######K......",
    "KKKKKKKKK.....D.",
    "..............D.",
    "................",
    "..............D.",
    "..............D.",
};

QImage FromRows(const PixelRows& rows) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 16; ++y) {
        const std::string_view row = rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < 16; ++x) {
            switch (row[static_cast<std::size_t>(x)]) {
            case 'K':
            case 'D': image.setPixel(x, y, kOutline); break;
            case 'C': image.setPixel(x, y, kCyan); break;
            case 'R': image.setPixel(x, y, kRed); break;
            case '#': image.setPixel(x, y, (x + y) % 2 == 0 ? kYellow : kWhite); break;
            default: break;
            }
        }
    }
    return image;
}

} // namespace

QImage HandGlyph(HandDirection direction) {
    const QImage right = FromRows(kHandRight);
    switch (direction) {
    case HandDirection::Right: return right;
    case HandDirection::Left: return right.mirrored(true, false);
    case HandDirection::Up: return right.transformed(QTransform().rotate(-90));
    case HandDirection::Down: return right.transformed(QTransform().rotate(90));
    }
    return right;
}

QImage FuncGlyph() {
    return FromRows(kFunc);
}

QImage PauseGlyph() {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QColor(kOutline));
    painter.setBrush(QColor(kBlue));
    painter.drawRect(3, 2, 3, 11);
    painter.drawRect(9, 2, 3, 11);
    return image;
}

QImage OkGlyph() {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tick;
    tick.moveTo(2.5, 8.5);
    tick.lineTo(6.0, 12.0);
    tick.lineTo(13.5, 3.5);
    painter.setPen(QPen(QColor(kDarkGreen), 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(tick);
    painter.setPen(QPen(QColor(kGreen), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(tick);
    return image;
}

QImage DisabledGlyph(const QImage& glyph) {
    const QImage source = glyph.convertToFormat(QImage::Format_ARGB32);
    QImage image(source.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const auto isDark = [&](int x, int y) {
        const QRgb pixel = source.pixel(x, y);
        return qAlpha(pixel) > 127 && qGray(pixel) < 160;
    };
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            if (isDark(x, y) && x + 1 < image.width() && y + 1 < image.height())
                image.setPixel(x + 1, y + 1, kWhite);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            if (isDark(x, y))
                image.setPixel(x, y, qRgb(128, 128, 128));
    return image;
}

QImage TitleStripPicture(double ratio) {
    // Whole ratios keep the strip's pixels as blocks, like the scope screen.
    if (const std::optional<int> whole = WholeRatio(ratio); whole && *whole > 1)
        return ScalePicture(TitleStripPicture(1.0), *whole);
    if (!(ratio > 0))
        ratio = 1.0;
    // Drawn upright on a 291 x 33 ground, then turned a quarter turn counter-clockwise; at other
    // ratios the same letters are drawn at device resolution.
    constexpr int kLength = 291;
    constexpr int kBreadth = 33;
    const QString title = QStringLiteral("POCKET DIGITAL SCOPE");
    QFont font(QStringLiteral("Liberation Serif"));
    font.setStyleHint(QFont::Serif);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    font.setPixelSize(22);
    // Lettering must stay within y 4..282 of the strip (a run of 279 px) and x 3..25 (23 px).
    for (int size = 22; size > 8; --size) {
        font.setPixelSize(size);
        const QFontMetricsF metrics(font);
        if (metrics.horizontalAdvance(title) <= 271.0 && metrics.capHeight() <= 17.0)
            break;
    }
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(title);
    // Upright x runs along the strip from its bottom (strip y 282) to its top (strip y 4).
    const double startX = (kLength - 1 - 282) + (279.0 - textWidth) / 2.0;
    // Upright y is strip x; cap tops land near strip x 5, the baseline near strip x 23.
    const double baseline = 5.0 + metrics.capHeight();

    QPainterPath letters;
    letters.addText(QPointF(startX, baseline), font, title);

    QImage upright(DevicePixel(kLength, ratio), DevicePixel(kBreadth, ratio), QImage::Format_ARGB32_Premultiplied);
    upright.fill(Qt::transparent);
    {
        QPainter painter(&upright);
        painter.scale(ratio, ratio);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Drop shadow: below and to the right once turned, i.e. down-left while upright.
        painter.setBrush(QColor(64, 64, 64));
        painter.drawPath(letters.translated(-2.0, 2.0));
        // Embossing: a dark lower edge and a light upper edge around the white face.
        painter.setBrush(QColor(110, 110, 110));
        painter.drawPath(letters.translated(-1.0, 1.0));
        painter.setBrush(QColor(235, 235, 235));
        painter.drawPath(letters.translated(0.6, -0.6));
        painter.setBrush(QColor(255, 255, 255));
        painter.drawPath(letters);
        painter.setPen(QPen(QColor(200, 200, 200), 0.6));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(letters);
    }
    QImage strip = upright.transformed(QTransform().rotate(-90)).convertToFormat(QImage::Format_ARGB32);
    strip.setDevicePixelRatio(ratio);
    return strip;
}
