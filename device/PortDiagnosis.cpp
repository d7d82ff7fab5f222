// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/PortDiagnosis.h"

#include "device/PortList.h"
#include "device/SerialPort.h"

#include <cerrno>

namespace {

// USB serial chips that brltty's device rules take for braille displays.
constexpr const char* kBrlttyClaimedIds[] = {"1a86:7523", "0403:6001", "10c4:ea60"};

// A holder whose command line could not be read is shown by its pid alone, e.g. "process 812";
// otherwise as "process 812 (/usr/bin/minicom -D /dev/ttyUSB0)".
QString HolderText(const PortHolder& holder) {
    return holder.command.isEmpty() ? QStringLiteral("process %1").arg(holder.pid)
                                    : QStringLiteral("process %1 (%2)").arg(holder.pid).arg(holder.command);
}

// Whether a holder runs the program, named in its command line with or without a folder.
bool HeldBy(const PortFacts& facts, const QString& program) {
    // Only the first word of each command line counts, and only its last path segment:
    // "/usr/sbin/brltty -n" yields "brltty", which matches.
    for (const auto& holder : facts.holders) {
        const QString first = holder.command.section(QLatin1Char(' '), 0, 0);
        if (first.section(QLatin1Char('/'), -1) == program)
            return true;
    }
    return false;
}

// The cases are tried in order, and the first that fits gives the advice. The group's mode is
// checked first, because no group membership helps while the mode shuts the group out. Next comes
// membership in the running process, then a database entry this login does not yet have, and last
// not being in the group at all.
QString PermissionAdvice(const PortFacts& facts) {
    // When the user's name is unknown, the literal "$USER" stands in the commands, so the shell
    // fills it in when they are pasted.
    const QString user = facts.userName.isEmpty() ? QStringLiteral("$USER") : facts.userName;
    QString text = QStringLiteral("Permission denied: %1 (%2) belongs to the group %3.\n")
                       .arg(facts.device, facts.mode, facts.groupName);
    // Joining a group that may not read and write the device would give nothing.
    if (!GroupMayReadWrite(facts.mode))
        return text + QStringLiteral("Only its owner%1 may read and write it; joining its group would not help. A udev "
                                     "rule gives the device a group that may, for example\n"
                                     "  SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"...\", GROUP=\"dialout\", MODE=\"0660\"\n"
                                     "in /etc/udev/rules.d/, then unplug the adapter and plug it in again.\n")
                          .arg(facts.ownerName.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(facts.ownerName));
    if (facts.userHasGroup)
        return text + QStringLiteral("You (%1) are in the group %2, yet the device refuses you: its mode leaves the "
                                     "group no access. A udev rule sets the mode when the adapter is plugged in.\n")
                          .arg(user, facts.groupName);
    if (facts.groupListsUser)
        return text + QStringLiteral("You (%1) were added to the group %2, but this login started before that. Log out "
                                     "and in again (or start a new login shell) for the group to count.\n")
                          .arg(user, facts.groupName);
    return text + QStringLiteral("You (%1) are not in the group %2. Add yourself once with\n"
                                 "  sudo usermod -aG %2 %1\n"
                                 "then log out and in again: the group counts only from the next login.\n")
                      .arg(user, facts.groupName);
}

QString BusyAdvice(const PortFacts& facts) {
    // With no holder found, the fuser hint is added only when some processes could not be
    // examined, since only then could a holder have been missed.
    if (facts.holders.empty())
        return QStringLiteral("%1 is in use by another program, which could not be found%2. Close it and release the "
                              "stop button.\n")
            .arg(facts.device, facts.holdersComplete ? QString() : QStringLiteral(" (try: sudo fuser -v %1)").arg(facts.device));
    QStringList holders;
    for (const auto& holder : facts.holders)
        holders << HolderText(holder);
    return QStringLiteral("%1 is in use by %2. Close that program, then release the stop button.\n")
        .arg(facts.device, holders.join(QStringLiteral(", ")));
}

QString MissingAdvice(const PortFacts& facts, const std::vector<SerialPortEntry>& ports) {
    QString text = QStringLiteral("%1 does not exist.\n").arg(facts.device);
    // No ports at all points to the adapter being unplugged rather than to a wrong path.
    if (ports.empty())
        return text + QStringLiteral("No serial port was found at all: is the adapter plugged in? "
                                     "'zorvel-panel --list-ports' lists the ports the system has.\n");
    text += QStringLiteral("Serial ports that exist:\n");
    for (const auto& port : ports) {
        text += QStringLiteral("  %1").arg(port.systemLocation);
        if (!port.byIdLink.isEmpty())
            text += QStringLiteral("  %1").arg(port.byIdLink);
        if (!port.description.isEmpty())
            text += QStringLiteral("  (%1)").arg(port.description);
        text += QLatin1Char('\n');
    }
    // The example prefers the first port's by-id link over its system location.
    const auto& first = ports.front();
    return text + QStringLiteral("Choose one with --port, for example: zorvel-panel --port %1\n")
                      .arg(first.byIdLink.isEmpty() ? first.systemLocation : first.byIdLink);
}

// The adapter's USB id, when the device is among the ports that exist.
QString UsbIdOf(const QString& device, const std::vector<SerialPortEntry>& ports) {
    // A device given either as its system location or as its by-id link matches; an unknown device
    // gives an empty id.
    for (const auto& port : ports)
        if (port.systemLocation == device || port.byIdLink == device)
            return port.UsbId();
    return {};
}

QString BrlttyAdvice(const PortFacts& facts, const std::vector<SerialPortEntry>& ports) {
    if (!facts.brlttyInstalled)
        return {};
    QString claimed = UsbIdOf(facts.device, ports);
    // The device's own id is tried first. Otherwise every plugged USB id is checked, and the last
    // one that brltty claims is named.
    if (!BrlttyClaims(claimed)) {
        // A claimed adapter loses its serial device, so look at what is plugged in.
        claimed.clear();
        for (const QString& id : facts.usbIds)
            if (BrlttyClaims(id))
                claimed = id;
    }
    // The advice is given when a claimed id was found or brltty holds the device. With only the
    // second, the text says "of this adapter" in place of an id.
    if (claimed.isEmpty() && !HeldBy(facts, QStringLiteral("brltty")))
        return {};
    return QStringLiteral("brltty, the braille display service, is installed and takes adapters with the USB id %1 "
                          "for braille displays; it may have taken this one. Unless you use a braille display, stop it with\n"
                          "  sudo systemctl stop brltty-udev.service brltty.service\n"
                          "  sudo systemctl mask brltty-udev.service brltty.service\n"
                          "(or remove it: sudo apt remove brltty), then unplug the adapter and plug it in again.\n")
        .arg(claimed.isEmpty() ? QStringLiteral("of this adapter") : claimed);
}

QString ModemManagerAdvice(const PortFacts& facts) {
    if (!facts.modemManagerInstalled)
        return {};
    // ModemManager is mentioned only for ttyACM devices, or when it is seen holding the device,
    // whatever its name.
    const bool acm = facts.device.contains(QStringLiteral("ttyACM"));
    if (!acm && !HeldBy(facts, QStringLiteral("ModemManager")))
        return {};
    return QStringLiteral("ModemManager is installed and probes new ttyACM devices for modems during the first seconds "
                          "after they appear. Wait a moment and release the stop button, or keep it away from the "
                          "adapter with a udev rule (ENV{ID_MM_DEVICE_IGNORE}=\"1\" for its USB id), or stop it with\n"
                          "  sudo systemctl stop ModemManager\n");
}

} // namespace

// Indices 4 and 5 are the group's read and write letters: "crw-rw----" gives true, "crw-------"
// gives false. A text shorter than 7 characters gives false.
bool GroupMayReadWrite(const QString& mode) {
    return mode.size() >= 7 && mode[4] == QLatin1Char('r') && mode[5] == QLatin1Char('w');
}

QString PortFailureText(const SerialPort& port) {
    const QString diagnosis = port.Diagnosis();
    // The diagnosis follows the port's error after one blank line; with no diagnosis, the error
    // stands alone.
    return diagnosis.isEmpty() ? port.ErrorString() : port.ErrorString() + QStringLiteral("\n\n") + diagnosis;
}

// The comparison ignores case, so "1A86:7523" matches as well.
bool BrlttyClaims(const QString& usbId) {
    for (const char* id : kBrlttyClaimedIds)
        if (usbId.compare(QLatin1String(id), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString DiagnoseOpenFailure(const PortFacts& facts, const std::vector<SerialPortEntry>& ports) {
    QString text;
    switch (facts.problem) {
    case OpenProblem::PermissionDenied: text = PermissionAdvice(facts); break;
    case OpenProblem::Busy: text = BusyAdvice(facts); break;
    case OpenProblem::NoSuchDevice: text = MissingAdvice(facts, ports); break;
    // An unknown problem adds no main advice, but the brltty and ModemManager notes below are
    // still appended.
    case OpenProblem::Unknown: break;
    }
    text += BrlttyAdvice(facts, ports);
    text += ModemManagerAdvice(facts);
    // Trimming drops the last advice's trailing newline, and it leaves the result empty when no
    // part added anything.
    return text.trimmed();
}

QString DiagnoseNetworkFailure(const QString& address, int error) {
    switch (error) {
    // A made connection and any error number not listed here give empty text, so only the system's
    // reason is shown.
    case 0:
        return {};
    case ECONNREFUSED:
        return QStringLiteral("Nothing accepts connections at %1. Is ser2net running on that machine, with a "
                              "connection whose accepter names this port (README: Scopes over the network)?")
            .arg(address);
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
        return QStringLiteral("The machine of %1 cannot be reached: check its name or address, that it is switched "
                              "on, and that no firewall stands between.")
            .arg(address);
    default:
        return {};
    }
}
