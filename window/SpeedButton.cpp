// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/SpeedButton.h"

#include "display/DeviceScale.h"
#include "window/Bevel.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

SpeedButton::SpeedButton(QWidget* parent) : QAbstractButton(parent) {
    // With no focus, a click on the button never takes the keyboard from the widget that had it.
    setFocusPolicy(Qt::NoFocus);
}

void SpeedButton::SetGroupIndex(int group) {
    m_groupIndex = group;
    // Group 0 is a plain push button. Any other number makes the button checkable, so it can stay
    // down.
    setCheckable(group != 0);
}

void SpeedButton::SetDown(bool down) {
    if (m_groupIndex == 0)
        return;
    setChecked(down);
    if (down)
        ReleaseOthers();
}

void SpeedButton::ReleaseOthers() {
    if (parentWidget() == nullptr)
        return;
    // Only direct children of the same parent are searched. Buttons with the same group number
    // inside nested widgets stay as they are.
    const auto siblings = parentWidget()->findChildren<SpeedButton*>(Qt::FindDirectChildrenOnly);
    for (SpeedButton* other : siblings) {
        if (other != this && other->m_groupIndex == m_groupIndex)
            other->setChecked(false);
    }
}

// QAbstractButton calls this on a click instead of simply toggling. A down button comes up only
// with AllowAllUp, otherwise it stays down; an up button goes down and releases its group.
void SpeedButton::nextCheckState() {
    if (isChecked()) {
        if (m_allowAllUp)
            setChecked(false);
        return;
    }
    SetDown(true);
}

void SpeedButton::SetGlyph(const QImage& normal, const QImage& disabled) {
    m_glyph = normal;
    m_disabledGlyph = disabled;
    update();
}

void SpeedButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled());
    QAbstractButton::changeEvent(event);
}

void SpeedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    const bool sunken = isDown() || isChecked();
    const QColor face = palette().color(QPalette::Button);
    painter.fillRect(area, face);
    // Down but not being pressed: a dithered light fill inside the two-pixel frame.
    if (isChecked() && !isDown())
        painter.fillRect(area.adjusted(2, 2, -2, -2), QBrush(palette().color(QPalette::Light), Qt::Dense4Pattern));
    DrawButtonFrame(painter, area, palette(), sunken);

    // When sunken, the glyph and caption move one pixel right and down.
    const int shift = sunken ? 1 : 0;
    const QImage& glyph = isEnabled() ? m_glyph : m_disabledGlyph;
    if (!glyph.isNull()) {
        // The glyph is centred. A 23x22 button with a 16x16 glyph draws it at (3,3), or (4,4)
        // while sunken.
        const QPoint at((area.width() - glyph.width()) / 2 + shift, (area.height() - glyph.height()) / 2 + shift);
        painter.drawImage(at, ScalePicture(glyph, devicePixelRatioF()));
    }
    if (!text().isEmpty()) {
        painter.setFont(font());
        const QRect textArea = area.translated(shift, shift);
        if (isEnabled()) {
            painter.setPen(m_captionColour.isValid() ? m_captionColour : palette().color(QPalette::ButtonText));
            painter.drawText(textArea, Qt::AlignCenter, text());
        } else {
            painter.setPen(palette().color(QPalette::Light));
            // Disabled text is embossed: a light copy one pixel down-right, under a dark copy.
            painter.drawText(textArea.translated(1, 1), Qt::AlignCenter, text());
            painter.setPen(palette().color(QPalette::Dark));
            painter.drawText(textArea, Qt::AlignCenter, text());
        }
    }
}

void SpeedButton::mousePressEvent(QMouseEvent* event) {
    QAbstractButton::mousePressEvent(event);
    // The press is accepted whatever the base class decided, so it never reaches the parent
    // widget.
    event->accept();
}
