// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sim/ScopeBus.h"
#include "sim/SimulatedLine.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

// Serves a simulated line (a ScopeBus, or a recording) on a pseudo-terminal: the panel opens
// SlavePath() as its serial device, and every byte goes through the terminal layer. The line runs
// on its own thread with poll(); answer bytes are written in small chunks as the 57600-baud line
// would deliver them. The server keeps the slave side open itself, so the terminal survives the
// panel closing and reopening it. When the line has ended the thread stops serving and tells
// the end handler; the terminal stays open until Stop. POSIX only.
class PtyBusServer {
public:
    // Called on the server thread for every chunk: seconds since Start, true for bytes from the
    // panel, the bytes.
    using ByteLog = std::function<void(double seconds, bool fromPanel, std::span<const std::uint8_t> bytes)>;

    // Called once on the server thread when the line has ended.
    using EndHandler = std::function<void()>;

    explicit PtyBusServer(ScopeBus bus);
    explicit PtyBusServer(std::unique_ptr<SimulatedLine> line);
    ~PtyBusServer();
    PtyBusServer(const PtyBusServer&) = delete;
    PtyBusServer& operator=(const PtyBusServer&) = delete;

    // Set before Start.
    void SetByteLog(ByteLog log) { m_log = std::move(log); }
    void SetEndHandler(EndHandler handler) { m_onEnd = std::move(handler); }

    // Opens the pseudo-terminal in raw mode and starts the thread; on failure error says why.
    [[nodiscard]] bool Start(std::string& error);
    // Stops the thread and closes the terminal; also done by the destructor.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

    // The slave device, for example /dev/pts/7; empty before Start.
    const std::string& SlavePath() const { return m_slavePath; }

    // Runs change on the bus under the server's lock, for changing scopes or faults while
    // serving; does nothing when the line is not a ScopeBus.
    void WithBus(const std::function<void(ScopeBus&)>& change);
    // Runs look on the line under the server's lock.
    void WithLine(const std::function<void(SimulatedLine&)>& look);
    // True once the line has ended and the thread stopped serving it.
    bool Ended() const { return m_ended; }

    // Seconds on the server's clock since Start, the time the bus sees.
    double Now() const;

private:
    void Serve();
    void Wake();
    void Log(double seconds, bool fromPanel, std::span<const std::uint8_t> bytes);

    std::unique_ptr<SimulatedLine> m_line;
    ScopeBus* m_bus = nullptr; // m_line when it is a ScopeBus
    mutable std::mutex m_mutex;
    ByteLog m_log;
    EndHandler m_onEnd;
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::chrono::steady_clock::time_point m_start{};
    std::string m_slavePath;
    int m_master = -1;
    int m_slave = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
};
