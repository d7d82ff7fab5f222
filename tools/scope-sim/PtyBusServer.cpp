// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/scope-sim/PtyBusServer.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {
// The shortest wait between two chunks: about a dozen bytes of line time.
constexpr double kChunkSeconds = 0.002;

// Reads errno, so it must be called right after the failing call.
std::string SystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Setting fd to -1 lets Stop close everything any number of times.
void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Keeps the existing flags and adds O_NONBLOCK; false when either fcntl fails.
bool SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}
} // namespace

PtyBusServer::PtyBusServer(ScopeBus bus) : PtyBusServer(std::make_unique<ScopeBus>(std::move(bus))) {}

// m_bus is null when the line is not a ScopeBus, and WithBus then does nothing.
PtyBusServer::PtyBusServer(std::unique_ptr<SimulatedLine> line)
    : m_line(std::move(line)), m_bus(dynamic_cast<ScopeBus*>(m_line.get())) {}

PtyBusServer::~PtyBusServer() { Stop(); }

// Seconds since the last Start on the steady clock, the time base handed to the line.
double PtyBusServer::Now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

// Fails when already serving. On any failure both terminal ends are closed and no thread is
// started.
bool PtyBusServer::Start(std::string& error) {
    if (Running()) {
        error = "the simulated bus is already running";
        return false;
    }
    std::array<char, 256> name{};
    if (::openpty(&m_master, &m_slave, name.data(), nullptr, nullptr) != 0) {
        error = SystemError("cannot open a pseudo-terminal");
        return false;
    }
    // A program started meanwhile must not inherit the terminal: a master held open there
    // would keep the line alive after Stop, so an unplugged line would never look unplugged.
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    // Raw mode at 57600 baud on the slave side, so the panel's bytes pass through unchanged.
    termios settings{};
    const bool raw = ::tcgetattr(m_slave, &settings) == 0 && (::cfmakeraw(&settings), true) &&
                     ::cfsetispeed(&settings, B57600) == 0 && ::cfsetospeed(&settings, B57600) == 0 &&
                     ::tcsetattr(m_slave, TCSANOW, &settings) == 0;
    // The pipe wakes the serving thread from poll; both ends are non-blocking, so neither Wake nor
    // the draining ever waits.
    int pipeFds[2] = {-1, -1};
    if (!raw || !SetNonBlocking(m_master) || ::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = SystemError("cannot set up the pseudo-terminal");
        CloseFd(m_master);
        CloseFd(m_slave);
        return false;
    }
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
    m_slavePath = name.data();
    // The clock is reset before the thread starts, so its first Now is near zero.
    m_start = std::chrono::steady_clock::now();
    m_stop = false;
    m_ended = false;
    // The thread starts last, once every descriptor it uses is in place.
    m_thread = std::thread([this] { Serve(); });
    return true;
}

// The flag is set and poll woken before the join; the descriptors are closed only after the thread
// is gone, since it uses them.
void PtyBusServer::Stop() {
    if (m_thread.joinable()) {
        m_stop = true;
        Wake();
        m_thread.join();
    }
    CloseFd(m_wakeRead);
    CloseFd(m_wakeWrite);
    CloseFd(m_master);
    CloseFd(m_slave);
}

// When the pipe is full the byte is dropped; poll is already woken by the bytes in it.
void PtyBusServer::Wake() {
    if (m_wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(m_wakeWrite, &byte, 1);
    }
}

// After the change the thread is woken, so it works out its wait again from the line's new due
// time.
void PtyBusServer::WithBus(const std::function<void(ScopeBus&)>& change) {
    if (m_bus == nullptr)
        return;
    {
        const std::lock_guard lock(m_mutex);
        change(*m_bus);
    }
    Wake();
}

void PtyBusServer::WithLine(const std::function<void(SimulatedLine&)>& look) {
    {
        const std::lock_guard lock(m_mutex);
        look(*m_line);
    }
    Wake();
}

void PtyBusServer::Log(double seconds, bool fromPanel, std::span<const std::uint8_t> bytes) {
    if (m_log && !bytes.empty())
        m_log(seconds, fromPanel, bytes);
}

void PtyBusServer::Serve() {
    std::array<std::uint8_t, 256> input{};
    while (!m_stop) {
        // Without a due time poll waits until the panel sends or Wake is called. Otherwise it
        // waits at least kChunkSeconds: a time due in 0.4 ms gives 2 ms, one due in 10.5 ms gives
        // ceil(10.5) = 11 ms.
        int timeoutMs = -1;
        {
            const std::lock_guard lock(m_mutex);
            if (const auto due = m_line->NextDueTime()) {
                const double wait = std::max(*due - Now(), kChunkSeconds);
                timeoutMs = static_cast<int>(std::ceil(wait * 1000.0));
            }
        }
        std::array<pollfd, 2> fds{{{m_master, POLLIN, 0}, {m_wakeRead, POLLIN, 0}}};
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        // An interrupted poll just goes round the loop again.
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            char drain[64];
            // Every wake byte is read, so the next poll blocks again.
            while (::read(m_wakeRead, drain, sizeof drain) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t got = ::read(m_master, input.data(), input.size());
            if (got > 0) {
                const double now = Now();
                const std::span<const std::uint8_t> bytes(input.data(), static_cast<std::size_t>(got));
                // The bytes are logged before the lock is taken; each then goes to the line with
                // the same arrival time.
                Log(now, true, bytes);
                const std::lock_guard lock(m_mutex);
                for (const std::uint8_t byte : bytes)
                    m_line->Receive(byte, now);
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Nobody holds the slave open; wait a little instead of spinning.
            ::poll(nullptr, 0, 10);
        }
        // The due bytes are taken under the lock but written outside it, so writing never holds
        // the lock.
        std::vector<std::uint8_t> out;
        bool ended = false;
        {
            const std::lock_guard lock(m_mutex);
            out = m_line->TakeDue(Now());
            ended = m_line->Ended();
        }
        if (!out.empty()) {
            // A full terminal queue drops bytes, as a line with nobody listening would.
            [[maybe_unused]] const auto written = ::write(m_master, out.data(), out.size());
            Log(Now(), false, out);
        }
        // When the line ends, this thread calls m_onEnd itself and returns; the descriptors stay
        // open until Stop.
        if (ended) {
            m_ended = true;
            if (m_onEnd)
                m_onEnd();
            return;
        }
    }
}
