/*
 * Opens a pseudo-terminal pair so a test can stand in for the scopes: the code under test opens
 * Path(), the slave device, while the test writes and reads the master descriptor. The slave is
 * set raw so bytes cross unchanged. The master is non-blocking so a read returns only what has
 * already arrived. Ok() is false when openpty failed.
 */
#pragma once

#include <QString>
#include <QTest>

#include <array>
#include <cstdint>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

// A pseudo-terminal pair: the link opens the device side, the test plays the scopes on the master.
class PtyPair {
public:
    PtyPair() {
        char name[256] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0) {
            m_path = QString::fromLocal8Bit(name);
            termios raw{};
            tcgetattr(m_slave, &raw);
            cfmakeraw(&raw);
            tcsetattr(m_slave, TCSANOW, &raw);
            // Without O_NONBLOCK, the loop in ReadAvailable would block once the master is
            // drained, instead of ending on the -1 that read then returns.
            fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PtyPair() {
        CloseMaster();
        if (m_slave >= 0)
            ::close(m_slave);
    }
    bool Ok() const { return m_master >= 0; }
    QString Path() const { return m_path; }
    void Write(const std::vector<std::uint8_t>& bytes) const {
        QCOMPARE(::write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::vector<std::uint8_t> ReadAvailable() const {
        std::vector<std::uint8_t> bytes;
        std::array<std::uint8_t, 256> chunk{};
        ssize_t got;
        while ((got = ::read(m_master, chunk.data(), chunk.size())) > 0)
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
        return bytes;
    }
    // Setting the descriptor to -1 means a second call, or the destructor after an explicit call,
    // closes nothing a second time.
    void CloseMaster() {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};
