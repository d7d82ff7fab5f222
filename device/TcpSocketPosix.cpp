// SPDX-License-Identifier: GPL-3.0-or-later
// The sockets of the network links: a name lookup that runs on its own (getaddrinfo_a), a
// non-blocking connect tried on each address in turn, reads and writes that never wait.

#include "device/TcpSocket.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A server that vanished without closing (a board switched off) is noticed after about 10 s.
constexpr int kKeepIdleSeconds = 4;
constexpr int kKeepIntervalSeconds = 2;
constexpr int kKeepCount = 3;

constexpr int kReceiveBufferBytes = 64 * 1024;

void SetOption(int socket, int level, int name, int value) { ::setsockopt(socket, level, name, &value, sizeof value); }

// Waits for events on the socket; the number of ready sockets, 0 on time-out.
int PollFor(int socket, short events, int milliseconds) {
    pollfd entry{socket, events, 0};
    int result;
    do {
        result = ::poll(&entry, 1, milliseconds);
    } while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

// A lookup in flight and the addresses it found; the connect walks through them.
struct TcpSocket::Lookup {
    QByteArray host;
    QByteArray service;
    addrinfo hints{};
    gaicb request{};
    bool async = false;
    addrinfo* found = nullptr;   // the whole list, freed with the lookup
    addrinfo* next = nullptr;    // the address to try next
    bool resolved = false;
    int lastError = ETIMEDOUT;

    ~Lookup() {
        if (found != nullptr)
            ::freeaddrinfo(found);
    }
};

namespace {

// Lookups the resolver could not cancel stay alive until it is done with them.
std::mutex g_orphansLock;
std::vector<std::unique_ptr<TcpSocket::Lookup>>& Orphans() {
    static std::vector<std::unique_ptr<TcpSocket::Lookup>> orphans;
    return orphans;
}

void ReapOrphans() {
    const std::lock_guard lock(g_orphansLock);
    auto& orphans = Orphans();
    std::erase_if(orphans, [](const auto& lookup) { return ::gai_error(&lookup->request) != EAI_INPROGRESS; });
}

} // namespace

TcpSocket::TcpSocket() = default;

TcpSocket::~TcpSocket() { Close(); }

QString TcpSocket::SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool TcpSocket::Connected() const { return m_connected; }

void TcpSocket::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_connected = false;
    if (m_lookup && m_lookup->async && !m_lookup->resolved && ::gai_cancel(&m_lookup->request) == EAI_NOTCANCELED) {
        const std::lock_guard lock(g_orphansLock);
        Orphans().push_back(std::move(m_lookup));
    }
    m_lookup.reset();
    ReapOrphans();
}

TcpSocket::Progress TcpSocket::Fail(int error, const QString& text) {
    Close();
    m_failed = true;
    m_error = error;
    m_errorText = text;
    return Progress::Failed;
}

void TcpSocket::Start(const QString& host, quint16 port) {
    Close();
    m_failed = false;
    m_error = 0;
    m_errorText.clear();
    m_lookup = std::make_unique<Lookup>();
    m_lookup->host = host.toUtf8();
    m_lookup->service = QByteArray::number(port);
    m_lookup->hints.ai_family = AF_UNSPEC;
    m_lookup->hints.ai_socktype = SOCK_STREAM;
    // An address written as numbers needs no resolver and is taken at once.
    addrinfo numeric = m_lookup->hints;
    numeric.ai_flags = AI_NUMERICHOST;
    if (::getaddrinfo(m_lookup->host.constData(), m_lookup->service.constData(), &numeric, &m_lookup->found) == 0) {
        m_lookup->resolved = true;
        m_lookup->next = m_lookup->found;
        return;
    }
    m_lookup->found = nullptr;
    m_lookup->request.ar_name = m_lookup->host.constData();
    m_lookup->request.ar_service = m_lookup->service.constData();
    m_lookup->request.ar_request = &m_lookup->hints;
    gaicb* list[] = {&m_lookup->request};
    if (const int status = ::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr); status != 0) {
        Fail(EHOSTUNREACH, QString::fromLocal8Bit(::gai_strerror(status)));
        return;
    }
    m_lookup->async = true;
}

TcpSocket::Progress TcpSocket::Advance(int milliseconds) {
    if (m_connected)
        return Progress::Connected;
    if (m_failed || !m_lookup)
        return Progress::Failed;
    if (!m_lookup->resolved) {
        const int status = ::gai_error(&m_lookup->request);
        if (status == EAI_INPROGRESS)
            return Progress::Working;
        m_lookup->resolved = true;
        if (status != 0)
            return Fail(EHOSTUNREACH, QString::fromLocal8Bit(::gai_strerror(status)));
        m_lookup->found = m_lookup->request.ar_result;
        m_lookup->next = m_lookup->found;
    }
    if (m_fd < 0) {
        if (TryNextAddress() != Progress::Working)
            return m_connected ? Progress::Connected : Progress::Failed;
    }
    return FinishConnect(milliseconds);
}

// Opens a socket and starts connecting to the next address; Failed when none is left.
TcpSocket::Progress TcpSocket::TryNextAddress() {
    while (m_lookup->next != nullptr) {
        const addrinfo* address = m_lookup->next;
        m_lookup->next = address->ai_next;
        const int fd = ::socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            m_lookup->lastError = errno;
            continue;
        }
        // A scope line brings 5.76 kB/s: the system keeps a fixed, small amount for us, so a
        // flooding peer fills no megabytes of buffer and is slowed to the pace the link reads.
        SetOption(fd, SOL_SOCKET, SO_RCVBUF, kReceiveBufferBytes);
        if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0 || errno == EINPROGRESS) {
            m_fd = fd;
            return Progress::Working;
        }
        m_lookup->lastError = errno;
        ::close(fd);
    }
    const int error = m_lookup->lastError;
    return Fail(error, SystemText(error));
}

TcpSocket::Progress TcpSocket::FinishConnect(int milliseconds) {
    for (;;) {
        if (PollFor(m_fd, POLLOUT, milliseconds) <= 0)
            return Progress::Working;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error == 0)
            break;
        m_lookup->lastError = error;
        ::close(m_fd);
        m_fd = -1;
        if (TryNextAddress() != Progress::Working)
            return Progress::Failed;
        milliseconds = 0;
    }
    m_connected = true;
    m_lookup.reset();
    // Single request bytes go out at once, not gathered.
    SetOption(m_fd, IPPROTO_TCP, TCP_NODELAY, 1);
    SetOption(m_fd, SOL_SOCKET, SO_KEEPALIVE, 1);
#ifdef TCP_KEEPIDLE
    SetOption(m_fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleSeconds);
    SetOption(m_fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalSeconds);
    SetOption(m_fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepCount);
#endif
    return Progress::Connected;
}

TcpSocket::Transfer TcpSocket::Receive(std::span<std::uint8_t> buffer) {
    Transfer result;
    if (!m_connected) {
        result.lost = true;
        result.error = ENOTCONN;
        return result;
    }
    for (;;) {
        const ssize_t got = ::recv(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got > 0) {
            result.bytes = static_cast<std::size_t>(got);
            return result;
        }
        if (got == 0) {
            result.lost = true;
            return result;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            result.lost = true;
            result.error = errno;
        }
        return result;
    }
}

TcpSocket::Transfer TcpSocket::Send(std::span<const std::uint8_t> bytes) {
    Transfer result;
    if (!m_connected) {
        result.lost = true;
        result.error = ENOTCONN;
        return result;
    }
    while (result.bytes < bytes.size()) {
        const ssize_t sent =
            ::send(m_fd, bytes.data() + result.bytes, bytes.size() - result.bytes, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            result.bytes += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            result.lost = true;
            result.error = errno;
        }
        break; // no room now
    }
    return result;
}

bool TcpSocket::WaitReadable(int milliseconds) { return m_connected && PollFor(m_fd, POLLIN, milliseconds) > 0; }
