// SPDX-License-Identifier: GPL-3.0-or-later
// zorvel-log with every door open and every outsider at it at once: a viewer that pings and never
// reads, one that announces a message of 1000 MB, slow connections that trickle a byte now and
// then, a token holder that selects ten times a second, a CSV into a FIFO nobody reads, and a
// broker that pushes QoS 2 messages of a megabyte it never releases. The polling goes on, a
// viewer is still served, memory stays within 20 MB of the quiet bench, and SIGTERM ends it
// within a second.
#include "testing/FakeMqttBroker.h"
#include "testing/RawWebSocket.h"

#include <QtTest>
#include <QWebSocket>

#include <memory>
#include <vector>

namespace {

constexpr int kSlowConnections = 120;
constexpr int kAttackMs = 8000;
// AddressSanitizer keeps freed memory in quarantine, so under it the figure says only that no
// outsider's gigabytes are held.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kMemoryAllowanceKb = 100 * 1024;
#else
constexpr qint64 kMemoryAllowanceKb = 20 * 1024;
#endif

qint64 ResidentKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

// One GET on a connection of its own; the status line's code, or 0.
int StatusOf(quint16 port, const QByteArray& path) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000))
        return 0;
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return answer.contains("\r\n") || socket.state() != QAbstractSocket::ConnectedState;
        },
        5000);
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

} // namespace

class TestHostilePeers : public QObject {
    Q_OBJECT

private slots:
    void everyOutsiderAtOnce();
};

void TestHostilePeers::everyOutsiderAtOnce() {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/zorvel-log");
    if (!QFile::exists(program))
        QSKIP("zorvel-log is not built");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("rows.fifo"));
    if (QProcess::execute(QStringLiteral("mkfifo"), {fifo}) != 0)
        QSKIP("mkfifo is not available");
    const QString frames = dir.filePath(QStringLiteral("frames.zfc"));

    bool attacking = false;
    FakeMqttBroker::Setup setup;
    setup.flood = true;
    setup.mayFlood = [&attacking] { return attacking; };
    FakeMqttBroker broker(setup);
    QString error;
    QVERIFY2(broker.Start(error), qPrintable(error));

    QProcess log;
    log.start(program, {QStringLiteral("--demo"), QStringLiteral("--serve"), QStringLiteral("127.0.0.1:0"),
                        QStringLiteral("--csv"), fifo, QStringLiteral("--frames"), frames, QStringLiteral("--mqtt"),
                        QStringLiteral("mqtt://127.0.0.1:%1/hostile").arg(broker.Port()), QStringLiteral("--seconds"),
                        QStringLiteral("120")});
    QVERIFY(log.waitForStarted(5000));
    QString err;
    const auto errText = [&] { return err += QString::fromUtf8(log.readAllStandardError()); };
    const QRegularExpression control(QStringLiteral("control: http://127\\.0\\.0\\.1:(\\d+)/#token=([0-9a-f]+)"));
    QTRY_VERIFY_WITH_TIMEOUT(control.match(errText()).hasMatch(), 10000);
    const QRegularExpressionMatch said = control.match(err);
    const auto port = static_cast<quint16>(said.captured(1).toUInt());
    const QString token = said.captured(2);

    // The quiet bench: polling under way, nobody at its doors.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(frames).size() > 10 * 544, 20000);
    QTest::qWait(1000);
    const qint64 quietKb = ResidentKb(log.processId());
    QVERIFY(quietKb > 0);

    attacking = true;
    QTcpSocket pinger;
    pinger.setReadBufferSize(4096);
    QVERIFY(OpenRawLive(pinger, port));
    const QByteArray pings = ClientFrame(0x9, true, QByteArray(125, 'p')).repeated(200);
    QTcpSocket bigMessage;
    QVERIFY(OpenRawLive(bigMessage, port));
    bigMessage.write(ClientFrame(0x1, true, QByteArray(1024 * 1024, 'x'), 1000LL * 1024 * 1024));
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < kSlowConnections; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        slow.push_back(std::move(socket));
    }
    const QByteArray trickle = "GET /state.json HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    QWebSocket holder;
    holder.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
    QTRY_VERIFY_WITH_TIMEOUT(holder.state() == QAbstractSocket::ConnectedState, 5000);

    const qint64 framesBefore = QFileInfo(frames).size();
    qint64 mostKb = quietKb;
    int viewerAnswers = 0;
    int viewerTries = 0;
    QElapsedTimer clock;
    clock.start();
    for (int step = 0; clock.elapsed() < kAttackMs; ++step) {
        if (pinger.state() == QAbstractSocket::ConnectedState) {
            pinger.write(pings);
            pinger.flush();
        }
        if (bigMessage.state() == QAbstractSocket::ConnectedState)
            bigMessage.write(QByteArray(256 * 1024, 'x'));
        // One byte on each slow connection every two seconds, never finishing a request.
        if (step % 20 == 0) {
            const auto at = static_cast<qsizetype>((step / 20) % trickle.size());
            for (const auto& socket : slow)
                if (socket->state() == QAbstractSocket::ConnectedState)
                    socket->write(trickle.mid(at, 1));
        }
        holder.sendTextMessage(QStringLiteral("{\"token\": \"%1\", \"select\": %2}").arg(token).arg(step % 2 == 0 ? 1 : 0));
        if (step % 10 == 5) {
            ++viewerTries;
            viewerAnswers += StatusOf(port, "/state.json") == 200 ? 1 : 0;
        }
        mostKb = std::max(mostKb, ResidentKb(log.processId()));
        QTest::qWait(100);
    }
    const qint64 framesDuring = QFileInfo(frames).size() - framesBefore;
    errText();
    qInfo("%lld kB resident quiet, %lld kB at most under attack; %lld frames; a viewer answered %d times of %d",
          quietKb, mostKb, framesDuring / 544, viewerAnswers, viewerTries);

    // The demo's three scopes give about six frames a second; half of that is still polling on.
    QVERIFY2(framesDuring >= 544 * 25, qPrintable(QStringLiteral("%1 frame bytes in %2 ms; %3")
                                                      .arg(framesDuring)
                                                      .arg(kAttackMs)
                                                      .arg(err)));
    QVERIFY2(viewerAnswers * 2 >= viewerTries,
             qPrintable(QStringLiteral("a viewer was answered %1 times of %2").arg(viewerAnswers).arg(viewerTries)));
    QVERIFY2(mostKb - quietKb <= kMemoryAllowanceKb,
             qPrintable(QStringLiteral("%1 kB quiet, %2 kB at most under attack").arg(quietKb).arg(mostKb)));
    QVERIFY(broker.Flooded() > 0);

    log.terminate();
    QTRY_VERIFY_WITH_TIMEOUT(log.state() == QProcess::NotRunning, 1000);
    QCOMPARE(log.exitStatus(), QProcess::NormalExit);
    QCOMPARE(log.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestHostilePeers)
#include "tst_HostilePeers.moc"
