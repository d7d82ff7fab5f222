// SPDX-License-Identifier: GPL-3.0-or-later
// The frame capture file: records written and read back, torn and damaged records skipped with a
// message (a bounded number of lines however many), a file cut while it is read ending the
// reading with a text, appends refused on other files, a full disk leaving only whole records.

#include "storage/FrameCapture.h"
#include "testing/FileFixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

struct Written {
    std::int64_t timeMs;
    int address;
    QByteArray payload;
};

QByteArray Payload(std::size_t length, int seed) {
    QByteArray bytes(static_cast<qsizetype>(length), '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + seed * 13) & 0xFF);
    return bytes;
}

std::span<const std::uint8_t> Bytes(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// Five records: frames of addresses 0..3 and a whole record of the reference slot, the last
// one a frame of address 3 that cut tests tear.
const std::vector<Written>& Sample() {
    static const std::vector<Written> records = {
        {1797328800123, 0, Payload(kFrameSize, 1)},   {1797328800223, 1, Payload(kFrameSize, 2)},
        {-5, 4, Payload(kRecordSize, 3)},            {1797328800423, 2, Payload(kFrameSize, 4)},
        {1797328800523, 3, Payload(kFrameSize, 5)},
    };
    return records;
}

QByteArray SampleFile() {
    QByteArray file = CaptureHeaderBytes();
    for (const Written& record : Sample())
        file += CaptureRecordBytes(record.timeMs, record.address, Bytes(record.payload));
    return file;
}

// The first count records of the sample, as a scan must find them.
void CompareWithSample(std::span<const std::uint8_t> bytes, const CaptureScan& scan, std::size_t count) {
    QCOMPARE(scan.frames.size(), count);
    for (std::size_t k = 0; k < count; ++k) {
        const Written& expected = Sample()[k];
        const CapturedFrame& frame = scan.frames[k];
        QCOMPARE(frame.timeMs, expected.timeMs);
        QCOMPARE(frame.address, expected.address);
        QCOMPARE(frame.length, static_cast<std::size_t>(expected.payload.size()));
        const ChannelRecord record = CapturedRecord(bytes, frame);
        const QByteArray stored(reinterpret_cast<const char*>(record.bytes.data()), expected.payload.size());
        QCOMPARE(stored, expected.payload);
    }
}

} // namespace

class TestFrameCapture : public QObject {
    Q_OBJECT

private slots:
    void crcKnownAnswer() {
        const QByteArray text = "123456789";
        QCOMPARE(Crc32(Bytes(text)), 0xCBF43926u);
    }

    void writtenRecordsReadBack() {
        QTemporaryDir dir;
        const QString path = dir.filePath("run.cap");
        for (std::size_t run = 0; run < 2; ++run) { // the second run appends under the same header
            CaptureWriter writer;
            QVERIFY(writer.Open(path).Ok());
            for (std::size_t k = run * 3; k < std::min(Sample().size(), run * 3 + 3); ++k)
                QVERIFY(writer.Append(Sample()[k].timeMs, Sample()[k].address, Bytes(Sample()[k].payload)).Ok());
        }
        QCOMPARE(ReadAll(path), SampleFile());
        CaptureReader reader;
        QVERIFY(reader.Open(path).Ok());
        QVERIFY(reader.Skipped().empty());
        CompareWithSample(Bytes(SampleFile()), ScanCapture(Bytes(SampleFile())), Sample().size());
        QCOMPARE(reader.Frames().size(), Sample().size());
        QCOMPARE(reader.Record(4).Samples()[0], static_cast<std::uint8_t>(Sample()[4].payload[32]));
    }

    // The file cut anywhere inside its last record: the four records before it read back, and
    // the torn part is reported; cut at the record's start, the file is simply shorter.
    void cutInTheLastRecord_data() {
        QTest::addColumn<int>("cut");
        const int last = static_cast<int>(kCaptureRecordOverhead + kFrameSize);
        for (int cut = 0; cut < last; ++cut)
            QTest::newRow(qPrintable(QStringLiteral("%1 of %2 bytes").arg(cut).arg(last))) << cut;
    }
    void cutInTheLastRecord() {
        QFETCH(int, cut);
        const QByteArray whole = SampleFile();
        const qsizetype lastStart = whole.size() - static_cast<qsizetype>(kCaptureRecordOverhead + kFrameSize);
        const QByteArray file = whole.left(lastStart + cut);
        const CaptureScan scan = ScanCapture(Bytes(file));
        QVERIFY(scan.error.isEmpty());
        CompareWithSample(Bytes(file), scan, Sample().size() - 1);
        if (cut == 0) {
            QVERIFY(scan.skipped.empty());
        } else {
            QCOMPARE(scan.skipped.size(), std::size_t{1});
            QVERIFY2(scan.skipped[0].startsWith(QStringLiteral("the last %1 bytes").arg(cut)), qPrintable(scan.skipped[0]));
        }
    }

    // One damaged byte anywhere in a record costs that record only; an earlier run's torn tail
    // with new records appended after it costs only the torn part.
    void damageCostsOnlyItsRecord_data() {
        QTest::addColumn<int>("offsetInRecord");
        QTest::newRow("marker") << 1;
        QTest::newRow("time") << 6;
        QTest::newRow("length") << 14;
        QTest::newRow("a sample") << 300;
        QTest::newRow("checksum") << static_cast<int>(kCaptureRecordOverhead + kFrameSize - 1);
    }
    void damageCostsOnlyItsRecord() {
        QFETCH(int, offsetInRecord);
        QByteArray file = SampleFile();
        const int second = static_cast<int>(kCaptureHeaderSize + kCaptureRecordOverhead + kFrameSize);
        file[second + offsetInRecord] = static_cast<char>(file[second + offsetInRecord] ^ 0x10);
        const CaptureScan scan = ScanCapture(Bytes(file));
        QCOMPARE(scan.frames.size(), Sample().size() - 1);
        QCOMPARE(scan.frames[0].address, 0);
        QCOMPARE(scan.frames[1].address, 4);
        QCOMPARE(scan.skipped.size(), std::size_t{1});
        QVERIFY2(scan.skipped[0].contains(QStringLiteral("at offset %1").arg(second)), qPrintable(scan.skipped[0]));
    }

    void appendAfterATornTail() {
        QTemporaryDir dir;
        const QString path = dir.filePath("run.cap");
        WriteAll(path, SampleFile().chopped(100));
        CaptureWriter writer;
        QVERIFY(writer.Open(path).Ok());
        QVERIFY(writer.Append(42, 1, Bytes(Payload(kFrameSize, 9))).Ok());
        CaptureReader reader;
        QVERIFY(reader.Open(path).Ok());
        QCOMPARE(reader.Frames().size(), Sample().size());
        QCOMPARE(reader.Frames().back().timeMs, std::int64_t{42});
        QCOMPARE(reader.Skipped().size(), std::size_t{1});
    }

    // Only a capture file of this version takes appends; anything else is left as it was. A
    // header cut short by a crash holds nothing and starts afresh.
    void appendsOnlyToCaptureFiles_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a signal file") << QByteArray(1024, '\x01') << false;
        QTest::newRow("text") << QByteArray("time_utc,address\n") << false;
        QByteArray otherVersion = CaptureHeaderBytes();
        otherVersion[8] = 2;
        QTest::newRow("another version") << otherVersion << false;
        QTest::newRow("header cut short") << CaptureHeaderBytes().left(10) << true;
        QTest::newRow("empty") << QByteArray() << true;
    }
    void appendsOnlyToCaptureFiles() {
        QFETCH(QByteArray, before);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        const QString path = dir.filePath("x.cap");
        WriteAll(path, before);
        CaptureWriter writer;
        const FileResult opened = writer.Open(path);
        QCOMPARE(opened.Ok(), accepted);
        if (!accepted) {
            QCOMPARE(ReadAll(path), before);
            return;
        }
        QVERIFY(writer.Append(7, 2, Bytes(Payload(kFrameSize, 1))).Ok());
        QCOMPARE(ReadAll(path), CaptureHeaderBytes() + CaptureRecordBytes(7, 2, Bytes(Payload(kFrameSize, 1))));
    }

    // One flipped bit in the header (its size field or its reserved bytes) is reported as a
    // damaged header; every record is still found from byte 16 on, and appends are refused with
    // the same words. A size field below 16 is damage too, never a shorter header to read from.
    void damagedHeader_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("flip");
        QTest::addColumn<QString>("damage");
        const QString size = QStringLiteral("the file header is damaged: its size field reads %1 where it must be 16");
        QTest::newRow("size 17") << 10 << 0x01 << size.arg(17);
        QTest::newRow("size 48") << 10 << 0x20 << size.arg(48);
        QTest::newRow("size 8208") << 11 << 0x20 << size.arg(8208);
        QTest::newRow("size 4112, past the end") << 11 << 0x10 << size.arg(4112);
        QTest::newRow("size 0") << 10 << 0x10 << size.arg(0);
        QTest::newRow("size 8") << 10 << 0x18 << size.arg(8);
        QTest::newRow("size 15") << 10 << 0x1F << size.arg(15);
        QTest::newRow("reserved byte") << 13 << 0x04 << QStringLiteral("the file header is damaged: its bytes 12..15 are not zero");
    }
    void damagedHeader() {
        QFETCH(int, offset);
        QFETCH(int, flip);
        QFETCH(QString, damage);
        QByteArray file = SampleFile();
        file[offset] = static_cast<char>(file[offset] ^ flip);
        const CaptureScan scan = ScanCapture(Bytes(file));
        QCOMPARE(scan.error, QString());
        CompareWithSample(Bytes(file), scan, Sample().size());
        QCOMPARE(scan.skipped, std::vector<QString>{damage + QStringLiteral("; the records are looked for from byte 16 on")});

        QTemporaryDir dir;
        const QString path = dir.filePath("damaged.cap");
        WriteAll(path, file);
        CaptureReader reader;
        QVERIFY(reader.Open(path).Ok());
        QCOMPARE(reader.Frames().size(), Sample().size());
        CaptureWriter writer;
        QCOMPARE(writer.Open(path).error, damage + QStringLiteral("; refusing to append to it"));
        QCOMPARE(ReadAll(path), file);
    }

    void readerRefusesOtherFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("a signal file") << QByteArray(1024, '\0');
        QByteArray otherVersion = CaptureHeaderBytes();
        otherVersion[8] = 9;
        QTest::newRow("another version") << otherVersion;
    }
    void readerRefusesOtherFiles() {
        QFETCH(QByteArray, bytes);
        const CaptureScan scan = ScanCapture(Bytes(bytes));
        QVERIFY(!scan.error.isEmpty());
        QVERIFY(scan.frames.empty());
    }

    // Junk after every record: the first stretches are named one line each, the rest are counted
    // in one closing line, so the messages stay a screenful whatever the file's size.
    void manyDamagedStretchesGiveBoundedMessages() {
        constexpr int kRecords = 3000;
        const QByteArray junk("\x01\x02junk ZFR\0\0", 12); // a marker cut short among the junk
        QByteArray file = CaptureHeaderBytes();
        const qsizetype recordSize = static_cast<qsizetype>(kCaptureRecordOverhead + kFrameSize);
        for (int k = 0; k < kRecords; ++k)
            file += CaptureRecordBytes(k, k % 4, Bytes(Payload(kFrameSize, k))) + junk;
        const CaptureScan scan = ScanCapture(Bytes(file));
        QCOMPARE(scan.frames.size(), std::size_t{kRecords});
        QCOMPARE(scan.skipped.size(), std::size_t{CaptureScanner::kDamageNamed + 1});
        const qsizetype firstJunk = static_cast<qsizetype>(kCaptureHeaderSize) + recordSize;
        QCOMPARE(scan.skipped[0], QStringLiteral("12 bytes at offset %1 are not a whole record: ignored").arg(firstJunk));
        const qsizetype unnamedFrom = firstJunk + CaptureScanner::kDamageNamed * (recordSize + junk.size());
        QCOMPARE(scan.skipped.back(),
                 QStringLiteral("%1 more stretches that are not whole records, %2 bytes in all between offsets %3 and %4: "
                                "ignored")
                     .arg(kRecords - CaptureScanner::kDamageNamed)
                     .arg((kRecords - CaptureScanner::kDamageNamed) * junk.size())
                     .arg(unnamedFrom)
                     .arg(file.size()));
    }

    // A capture cut short while it is read (the replay of a file another program truncates):
    // the read that finds the record gone gets an empty record and a text, not a signal; the
    // frames read before stay as they were.
    void fileCutBetweenTwoReads() {
        QTemporaryDir dir;
        const QString path = dir.filePath("shrinking.cap");
        QByteArray file = SampleFile();
        for (int k = 0; k < 20; ++k) // the last record pages past the first
            file += CaptureRecordBytes(k, 1, Bytes(Payload(kFrameSize, k)));
        WriteAll(path, file);
        CaptureReader reader;
        QVERIFY(reader.Open(path).Ok());
        const ChannelRecord first = reader.Record(0);
        QVERIFY(reader.Error().isEmpty());
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(first.bytes.data()), kFrameSize), Sample()[0].payload);
        QVERIFY(QFile::resize(path, kCaptureHeaderSize));
        const ChannelRecord last = reader.Record(reader.Frames().size() - 1);
        QVERIFY(!last.IsPresent());
        QCOMPARE(reader.Error(), QStringLiteral("the file has shrunk to 16 bytes since it was opened: the record at "
                                                "offset %1 is gone")
                                     .arg(file.size() - static_cast<qsizetype>(kCaptureRecordOverhead + kFrameSize)));
        // Rewritten in place with other bytes: the record read is not taken for the one found.
        WriteAll(path, SampleFile().replace(static_cast<qsizetype>(kCaptureHeaderSize + 20), 1, "?"));
        QVERIFY(!reader.Record(0).IsPresent());
        QCOMPARE(reader.Error(), QStringLiteral("the record at offset 16 has changed since the file was opened"));
        const ChannelRecord unchanged = reader.Record(1);
        QVERIFY(reader.Error().isEmpty());
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(unchanged.bytes.data()), kFrameSize), Sample()[1].payload);
    }

    // A file far longer than the scan's buffer cut short in the middle of a scan: the scan ends
    // where the file now ends and says so.
    void fileCutDuringAScan() {
        QTemporaryDir dir;
        const QString path = dir.filePath("long.cap");
        constexpr int kRecords = 2000; // about 1.1 MB, several pieces of the scan's buffer
        QByteArray file = CaptureHeaderBytes();
        for (int k = 0; k < kRecords; ++k)
            file += CaptureRecordBytes(k, 0, Bytes(Payload(kFrameSize, k)));
        WriteAll(path, file);
        CaptureScanner scanner;
        QVERIFY(scanner.Open(path).Ok());
        int found = 0;
        while (scanner.Next())
            if (++found == 10)
                QVERIFY(QFile::resize(path, kCaptureHeaderSize));
        QVERIFY2(found < kRecords, qPrintable(QString::number(found)));
        const std::vector<QString> skipped = scanner.TakeSkipped();
        QVERIFY(!skipped.empty());
        QVERIFY2(skipped[0].startsWith(QStringLiteral("the file ends at byte ")) &&
                     skipped[0].endsWith(QStringLiteral(" where it had %1 bytes when it was opened (it was cut while it "
                                                        "was read); the rest is not read")
                                             .arg(file.size())),
                 qPrintable(skipped[0]));
    }

    // A scan from a file gives what a scan of the same bytes in memory gives, damage included,
    // and a second pass gives it again.
    void fileScanMatchesMemoryScan() {
        QTemporaryDir dir;
        const QString path = dir.filePath("mixed.cap");
        QByteArray file = CaptureHeaderBytes();
        for (int k = 0; k < 700; ++k) { // records across the borders of the scan's pieces
            file += CaptureRecordBytes(k, k % 5 == 4 ? 4 : k % 4, Bytes(Payload(k % 5 == 4 ? kRecordSize : kFrameSize, k)));
            if (k % 97 == 0)
                file += QByteArray("ZFRM", 4) + QByteArray(k, 'x');
        }
        file += CaptureRecordBytes(1, 1, Bytes(Payload(kFrameSize, 1))).left(300);
        WriteAll(path, file);
        const CaptureScan expected = ScanCapture(Bytes(file));
        CaptureScanner scanner;
        QVERIFY(scanner.Open(path).Ok());
        for (int pass = 0; pass < 2; ++pass) {
            std::size_t k = 0;
            ChannelRecord record;
            while (const auto frame = scanner.Next(&record)) {
                QVERIFY(k < expected.frames.size());
                QCOMPARE(frame->offset, expected.frames[k].offset);
                QCOMPARE(frame->timeMs, expected.frames[k].timeMs);
                QVERIFY(record.bytes == CapturedRecord(Bytes(file), expected.frames[k]).bytes);
                ++k;
            }
            QCOMPARE(k, expected.frames.size());
            QCOMPARE(scanner.TakeSkipped(), expected.skipped);
            scanner.Rewind();
        }
    }

    // The file-size limit falls inside the fourth record: three whole records stay, the fourth
    // is taken back and the write reports a full disk.
    void diskFullLeavesWholeRecords() {
        QTemporaryDir dir;
        const QString path = dir.filePath("full.cap");
        const auto recordSize = static_cast<rlim_t>(kCaptureRecordOverhead + kFrameSize);
        CaptureWriter writer;
        QVERIFY(writer.Open(path).Ok());
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        FileResult last;
        int written = 0;
        {
            const LimitGuard limit(RLIMIT_FSIZE, kCaptureHeaderSize + 3 * recordSize + recordSize / 2);
            QVERIFY(limit.Ok());
            for (int i = 0; i < 6 && (last = writer.Append(i, 0, Bytes(Payload(kFrameSize, i)))).Ok(); ++i)
                ++written;
        }
        std::signal(SIGXFSZ, previous);
        QCOMPARE(written, 3);
        QCOMPARE(last.error, QStringLiteral("File too large"));
        QCOMPARE(QFile(path).size(), static_cast<qint64>(kCaptureHeaderSize + 3 * recordSize));
        CaptureReader reader;
        QVERIFY(reader.Open(path).Ok());
        QCOMPARE(reader.Frames().size(), std::size_t{3});
        QVERIFY(reader.Skipped().empty());
    }
};

QTEST_GUILESS_MAIN(TestFrameCapture)
#include "tst_FrameCapture.moc"
