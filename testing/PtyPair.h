// SPDX-License-Identifier: GPL-3.0-or-later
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
    // raw sets the terminal's modes here; without it they stay as a new terminal has them
    // (canonical mode, echo, CR/NL translation, XON/XOFF).
    explicit PtyPair(bool raw = true) {
        char name[256] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0) {
            m_path = QString::fromLocal8Bit(name);
            if (raw) {
                termios modes{};
                tcgetattr(m_slave, &modes);
                cfmakeraw(&modes);
                tcsetattr(m_slave, TCSANOW, &modes);
            }
            fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        }
    }
    // The terminal's modes as they stand; they belong to the terminal, not to one descriptor.
    termios Modes() const {
        termios modes{};
        tcgetattr(m_slave, &modes);
        return modes;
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
