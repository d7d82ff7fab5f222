// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/ControlMessage.h"

#include "core/ChannelRecord.h"
#include "panel/ControlCommands.h"
#include "web/ControlToken.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <optional>

namespace {

// Every refusal carries kind Refused, value -1 and the reason, which ControlAnswer returns as the
// "error" text.
ControlRequest Refused(const QString& why) { return {ControlRequest::Kind::Refused, -1, why}; }

// A JSON number that is a whole number in range, or nothing.
std::optional<int> WholeNumber(const QJsonValue& value, int lowest, int highest) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // A fractional value such as 2.5 fails the floor test, while 3.0 passes. The range test runs
    // before the cast, so static_cast only ever sees values within lowest..highest.
    if (!std::isfinite(number) || std::floor(number) != number || number < lowest || number > highest)
        return std::nullopt;
    return static_cast<int>(number);
}

} // namespace

ControlRequest CheckControlMessage(const QByteArray& message, const QString& token) {
    // A view-only server refuses before anything is parsed, so its reason never depends on what
    // was sent.
    if (token.isEmpty())
        return Refused(QStringLiteral("control is off: this server is for viewing only"));
    // The size is checked before parsing, so a message over kMaxControlMessageBytes never reaches
    // the parser.
    if (message.size() > kMaxControlMessageBytes)
        return Refused(QStringLiteral("message too long"));
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(message, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return Refused(QStringLiteral("not a JSON object"));
    const QJsonObject object = document.object();
    const QJsonValue given = object.value(QStringLiteral("token"));
    // The token is checked before the other keys, so a message without the right token gets this
    // reason whatever else it holds.
    if (!given.isString() || !SameToken(given.toString(), token))
        return Refused(QStringLiteral("missing or wrong token"));
    const bool select = object.contains(QStringLiteral("select"));
    const bool command = object.contains(QStringLiteral("command"));
    // {"token","select","command"} fails on size 3. {"token","x"} has size 2, but select and
    // command are both false, so select == command refuses it.
    if (object.size() != 2 || select == command)
        return Refused(QStringLiteral("give the token and one of \"select\" or \"command\""));
    if (select) {
        // Addresses run from 0 to kAddressCount - 1.
        const auto address = WholeNumber(object.value(QStringLiteral("select")), 0, kAddressCount - 1);
        if (!address)
            return Refused(QStringLiteral("\"select\" takes an address 0..3"));
        return {ControlRequest::Kind::Select, *address, {}};
    }
    const auto byte = WholeNumber(object.value(QStringLiteral("command")), 0, 255);
    if (!byte)
        return Refused(QStringLiteral("\"command\" takes a byte 0..255"));
    // Bytes within 0..255 are still refused unless IsControlCommand accepts them. The reason shows
    // the byte as two lowercase hex digits, so 10 appears as 0x0a.
    if (!IsControlCommand(*byte))
        return Refused(QStringLiteral("0x%1 is not a command of the panel's controls").arg(*byte, 2, 16, QLatin1Char('0')));
    return {ControlRequest::Kind::Command, *byte, {}};
}

QByteArray ControlAnswer(const ControlRequest& request) {
    // "ok" is true for Select and Command. The "error" key appears only on refusal, e.g.
    // {"ok":false,"error":"message too long"}.
    QJsonObject answer{{"ok", request.kind != ControlRequest::Kind::Refused}};
    if (request.kind == ControlRequest::Kind::Refused)
        answer.insert(QStringLiteral("error"), request.error);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}
