// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panel/SignalCommands.h"

class QWidget;

// The signal files' open and save dialogs as Qt file dialogs: no question before an existing file
// is overwritten, a name that does not exist is accepted, a name without extension gets ".sig".
class QtFilePrompts final : public FilePrompts {
public:
    explicit QtFilePrompts(QWidget* parent = nullptr) : m_parent(parent) {}
    // The window the dialogs belong to.
    void SetParent(QWidget* parent) { m_parent = parent; }

protected:
    std::optional<QString> RunOpenDialog(const FileDialogOptions& options) override;
    std::optional<QString> RunSaveDialog(const FileDialogOptions& options) override;

private:
    QWidget* m_parent;
};
