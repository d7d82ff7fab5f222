// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tools/scope-sim/ScopeBus.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

// Serves a ScopeBus on a pseudo-terminal: the panel opens SlavePath() as its serial device, and
// every byte goes through the terminal layer. The bus runs on its own thread with poll(); answer
// bytes are written in small chunks as the 57600-baud line would deliver them. The server keeps
// the slave side open itself, so the terminal survives the panel closing and reopening it.
// POSIX only.
class PtyBusServer {
public:
    // Called on the server thread for every chunk: seconds since Start, true for bytes from the
    // panel, the bytes.
    using ByteLog = std::function<void(double seconds, bool fromPanel, std::span<const std::uint8_t> bytes)>;

    explicit PtyBusServer(ScopeBus bus);
    ~PtyBusServer();
    PtyBusServer(const PtyBusServer&) = delete;
    PtyBusServer& operator=(const PtyBusServer&) = delete;

    // Set before Start.
    void SetByteLog(ByteLog log) { m_log = std::move(log); }

    // Opens the pseudo-terminal in raw mode and starts the thread; on failure error says why.
    [[nodiscard]] bool Start(std::string& error);
    // Stops the thread and closes the terminal; also done by the destructor.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

    // The slave device, for example /dev/pts/7; empty before Start.
    const std::string& SlavePath() const { return m_slavePath; }

    // Runs change on the bus under the server's lock, for changing scopes or faults while serving.
    void WithBus(const std::function<void(ScopeBus&)>& change);

    // Seconds on the server's clock since Start, the time the bus sees.
    double Now() const;

private:
    void Serve();
    void Wake();
    void Log(double seconds, bool fromPanel, std::span<const std::uint8_t> bytes);

    ScopeBus m_bus;
    mutable std::mutex m_mutex;
    ByteLog m_log;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::chrono::steady_clock::time_point m_start{};
    std::string m_slavePath;
    int m_master = -1;
    int m_slave = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
};
