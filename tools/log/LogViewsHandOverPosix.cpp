// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/log/LogViews.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

BenchViewsMaker LogViewsMaker() { return {}; }

// The program with the views sits at a fixed place relative to this one, in the build tree as
// installed; argv goes over unchanged, so it parses the very options this one did.
bool HandOverForViews(const BenchOptions& options, char* argv[], QString& error) {
    if (!AsksForNetworkViews(options))
        return true;
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/" ZORVEL_LOG_VIEWS_PATH);
    const QByteArray file = QFile::encodeName(path);
    ::execv(file.constData(), argv);
    error = QStringLiteral("cannot start %1 for --serve and --mqtt: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}
