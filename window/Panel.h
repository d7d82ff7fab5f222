// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "window/Bevel.h"

#include <QColor>
#include <QString>
#include <QWidget>

// A rectangle with a background colour, a one-pixel outer bevel and one caption line centred in
// it. It takes every mouse press on it (nothing below it sees the press) and reports a click when
// the left button is released over it.
class Panel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)

public:
    explicit Panel(QWidget* parent = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    QColor Color() const { return m_colour; }
    void SetColor(const QColor& colour);
    QColor FontColor() const { return m_fontColour; }
    // An invalid colour stands for the system's window-text colour.
    void SetFontColor(const QColor& colour);
    BevelKind Bevel() const { return m_bevel; }
    void SetBevel(BevelKind kind);

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_caption;
    QColor m_colour;
    QColor m_fontColour;
    BevelKind m_bevel = BevelKind::Raised;
    bool m_pressed = false;
};
