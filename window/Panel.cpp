// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Panel.h"

#include <QMouseEvent>
#include <QPainter>

// The panel takes no keyboard focus, so a click on it leaves focus where it was.
Panel::Panel(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void Panel::SetCaption(const QString& caption) {
    // Setting an equal caption returns early and schedules no repaint; SetColor and SetFontColor
    // do the same, while SetBevel always repaints.
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
}

void Panel::SetColor(const QColor& colour) {
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

void Panel::SetFontColor(const QColor& colour) {
    if (colour == m_fontColour)
        return;
    m_fontColour = colour;
    update();
}

void Panel::SetBevel(BevelKind kind) {
    m_bevel = kind;
    update();
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // An invalid colour, as a default QColor is, falls back to the palette's button colour. The
    // fill comes first so the bevel and caption are drawn over it.
    painter.fillRect(rect(), m_colour.isValid() ? m_colour : palette().color(QPalette::Button));
    DrawBevel(painter, rect(), palette(), m_bevel);
    if (!m_caption.isEmpty()) {
        painter.setFont(font());
        painter.setPen(m_fontColour.isValid() ? m_fontColour : palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_caption);
    }
}

void Panel::mousePressEvent(QMouseEvent* event) {
    // Every press is accepted, so widgets beneath never see it; only a left press arms a click.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void Panel::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs a left press followed by a left release inside the panel; pressing, dragging
    // out and releasing outside emits nothing.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    // Clicked is emitted only after the press state is cleared and the event accepted.
    if (click)
        emit Clicked();
}
