// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/log/LogSession.h"

#include "device/Poller.h"
#include "device/SerialPort.h"
#include "measure/FormatValue.h"
#include "panel/Commands.h"
#include "panel/MeasurementLog.h"

#include <QStringList>

#include <unistd.h>

namespace {
QString Clock(qint64 ms) {
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

LogSession::LogSession(SerialPort& port, QString portName, const LogOptions& options, MeasurementLog& log,
                       std::FILE* messages)
    : m_port(port), m_portName(std::move(portName)), m_options(options), m_log(log), m_messages(messages),
      m_host([this] { Tick(); }) {
    m_host.onFrameStored = [this](int slot) {
        const std::int64_t now = m_log.Now();
        m_log.FrameStored(m_state, slot, now);
        for (SessionSubscriber* subscriber : m_subscribers)
            subscriber->FrameStored(slot, m_state.Slots.at(static_cast<std::size_t>(slot)), now);
    };
    m_host.onPortFailure = [this](const QString& text) { PortFailed(text); };
    m_reopen.setInterval(kReopenMs);
    QObject::connect(&m_reopen, &QTimer::timeout, [this] { TryReopen(); });
    m_status.setInterval(kStatusMs);
    QObject::connect(&m_status, &QTimer::timeout, [this] { ShowStatus(); });
}

void LogSession::Say(const QString& text) {
    const QByteArray line = (m_statusShown ? QStringLiteral("\r\x1b[K") : QString()).toUtf8() + "zorvel-log: " +
                            text.toUtf8() + "\n";
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), m_messages);
    std::fflush(m_messages);
    m_statusShown = false;
}

bool LogSession::OpenPort() {
    m_port.SetPort(QStringLiteral("COM%1").arg(m_options.portNumber));
    return m_port.OpenPort() && m_port.RaiseDtr() && m_port.RaiseRts();
}

void LogSession::Start() {
    m_clock.start();
    // The state as at the panel's start, with the trigger mode chosen for the selected scope.
    m_state = WindowState{};
    m_state.WantedSyncMode = m_options.triggerMode;
    if (!m_options.quiet && ::isatty(::fileno(m_messages)) == 1)
        m_status.start();
    if (OpenPort()) {
        m_host.SetTimerEnabled(true);
        return;
    }
    m_lost = true;
    m_host.SetStopButtonDown(true);
    Say(QStringLiteral("cannot open %1: %2; trying again every %3 s")
            .arg(m_portName, m_port.ErrorString())
            .arg(kReopenMs / 1000));
    m_reopen.start();
}

void LogSession::Stop() {
    m_host.SetTimerEnabled(false);
    m_reopen.stop();
    m_status.stop();
    if (m_statusShown) {
        std::fputs("\n", m_messages);
        m_statusShown = false;
    }
}

void LogSession::Tick() { TimerTimer(m_state, m_port, m_host); }

void LogSession::PortFailed(const QString& text) {
    if (m_lost)
        return; // still away: the reason was given when it went
    m_lost = true;
    Say(QStringLiteral("lost %1: %2; trying again every %3 s").arg(m_portName, text).arg(kReopenMs / 1000));
    m_log.PortLost();
    for (SessionSubscriber* subscriber : m_subscribers)
        subscriber->PortFailed(text);
    m_reopen.start();
}

void LogSession::TryReopen() {
    // The stop button released, as a user of the panel would: the port reopened, polling resumed.
    SpeedButtonStopClick(m_state, m_port, m_host, false);
    if (!m_host.TimerEnabled())
        return;
    m_host.SetStopButtonDown(false);
    m_lost = false;
    m_reopen.stop();
    for (SessionSubscriber* subscriber : m_subscribers)
        subscriber->PortRestored();
    Say(QStringLiteral("%1 is open now; polling goes on").arg(m_portName));
}

void LogSession::ShowStatus() {
    QString rates;
    QString frequencies;
    for (int address = 0; address < kAddressCount; ++address) {
        const int frames = m_log.Frames(address);
        const auto index = static_cast<std::size_t>(address);
        if (frames == 0 && !m_host.AddressEnabled(address))
            continue;
        const int perInterval = frames - m_framesAtLastStatus[index];
        m_framesAtLastStatus[index] = frames;
        rates += QStringLiteral(" %1:%2").arg(address).arg(perInterval * 1000.0 / kStatusMs, 0, 'f', 1);
        const auto f = m_log.LastFrequency(address);
        frequencies += QStringLiteral(" %1:%2").arg(address).arg(f ? QString::fromStdString(FormatValue(*f, "Hz"))
                                                                   : QStringLiteral("?"));
    }
    const QString line = QStringLiteral("\r%1  frames/s%2  rows %3  f%4%5\x1b[K")
                             .arg(Clock(m_clock.elapsed()), rates.isEmpty() ? QStringLiteral(" -") : rates)
                             .arg(m_log.RowsWritten())
                             .arg(frequencies.isEmpty() ? QStringLiteral(" -") : frequencies,
                                  m_lost ? QStringLiteral("  (port lost)") : QString());
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), m_messages);
    std::fflush(m_messages);
    m_statusShown = true;
}

QString LogSession::Summary() const {
    QStringList frames;
    for (int address = 0; address < kAddressCount; ++address)
        frames << QStringLiteral("%1: %2").arg(address).arg(m_log.Frames(address));
    return QStringLiteral("%1 s; frames per scope %2; rows written %3; gaps %4")
        .arg(static_cast<double>(m_clock.elapsed()) / 1000.0, 0, 'f', 1)
        .arg(frames.join(QStringLiteral(", ")))
        .arg(m_log.RowsWritten())
        .arg(m_log.Gaps());
}
