// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/PortLink.h"

#include "device/PortDiagnosis.h"
#include "device/PortNaming.h"
#include "device/QtSerialPortLink.h"
#include "device/Rfc2217Link.h"
#include "device/TcpSerialLink.h"

namespace {

// One recognised network prefix, the scheme it selects, and a sample path that is quoted in the
// error text when a path with that prefix cannot be read.
struct Scheme {
    const char* prefix;
    PortScheme scheme;
    const char* example;
};
// ParsePortPath checks these prefixes in order, and the first match decides the scheme; a path
// that matches none is taken as a device path.
constexpr Scheme kNetworkSchemes[] = {
    {"tcp://", PortScheme::Tcp, "tcp://192.168.1.20:3333"},
    {"rfc2217://", PortScheme::Rfc2217, "rfc2217://192.168.1.20:3334"},
};

} // namespace

PortPath ParsePortPath(const QString& path) {
    PortPath parsed;
    for (const Scheme& scheme : kNetworkSchemes) {
        const QLatin1String prefix(scheme.prefix);
        if (!path.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        parsed.scheme = scheme.scheme;
        const QString form = QStringLiteral("%1: a network port is written %2HOST:PORT, for example %3")
                                 .arg(path, prefix, QLatin1String(scheme.example));
        QString rest = path.mid(prefix.size());
        if (rest.endsWith(QLatin1Char('/')))
            rest.chop(1);
        QString portText;
        // After a bracketed host, ":" must follow directly, so "[::1]3333" and a missing "]" are
        // both rejected.
        if (rest.startsWith(QLatin1Char('['))) {
            const qsizetype close = rest.indexOf(QLatin1Char(']'));
            if (close < 0 || rest.mid(close + 1, 1) != QStringLiteral(":")) {
                parsed.error = form;
                return parsed;
            }
            parsed.host = rest.mid(1, close - 1);
            portText = rest.mid(close + 2);
        } else {
            const qsizetype colon = rest.indexOf(QLatin1Char(':'));
            // A second colon means an unbracketed IPv6 address, so the error gets an extra hint
            // about brackets. With no colon at all, the error is the plain form.
            if (colon < 0 || rest.indexOf(QLatin1Char(':'), colon + 1) >= 0) {
                parsed.error = colon < 0 ? form : form + QStringLiteral(" (an IPv6 address goes in brackets: [::1])");
                return parsed;
            }
            parsed.host = rest.left(colon);
            portText = rest.mid(colon + 1);
        }
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        // An empty host, an unreadable number, port 0 and values above 65535 are all rejected, and
        // so is a leading "+": "h:+80" fails where "h:80" gives 80.
        if (parsed.host.isEmpty() || !ok || port == 0 || port > 65535 || portText.startsWith(QLatin1Char('+'))) {
            parsed.error = form;
            return parsed;
        }
        // The range check above makes this narrowing to quint16 exact.
        parsed.port = static_cast<quint16>(port);
        return parsed;
    }
    // No prefix matched, so the whole path, unchanged, becomes the device and the scheme stays
    // Device.
    parsed.device = path;
    return parsed;
}

// Empty functions are replaced by defaults, so m_resolver and m_lister can be called without
// checks everywhere else. The default lister asks for no busy flags, which are the part that looks
// through every process.
PortLink::PortLink(PathResolver resolver, PortLister lister)
    : m_resolver(std::move(resolver)), m_lister(std::move(lister)) {
    if (!m_resolver)
        m_resolver = [](const QString& name) { return DevicePathForPortName(name); };
    if (!m_lister)
        m_lister = [] { return ListSerialPorts(false); };
}

// Only closes the current link; the link object itself goes with m_link.
PortLink::~PortLink() { ClosePort(); }

void PortLink::SetPort(const QString& name) { m_portName = name; }

QString PortLink::DevicePath() const { return m_resolver(m_portName); }

// Stores text for ErrorString and returns false, so callers can write return Fail(...).
bool PortLink::Fail(const QString& text) {
    m_error = text;
    return false;
}

// Each call starts over: the old error and diagnosis are cleared, and any previous link is closed
// before a new one replaces it. A link maker gets first say on the resolved path, and only when it
// returns nullptr is the path parsed and routed by its scheme. A parse error drops the old link,
// so IsOpen and IsReady are false afterwards.
bool PortLink::OpenPort() {
    m_error.clear();
    m_diagnosis.clear();
    if (m_link)
        m_link->ClosePort();
    if (m_maker) {
        if (auto link = m_maker(DevicePath())) {
            link->SetPort(m_portName);
            link->SetNoticeHandler(m_notice);
            const bool opened = link->OpenPort();
            // m_openedPath and m_link are set even when the open failed, so ErrorString and
            // Diagnosis can still consult the failed link.
            m_openedPath = DevicePath();
            m_link = std::move(link);
            if (!opened)
                m_error = m_link->ErrorString();
            return opened;
        }
    }
    // DevicePath is resolved again at every open, so a changed port name, or with the default
    // resolver a changed ZORVEL_COMn, is picked up.
    const PortPath path = ParsePortPath(DevicePath());
    if (!path.error.isEmpty()) {
        m_link.reset();
        return Fail(path.error);
    }
    return path.scheme == PortScheme::Device ? OpenDevice(path.device) : OpenNetwork(path);
}

// When an adapter was identified earlier under this same path, the open goes to wherever that
// adapter is now, found by identity, and never to another device at the old path. For example, an
// adapter opened as /dev/ttyUSB0 that comes back as /dev/ttyUSB1 makes device /dev/ttyUSB1, and
// OpenedPath reports that.
bool PortLink::OpenDevice(const QString& path) {
    QString device = path;
    if (m_identity.IsKnown() && m_identityPath == path) {
        const auto ports = m_lister();
        const auto found = FindByIdentity(m_identity, ports);
        if (!found) {
            m_link.reset();
            m_diagnosis = QStringLiteral("The panel reopens only the adapter it had (%1), whatever name it comes back "
                                         "under; no other adapter is taken in its place. Plug it in and release the "
                                         "stop button, or restart the panel to use another one.")
                              .arg(m_identity.Describe());
            return Fail(QStringLiteral("The adapter %1 that was opened as %2 is not plugged in")
                            .arg(m_identity.Describe(), path));
        }
        device = *found;
    }
    // The new link's resolver ignores the port name and always returns device, so the link opens
    // the device chosen here.
    auto link = std::make_unique<QtSerialPortLink>([device](const QString&) { return device; });
    link->SetPort(m_portName);
    link->SetNoticeHandler(m_notice);
    const bool opened = link->OpenPort();
    m_link = std::move(link);
    if (!opened) {
        m_error = m_link->ErrorString();
        // The diagnosis is built from facts about the device that failed and from a fresh port
        // list.
        m_diagnosis = DiagnoseOpenFailure(GatherPortFacts(device), m_lister());
        return false;
    }
    m_openedPath = device;
    // The identity is recorded only when the path changes, so a recognised adapter reopened under
    // a new name keeps its first identity. If IdentityOf finds nothing (a built-in port), the
    // identity stays unknown and later opens use the path as it stands.
    if (m_identityPath != path) {
        m_identityPath = path;
        m_identity = IdentityOf(device, m_lister());
    }
    return true;
}

// Rfc2217Link is held through a TcpSerialLink pointer, so it derives from it. m_openedPath is
// taken from the link's own Address, even when the connection failed.
bool PortLink::OpenNetwork(const PortPath& path) {
    std::unique_ptr<TcpSerialLink> link;
    if (path.scheme == PortScheme::Rfc2217)
        link = std::make_unique<Rfc2217Link>(path.host, path.port);
    else
        link = std::make_unique<TcpSerialLink>(path.host, path.port);
    link->SetPort(m_portName);
    link->SetNoticeHandler(m_notice);
    const bool opened = link->OpenPort();
    m_openedPath = link->Address();
    m_link = std::move(link);
    if (!opened) {
        m_error = m_link->ErrorString();
        return false;
    }
    return true;
}

// False before any open and after a parse error, when there is no link.
bool PortLink::IsOpen() const { return m_link && m_link->IsOpen(); }

bool PortLink::IsReady() const { return m_link && m_link->IsReady(); }

// Each forwarding operation here fails with the same not-open text when there is no link.
// Otherwise it clears the old error, so ErrorString then reports the link's own.
bool PortLink::RaiseDtr() {
    if (!m_link)
        return Fail(QStringLiteral("The serial port %1 is not open").arg(m_portName));
    m_error.clear();
    return m_link->RaiseDtr();
}

bool PortLink::RaiseRts() {
    if (!m_link)
        return Fail(QStringLiteral("The serial port %1 is not open").arg(m_portName));
    m_error.clear();
    return m_link->RaiseRts();
}

bool PortLink::DiscardBuffers() {
    if (!m_link)
        return Fail(QStringLiteral("The serial port %1 is not open").arg(m_portName));
    m_error.clear();
    return m_link->DiscardBuffers();
}

// nullopt marks a failure, which is distinct from 0 bytes waiting.
std::optional<int> PortLink::BytesWaiting() {
    if (!m_link) {
        Fail(QStringLiteral("The serial port %1 is not open").arg(m_portName));
        return std::nullopt;
    }
    m_error.clear();
    return m_link->BytesWaiting();
}

bool PortLink::SendByte(std::uint8_t value) {
    if (!m_link)
        return Fail(QStringLiteral("The serial port %1 is not open").arg(m_portName));
    m_error.clear();
    return m_link->SendByte(value);
}

std::optional<int> PortLink::ReadBytes(std::uint8_t* buffer, int count) {
    if (!m_link) {
        Fail(QStringLiteral("The serial port %1 is not open").arg(m_portName));
        return std::nullopt;
    }
    m_error.clear();
    return m_link->ReadBytes(buffer, count);
}

// The link object is kept, so its error and diagnosis stay readable after closing; the next
// OpenPort replaces it.
void PortLink::ClosePort() {
    if (m_link)
        m_link->ClosePort();
}

// m_diagnosis, which only OpenDevice fills in, takes precedence over the link's own.
QString PortLink::Diagnosis() const {
    // A network link finds out why it failed after the open, at a later operation.
    if (m_diagnosis.isEmpty() && m_link)
        return m_link->Diagnosis();
    return m_diagnosis;
}

// The handler is stored as well as passed on, so a link created at the next open receives it too.
void PortLink::SetNoticeHandler(NoticeHandler handler) {
    m_notice = std::move(handler);
    if (m_link)
        m_link->SetNoticeHandler(m_notice);
}

// An error of PortLink's own wins (not open, a parse failure, a missing adapter or a copied open
// failure). Otherwise the link's current error is returned, which may have arisen after the open.
QString PortLink::ErrorString() const {
    if (!m_error.isEmpty() || !m_link)
        return m_error;
    return m_link->ErrorString();
}
