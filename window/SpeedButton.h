// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>

// A button drawn on its parent that never takes the focus. With a group number other than 0 it
// stays down after a press and releases the other buttons of its group under the same parent;
// with AllowAllUp a press on the down button releases it. A disabled one lets the mouse through
// to the widget below it.
class SpeedButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit SpeedButton(QWidget* parent = nullptr);

    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int group);
    bool AllowAllUp() const { return m_allowAllUp; }
    void SetAllowAllUp(bool allow) { m_allowAllUp = allow; }

    bool Down() const { return isChecked(); }
    // Going down releases the other buttons of the group.
    void SetDown(bool down);

    void SetGlyph(const QImage& normal, const QImage& disabled);
    void SetCaptionColor(const QColor& colour) { m_captionColour = colour; update(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void ReleaseOthers();

    int m_groupIndex = 0;
    bool m_allowAllUp = false;
    QImage m_glyph;
    QImage m_disabledGlyph;
    QColor m_captionColour;
};
