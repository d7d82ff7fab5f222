// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Fonts.h"

#include <QString>

QFont ArialFont(bool bold) {
    // The SansSerif hint steers font matching to a sans-serif face where Arial is missing. The
    // 13-pixel size is fixed in device-independent pixels, not points.
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(13);
    font.setBold(bold);
    return font;
}

QFont CupertinoFont(int pixelSize) {
    // Always bold, in the fallback family, at the caller's pixel size.
    QFont font{QString::fromLatin1(kCupertinoFallback)};
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}
