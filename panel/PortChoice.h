// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/PortList.h"

#include <QString>

#include <functional>
#include <vector>

class QSettings;

// What the user answered when asked for the port.
struct PortChoice {
    enum class Kind { KeepSearching, Device, Simulated };
    Kind kind = Kind::KeepSearching;
    QString device; // the device chosen, for Kind::Device

    static PortChoice KeepSearching() { return {}; }
    static PortChoice Simulated() { return {Kind::Simulated, {}}; }
    static PortChoice Device(QString path) { return {Kind::Device, std::move(path)}; }
};

// What the port dialog shows: the port in use, what the panel is doing on it, and the serial
// ports present with the facts of --list-ports.
struct PortChoiceQuestion {
    QString portName;  // COM1
    QString situation; // one or two sentences, for the user
    std::vector<SerialPortEntry> ports;
};

// Asks the user which port to use. The window shows a dialog; tests answer from a script, and a
// panel without a display answers on its own.
class PortChoicePrompt {
public:
    virtual ~PortChoicePrompt() = default;
    virtual PortChoice AskPort(const PortChoiceQuestion& question) = 0;
};

// Where the device of the panel's port came from.
enum class PortOrigin {
    Named,          // --port, --demo, --replay or ZORVEL_COMn: the user said it
    Saved,          // the device chosen in the dialog at an earlier run
    SavedSimulated, // "Simulated scopes" chosen in the dialog at an earlier run
    Default,        // nobody chose: the platform's device for the port
};

struct StartPort {
    PortOrigin origin = PortOrigin::Default;
    QString path; // the saved device for PortOrigin::Saved; empty otherwise
};

// The device the panel starts on. namedByUser: a port option was given, or ZORVEL_COMn is set for
// the port. saved: what the settings hold for the port (see SavedPortChoice). A saved device
// that present() does not find is treated as not chosen.
StartPort ChooseStartPort(bool namedByUser, const QString& saved, const std::function<bool(const QString&)>& present);

// Why the panel would offer the dialog by itself.
enum class PortEvent {
    OpenFailed,       // the port could not be opened at start (after the error box)
    FirstSearchEmpty, // the first search found no scope
    ScopesFound,      // the first search found at least one scope
};

// Whether the panel offers the dialog by itself: only when nobody chose the port, and only when
// the port failed to open or its first search found nothing.
bool OfferPortChoice(PortOrigin origin, PortEvent event);

// The saved value meaning "Simulated scopes".
inline constexpr auto kSimulatedPortChoice = "simulated";

// What the user's settings hold for portName (COM1 .. COM4): a device, kSimulatedPortChoice, or
// an empty text.
QString SavedPortChoice(const QSettings& settings, const QString& portName);
// Keeps choice for portName; KeepSearching keeps nothing.
void SavePortChoice(QSettings& settings, const QString& portName, const PortChoice& choice);

// The name that stays with an adapter across unplugging: its /dev/serial/by-id link when it has
// one, else the device path as given.
QString LastingDevicePath(const QString& device, const std::vector<SerialPortEntry>& ports);

// Whether a saved device can be opened at all: a device path that exists; a network path is
// taken as present, since only opening it tells.
bool SavedDevicePresent(const QString& path);
