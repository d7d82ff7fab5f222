// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/BenchOptions.h"
#include "app/BenchViews.h"
#include "panel/MeasurementLog.h"

#include <QString>

#include <functional>
#include <memory>

class MeasurementLogView;
class PollSession;

// The views the options ask for, around one polling session: the measurement log of the panel's
// --log, the broker of --mqtt and the page of --serve. Built in that order and ended in the
// reverse, after the polling: nothing polls while a view flushes what it holds. The broker and
// the page come from makeViews, which a program without them leaves empty.
class Bench {
public:
    // say writes one message of the program.
    using Say = std::function<void(const QString& text)>;

    Bench(BenchProgram program, BenchOptions options, Say say, BenchViewsMaker makeViews = {});
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // The measurement CSV and the frame capture file the options name (--csv, --frames or the
    // panel's --log), opened before anything polls; false when one cannot be opened (said).
    [[nodiscard]] bool OpenFiles();
    MeasurementLog& Log() { return m_log; }
    bool LogOpen() const { return m_logOpen; }

    // Builds the views over session; false when one the program cannot go without fails to
    // start (said): the page, and for zorvel-log the broker too (the panel runs on without it).
    // The panel's --log rows are written by a view of the bench; the logger's session writes its own.
    [[nodiscard]] bool StartViews(PollSession& session);
    // Stops the polling, then ends the views in order, each flushing what it holds.
    void Stop();

    bool Publishing() const;
    // The broker's part of the summary, empty without --mqtt.
    QString MqttSummary() const;

private:
    BenchProgram m_program;
    BenchOptions m_options;
    Say m_say;
    MeasurementLog m_log;
    bool m_logOpen = false;
    bool m_stopped = false;
    PollSession* m_session = nullptr;
    std::unique_ptr<MeasurementLogView> m_logView;
    BenchViewsMaker m_makeViews;
    std::unique_ptr<BenchViews> m_views;
};
