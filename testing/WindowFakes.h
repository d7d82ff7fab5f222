// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/SerialPort.h"
#include "panel/PortChoice.h"
#include "panel/SignalCommands.h"
#include "panel/UserPrompts.h"

#include <QStringList>
#include <deque>
#include <vector>

// A serial port that opens or refuses as told and records what is sent; nothing reaches a device.
// A refused open comes with the system's reason and a diagnosis, as a missing device's does.
class FakeSerialPort final : public SerialPort {
public:
    explicit FakeSerialPort(bool opens) : m_opens(opens) {}

    void SetPort(const QString& name) override { m_name = name; }
    QString Port() const override { return m_name; }
    bool OpenPort() override {
        m_open = m_opens;
        if (!m_opens)
            m_error = QStringLiteral("No such file or directory");
        return m_open;
    }
    bool IsOpen() const override { return m_open; }
    bool RaiseDtr() override { return m_open; }
    bool RaiseRts() override { return m_open; }
    bool DiscardBuffers() override { return m_open; }
    std::optional<int> BytesWaiting() override {
        if (!m_open)
            return std::nullopt;
        return 0;
    }
    bool SendByte(std::uint8_t value) override {
        sent.push_back(value);
        return m_open;
    }
    std::optional<int> ReadBytes(std::uint8_t*, int) override {
        if (!m_open)
            return std::nullopt;
        return 0;
    }
    void ClosePort() override { m_open = false; }
    QString ErrorString() const override { return m_error; }
    QString Diagnosis() const override {
        return m_opens ? QString() : QStringLiteral("No device %1: is the adapter plugged in?").arg(m_name);
    }

    std::vector<std::uint8_t> sent;

private:
    bool m_opens;
    bool m_open = false;
    QString m_name = QStringLiteral("COM1");
    QString m_error;
};

// Error boxes that only record what they would have shown.
class RecordingPrompts final : public UserPrompts {
public:
    void ShowError(const QString& caption, const QString& text, const QString& detail = {}) override {
        errors << caption + QLatin1Char('|') + text + QLatin1Char('|') + detail;
    }
    QStringList errors;
};

// File dialogs answered from a script: each run takes the next path, or cancels when none is left.
class ScriptedFilePrompts final : public FilePrompts {
public:
    QStringList answers;
    QStringList titles;

protected:
    std::optional<QString> RunOpenDialog(const FileDialogOptions& options) override { return Next(options); }
    std::optional<QString> RunSaveDialog(const FileDialogOptions& options) override { return Next(options); }

private:
    std::optional<QString> Next(const FileDialogOptions& options) {
        titles << options.title;
        if (answers.isEmpty())
            return std::nullopt;
        return answers.takeFirst();
    }
};

// The port dialog answered from a script: each question takes the next answer, or keeps
// searching when none is left; every question is kept.
class ScriptedPortChoicePrompt final : public PortChoicePrompt {
public:
    PortChoice AskPort(const PortChoiceQuestion& question) override {
        questions.push_back(question);
        if (answers.empty())
            return PortChoice::KeepSearching();
        PortChoice answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::deque<PortChoice> answers;
    std::vector<PortChoiceQuestion> questions;
};
