// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/Rfc2217Link.h"

#include <QElapsedTimer>

namespace {
// How long a server may take to answer the offer of the COM-PORT-OPTION.
constexpr int kNegotiationTimeoutMs = 2000;
} // namespace

QString Rfc2217Link::Scheme() const { return QStringLiteral("rfc2217"); }

bool Rfc2217Link::WaitUntil(int milliseconds, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        const int left = milliseconds - static_cast<int>(clock.elapsed());
        if (left <= 0 || !WaitForBytes(left))
            return done();
        if (!Pull())
            return false;
    }
    return true;
}

bool Rfc2217Link::AfterConnect() {
    m_codec = TelnetCodec{};
    if (!SendRaw(m_codec.Opening()))
        return false;
    const bool answered =
        WaitUntil(kNegotiationTimeoutMs, [this] { return m_codec.ServerTookComPort() || m_codec.ServerRefusedComPort(); });
    if (!IsOpen())
        return false;
    if (!answered)
        return Fail(QStringLiteral("%1 does not answer the telnet COM-PORT-OPTION; is the server set up for "
                                   "RFC 2217 (telnet(rfc2217) in ser2net)?")
                        .arg(Address()));
    return true;
}

bool Rfc2217Link::WaitForLineSettings(int milliseconds) {
    return WaitUntil(milliseconds, [this] {
        return m_codec.ServerBaudRate() && m_codec.ServerDataSize() && m_codec.ServerParity() &&
               m_codec.ServerStopSize();
    });
}

void Rfc2217Link::Decode(std::span<const std::uint8_t> chunk, std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> reply;
    m_codec.Decode(chunk, data, reply);
    if (!reply.empty())
        SendRaw(reply);
}

void Rfc2217Link::Encode(std::uint8_t value, std::vector<std::uint8_t>& out) { TelnetCodec::AppendData(value, out); }

bool Rfc2217Link::ControlLine(bool dtr) {
    if (!CheckOpen())
        return false;
    if (!m_codec.ServerTookComPort())
        return true; // a server without the option has no lines to set
    return SendRaw(TelnetCodec::ComPortCommand(Telnet::ComPort::SetControl,
                                               dtr ? Telnet::ComPort::ControlDtrOn : Telnet::ComPort::ControlRtsOn));
}

bool Rfc2217Link::AfterDiscard() {
    if (!m_codec.ServerTookComPort())
        return true;
    return SendRaw(TelnetCodec::ComPortCommand(Telnet::ComPort::PurgeData, Telnet::ComPort::PurgeBoth));
}
