// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/Rfc2217Link.h"

namespace {

// The line the scopes need; WrongLine compares the server's report against these.
constexpr std::uint32_t kBaudRate = 57600;
constexpr std::uint8_t kDataBits = 8;

// Turns the parity code the server reports into the letter used in text such as "8N1". An unknown
// code is shown with its number.
QString ParityLetter(std::uint8_t code) {
    switch (code) {
    case 1: return QStringLiteral("N");
    case 2: return QStringLiteral("O");
    case 3: return QStringLiteral("E");
    case 4: return QStringLiteral("M");
    case 5: return QStringLiteral("S");
    default: return QStringLiteral("(parity %1)").arg(code);
    }
}

// Turns the reported stop size code into text, so code 3 gives "1.5". An unknown code is shown
// with its number.
QString StopBits(std::uint8_t code) {
    switch (code) {
    case 1: return QStringLiteral("1");
    case 2: return QStringLiteral("2");
    case 3: return QStringLiteral("1.5");
    default: return QStringLiteral("(stop size %1)").arg(code);
    }
}

} // namespace

QString Rfc2217Link::Scheme() const { return QStringLiteral("rfc2217"); }

QString Rfc2217Link::Remedy() const {
    return QStringLiteral("Enable RFC 2217 on the server (telnet(rfc2217) in ser2net), or use tcp://%1 with the line "
                          "set to 57600 8N1 there.")
        .arg(Address().mid(Scheme().size() + 3));
}

// Resets all negotiation state, so a reconnect starts with a fresh codec and a new purge, then
// sends the codec's opening bytes. It returns false if that send fails.
bool Rfc2217Link::StartSession() {
    m_codec = TelnetCodec{};
    m_purgeSent = false;
    m_purgesBefore = 0;
    m_reply.reserve(256);
    return SendRaw(m_codec.Opening());
}

// The server must have reported all four settings before WrongLine may dereference them.
bool Rfc2217Link::LineAnswered() const {
    return m_codec.ServerBaudRate() && m_codec.ServerDataSize() && m_codec.ServerParity() && m_codec.ServerStopSize();
}

// Precondition: LineAnswered(). The result is empty for 57600 8N1; otherwise it is the reported
// line, for example "9600 7E1".
QString Rfc2217Link::WrongLine() const {
    const std::uint32_t baud = *m_codec.ServerBaudRate();
    const std::uint8_t data = *m_codec.ServerDataSize();
    const std::uint8_t parity = *m_codec.ServerParity();
    const std::uint8_t stop = *m_codec.ServerStopSize();
    if (baud == kBaudRate && data == kDataBits && parity == Telnet::ComPort::ParityNone &&
        stop == Telnet::ComPort::StopSizeOne)
        return {};
    return QStringLiteral("%1 %2%3%4").arg(baud).arg(data).arg(ParityLetter(parity), StopBits(stop));
}

// Polled while connecting. A refusal fails at once, and the session waits until the option is
// taken and all four settings are reported. A wrong line then fails. Next, one purge of both
// directions is sent, and the session is Ready only once the acknowledged purge count exceeds its
// value at sending, so an earlier acknowledgement does not count.
TcpSerialLink::Session Rfc2217Link::SessionProgress() {
    if (m_codec.ServerRefusedComPort()) {
        Fail(QStringLiteral("%1 refuses the telnet COM-PORT-OPTION, so the panel cannot set the line to 57600 8N1. %2")
                 .arg(Address(), Remedy()));
        return Session::Failed;
    }
    if (!m_codec.ServerTookComPort() || !LineAnswered())
        return Session::Waiting;
    if (const QString wrong = WrongLine(); !wrong.isEmpty()) {
        Fail(QStringLiteral("%1 reports the line set to %2, not 57600 8N1 as the scopes need. %3")
                 .arg(Address(), wrong, Remedy()));
        return Session::Failed;
    }
    // Whatever the server held from before goes; what follows its answer is fresh.
    if (!m_purgeSent) {
        m_purgeSent = true;
        m_purgesBefore = m_codec.PurgesAcknowledged();
        if (!SendRaw(TelnetCodec::ComPortCommand(Telnet::ComPort::PurgeData, Telnet::ComPort::PurgeBoth)))
            return Session::Failed;
        return Session::Waiting;
    }
    return m_codec.PurgesAcknowledged() > m_purgesBefore ? Session::Ready : Session::Waiting;
}

// Which step is missing when the wait runs out chooses the message. The seconds are
// kConnectTimeoutMs rounded down to whole seconds.
TcpSerialLink::Session Rfc2217Link::SessionTimedOut() {
    const int seconds = kConnectTimeoutMs / 1000;
    if (!m_codec.ServerTookComPort()) {
        Fail(QStringLiteral("%1 does not answer the telnet COM-PORT-OPTION within %2 s. %3")
                 .arg(Address())
                 .arg(seconds)
                 .arg(Remedy()));
        return Session::Failed;
    }
    if (!LineAnswered()) {
        Fail(QStringLiteral("%1 took the telnet COM-PORT-OPTION but did not confirm the line settings within %2 s. %3")
                 .arg(Address())
                 .arg(seconds)
                 .arg(Remedy()));
        return Session::Failed;
    }
    return Session::Ready; // the line is confirmed; only the purge went unanswered
}

// Replies that the codec produces while decoding are sent back at once, while data bytes go to
// data. m_reply is cleared and reused on each call.
void Rfc2217Link::Decode(std::span<const std::uint8_t> chunk, std::vector<std::uint8_t>& data) {
    m_reply.clear();
    m_codec.Decode(chunk, data, m_reply);
    if (!m_reply.empty())
        SendRaw(m_reply);
}

// Each data byte goes through the codec's AppendData rather than being copied raw.
void Rfc2217Link::Encode(std::uint8_t value, std::vector<std::uint8_t>& out) { TelnetCodec::AppendData(value, out); }

// DTR or RTS is raised by a SET-CONTROL command to the server, not on a local line.
bool Rfc2217Link::ControlLine(bool dtr) {
    if (!CheckOpen())
        return false;
    return SendRaw(TelnetCodec::ComPortCommand(Telnet::ComPort::SetControl,
                                               dtr ? Telnet::ComPort::ControlDtrOn : Telnet::ComPort::ControlRtsOn));
}

// After a discard, the server is also asked to purge both of its directions.
bool Rfc2217Link::AfterDiscard() {
    return SendRaw(TelnetCodec::ComPortCommand(Telnet::ComPort::PurgeData, Telnet::ComPort::PurgeBoth));
}
