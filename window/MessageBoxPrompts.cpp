// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/MessageBoxPrompts.h"

#include <QMessageBox>

void MessageBoxPrompts::ShowError(const QString& caption, const QString& text, const QString& detail) {
    // exec() is modal and returns only when the box is closed. A null m_parent gives a box with no
    // owner window.
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, m_parent);
    // An empty detail adds no detailed text, so the box then offers no details button.
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    box.exec();
}
