// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panel/PortChoice.h"

#include <QString>

class QWidget;
class TFormLcdOSC;

// The port dialog photographed instead of asked: shown with the question it was given, saved as
// a PNG file, and the program ends; the answer is "Keep searching".
class ScreenshotPortChoicePrompt final : public PortChoicePrompt {
public:
    ScreenshotPortChoicePrompt(QString file, QWidget*& parent) : m_file(std::move(file)), m_parent(parent) {}
    PortChoice AskPort(const PortChoiceQuestion& question) override;

private:
    QString m_file;
    QWidget*& m_parent;
};

// The pictures of the README, unattended: after delayMs, ticks "Show Scales" and "Show Mse",
// saves the window's client area as file (and, with menuFile, the window with its file menu
// open) and ends the program.
void ScheduleScreenshots(TFormLcdOSC& window, const QString& file, const QString& menuFile, int delayMs);
