// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/TelnetCodec.h"

using namespace Telnet;

namespace {

// Sent most significant byte first as the four value bytes of SET-BAUDRATE, so 57600 (0x0000E100)
// goes out as 00 00 E1 00.
constexpr std::uint32_t kBaudRate = 57600;
constexpr std::uint8_t kDataBits = 8;
// Sent without its terminating null (sizeof - 1) when the server asks for our signature.
constexpr char kSignature[] = "zorvel-panel";

void Append(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void AppendAll(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The line as the scopes need it, sent once the server has taken the COM-PORT-OPTION.
std::vector<std::uint8_t> LineSettings() {
    std::vector<std::uint8_t> out;
    const std::uint8_t baud[] = {static_cast<std::uint8_t>(kBaudRate >> 24), static_cast<std::uint8_t>(kBaudRate >> 16),
                                 static_cast<std::uint8_t>(kBaudRate >> 8), static_cast<std::uint8_t>(kBaudRate)};
    // LineSettings is appended to a reply from Negotiate, once only, when the server first answers
    // DO to the COM-PORT-OPTION; the m_comPortAccepted flag keeps it from being sent a second
    // time.
    AppendAll(out, TelnetCodec::ComPortCommand(ComPort::SetBaudRate, baud));
    AppendAll(out, TelnetCodec::ComPortCommand(ComPort::SetDataSize, kDataBits));
    AppendAll(out, TelnetCodec::ComPortCommand(ComPort::SetParity, ComPort::ParityNone));
    AppendAll(out, TelnetCodec::ComPortCommand(ComPort::SetStopSize, ComPort::StopSizeOne));
    // Two SET-CONTROL commands: the first turns off outbound flow control, the second inbound.
    AppendAll(out, TelnetCodec::ComPortCommand(ComPort::SetControl, ComPort::ControlNoFlowControl));
    AppendAll(out, TelnetCodec::ComPortCommand(ComPort::SetControl, ComPort::ControlInboundNoFlowControl));
    // A zero mask for line state and for modem state.
    AppendAll(out, TelnetCodec::ComPortCommand(ComPort::SetLineStateMask, 0));
    AppendAll(out, TelnetCodec::ComPortCommand(ComPort::SetModemStateMask, 0));
    return out;
}

} // namespace

// Options we agree to perform when the server sends DO; any other DO is declined with WONT.
bool TelnetCodec::WeWill(std::uint8_t option) {
    return option == OptionBinary || option == OptionSuppressGoAhead || option == OptionComPort;
}

// Options the server may perform. The COM-PORT-OPTION is not among them, so a WILL for it from the
// server is answered with DONT.
bool TelnetCodec::TheyMay(std::uint8_t option) { return option == OptionBinary || option == OptionSuppressGoAhead; }

std::vector<std::uint8_t> TelnetCodec::Opening() {
    std::vector<std::uint8_t> out;
    for (const std::uint8_t option : {OptionBinary, OptionSuppressGoAhead, OptionComPort}) {
        Append(out, {Iac, Will, option});
        // Marked pending so the server's WILL/DO that answers this offer is taken without a reply;
        // otherwise each side would keep answering the other.
        m_localPending[option] = true;
    }
    for (const std::uint8_t option : {OptionBinary, OptionSuppressGoAhead}) {
        Append(out, {Iac, Do, option});
        m_remotePending[option] = true;
    }
    return out;
}

void TelnetCodec::AppendData(std::uint8_t value, std::vector<std::uint8_t>& out) {
    out.push_back(value);
    if (value == Iac)
        out.push_back(Iac);
}

// The command byte is written as it is; only the value bytes are escaped. SetDataSize 8 gives FF
// FA 2C 02 08 FF F0.
std::vector<std::uint8_t> TelnetCodec::ComPortCommand(std::uint8_t command, std::span<const std::uint8_t> value) {
    std::vector<std::uint8_t> out{Iac, Sb, OptionComPort, command};
    for (const std::uint8_t byte : value)
        AppendData(byte, out);
    Append(out, {Iac, Se});
    return out;
}

std::vector<std::uint8_t> TelnetCodec::ComPortCommand(std::uint8_t command, std::uint8_t value) {
    const std::uint8_t bytes[] = {value};
    return ComPortCommand(command, bytes);
}

void TelnetCodec::Decode(std::span<const std::uint8_t> chunk, std::vector<std::uint8_t>& data,
                         std::vector<std::uint8_t>& reply) {
    for (const std::uint8_t byte : chunk) {
        // m_state and m_verb live in the object, so a sequence split across two Decode calls
        // carries on in the next call.
        switch (m_state) {
        case State::Data:
            if (byte == Iac)
                m_state = State::Iac;
            else
                data.push_back(byte);
            break;
        case State::Iac:
            m_state = State::Data;
            // IAC IAC is one data byte of 255; any other byte after IAC is a command.
            if (byte == Iac)
                data.push_back(byte);
            else
                Command(byte, reply);
            break;
        case State::Option:
            m_state = State::Data;
            // The option byte completes the verb that Command saved in m_verb.
            Negotiate(m_verb, byte, reply);
            break;
        case State::Sub:
            if (byte == Iac)
                m_state = State::SubIac;
            else
                SubByte(byte);
            break;
        case State::SubIac:
            // Inside a subnegotiation, a doubled IAC is one value byte of 255.
            if (byte == Iac) {
                m_state = State::Sub;
                SubByte(byte);
                break;
            }
            // Any other byte after IAC ends the subnegotiation. For example, FF FA 2C 66 08 FF F0
            // leaves m_sub = {44, 102, 8}, and Subnegotiation reads it as a data size of 8.
            m_state = State::Data;
            if (m_subTooLong)
                ++m_overlong;
            else
                Subnegotiation(reply);
            // A subnegotiation cut short by another command: that command still counts.
            if (byte != Se)
                Command(byte, reply);
            break;
        }
    }
}

void TelnetCodec::SubByte(std::uint8_t byte) {
    // m_sub never grows past the capacity reserved in the constructor. Once it is full, further
    // bytes only set m_subTooLong, and the whole subnegotiation is later dropped.
    if (m_sub.size() < kMaxSubnegotiation)
        m_sub.push_back(byte);
    else
        m_subTooLong = true;
}

void TelnetCodec::Command(std::uint8_t command, std::vector<std::uint8_t>& reply) {
    (void)reply;
    // WILL, WONT, DO and DONT are 251..254 in a row, so one range test covers all four; the option
    // byte comes in the next Decode step.
    if (command >= Will && command <= Dont) {
        m_verb = command;
        m_state = State::Option;
    } else if (command == Sb) {
        m_sub.clear();
        // Cleared at each SB, so an overlong subnegotiation does not spoil the next one.
        m_subTooLong = false;
        m_state = State::Sub;
    }
    // NOP, data mark, break, go-ahead and the rest carry nothing for a byte pipe.
}

void TelnetCodec::Negotiate(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& reply) {
    // DO and DONT concern options we perform (local); WILL and WONT concern options the server
    // performs (remote).
    const bool local = verb == Do || verb == Dont;
    const bool enable = verb == Do || verb == Will;
    auto& state = local ? m_local : m_remote;
    auto& pending = local ? m_localPending : m_remotePending;
    auto& refused = local ? m_localRefused : m_remoteRefused;
    const bool wanted = local ? WeWill(option) : TheyMay(option);
    const std::uint8_t agree = local ? Will : Do;
    const std::uint8_t decline = local ? Wont : Dont;

    if (enable && wanted) {
        // An answer to our own offer needs no answer; an offer of the server gets one.
        if (!state[option] && !pending[option])
            Append(reply, {Iac, agree, option});
        state[option] = true;
        pending[option] = false;
        // The server's DO for the COM-PORT-OPTION sets up the line right after the agreement, on
        // the first DO only.
        if (local && option == OptionComPort && !m_comPortAccepted) {
            m_comPortAccepted = true;
            AppendAll(reply, LineSettings());
        }
        return;
    }
    if (enable) {
        // An unwanted request is declined only once per option, so a server that repeats it does
        // not start an endless exchange.
        if (!refused[option])
            Append(reply, {Iac, decline, option});
        refused[option] = true;
        return;
    }
    // A refusal: acknowledged only when the option was on, not when it answers our request.
    if (state[option] && !pending[option])
        Append(reply, {Iac, decline, option});
    state[option] = false;
    pending[option] = false;
    // A WONT that only answers our DONT to the server's own offer of the option refuses nothing.
    if (option == OptionComPort && (local || (!m_comPortAccepted && !m_remoteRefused[option])))
        m_comPortRefused = true;
}

void TelnetCodec::Subnegotiation(std::vector<std::uint8_t>& reply) {
    // Byte 0 is the option and byte 1 the server's code. Codes below ServerOffset are not server
    // answers and are ignored.
    if (m_sub.size() < 2 || m_sub[0] != OptionComPort || m_sub[1] < ComPort::ServerOffset)
        return;
    // For example, 101 gives SetBaudRate.
    const std::uint8_t code = static_cast<std::uint8_t>(m_sub[1] - ComPort::ServerOffset);
    const std::span<const std::uint8_t> value(m_sub.data() + 2, m_sub.size() - 2);
    // Yields nullopt for an empty value, so an answer without a value clears the value stored
    // before.
    const auto first = [&]() -> std::optional<std::uint8_t> {
        if (value.empty())
            return std::nullopt;
        return value[0];
    };
    switch (code) {
    case ComPort::Signature:
        // An empty SIGNATURE value is a request; at most kMaxSignatureAnswers requests get an
        // answer.
        if (value.empty() && m_signatureAnswers < kMaxSignatureAnswers) { // the server asks for ours
            ++m_signatureAnswers;
            const std::uint8_t* text = reinterpret_cast<const std::uint8_t*>(kSignature);
            AppendAll(reply, ComPortCommand(ComPort::Signature, std::span(text, sizeof kSignature - 1)));
        }
        break;
    case ComPort::SetBaudRate:
        // Only a four-byte value is taken, big-endian. Any other length keeps the previous rate.
        if (value.size() == 4)
            m_serverBaud = (std::uint32_t{value[0]} << 24) | (std::uint32_t{value[1]} << 16) |
                           (std::uint32_t{value[2]} << 8) | std::uint32_t{value[3]};
        break;
    case ComPort::SetDataSize: m_serverDataSize = first(); break;
    case ComPort::SetParity: m_serverParity = first(); break;
    case ComPort::SetStopSize: m_serverStopSize = first(); break;
    case ComPort::SetControl: m_serverControl = first(); break;
    case ComPort::FlowControlSuspend: m_flowSuspended = true; break;
    case ComPort::FlowControlResume: m_flowSuspended = false; break;
    // Counts each PURGE-DATA answer.
    case ComPort::PurgeData: ++m_purges; break;
    default: break; // line and modem state notifications
    }
}
