#pragma once

#include <QImage>
#include <QWidget>

// A picture control: shows its image at the top-left corner, clipped to its own size; pixels of
// the image's transparent ground let the parent's background show. It swallows mouse presses.
class ImageBox : public QWidget {
    Q_OBJECT

public:
    explicit ImageBox(QWidget* parent = nullptr);

    const QImage& Picture() const { return m_picture; }
    void SetPicture(const QImage& picture);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage m_picture;
};
