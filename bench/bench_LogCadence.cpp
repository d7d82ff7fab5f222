// SPDX-License-Identifier: GPL-3.0-or-later
// zorvel-log against simulated scopes in a separate process: frames per second per scope against
// the designed cycle (from the rows it writes), its CPU time and its resident memory over the run.
//   bench_LogCadence [--sim PATH] [--log PATH] [--scopes N] [--seconds S]

#include "bench/BenchProcesses.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <array>
#include <cstdio>
#include <unistd.h>
#include <vector>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString bin = QCoreApplication::applicationDirPath();
    const QString simulator = ArgumentAfter(arguments, "--sim", bin + "/zorvel-scope-sim");
    const QString logger = ArgumentAfter(arguments, "--log", bin + "/zorvel-log");
    // toInt gives 0 for a missing number, so qBound maps it to 1; --scopes 9 becomes 4, matching
    // the four addresses RowTimesByAddress reports.
    const int scopes = qBound(1, ArgumentAfter(arguments, "--scopes", "4").toInt(), 4);
    // Anything under 10, including text that does not parse, becomes 10 seconds.
    const int seconds = qMax(10, ArgumentAfter(arguments, "--seconds", "60").toInt());

    QTemporaryDir folder;
    const QString link = folder.filePath("scope");
    const QString csv = folder.filePath("rows.csv");
    QProcess sim;
    if (!StartSimulatedScopes(sim, simulator, link, scopes))
        return 1;

    QProcess log;
    log.setProcessChannelMode(QProcess::ForwardedChannels);
    log.start(logger, {"--port", link, "--csv", csv, "--quiet"});
    if (!log.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(logger));
        return 1;
    }
    const qint64 pid = log.processId();
    // The search takes 25 ms + 4 x 1000 ms; measure the steady polling after it.
    QThread::msleep(4500);
    // The CPU baseline is taken after the search, so the CPU figure covers the steady polling
    // only.
    const double cpuAtStart = ProcessCpuSeconds(pid);
    QElapsedTimer clock;
    clock.start();
    std::vector<long> resident;
    while (clock.elapsed() < seconds * 1000LL) {
        resident.push_back(ResidentKb(pid));
        // Samples memory every 5 s, and the last sleep is cut to what remains plus 1 ms; with 12
        // s, samples come at about 0, 5 and 10 s, then a sleep of 2001 ms ends the loop.
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(5000, seconds * 1000LL - clock.elapsed() + 1)));
    }
    const double elapsed = static_cast<double>(clock.elapsed()) / 1000.0;
    const double cpu = ProcessCpuSeconds(pid) - cpuAtStart;
    // The sample after the loop guarantees at least two entries, so front, back and minmax_element
    // below always have values.
    resident.push_back(ResidentKb(pid));
    // Both processes are stopped before the CSV is read, so the file no longer grows while its
    // rows are counted.
    log.terminate();
    log.waitForFinished(5000);
    sim.terminate();
    sim.waitForFinished(3000);

    // Frames per scope from the rows' times, leaving out the search.
    const auto times = RowTimesByAddress(csv, 4500);
    // Each scope takes 100 ms of the cycle plus 50 ms more: four scopes give 450 ms, or 2.222
    // frames/s, and one scope gives 150 ms, or 6.667 frames/s.
    const double cycleSeconds = (scopes * 100 + 50) / 1000.0;
    const double designed = 1.0 / cycleSeconds;
    std::printf("zorvel-log, scopes %d, %.1f s measured, designed cadence %.3f frames/s per scope (cycle %.0f ms)\n",
                scopes, elapsed, designed, cycleSeconds * 1000);
    // Starts far above any ratio, so the first scope's ratio always replaces it.
    double worst = 1e9;
    for (int a = 0; a < scopes; ++a) {
        const auto& t = times[static_cast<std::size_t>(a)];
        const double rate = RateOf(t);
        worst = std::min(worst, rate / designed);
        std::printf("  address %d: %zu frames, %.3f frames/s, %.1f%% of designed\n", a, t.size(), rate,
                    100.0 * rate / designed);
    }
    // Normalises CPU to a minute; 0.6 s of CPU over 60 s prints 0.60 s per minute and 1.00% of one
    // core.
    std::printf("  CPU %.2f s per minute (%.2f%% of one core)\n", cpu * 60 / elapsed, 100.0 * cpu / elapsed);
    const auto [low, high] = std::minmax_element(resident.begin(), resident.end());
    std::printf("  resident memory %.1f MB at the start, %.1f MB at the end, %.1f..%.1f MB over the run\n",
                static_cast<double>(resident.front()) / 1024.0, static_cast<double>(resident.back()) / 1024.0,
                static_cast<double>(*low) / 1024.0, static_cast<double>(*high) / 1024.0);
    std::printf("  worst cadence %.1f%%\n", 100.0 * worst);
    return 0;
}
