// SPDX-License-Identifier: GPL-3.0-or-later
// Not a Google Benchmark: writes a measurement log of four scopes, then times zorvel-sig plot on
// it in its own process and follows its peak resident memory. A month of logging is about 23
// million rows (2.6 GB); run with --rows to choose the size and scale the figures from there.
//   bench_Plot [--rows N] [--out DIR] [--keep]
#include "bench/BenchProcesses.h"
#include "panel/MeasurementRow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

constexpr std::int64_t kStart = 1797328800000; // 2026-12-15T10:00:00.000Z
constexpr std::int64_t kRowStepMs = 113;       // four scopes polled in turn: 23 million rows a month
constexpr qint64 kMonthRows = 23000000;

// Writes rows in the logger's format: noisy values, a spike now and then, a gap row every
// 200000 rows. Returns the bytes written, 0 on failure.
qint64 WriteLog(const QString& path, qint64 rows) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 0.01);
    const std::array<double, kAddressCount> frequencies = {443.89, 250.4, 1000, 700.2};
    std::string text = std::string(kMeasurementHeader) + '\n';
    for (qint64 row = 0; row < rows; ++row) {
        const std::int64_t t = kStart + row * kRowStepMs;
        if (row % 200000 == 199999) {
            text += GapRow(t);
            continue;
        }
        const auto address = static_cast<std::size_t>(row % kAddressCount);
        const double f = frequencies[address] * (1 + noise(random)) * (row % 1000003 == 0 ? 3 : 1);
        text += UtcTimeText(t) + ',' + std::to_string(address) + ",Scope,1ms,5V," + CsvNumber(1 / f) + ',' +
                CsvNumber(f) + ',' + CsvNumber(0.5 + noise(random)) + ',' + CsvNumber(5.6 + noise(random)) + ',' +
                CsvNumber(15.9 + noise(random)) + '\n';
        if (text.size() > (1 << 22)) {
            if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
                return 0;
            text.clear();
        }
    }
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
        return 0;
    file.close();
    return QFileInfo(path).size();
}

// The peak resident memory of a running process so far, in kB, from /proc; 0 when it is gone.
qint64 PeakResidentKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qint64 rows = ArgumentAfter(arguments, QStringLiteral("--rows"), QStringLiteral("2000000")).toLongLong();
    QTemporaryDir temporary;
    const QString folder = ArgumentAfter(arguments, QStringLiteral("--out"), temporary.path());
    temporary.setAutoRemove(!arguments.contains(QStringLiteral("--keep")));
    const QString csv = folder + QStringLiteral("/month.csv");
    const QString png = folder + QStringLiteral("/month.png");

    QElapsedTimer clock;
    clock.start();
    const qint64 bytes = WriteLog(csv, rows);
    if (bytes == 0) {
        std::fprintf(stderr, "bench_Plot: cannot write %s\n", qPrintable(csv));
        return 1;
    }
    std::printf("wrote %lld rows, %.1f MB in %.1f s\n", static_cast<long long>(rows), static_cast<double>(bytes) / 1e6,
                static_cast<double>(clock.elapsed()) / 1000);
    std::fflush(stdout);

    QProcess plot;
    plot.setProcessChannelMode(QProcess::ForwardedChannels);
    clock.restart();
    plot.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zorvel-sig"),
               {QStringLiteral("plot"), csv, QStringLiteral("--out"), png});
    if (!plot.waitForStarted()) {
        std::fprintf(stderr, "bench_Plot: zorvel-sig does not start\n");
        return 1;
    }
    qint64 peakKb = 0;
    while (!plot.waitForFinished(20))
        peakKb = std::max(peakKb, PeakResidentKb(plot.processId()));
    const double seconds = static_cast<double>(clock.elapsed()) / 1000;
    const double monthScale = static_cast<double>(kMonthRows) / static_cast<double>(rows);
    std::printf("zorvel-sig plot: exit %d, %.2f s, %.0f MB/s, %.0f k rows/s, peak resident %.1f MB\n", plot.exitCode(),
                seconds, static_cast<double>(bytes) / 1e6 / seconds, static_cast<double>(rows) / 1e3 / seconds,
                static_cast<double>(peakKb) / 1024);
    std::printf("a month (23 M rows, %.1f GB) at this rate: %.0f s\n", static_cast<double>(bytes) * monthScale / 1e9,
                seconds * monthScale);
    return plot.exitCode() == 0 ? 0 : 1;
}
