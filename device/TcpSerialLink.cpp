// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/TcpSerialLink.h"

#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kConnectTimeoutMs = 3000;
constexpr int kWriteTimeoutMs = 1100; // 100 ms per byte plus 1000 ms
// A server that vanished without closing (a board switched off) is noticed after about 10 s.
constexpr int kKeepIdleSeconds = 4;
constexpr int kKeepIntervalSeconds = 2;
constexpr int kKeepCount = 3;

QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void SetOption(int socket, int level, int name, int value) {
    ::setsockopt(socket, level, name, &value, sizeof value);
}

// Waits for the socket to become ready for events; the number of ready sockets, 0 on time-out.
int PollFor(int socket, short events, int milliseconds) {
    pollfd entry{socket, events, 0};
    int result;
    do {
        result = ::poll(&entry, 1, milliseconds);
    } while (result < 0 && errno == EINTR);
    return result;
}
} // namespace

TcpSerialLink::TcpSerialLink(QString host, quint16 port) : m_host(std::move(host)), m_tcpPort(port) {}

TcpSerialLink::~TcpSerialLink() { ClosePort(); }

QString TcpSerialLink::Scheme() const { return QStringLiteral("tcp"); }

QString TcpSerialLink::Address() const {
    const QString host = m_host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(m_host) : m_host;
    return QStringLiteral("%1://%2:%3").arg(Scheme(), host).arg(m_tcpPort);
}

bool TcpSerialLink::Fail(const QString& text) {
    m_error = text;
    return false;
}

bool TcpSerialLink::Lost(const QString& why) {
    ClosePort();
    m_lost = true;
    return Fail(QStringLiteral("The connection to %1 was lost: %2").arg(Address(), why));
}

bool TcpSerialLink::CheckOpen() {
    if (m_socket >= 0)
        return true;
    if (m_lost)
        return false; // the error still says how it was lost
    return Fail(QStringLiteral("The network port %1 is not open").arg(Address()));
}

bool TcpSerialLink::OpenPort() {
    ClosePort();
    m_lost = false;
    m_connectErrno = 0;
    m_received.clear();
    if (!Connect())
        return false;
    if (!AfterConnect()) {
        ClosePort();
        return false;
    }
    return true;
}

bool TcpSerialLink::Connect() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray host = m_host.toUtf8();
    const QByteArray service = QByteArray::number(m_tcpPort);
    if (const int status = ::getaddrinfo(host.constData(), service.constData(), &hints, &found); status != 0) {
        m_connectErrno = EHOSTUNREACH;
        return Fail(QStringLiteral("%1: %2").arg(Address(), QString::fromLocal8Bit(::gai_strerror(status))));
    }
    int error = ETIMEDOUT;
    for (addrinfo* address = found; address != nullptr && m_socket < 0; address = address->ai_next) {
        const int socket = ::socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socket < 0) {
            error = errno;
            continue;
        }
        if (::connect(socket, address->ai_addr, address->ai_addrlen) != 0 && errno != EINPROGRESS) {
            error = errno;
        } else if (PollFor(socket, POLLOUT, kConnectTimeoutMs) <= 0) {
            error = ETIMEDOUT;
        } else {
            socklen_t length = sizeof error;
            if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
        if (error == 0)
            m_socket = socket;
        else
            ::close(socket);
    }
    ::freeaddrinfo(found);
    if (m_socket < 0) {
        m_connectErrno = error;
        return Fail(QStringLiteral("%1: %2").arg(Address(), SystemText(error)));
    }
    // Single request bytes go out at once, not gathered.
    SetOption(m_socket, IPPROTO_TCP, TCP_NODELAY, 1);
    SetOption(m_socket, SOL_SOCKET, SO_KEEPALIVE, 1);
#ifdef TCP_KEEPIDLE
    SetOption(m_socket, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleSeconds);
    SetOption(m_socket, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalSeconds);
    SetOption(m_socket, IPPROTO_TCP, TCP_KEEPCNT, kKeepCount);
#endif
    return true;
}

bool TcpSerialLink::SendRaw(std::span<const std::uint8_t> bytes) {
    if (!CheckOpen())
        return false;
    QElapsedTimer clock;
    clock.start();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(m_socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Lost(SystemText(errno));
        const int left = kWriteTimeoutMs - static_cast<int>(clock.elapsed());
        if (left <= 0 || PollFor(m_socket, POLLOUT, left) <= 0)
            return Fail(QStringLiteral("%1: the write timed out").arg(Address()));
    }
    return true;
}

bool TcpSerialLink::Pull() {
    if (!CheckOpen())
        return false;
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
        const ssize_t got = ::recv(m_socket, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (got > 0) {
            Decode(std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(got)), m_received);
            if (m_socket < 0)
                return false; // an answer to the server failed
            continue;
        }
        if (got == 0)
            return Lost(QStringLiteral("closed by the server"));
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        return Lost(SystemText(errno));
    }
}

bool TcpSerialLink::WaitForBytes(int milliseconds) {
    if (!CheckOpen())
        return false;
    return PollFor(m_socket, POLLIN, milliseconds) > 0;
}

void TcpSerialLink::Decode(std::span<const std::uint8_t> chunk, std::vector<std::uint8_t>& data) {
    data.insert(data.end(), chunk.begin(), chunk.end());
}

void TcpSerialLink::Encode(std::uint8_t value, std::vector<std::uint8_t>& out) { out.push_back(value); }

bool TcpSerialLink::ControlLine(bool /*dtr*/) { return CheckOpen(); }

bool TcpSerialLink::RaiseDtr() { return ControlLine(true); }

bool TcpSerialLink::RaiseRts() { return ControlLine(false); }

bool TcpSerialLink::DiscardBuffers() {
    if (!Pull())
        return false;
    m_received.clear();
    return AfterDiscard();
}

std::optional<int> TcpSerialLink::BytesWaiting() {
    if (!Pull())
        return std::nullopt;
    return static_cast<int>(m_received.size());
}

bool TcpSerialLink::SendByte(std::uint8_t value) {
    std::vector<std::uint8_t> bytes;
    Encode(value, bytes);
    return SendRaw(bytes);
}

std::optional<int> TcpSerialLink::ReadBytes(std::uint8_t* buffer, int count) {
    if (!Pull())
        return std::nullopt;
    const auto taken = static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(m_received.size())));
    std::copy_n(m_received.begin(), taken, buffer);
    m_received.erase(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(taken));
    return static_cast<int>(taken);
}

void TcpSerialLink::ClosePort() {
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_received.clear();
}
