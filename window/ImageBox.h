// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

// A picture control: shows its image at the top-left corner, clipped to its own size; pixels of
// the image's transparent ground let the parent's background show. It swallows mouse presses.
class ImageBox : public QWidget {
    Q_OBJECT

public:
    explicit ImageBox(QWidget* parent = nullptr);

    const QImage& Picture() const { return m_picture; }
    // atRatio, when given, draws the same picture for a device pixel ratio; without it the
    // picture's pixels are spread over the device pixels.
    void SetPicture(const QImage& picture, std::function<QImage(double)> atRatio = {});
    // The picture as painted at the control's device pixel ratio.
    QImage Shown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage m_picture;
    std::function<QImage(double)> m_atRatio;
    QImage m_shown;
};
