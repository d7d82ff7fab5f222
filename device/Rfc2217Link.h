// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/TcpSerialLink.h"
#include "device/TelnetCodec.h"

// The scope line reached through a terminal server with the telnet COM-PORT-OPTION
// (rfc2217://HOST:PORT). The panel sets the line itself: 57600 baud, 8N1, no flow control, DTR
// and RTS raised. The link is ready only when the server has taken the option, reported the
// line back as 57600 8N1 and purged what it held; a refusal, other settings, or no answer within
// the connect time fail the open with what to do. Throwing away the received bytes later also
// asks the server to purge its own buffers, without waiting for its answer. Data bytes 0xFF,
// which frames carry, travel as IAC IAC both ways, and only data bytes are counted as waiting.
class Rfc2217Link final : public TcpSerialLink {
public:
    using TcpSerialLink::TcpSerialLink;

    // What the server answered so far, for checks and diagnosis.
    const TelnetCodec& Codec() const { return m_codec; }

protected:
    QString Scheme() const override;
    bool StartSession() override;
    Session SessionProgress() override;
    Session SessionTimedOut() override;
    void Decode(std::span<const std::uint8_t> chunk, std::vector<std::uint8_t>& data) override;
    void Encode(std::uint8_t value, std::vector<std::uint8_t>& out) override;
    bool ControlLine(bool dtr) override;
    bool AfterDiscard() override;

private:
    bool LineAnswered() const;
    // The line as the server reports it, "9600 7E1"; empty when it is 57600 8N1.
    QString WrongLine() const;
    QString Remedy() const;

    TelnetCodec m_codec;
    std::vector<std::uint8_t> m_reply;
    bool m_purgeSent = false;
    int m_purgesBefore = 0;
};
