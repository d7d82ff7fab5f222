// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/ImageBox.h"

#include "display/DeviceScale.h"

#include <QMouseEvent>
#include <QPainter>
#include <utility>

ImageBox::ImageBox(QWidget* parent) : QWidget(parent) {
    // NoFocus: neither Tab nor a click ever gives it the keyboard focus.
    setFocusPolicy(Qt::NoFocus);
}

void ImageBox::SetPicture(const QImage& picture, std::function<QImage(double)> atRatio) {
    m_picture = picture;
    m_atRatio = std::move(atRatio);
    // Dropping the cached image makes the next Shown build it again for the new picture.
    m_shown = QImage();
    update();
}

QImage ImageBox::Shown() {
    const double ratio = devicePixelRatioF();
    // A null picture, or one already made for the control's ratio, is painted as it is, with no
    // cache.
    if (m_picture.isNull() || ratio == m_picture.devicePixelRatio())
        return m_picture;
    // The cache is rebuilt only when it is empty or made for another ratio, for example after a
    // move from a 1.0 to a 2.0 screen. atRatio is used over plain scaling when it is set.
    if (m_shown.isNull() || m_shown.devicePixelRatio() != ratio)
        m_shown = m_atRatio ? m_atRatio(ratio) : ScalePicture(m_picture, ratio);
    return m_shown;
}

void ImageBox::paintEvent(QPaintEvent*) {
    const QImage shown = Shown();
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.drawImage(QPoint(0, 0), shown);
}

void ImageBox::mousePressEvent(QMouseEvent* event) {
    // Presses are swallowed so that they do not reach the main window, whose press handler opens
    // the file menu.
    event->accept();
}
