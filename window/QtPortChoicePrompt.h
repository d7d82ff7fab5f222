// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panel/PortChoice.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;

// The port dialog: what the panel is doing on its port, the serial ports present (device,
// adapter, serial number, busy or free), and three ways on: the selected port, the simulated
// scopes, or keep searching as before.
class PortChoiceDialog final : public QDialog {
    Q_OBJECT

public:
    explicit PortChoiceDialog(const PortChoiceQuestion& question, QWidget* parent = nullptr);

    // The answer once the dialog has closed; closing it any other way keeps searching.
    PortChoice Choice() const { return m_choice; }

private:
    void Choose(PortChoice choice);

    std::vector<SerialPortEntry> m_ports;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_usePort = nullptr;
    PortChoice m_choice;
};

// The real port prompt: the dialog, modal over the window.
class QtPortChoicePrompt final : public PortChoicePrompt {
public:
    explicit QtPortChoicePrompt(QWidget* parent = nullptr) : m_parent(parent) {}

    void SetParent(QWidget* parent) { m_parent = parent; }
    PortChoice AskPort(const PortChoiceQuestion& question) override;

private:
    QWidget* m_parent;
};
