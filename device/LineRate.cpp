// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/LineRate.h"

void LineRate::Reset() {
    m_windowStart.reset();
    m_windowBytes = 0;
    m_reported = false;
}

std::optional<double> LineRate::Add(std::size_t bytes, std::int64_t nowMs) {
    // The first Add after Reset opens the window at its own moment, so its bytes count in that
    // window.
    if (!m_windowStart)
        m_windowStart = nowMs;
    m_windowBytes += bytes;
    const std::int64_t elapsed = nowMs - *m_windowStart;
    if (elapsed < kWindowMs)
        return std::nullopt;
    const double seconds = static_cast<double>(elapsed) / 1000.0;
    const double rate = static_cast<double>(m_windowBytes) / seconds;
    // Example: 7000 bytes over 1.0 s exceed 5760 + 1088 = 6848 and count as a flood, while 6800 do
    // not.
    const bool flood = static_cast<double>(m_windowBytes) > kLineBytesPerSecond * seconds + kSlackBytes;
    // The window restarts at every check that reaches a second, flood or not, so each verdict
    // covers only its own bytes.
    m_windowStart = nowMs;
    m_windowBytes = 0;
    // m_reported stays set until Reset, so a port that floods in every window is named once.
    if (!flood || m_reported)
        return std::nullopt;
    m_reported = true;
    return rate;
}

QString LineRate::Notice(double bytesPerSecond) {
    const double kilobytes = bytesPerSecond / 1000.0;
    // Below 10 kB/s one decimal shows, as in 7.0; from 10 up, whole kilobytes.
    return QStringLiteral("the port delivers %1 kB/s, more than a scope line can")
        .arg(QString::number(kilobytes, 'f', kilobytes < 10.0 ? 1 : 0));
}
