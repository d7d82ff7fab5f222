// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct SerialPortEntry;

// Why a serial device could not be opened, and what the user can do about it. The facts are
// gathered from the system (PortDiagnosisPosix.cpp); the advice is made from them alone, so
// every case can be tried without the hardware.
enum class OpenProblem { Unknown, NoSuchDevice, PermissionDenied, Busy };

struct PortHolder {
    qint64 pid = 0;
    QString command; // the process's full command line, empty when it could not be read
};

struct PortFacts {
    QString device;                 // the path that was opened
    OpenProblem problem = OpenProblem::Unknown;
    QString mode;                   // "crw-rw----"
    QString ownerName;              // the user owning the device
    QString groupName;              // the group owning the device
    QString userName;
    bool userHasGroup = false;      // this process runs with that group
    bool groupListsUser = false;    // the group database lists the user in it (maybe since this login)
    std::vector<PortHolder> holders;
    bool holdersComplete = true;    // false when some processes could not be examined
    bool brlttyInstalled = false;
    bool modemManagerInstalled = false;
    QStringList usbIds;             // "vvvv:pppp" of every USB device plugged in
};

// The advice for the detailed text of the open-failure box and for standard error; ports are
// the serial ports that exist now. Empty when there is nothing to add to the system's reason.
QString DiagnoseOpenFailure(const PortFacts& facts, const std::vector<SerialPortEntry>& ports);

// The advice when a network port (tcp:// or rfc2217://) cannot be reached; error is the
// system's error number of the failed connection, 0 when the connection was made.
QString DiagnoseNetworkFailure(const QString& address, int error);

// The text a failed open is reported with everywhere (the panel's box, standard error, the
// logger): the port's error and, when known, what the user can do about it after a blank line.
class SerialPort;
QString PortFailureText(const SerialPort& port);

// Whether the device's group may read and write it, by its mode ("crw-rw----").
bool GroupMayReadWrite(const QString& mode);

// Whether brltty is known to claim adapters with this USB id ("1a86:7523").
bool BrlttyClaims(const QString& usbId);

// --- gathered from the system (POSIX) ---

// Looks at the device, its owner and group, the user, the processes holding it and the helper
// daemons installed.
PortFacts GatherPortFacts(const QString& device);

// The processes other than this one that hold the device open, by their open files and by the
// device's lock file; complete is set false when some processes could not be examined.
std::vector<PortHolder> ProcessesHolding(const QString& device, bool* complete = nullptr);

// The links of /dev/serial/by-id, each with the device it points to: {link, device}.
std::vector<std::pair<QString, QString>> ByIdLinks();
