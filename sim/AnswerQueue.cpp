// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/AnswerQueue.h"

#include <algorithm>

void AnswerQueue::Queue(std::span<const std::uint8_t> bytes, double start) {
    // A queue that is still sending pushes start back to its last due time. From 0, each byte adds
    // 10/57600 s, so 544 bytes end near 0.094 s.
    double last = m_due.empty() ? start : std::max(start, m_due.back());
    for (const std::uint8_t byte : bytes) {
        last += kByteSeconds;
        m_bytes.push_back(byte);
        m_due.push_back(last);
    }
}

void AnswerQueue::Clear() {
    m_bytes.clear();
    m_due.clear();
    m_sent = 0;
}

std::vector<std::uint8_t> AnswerQueue::TakeDue(double now) {
    std::vector<std::uint8_t> out;
    while (m_sent < m_bytes.size() && m_due[m_sent] <= now)
        out.push_back(m_bytes[m_sent++]);
    // Once everything has been sent the vectors are emptied, so they do not grow across answers.
    if (m_sent == m_bytes.size())
        Clear();
    return out;
}

std::optional<double> AnswerQueue::NextDueTime() const {
    if (m_sent < m_bytes.size())
        return m_due[m_sent];
    return std::nullopt;
}
