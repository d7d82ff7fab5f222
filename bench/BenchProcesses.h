// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the whole-process benchmarks share: their options, the simulated scopes in a process of
// their own, and the CPU time of another process.

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cstdio>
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
