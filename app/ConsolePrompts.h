// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panel/PortChoice.h"
#include "panel/UserPrompts.h"

// Error boxes of an unattended run or of a panel without a display, where nobody could press OK:
// the text goes to the standard error stream and the program goes on as after OK. The start's
// open failure (caption "Error") is written there by the start itself, so it is not repeated.
class ConsolePrompts final : public UserPrompts {
public:
    void ShowError(const QString& caption, const QString& text, const QString& detail = {}) override;
};

// The port dialog of a panel without a display: the question and the ports present go to the
// standard error stream, and the answer is "Keep searching". ZORVEL_PORT_CHOICE, a hidden hook
// for unattended checks of a first start, answers "simulated" or names a device instead.
class ConsolePortChoicePrompt final : public PortChoicePrompt {
public:
    PortChoice AskPort(const PortChoiceQuestion& question) override;
};
