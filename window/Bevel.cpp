// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Bevel.h"

#include <QPainter>

namespace {
// Draws a one-pixel ring inside r, since QRect's right() and bottom() are its last pixels. The
// left and top sides stop one pixel short, at the bottom-left and top-right corners. Those two
// corners then go to the bottom-right colour, so each of them belongs to the dark side of a raised
// edge.
void Edge(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    painter.setPen(topLeft);
    painter.drawLine(r.left(), r.bottom() - 1, r.left(), r.top());
    painter.drawLine(r.left(), r.top(), r.right() - 1, r.top());
    painter.setPen(bottomRight);
    painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
    painter.drawLine(r.right(), r.bottom(), r.left(), r.bottom());
}
} // namespace

void DrawButtonFrame(QPainter& painter, const QRect& area, const QPalette& palette, bool sunken) {
    const QColor light = palette.color(QPalette::Light);
    const QColor dark = palette.color(QPalette::Dark);
    const QColor shadow = palette.color(QPalette::Shadow);
    if (sunken) {
        // Sunken: the outer ring is shadow at the top-left and light at the bottom-right. The ring
        // one pixel inside is dark over the button colour, which together make the two-pixel
        // pressed frame.
        Edge(painter, area, shadow, light);
        Edge(painter, area.adjusted(1, 1, -1, -1), dark, palette.color(QPalette::Button));
    } else {
        // Raised is the mirror: light then shadow outside, and button colour then dark inside, so
        // the deepest tone lies at the bottom-right.
        Edge(painter, area, light, shadow);
        Edge(painter, area.adjusted(1, 1, -1, -1), palette.color(QPalette::Button), dark);
    }
}

void DrawBevel(QPainter& painter, const QRect& area, const QPalette& palette, BevelKind kind) {
    if (kind == BevelKind::None)
        return;
    const QColor light = palette.color(QPalette::Light);
    const QColor dark = palette.color(QPalette::Dark);
    // Any kind other than None and Raised is drawn lowered, with the two colours swapped.
    if (kind == BevelKind::Raised)
        Edge(painter, area, light, dark);
    else
        Edge(painter, area, dark, light);
}
