// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "device/TcpSerialLink.h"
#include "device/TelnetCodec.h"

#include <functional>

// The scope line reached through a terminal server with the telnet COM-PORT-OPTION
// (rfc2217://HOST:PORT). The panel sets the line itself: 57600 baud, 8N1, no flow control, DTR
// and RTS raised; throwing away the received bytes also asks the server to purge its own
// buffers. Data bytes 0xFF, which frames carry, travel as IAC IAC both ways, and only data bytes
// are counted as waiting.
class Rfc2217Link final : public TcpSerialLink {
public:
    using TcpSerialLink::TcpSerialLink;

    // What the server answered so far, for checks and diagnosis.
    const TelnetCodec& Codec() const { return m_codec; }

    // Waits up to milliseconds until the server has answered every line setting sent.
    bool WaitForLineSettings(int milliseconds);

protected:
    QString Scheme() const override;
    bool AfterConnect() override;
    void Decode(std::span<const std::uint8_t> chunk, std::vector<std::uint8_t>& data) override;
    void Encode(std::uint8_t value, std::vector<std::uint8_t>& out) override;
    bool ControlLine(bool dtr) override;
    bool AfterDiscard() override;

private:
    bool WaitUntil(int milliseconds, const std::function<bool()>& done);

    TelnetCodec m_codec;
};
