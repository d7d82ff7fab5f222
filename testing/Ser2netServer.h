// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A real ser2net on the loopback interface, configured from the recipe in docs/ser2net.yaml
// with the device and the ports replaced: the raw connection and the RFC 2217 connection both
// bridge to one device (a pseudo-terminal of the test).

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#ifndef ZORVEL_SER2NET_RECIPE
#error "ZORVEL_SER2NET_RECIPE must name docs/ser2net.yaml"
#endif

class Ser2netServer {
public:
    enum class Mode { Raw, Rfc2217 };

    static QString Program() { return QStandardPaths::findExecutable(QStringLiteral("ser2net")); }

    ~Ser2netServer() { Kill(); }

    // Writes the configuration for device and starts the server; error says why it could not.
    bool Start(const QString& device, QString& error) {
        if (m_rawPort == 0) {
            m_rawPort = FreePort();
            m_telnetPort = FreePort();
        }
        QFile recipe(QStringLiteral(ZORVEL_SER2NET_RECIPE));
        if (!recipe.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read the recipe %1").arg(recipe.fileName());
            return false;
        }
        QString text = QString::fromUtf8(recipe.readAll());
        const auto replace = [&](const QString& from, const QString& to) {
            if (!text.contains(from))
                return false;
            text.replace(from, to);
            return true;
        };
        // Only the loopback interface is ever used.
        if (!replace(QStringLiteral("tcp,3333"), QStringLiteral("tcp,127.0.0.1,%1").arg(m_rawPort)) ||
            !replace(QStringLiteral("tcp,3334"), QStringLiteral("tcp,127.0.0.1,%1").arg(m_telnetPort)) ||
            !replace(QStringLiteral("/dev/ttyUSB0"), device)) {
            error = QStringLiteral("the recipe no longer has the ports 3333, 3334 and the device /dev/ttyUSB0");
            return false;
        }
        QFile config(m_folder.filePath(QStringLiteral("ser2net.yaml")));
        if (!config.open(QIODevice::WriteOnly) || config.write(text.toUtf8()) < 0) {
            error = QStringLiteral("cannot write %1").arg(config.fileName());
            return false;
        }
        config.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // -n: stay in the foreground; -u: no UUCP lock files.
        m_process.start(Program(), {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config.fileName()});
        if (!m_process.waitForStarted(5000)) {
            error = QStringLiteral("ser2net does not start: %1").arg(m_process.errorString());
            return false;
        }
        for (int i = 0; i < 100; ++i) {
            if (Accepts(m_rawPort) && Accepts(m_telnetPort))
                return true;
            if (m_process.state() != QProcess::Running)
                break;
            QThread::msleep(50);
        }
        error = QStringLiteral("ser2net does not listen: %1").arg(QString::fromLocal8Bit(m_process.readAll()));
        Kill();
        return false;
    }

    // Ends the server at once, as a crash or a power cut would.
    void Kill() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    QString Url(Mode mode) const {
        return mode == Mode::Raw ? QStringLiteral("tcp://127.0.0.1:%1").arg(m_rawPort)
                                 : QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_telnetPort);
    }
    QString Output() { return QString::fromLocal8Bit(m_process.readAll()); }
    qint64 ProcessId() const { return m_process.processId(); }
    // Ends the server as an operator would (SIGTERM), waiting until it is gone.
    void Stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            Kill();
    }

private:
    // A port of the loopback interface that nothing listens on now.
    static quint16 FreePort() {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return 0;
        return probe.serverPort();
    }

    // Whether something listens on the port, read from the kernel's socket table: a trial
    // connection would make the server open the device and could disturb the next client.
    static bool Accepts(quint16 port) {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        const QString local = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 3 && QString::fromLatin1(fields[1]).endsWith(local) && fields[3] == "0A")
                return true;
        }
        return false;
    }

    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_rawPort = 0;
    quint16 m_telnetPort = 0;
};
