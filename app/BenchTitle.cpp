// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BenchTitle.h"

#include "device/PortLink.h"
#include "sim/SimulatedSources.h"

// The constructor subscribes and computes the first title at once, so show is called right away
// with the initial text.
BenchTitle::BenchTitle(PollSession& session, const PortLink& port, QString base, Show show)
    : m_session(&session), m_port(port), m_base(std::move(base)), m_show(std::move(show)) {
    m_session->Subscribe(*this);
    Update();
}

BenchTitle::~BenchTitle() {
    // SessionGone clears m_session, so a session that has already ended is never asked to
    // unsubscribe.
    if (m_session != nullptr)
        m_session->Unsubscribe(*this);
}

void BenchTitle::ReplayEnded() {
    m_replayEnded = true;
    Update();
}

void BenchTitle::PortFailed(const QString&, std::int64_t) {
    m_lost = true;
    Update();
}

void BenchTitle::PortRestored() {
    m_lost = false;
    Update();
}

void BenchTitle::SearchStarted() {
    // A new search clears the ended flag, so a looped or restarted replay drops " ended".
    m_replayEnded = false;
    Update();
}

void BenchTitle::SearchEnded(int scopesFound) {
    m_silent = scopesFound == 0;
    Update();
}

// The source is chosen in a fixed order: demo, replay, lost port, silent port, plain port. For
// simulated paths the lost and silent flags are never shown.
QString BenchTitle::Title() const {
    const QString path = m_port.DevicePath();
    QString source;
    if (SimulatedSources::IsDemoPath(path)) {
        source = QStringLiteral("simulated scopes");
    } else if (SimulatedSources::IsReplayPath(path)) {
        const QString file = SimulatedSources::ReplayFileOf(path);
        source = QStringLiteral("replay of %1").arg(file) + (m_replayEnded ? QStringLiteral(" ended") : QString());
    } else if (m_lost) {
        source = QStringLiteral("%1 (%2) lost: release the stop button to reopen it").arg(m_port.Port(), path);
    } else if (m_silent) {
        source = QStringLiteral("no scope answers on %1: F2 to choose a port").arg(m_port.Port());
    } else {
        source = QStringLiteral("%1 (%2)").arg(m_port.Port(), path);
    }
    return m_base + QStringLiteral(" - ") + source;
}

void BenchTitle::Update() {
    const QString title = Title();
    // show is called only when the text actually changes. m_shown starts empty, so the first title
    // is always shown.
    if (title == m_shown)
        return;
    m_shown = title;
    if (m_show)
        m_show(title);
}
