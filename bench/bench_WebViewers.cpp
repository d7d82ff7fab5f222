// SPDX-License-Identifier: GPL-3.0-or-later
// zorvel-log --serve against four simulated scopes, with and without viewers on /live: the share
// of redraws each viewer receives, and the CPU and resident memory of the serving process.
//   bench_WebViewers [--sim PATH] [--log PATH] [--viewers N] [--seconds S]

#include "bench/BenchProcesses.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

namespace {

long ResidentKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

struct RunResult {
    double cpuShare = 0;   // of one core
    long residentKb = 0;   // at the end
    double worstShare = 1; // the fewest redraws any viewer received, as a share of the redraws made
    double meanShare = 1;
    long long redraws = 0;
};

RunResult Run(const QString& simulator, const QString& logTool, int viewers, int seconds) {
    RunResult result;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("scope"));
    QProcess sim;
    if (!StartSimulatedScopes(sim, simulator, link, 4))
        return result;
    QProcess log;
    log.start(logTool, {"--port", link, "--serve", "127.0.0.1:0", "--quiet"});
    log.waitForStarted(5000);
    QString err;
    const QRegularExpression viewing(QStringLiteral("viewing: http://127.0.0.1:(\\d+)/"));
    QRegularExpressionMatch match;
    if (!QTest::qWaitFor([&] {
            err += QString::fromUtf8(log.readAllStandardError());
            match = viewing.match(err);
            return match.hasMatch();
        }, 10000)) {
        std::fprintf(stderr, "zorvel-log did not start serving: %s\n", qPrintable(err));
        return result;
    }
    const QString port = match.captured(1);

    std::vector<std::unique_ptr<QWebSocket>> sockets;
    std::vector<std::set<long long>> received(static_cast<std::size_t>(viewers));
    for (int k = 0; k < viewers; ++k) {
        auto socket = std::make_unique<QWebSocket>();
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [&received, k](const QString& text) {
            received[static_cast<std::size_t>(k)].insert(QJsonDocument::fromJson(text.toUtf8()).object().value("redraw").toInteger());
        });
        socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
        sockets.push_back(std::move(socket));
    }
    QTest::qWait(3000); // the search, the first cycles, every viewer connected
    for (auto& seen : received)
        seen.clear();
    const double cpuBefore = ProcessCpuSeconds(log.processId());
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(seconds * 1000);
    result.cpuShare = (ProcessCpuSeconds(log.processId()) - cpuBefore) / (static_cast<double>(clock.elapsed()) / 1000.0);
    result.residentKb = ResidentKb(log.processId());
    long long first = -1;
    long long last = -1;
    for (const auto& seen : received) {
        if (seen.empty())
            continue;
        first = first < 0 ? *seen.begin() : std::min(first, *seen.begin());
        last = std::max(last, *seen.rbegin());
    }
    if (viewers > 0 && last >= first && first >= 0) {
        result.redraws = last - first + 1;
        double sum = 0;
        for (const auto& seen : received) {
            const double share = static_cast<double>(seen.size()) / static_cast<double>(result.redraws);
            result.worstShare = std::min(result.worstShare, share);
            sum += share;
        }
        result.meanShare = sum / viewers;
    }
    sockets.clear();
    log.terminate();
    log.waitForFinished(5000);
    sim.terminate();
    sim.waitForFinished(5000);
    return result;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString here = QCoreApplication::applicationDirPath();
    const QString simulator = ArgumentAfter(arguments, "--sim", here + "/zorvel-scope-sim");
    const QString logTool = ArgumentAfter(arguments, "--log", here + "/zorvel-log");
    const int viewers = ArgumentAfter(arguments, "--viewers", "100").toInt();
    const int seconds = ArgumentAfter(arguments, "--seconds", "30").toInt();

    const RunResult alone = Run(simulator, logTool, 0, seconds);
    const RunResult watched = Run(simulator, logTool, viewers, seconds);
    std::printf("four simulated scopes, %d s each run\n", seconds);
    std::printf("no viewers:   CPU %.1f %% of a core, RSS %ld kB\n", alone.cpuShare * 100, alone.residentKb);
    std::printf("%d viewers:  CPU %.1f %% of a core, RSS %ld kB; redraws %lld; received per viewer: worst %.1f %%, mean %.1f %%\n",
                viewers, watched.cpuShare * 100, watched.residentKb, watched.redraws, watched.worstShare * 100,
                watched.meanShare * 100);
    std::printf("difference:   CPU %+.1f %% of a core, RSS %+ld kB\n", (watched.cpuShare - alone.cpuShare) * 100,
                watched.residentKb - alone.residentKb);
    return 0;
}
