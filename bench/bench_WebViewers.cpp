// SPDX-License-Identifier: GPL-3.0-or-later
// zorvel-log with and without --serve, and with viewers on /live: the share of redraws each
// viewer receives, and the CPU and resident memory of the polling process.
//   bench_WebViewers [--sim PATH] [--log PATH] [--viewers N] [--seconds S] [--demo]
// Against four simulated scopes of zorvel-scope-sim: --serve without viewers, then with N.
// With --demo, zorvel-log --demo alone, with --serve and no viewer, and with N viewers: what
// serving costs when nobody watches (give another build's zorvel-log with --log to compare).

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

struct RunResult {
    bool ran = false;
    double cpuShare = 0;   // of one core
    long residentKb = 0;   // at the end
    long peakKb = 0;       // the most it was resident
    double worstShare = 1; // the fewest redraws any viewer received, as a share of the redraws made
    double meanShare = 1;
    long long redraws = 0;
};

// The port of "viewing: http://127.0.0.1:PORT/" on the program's error stream; empty when it
// does not come.
QString ServingPort(QProcess& log) {
    QString err;
    const QRegularExpression viewing(QStringLiteral("viewing: http://127.0.0.1:(\\d+)/"));
    QRegularExpressionMatch match;
    if (!QTest::qWaitFor([&] {
            err += QString::fromUtf8(log.readAllStandardError());
            match = viewing.match(err);
            return match.hasMatch();
        }, 10000)) {
        std::fprintf(stderr, "zorvel-log did not start serving: %s\n", qPrintable(err));
        return {};
    }
    return match.captured(1);
}

// zorvel-log with source (its scopes' options), serving when asked, with viewers on /live.
RunResult Run(const QString& logTool, const QStringList& source, bool serve, int viewers, int seconds) {
    RunResult result;
    QProcess log;
    QStringList arguments = source;
    arguments << "--quiet";
    if (serve)
        arguments << "--serve" << "127.0.0.1:0";
    log.start(logTool, arguments);
    if (!log.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(logTool));
        return result;
    }
    const QString port = serve ? ServingPort(log) : QString();
    if (serve && port.isEmpty())
        return result;

    std::vector<std::unique_ptr<QWebSocket>> sockets;
    std::vector<std::set<long long>> received(static_cast<std::size_t>(viewers));
    for (int k = 0; serve && k < viewers; ++k) {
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
    result.peakKb = StatusKb(log.processId(), "VmHWM:");
    result.ran = log.state() == QProcess::Running;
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
    return result;
}

void Print(const char* what, const RunResult& run) {
    if (!run.ran) {
        std::printf("%-22s did not run to the end\n", what);
        return;
    }
    std::printf("%-22s CPU %5.2f %% of a core, RSS %6ld kB, peak RSS %6ld kB", what, run.cpuShare * 100,
                run.residentKb, run.peakKb);
    if (run.redraws > 0)
        std::printf("; redraws %lld, received per viewer: worst %.1f %%, mean %.1f %%", run.redraws,
                    run.worstShare * 100, run.meanShare * 100);
    std::printf("\n");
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
    const QByteArray viewersText = QByteArray::number(viewers) + " viewers:";

    if (arguments.contains(QStringLiteral("--demo"))) {
        const QStringList demo{"--demo"};
        std::printf("%s --demo, %d s each run\n", qPrintable(logTool), seconds);
        Print("without --serve:", Run(logTool, demo, false, 0, seconds));
        Print("--serve, no viewer:", Run(logTool, demo, true, 0, seconds));
        Print(("--serve, " + viewersText).constData(), Run(logTool, demo, true, viewers, seconds));
        return 0;
    }

    // Each run with scopes of its own, as a bench that has just been switched on.
    const auto withScopes = [&](int runViewers) {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("scope"));
        QProcess sim;
        if (!StartSimulatedScopes(sim, simulator, link, 4))
            return RunResult{};
        const RunResult result = Run(logTool, {"--port", link}, true, runViewers, seconds);
        sim.terminate();
        sim.waitForFinished(5000);
        return result;
    };
    const RunResult alone = withScopes(0);
    const RunResult watched = withScopes(viewers);
    std::printf("four simulated scopes, %d s each run\n", seconds);
    Print("no viewers:", alone);
    Print(viewersText.constData(), watched);
    std::printf("difference:            CPU %+.2f %% of a core, RSS %+ld kB\n", (watched.cpuShare - alone.cpuShare) * 100,
                watched.residentKb - alone.residentKb);
    return 0;
}
