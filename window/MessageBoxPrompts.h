// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panel/UserPrompts.h"

class QWidget;

// The real error box: error icon, the given caption, the text, one OK button, and the system's
// reason as the box's detailed text when there is one.
class MessageBoxPrompts final : public UserPrompts {
public:
    explicit MessageBoxPrompts(QWidget* parent = nullptr) : m_parent(parent) {}

    void SetParent(QWidget* parent) { m_parent = parent; }
    void ShowError(const QString& caption, const QString& text, const QString& detail = {}) override;

private:
    QWidget* m_parent;
};
