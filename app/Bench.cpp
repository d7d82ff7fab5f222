// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Bench.h"

#include "panel/MeasurementLogView.h"
#include "panel/PollSession.h"
#include "storage/WriteSignals.h"

Bench::Bench(BenchProgram program, BenchOptions options, Say say, BenchViewsMaker makeViews)
    : m_program(program), m_options(std::move(options)), m_say(std::move(say)), m_makeViews(std::move(makeViews)) {}

Bench::~Bench() { Stop(); }

bool Bench::OpenFiles() {
    IgnoreWriteSignals();
    const ProgramOptions& o = m_options.program;
    if (!o.logPath.isEmpty()) {
        // The panel goes on without its log when the file cannot be opened.
        QString note;
        const FileResult opened = m_log.OpenCsv(o.logPath, note);
        if (!note.isEmpty())
            m_say(QStringLiteral("%1: %2").arg(o.logPath, note));
        m_logOpen = opened.Ok();
        if (!m_logOpen)
            m_say(QStringLiteral("%1: %2; running without the log").arg(o.logPath, opened.error));
        else {
            m_log.SetFailureReport([say = m_say](const QString& text) { say(text + QStringLiteral("; logging stops")); });
            m_log.SetNotice(m_say);
        }
        return true;
    }
    if (!o.csvPath.isEmpty()) {
        QString note;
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

bool Bench::StartViews(PollSession& session) {
    m_session = &session;
    if (m_program == BenchProgram::Panel && m_logOpen)
        m_logView = std::make_unique<MeasurementLogView>(session, m_log, MeasurementLogView::Gaps::Left);
    if (!AsksForNetworkViews(m_options))
        return true;
    if (!m_makeViews) {
        m_say(QStringLiteral("this build has neither the page nor the broker"));
        return false;
    }
    m_views = m_makeViews(m_program, m_options, m_say);
    return m_views->Start(session, m_log, m_logOpen);
}

void Bench::Stop() {
    if (m_stopped)
        return;
    m_stopped = true;
    if (m_session != nullptr) {
        m_session->PausePolling();
        if (m_views)
            m_views->Stop(*m_session);
    }
    // The ended views stay for the summary.
    m_logView.reset();
    m_session = nullptr;
}

bool Bench::Publishing() const { return m_views && m_views->Publishing(); }

QString Bench::MqttSummary() const { return m_views ? m_views->MqttSummary() : QString(); }
