// SPDX-License-Identifier: GPL-3.0-or-later
// A recording on the simulated line, without a terminal: which frame each request gets at each
// speed, the line's pacing, commands heard but not obeyed, the end of the recording and --loop,
// capture files that cannot be replayed or hold damaged records, and the replay options.

#include "core/Protocol.h"
#include "storage/FrameCapture.h"
#include "testing/FileFixtures.h"
#include "sim/RecordedBus.h"
#include "sim/Recording.h"
#include "tools/scope-sim/ScopeArguments.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kFrameSeconds = static_cast<double>(kFrameSize) * AnswerQueue::kByteSeconds;
// Past the last byte of an answer, clear of rounding in the summed byte times.
constexpr double kAfterFrame = kFrameSeconds + 1e-6;

// One record of a fixture capture: when, from where, and a number that tells the frame apart.
struct Shot {
    std::int64_t ms;
    int address;
    int number;
};

// A frame whose first two samples carry its number and address; the rest looks like a scope's.
DeviceFrame Numbered(int address, int number) {
    DeviceFrame frame;
    frame.bytes[FieldOffset::TimeBase] = 10;
    frame.bytes[FieldOffset::InputRange] = 3;
    frame.bytes[FieldOffset::SyncMode] = SyncMode::Auto;
    for (std::size_t i = FieldOffset::Samples; i < kFrameSize; ++i)
        frame.bytes[i] = static_cast<std::uint8_t>(128 + (i % 40));
    frame.bytes[FieldOffset::Samples] = static_cast<std::uint8_t>(number);
    frame.bytes[FieldOffset::Samples + 1] = static_cast<std::uint8_t>(address);
    return frame;
}

QByteArray RecordOf(const Shot& shot) {
    const DeviceFrame frame = Numbered(shot.address, shot.number);
    return CaptureRecordBytes(shot.ms, shot.address, frame.bytes);
}

QByteArray CaptureOf(const std::vector<Shot>& shots) {
    QByteArray file = CaptureHeaderBytes();
    for (const Shot& shot : shots)
        file += RecordOf(shot);
    return file;
}

// What an answer was: "a<address>#<number>" for a whole numbered frame, "-" for silence, else
// the count of bytes.
QString Label(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty())
        return QStringLiteral("-");
    if (bytes.size() != kFrameSize)
        return QStringLiteral("%1 bytes").arg(bytes.size());
    return QStringLiteral("a%1#%2").arg(bytes[FieldOffset::Samples + 1]).arg(bytes[FieldOffset::Samples]);
}

// Sends byte at now and takes what the line carried by the time a whole frame could have come.
QString Ask(RecordedBus& bus, std::uint8_t byte, double now) {
    bus.Receive(byte, now);
    return Label(bus.TakeDue(now + kAfterFrame));
}

// Three scopes as a panel records them: 0, 1 and 3 in turn, three frames each, 100 ms apart.
std::vector<Shot> ThreeScopes() {
    std::vector<Shot> shots;
    std::int64_t ms = 1'797'328'800'000;
    for (int number = 0; number < 3; ++number)
        for (const int address : {0, 1, 3}) {
            shots.push_back({ms, address, number});
            ms += 100;
        }
    return shots;
}

} // namespace

class TestScopeSimReplay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void servesEachAddressItsOwnFramesInOrder();
    void answerIsPacedLikeTheLine();
    void pacedFrameFollowsRecordedTime_data();
    void pacedFrameFollowsRecordedTime();
    void commandsAreHeardNotObeyed();
    void pacedCommandGetsTheNextFrame();
    void endsWhenThePanelMovesOn_data();
    void endsWhenThePanelMovesOn();
    void endsWhenOnlyMissingFramesAreAsked_data();
    void endsWhenOnlyMissingFramesAreAsked();
    void loopStartsAgain_data();
    void loopStartsAgain();
    void unusableFiles_data();
    void unusableFiles();
    void damagedRecordsAreSkippedWithANote();
    void referenceRecordsAndBackwardTimesAreNoted();
    void fileCutDuringTheReplayEndsIt();
    void replayArguments_data();
    void replayArguments();

private:
    // The fixture written to a file of the test's folder and opened for replaying.
    std::shared_ptr<const Recording> Open(const std::vector<Shot>& shots);

    QTemporaryDir m_dir;
    int m_files = 0;
};

void TestScopeSimReplay::initTestCase() { QVERIFY(m_dir.isValid()); }

std::shared_ptr<const Recording> TestScopeSimReplay::Open(const std::vector<Shot>& shots) {
    const QString path = m_dir.filePath(QStringLiteral("capture%1.zvcap").arg(++m_files));
    WriteAll(path, CaptureOf(shots));
    auto recording = std::make_shared<Recording>();
    std::string error;
    if (!recording->Open(path.toStdString(), error)) {
        qWarning("%s", error.c_str());
        return nullptr;
    }
    return recording;
}

void TestScopeSimReplay::servesEachAddressItsOwnFramesInOrder() {
    const auto recording = Open(ThreeScopes());
    QVERIFY(recording);
    QCOMPARE(recording->Summary(), std::string("9 frames of addresses 0, 1 and 3 over 0.8 s"));
    RecordedBus bus(recording, {0.0, false});
    // Plain and cycle-start requests alike; address 2 is not in the recording.
    QCOMPARE(Ask(bus, 0x10, 1.0), QStringLiteral("a0#0"));
    QCOMPARE(Ask(bus, 0x02, 1.2), QStringLiteral("-"));
    QCOMPARE(Ask(bus, 0x03, 1.4), QStringLiteral("a3#0"));
    QCOMPARE(Ask(bus, 0x03, 1.6), QStringLiteral("a3#1"));
    QCOMPARE(Ask(bus, 0x01, 1.8), QStringLiteral("a1#0"));
    QCOMPARE(Ask(bus, 0x00, 2.0), QStringLiteral("a0#1"));
    QCOMPARE(Ask(bus, 0x13, 2.2), QStringLiteral("a3#2"));
    // Every frame of 3 is served: it falls silent while the others go on.
    QCOMPARE(Ask(bus, 0x03, 2.4), QStringLiteral("-"));
    QCOMPARE(Ask(bus, 0x11, 2.6), QStringLiteral("a1#1"));
    QCOMPARE(bus.FramesServed(), std::size_t{7});
    QCOMPARE(bus.LastAnswered(), 1);
    QVERIFY(!bus.Ended());
}

// The same byte timing as a live scope: one byte time per byte from the request, and a new byte
// from the panel ends the answer under way.
void TestScopeSimReplay::answerIsPacedLikeTheLine() {
    RecordedBus bus(Open(ThreeScopes()), {1.0, false});
    bus.Receive(0x10, 5.0);
    QVERIFY(bus.TakeDue(5.0 + AnswerQueue::kByteSeconds * 0.99).empty());
    QCOMPARE(bus.TakeDue(5.04).size(), std::size_t{230}); // 40 ms of line time
    QCOMPARE(bus.TakeDue(5.0 + kFrameSeconds - 1e-6).size(), kFrameSize - 231);
    const auto last = bus.TakeDue(5.0 + kAfterFrame);
    QCOMPARE(last.size(), std::size_t{1});
    QCOMPARE(last[0], Numbered(0, 0).bytes.back());

    bus.Receive(0x01, 6.0);
    QCOMPARE(bus.TakeDue(6.049).size(), std::size_t{282});
    bus.Receive(0x77, 6.05); // no command: nothing more of the answer comes
    QVERIFY(bus.TakeDue(7.0).empty());
    QVERIFY(!bus.NextDueTime() || *bus.NextDueTime() > 7.0);
}

// Which frame a request gets when the recording is played at a pace: the address's next frame,
// never one skipped; it leaves no earlier than its recorded time (divided by the speed) counted
// from the first request, and an answer cut short by the panel's next byte is served again.
void TestScopeSimReplay::pacedFrameFollowsRecordedTime_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<QList<double>>("times"); // of the requests, from the first
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<QStringList>("served");

    QTest::newRow("as recorded") << 1.0 << QList<double>{0.0, 0.5, 1.0, 2.6, 3.5} << QList<int>{0, 0, 0, 0, 0}
                                 << QStringList{"a0#0", "-", "a0#1", "a0#2", "a0#3"};
    QTest::newRow("twice as fast") << 2.0 << QList<double>{0.0, 0.3, 0.5, 1.0, 1.2, 1.5}
                                   << QList<int>{0, 0, 0, 0, 0, 0}
                                   << QStringList{"a0#0", "-", "a0#1", "a0#2", "-", "a0#3"};
    QTest::newRow("half as fast") << 0.5 << QList<double>{0.0, 1.0, 2.0, 4.2, 6.0} << QList<int>{0, 0, 0, 0, 0}
                                  << QStringList{"a0#0", "-", "a0#1", "a0#2", "a0#3"};
    QTest::newRow("no frame skipped when asked seldom") << 1.0 << QList<double>{0.0, 3.1, 3.2}
                                                         << QList<int>{0, 0, 0}
                                                         << QStringList{"a0#0", "a0#1", "a0#2"};
    QTest::newRow("first frame waits for its time") << 1.0 << QList<double>{0.0, 0.2, 0.5, 2.6}
                                                    << QList<int>{0, 1, 1, 1}
                                                    << QStringList{"a0#0", "-", "a1#0", "a1#1"};
    QTest::newRow("clock starts at the first request") << 1.0 << QList<double>{0.0, 1.0} << QList<int>{1, 0}
                                                       << QStringList{"-", "a0#0"};
    QTest::newRow("an answer cut short is sent again") << 1.0 << QList<double>{0.0, 0.95, 1.0}
                                                       << QList<int>{0, 0, 0}
                                                       << QStringList{"a0#0", "256 bytes", "a0#1"};
}

void TestScopeSimReplay::pacedFrameFollowsRecordedTime() {
    QFETCH(double, speed);
    QFETCH(QList<double>, times);
    QFETCH(QList<int>, addresses);
    QFETCH(QStringList, served);

    // Address 0 every second from 0 s, address 1 at 0.5 s and 2.5 s.
    RecordedBus bus(Open({{10'000, 0, 0}, {10'500, 1, 0}, {11'000, 0, 1}, {12'000, 0, 2}, {12'500, 1, 1},
                          {13'000, 0, 3}}),
                    {speed, false});
    const double start = 100.0; // the server's clock is long running when the panel first asks
    QStringList got;
    for (qsizetype i = 0; i < times.size(); ++i)
        got << Ask(bus, static_cast<std::uint8_t>(addresses[i]), start + times[i]);
    QCOMPARE(got, served);
}

void TestScopeSimReplay::commandsAreHeardNotObeyed() {
    RecordedBus bus(Open(ThreeScopes()), {0.0, false});
    QStringList notes;
    bus.SetNoteSink([&](double, const std::string& text) { notes << QString::fromStdString(text); });

    QCOMPARE(Ask(bus, CommandByte::TimeBaseBase + 3, 0.5), QStringLiteral("-")); // nobody answered yet
    QCOMPARE(Ask(bus, 0x01, 1.0), QStringLiteral("a1#0"));
    // A live scope answers a known command with a new frame: here the next recorded one, whose
    // settings are the recording's, not the command's.
    bus.Receive(CommandByte::TimeBaseBase + 3, 1.2);
    const auto answer = bus.TakeDue(1.2 + kAfterFrame);
    QCOMPARE(Label(answer), QStringLiteral("a1#1"));
    QCOMPARE(int(answer[FieldOffset::TimeBase]), 10);
    QCOMPARE(Ask(bus, CommandByte::SyncModeBase + kExtRisingModeCode, 1.4), QStringLiteral("a1#2"));
    QCOMPARE(Ask(bus, 0x77, 1.6), QStringLiteral("-")); // not a command of the scopes
    QCOMPARE(Ask(bus, 0x00, 1.8), QStringLiteral("a0#0")); // the other addresses are where they were

    QCOMPARE(notes.size(), 4);
    QVERIFY2(notes[0].contains(QLatin1String("0x43")) && notes[0].contains(QLatin1String("before any scope")),
             qPrintable(notes[0]));
    QVERIFY2(notes[1].contains(QLatin1String("0x43 for address 1 heard, not obeyed")), qPrintable(notes[1]));
    QVERIFY2(notes[2].contains(QLatin1String("0x93")), qPrintable(notes[2]));
    QVERIFY2(notes[3].contains(QLatin1String("0x77 is no command")), qPrintable(notes[3]));
}

// At a pace, a command is answered with the next frame of the scope that answered last, once its
// time has come; the other scopes' frames wait for their requests, none skipped.
void TestScopeSimReplay::pacedCommandGetsTheNextFrame() {
    RecordedBus bus(Open({{0, 0, 0}, {0, 1, 0}, {1000, 0, 1}, {1000, 1, 1}, {9000, 0, 2}, {9000, 1, 2}}),
                    {1.0, false});
    const std::uint8_t command = CommandByte::SyncModeBase + kExtRisingModeCode;
    QCOMPARE(Ask(bus, 0x00, 10.0), QStringLiteral("a0#0"));
    QCOMPARE(Ask(bus, command, 10.2), QStringLiteral("-")); // its next frame is not due yet
    QCOMPARE(Ask(bus, 0x00, 10.5), QStringLiteral("-")); // sent at 11.0, cut short by the next byte
    QCOMPARE(Ask(bus, command, 11.05), QStringLiteral("a0#1"));
    QCOMPARE(Ask(bus, command, 11.3), QStringLiteral("-"));
    QCOMPARE(Ask(bus, 0x01, 11.5), QStringLiteral("a1#0"));
    QCOMPARE(Ask(bus, 0x01, 11.7), QStringLiteral("a1#1"));
}

void TestScopeSimReplay::endsWhenThePanelMovesOn_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<bool>("nextByte"); // the panel asks again; else it stays quiet

    QTest::newRow("speed 0, next byte") << 0.0 << true;
    QTest::newRow("speed 0, quiet") << 0.0 << false;
    QTest::newRow("paced, next byte") << 1.0 << true;
    QTest::newRow("paced, quiet") << 1.0 << false;
}

void TestScopeSimReplay::endsWhenThePanelMovesOn() {
    QFETCH(double, speed);
    QFETCH(bool, nextByte);

    RecordedBus bus(Open({{0, 0, 0}, {50, 2, 0}, {100, 0, 1}}), {speed, false});
    QStringList notes;
    bus.SetNoteSink([&](double, const std::string& text) { notes << QString::fromStdString(text); });
    QCOMPARE(Ask(bus, 0x10, 1.0), QStringLiteral("a0#0"));
    QCOMPARE(Ask(bus, 0x02, 1.2), QStringLiteral("a2#0"));
    QVERIFY(!bus.Ended());
    // The last frame is served whole before the recording can end.
    bus.Receive(0x10, 1.4);
    QCOMPARE(bus.TakeDue(1.4 + 271.5 * AnswerQueue::kByteSeconds).size(), std::size_t{271});
    QVERIFY(!bus.Ended());
    QCOMPARE(Label(bus.TakeDue(1.4 + kAfterFrame)), QStringLiteral("273 bytes"));
    QVERIFY(!bus.Ended());
    const double lastByte = 1.4 + kFrameSeconds;
    if (nextByte) {
        QCOMPARE(Ask(bus, 0x02, lastByte + 0.05), QStringLiteral("-"));
        QVERIFY(bus.Ended());
    } else {
        // The server is woken when the panel had its time to take the frame.
        const auto wake = bus.NextDueTime();
        QVERIFY(wake);
        QVERIFY(std::abs(*wake - (lastByte + RecordedBus::kEndGraceSeconds)) < 1e-6);
        QVERIFY(bus.TakeDue(*wake - 0.01).empty());
        QVERIFY(!bus.Ended());
        QVERIFY(bus.TakeDue(*wake).empty());
        QVERIFY(bus.Ended());
    }
    QCOMPARE(Ask(bus, 0x00, 5.0), QStringLiteral("-")); // an ended recording answers nothing
    QVERIFY(!bus.NextDueTime());
    QCOMPARE(notes, QStringList{"the recording ended after 3 frames served"});
}

// A panel that keeps asking only for what is no longer there ends the recording after a while.
void TestScopeSimReplay::endsWhenOnlyMissingFramesAreAsked_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("endsAt"); // from the first request

    // 0 has served its only frame and 1 is never asked: the stall time after that frame's last
    // byte, at any speed.
    QTest::newRow("speed 0") << 0.0 << kFrameSeconds + RecordedBus::kStallSeconds;
    QTest::newRow("paced") << 1.0 << kFrameSeconds + RecordedBus::kStallSeconds;
    QTest::newRow("paced, twice as fast") << 2.0 << kFrameSeconds + RecordedBus::kStallSeconds;
}

void TestScopeSimReplay::endsWhenOnlyMissingFramesAreAsked() {
    QFETCH(double, speed);
    QFETCH(double, endsAt);

    RecordedBus bus(Open({{0, 0, 0}, {100, 1, 0}, {3000, 1, 1}}), {speed, false});
    const double start = 20.0;
    QCOMPARE(Ask(bus, 0x10, start), QStringLiteral("a0#0"));
    for (double t = start + 0.15; t < start + endsAt - 0.1; t += 0.15) {
        bus.Receive(0x10, t);
        bus.TakeDue(t + kAfterFrame);
        QVERIFY2(!bus.Ended(), qPrintable(QString::number(t - start)));
    }
    const auto wake = bus.NextDueTime();
    QVERIFY(wake);
    QVERIFY(std::abs(*wake - (start + endsAt)) < 1e-6);
    bus.Receive(0x10, start + endsAt);
    bus.TakeDue(start + endsAt + kAfterFrame);
    QVERIFY(bus.Ended());
}

void TestScopeSimReplay::loopStartsAgain_data() {
    QTest::addColumn<double>("speed");
    QTest::newRow("speed 0") << 0.0;
    QTest::newRow("paced") << 1.0;
}

void TestScopeSimReplay::loopStartsAgain() {
    QFETCH(double, speed);

    RecordedBus bus(Open({{0, 0, 0}, {200, 0, 1}}), {speed, true});
    QStringList notes;
    bus.SetNoteSink([&](double, const std::string& text) { notes << QString::fromStdString(text); });
    QStringList served;
    double t = 1.0;
    for (int round = 0; round < 3; ++round) {
        served << Ask(bus, 0x10, t);
        served << Ask(bus, 0x00, t + 0.25);
        t += 0.5;
    }
    QCOMPARE(served, (QStringList{"a0#0", "a0#1", "a0#0", "a0#1", "a0#0", "a0#1"}));
    QCOMPARE(bus.Rounds(), 2);
    // Left alone at the end, it starts again by itself and is never over.
    const auto wake = bus.NextDueTime();
    QVERIFY(wake);
    bus.TakeDue(*wake);
    QVERIFY(!bus.Ended());
    QCOMPARE(bus.Rounds(), 3);
    QCOMPARE(Ask(bus, 0x00, *wake + 5.0), QStringLiteral("a0#0"));
    QCOMPARE(notes.size(), 3);
    QCOMPARE(notes.back(), QStringLiteral("the recording starts again (round 4)"));
}

void TestScopeSimReplay::unusableFiles_data() {
    QTest::addColumn<QByteArray>("bytes"); // "-": no file at all
    QTest::addColumn<QString>("message");

    QByteArray otherVersion = CaptureHeaderBytes();
    otherVersion[8] = 2;
    QTest::newRow("missing") << QByteArray("-") << "not found";
    QTest::newRow("empty") << QByteArray() << "not a frame capture file";
    QTest::newRow("text") << QByteArray("time_utc,address\n") << "not a frame capture file";
    QTest::newRow("other version") << otherVersion + RecordOf({0, 0, 0}) << "version 2";
    QTest::newRow("header only") << CaptureHeaderBytes() << "holds no frames";
    QTest::newRow("reference only")
        << CaptureHeaderBytes() + CaptureRecordBytes(0, kReferenceSlot, ChannelRecord{}.bytes) << "holds no frames";
    QTest::newRow("nothing whole") << CaptureHeaderBytes() + RecordOf({0, 0, 0}).left(300) << "holds no frames";
}

void TestScopeSimReplay::unusableFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);

    const QString path = m_dir.filePath(QStringLiteral("unusable%1").arg(++m_files));
    if (bytes != "-")
        WriteAll(path, bytes);
    Recording recording;
    std::string error;
    QVERIFY(!recording.Open(path.toStdString(), error));
    QVERIFY2(QString::fromStdString(error).contains(message, Qt::CaseInsensitive), error.c_str());
}

void TestScopeSimReplay::damagedRecordsAreSkippedWithANote() {
    const std::vector<Shot> shots = ThreeScopes();
    QByteArray file = CaptureHeaderBytes();
    for (std::size_t i = 0; i < shots.size(); ++i) {
        QByteArray record = RecordOf(shots[i]);
        if (i == 4)
            record[100] = static_cast<char>(record[100] ^ 0x55); // a frame of 1 with a bad checksum
        file += record;
    }
    file += RecordOf({1'797'328'801'000, 0, 9}).left(400); // torn by a crash
    const QString path = m_dir.filePath(QStringLiteral("damaged.zvcap"));
    WriteAll(path, file);

    auto recording = std::make_shared<Recording>();
    std::string error;
    QVERIFY2(recording->Open(path.toStdString(), error), error.c_str());
    QCOMPARE(recording->Notes().size(), std::size_t{2});
    // The bad record (564 bytes at 2272) and the torn tail (400 bytes), each named.
    QVERIFY2(QString::fromStdString(recording->Notes()[0]).contains(QLatin1String("2272")),
             recording->Notes()[0].c_str());
    QVERIFY2(QString::fromStdString(recording->Notes()[1]).contains(QLatin1String("400")),
             recording->Notes()[1].c_str());
    RecordedBus bus(recording, {0.0, false});
    QStringList served;
    for (int i = 0; i < 4; ++i)
        served << Ask(bus, 0x01, 1.0 + i * 0.2);
    QCOMPARE(served, (QStringList{"a1#0", "a1#2", "-", "-"}));
    QCOMPARE(Ask(bus, 0x00, 2.0), QStringLiteral("a0#0"));
}

void TestScopeSimReplay::referenceRecordsAndBackwardTimesAreNoted() {
    QByteArray file = CaptureHeaderBytes() + RecordOf({5000, 0, 0});
    file += CaptureRecordBytes(5100, kReferenceSlot, ChannelRecord{}.bytes);
    file += RecordOf({4000, 0, 1}) + RecordOf({6000, 0, 2});
    const QString path = m_dir.filePath(QStringLiteral("backwards.zvcap"));
    WriteAll(path, file);
    auto recording = std::make_shared<Recording>();
    std::string error;
    QVERIFY2(recording->Open(path.toStdString(), error), error.c_str());
    QCOMPARE(recording->Notes().size(), std::size_t{2});
    QCOMPARE(recording->Notes()[0], std::string("1 record of the reference trace left out: it was never sent on the bus"));
    QVERIFY2(QString::fromStdString(recording->Notes()[1]).startsWith(QLatin1String("1 record has an earlier time")) &&
                 QString::fromStdString(recording->Notes()[1]).contains(QLatin1String("at offset 1624")),
             recording->Notes()[1].c_str());
    // The frame stamped earlier follows the one before it, and the replay never goes back.
    const auto& track = recording->Track(0);
    QCOMPARE(track.size(), std::size_t{3});
    QCOMPARE(track[1].seconds, 0.0);
    QCOMPARE(track[2].seconds, 1.0);
    RecordedBus bus(recording, {1.0, false});
    QCOMPARE(Ask(bus, 0x00, 0.0), QStringLiteral("a0#0"));
    QCOMPARE(Ask(bus, 0x00, 0.2), QStringLiteral("a0#1"));
    QCOMPARE(Ask(bus, 0x00, 0.4), QStringLiteral("-"));
    QCOMPARE(Ask(bus, 0x00, 1.0), QStringLiteral("a0#2"));
}

// A capture cut short while it is replayed (truncate -s 16) ends the replay with the reason, even
// with loop, instead of killing the program or serving empty frames.
void TestScopeSimReplay::fileCutDuringTheReplayEndsIt() {
    const QString path = m_dir.filePath(QStringLiteral("cut.zvcap"));
    WriteAll(path, CaptureOf(ThreeScopes()));
    auto recording = std::make_shared<Recording>();
    std::string error;
    QVERIFY2(recording->Open(path.toStdString(), error), error.c_str());
    RecordedBus bus(recording, {0.0, true});
    QStringList notes;
    bus.SetNoteSink([&](double, const std::string& text) { notes << QString::fromStdString(text); });
    QCOMPARE(Ask(bus, 0x00, 1.0), QStringLiteral("a0#0"));
    QVERIFY(QFile::resize(path, 16));
    QCOMPARE(Ask(bus, 0x01, 1.2), QStringLiteral("-"));
    QVERIFY(bus.Ended());
    QVERIFY2(!notes.isEmpty() && notes.front().startsWith(QLatin1String("the recording can no longer be read: ")),
             qPrintable(notes.join(QStringLiteral("; "))));
    QCOMPARE(Ask(bus, 0x00, 1.4), QStringLiteral("-"));
}

void TestScopeSimReplay::replayArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // a fragment of the message; empty for success
    QTest::addColumn<double>("speed");
    QTest::addColumn<bool>("loop");

    QTest::newRow("replay") << QStringList{"--link", "x", "--replay", "cap"} << QString() << 1.0 << false;
    QTest::newRow("speed and loop") << QStringList{"--speed", "2.5", "--loop", "--replay", "cap", "--link", "x"}
                                    << QString() << 2.5 << true;
    QTest::newRow("speed 0") << QStringList{"--link", "x", "--replay", "cap", "--speed", "0"} << QString() << 0.0
                             << false;
    QTest::newRow("negative speed") << QStringList{"--link", "x", "--replay", "cap", "--speed", "-1"} << "--speed"
                                    << 0.0 << false;
    QTest::newRow("speed not a number") << QStringList{"--link", "x", "--replay", "cap", "--speed", "fast"}
                                        << "not 'fast'" << 0.0 << false;
    QTest::newRow("speed infinite") << QStringList{"--link", "x", "--replay", "cap", "--speed", "inf"} << "--speed"
                                    << 0.0 << false;
    QTest::newRow("speed without a value") << QStringList{"--link", "x", "--replay", "cap", "--speed"}
                                           << "--speed needs a value" << 0.0 << false;
    QTest::newRow("empty file name") << QStringList{"--link", "x", "--replay", ""} << "--replay needs" << 0.0
                                     << false;
    QTest::newRow("with a scope") << QStringList{"--link", "x", "--replay", "cap", "--scope", "0:sine:1:1"}
                                  << "does not go with --scope" << 0.0 << false;
    QTest::newRow("loop alone") << QStringList{"--link", "x", "--loop"} << "go with --replay" << 0.0 << false;
    QTest::newRow("speed alone") << QStringList{"--link", "x", "--speed", "2"} << "go with --replay" << 0.0 << false;
    QTest::newRow("no link") << QStringList{"--replay", "cap"} << "--link PATH is required" << 0.0 << false;
}

void TestScopeSimReplay::replayArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(double, speed);
    QFETCH(bool, loop);

    std::vector<std::string> words{"zorvel-scope-sim"};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<const char*> argv;
    for (const auto& word : words)
        argv.push_back(word.c_str());
    const ParsedArguments parsed = ParseScopeSimArguments(static_cast<int>(argv.size()), argv.data());
    if (!error.isEmpty()) {
        QVERIFY2(QString::fromStdString(parsed.error).contains(error), parsed.error.c_str());
        return;
    }
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    QCOMPARE(parsed.options.replayPath, std::string("cap"));
    QCOMPARE(parsed.options.pace.speed, speed);
    QCOMPARE(parsed.options.pace.loop, loop);
    for (int address = 0; address < kAddressCount; ++address)
        QVERIFY(!parsed.options.bus.Scope(address)); // the recording's scopes, no simulated ones
}

QTEST_GUILESS_MAIN(TestScopeSimReplay)
#include "tst_ScopeSimReplay.moc"
