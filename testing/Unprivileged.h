// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Checks that depend on file permissions mean nothing to the superuser, whom no permission
// stops, and the CI runs as root. Such a test function begins with ZORVEL_RUN_UNPRIVILEGED():
// under root it runs itself again in a child process of this test program as the user "nobody"
// (through setpriv) and takes that run's verdict; under any other user it simply goes on.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <pwd.h>
#include <unistd.h>

struct UnprivilegedRun {
    bool started = false; // false: privileges could not be dropped, and why says so
    bool passed = false;
    QString why;
    QString output;
};

// Runs the current test function (and data row) of this program as "nobody".
inline UnprivilegedRun RunCurrentTestAsNobody() {
    UnprivilegedRun run;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    const passwd* nobody = ::getpwnam("nobody");
    if (setpriv.isEmpty() || nobody == nullptr) {
        run.why = QStringLiteral("running as the superuser, whom permissions do not stop, and %1 to drop to")
                      .arg(setpriv.isEmpty() ? QStringLiteral("setpriv is missing") : QStringLiteral("there is no user nobody"));
        return run;
    }
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag() != nullptr)
        function += QLatin1Char(':') + QString::fromLatin1(QTest::currentDataTag());
    // The build folder may be closed to other users (a checkout under /root): nobody runs a copy
    // of this program from a folder it may enter.
    QTemporaryDir copyFolder(QStringLiteral("/tmp/zorvel-unprivileged-XXXXXX"));
    const QString program = copyFolder.filePath(QStringLiteral("test"));
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                      QFile::ReadOther | QFile::ExeOther;
    if (!copyFolder.isValid() || !QFile::copy(QCoreApplication::applicationFilePath(), program) ||
        !QFile::setPermissions(copyFolder.path(), open) || !QFile::setPermissions(program, open)) {
        run.why = QStringLiteral("running as the superuser and could not copy this program for nobody to run");
        return run;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(setpriv, {QStringLiteral("--reuid=%1").arg(nobody->pw_uid), QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                          QStringLiteral("--clear-groups"), QStringLiteral("--"),
                          program, function});
    const bool finished = child.waitForFinished(60000);
    run.output = QString::fromLocal8Bit(child.readAll());
    // setpriv reports a program it cannot run (a build folder closed to other users) with 126 or 127.
    if (!finished || child.exitStatus() != QProcess::NormalExit || child.exitCode() == 126 || child.exitCode() == 127) {
        run.why = QStringLiteral("running as the superuser and could not run this check as nobody: %1").arg(run.output.trimmed());
        return run;
    }
    run.started = true;
    // The function itself must have passed, not been skipped there too.
    const QString passed = QStringLiteral("::%1(").arg(QString::fromLatin1(QTest::currentTestFunction()));
    const QStringList lines = run.output.split(QLatin1Char('\n'));
    run.passed = child.exitCode() == 0 && std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
                     return line.startsWith(QLatin1String("PASS")) && line.contains(passed);
                 });
    return run;
}

#define ZORVEL_RUN_UNPRIVILEGED()                                                                                      \
    do {                                                                                                               \
        if (::geteuid() == 0) {                                                                                        \
            const UnprivilegedRun run = RunCurrentTestAsNobody();                                                      \
            if (!run.started)                                                                                          \
                QSKIP(qPrintable(run.why));                                                                            \
            qInfo("as nobody:\n%s", qPrintable(run.output.trimmed()));                                                 \
            QVERIFY2(run.passed, "the check failed when run as nobody");                                               \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)
