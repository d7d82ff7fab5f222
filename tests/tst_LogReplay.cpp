// SPDX-License-Identifier: GPL-3.0-or-later
// zorvel-log --replay end to end: a capture recorded from the simulated scopes, played back
// through a pseudo-terminal into a second run, gives the same measurements row for row and the
// same frames byte for byte; unusable capture files and options are refused with a message.

#include "storage/FrameCapture.h"
#include "testing/FileFixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    bool finished = false;
    int exitCode = -1;
    QString err;
};

// zorvel-log of this build with arguments, until it ends by itself or the deadline passes.
Run RunLog(const QStringList& arguments, int deadlineMs) {
    QProcess process;
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zorvel-log"), arguments);
    Run run;
    run.finished = process.waitForStarted(10000) && process.waitForFinished(deadlineMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.exitCode = process.exitCode();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The CSV's rows below the header without their first field, the time the row was written.
QStringList RowsWithoutTime(const QString& path) {
    QStringList rows;
    const QList<QByteArray> lines = ReadAll(path).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QString line = QString::fromUtf8(lines[i]);
        rows << line.mid(line.indexOf(QLatin1Char(',')) + 1);
    }
    return rows;
}

// Every frame of a capture file with its address, in the file's order.
std::vector<std::pair<int, ChannelRecord>> Frames(const QString& path) {
    std::vector<std::pair<int, ChannelRecord>> frames;
    CaptureReader reader;
    if (!reader.Open(path).Ok())
        return frames;
    for (std::size_t i = 0; i < reader.Frames().size(); ++i)
        frames.emplace_back(reader.Frames()[i].address, reader.Record(i));
    return frames;
}

} // namespace

class TestLogReplay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void replayGivesTheRecordedRowsAndFrames();
    void everySpeedGivesTheRecording_data();
    void everySpeedGivesTheRecording();
    void refusesWhatCannotBeReplayed_data();
    void refusesWhatCannotBeReplayed();

private:
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    // A capture recorded by zorvel-log from a zorvel-scope-sim process, made once.
    QString SimulatorCapture();
    QTemporaryDir m_dir;
    QString m_simCapture;
    QStringList m_simRows;
};

void TestLogReplay::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/zorvel-log")));
}

// The replayed scopes answer the second run's polling exactly as the simulated ones answered the
// first: the same frames in the same order, so the same rows.
void TestLogReplay::replayGivesTheRecordedRowsAndFrames() {
    const QString capture = Path(QStringLiteral("demo.zvcap"));
    const QString original = Path(QStringLiteral("a.csv"));
    const Run recorded =
        RunLog({"--demo", "--seconds", "6", "--frames", capture, "--csv", original, "--quiet"}, 30000);
    QVERIFY2(recorded.finished && recorded.exitCode == 0, qPrintable(recorded.err));
    const QStringList expected = RowsWithoutTime(original);
    // The three demo scopes, each more than once: the trigger commands' answers are in there.
    for (const QString& address : QStringList{"0,", "1,", "3,"})
        QVERIFY2(expected.filter(QRegularExpression(QLatin1Char('^') + address)).size() >= 3, qPrintable(address));

    const QString replayed = Path(QStringLiteral("b.csv"));
    const QString again = Path(QStringLiteral("again.zvcap"));
    const Run replay =
        RunLog({"--replay", capture, "--speed", "0", "--csv", replayed, "--frames", again, "--quiet"}, 60000);
    QVERIFY2(replay.finished, qPrintable(replay.err));
    QCOMPARE(replay.exitCode, 0);
    QVERIFY2(replay.err.contains(QStringLiteral("replaying %1: %2 frames of addresses 0, 1 and 3")
                                     .arg(capture)
                                     .arg(expected.size())),
             qPrintable(replay.err));
    QVERIFY2(replay.err.contains(QLatin1String("the recording has ended; stopping")), qPrintable(replay.err));
    QVERIFY2(replay.err.contains(QLatin1String("gaps 0")), qPrintable(replay.err));

    QCOMPARE(RowsWithoutTime(replayed), expected);
    const auto before = Frames(capture);
    const auto after = Frames(again);
    QCOMPARE(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        QCOMPARE(after[i].first, before[i].first);
        QVERIFY2(after[i].second.bytes == before[i].second.bytes, qPrintable(QString::number(i)));
    }
}

QString TestLogReplay::SimulatorCapture() {
    if (!m_simCapture.isEmpty())
        return m_simCapture;
    const QString link = Path(QStringLiteral("scope"));
    QProcess simulator;
    simulator.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zorvel-scope-sim"),
                    {"--link", link, "--scope", "0:sine:440:8", "--scope", "2:square:250:5"});
    if (!simulator.waitForStarted(10000))
        return {};
    for (int i = 0; i < 100 && !QFileInfo::exists(link); ++i)
        QTest::qWait(50);
    const QString capture = Path(QStringLiteral("sim.zvcap"));
    const QString rows = Path(QStringLiteral("sim.csv"));
    const Run recorded = RunLog({"--port", link, "--seconds", "6", "--frames", capture, "--csv", rows, "--quiet"}, 30000);
    simulator.terminate();
    simulator.waitForFinished(5000);
    if (!recorded.finished || recorded.exitCode != 0)
        return {};
    m_simCapture = capture;
    m_simRows = RowsWithoutTime(rows);
    return capture;
}

void TestLogReplay::everySpeedGivesTheRecording_data() {
    QTest::addColumn<QString>("speed");
    QTest::newRow("recorded pace") << QStringLiteral("1");
    QTest::newRow("twice as fast") << QStringLiteral("2");
    QTest::newRow("as fast as polled") << QStringLiteral("0");
}

// A replay is the recording at every speed: every frame once, in order, whatever the pace; a
// speed is the fastest pace, and where the polling cannot keep up the replay goes slower.
void TestLogReplay::everySpeedGivesTheRecording() {
    QFETCH(QString, speed);
    const QString capture = SimulatorCapture();
    QVERIFY2(!capture.isEmpty(), "no capture from the simulated scopes");
    for (const QString& address : QStringList{"0,", "2,"})
        QVERIFY2(m_simRows.filter(QRegularExpression(QLatin1Char('^') + address)).size() >= 5, qPrintable(address));
    const QString replayed = Path(QStringLiteral("speed-%1.csv").arg(speed));
    const QString again = Path(QStringLiteral("speed-%1.zvcap").arg(speed));
    const Run replay = RunLog({"--replay", capture, "--speed", speed, "--csv", replayed, "--frames", again, "--quiet"}, 60000);
    QVERIFY2(replay.finished && replay.exitCode == 0, qPrintable(replay.err));
    QVERIFY2(replay.err.contains(QLatin1String("the recording has ended; stopping")), qPrintable(replay.err));
    QCOMPARE(RowsWithoutTime(replayed), m_simRows);
    const auto before = Frames(capture);
    const auto after = Frames(again);
    QCOMPARE(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        QVERIFY2(after[i].first == before[i].first && after[i].second.bytes == before[i].second.bytes,
                 qPrintable(QString::number(i)));
}

void TestLogReplay::refusesWhatCannotBeReplayed_data() {
    QTest::addColumn<QStringList>("arguments"); // "@" stands for the test's folder
    QTest::addColumn<QByteArray>("file");       // written to @file first
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QByteArray none;
    QTest::newRow("missing") << QStringList{"--replay", "@missing"} << none << 1 << "missing: File not found";
    QTest::newRow("a CSV") << QStringList{"--replay", "@file"} << QByteArray("time_utc,address\n") << 1
                           << "file: not a frame capture file";
    QTest::newRow("no frames") << QStringList{"--replay", "@file"} << CaptureHeaderBytes() << 1
                               << "file: the capture file holds no frames";
    QTest::newRow("with --demo") << QStringList{"--replay", "@file", "--demo"} << none << 2
                                 << "does not go with --demo or --port";
    QTest::newRow("with --port") << QStringList{"--port", "/dev/null", "--replay", "@file"} << none << 2
                                 << "does not go with --demo or --port";
    QTest::newRow("speed alone") << QStringList{"--demo", "--speed", "2"} << none << 2 << "go with --replay";
    QTest::newRow("bad speed") << QStringList{"--replay", "@file", "--speed", "-0.5"} << none << 2
                               << "--speed takes a number";
    QTest::newRow("replay into itself") << QStringList{"--replay", "@file", "--frames", "@file"} << none << 2
                                        << "--replay and --frames name the same file";
}

void TestLogReplay::refusesWhatCannotBeReplayed() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, file);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    const QString path = Path(QStringLiteral("file"));
    QFile::remove(path);
    if (!file.isEmpty())
        WriteAll(path, file);
    for (QString& argument : arguments)
        argument.replace(QLatin1Char('@'), m_dir.path() + QLatin1Char('/'));
    const Run run = RunLog(arguments, 10000);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    if (!file.isEmpty())
        QCOMPARE(ReadAll(path), file); // a file that cannot be replayed is left as it was
}

QTEST_GUILESS_MAIN(TestLogReplay)
#include "tst_LogReplay.moc"
