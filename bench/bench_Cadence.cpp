// SPDX-License-Identifier: GPL-3.0-or-later
// Polling cadence of the real panel against simulated scopes in a separate process: frames per
// second per scope against the designed cycle, CPU time of the panel and its peak memory.
// --via tcp or rfc2217 puts a ser2net on 127.0.0.1 between them, set up from docs/ser2net.yaml.
// --log FILE appends the measurement rows as zorvel-panel --log does, to weigh their cost.
//   bench_Cadence --sim PATH_TO_zorvel-scope-sim [--scopes N] [--seconds S] [--via pty|tcp|rfc2217]
//                 [--log FILE]

#include "core/Protocol.h"
#include "device/PortLink.h"
#include "panel/MeasurementLog.h"
#include "panel/UserPrompts.h"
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
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The real serial link, counting the frames taken per address: a frame read follows a request
// or a command to the scope asked last.
class CountingPort final : public SerialPort {
public:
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
    bool SendByte(std::uint8_t value) override {
        if (IsRequest(value))
            m_asked = RequestAddress(value);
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
    PortLink m_link;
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

// A port of the loopback interface that nothing listens on now.
quint16 FreePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

// CPU seconds of another process so far, from /proc.
double ProcessCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QString text = QString::fromLatin1(stat.readAll());
    const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// ser2net on 127.0.0.1 from the recipe, bridging the simulator's device; the URL to open, or
// an empty text when it cannot start.
QString StartSer2net(QProcess& server, const QString& device, const QString& via, QTemporaryDir& folder) {
    QFile recipe(QStringLiteral(ZORVEL_SER2NET_RECIPE));
    if (!recipe.open(QIODevice::ReadOnly))
        return {};
    const quint16 raw = FreePort();
    const quint16 telnet = FreePort();
    QString text = QString::fromUtf8(recipe.readAll());
    text.replace(QStringLiteral("tcp,3333"), QStringLiteral("tcp,127.0.0.1,%1").arg(raw));
    text.replace(QStringLiteral("tcp,3334"), QStringLiteral("tcp,127.0.0.1,%1").arg(telnet));
    text.replace(QStringLiteral("/dev/ttyUSB0"), device);
    QFile config(folder.filePath(QStringLiteral("ser2net.yaml")));
    if (!config.open(QIODevice::WriteOnly) || config.write(text.toUtf8()) < 0)
        return {};
    config.close();
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    server.start(QStringLiteral("ser2net"), {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config.fileName()});
    if (!server.waitForStarted(5000))
        return {};
    QThread::msleep(500);
    return via == QLatin1String("tcp") ? QStringLiteral("tcp://127.0.0.1:%1").arg(raw)
                                       : QStringLiteral("rfc2217://127.0.0.1:%1").arg(telnet);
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
    const QString via = ArgumentAfter(arguments, "--via", "pty");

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

    QProcess server;
    QString path = link;
    if (via != QLatin1String("pty")) {
        path = StartSer2net(server, link, via, folder);
        if (path.isEmpty()) {
            std::fprintf(stderr, "cannot start ser2net for --via %s\n", qPrintable(via));
            return 1;
        }
    }
    CountingPort port(path);
    ConsolePrompts prompts;
    QtFilePrompts files;
    TFormLcdOSC form(port, prompts, files, QStringList{"zorvel-panel"});
    files.SetParent(&form);
    form.findChild<QCheckBox*>(QStringLiteral("CheckBoxShowScales"))->setChecked(true);
    form.findChild<QCheckBox*>(QStringLiteral("CheckBoxShowMse"))->setChecked(true);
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
    double serverCpuAtStart = 0;
    QElapsedTimer clock;
    QTimer::singleShot(4500, [&] {
        port.StartCounting();
        cpuAtStart = CpuSeconds();
        serverCpuAtStart = ProcessCpuSeconds(server.processId());
        clock.start();
    });
    QTimer::singleShot(4500 + seconds * 1000, [&] { QCoreApplication::quit(); });
    application.exec();
    port.StopCounting();
    const double elapsed = static_cast<double>(clock.elapsed()) / 1000.0;
    const double cpu = CpuSeconds() - cpuAtStart;
    const double serverCpu = ProcessCpuSeconds(server.processId()) - serverCpuAtStart;
    server.terminate();
    server.waitForFinished(3000);
    sim.terminate();
    sim.waitForFinished(3000);

    // Each scope takes two 50 ms ticks from request to stored frame; a cycle adds one tick.
    const double cycleSeconds = (scopes * 100 + 50) / 1000.0;
    const double designed = 1.0 / cycleSeconds;
    std::printf("%sscopes %d via %s (%s), %.1f s measured, designed cadence %.3f frames/s per scope (cycle %.0f ms)\n",
                logPath.isEmpty() ? "" : "with --log, ", scopes, qPrintable(via), qPrintable(port.DevicePath()),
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
    if (via != QLatin1String("pty"))
        std::printf("  ser2net CPU %.2f s per minute (%.2f%% of one core)\n", serverCpu * 60 / elapsed,
                    100.0 * serverCpu / elapsed);
    std::printf("  worst cadence %.1f%%%s\n", 100.0 * worst, prompts.failed ? ", errors were reported" : "");
    return prompts.failed ? 1 : 0;
}
