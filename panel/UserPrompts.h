// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ErrorText.h"

#include <QString>
#include <optional>

// Everything that asks the user something or tells them of an error. The window uses real Qt
// dialogs; tests answer from a script so nothing blocks.
class UserPrompts {
public:
    virtual ~UserPrompts() = default;

    // A modal box with the error icon and one OK button. detail, when given, is shown as the
    // box's detailed text (the system's reason) without changing the main text.
    virtual void ShowError(const QString& caption, const QString& text, const QString& detail = {}) = 0;
};
