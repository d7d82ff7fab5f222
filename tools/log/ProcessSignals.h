// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdio>
#include <functional>
#include <memory>

class QSocketNotifier;

// The signals that steer a run, handled on the event loop: SIGINT and SIGTERM stop it, SIGHUP
// searches for scopes again. The handlers only write a byte; the loop does the rest.
class ProcessSignals {
public:
    ProcessSignals();
    ~ProcessSignals();
    ProcessSignals(const ProcessSignals&) = delete;
    ProcessSignals& operator=(const ProcessSignals&) = delete;

    // Catches the signals; false, with error saying why, when they cannot be caught.
    bool Catch(QString& error);

    std::function<void(const QString& signalName)> onStop;
    std::function<void()> onSearchAgain;

private:
    void Take();
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// Whether stream is a terminal, where a status line can be kept.
bool IsTerminal(std::FILE* stream);
