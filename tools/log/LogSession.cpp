// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/log/LogSession.h"

#include "device/PortDiagnosis.h"
#include "device/SerialPort.h"
#include "measure/FormatValue.h"
#include "panel/Commands.h"
#include "device/Poller.h"
#include "panel/MeasurementLog.h"
#include "tools/log/ProcessSignals.h"

#include <QStringList>


namespace {
// Formats elapsed milliseconds as hours, minutes and seconds, each padded to two digits, with
// hours that never wrap: 3723500 ms gives 3723 s and then "01:02:03".
QString Clock(qint64 ms) {
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

LogSession::LogSession(SerialPort& port, QString portName, const ProgramOptions& options, MeasurementLog& log,
                       std::FILE* messages)
    : m_port(port), m_portName(std::move(portName)), m_options(options), m_log(log), m_messages(messages),
      m_session(port), m_logView(m_session, log, MeasurementLogView::Gaps::Written) {
    // Subscribing makes the polling session call PortFailed, SearchStarted and SearchEnded on this
    // object.
    m_session.Subscribe(*this);
    m_reopen.setInterval(kReopenMs);
    QObject::connect(&m_reopen, &QTimer::timeout, [this] { TryReopen(); });
    m_status.setInterval(kStatusMs);
    QObject::connect(&m_status, &QTimer::timeout, [this] { ShowStatus(); });
}

void LogSession::Say(const QString& text) {
    // When a status line is on the terminal, a carriage return and the erase-to-end-of-line escape
    // clear it first, so the message starts at the left of a blank line.
    const QByteArray line = (m_statusShown ? QStringLiteral("\r\x1b[K") : QString()).toUtf8() + "zorvel-log: " +
                            text.toUtf8() + "\n";
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), m_messages);
    std::fflush(m_messages);
    // With the flag cleared, the next status tick writes its line afresh below the message.
    m_statusShown = false;
}

bool LogSession::OpenPort() {
    m_port.SetPort(QStringLiteral("COM%1").arg(m_options.portNumber));
    return OpenAndRaiseLines(m_port);
}

void LogSession::Start() {
    m_clock.start();
    // The state as at the panel's start, with the trigger mode chosen for the selected scope.
    m_session.State() = PanelState{};
    // Set after the state is reset, because assigning a fresh PanelState would otherwise overwrite
    // the chosen trigger mode.
    m_session.State().WantedSyncMode = m_options.triggerMode;
    // The status line is kept only on a terminal and never with --quiet; redirected error output
    // receives the messages alone.
    if (!m_options.quiet && IsTerminal(m_messages))
        m_status.start();
    if (OpenPort()) {
        m_session.Start();
        return;
    }
    // Marking the port lost keeps later PortFailed calls from repeating the report. Stopping the
    // session keeps polling off the closed port until TryReopen succeeds.
    m_lost = true;
    m_logView.PortNeverOpened();
    m_session.SetStopped(true);
    Say(QStringLiteral("cannot open %1: %2; trying again every %3 s")
            .arg(m_portName, PortFailureText(m_port))
            .arg(kReopenMs / 1000));
    m_reopen.start();
}

void LogSession::Stop() {
    m_session.SetStopped(true);
    m_reopen.stop();
    m_status.stop();
    if (m_statusShown) {
        std::fputs("\n", m_messages);
        m_statusShown = false;
    }
}

void LogSession::PortFailed(const QString& text, std::int64_t /*timeUtcMs*/) {
    if (m_lost)
        return; // still away: the reason was given when it went
    m_lost = true;
    Say(QStringLiteral("lost %1: %2; trying again every %3 s").arg(m_portName, text).arg(kReopenMs / 1000));
    m_reopen.start();
}

// A search that finds no scope is said once, even without a status line, so a silent run is seen.
void LogSession::SearchEnded(int scopesFound) {
    m_searching = false;
    // Finding any scope clears the flag, so a later empty search is reported again.
    if (scopesFound > 0) {
        m_silenceSaid = false;
        return;
    }
    if (m_silenceSaid)
        return;
    m_silenceSaid = true;
    Say(QStringLiteral("no scope answered on %1; searching again every %2 s")
            .arg(m_portName)
            .arg((kNoScopeSearchPauseMs + 4 * kSearchIntervalMs) / 1000));
}

void LogSession::TryReopen() {
    // The stop button released, as a user of the panel would: the port reopened, polling resumed.
    m_session.SetStopped(false);
    // A session whose timer did not start still has a closed port; the reopen timer keeps running
    // and m_lost stays set, so the next attempt is made 2 s later.
    if (!m_session.TimerRunning())
        return;
    m_lost = false;
    m_reopen.stop();
    Say(QStringLiteral("%1 is open now; polling goes on").arg(m_portName));
}

void LogSession::ShowStatus() {
    QString rates;
    QString frequencies;
    for (int address = 0; address < kAddressCount; ++address) {
        const int frames = m_log.Frames(address);
        const auto index = static_cast<std::size_t>(address);
        // An address with no frames and no scope found is left out of both lists.
        if (frames == 0 && !m_session.ScopeFound(address))
            continue;
        const int perInterval = frames - m_framesAtLastStatus[index];
        m_framesAtLastStatus[index] = frames;
        // The rate is the frames taken since the last status tick, scaled to one second: 5 frames
        // over a 1000 ms interval shows "0:5.0".
        rates += QStringLiteral(" %1:%2").arg(address).arg(perInterval * 1000.0 / kStatusMs, 0, 'f', 1);
        const auto f = m_log.LastFrequency(address);
        frequencies += QStringLiteral(" %1:%2").arg(address).arg(f ? QString::fromStdString(FormatValue(*f, "Hz"))
                                                                   : QStringLiteral("?"));
    }
    const QString line = QStringLiteral("\r%1  %2: %3  frames/s%4  rows %5  f%6\x1b[K")
                             .arg(Clock(m_clock.elapsed()), m_portName, Phase(),
                                  rates.isEmpty() ? QStringLiteral(" -") : rates)
                             .arg(m_log.RowsWritten())
                             .arg(frequencies.isEmpty() ? QStringLiteral(" -") : frequencies);
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), m_messages);
    std::fflush(m_messages);
    m_statusShown = true;
}

QString LogSession::Phase() const {
    if (m_lost)
        return QStringLiteral("lost");
    if (m_searching)
        return QStringLiteral("searching");
    int found = 0;
    for (int address = 0; address < kAddressCount; ++address)
        found += m_session.ScopeFound(address) ? 1 : 0;
    // The singular form is used for exactly one scope; zero scopes reads "polling 0 scopes".
    return found == 1 ? QStringLiteral("polling 1 scope") : QStringLiteral("polling %1 scopes").arg(found);
}

// Only the scopes found or that delivered frames are named: an address where no scope ever
// answered has nothing to count.
QString LogSession::Summary() const {
    QStringList frames;
    for (int address = 0; address < kAddressCount; ++address) {
        const int count = m_log.Frames(address);
        if (count > 0 || m_session.ScopeFound(address))
            frames << QStringLiteral("%1: %2").arg(address).arg(count);
    }
    // The run time comes from the clock started in Start, given to one decimal place of a second.
    return QStringLiteral("%1 s; frames per scope %2; rows written %3; gaps %4")
        .arg(static_cast<double>(m_clock.elapsed()) / 1000.0, 0, 'f', 1)
        .arg(frames.isEmpty() ? QStringLiteral("none") : frames.join(QStringLiteral(", ")))
        .arg(m_log.RowsWritten())
        .arg(m_log.Gaps());
}
