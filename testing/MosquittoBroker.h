// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A real mosquitto broker on the loopback interface, started by a test on a free port: plain,
// with a password file (made by mosquitto_passwd), with TLS (a throw-away CA and server
// certificate made by openssl), with persistence; it can be stopped (SIGTERM, which saves
// its persistence) or killed, and started again on the same port.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <utility>

class MosquittoBroker {
public:
    struct Setup {
        bool persistence = false;
        QString user; // with a password: a password file holding this user
        QString password;
        bool tls = false; // serve TLS with a certificate of the folder's CA, for 127.0.0.1
        bool websocket = false;
    };

    static QString Program() {
        const QString found = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
        return found.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("mosquitto"),
                                                                {QStringLiteral("/usr/sbin")})
                               : found;
    }

    // A port of the loopback interface that nothing listens on now.
    static quint16 FreePort() {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return 0;
        return probe.serverPort();
    }

    MosquittoBroker() = default;
    explicit MosquittoBroker(Setup setup) : m_setup(std::move(setup)) {}
    ~MosquittoBroker() { Kill(); }
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    const QString& Folder() const { return m_folderPath; }
    quint16 Port() const { return m_port; }
    quint16 WebSocketPort() const { return m_wsPort; }
    QString CaFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }

    // Writes the configuration (and certificates, password file) once, then starts the broker
    // and waits until it listens; error says why it could not.
    bool Start(QString& error) {
        if (m_port == 0 && !Configure(error))
            return false;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setWorkingDirectory(m_folderPath);
        m_process.start(Program(), {QStringLiteral("-c"), m_dir.filePath(QStringLiteral("mosquitto.conf"))});
        if (!m_process.waitForStarted(5000)) {
            error = QStringLiteral("mosquitto does not start: %1").arg(m_process.errorString());
            return false;
        }
        for (int i = 0; i < 200; ++i) {
            if (Accepts(m_port))
                return true;
            if (m_process.state() != QProcess::Running)
                break;
            QThread::msleep(25);
        }
        error = QStringLiteral("mosquitto does not listen on %1: %2")
                    .arg(m_port)
                    .arg(QString::fromLocal8Bit(m_process.readAll()));
        Kill();
        return false;
    }

    // A clean stop: the broker saves its persistence first.
    void Stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            Kill();
    }

    void Kill() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool Running() const { return m_process.state() == QProcess::Running; }
    QString Output() { return QString::fromLocal8Bit(m_process.readAll()); }

    // Makes a CA (key and certificate) named name in the folder: name.pem, name.key.
    static bool MakeCa(const QString& folder, const QString& name, QString& error) {
        return Run(QStringLiteral("openssl"),
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=%1 test CA").arg(name),
                    QStringLiteral("-keyout"), folder + QStringLiteral("/%1.key").arg(name),
                    QStringLiteral("-out"), folder + QStringLiteral("/%1.pem").arg(name)},
                   folder, error);
    }

private:
    static bool Run(const QString& program, const QStringList& arguments, const QString& folder,
                    QString& error) {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            error = QStringLiteral("%1 %2 failed: %3")
                        .arg(program, arguments.join(QLatin1Char(' ')),
                             QString::fromLocal8Bit(process.readAll()));
            return false;
        }
        return true;
    }

    // A server certificate for 127.0.0.1 and localhost, signed by the CA "ca".
    bool MakeServerCertificate(QString& error) {
        const QString folder = m_folderPath;
        QFile extensions(m_dir.filePath(QStringLiteral("server.ext")));
        if (!extensions.open(QIODevice::WriteOnly) ||
            extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n") < 0) {
            error = QStringLiteral("cannot write %1").arg(extensions.fileName());
            return false;
        }
        extensions.close();
        return MakeCa(folder, QStringLiteral("ca"), error) &&
               Run(QStringLiteral("openssl"),
                   {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                    QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                    QStringLiteral("server.csr")},
                   folder, error) &&
               Run(QStringLiteral("openssl"),
                   {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                    QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                    QStringLiteral("server.ext"), QStringLiteral("-out"), QStringLiteral("server.pem")},
                   folder, error);
    }

public:
    // Runs the broker from the configuration text instead, which listens on port.
    bool UseConfig(const QString& text, quint16 port, QString& error) {
        m_folderPath = m_dir.path();
        m_port = port;
        QFile file(m_dir.filePath(QStringLiteral("mosquitto.conf")));
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) {
            error = QStringLiteral("cannot write %1").arg(file.fileName());
            return false;
        }
        return true;
    }

    // Runs the lab's configuration from docs/ (conf and acl) as it stands, its listeners moved to
    // free ports of 127.0.0.1 and its files into the folder: the password file holds bench1
    // (password pw1) and, with viewerLogin, viewer (vpw), with the ACL's viewer lines uncommented.
    bool UseLabConfig(const QString& confPath, const QString& aclPath, bool viewerLogin, QString& error) {
        QFile confFile(confPath);
        QFile aclSource(aclPath);
        if (!confFile.open(QIODevice::ReadOnly) || !aclSource.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read %1 or %2").arg(confPath, aclPath);
            return false;
        }
        QString conf = QString::fromUtf8(confFile.readAll());
        QByteArray acl = aclSource.readAll();
        const QByteArray viewerLines = "\n#user viewer\n#topic read lab/#\n";
        if (viewerLogin) {
            if (!acl.contains(viewerLines)) {
                error = QStringLiteral("%1 has no viewer lines to uncomment").arg(aclPath);
                return false;
            }
            acl.replace(viewerLines, "\nuser viewer\ntopic read lab/#\n");
        }
        QFile aclFile(m_dir.filePath(QStringLiteral("lab.acl")));
        if (!aclFile.open(QIODevice::WriteOnly) || aclFile.write(acl) != acl.size()) {
            error = QStringLiteral("cannot write %1").arg(aclFile.fileName());
            return false;
        }
        aclFile.close();
        const QString passwords = m_dir.filePath(QStringLiteral("lab.passwd"));
        if (!MakePasswordFile(passwords, QStringLiteral("bench1"), QStringLiteral("pw1"), error))
            return false;
        if (viewerLogin &&
            !Run(QStringLiteral("mosquitto_passwd"),
                 {QStringLiteral("-b"), passwords, QStringLiteral("viewer"), QStringLiteral("vpw")}, m_dir.path(),
                 error))
            return false;
        const quint16 port = FreePort();
        m_wsPort = FreePort();
        const std::pair<QString, QString> replacements[] = {
            {QStringLiteral("listener 1883"), QStringLiteral("listener %1 127.0.0.1").arg(port)},
            {QStringLiteral("listener 9001"), QStringLiteral("listener %1 127.0.0.1").arg(m_wsPort)},
            {QStringLiteral("/etc/mosquitto/lab.passwd"), passwords},
            {QStringLiteral("/etc/mosquitto/lab.acl"), aclFile.fileName()},
            {QStringLiteral("/var/lib/mosquitto/"), m_dir.path() + QLatin1Char('/')}};
        for (const auto& [from, to] : replacements) {
            if (!conf.contains(from)) {
                error = QStringLiteral("%1 has no \"%2\"").arg(confPath, from);
                return false;
            }
            conf.replace(from, to);
        }
        return UseConfig(conf + UserLine(), port, error);
    }

    // A password file at path holding user (made with mosquitto_passwd).
    static bool MakePasswordFile(const QString& path, const QString& user, const QString& password,
                                 QString& error) {
        return Run(QStringLiteral("mosquitto_passwd"),
                   {QStringLiteral("-c"), QStringLiteral("-b"), path, user, password}, QFileInfo(path).path(),
                   error);
    }

    // The line that keeps a broker started as root reading the test's folder.
    QString UserLine() const { return QStringLiteral("user %1\n").arg(QFileInfo(m_dir.path()).owner()); }

    // Writes the configuration, certificates and password file, and chooses the port, without
    // starting the broker.
    bool Configure(QString& error) {
        m_folderPath = m_dir.path();
        m_port = FreePort();
        QString conf = QStringLiteral("listener %1 127.0.0.1\n").arg(m_port);
        if (m_setup.tls) {
            if (!MakeServerCertificate(error))
                return false;
            conf += QStringLiteral("cafile %1\ncertfile %2\nkeyfile %3\n")
                        .arg(CaFile(), m_dir.filePath(QStringLiteral("server.pem")),
                             m_dir.filePath(QStringLiteral("server.key")));
        }
        if (m_setup.websocket) {
            m_wsPort = FreePort();
            conf += QStringLiteral("listener %1 127.0.0.1\nprotocol websockets\n").arg(m_wsPort);
        }
        if (!m_setup.user.isEmpty()) {
            const QString passwords = m_dir.filePath(QStringLiteral("passwords"));
            if (!MakePasswordFile(passwords, m_setup.user, m_setup.password, error))
                return false;
            conf += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwords);
        } else {
            conf += QStringLiteral("allow_anonymous true\n");
        }
        if (m_setup.persistence)
            conf += QStringLiteral("persistence true\npersistence_location %1/\nautosave_interval 1\n")
                        .arg(m_folderPath);
        // As root the broker would switch to the user "mosquitto", who cannot read the folder.
        conf += UserLine();
        conf += QStringLiteral("max_queued_messages 0\nlog_dest stdout\n");
        QFile file(m_dir.filePath(QStringLiteral("mosquitto.conf")));
        if (!file.open(QIODevice::WriteOnly) || file.write(conf.toUtf8()) < 0) {
            error = QStringLiteral("cannot write %1").arg(file.fileName());
            return false;
        }
        return true;
    }

private:
public:
    // Whether something listens on the port of 127.0.0.1.
    static bool Accepts(quint16 port) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        const bool up = socket.waitForConnected(200);
        socket.abort();
        return up;
    }

    Setup m_setup;
    QTemporaryDir m_dir;
    QString m_folderPath;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_wsPort = 0;
};
