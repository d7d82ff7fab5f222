// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/BitBtn.h"

#include "display/DeviceScale.h"

#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <algorithm>
#include <vector>

BitBtn::BitBtn(QWidget* parent) : QPushButton(parent) {
    // StrongFocus lets both Tab and a click give it the focus. With autoDefault off, taking the
    // focus never makes it a default button.
    setFocusPolicy(Qt::StrongFocus);
    setAutoDefault(false);
}

QIcon GlyphIcon(const QImage& normal, const QImage& disabled) {
    // The application's own ratio is added only when it matches none of these exactly, by ==. So
    // 1.25 is already held, while 1.3 becomes a ninth entry.
    std::vector<double> ratios = {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0};
    if (const double own = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
        std::find(ratios.begin(), ratios.end(), own) == ratios.end())
        ratios.push_back(own);
    QIcon icon;
    for (const double ratio : ratios) {
        icon.addPixmap(QPixmap::fromImage(ScalePicture(normal, ratio)), QIcon::Normal);
        // A null disabled image adds no Disabled pixmaps; only the normal image is held then.
        if (!disabled.isNull())
            icon.addPixmap(QPixmap::fromImage(ScalePicture(disabled, ratio)), QIcon::Disabled);
    }
    return icon;
}

void BitBtn::SetGlyph(const QImage& normal, const QImage& disabled) {
    setIcon(GlyphIcon(normal, disabled));
    // The icon size is the normal image's size, in logical pixels.
    setIconSize(normal.size());
}

void BitBtn::keyPressEvent(QKeyEvent* event) {
    // Only a plain Return or Enter on a button that is not the default is handled here. A default
    // button, and any modified Enter, go to QPushButton's own handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier
        && !isDefault()) {
        click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

bool BitBtn::hitButton(const QPoint& pos) const {
    // Every pixel of the widget counts as a hit, the border included.
    return rect().contains(pos);
}

void BitBtn::mousePressEvent(QMouseEvent* event) {
    QPushButton::mousePressEvent(event);
    // Accepting after the base class keeps every press, right-clicks included, from reaching the
    // parent. The main window's press handler would otherwise open its file menu.
    event->accept();
}
