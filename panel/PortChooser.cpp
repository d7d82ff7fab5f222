// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/PortChooser.h"

#include "core/ErrorText.h"
#include "device/PortNaming.h"
#include "device/SerialPort.h"

#include <QSettings>
#include <QTimer>

// An empty lister falls back to ListSerialPorts.
PortChooser::PortChooser(QString portName, StartPort start, PortChoicePrompt& prompt, QSettings& settings,
                         SimulatedStarter startSimulated, PortLister listPorts)
    : m_portName(std::move(portName)), m_origin(start.origin), m_path(start.path), m_prompt(prompt),
      m_settings(settings), m_startSimulated(std::move(startSimulated)), m_listPorts(std::move(listPorts)) {
    if (!m_listPorts)
        m_listPorts = [] { return ListSerialPorts(); };
    // A saved simulated choice starts the simulation at once. If there is no starter or it gives
    // nothing, the path is cleared so Resolve falls back to the port name's device, and the origin
    // drops to Default so the dialog can still be offered.
    if (m_origin == PortOrigin::SavedSimulated) {
        const std::optional<QString> path = m_startSimulated ? m_startSimulated() : std::nullopt;
        m_simulated = path.has_value();
        m_path = path.value_or(QString());
        if (!m_simulated)
            m_origin = PortOrigin::Default;
    }
}

// Only Attach sets m_session, so only an attached chooser has a subscription to leave.
PortChooser::~PortChooser() {
    if (m_session != nullptr)
        m_session->Unsubscribe(*this);
}

// An empty m_path means nobody chose a device, so the platform's device for the port name is used;
// otherwise m_path holds the chosen or simulated path.
QString PortChooser::Resolve(const QString& portName) const {
    return m_path.isEmpty() ? DevicePathForPortName(portName) : m_path;
}

void PortChooser::Attach(PollSession& session) {
    m_session = &session;
    // Subscribed without a context, the chooser is told directly on the session's thread, from
    // inside polling ticks.
    m_session->Subscribe(*this);
    if (!session.Port().IsOpen() && OfferPortChoice(m_origin, PortEvent::OpenFailed))
        OfferLater(WithFullStop(QStringLiteral("%1 cannot be opened: %2").arg(PortText(), session.Port().ErrorString())));
}

void PortChooser::Offer() { Ask(Situation()); }

void PortChooser::SearchEnded(int scopesFound) {
    // Only the first search decides; the SearchEnded of later searches (SearchAgain) is ignored.
    if (m_firstSearchEnded)
        return;
    m_firstSearchEnded = true;
    if (OfferPortChoice(m_origin, scopesFound > 0 ? PortEvent::ScopesFound : PortEvent::FirstSearchEmpty))
        OfferLater(QStringLiteral("No scope answered on %1.").arg(PortText()));
}

// The dialog waits for the event loop: the session is told from inside a polling tick, and the
// start-up's error box comes first.
void PortChooser::OfferLater(const QString& situation) {
    // The call is tied to m_context, so Qt drops it if that object is destroyed before the event
    // loop runs it.
    QTimer::singleShot(0, &m_context, [this, situation] { Ask(situation); });
}

void PortChooser::Ask(const QString& situation) {
    // An offer arriving while the prompt is still open is dropped rather than asking a second
    // question.
    if (m_asking)
        return;
    m_asking = true;
    // The ports are listed once and the same list goes to Apply, so the lasting path is looked up
    // among the ports the user saw.
    PortChoiceQuestion question{m_portName, situation, m_listPorts()};
    const PortChoice choice = m_prompt.AskPort(question);
    m_asking = false;
    Apply(choice, question.ports);
}

// The choice is kept only once its port opened: a busy or vanished device is not worth starting
// on next time, and the failed open has been reported as any failed reopening is.
void PortChooser::Apply(const PortChoice& choice, const std::vector<SerialPortEntry>& ports) {
    PortChoice kept = choice;
    switch (choice.kind) {
    case PortChoice::Kind::KeepSearching:
        return;
    case PortChoice::Kind::Device: {
        if (choice.device.isEmpty())
            return;
        // A chosen device with a by-id link is stored as that link, so both the running path and
        // the saved choice follow the adapter.
        kept.device = LastingDevicePath(choice.device, ports);
        m_path = kept.device;
        m_simulated = false;
        m_origin = PortOrigin::Saved;
        break;
    }
    case PortChoice::Kind::Simulated: {
        const std::optional<QString> path = m_startSimulated ? m_startSimulated() : std::nullopt;
        // A simulation that does not start changes nothing: origin, path and settings stay as they
        // were.
        if (!path)
            return;
        m_path = *path;
        m_simulated = true;
        m_origin = PortOrigin::SavedSimulated;
        break;
    }
    }
    if (m_session != nullptr) {
        // The old port's traces and buttons go at once, whether or not the new port opens.
        m_session->ForgetScopes();
        m_session->Reopen();
    }
    // With a session, the choice is saved only when Reopen left the port open; with no session
    // attached it is saved at once.
    if (m_session == nullptr || m_session->Port().IsOpen())
        SavePortChoice(m_settings, m_portName, kept);
}

QString PortChooser::PortText() const {
    // The text is "COM1 (simulated scopes)" when simulated, else the port name with its resolved
    // device in parentheses.
    if (m_simulated)
        return QStringLiteral("%1 (simulated scopes)").arg(m_portName);
    return QStringLiteral("%1 (%2)").arg(m_portName, Resolve(m_portName));
}

QString PortChooser::Situation() const {
    if (m_session == nullptr || !m_session->Port().IsOpen())
        return QStringLiteral("%1 is not open.").arg(PortText());
    QStringList addresses;
    for (int address = 0; address < kAddressCount; ++address)
        if (m_session->ScopeFound(address))
            addresses << QString::number(address);
    if (addresses.isEmpty())
        return QStringLiteral("No scope has answered on %1 yet; the panel keeps searching.").arg(PortText());
    // For found addresses 0, 2 and 3 the list reads "0, 2 and 3"; a single address 2 reads "2" and
    // takes "scope" rather than "scopes".
    const QString listed = addresses.size() == 1
                               ? addresses.front()
                               : addresses.mid(0, addresses.size() - 1).join(QStringLiteral(", ")) +
                                     QStringLiteral(" and ") + addresses.back();
    return QStringLiteral("The panel polls the %1 at address %2 on %3.")
        .arg(addresses.size() == 1 ? QStringLiteral("scope") : QStringLiteral("scopes"), listed, PortText());
}
