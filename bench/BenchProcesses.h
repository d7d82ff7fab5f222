// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the whole-process benchmarks share: their options, the simulated scopes in a process of
// their own, and the CPU time of another process.

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <array>
#include <cstdio>
#include <vector>
#include <unistd.h>

// The argument after name, or fallback.
inline QString ArgumentAfter(const QStringList& arguments, const QString& name, const QString& fallback) {
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : fallback;
}

// Starts zorvel-scope-sim with scopes 0 .. scopes-1 on link and waits for the link to appear;
// false (and a message) when the simulator does not start.
inline bool StartSimulatedScopes(QProcess& sim, const QString& simulator, const QString& link, int scopes) {
    QStringList simArguments{"--link", link};
    const char* shapes[] = {"sine:440:8", "square:250:5:1", "triangle:700:12", "sawtooth:100:3"};
    for (int a = 0; a < scopes; ++a)
        simArguments << "--scope" << QStringLiteral("%1:%2").arg(a).arg(shapes[a]);
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(simulator, simArguments);
    if (!sim.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(simulator));
        return false;
    }
    for (int i = 0; i < 100 && !QFileInfo::exists(link); ++i)
        QThread::msleep(20);
    return true;
}

// User plus system CPU seconds of a running process so far, from /proc; 0 when it is gone.
inline double ProcessCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A kB figure of /proc/PID/status (of this process without a pid), as "VmRSS:"; 0 when it is gone.
inline long StatusKb(qint64 pid, const QByteArray& field) {
    QFile status(pid < 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

// VmRSS of a running process in kB (of this one without a pid); 0 when it is gone.
inline long ResidentKb(qint64 pid = -1) { return StatusKb(pid, "VmRSS:"); }

// The times (ms) of a measurement CSV's rows for addresses 0..3, leaving out the rows of the
// first skipMs (the search).
inline std::array<std::vector<qint64>, 4> RowTimesByAddress(const QString& csv, qint64 skipMs) {
    std::array<std::vector<qint64>, 4> times;
    QFile rows(csv);
    if (!rows.open(QIODevice::ReadOnly))
        return times;
    qint64 first = -1;
    for (const QByteArray& line : rows.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        bool isAddress = false;
        const int address = fields.value(1).toInt(&isAddress);
        if (!isAddress || address < 0 || address > 3)
            continue;
        const qint64 ms = QDateTime::fromString(QString::fromLatin1(fields[0]), Qt::ISODateWithMs).toMSecsSinceEpoch();
        if (first < 0)
            first = ms;
        if (ms - first > skipMs)
            times[static_cast<std::size_t>(address)].push_back(ms);
    }
    return times;
}

// Frames per second between the first and the last of times; 0 for fewer than two.
inline double RateOf(const std::vector<qint64>& times) {
    return times.size() < 2 ? 0.0
                            : static_cast<double>(times.size() - 1) * 1000.0 /
                                  static_cast<double>(times.back() - times.front());
}
