// SPDX-License-Identifier: GPL-3.0-or-later
// The control messages of the page's viewers and the request heads at the server's door, against
// any bytes. Checks what the server relies on: only a message with the token and a byte of the
// panel's controls or an address 0..3 is accepted, every answer is a JSON object, and a head is
// never taken as complete past its limit.

#include "core/ChannelRecord.h"
#include "fuzz/FuzzInput.h"
#include "panel/ControlCommands.h"
#include "web/ControlMessage.h"
#include "web/RequestHead.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {
const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef");

// The token as JSON reads it: escapes ("\u0061", even "\a") spell the same token.
QString TokenOf(const QByteArray& message) {
    return QJsonDocument::fromJson(message).object().value(QStringLiteral("token")).toString();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const bool asHead = (input.Byte() & 1) != 0;
    const auto rest = input.Rest();
    const QByteArray bytes(reinterpret_cast<const char*>(rest.data()), static_cast<qsizetype>(rest.size()));
    if (asHead) {
        const RequestHead head = InspectHead(bytes);
        if (head.state == RequestHead::State::Complete)
            FUZZ_CHECK(!head.path.isEmpty());
        FUZZ_CHECK(bytes.size() < kMaxHeadBytes || head.state != RequestHead::State::Incomplete);
        OriginMatchesHost(head.origin, head.host);
        return 0;
    }
    const ControlRequest request = CheckControlMessage(bytes, kToken);
    switch (request.kind) {
    case ControlRequest::Kind::Select:
        FUZZ_CHECK(request.value >= 0 && request.value < kAddressCount);
        FUZZ_CHECK(TokenOf(bytes) == kToken);
        break;
    case ControlRequest::Kind::Command:
        FUZZ_CHECK(IsControlCommand(request.value));
        FUZZ_CHECK(TokenOf(bytes) == kToken);
        break;
    case ControlRequest::Kind::Refused:
        FUZZ_CHECK(!request.error.isEmpty());
        break;
    }
    FUZZ_CHECK(CheckControlMessage(bytes, QString()).kind == ControlRequest::Kind::Refused);
    FUZZ_CHECK(QJsonDocument::fromJson(ControlAnswer(request)).isObject());
    return 0;
}
