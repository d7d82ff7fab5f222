// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panel/PollSession.h"

#include <QString>

#include <functional>

class PortLink;

// What the window's title adds after its own text: where the scopes come from and what is
// happening ("simulated scopes", "replay of night.zvcap ended", "COM1 (/dev/ttyUSB0)", "no scope
// answers on COM1: F2 to choose a port"). A view of the session; show is called with the whole
// title whenever it changes.
class BenchTitle final : public SessionSubscriber {
public:
    using Show = std::function<void(const QString& title)>;

    BenchTitle(PollSession& session, const PortLink& port, QString base, Show show);
    ~BenchTitle() override;
    BenchTitle(const BenchTitle&) = delete;
    BenchTitle& operator=(const BenchTitle&) = delete;

    // The recording has been served to its end.
    void ReplayEnded();
    // The title as it stands.
    QString Title() const;

    void PortFailed(const QString& text, std::int64_t timeUtcMs) override;
    void PortRestored() override;
    void SearchStarted() override;
    void SearchEnded(int scopesFound) override;
    void SessionGone() override { m_session = nullptr; }

private:
    void Update();

    PollSession* m_session;
    const PortLink& m_port;
    QString m_base;
    Show m_show;
    QString m_shown;
    bool m_lost = false;
    bool m_silent = false; // the last search found no scope
    bool m_replayEnded = false;
};
