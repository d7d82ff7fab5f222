// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panel/PollSession.h"

#include <QString>
#include <QStringList>

#include <functional>

// Says once, through say, which scopes the first search found, or that none answered (a panel
// without a display, where nobody sees the screen).
class FoundScopesReport final : public SessionSubscriber {
public:
    FoundScopesReport(PollSession& session, std::function<QString()> port, std::function<void(const QString&)> say)
        : m_session(session), m_port(std::move(port)), m_say(std::move(say)) {
        m_session.Subscribe(*this);
    }
    ~FoundScopesReport() override { m_session.Unsubscribe(*this); }
    FoundScopesReport(const FoundScopesReport&) = delete;
    FoundScopesReport& operator=(const FoundScopesReport&) = delete;

    void SearchEnded(int scopesFound) override {
        if (m_said)
            return;
        m_said = true;
        const QString port = m_port();
        if (scopesFound == 0) {
            m_said = false; // the scopes are named when a later search finds them
            if (!m_silenceSaid)
                m_say(QStringLiteral("no scope answered on %1; searching again").arg(port));
            m_silenceSaid = true;
            return;
        }
        QStringList addresses;
        for (int address = 0; address < kAddressCount; ++address)
            if (m_session.ScopeFound(address))
                addresses << QString::number(address);
        m_say(QStringLiteral("scopes found on %1 at address %2").arg(port, addresses.join(QStringLiteral(", "))));
    }

private:
    PollSession& m_session;
    std::function<QString()> m_port;
    std::function<void(const QString&)> m_say;
    bool m_said = false;
    bool m_silenceSaid = false;
};
