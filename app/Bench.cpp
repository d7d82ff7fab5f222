// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Bench.h"

#include "panel/MeasurementLogView.h"
#include "panel/PollSession.h"
#include "publish/MqttPublisher.h"
#include "storage/WriteSignals.h"
#include "web/WebService.h"

Bench::Bench(BenchProgram program, BenchOptions options, Say say)
    : m_program(std::move(program)), m_options(std::move(options)), m_say(std::move(say)) {}

Bench::~Bench() { Stop(); }

// With the panel's --log given, only that file is opened and an open failure is said but still
// returns true, leaving m_logOpen false so the panel runs without its log; --csv and --frames are
// not looked at in that case. A failure to open --csv or --frames is said and returns false.
bool Bench::OpenFiles() {
    IgnoreWriteSignals();
    const ProgramOptions& o = m_options.program;
    if (!o.logPath.isEmpty()) {
        // The panel goes on without its log when the file cannot be opened.
        QString note;
        const FileResult opened = m_log.OpenCsv(o.logPath, note);
        if (!note.isEmpty())
            m_say(QStringLiteral("%1: %2").arg(o.logPath, note));
        // StartViews reads m_logOpen to decide whether to build the log view and whether to hand
        // the CSV to the page.
        m_logOpen = opened.Ok();
        if (!m_logOpen)
            m_say(QStringLiteral("%1: %2; running without the log").arg(o.logPath, opened.error));
        else {
            // The lambda keeps its own copy of m_say, and every failure text it passes on gets ";
            // logging stops" added.
            m_log.SetFailureReport([say = m_say](const QString& text) { say(text + QStringLiteral("; logging stops")); });
            m_log.SetNotice(m_say);
        }
        return true;
    }
    if (!o.csvPath.isEmpty()) {
        QString note;
        // On failure only the error is said; the note is said only once the open has succeeded.
        if (const FileResult opened = m_log.OpenCsv(o.csvPath, note); !opened.Ok()) {
            m_say(QStringLiteral("%1: %2").arg(o.csvPath, opened.error));
            return false;
        }
        if (!note.isEmpty())
            m_say(QStringLiteral("%1: %2").arg(o.csvPath, note));
        m_logOpen = true;
    }
    if (!o.framesPath.isEmpty()) {
        if (const FileResult opened = m_log.OpenFrames(o.framesPath); !opened.Ok()) {
            m_say(QStringLiteral("%1: %2").arg(o.framesPath, opened.error));
            return false;
        }
    }
    return true;
}

// The session is remembered so that Stop can pause it and unsubscribe the broker. The views are
// built in order: log view, broker, page.
bool Bench::StartViews(PollSession& session) {
    m_session = &session;
    const bool panel = m_program == BenchProgram::Panel;
    // Only the panel with an open log gets a log view.
    if (panel && m_logOpen)
        m_logView = std::make_unique<MeasurementLogView>(session, m_log, MeasurementLogView::Gaps::Left);
    if (m_options.mqtt.enabled) {
        m_publisher = std::make_unique<MqttPublisher>(
            m_options.mqtt, qEnvironmentVariable("ZORVEL_MQTT_PASSWORD"),
            [&session](int address) { return session.State().SignalNames.at(static_cast<std::size_t>(address)); },
            m_say);
        // When the broker fails to start, the panel says the error and goes on without a broker,
        // while zorvel-log says it and returns false.
        if (QString error; !m_publisher->Start(error)) {
            m_publisher.reset();
            m_say(panel ? error + QStringLiteral("; running without the broker") : error);
            if (!panel)
                return false;
        } else {
            if (m_options.mqtt.screen)
                m_publisher->PublishScreenOf(session.State());
            // The publisher subscribes only after a successful Start, and Stop is where it
            // unsubscribes.
            session.Subscribe(*m_publisher);
        }
    }
    if (m_options.serve) {
        m_web = std::make_unique<WebService>(session, *m_options.serve,
                                             panel ? QStringLiteral("zorvel-panel") : QStringLiteral("zorvel-log"));
        if (QString why; !m_web->Start(why)) {
            m_web.reset();
            m_say(why);
            return false;
        }
        // The broker's queue beside the polling's counts; the page ends before the broker does.
        if (m_publisher)
            m_web->AddMetricsSource(*m_publisher);
        // The panel's --log path takes priority over --csv. "-" means standard output, so the page
        // has no file to serve.
        const QString csv = m_options.program.logPath.isEmpty() ? m_options.program.csvPath : m_options.program.logPath;
        // The page serves the very file the log writes, never a path looked up again.
        if (m_logOpen && !csv.isEmpty() && csv != QStringLiteral("-")) {
            // If the descriptor cannot be handed over, this is said but does not fail StartViews.
            if (QString error; !m_web->Server().SetCsvDescriptor(m_log.CsvDescriptor(), error))
                m_say(QStringLiteral("%1: /log.csv is not served: %2").arg(csv, error));
        }
    }
    return true;
}

void Bench::Stop() {
    // m_stopped makes Stop run only once, whether the caller or the destructor calls it first.
    if (m_stopped)
        return;
    m_stopped = true;
    // Polling is paused first, so no new frames reach the views while they are torn down.
    if (m_session != nullptr)
        m_session->PausePolling();
    m_web.reset();
    if (m_publisher) {
        if (m_session != nullptr)
            m_session->Unsubscribe(*m_publisher);
        m_publisher->Stop();
    }
    m_logView.reset();
    m_session = nullptr;
}

// Without a running publisher the summary is an empty QString.
QString Bench::MqttSummary() const { return m_publisher ? m_publisher->Summary() : QString(); }
