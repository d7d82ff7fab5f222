// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// A control message of a viewer: {"token": T, "select": ADDR} or {"token": T, "command": BYTE}.
struct ControlRequest {
    enum class Kind { Refused, Select, Command };
    Kind kind = Kind::Refused;
    int value = -1;  // the address 0..3 or the command byte
    QString error;   // why it was refused
};

// The largest control message read; longer ones are refused unread.
inline constexpr qsizetype kMaxControlMessageBytes = 1024;

// Checks a message against the token: a missing or wrong token, a value that is not a whole
// number, an address outside 0..3, a byte the panel's controls do not send (a request, an
// unknown byte), any other key or anything that is not such a JSON object is refused with the
// reason. An empty token refuses every message (viewing only).
ControlRequest CheckControlMessage(const QByteArray& message, const QString& token);

// The answer: {"ok": true} or {"ok": false, "error": "..."}.
QByteArray ControlAnswer(const ControlRequest& request);
