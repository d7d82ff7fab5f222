// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The telnet side of a serial line reached through a terminal server with the COM-PORT-OPTION:
// the client offers binary transmission, suppress-go-ahead and the COM-PORT-OPTION, sets the
// line with subnegotiations, and escapes 0xFF as IAC IAC. Every byte the server sends goes
// through Decode, which keeps only the data bytes; negotiation, subnegotiations and commands
// are consumed (and answered where telnet asks for an answer). The state carries across chunks,
// so a sequence split between two reads is taken whole and a lone IAC at the end of a chunk is
// not counted as data. A server refusing the COM-PORT-OPTION (DONT, or WONT before it took it)
// is recorded as a refusal.
namespace Telnet {
inline constexpr std::uint8_t Se = 240;
inline constexpr std::uint8_t Sb = 250;
inline constexpr std::uint8_t Will = 251;
inline constexpr std::uint8_t Wont = 252;
inline constexpr std::uint8_t Do = 253;
inline constexpr std::uint8_t Dont = 254;
inline constexpr std::uint8_t Iac = 255;

inline constexpr std::uint8_t OptionBinary = 0;
inline constexpr std::uint8_t OptionEcho = 1;
inline constexpr std::uint8_t OptionSuppressGoAhead = 3;
inline constexpr std::uint8_t OptionComPort = 44;

// COM-PORT-OPTION commands from the client; the server answers with the same code plus 100.
namespace ComPort {
inline constexpr std::uint8_t Signature = 0;
inline constexpr std::uint8_t SetBaudRate = 1;
inline constexpr std::uint8_t SetDataSize = 2;
inline constexpr std::uint8_t SetParity = 3;
inline constexpr std::uint8_t SetStopSize = 4;
inline constexpr std::uint8_t SetControl = 5;
inline constexpr std::uint8_t NotifyLineState = 6;
inline constexpr std::uint8_t NotifyModemState = 7;
inline constexpr std::uint8_t FlowControlSuspend = 8;
inline constexpr std::uint8_t FlowControlResume = 9;
inline constexpr std::uint8_t SetLineStateMask = 10;
inline constexpr std::uint8_t SetModemStateMask = 11;
inline constexpr std::uint8_t PurgeData = 12;
inline constexpr std::uint8_t ServerOffset = 100;

inline constexpr std::uint8_t ParityNone = 1;
inline constexpr std::uint8_t StopSizeOne = 1;
inline constexpr std::uint8_t ControlNoFlowControl = 1;
inline constexpr std::uint8_t ControlDtrOn = 8;
inline constexpr std::uint8_t ControlRtsOn = 11;
inline constexpr std::uint8_t ControlInboundNoFlowControl = 14;
inline constexpr std::uint8_t PurgeBoth = 3;
} // namespace ComPort
} // namespace Telnet

class TelnetCodec {
public:
    // The longest subnegotiation taken; a longer one is read to its end and dropped whole, so a
    // server that never ends one cannot make the codec hold more than this.
    static constexpr std::size_t kMaxSubnegotiation = 64;
    // How often the server's question for our signature is answered; more are ignored, so a
    // server cannot make the panel send more than it receives.
    static constexpr int kMaxSignatureAnswers = 4;

    TelnetCodec() { m_sub.reserve(kMaxSubnegotiation); }

    // The bytes that open the session: the options offered and asked for, then the line set to
    // 57600 baud, 8 data bits, no parity, one stop bit and no flow control either way, with the
    // server told not to send line and modem state notifications.
    std::vector<std::uint8_t> Opening();

    // Splits chunk from the server: data bytes are appended to data, answers the server must get
    // to reply.
    void Decode(std::span<const std::uint8_t> chunk, std::vector<std::uint8_t>& data,
                std::vector<std::uint8_t>& reply);

    // One data byte for the server; 0xFF is doubled.
    static void AppendData(std::uint8_t value, std::vector<std::uint8_t>& out);
    // A COM-PORT-OPTION command with its value bytes, each 0xFF among them doubled.
    static std::vector<std::uint8_t> ComPortCommand(std::uint8_t command, std::span<const std::uint8_t> value);
    static std::vector<std::uint8_t> ComPortCommand(std::uint8_t command, std::uint8_t value);

    // What the server said so far.
    bool ServerTookComPort() const { return m_comPortAccepted; }
    bool ServerRefusedComPort() const { return m_comPortRefused; }
    std::optional<std::uint32_t> ServerBaudRate() const { return m_serverBaud; }
    std::optional<std::uint8_t> ServerDataSize() const { return m_serverDataSize; }
    std::optional<std::uint8_t> ServerParity() const { return m_serverParity; }
    std::optional<std::uint8_t> ServerStopSize() const { return m_serverStopSize; }
    // The last SET-CONTROL answer: flow control, DTR or RTS state as the server reports it.
    std::optional<std::uint8_t> ServerControl() const { return m_serverControl; }
    int PurgesAcknowledged() const { return m_purges; }
    bool ServerSuspendedFlow() const { return m_flowSuspended; }
    // Subnegotiations dropped for being longer than kMaxSubnegotiation.
    int OverlongSubnegotiations() const { return m_overlong; }
    // The bytes the codec holds between calls (the subnegotiation being read), at most
    // kMaxSubnegotiation.
    std::size_t HeldBytes() const { return m_sub.capacity(); }

private:
    enum class State { Data, Iac, Option, Sub, SubIac };

    void Command(std::uint8_t command, std::vector<std::uint8_t>& reply);
    void Negotiate(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& reply);
    void Subnegotiation(std::vector<std::uint8_t>& reply);
    void SubByte(std::uint8_t byte);
    static bool WeWill(std::uint8_t option);
    static bool TheyMay(std::uint8_t option);

    State m_state = State::Data;
    std::uint8_t m_verb = 0;
    std::vector<std::uint8_t> m_sub;
    // Per option: agreed, asked for and not yet answered, refused once (so never twice).
    std::array<bool, 256> m_local{}; // options we perform
    std::array<bool, 256> m_localPending{};
    std::array<bool, 256> m_localRefused{};
    std::array<bool, 256> m_remote{}; // options the server performs
    std::array<bool, 256> m_remotePending{};
    std::array<bool, 256> m_remoteRefused{};
    bool m_comPortAccepted = false;
    bool m_comPortRefused = false;
    std::optional<std::uint32_t> m_serverBaud;
    std::optional<std::uint8_t> m_serverDataSize;
    std::optional<std::uint8_t> m_serverParity;
    std::optional<std::uint8_t> m_serverStopSize;
    std::optional<std::uint8_t> m_serverControl;
    int m_purges = 0;
    bool m_flowSuspended = false;
    bool m_subTooLong = false;
    int m_overlong = 0;
    int m_signatureAnswers = 0;
};
