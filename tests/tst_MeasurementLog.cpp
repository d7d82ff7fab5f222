// SPDX-License-Identifier: GPL-3.0-or-later
// The measurement rows and their log: fields, time stamps, quoting, the header, torn lines, gap
// rows and a full disk.

#include "panel/MeasurementLog.h"
#include "panel/MeasurementRow.h"
#include "storage/AppendOnlyFile.h"
#include "testing/FileFixtures.h"
#include "testing/Unprivileged.h"

#include <QDir>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <sys/resource.h>

Q_DECLARE_METATYPE(ChannelRecord)

namespace {

// The square wave of 56/200 counts, 100 samples a period, 1 ms and 5 V per division, zero at 128.
ChannelRecord SquareWave(int timeBase = 10, int inputRange = 3) {
    ChannelRecord record;
    record.SetTimeBase(static_cast<std::uint8_t>(timeBase));
    record.SetInputRange(static_cast<std::uint8_t>(inputRange));
    record.SetZeroPosition(31);
    auto samples = record.Samples();
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k] = k % 100 < 50 ? 56 : 200;
    return record;
}

ChannelRecord Flat() {
    ChannelRecord record = SquareWave();
    for (auto& sample : record.Samples())
        sample = 128;
    return record;
}

constexpr std::int64_t kTenAm = 1797328800123; // 2026-12-15T10:00:00.123Z

const QByteArray kHeader = "time_utc,address,name,time_base,input_range,T_s,f_Hz,Uavg_V,Urms_V,Upp_V\n";

} // namespace

class TestMeasurementLog : public QObject {
    Q_OBJECT

private slots:
    void rows_data() {
        QTest::addColumn<ChannelRecord>("record");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        QTest::newRow("square wave") << SquareWave() << 2 << "Vstup"
                                     << "2026-12-15T10:00:00.123Z,2,Vstup,1ms,5V,0.0034133333333333333,292.96875,"
                                        "0.11138613861386037,11.25,22.5\n";
        QTest::newRow("name to quote") << SquareWave() << 0 << "a, \"b\"\nc"
                                       << "2026-12-15T10:00:00.123Z,0,\"a, \"\"b\"\"\nc\",1ms,5V,"
                                          "0.0034133333333333333,292.96875,0.11138613861386037,11.25,22.5\n";
        // "?" on the screen is an empty field here.
        QTest::newRow("no period") << Flat() << 3 << "" << "2026-12-15T10:00:00.123Z,3,,1ms,5V,,,0,0,0\n";
        QTest::newRow("time base past the table")
            << SquareWave(24) << 1 << "" << "2026-12-15T10:00:00.123Z,1,,,5V,,,0.11138613861386037,11.25,22.5\n";
        QTest::newRow("input range past the table")
            << SquareWave(10, 10) << 1 << "Žluť" << "2026-12-15T10:00:00.123Z,1,Žluť,1ms,,0.0034133333333333333,292.96875,,,\n";
    }
    void rows() {
        QFETCH(ChannelRecord, record);
        QFETCH(int, address);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(MeasurementRow(kTenAm, address, name, record)), expected);
    }

    // The numbers read back as the very doubles the texts are made from.
    void numbersRoundTrip() {
        for (double value : {0.1, 1.0 / 3.0, 292.96875, -1e-300, 6.02214076e23, 0.0034133333333333335}) {
            const std::string text = CsvNumber(value);
            QCOMPARE(QString::fromStdString(text).toDouble(), value);
            QVERIFY(text.find(',') == std::string::npos);
        }
        QCOMPARE(CsvNumber(std::nullopt), std::string());
    }

    void utcTime_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("epoch") << qint64{0} << "1970-01-01T00:00:00.000Z";
        QTest::newRow("ten in the morning") << qint64{kTenAm} << "2026-12-15T10:00:00.123Z";
        QTest::newRow("end of a leap day") << qint64{1709251199999} << "2024-02-29T23:59:59.999Z";
        QTest::newRow("turn of the year") << qint64{1798761600000} << "2027-01-01T00:00:00.000Z";
        QTest::newRow("before the epoch") << qint64{-1} << "1969-12-31T23:59:59.999Z";
    }
    void utcTime() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(UtcTimeText(ms)), text);
    }

    void gapRowHasTenFields() {
        const QString row = QString::fromStdString(GapRow(kTenAm));
        QCOMPARE(row, QStringLiteral("2026-12-15T10:00:00.123Z,gap,,,,,,,,\n"));
        QCOMPARE(row.trimmed().split(QLatin1Char(',')).size(), 10);
    }

    // The header goes only into a new or empty file; later runs append rows under it.
    void headerOnlyWhenNewOrEmpty() {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.csv");
        PanelState state;
        state.Slots[1] = SquareWave();
        const std::string row = MeasurementRow(kTenAm, 1, {}, state.Slots[1]);
        for (int run = 0; run < 2; ++run) {
            MeasurementLog log([] { return kTenAm; });
            QString note;
            QVERIFY(log.OpenCsv(path, note).Ok());
            QVERIFY(note.isEmpty());
            log.FrameStored(state, 1);
            QCOMPARE(log.RowsWritten(), 1);
        }
        QCOMPARE(ReadAll(path), kHeader + QByteArray::fromStdString(row + row));

        WriteAll(dir.filePath("empty.csv"), {});
        MeasurementLog log([] { return kTenAm; });
        QString note;
        QVERIFY(log.OpenCsv(dir.filePath("empty.csv"), note).Ok());
        QCOMPARE(ReadAll(dir.filePath("empty.csv")), kHeader);
    }

    // What a crash can leave: a row or the header cut short. The torn part goes, whole rows stay.
    void tornLastLine_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("kept");
        const QByteArray row = QByteArray::fromStdString(MeasurementRow(kTenAm, 1, {}, SquareWave()));
        QTest::newRow("row cut short") << kHeader + row + row.left(30) << kHeader + row;
        QTest::newRow("row without its line end") << kHeader + row.chopped(1) << kHeader;
        QTest::newRow("header cut short") << kHeader.left(12) << kHeader;
    }
    void tornLastLine() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath("log.csv");
        WriteAll(path, before);
        MeasurementLog log;
        QString note;
        QVERIFY(log.OpenCsv(path, note).Ok());
        QVERIFY(!note.isEmpty());
        QCOMPARE(ReadAll(path), kept);
    }

    // Any other file is left alone.
    void refusesAFileThatIsNotALog() {
        QTemporaryDir dir;
        const QString path = dir.filePath("notes.txt");
        WriteAll(path, "shopping list\nmilk");
        MeasurementLog log;
        QString note;
        const FileResult opened = log.OpenCsv(path, note);
        QVERIFY(!opened.Ok());
        QVERIFY2(opened.error.contains(QStringLiteral("not a measurement log")), qPrintable(opened.error));
        QCOMPARE(ReadAll(path), QByteArray("shopping list\nmilk"));
    }

    // A file that cannot be opened or written is refused in the system's words, for the CSV and
    // the capture file alike, and nothing is left behind.
    void openErrors_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing folder") << "no-such-folder/x.csv" << "No such file or directory";
        QTest::newRow("a folder") << "a-folder" << "Is a directory";
        QTest::newRow("parent is a file") << "plain-file/x.csv" << "Not a directory";
        QTest::newRow("name too long") << QString(300, QLatin1Char('n')) << "File name too long";
        QTest::newRow("empty name") << "" << "No such file or directory";
        // Every write to /dev/full fails: the header cannot go in.
        QTest::newRow("full device") << "/dev/full" << "No space left on device";
    }
    void openErrors() {
        QFETCH(QString, name);
        QFETCH(QString, error);
        QTemporaryDir dir;
        WriteAll(dir.filePath("plain-file"), "x");
        QVERIFY(QDir(dir.path()).mkdir("a-folder"));
        const QString path = name.isEmpty() || name.startsWith('/') ? name : dir.filePath(name);
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        MeasurementLog log;
        QString note;
        QCOMPARE(log.OpenCsv(path, note).error, error);
        QCOMPARE(log.OpenFrames(path).error, error);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QCOMPARE(ReadAll(dir.filePath("plain-file")), QByteArray("x"));
    }

    void openErrorOfAReadOnlyFile() {
        ZORVEL_RUN_UNPRIVILEGED();
        QTemporaryDir dir;
        const QString path = dir.filePath("kept.csv");
        WriteAll(path, kHeader);
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        MeasurementLog log;
        QString note;
        QCOMPARE(log.OpenCsv(path, note).error, QStringLiteral("Permission denied"));
        QCOMPARE(log.OpenFrames(path).error, QStringLiteral("Permission denied"));
        QCOMPARE(ReadAll(path), kHeader);
    }

    // A lost port is one row with only the time and "gap", counted with the rows.
    void portLostWritesAGapRow() {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.csv");
        MeasurementLog log([] { return kTenAm; });
        QString note;
        QVERIFY(log.OpenCsv(path, note).Ok());
        log.PortLost();
        QCOMPARE(log.Gaps(), 1);
        QCOMPARE(log.RowsWritten(), 1);
        QCOMPARE(ReadAll(path), kHeader + "2026-12-15T10:00:00.123Z,gap,,,,,,,,\n");
    }

    // The file-size limit stops a row in the middle: the part written is taken back, the failure
    // is reported once, and nothing is written after it; the frames are still counted.
    void diskFull_data() {
        QTest::addColumn<bool>("capture");
        QTest::addColumn<int>("wholeRows");
        // The limit falls in the middle of the third row, or of the fourth frame record.
        QTest::newRow("rows") << false << 2;
        QTest::newRow("rows and frames") << true << 3;
    }
    void diskFull() {
        QFETCH(bool, capture);
        QFETCH(int, wholeRows);
        QTemporaryDir dir;
        const QString path = dir.filePath("log.csv");
        const QString frames = dir.filePath("frames.cap");
        PanelState state;
        state.Slots[0] = SquareWave();
        const qint64 rowSize = static_cast<qint64>(MeasurementRow(kTenAm, 0, {}, state.Slots[0]).size());
        const qint64 recordSize = static_cast<qint64>(kCaptureRecordOverhead + kFrameSize);
        const qint64 limit = capture ? static_cast<qint64>(kCaptureHeaderSize) + wholeRows * recordSize + recordSize / 2
                                     : kHeader.size() + wholeRows * rowSize + rowSize / 2;
        QStringList reports;
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        {
            MeasurementLog log([] { return kTenAm; });
            log.SetFailureReport([&](const QString& text) { reports << text; });
            QString note;
            QVERIFY(log.OpenCsv(path, note).Ok());
            if (capture)
                QVERIFY(log.OpenFrames(frames).Ok());
            LimitGuard guard(RLIMIT_FSIZE, static_cast<rlim_t>(limit));
            QVERIFY(guard.Ok());
            for (int i = 0; i < 10; ++i)
                log.FrameStored(state, 0);
            QVERIFY(log.Failed());
            QCOMPARE(log.Frames(0), 10);
            QCOMPARE(log.RowsWritten(), wholeRows);
        }
        std::signal(SIGXFSZ, previous);
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0], (capture ? frames : path) + QStringLiteral(": File too large"));
        const QByteArray written = ReadAll(path);
        QCOMPARE(written.size(), kHeader.size() + wholeRows * rowSize);
        QCOMPARE(written.count('\n'), 1 + wholeRows);
        if (capture) {
            // Every row has its frame, and the capture also ends on a whole record.
            CaptureReader reader;
            QVERIFY(reader.Open(frames).Ok());
            QVERIFY(reader.Skipped().empty());
            QCOMPARE(static_cast<int>(reader.Frames().size()), wholeRows);
        }
    }

    // A FIFO that nobody reads never holds the writer: rows wait in a bounded queue, then are
    // counted as lost, said once; what the reader gets later is whole rows only.
    void unreadFifoNeverBlocks() {
        QTemporaryDir dir;
        const QString path = dir.filePath("rows.fifo");
        QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {path}), 0);
        PanelState state;
        state.Slots[0] = SquareWave();
        const qint64 rowSize = static_cast<qint64>(MeasurementRow(kTenAm, 0, {}, state.Slots[0]).size());
        MeasurementLog log([] { return kTenAm; });
        QStringList notices;
        QStringList failures;
        log.SetNotice([&](const QString& text) { notices << text; });
        log.SetFailureReport([&](const QString& text) { failures << text; });
        QString note;
        QVERIFY(log.OpenCsv(path, note).Ok());
        // More than the pipe and the queue can hold together; each call must come back at once.
        const qint64 rows = static_cast<qint64>(AppendOnlyFile::kHeldBytes + (1 << 20)) / rowSize + 10;
        for (qint64 i = 0; i < rows; ++i)
            log.FrameStored(state, 0);
        QVERIFY(failures.isEmpty());
        QVERIFY(log.LostRows() > 0);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].contains(QLatin1String("does not keep up")), qPrintable(notices[0]));

        const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        const auto drain = [reader] {
            QByteArray bytes;
            char buffer[4096];
            for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
                bytes.append(buffer, n);
            return bytes;
        };
        QByteArray got = drain();
        log.FrameStored(state, 0); // the queue goes out as the reader takes it
        got += drain();
        ::close(reader);
        QVERIFY(got.size() > 65536);
        QVERIFY(got.startsWith(kHeader));
        QCOMPARE((got.size() - kHeader.size()) % rowSize, 0);
    }
};

QTEST_GUILESS_MAIN(TestMeasurementLog)
#include "tst_MeasurementLog.moc"
