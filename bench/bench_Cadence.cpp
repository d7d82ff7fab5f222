// SPDX-License-Identifier: GPL-3.0-or-later
// Polling cadence of the real panel against simulated scopes in a separate process: frames per
// second per scope against the designed cycle, CPU time of the panel and its peak memory.
// --via tcp or rfc2217 puts a ser2net on 127.0.0.1 between them, set up from docs/ser2net.yaml.
// --log FILE appends the measurement rows as zorvel-panel --log does, to weigh their cost.
//   bench_Cadence --sim PATH_TO_zorvel-scope-sim [--scopes N] [--seconds S] [--via pty|tcp|rfc2217]
//                 [--log FILE]

#include "bench/BenchProcesses.h"
#include "core/Protocol.h"
#include "device/PortLink.h"
#include "panel/MeasurementLog.h"
#include "panel/MeasurementLogView.h"
#include "panel/UserPrompts.h"
#include "testing/Ser2netServer.h"
#include "window/Oscpnl.h"
#include "window/QtFilePrompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <array>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// The real serial link, counting the frames taken per address: a frame read follows a request
// or a command to the scope asked last.
class CountingPort final : public SerialPort {
public:
    // The resolver ignores the port name, so whichever COMn the panel sets, the link opens the
    // benchmark's pty or ser2net URL.
    explicit CountingPort(QString path) : m_link([path](const QString&) { return path; }) {}
    QString DevicePath() const { return m_link.DevicePath(); }

    void SetPort(const QString& name) override { m_link.SetPort(name); }
    QString Port() const override { return m_link.Port(); }
    bool OpenPort() override { return m_link.OpenPort(); }
    bool IsOpen() const override { return m_link.IsOpen(); }
    bool RaiseDtr() override { return m_link.RaiseDtr(); }
    bool RaiseRts() override { return m_link.RaiseRts(); }
    bool DiscardBuffers() override { return m_link.DiscardBuffers(); }
    std::optional<int> BytesWaiting() override { return m_link.BytesWaiting(); }
    // Only request bytes change m_asked, so a frame read later is counted for the scope asked
    // last.
    bool SendByte(std::uint8_t value) override {
        if (IsRequest(value))
            m_asked = RequestAddress(value);
        return m_link.SendByte(value);
    }
    std::optional<int> ReadBytes(std::uint8_t* buffer, int count) override {
        const auto got = m_link.ReadBytes(buffer, count);
        // Only a read that returns exactly 544 bytes counts as one frame, and it is stamped in
        // nanoseconds since StartCounting.
        if (got == 544 && m_counting)
            frameTimes[static_cast<std::size_t>(m_asked)].push_back(m_clock.nsecsElapsed());
        return got;
    }
    void ClosePort() override { m_link.ClosePort(); }
    QString ErrorString() const override { return m_link.ErrorString(); }

    // Restarting the clock makes every frame time relative to the start of the measured window.
    void StartCounting() {
        m_clock.start();
        m_counting = true;
    }
    void StopCounting() { m_counting = false; }
    // Frames per second of one address, from the first to the last frame taken.
    double Rate(int address) const {
        const auto& times = frameTimes[static_cast<std::size_t>(address)];
        if (times.size() < 2)
            return 0.0;
        return static_cast<double>(times.size() - 1) * 1e9 / static_cast<double>(times.back() - times.front());
    }
    std::array<std::vector<qint64>, 4> frameTimes;

private:
    PortLink m_link;
    int m_asked = 0;
    bool m_counting = false;
    QElapsedTimer m_clock;
};

class ConsolePrompts final : public UserPrompts {
public:
    // Each reported error sets failed, which makes the benchmark exit with 1.
    void ShowError(const QString& caption, const QString& text, const QString& detail) override {
        std::fprintf(stderr, "%s: %s %s\n", qPrintable(caption), qPrintable(text), qPrintable(detail));
        failed = true;
    }
    bool failed = false;
};

// User plus system CPU time of this process in seconds. The benchmark reads it before and after
// the window and takes the difference.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// ru_maxrss is the peak over the whole life of the process, on Linux in kB, so it includes the
// start and the search.
long PeakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString simulator = ArgumentAfter(arguments, "--sim", QCoreApplication::applicationDirPath() + "/zorvel-scope-sim");
    // The scope count is clamped to 1..4: --scopes 9 gives 4, and a non-number gives 0 and thus 1.
    const int scopes = qBound(1, ArgumentAfter(arguments, "--scopes", "4").toInt(), 4);
    const int seconds = qMax(1, ArgumentAfter(arguments, "--seconds", "20").toInt());
    const QString via = ArgumentAfter(arguments, "--via", "pty");

    QTemporaryDir folder;
    // The link lives inside the temporary folder, which is removed when the folder object goes out
    // of scope.
    const QString link = folder.filePath("scope");
    QProcess sim;
    if (!StartSimulatedScopes(sim, simulator, link, scopes))
        return 1;

    Ser2netServer server;
    QString path = link;
    // Any --via other than pty goes through ser2net. "tcp" picks the raw mode, and every other
    // value picks RFC 2217.
    if (via != QLatin1String("pty")) {
        QString error;
        if (!server.Start(link, error)) {
            std::fprintf(stderr, "cannot start ser2net for --via %s: %s\n", qPrintable(via), qPrintable(error));
            return 1;
        }
        path = server.Url(via == QLatin1String("tcp") ? Ser2netServer::Mode::Raw : Ser2netServer::Mode::Rfc2217);
    }
    CountingPort port(path);
    ConsolePrompts prompts;
    QtFilePrompts files;
    PollSession session(port);
    // The panel gets only a program name as its arguments, so the benchmark's own options never
    // reach it.
    TFormLcdOSC form(session, prompts, files, QStringList{"zorvel-panel"});
    files.SetParent(&form);
    form.findChild<QCheckBox*>(QStringLiteral("CheckBoxShowScales"))->setChecked(true);
    form.findChild<QCheckBox*>(QStringLiteral("CheckBoxShowMse"))->setChecked(true);
    form.show();

    MeasurementLog log;
    std::unique_ptr<MeasurementLogView> logView;
    const QString logPath = ArgumentAfter(arguments, "--log", {});
    // When the log cannot be opened, the benchmark exits before any polling. The unique_ptr keeps
    // logView alive for the whole run.
    if (!logPath.isEmpty()) {
        QString note;
        if (const FileResult opened = log.OpenCsv(logPath, note); !opened.Ok()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(logPath), qPrintable(opened.error));
            return 1;
        }
        logView = std::make_unique<MeasurementLogView>(form.Session(), log, MeasurementLogView::Gaps::Left);
    }

    // The search takes 25 ms + 4 x 1000 ms; measure the steady polling after it.
    double cpuAtStart = 0;
    double serverCpuAtStart = 0;
    QElapsedTimer clock;
    // At 4500 ms, after the 4025 ms search, frame counting, the CPU baselines and the wall clock
    // all start together.
    QTimer::singleShot(4500, [&] {
        port.StartCounting();
        cpuAtStart = CpuSeconds();
        serverCpuAtStart = ProcessCpuSeconds(server.ProcessId());
        clock.start();
    });
    // The window lasts the chosen number of seconds: with 20, the application quits at 24500 ms.
    QTimer::singleShot(4500 + seconds * 1000, [&] { QCoreApplication::quit(); });
    application.exec();
    port.StopCounting();
    const double elapsed = static_cast<double>(clock.elapsed()) / 1000.0;
    const double cpu = CpuSeconds() - cpuAtStart;
    const double serverCpu = ProcessCpuSeconds(server.ProcessId()) - serverCpuAtStart;
    server.Kill();
    sim.terminate();
    sim.waitForFinished(3000);

    // Each scope takes two 50 ms ticks from request to stored frame; a cycle adds one tick.
    const double cycleSeconds = (scopes * 100 + 50) / 1000.0;
    const double designed = 1.0 / cycleSeconds;
    std::printf("%sscopes %d via %s (%s), %.1f s measured, designed cadence %.3f frames/s per scope (cycle %.0f ms)\n",
                logPath.isEmpty() ? "" : "with --log, ", scopes, qPrintable(via), qPrintable(port.DevicePath()),
                elapsed, designed, cycleSeconds * 1000);
    // Starting at 1e9 lets the first ratio replace it. The lowest rate/designed ratio is printed
    // as a percentage.
    double worst = 1e9;
    for (int a = 0; a < scopes; ++a) {
        const double rate = port.Rate(a);
        worst = std::min(worst, rate / designed);
        std::printf("  address %d: %zu frames, %.3f frames/s, %.1f%% of designed\n", a,
                    port.frameTimes[static_cast<std::size_t>(a)].size(), rate, 100.0 * rate / designed);
    }
    // CPU time is scaled to a minute. For example, 1.2 s over a 20 s window gives 3.6 s per
    // minute, or 6% of one core.
    std::printf("  CPU %.2f s per minute (%.2f%% of one core), peak resident memory %.1f MB\n", cpu * 60 / elapsed,
                100.0 * cpu / elapsed, static_cast<double>(PeakResidentKb()) / 1024.0);
    if (via != QLatin1String("pty"))
        std::printf("  ser2net CPU %.2f s per minute (%.2f%% of one core)\n", serverCpu * 60 / elapsed,
                    100.0 * serverCpu / elapsed);
    std::printf("  worst cadence %.1f%%%s\n", 100.0 * worst, prompts.failed ? ", errors were reported" : "");
    return prompts.failed ? 1 : 0;
}
