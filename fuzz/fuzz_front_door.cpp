// SPDX-License-Identifier: GPL-3.0-or-later
// The server's front door against any bytes: the verdict on what a connection has sent (heads in
// a row, a WebSocket upgrade, a Host header), and the control messages a viewer sends on /live
// up to the largest the server reads. Checks what the server relies on: only complete heads are
// let through, and all of them pass alone too; an upgrade only as a connection's first request;
// a refusal always carries one of the door's statuses; a Host that names something else than
// this server's addresses is refused; a control message is accepted only with the token.

#include "core/ChannelRecord.h"
#include "fuzz/FuzzInput.h"
#include "panel/ControlCommands.h"
#include "web/ControlMessage.h"
#include "web/ControlToken.h"
#include "web/RequestHead.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

const QString kToken = QStringLiteral("3f9a0c1be27d4856a9e0f13c7b2d6e48");
constexpr quint16 kPort = 8080;

void Door(const QByteArray& bytes, bool first, bool room) {
    using Action = DoorVerdict::Action;
    DoorContext context;
    context.firstRequest = first;
    context.port = kPort;
    context.addresses = {QHostAddress(QStringLiteral("192.168.1.5")), QHostAddress(QStringLiteral("fe80::1"))};
    context.viewerRoom = room;
    const DoorVerdict verdict = CheckHeads(bytes, context);
    FUZZ_CHECK(verdict.passed >= 0 && verdict.passed <= bytes.size());
    FUZZ_CHECK((verdict.passed > 0) == (verdict.action == Action::Http));
    switch (verdict.action) {
    case Action::Http: {
        // What was let through is complete heads only, and they pass on their own as well.
        const DoorVerdict again = CheckHeads(bytes.left(verdict.passed), context);
        FUZZ_CHECK(again.action == Action::Http && again.passed == verdict.passed);
        FUZZ_CHECK(InspectHead(bytes.left(verdict.passed)).state == RequestHead::State::Complete);
        break;
    }
    case Action::Live:
        FUZZ_CHECK(first && room);
        break;
    case Action::Refuser:
        FUZZ_CHECK(first);
        break;
    case Action::Refuse:
        FUZZ_CHECK(verdict.status == 400 || verdict.status == 404 || verdict.status == 405 || verdict.status == 413 ||
                   verdict.status == 421 || verdict.status == 431 || verdict.status == 503);
        FUZZ_CHECK(verdict.reason != nullptr && verdict.reason[0] != '\0');
        break;
    case Action::Wait:
        FUZZ_CHECK(bytes.size() < kMaxHeadBytes);
        break;
    }
}

void Host(const QByteArray& host) {
    if (!HostAllowed(host, kPort, {QHostAddress(QStringLiteral("192.168.1.5"))}))
        return;
    // Only localhost or an address of this server, and at most this port after it.
    FUZZ_CHECK(!host.contains('@') && !host.contains('/') && !host.contains(' '));
    const bool named = host.toLower().startsWith("localhost");
    const bool own = host.startsWith("127.0.0.1") || host.startsWith("[") || host.startsWith("192.168.1.5");
    FUZZ_CHECK(named || own);
}

void Control(const QByteArray& message) {
    const ControlRequest request = CheckControlMessage(message, kToken);
    if (request.kind != ControlRequest::Kind::Refused) {
        FUZZ_CHECK(message.size() <= kMaxControlMessageBytes);
        // The token as JSON reads it: escapes ("\u0061", even "\a") spell the same token.
        FUZZ_CHECK(QJsonDocument::fromJson(message).object().value(QStringLiteral("token")).toString() == kToken);
    }
    if (request.kind == ControlRequest::Kind::Select)
        FUZZ_CHECK(request.value >= 0 && request.value < kAddressCount);
    if (request.kind == ControlRequest::Kind::Command)
        FUZZ_CHECK(IsControlCommand(request.value));
    FUZZ_CHECK(QJsonDocument::fromJson(ControlAnswer(request)).isObject());
    // A message's token is told apart from the real one by any digit that differs.
    const QString given = QString::fromLatin1(message.left(32));
    FUZZ_CHECK(SameToken(given, kToken) == (given == kToken));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::uint8_t mode = input.Byte();
    const auto rest = input.Rest();
    const QByteArray bytes(reinterpret_cast<const char*>(rest.data()), static_cast<qsizetype>(rest.size()));
    switch (mode % 3) {
    case 0: Door(bytes, (mode & 0x04) == 0, (mode & 0x08) == 0); break;
    case 1: Host(bytes); break;
    default: Control(bytes); break;
    }
    return 0;
}
