// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ScopeSource.h"

#include "device/PortNaming.h"

#include <QCoreApplication>

namespace {

// Chooses the path the options fix, in this order: --port, then --replay, then --demo. With both
// --port and --demo, the port path wins. Nothing means the COM number and the resolver decide.
std::optional<QString> FixedPathOf(const ProgramOptions& options) {
    if (!options.portPath.isEmpty())
        return options.portPath;
    if (!options.replayPath.isEmpty())
        return SimulatedSources::ReplayPath(options.replayPath);
    if (options.demo)
        return QString::fromLatin1(SimulatedSources::kDemoPath);
    return std::nullopt;
}

// When a path is fixed, the resolver ignores the port name it is given, so any COMn set later
// still opens the fixed path.
PortLink::PathResolver ResolverOf(const std::optional<QString>& fixed, PortLink::PathResolver resolver) {
    if (fixed)
        return [path = *fixed](const QString&) { return path; };
    return resolver;
}

} // namespace

ScopeSource::ScopeSource(const ProgramOptions& options, PortLink::PathResolver resolver)
    : m_options(options), m_fixed(FixedPathOf(options)), m_port(ResolverOf(m_fixed, std::move(resolver))) {
    m_simulated.SetReplayPace({options.replaySpeed, options.replayLoop});
    // The lambda captures this, so each path the port opens is first offered to m_simulated for a
    // link.
    m_port.SetLinkMaker([this](const QString& path) { return m_simulated.LinkFor(path); });
    m_port.SetPort(QStringLiteral("COM%1").arg(options.portNumber));
}

// Without --replay there is nothing to check, and error is left untouched.
bool ScopeSource::Prepare(QString& error) {
    if (m_options.replayPath.isEmpty())
        return true;
    return m_simulated.OpenReplay(m_options.replayPath, error);
}

void ScopeSource::OnReplayEnded(std::function<void()> handler) {
    // The end is found inside a port operation of a polling tick: the handler runs after it.
    m_simulated.SetReplayEndHandler([handler = std::move(handler)] {
        // The queued call to the application object defers the handler until control returns to
        // the event loop.
        QMetaObject::invokeMethod(QCoreApplication::instance(), handler, Qt::QueuedConnection);
    });
}

QString ScopeSource::DescribePath(const QString& path) {
    if (SimulatedSources::IsDemoPath(path))
        return QStringLiteral("the simulated scopes");
    if (SimulatedSources::IsReplayPath(path))
        return QStringLiteral("the recording %1").arg(SimulatedSources::ReplayFileOf(path));
    return path;
}

// Follows the same order as FixedPathOf. For example, port 2 with no variable set on Linux gives
// "COM2 (/dev/ttyS1)".
QString ScopeSource::Description() const {
    if (!m_options.portPath.isEmpty())
        return m_options.portPath;
    if (!m_options.replayPath.isEmpty())
        return QStringLiteral("the recording %1").arg(m_options.replayPath);
    if (m_options.demo)
        return QStringLiteral("the simulated scopes");
    return QStringLiteral("COM%1 (%2)").arg(m_options.portNumber).arg(DevicePathForPort(m_options.portNumber));
}
