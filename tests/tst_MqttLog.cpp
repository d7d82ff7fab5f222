// SPDX-License-Identifier: GPL-3.0-or-later
// zorvel-log --demo --mqtt end to end against a real mosquitto on 127.0.0.1: every CSV row has
// its message with equal values in order; a broker stopped and started again (with its
// persistence) loses nothing for a persistent subscriber; kill -9 leaves the status "offline";
// a wrong password and a wrong CA are told once while the CSV goes on; the lab's broker refusing
// an anonymous bench is told, and nothing counted as delivered; malformed options.

#include "testing/MosquittoBroker.h"
#include "testing/MqttSubscriber.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString LogProgram() { return QCoreApplication::applicationDirPath() + QStringLiteral("/zorvel-log"); }

// The rows of the CSV below its header, each split at its commas (the demo's names are empty).
std::vector<QStringList> Rows(const QString& path) {
    std::vector<QStringList> rows;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!lines[i].isEmpty())
            rows.push_back(QString::fromUtf8(lines[i]).split(QLatin1Char(',')));
    return rows;
}

// A measurement or gap message as the CSV row it stands for, numbers in the CSV's own text.
QStringList AsRow(const QString& topic, const QByteArray& payload) {
    const QJsonObject o = QJsonDocument::fromJson(payload).object();
    if (topic.endsWith(QLatin1String("/gap")))
        return {o.value("time_utc").toString(), "gap", "", "", "", "", "", "", "", ""};
    QStringList row{o.value("time_utc").toString(), QString::number(o.value("address").toInt(-1)),
                    o.value("name").toString(), o.value("time_base").toString(),
                    o.value("input_range").toString()};
    for (const char* key : {"T_s", "f_Hz", "Uavg_V", "Urms_V", "Upp_V"})
        row << (o.value(key).isNull() ? QString() : QString::number(o.value(key).toDouble(), 'g', 17));
    return row;
}

// The CSV's numbers read back and written as the messages' are compared.
QStringList Normalised(QStringList row) {
    for (int i = 5; i < row.size(); ++i)
        if (!row[i].isEmpty())
            row[i] = QString::number(row[i].toDouble(), 'g', 17);
    return row;
}

// The measurement and gap messages received, as rows, duplicates of QoS 1 redelivery dropped.
std::vector<QStringList> MessageRows(MqttSubscriber& subscriber, const QString& prefix) {
    std::vector<QStringList> rows;
    for (const MqttSubscriber::Message& m : subscriber.Messages()) {
        if (!m.topic.startsWith(prefix + "/scope/") && m.topic != prefix + "/gap")
            continue;
        if (!m.topic.endsWith(QLatin1String("/measurement")) && !m.topic.endsWith(QLatin1String("/gap")))
            continue;
        const QStringList row = AsRow(m.topic, m.payload);
        if (std::find(rows.begin(), rows.end(), row) == rows.end())
            rows.push_back(row);
    }
    return rows;
}

std::vector<QStringList> CsvRows(const QString& path) {
    std::vector<QStringList> rows;
    for (const QStringList& row : Rows(path))
        rows.push_back(Normalised(row));
    return rows;
}

// Waits until the subscriber receives a probe published on its topics, so nothing after it is missed.
bool Subscribed(MqttSubscriber& subscriber, quint16 port, const QString& topic,
                const QStringList& extra = {}) {
    for (int i = 0; i < 50; ++i) {
        QProcess::execute(
            QStandardPaths::findExecutable("mosquitto_pub"),
            QStringList{"-h", "127.0.0.1", "-p", QString::number(port), "-t", topic, "-m", "probe"} + extra);
        for (int j = 0; j < 10; ++j) {
            QTest::qWait(20);
            if (!subscriber.On(topic).empty())
                return true;
        }
    }
    return false;
}

QByteArray Retained(quint16 port, const QString& topic) {
    QProcess reader;
    reader.start(QStandardPaths::findExecutable("mosquitto_sub"),
                 {"-h", "127.0.0.1", "-p", QString::number(port), "-t", topic, "-C", "1", "-W", "5",
                  "--retained-only"});
    reader.waitForFinished(10000);
    return reader.readAllStandardOutput().trimmed();
}

// zorvel-log as a user runs it, with its error stream gathered.
class Logger {
public:
    void Start(const QStringList& arguments, const QString& password = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!password.isEmpty())
            environment.insert("ZORVEL_MQTT_PASSWORD", password);
        m_process.setProcessEnvironment(environment);
        m_process.start(LogProgram(), arguments);
        QVERIFY(m_process.waitForStarted(10000));
    }
    QString Err() {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }
    void Terminate() {
        m_process.terminate();
        QVERIFY(m_process.waitForFinished(20000));
        QVERIFY2(m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0, qPrintable(Err()));
    }
    QProcess& Process() { return m_process; }
    ~Logger() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
    QString m_err;
};

} // namespace

class TestMqttLog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (MosquittoBroker::Program().isEmpty() || QStandardPaths::findExecutable("mosquitto_sub").isEmpty())
            QSKIP("mosquitto and mosquitto-clients are not installed (scripts/setup.sh installs them)");
        QVERIFY(QFile::exists(LogProgram()));
        QVERIFY(m_dir.isValid());
    }

    // The broker stopped for about ten seconds of polling and started again: the persistent
    // subscriber has every row of the CSV, in order, with the same values; then SIGTERM leaves
    // "offline".
    void everyRowThroughABrokerRestart() {
        MosquittoBroker::Setup setup;
        setup.persistence = true;
        MosquittoBroker broker(setup);
        QString error;
        QVERIFY2(broker.Start(error), qPrintable(error));
        MqttSubscriber subscriber;
        QVERIFY(subscriber.Start(broker.Port(), "bench/#", "restart-reader"));
        QVERIFY(Subscribed(subscriber, broker.Port(), "bench/probe"));
        const QString csv = m_dir.filePath("restart.csv");
        Logger log;
        log.Start({"--demo", "--quiet", "--csv", csv, "--mqtt",
                   QStringLiteral("mqtt://127.0.0.1:%1/bench").arg(broker.Port())});
        QTRY_VERIFY_WITH_TIMEOUT(MessageRows(subscriber, "bench").size() >= 6, 20000);

        broker.Stop();
        const std::size_t rowsAtStop = Rows(csv).size();
        // About ten seconds of frames at the demo's 6.9 rows a second, all while the broker is away.
        QTRY_VERIFY_WITH_TIMEOUT(Rows(csv).size() >= rowsAtStop + 65, 30000);
        QVERIFY2(broker.Start(error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(MessageRows(subscriber, "bench").size() >= rowsAtStop + 65, 60000);
        log.Terminate();
        QTRY_COMPARE_WITH_TIMEOUT(MessageRows(subscriber, "bench"), CsvRows(csv), 20000);
        QCOMPARE(Retained(broker.Port(), "bench/status"), QByteArray("offline"));
        QVERIFY2(log.Err().contains("lost the broker"), qPrintable(log.Err()));
        QVERIFY2(log.Err().contains("dropped 0"), qPrintable(log.Err()));
    }

    // A killed logger cannot say goodbye: the broker publishes its last will.
    void killedLoggerReadsOffline() {
        MosquittoBroker broker;
        QString error;
        QVERIFY2(broker.Start(error), qPrintable(error));
        Logger log;
        log.Start(
            {"--demo", "--quiet", "--mqtt", QStringLiteral("mqtt://127.0.0.1:%1/killed").arg(broker.Port())});
        QTRY_COMPARE_WITH_TIMEOUT(Retained(broker.Port(), "killed/status"), QByteArray("online"), 20000);
        log.Process().kill();
        QVERIFY(log.Process().waitForFinished(5000));
        QTRY_COMPARE_WITH_TIMEOUT(Retained(broker.Port(), "killed/status"), QByteArray("offline"), 20000);
    }

    // A refused login or a CA that does not sign the broker's certificate: one clear message,
    // never the password, while the CSV grows.
    void refusedConnectionTold_data() {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << false << "refused the login: Not authorized (0x87)";
        QTest::newRow("wrong CA") << true << "certificate verify failed";
    }
    void refusedConnectionTold() {
        QFETCH(bool, tls);
        QFETCH(QString, message);
        MosquittoBroker::Setup setup;
        setup.tls = tls;
        setup.user = "bench";
        setup.password = "right-Pa55";
        MosquittoBroker broker(setup);
        QString error;
        QVERIFY2(broker.Start(error), qPrintable(error));
        QStringList arguments{
            "--demo",
            "--quiet",
            "--csv",
            m_dir.filePath(QTest::currentDataTag()) + ".csv",
            "--mqtt",
            QStringLiteral("%1://bench@127.0.0.1:%2/refused").arg(tls ? "mqtts" : "mqtt").arg(broker.Port())};
        QString password = "right-Pa55";
        if (tls) {
            QVERIFY2(MosquittoBroker::MakeCa(broker.Folder(), "other", error), qPrintable(error));
            arguments << "--mqtt-ca" << broker.Folder() + "/other.pem";
        } else {
            password = "wrong-Pa55";
        }
        Logger log;
        log.Start(arguments, password);
        QTRY_VERIFY_WITH_TIMEOUT(log.Err().contains(message), 20000);
        const QString csv = arguments[3];
        const std::size_t rows = Rows(csv).size();
        QTRY_VERIFY_WITH_TIMEOUT(Rows(csv).size() >= rows + 20, 30000); // and the tries go on meanwhile
        log.Terminate();
        QCOMPARE(log.Err().count(message), 1);
        QVERIFY(!log.Err().contains(password));
    }

    // The lab's broker from docs/ lets anonymous clients only read: an anonymous bench is told
    // once, with the broker's reason, that its messages were refused, and its summary counts none
    // of them as delivered.
    void anonymousBenchOnTheLabBroker() {
        MosquittoBroker broker;
        QString error;
        QVERIFY2(broker.UseLabConfig(ZORVEL_LAB_CONF, ZORVEL_LAB_ACL, false, error), qPrintable(error));
        QVERIFY2(broker.Start(error), qPrintable(error));
        Logger log;
        log.Start({"--demo", "--quiet", "--mqtt", QStringLiteral("mqtt://127.0.0.1:%1/lab/bench1").arg(broker.Port())});
        QTRY_VERIFY_WITH_TIMEOUT(log.Err().contains("refused a message"), 20000);
        QTest::qWait(1500); // a few more rows, refused too
        log.Terminate();
        QCOMPARE(log.Err().count("refused a message"), 1);
        QVERIFY2(log.Err().contains("Not authorized (0x87)"), qPrintable(log.Err()));
        const QRegularExpressionMatch summary =
            QRegularExpression("MQTT messages delivered 0, refused (\\d+), waiting 0, dropped 0").match(log.Err());
        QVERIFY2(summary.hasMatch() && summary.captured(1).toInt() > 0, qPrintable(log.Err()));
    }

    // TLS with the test's CA and the right password: the rows arrive.
    void tlsWithTheTestCa() {
        MosquittoBroker::Setup setup;
        setup.tls = true;
        setup.user = "bench";
        setup.password = "right-Pa55";
        MosquittoBroker broker(setup);
        QString error;
        QVERIFY2(broker.Start(error), qPrintable(error));
        const QStringList login{"-u", "bench", "-P", "right-Pa55", "--cafile", broker.CaFile()};
        MqttSubscriber subscriber;
        QVERIFY(subscriber.Start(broker.Port(), "secure/#", "tls-reader", login));
        QVERIFY(Subscribed(subscriber, broker.Port(), "secure/probe", login));
        Logger log;
        log.Start({"--demo", "--quiet", "--mqtt",
                   QStringLiteral("mqtts://bench@127.0.0.1:%1/secure").arg(broker.Port()), "--mqtt-ca",
                   broker.CaFile()},
                  "right-Pa55");
        QTRY_VERIFY_WITH_TIMEOUT(MessageRows(subscriber, "secure").size() >= 3, 20000);
        log.Terminate();
        QVERIFY2(!log.Err().contains("MQTT:"), qPrintable(log.Err()));
    }

    // The window publishes the same messages as its --log rows.
    void panelPublishesItsRows() {
        const QString panel = QCoreApplication::applicationDirPath() + "/zorvel-panel";
        if (!QFile::exists(panel))
            QSKIP("zorvel-panel is not built");
        MosquittoBroker broker;
        QString error;
        QVERIFY2(broker.Start(error), qPrintable(error));
        MqttSubscriber subscriber;
        QVERIFY(subscriber.Start(broker.Port(), "desk/#", "panel-reader"));
        QVERIFY(Subscribed(subscriber, broker.Port(), "desk/probe"));
        const QString csv = m_dir.filePath("panel.csv");
        QProcess window;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        window.setProcessEnvironment(environment);
        window.start(panel, {"--demo", "--log", csv, "--mqtt",
                             QStringLiteral("mqtt://127.0.0.1:%1/desk").arg(broker.Port())});
        QVERIFY(window.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(MessageRows(subscriber, "desk").size() >= 6, 30000);
        window.kill();
        window.waitForFinished(5000);
        const std::vector<QStringList> messages = MessageRows(subscriber, "desk");
        std::vector<QStringList> rows = CsvRows(csv);
        QVERIFY(rows.size() >= messages.size());
        rows.resize(messages.size());
        QCOMPARE(messages, rows);
        QTRY_COMPARE_WITH_TIMEOUT(Retained(broker.Port(), "desk/status"), QByteArray("offline"), 20000);
    }

    void malformedOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no prefix") << QStringList{"--mqtt", "mqtt://127.0.0.1"} << "needs a topic prefix";
        QTest::newRow("password in URL")
            << QStringList{"--mqtt", "mqtt://u:secret@h/p"} << "ZORVEL_MQTT_PASSWORD";
        QTest::newRow("queue") << QStringList{"--mqtt", "mqtt://h/p", "--mqtt-queue", "-5"}
                               << "--mqtt-queue wants";
        QTest::newRow("frames without broker")
            << QStringList{"--mqtt-frames", "--demo"} << "--mqtt-frames needs --mqtt URL";
    }
    void malformedOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QProcess log;
        log.start(LogProgram(), arguments);
        QVERIFY(log.waitForFinished(10000));
        QCOMPARE(log.exitCode(), 2);
        const QString err = QString::fromUtf8(log.readAllStandardError());
        QVERIFY2(err.startsWith("zorvel-log: --mqtt") && err.contains(message), qPrintable(err));
        QVERIFY(!err.contains("secret"));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestMqttLog)
#include "tst_MqttLog.moc"
