// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QImage>
#include <QPushButton>

// A push button that takes the focus, with an optional 16x16 glyph (and its greyed image for the
// disabled state) left of an optional caption. Space and Enter click it while it has the focus.
class BitBtn : public QPushButton {
    Q_OBJECT

public:
    explicit BitBtn(QWidget* parent = nullptr);

    void SetGlyph(const QImage& normal, const QImage& disabled);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
};

// A glyph and its greyed image as an icon that holds them for the usual device pixel ratios and the
// application's own, spread over whole device pixels, so that no ratio needs a smoothing stretch.
QIcon GlyphIcon(const QImage& normal, const QImage& disabled = {});
