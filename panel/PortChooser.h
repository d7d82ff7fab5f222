// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panel/PollSession.h"
#include "panel/PortChoice.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QSettings;

// The port of the panel as the user can choose it from the window: it says which device the
// port opens, offers the port dialog when nobody chose the port and it fails to open or its
// first search finds no scope, keeps the answer in the user's settings and switches the running
// session to it.
class PortChooser final : public SessionSubscriber {
public:
    // Starts the simulated scopes (once) and gives their device; nothing when they cannot start,
    // after saying why.
    using SimulatedStarter = std::function<std::optional<QString>()>;
    using PortLister = std::function<std::vector<SerialPortEntry>()>;

    // portName: COM1 .. COM4, as the switches chose it. A saved choice of simulated scopes starts
    // them here; when they cannot start the port counts as not chosen.
    PortChooser(QString portName, StartPort start, PortChoicePrompt& prompt, QSettings& settings,
                SimulatedStarter startSimulated, PortLister listPorts = {});
    ~PortChooser() override;
    PortChooser(const PortChooser&) = delete;
    PortChooser& operator=(const PortChooser&) = delete;

    // The device behind portName for the panel's port: the one chosen, else ZORVEL_COMn or the
    // platform's device.
    QString Resolve(const QString& portName) const;
    PortOrigin Origin() const { return m_origin; }
    bool Simulated() const { return m_simulated; }

    // Follows session from now on. When its port could not be opened at start and the rule says
    // so, the dialog comes once the event loop runs (after the error box).
    void Attach(PollSession& session);
    // The key F2: asks now, whoever chose the port, and applies the answer.
    void Offer();

private:
    void SearchEnded(int scopesFound) override;
    void SessionGone() override { m_session = nullptr; }
    void OfferLater(const QString& situation);
    void Ask(const QString& situation);
    void Apply(const PortChoice& choice, const std::vector<SerialPortEntry>& ports);
    // "COM1 (/dev/ttyS0)", or "COM1 (simulated scopes)".
    QString PortText() const;
    // What the panel is doing on its port now, for the dialog opened with F2.
    QString Situation() const;

    QString m_portName;
    PortOrigin m_origin;
    QString m_path; // empty: ZORVEL_COMn or the platform's device
    bool m_simulated = false;
    PortChoicePrompt& m_prompt;
    QSettings& m_settings;
    SimulatedStarter m_startSimulated;
    PortLister m_listPorts;
    PollSession* m_session = nullptr;
    bool m_firstSearchEnded = false;
    bool m_asking = false;
    QObject m_context; // deferred offers die with the chooser
};
