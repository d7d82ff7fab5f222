// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/TcpSerialLink.h"

#include "device/PortDiagnosis.h"

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstring>

namespace {
// How often the opening is moved on between ticks while it is not ready.
constexpr int kProgressIntervalMs = 5;
// One receive from the socket in Pull; m_scratch is reserved to this size, so a chunk copied
// unchanged by Decode needs no new allocation.
constexpr std::size_t kChunk = 4096;
// Bytes sent while connecting: a tick sends one after throwing away what waited.
constexpr std::size_t kQueueLimit = 64;
} // namespace

// Only stores the address; nothing connects before OpenPort. The timer calls Advance with 0 ms, so
// the opening never blocks between ticks, and m_clock is the time base for the rate check in Keep.
TcpSerialLink::TcpSerialLink(QString host, quint16 port) : m_host(std::move(host)), m_tcpPort(port) {
    m_progress.setInterval(kProgressIntervalMs);
    QObject::connect(&m_progress, &QTimer::timeout, [this] { Advance(); });
    m_clock.start();
    m_scratch.reserve(kChunk);
    m_queued.reserve(kQueueLimit);
}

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

// ClosePort sets the phase to Closed, so Failed is set after it; Failed makes CheckOpen keep the
// stored error instead of saying the port is not open.
bool TcpSerialLink::FailOpen(const QString& text) {
    ClosePort();
    m_phase = Phase::Failed;
    return Fail(text);
}

bool TcpSerialLink::Lost(const QString& why) {
    // Read before ClosePort resets the phase; it picks which of the two texts is given.
    const bool wasReady = m_phase == Phase::Ready;
    ClosePort();
    m_phase = Phase::Failed;
    m_lost = true;
    if (!wasReady)
        return Fail(QStringLiteral("%1 closed the connection before the line was ready: %2").arg(Address(), why));
    return Fail(QStringLiteral("The connection to %1 was lost: %2").arg(Address(), why));
}

bool TcpSerialLink::CheckOpen() {
    if (IsOpen())
        return true;
    if (m_phase == Phase::Failed)
        return false; // the error still says what happened
    return Fail(QStringLiteral("The network port %1 is not open").arg(Address()));
}

// All per-connection state is reset before the socket starts, so nothing from an earlier
// connection (errors, wishes for DTR and RTS, rate history) carries over.
bool TcpSerialLink::OpenPort() {
    ClosePort();
    m_lost = false;
    m_connectErrno = 0;
    m_error.clear();
    m_diagnosis.clear();
    m_rate.Reset();
    m_dropped = 0;
    m_wantDtr = false;
    m_wantRts = false;
    m_openClock.start();
    m_socket.Start(m_host, m_tcpPort);
    m_phase = Phase::Connecting;
    m_settling = false;
    // What is known within a moment (a refusal, a server on this machine) is known to the open.
    for (;;) {
        // What remains of kOpenWaitMs: after 12 ms, 28 ms are left; never negative.
        const int left = std::max(0, kOpenWaitMs - static_cast<int>(m_openClock.elapsed()));
        if (!Advance(left))
            return false;
        // Loops only while the session is running and a server answer arrives in time; a connect
        // still in progress has already spent its wait inside Advance.
        if (m_phase != Phase::Session || left == 0 || !m_socket.WaitReadable(left))
            break;
    }
    // The open succeeds while still connecting; the timer moves it on, and BecomeReady stops it.
    if (m_phase != Phase::Ready)
        m_progress.start();
    return true;
}

bool TcpSerialLink::Advance(int milliseconds) {
    if (m_phase == Phase::Ready)
        return true;
    // Closed and Failed give false without a new text, so the reason of a failure stays in
    // ErrorString.
    if (m_phase != Phase::Connecting && m_phase != Phase::Session)
        return false;
    const bool late = m_openClock.elapsed() >= kConnectTimeoutMs;
    if (m_phase == Phase::Connecting) {
        // Once late, the connect is not waited on any more, so the final check below never blocks.
        const TcpSocket::Progress progress = m_socket.Advance(late ? 0 : milliseconds);
        if (progress == TcpSocket::Progress::Failed) {
            m_connectErrno = m_socket.Error();
            m_diagnosis = DiagnoseNetworkFailure(Address(), m_connectErrno);
            return FailOpen(QStringLiteral("%1: %2").arg(Address(), m_socket.ErrorText()));
        }
        if (progress == TcpSocket::Progress::Working) {
            if (!m_openClock.hasExpired(kConnectTimeoutMs))
                return true;
            m_connectErrno = ETIMEDOUT;
            m_diagnosis = DiagnoseNetworkFailure(Address(), m_connectErrno);
            // With kConnectTimeoutMs of 3000 the text says "no connection within 3 s".
            return FailOpen(QStringLiteral("%1: no connection within %2 s (%3)")
                                .arg(Address())
                                .arg(kConnectTimeoutMs / 1000)
                                .arg(TcpSocket::SystemText(ETIMEDOUT)));
        }
        // A connect that completes falls through to the Pull below in the same call, so the first
        // answers of the session are taken at once.
        m_phase = Phase::Session;
        if (!StartSession())
            return FailOpen(m_error);
    }
    // Pulled before SessionProgress so the subclass sees what the server just answered; Keep
    // treats these bytes as stale.
    if (!Pull())
        return false;
    Session session = SessionProgress();
    // Only a waiting session times out; the base version goes on as if ready, a subclass may fail
    // instead.
    if (session == Session::Waiting && m_openClock.hasExpired(kConnectTimeoutMs))
        session = SessionTimedOut();
    if (session == Session::Failed)
        return FailOpen(m_error);
    // A finished session does not make the link ready at once: the line must settle first.
    if (session == Session::Ready)
        return Settle();
    return true;
}

// The line is set; what still arrives is left over from before (the rest of an answer to an
// earlier connection's request, which would spoil the first answer of this one). The link
// turns ready once the line has been quiet for a while, or after a limit whatever the peer does.
bool TcpSerialLink::Settle() {
    if (!m_settling) {
        m_settling = true;
        m_staleArrived = false;
        m_quietClock.start();
        m_settleClock.start();
        return true;
    }
    // Each stale arrival restarts the quiet time: bytes at 100 ms push readiness to 250 ms at the
    // earliest, and kSettleLimitMs ends the wait after 1000 ms whatever arrives.
    if (std::exchange(m_staleArrived, false))
        m_quietClock.restart();
    if (m_quietClock.hasExpired(kSettleQuietMs) || m_settleClock.hasExpired(kSettleLimitMs))
        return BecomeReady();
    return true;
}

TcpSerialLink::Session TcpSerialLink::SessionTimedOut() { return Session::Ready; }

// The bytes that came before are stale; what was asked for meanwhile goes out now.
bool TcpSerialLink::BecomeReady() {
    m_phase = Phase::Ready;
    m_progress.stop();
    // DTR goes first, then RTS, then the bytes queued while connecting, in the order they were
    // sent.
    m_heldCount = 0;
    if (m_wantDtr && !ControlLine(true))
        return false;
    if (m_wantRts && !ControlLine(false))
        return false;
    const std::vector<std::uint8_t> queued = std::exchange(m_queued, {});
    // The exchange leaves m_queued without capacity, so the reserve is made again.
    m_queued.reserve(kQueueLimit);
    return queued.empty() || SendRaw(queued);
}

// Every public operation first moves the opening on, so a caller polling BytesWaiting drives the
// connection even between timer ticks.
bool TcpSerialLink::Usable() { return CheckOpen() && Advance(); }

bool TcpSerialLink::SendRaw(std::span<const std::uint8_t> bytes) {
    if (!m_socket.Connected())
        return CheckOpen() && Fail(QStringLiteral("The network port %1 is not connected yet").arg(Address()));
    const TcpSocket::Transfer sent = m_socket.Send(bytes);
    if (sent.lost)
        return Lost(sent.error != 0 ? TcpSocket::SystemText(sent.error) : QStringLiteral("closed by the server"));
    if (sent.bytes < bytes.size()) {
        // Half a telnet sequence on the wire would garble the rest: the connection is given up.
        ClosePort();
        m_phase = Phase::Failed;
        return Fail(QStringLiteral("%1 takes no more bytes: the server does not read what the panel sends").arg(Address()));
    }
    return true;
}

bool TcpSerialLink::Pull() {
    if (!CheckOpen())
        return false;
    std::array<std::uint8_t, kChunk> chunk{};
    std::size_t taken = 0;
    // Bounded so a flooding peer cannot hold the caller: at most four chunks of 4096 bytes, 16384
    // in all, per call.
    while (taken < kReadPerCall) {
        const TcpSocket::Transfer got = m_socket.Receive(chunk);
        if (got.lost)
            return Lost(got.error != 0 ? TcpSocket::SystemText(got.error) : QStringLiteral("closed by the server"));
        if (got.bytes == 0)
            break;
        taken += got.bytes;
        m_scratch.clear();
        Decode(std::span<const std::uint8_t>(chunk.data(), got.bytes), m_scratch);
        // Decode may answer the server itself; when that send failed, the link has already been
        // closed.
        if (!IsOpen())
            return false; // an answer to the server failed
        Keep(m_scratch);
    }
    return true;
}

void TcpSerialLink::Keep(std::span<const std::uint8_t> data) {
    if (const auto rate = m_rate.Add(data.size(), m_clock.elapsed()); rate && m_notice)
        m_notice(QStringLiteral("%1: %2").arg(Address(), LineRate::Notice(*rate)));
    if (m_phase != Phase::Ready) {
        m_staleArrived = m_staleArrived || !data.empty();
        return; // nobody asked yet: what comes before the line is ready is stale
    }
    // m_held is fixed at 2176 bytes: with 2000 held and 300 arriving, 176 are kept and 124 counted
    // as dropped.
    const std::size_t room = m_held.size() - m_heldCount;
    const std::size_t kept = std::min(room, data.size());
    std::copy_n(data.begin(), kept, m_held.begin() + static_cast<std::ptrdiff_t>(m_heldCount));
    m_heldCount += kept;
    m_dropped += data.size() - kept;
}

void TcpSerialLink::Decode(std::span<const std::uint8_t> chunk, std::vector<std::uint8_t>& data) {
    data.insert(data.end(), chunk.begin(), chunk.end());
}

void TcpSerialLink::Encode(std::uint8_t value, std::vector<std::uint8_t>& out) { out.push_back(value); }

// A raw connection has no modem lines, so only the open connection is checked.
bool TcpSerialLink::ControlLine(bool /*dtr*/) { return CheckOpen(); }

bool TcpSerialLink::RaiseDtr() {
    if (!Usable())
        return false;
    if (!IsReady()) {
        m_wantDtr = true; // raised once the link is ready
        return true;
    }
    return ControlLine(true);
}

bool TcpSerialLink::RaiseRts() {
    if (!Usable())
        return false;
    if (!IsReady()) {
        m_wantRts = true; // raised once the link is ready
        return true;
    }
    // false selects RTS in ControlLine.
    return ControlLine(false);
}

bool TcpSerialLink::DiscardBuffers() {
    if (!Usable())
        return false;
    // Cleared before the readiness test, so bytes held are dropped in both branches.
    m_heldCount = 0;
    if (!IsReady()) {
        m_queued.clear();
        return true;
    }
    // Bytes already waiting in the socket are pulled and dropped as well, up to kReadPerCall,
    // before the subclass is told.
    if (!Pull())
        return false;
    m_heldCount = 0;
    return AfterDiscard();
}

std::optional<int> TcpSerialLink::BytesWaiting() {
    if (!Usable())
        return std::nullopt;
    // Before the link is ready nothing is held, so the count is 0 without reading the socket.
    if (IsReady() && !Pull())
        return std::nullopt;
    return static_cast<int>(m_heldCount);
}

bool TcpSerialLink::SendByte(std::uint8_t value) {
    if (!Usable())
        return false;
    std::vector<std::uint8_t> bytes;
    Encode(value, bytes);
    if (IsReady())
        return SendRaw(bytes);
    // Counts encoded bytes, so with 63 queued a byte encoded as two is refused.
    if (m_queued.size() + bytes.size() > kQueueLimit)
        return Fail(QStringLiteral("%1 is not connected yet and holds no more bytes").arg(Address()));
    m_queued.insert(m_queued.end(), bytes.begin(), bytes.end());
    return true;
}

std::optional<int> TcpSerialLink::ReadBytes(std::uint8_t* buffer, int count) {
    if (!Usable())
        return std::nullopt;
    if (IsReady() && !Pull())
        return std::nullopt;
    // A negative count takes nothing.
    const std::size_t taken = std::min(static_cast<std::size_t>(std::max(count, 0)), m_heldCount);
    std::copy_n(m_held.begin(), taken, buffer);
    // The unread rest moves to the front so the oldest byte is always m_held[0].
    std::copy(m_held.begin() + static_cast<std::ptrdiff_t>(taken),
              m_held.begin() + static_cast<std::ptrdiff_t>(m_heldCount), m_held.begin());
    m_heldCount -= taken;
    return static_cast<int>(taken);
}

// The error text, the lost flag and the dropped count survive, so the reason for a failure can
// still be read after closing.
void TcpSerialLink::ClosePort() {
    m_progress.stop();
    m_socket.Close();
    m_phase = Phase::Closed;
    m_heldCount = 0;
    m_queued.clear();
}
