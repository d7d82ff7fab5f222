// Polling cadence of the real panel against simulated scopes in a separate process: frames per
// second per scope against the designed cycle, CPU time of the panel and its peak memory.
//   bench_Cadence --sim PATH_TO_zorvel-scope-sim [--scopes N] [--seconds S] [--log FILE]
// --log FILE appends the measurement rows as zorvel-panel --log does, to weigh their cost.

#include "app/Oscpnl.h"
#include "app/UserPrompts.h"
#include "device/QtSerialPortLink.h"
#include "panel/MeasurementLog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <array>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

// The real serial link, counting the frames taken per address: a frame read follows a request
// or a command to the scope asked last.
class CountingPort final : public SerialPort {
public:
    explicit CountingPort(QString path) : m_link([path](const QString&) { return path; }) {}

    void SetPort(const QString& name) override { m_link.SetPort(name); }
    QString Port() const override { return m_link.Port(); }
    bool OpenPort() override { return m_link.OpenPort(); }
    bool IsOpen() const override { return m_link.IsOpen(); }
    bool RaiseDtr() override { return m_link.RaiseDtr(); }
    bool RaiseRts() override { return m_link.RaiseRts(); }
    bool DiscardBuffers() override { return m_link.DiscardBuffers(); }
    std::optional<int> BytesWaiting() override { return m_link.BytesWaiting(); }
    bool SendByte(std::uint8_t value) override {
        if (value <= 0x03 || (value >= 0x10 && value <= 0x13))
            m_asked = value & 0x03;
        return m_link.SendByte(value);
    }
    std::optional<int> ReadBytes(std::uint8_t* buffer, int count) override {
        const auto got = m_link.ReadBytes(buffer, count);
        if (got == 544 && m_counting)
            frameTimes[static_cast<std::size_t>(m_asked)].push_back(m_clock.nsecsElapsed());
        return got;
    }
    void ClosePort() override { m_link.ClosePort(); }
    QString ErrorString() const override { return m_link.ErrorString(); }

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
    QtSerialPortLink m_link;
    int m_asked = 0;
    bool m_counting = false;
    QElapsedTimer m_clock;
};

class ConsolePrompts final : public UserPrompts {
public:
    void ShowError(const QString& caption, const QString& text, const QString& detail) override {
        std::fprintf(stderr, "%s: %s %s\n", qPrintable(caption), qPrintable(text), qPrintable(detail));
        failed = true;
    }
    bool failed = false;
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QString ArgumentAfter(const QStringList& arguments, const QString& name, const QString& fallback) {
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : fallback;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString simulator = ArgumentAfter(arguments, "--sim", QCoreApplication::applicationDirPath() + "/zorvel-scope-sim");
    const int scopes = qBound(1, ArgumentAfter(arguments, "--scopes", "4").toInt(), 4);
    const int seconds = qMax(1, ArgumentAfter(arguments, "--seconds", "20").toInt());

    QTemporaryDir folder;
    const QString link = folder.filePath("scope");
    QStringList simArguments{"--link", link};
    const char* shapes[] = {"sine:440:8", "square:250:5:1", "triangle:700:12", "sawtooth:100:3"};
    for (int a = 0; a < scopes; ++a)
        simArguments << "--scope" << QStringLiteral("%1:%2").arg(a).arg(shapes[a]);
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(simulator, simArguments);
    if (!sim.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(simulator));
        return 1;
    }
    for (int i = 0; i < 100 && !QFileInfo::exists(link); ++i)
        QThread::msleep(20);

    CountingPort port(link);
    ConsolePrompts prompts;
    TFormLcdOSC form(port, prompts, QStringList{"zorvel-panel"});
    form.CheckBoxShowScales->setChecked(true);
    form.CheckBoxShowMse->setChecked(true);
    form.show();

    MeasurementLog log;
    const QString logPath = ArgumentAfter(arguments, "--log", {});
    if (!logPath.isEmpty()) {
        QString note;
        if (const FileResult opened = log.OpenCsv(logPath, note); !opened.Ok()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(logPath), qPrintable(opened.error));
            return 1;
        }
        form.SetFrameObserver([&](int slot) { log.FrameStored(form.State(), slot); });
    }

    // The search takes 25 ms + 4 x 1000 ms; measure the steady polling after it.
    double cpuAtStart = 0;
    QElapsedTimer clock;
    QTimer::singleShot(4500, [&] {
        port.StartCounting();
        cpuAtStart = CpuSeconds();
        clock.start();
    });
    QTimer::singleShot(4500 + seconds * 1000, [&] { QCoreApplication::quit(); });
    application.exec();
    port.StopCounting();
    const double elapsed = static_cast<double>(clock.elapsed()) / 1000.0;
    const double cpu = CpuSeconds() - cpuAtStart;
    sim.terminate();
    sim.waitForFinished(3000);

    // Each scope takes two 50 ms ticks from request to stored frame; a cycle adds one tick.
    const double cycleSeconds = (scopes * 100 + 50) / 1000.0;
    const double designed = 1.0 / cycleSeconds;
    std::printf("%sscopes %d, %.1f s measured, designed cadence %.3f frames/s per scope (cycle %.0f ms)\n",
                logPath.isEmpty() ? "" : "with --log, ", scopes,
                elapsed, designed, cycleSeconds * 1000);
    double worst = 1e9;
    for (int a = 0; a < scopes; ++a) {
        const double rate = port.Rate(a);
        worst = std::min(worst, rate / designed);
        std::printf("  address %d: %zu frames, %.3f frames/s, %.1f%% of designed\n", a,
                    port.frameTimes[static_cast<std::size_t>(a)].size(), rate, 100.0 * rate / designed);
    }
    std::printf("  CPU %.2f s per minute (%.2f%% of one core), peak resident memory %.1f MB\n", cpu * 60 / elapsed,
                100.0 * cpu / elapsed, static_cast<double>(PeakResidentKb()) / 1024.0);
    std::printf("  worst cadence %.1f%%%s\n", 100.0 * worst, prompts.failed ? ", errors were reported" : "");
    return prompts.failed ? 1 : 0;
}
