// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/SignalCommands.h"
#include "storage/NameCodec.h"
#include "storage/SignalFile.h"
#include "testing/FileFixtures.h"
#include "testing/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <future>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A record whose 1024 bytes all differ from those of another seed; TimeBase makes it present.
ChannelRecord MakeRecord(int seed, std::uint8_t timeBase = 10) {
    // Each byte is (i * 7 + seed * 31 + 1) & 0xFF, so byte 0 is 32 for seed 1 and 63 for seed 2.
    // Because 31 is odd, two seeds less than 256 apart give different bytes at every index.
    ChannelRecord record;
    for (std::size_t i = 0; i < kRecordSize; ++i)
        record.bytes[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed) * 31 + 1) & 0xFF);
    // This runs after the fill, so whatever bytes SetTimeBase writes hold the time base and not
    // the pattern. A nonzero time base is what lets the record count as present.
    record.SetTimeBase(timeBase);
    return record;
}

// Records are compared as byte arrays so QCOMPARE can show where they differ.
// singleFileIsTheRecordByteForByte checks that the single-file form is the record itself.
QByteArray Bytes(const ChannelRecord& record) { return SingleFileBytes(record); }

SignalNameList Names(const QString& a, const QString& b, const QString& c, const QString& d) {
    // The fifth entry belongs to the slot after the four that the all-signals file holds. The
    // tests show that this name is never written and never replaced by a load.
    return {a, b, c, d, QString()};
}

// Slot k gets seed k + 1, so every slot differs from every other, the fifth included. A test can
// then tell which slot a loaded byte came from.
ChannelSlots FourRecords() {
    ChannelSlots records{};
    for (int k = 0; k < kSlotCount; ++k)
        records[static_cast<std::size_t>(k)] = MakeRecord(k + 1);
    return records;
}

// The open dialog answers from a script; every dialog shown is recorded.
class ScriptedFiles : public FilePrompts {
public:
    // Dialog answers are consumed front first, one per dialog, whether it is an open or a save
    // dialog.
    std::deque<std::optional<QString>> answers;
    // Options are copied at the moment each dialog is shown, so later changes to the stored
    // settings do not alter earlier entries.
    std::vector<FileDialogOptions> shown;

protected:
    std::optional<QString> RunOpenDialog(const FileDialogOptions& options) override { return Next(options); }
    std::optional<QString> RunSaveDialog(const FileDialogOptions& options) override { return Next(options); }

private:
    // The options are recorded before the queue is checked, so a dialog that finds no answer still
    // counts as shown. It then acts as a cancel by returning no path.
    std::optional<QString> Next(const FileDialogOptions& options) {
        shown.push_back(options);
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Keeps every error caption and text in the order shown. The third argument is ignored.
class RecordingPrompts : public UserPrompts {
public:
    QStringList captions;
    QStringList texts;
    void ShowError(const QString& caption, const QString& text, const QString&) override {
        captions << caption;
        texts << text;
    }
};

class ScriptedNamesEditor : public NamesEditor {
public:
    // The names the dialog returns, one for each address.
    std::array<QString, kAddressCount> answer{};
    // Set to the names the dialog was opened with, so a test can check what it was offered.
    std::array<QString, kAddressCount> seen{};
    std::array<QString, kAddressCount> EditNames(const std::array<QString, kAddressCount>& names) override {
        seen = names;
        return answer;
    }
};

// A default-constructed state. Each test starts from it and changes only what it needs.
PanelState FreshState() {
    PanelState state;
    return state;
}

using Enabled = std::array<bool, kAddressCount>;

// Passed to every command and expected back as the caption of any error shown.
const QString kCaption = QStringLiteral("zorvel-panel");

} // namespace

class TestStorage : public QObject {
    Q_OBJECT

private:
    // All tests share one directory, so fixture files such as plain-file are written again by each
    // test that needs them.
    QTemporaryDir m_dir;
    QString Path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // --- names in code page 1250 ---

    void czechNamesRoundTrip_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("Signal 1|x") << QByteArray("Signal 1|x");
        QTest::newRow("czech") << QStringLiteral("Příliš žluťoučký kůň úpěl ďábelské ódy")
                               << QByteArray("P\xF8\xED" "li\x9A \x9Elu\x9Dou\xE8" "k\xFD k\xF9\xF2 \xFAp\xEC"
                                             "l \xEF\xE1" "belsk\xE9 \xF3" "dy");
        QTest::newRow("capitals") << QStringLiteral("ŘŠČŽŤĎŇŮÚ") << QByteArray("\xD8\x8A\xC8\x8E\x8D\xCF\xD2\xD9\xDA");
        QTest::newRow("euro and quotes") << QStringLiteral("€„“") << QByteArray("\x80\x84\x93");
    }
    // Each row is checked both ways: the name encodes to exactly the listed bytes, and those bytes
    // decode back to the same name.
    void czechNamesRoundTrip() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const std::string encoded = NameCodec::Encode(name);
        QCOMPARE(QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size())), bytes);
        QCOMPARE(NameCodec::Decode(encoded), name);
    }

    // All 256 byte values decode and then encode back unchanged. No byte is lost or merged with
    // another.
    void everyByteSurvivesDecodeAndEncode() {
        std::string all;
        for (int b = 0; b < 256; ++b)
            all.push_back(static_cast<char>(b));
        const QString text = NameCodec::Decode(all);
        // One character per byte shows that no byte decoded to two code units or to nothing.
        QCOMPARE(text.size(), qsizetype{256});
        QCOMPARE(NameCodec::Encode(text), all);
        // The bytes the test calls undefined decode to the code point with the same number, which
        // is why they come back on encoding.
        for (int undefined : {0x81, 0x83, 0x88, 0x90, 0x98})
            QCOMPARE(text.at(undefined).unicode(), static_cast<char16_t>(undefined));
    }

    void charactersOutsideTheCodePageBecomeQuestionMarks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("cyrillic") << QStringLiteral("Жa") << QByteArray("?a");
        QTest::newRow("cjk") << QStringLiteral("日本") << QByteArray("??");
        QTest::newRow("outside the basic plane is one character") << QStringLiteral("a\U0001F600b") << QByteArray("a?b");
        QTest::newRow("replacement character") << QStringLiteral("\uFFFD") << QByteArray("?");
    }
    // A character with no byte in the code page becomes one '?'. A character outside the basic
    // plane is two UTF-16 units but still yields a single '?'.
    void charactersOutsideTheCodePageBecomeQuestionMarks() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const std::string encoded = NameCodec::Encode(name);
        QCOMPARE(QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size())), bytes);
    }

    // --- file formats ---

    void singleFileIsTheRecordByteForByte() {
        // Seed 3 is used for saving and seed 9 for the target below. Since the two differ at every
        // byte, a match after loading shows the whole record was replaced.
        ChannelRecord record = MakeRecord(3);
        const QString path = Path("single.sig");
        QVERIFY(SaveSignalFile(path, record).Ok());
        QCOMPARE(ReadAll(path), Bytes(record));

        ChannelRecord loaded = MakeRecord(9);
        QVERIFY(LoadSignalFile(path, loaded).Ok());
        QCOMPARE(Bytes(loaded), Bytes(record));
    }

    void allSignalsFileRoundTrip_data() {
        QTest::addColumn<SignalNameList>("names");
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("a, empty, bc, empty") << Names("a", "", "bc", "") << QByteArray("a||bc||");
        QTest::newRow("four empty names") << Names("", "", "", "") << QByteArray("||||");
        QTest::newRow("czech") << Names("Ústí", "ň", "", "x") << QByteArray("\xDAst\xED|\xF2||x|");
    }
    // Slot 2 is marked empty to show that an absent record round-trips. The fifth name is set to
    // show that it is not written.
    void allSignalsFileRoundTrip() {
        QFETCH(SignalNameList, names);
        QFETCH(QByteArray, tail);
        ChannelSlots records = FourRecords();
        records[2].MarkEmpty();
        names[4] = QStringLiteral("never saved");
        const QString path = Path("all.sig");
        QVERIFY(SaveAllSignalsFile(path, records, names).Ok());

        const QByteArray file = ReadAll(path);
        // The tail holds each of the four names followed by '|'. For the first row, "a|" + "|" +
        // "bc|" + "|" gives 7 bytes after the records.
        QCOMPARE(file.size(), qsizetype(kAllRecordsSize) + tail.size());
        for (std::size_t k = 0; k < 4; ++k)
            QCOMPARE(file.mid(static_cast<qsizetype>(k * kRecordSize), kRecordSize), Bytes(records[k]));
        QVERIFY(file.endsWith(tail));

        // The fifth slot starts default and its name starts as "slot four". Both must come out
        // unchanged, since the file holds nothing for them.
        ChannelSlots loaded{};
        SignalNameList loadedNames{"old", "old", "old", "old", "slot four"};
        const AllSignalsLoad load = LoadAllSignalsFile(path, loaded, loadedNames);
        QVERIFY(load.Opened());
        QVERIFY(load.complete);
        for (std::size_t k = 0; k < 4; ++k) {
            QCOMPARE(Bytes(loaded[k]), Bytes(records[k]));
            QCOMPARE(loadedNames[k], names[k]);
        }
        QVERIFY(!loaded[2].IsPresent());
        QCOMPARE(Bytes(loaded[4]), Bytes(ChannelRecord{}));
        QCOMPARE(loadedNames[4], QStringLiteral("slot four"));
    }

    // The old 5000-byte file is longer than a record. An exact 1024-byte result shows it was
    // replaced, not overwritten in place leaving a tail.
    void savingReplacesAnExistingFile() {
        const QString path = Path("replace.sig");
        WriteAll(path, QByteArray(5000, 'z'));
        QVERIFY(SaveSignalFile(path, MakeRecord(4)).Ok());
        QCOMPARE(ReadAll(path), Bytes(MakeRecord(4)));
    }

    // A single load reads just the first record's worth of bytes, which in an all-signals file is
    // slot 0, and reports success.
    void singleLoadTakesSlotZeroOfAnAllSignalsFile() {
        const ChannelSlots records = FourRecords();
        const QString path = Path("all-for-single.sig");
        QVERIFY(SaveAllSignalsFile(path, records, Names("a", "b", "c", "d")).Ok());
        ChannelRecord reference;
        QVERIFY(LoadSignalFile(path, reference).Ok());
        QCOMPARE(Bytes(reference), Bytes(records[0]));
    }

    void shortSingleFileKeepsTheBytesReadSoFar_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("one byte") << 1;
        QTest::newRow("one frame") << 544;
        QTest::newRow("one byte short") << 1023;
    }
    // A short file yields the error, but the bytes read before the end are already in the record
    // and the rest keeps its old values. For 544, bytes 0 to 543 come from the file and 544 to
    // 1023 stay as before.
    void shortSingleFileKeepsTheBytesReadSoFar() {
        QFETCH(int, size);
        const QByteArray source = Bytes(MakeRecord(5));
        const QString path = Path("short.sig");
        WriteAll(path, source.left(size));
        const ChannelRecord old = MakeRecord(6);
        ChannelRecord record = old;
        const FileResult result = LoadSignalFile(path, record);
        QCOMPARE(result.error, QStringLiteral("Read beyond end of file"));
        QCOMPARE(Bytes(record).left(size), source.left(size));
        QCOMPARE(Bytes(record).mid(size), Bytes(old).mid(size));
    }

    void shortAllSignalsFileLoadsSilentlyAsFarAsItGoes_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("inside slot 0") << 700;
        QTest::newRow("a single file") << 1024;
        QTest::newRow("inside slot 2") << 2500;
        QTest::newRow("one byte short") << 4095;
    }
    // A short file still opens and reports no error, only complete == false. For 2500, slots 0 and
    // 1 come whole from the file, the first 452 bytes of slot 2 do too, and the rest keeps its old
    // bytes.
    void shortAllSignalsFileLoadsSilentlyAsFarAsItGoes() {
        QFETCH(int, size);
        const ChannelSlots source = FourRecords();
        const QByteArray fileBytes = AllSignalsFileBytes(source, Names("n0", "n1", "n2", "n3")).left(size);
        const QString path = Path("short-all.sig");
        WriteAll(path, fileBytes);

        ChannelSlots records{};
        for (std::size_t k = 0; k < kSlotCount; ++k)
            records[k] = MakeRecord(static_cast<int>(k) + 20);
        const ChannelSlots old = records;
        SignalNameList names = Names("o0", "o1", "o2", "o3");
        const AllSignalsLoad load = LoadAllSignalsFile(path, records, names);
        QVERIFY(load.Opened());
        QVERIFY(!load.complete);

        QByteArray expected = fileBytes;
        // The expected four records are the file's prefix followed by the old records' bytes from
        // the cut point up to kAllRecordsSize.
        expected.append(AllSignalsFileBytes(old, {}).mid(size, qsizetype(kAllRecordsSize) - size));
        QCOMPARE(AllSignalsFileBytes(records, {}).left(kAllRecordsSize), expected);
        // The fifth slot and all names are untouched, because the names come after the four
        // records and the file never reached them.
        QCOMPARE(Bytes(records[4]), Bytes(old[4]));
        QCOMPARE(names, Names("o0", "o1", "o2", "o3"));
    }

    void namesSplitAtEverySeparator_data() {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<SignalNameList>("names");
        QTest::newRow("file of exactly 4096 bytes") << QByteArray() << Names("", "", "", "");
        QTest::newRow("a name holding |") << QByteArray("x|y|b|c|d|") << Names("x", "y", "b", "c");
        QTest::newRow("text after the fourth | ignored") << QByteArray("a|b|c|d|e|f") << Names("a", "b", "c", "d");
        QTest::newRow("no closing | empties the rest") << QByteArray("a|b") << Names("a", "", "", "");
        QTest::newRow("three separators") << QByteArray("p|q|r|s") << Names("p", "q", "r", "");
        QTest::newRow("czech bytes") << QByteArray("\xC8" "ek|||\x9E|") << Names("Ček", "", "", "ž");
    }
    // The loader counts a file as complete even when separators are missing. Names with no closing
    // '|' come back empty: for "a|b", only "a" is taken, and "b" and the two after it are empty.
    void namesSplitAtEverySeparator() {
        QFETCH(QByteArray, tail);
        QFETCH(SignalNameList, names);
        const ChannelSlots source = FourRecords();
        const QString path = Path("names.sig");
        WriteAll(path, AllSignalsFileBytes(source, {}).left(kAllRecordsSize) + tail);
        ChannelSlots records{};
        SignalNameList loaded = Names("o0", "o1", "o2", "o3");
        // The fifth name must survive every row, since the file never holds one.
        loaded[4] = QStringLiteral("four");
        QVERIFY(LoadAllSignalsFile(path, records, loaded).complete);
        names[4] = QStringLiteral("four");
        QCOMPARE(loaded, names);
        for (std::size_t k = 0; k < 4; ++k)
            QCOMPARE(Bytes(records[k]), Bytes(source[k]));
    }

    // The names are read only up to the fourth separator: a source that never ends after it
    // (a pipe held open) still loads.
    void namesStopAtTheFourthSeparator() {
        // The FIFO is opened for reading and writing, so a writer stays present and the loader
        // never sees end of file while it is open. The load can only finish by stopping at the
        // fourth '|'.
        const QString path = Path("names.fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const int writer = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(writer >= 0);
        const QByteArray bytes = AllSignalsFileBytes(FourRecords(), Names("a", "b", "c", "d")) + "more";
        // The write is done before the load starts, so it must fit in the pipe's buffer to return
        // at all.
        QCOMPARE(::write(writer, bytes.constData(), static_cast<std::size_t>(bytes.size())), ssize_t(bytes.size()));

        ChannelSlots records{};
        SignalNameList names{};
        // The load runs on its own thread, so a loader that keeps reading blocks there and not in
        // the test.
        auto load = std::async(std::launch::async, [&] { return LoadAllSignalsFile(path, records, names); });
        const bool finishedWhileOpen = load.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        ::close(writer);
        const AllSignalsLoad result = load.get();
        QVERIFY(finishedWhileOpen);
        QVERIFY(result.complete);
        QCOMPARE(names, Names("a", "b", "c", "d"));
    }

    // A name longer than kMaxNameBytes is cut to that length. Its remaining bytes up to the
    // separator are skipped, so names 1 to 3 are still read correctly.
    void overlongNameIsCut() {
        const QString path = Path("long-name.sig");
        const QByteArray longName(qsizetype(kMaxNameBytes) + 1000, 'L');
        WriteAll(path, AllSignalsFileBytes(FourRecords(), {}).left(kAllRecordsSize) + longName + "|b|c|d|");
        ChannelSlots records{};
        SignalNameList names{};
        QVERIFY(LoadAllSignalsFile(path, records, names).complete);
        QCOMPARE(names[0].size(), qsizetype(kMaxNameBytes));
        QCOMPARE(names[1], QStringLiteral("b"));
        QCOMPARE(names[3], QStringLiteral("d"));
    }

    // --- errors ---

    void loadErrors_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing file") << "missing.sig" << "File not found";
        QTest::newRow("missing folder") << "no-such-folder/x.sig" << "Invalid filename";
        QTest::newRow("parent is a file") << "plain-file/x.sig" << "Invalid filename";
        QTest::newRow("a folder") << "a-folder" << "File access denied";
        QTest::newRow("symbolic link loop") << "loop.sig" << QStringLiteral("I/O error %1").arg(ELOOP);
    }
    // Each row re-creates the fixtures. A failed open must leave the single record, the slots and
    // the names exactly as they were.
    void loadErrors() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        WriteAll(Path("plain-file"), "x");
        QDir(m_dir.path()).mkpath("a-folder");
        // The link points at itself, so opening it fails with ELOOP. That errno has no named text
        // and falls back to "I/O error" with the number.
        QFile::link(Path("loop.sig"), Path("loop.sig"));

        const ChannelRecord old = MakeRecord(7);
        ChannelRecord record = old;
        QCOMPARE(LoadSignalFile(Path(name), record).error, text);
        QCOMPARE(Bytes(record), Bytes(old));

        ChannelSlots records = FourRecords();
        SignalNameList names = Names("a", "b", "c", "d");
        const AllSignalsLoad load = LoadAllSignalsFile(Path(name), records, names);
        QCOMPARE(load.openError, text);
        QCOMPARE(AllSignalsFileBytes(records, names), AllSignalsFileBytes(FourRecords(), Names("a", "b", "c", "d")));
    }

    // Permissions deny reading only to a process without superuser rights, so the test runs
    // unprivileged. Write-only access then makes opening for reading fail.
    void loadErrorOfAnUnreadableFile() {
        ZORVEL_RUN_UNPRIVILEGED();
        const QString path = Path("unreadable.sig");
        WriteAll(path, Bytes(MakeRecord(1)));
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        ChannelRecord record;
        QCOMPARE(LoadSignalFile(path, record).error, QStringLiteral("File access denied"));
    }

    // With at most 64 descriptors, dup(0) is repeated until it fails, which leaves no descriptor
    // free for the load's own open.
    void loadErrorWithTooManyOpenFiles() {
        const QString path = Path("fine.sig");
        WriteAll(path, Bytes(MakeRecord(1)));
        std::vector<int> held;
        {
            LimitGuard limit(RLIMIT_NOFILE, 64);
            QVERIFY(limit.Ok());
            for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
                held.push_back(fd);
            ChannelRecord record;
            const QString error = LoadSignalFile(path, record).error;
            // The descriptors are closed before the check, because a failed QCOMPARE returns from
            // the test at once and would leave them open.
            for (int fd : held)
                ::close(fd);
            QCOMPARE(error, QStringLiteral("Too many open files"));
        }
    }

    // The single save and the all-signals save must map each failure to the same text.
    void saveErrors_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing folder") << "no-such-folder/x.sig" << "Invalid filename";
        QTest::newRow("parent is a file") << "plain-file/x.sig" << "Invalid filename";
        // A 304-character name is longer than common filesystems accept for one path component,
        // and that failure also reads "Invalid filename".
        QTest::newRow("name too long") << QString(300, QLatin1Char('n')) + ".sig" << "Invalid filename";
        QTest::newRow("a folder") << "a-folder" << "File access denied";
    }
    void saveErrors() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        WriteAll(Path("plain-file"), "x");
        QDir(m_dir.path()).mkpath("a-folder");
        QCOMPARE(SaveSignalFile(Path(name), MakeRecord(1)).error, text);
        QCOMPARE(SaveAllSignalsFile(Path(name), FourRecords(), {}).error, text);
    }

    // The folder is made read and execute only, so no file can be created or replaced in it. The
    // save must fail with "File access denied" and leave the old file's bytes intact.
    void failedSaveInAReadOnlyFolderKeepsTheOldFile() {
        ZORVEL_RUN_UNPRIVILEGED();
        QTemporaryDir dir;
        const QString path = dir.filePath("kept.sig");
        const QByteArray old = Bytes(MakeRecord(2));
        WriteAll(path, old);
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const FileResult result = SaveSignalFile(path, MakeRecord(3));
        // Write permission is restored before the checks, so the temporary directory can still be
        // removed if a check fails.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(result.error, QStringLiteral("File access denied"));
        QCOMPARE(ReadAll(path), old);
    }

    // A file size limit makes the write stop short, as a full disk does, even for the superuser.
    void failedSaveOnAFullDiskKeepsTheOldFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("kept.sig");
        const QByteArray old = AllSignalsFileBytes(FourRecords(), Names("keep", "all", "of", "it"));
        WriteAll(path, old);

        // A write past the file size limit raises SIGXFSZ, which by default ends the process.
        // Ignoring it makes the write fail with an error instead.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        FileResult single;
        FileResult all;
        {
            // With a 2000-byte limit, a 1024-byte single file fits but the 4096-byte records of
            // the all-signals file do not.
            LimitGuard limit(RLIMIT_FSIZE, 2000);
            QVERIFY(limit.Ok());
            single = SaveSignalFile(dir.filePath("new.sig"), MakeRecord(1));
            all = SaveAllSignalsFile(path, FourRecords(), Names("new", "", "", ""));
        }
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(single.Ok());
        QCOMPARE(all.error, QStringLiteral("Disk full"));
        QCOMPARE(ReadAll(path), old);
        // Exactly two files remain, kept.sig and new.sig. This shows the failed save left nothing
        // behind in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), qsizetype{2});
    }

    // --- file menu ---

    void fileMenuShowsTheItemsOfPresentScopes_data() {
        QTest::addColumn<Enabled>("enabled");
        QTest::newRow("no scope found") << Enabled{false, false, false, false};
        QTest::newRow("scopes at 0 and 2") << Enabled{true, false, true, false};
        QTest::newRow("all four") << Enabled{true, true, true, true};
    }
    // Both the memory and the save items follow exactly the channels marked enabled, one item per
    // address.
    void fileMenuShowsTheItemsOfPresentScopes() {
        QFETCH(Enabled, enabled);
        const FileMenuItems items = FileMenuVisibility(enabled);
        QCOMPARE(items.memSignalVisible, enabled);
        QCOMPARE(items.saveSignalVisible, enabled);
    }

    // The point is the sum of both arguments plus 20 in y. For (100, 50) and (40, 30) that gives
    // (140, 50 + 30 + 20) = (140, 100).
    void fileMenuOpensBelowThePress() {
        QCOMPARE(FileMenuPoint(QPoint(100, 50), QPoint(40, 30)), QPoint(140, 100));
        QCOMPARE(FileMenuPoint(QPoint(-8, 0), QPoint(0, 0)), QPoint(-8, 20));
    }

    void memSignalCopiesTheWholeRecordOnce() {
        PanelState state = FreshState();
        state.Slots[1] = MakeRecord(11);
        // Byte 1000 is set to show that the copy reaches the end of the record and not just its
        // start.
        state.Slots[1].bytes[1000] = 0x5A;
        QVERIFY(CopyToReference(state, 1));
        QVERIFY(state.ReferenceShown);
        QCOMPARE(Bytes(state.ReferenceSlot()), Bytes(state.Slots[1]));

        const QByteArray copied = Bytes(state.ReferenceSlot());
        // Replacing the source slot after copying must leave the reference alone. This shows it
        // holds its own copy.
        state.Slots[1] = MakeRecord(12);
        QCOMPARE(Bytes(state.ReferenceSlot()), copied);

        // Hiding the reference keeps its bytes. Copying slot 0 afterwards shows it again with the
        // new contents.
        QVERIFY(HideReference(state));
        QVERIFY(!state.ReferenceShown);
        QCOMPARE(Bytes(state.ReferenceSlot()), copied);
        QVERIFY(CopyToReference(state, 0));
        QVERIFY(state.ReferenceShown);
        QCOMPARE(Bytes(state.ReferenceSlot()), Bytes(state.Slots[0]));

        // Tags 0 and 1 are accepted above, while -1, 4 and 100 are refused.
        for (int tag : {-1, 4, 100})
            QVERIFY(!CopyToReference(state, tag));
    }

    // The editor is given only the first four names. Its answers replace them as they are,
    // including a '|', while the fifth name stays untouched.
    void editNamesTakesTheDialogsTexts() {
        PanelState state = FreshState();
        state.SignalNames = {"a", "b", "c", "d", ""};
        ScriptedNamesEditor editor;
        editor.answer = {"Vstup", "", "x|y", "Ž"};
        QVERIFY(EditSignalNames(state, editor));
        QCOMPARE(editor.seen, (std::array<QString, kAddressCount>{"a", "b", "c", "d"}));
        QCOMPARE(state.SignalNames, (SignalNameList{"Vstup", "", "x|y", "Ž", ""}));
    }

    void dialogsKeepTheirSettingsAndTheLastName() {
        ScriptedFiles files;
        QCOMPARE(files.saveDialog.title, QStringLiteral("Signal FIle Save"));
        QCOMPARE(files.saveDialog.fileName, QStringLiteral("Signal"));
        QCOMPARE(files.saveDialog.folder, QStringLiteral("."));
        QCOMPARE(files.openDialog.title, QStringLiteral("Signal File Load"));
        QVERIFY(files.openDialog.fileName.isEmpty());
        for (const FileDialogOptions* dialog : {&files.openDialog, &files.saveDialog}) {
            QCOMPARE(dialog->defaultSuffix, QStringLiteral("sig"));
            QCOMPARE(dialog->filter, QStringLiteral("Signal File (*.sig)"));
        }

        // The first answer goes to a save, the second cancels a save, and the third goes to the
        // open dialog.
        files.answers = {Path("one.sig"), std::nullopt, Path("two.sig")};
        QCOMPARE(files.AskSavePath(), std::optional<QString>(Path("one.sig")));
        QCOMPARE(files.AskSavePath(), std::optional<QString>());
        // The cancelled second save leaves the file name chosen by the first one.
        QCOMPARE(files.saveDialog.fileName, Path("one.sig"));
        QCOMPARE(files.AskOpenPath(), std::optional<QString>(Path("two.sig")));
        QCOMPARE(files.openDialog.fileName, Path("two.sig"));
        QCOMPARE(files.shown.back().title, QStringLiteral("Signal File Load"));
    }

    // The third call finds a cancel. SaveSignals returns false in all three cases, success and
    // cancel alike.
    void saveCommandWritesTheChosenSlot() {
        PanelState state = FreshState();
        state.Slots[2] = MakeRecord(2);
        state.SignalNames = {"a", "", "bc", "", "never"};
        ScriptedFiles files;
        RecordingPrompts prompts;
        files.answers = {Path("slot2.sig"), Path("every.sig"), std::nullopt};
        QVERIFY(!SaveSignals(state, 2, files, prompts, kCaption));
        QVERIFY(!SaveSignals(state, -1, files, prompts, kCaption));
        QVERIFY(!SaveSignals(state, -1, files, prompts, kCaption));
        QCOMPARE(ReadAll(Path("slot2.sig")), Bytes(state.Slots[2]));
        const QByteArray all = ReadAll(Path("every.sig"));
        // 4103 is the 4096 bytes of records plus the 7 bytes "a||bc||". The fifth name "never" is
        // not written.
        QCOMPARE(all.size(), qsizetype{4103});
        QVERIFY(all.endsWith("a||bc||"));
        QVERIFY(prompts.texts.isEmpty());
        QCOMPARE(files.shown.size(), std::size_t{3});
    }

    // The save fails because the parent is a plain file, and the error text gains a full stop when
    // shown.
    void saveCommandShowsTheErrorWithAFullStop() {
        PanelState state = FreshState();
        ScriptedFiles files;
        RecordingPrompts prompts;
        WriteAll(Path("plain-file"), "x");
        files.answers = {Path("plain-file/x.sig")};
        QVERIFY(!SaveSignals(state, 0, files, prompts, kCaption));
        QCOMPARE(prompts.captions, QStringList{kCaption});
        QCOMPARE(prompts.texts, QStringList{"Invalid filename."});
    }

    // A successful load puts the file's record in the reference slot, shows it and returns true.
    void loadCommandShowsTheReference() {
        PanelState state = FreshState();
        const QString path = Path("ref.sig");
        WriteAll(path, Bytes(MakeRecord(8)));
        ScriptedFiles files;
        RecordingPrompts prompts;
        files.answers = {path};
        QVERIFY(LoadSignal(state, files, prompts, kCaption));
        QVERIFY(state.ReferenceShown);
        QCOMPARE(Bytes(state.ReferenceSlot()), Bytes(MakeRecord(8)));
        QVERIFY(prompts.texts.isEmpty());
    }

    // With no scripted answer both dialogs are cancelled. LoadSignal still returns true and shows
    // the reference again.
    void cancelledLoadsShowTheReferenceAgain() {
        PanelState state = FreshState();
        QVERIFY(CopyToReference(state, 0));
        QVERIFY(HideReference(state));
        ScriptedFiles files;
        RecordingPrompts prompts;
        const ChannelSlots before = state.Slots;

        QVERIFY(LoadSignal(state, files, prompts, kCaption));
        QVERIFY(state.ReferenceShown);

        QVERIFY(HideReference(state));
        // A cancelled load of all signals asks for a redraw but does not stop polling, and it
        // leaves every slot as it was.
        const LoadAllOutcome outcome = LoadAllSignals(state, files, prompts, kCaption);
        QVERIFY(outcome.redraw);
        QVERIFY(!outcome.stopPolling);
        QVERIFY(state.ReferenceShown);
        QCOMPARE(AllSignalsFileBytes(state.Slots, {}), AllSignalsFileBytes(before, {}));
        QVERIFY(prompts.texts.isEmpty());
    }

    // A 100-byte file fails the load and the reference stays hidden. Its 100 bytes are still
    // copied in, while byte 100 onward keeps the fresh state's zero.
    void shortFileInLoadSignalIsReported() {
        PanelState state = FreshState();
        const QString path = Path("short-ref.sig");
        WriteAll(path, QByteArray(100, '\x01'));
        ScriptedFiles files;
        RecordingPrompts prompts;
        files.answers = {path};
        QVERIFY(!LoadSignal(state, files, prompts, kCaption));
        QVERIFY(!state.ReferenceShown);
        QCOMPARE(prompts.captions, QStringList{kCaption});
        QCOMPARE(prompts.texts, QStringList{"Read beyond end of file."});
        QCOMPARE(state.ReferenceSlot().bytes[99], std::uint8_t{1});
        QCOMPARE(state.ReferenceSlot().bytes[100], std::uint8_t{0});
    }

    // A full load stops polling and redraws. It keeps the selected channel, takes the four records
    // and names, and leaves the reference slot not present.
    void loadAllStopsPolling() {
        PanelState state = FreshState();
        const ChannelSlots source = FourRecords();
        const QString path = Path("load-all.sig");
        QVERIFY(SaveAllSignalsFile(path, source, Names("a", "", "bc", "")).Ok());
        ScriptedFiles files;
        RecordingPrompts prompts;
        files.answers = {path};
        state.SelectedChannel = 1;
        const LoadAllOutcome outcome = LoadAllSignals(state, files, prompts, kCaption);
        QVERIFY(outcome.stopPolling);
        QVERIFY(outcome.redraw);
        QVERIFY(state.ReferenceShown);
        QCOMPARE(state.SelectedChannel, 1);
        QCOMPARE(state.SignalNames, Names("a", "", "bc", ""));
        for (std::size_t k = 0; k < 4; ++k)
            QCOMPARE(Bytes(state.Slots[k]), Bytes(source[k]));
        QVERIFY(!state.ReferenceSlot().IsPresent());
        QVERIFY(prompts.texts.isEmpty());
    }

    // A single-record file loaded as all signals is just a short all-signals file. Slot 0 is
    // filled, the rest keep their prior contents, the names are kept and no error is shown.
    void loadAllOfASingleFileIsSilent() {
        PanelState state = FreshState();
        state.SignalNames = Names("keep", "these", "names", "too");
        const QString path = Path("single-for-all.sig");
        WriteAll(path, Bytes(MakeRecord(5)));
        ScriptedFiles files;
        RecordingPrompts prompts;
        files.answers = {path};
        const LoadAllOutcome outcome = LoadAllSignals(state, files, prompts, kCaption);
        QVERIFY(outcome.stopPolling);
        QVERIFY(outcome.redraw);
        QVERIFY(prompts.texts.isEmpty());
        QCOMPARE(Bytes(state.Slots[0]), Bytes(MakeRecord(5)));
        for (std::size_t k = 1; k < 4; ++k)
            QVERIFY(!state.Slots[k].IsPresent());
        QCOMPARE(state.SignalNames, Names("keep", "these", "names", "too"));
    }

    // When the file cannot be opened, nothing is redrawn, polling continues, slots and names stay
    // as they were, and the error is shown with a full stop.
    void loadAllThatCannotOpenChangesNothing() {
        PanelState state = FreshState();
        state.Slots[3] = MakeRecord(3);
        const PanelState before = state;
        ScriptedFiles files;
        RecordingPrompts prompts;
        files.answers = {Path("absent.sig")};
        const LoadAllOutcome outcome = LoadAllSignals(state, files, prompts, kCaption);
        QVERIFY(!outcome.stopPolling);
        QVERIFY(!outcome.redraw);
        QVERIFY(!state.ReferenceShown);
        QCOMPARE(AllSignalsFileBytes(state.Slots, state.SignalNames), AllSignalsFileBytes(before.Slots, before.SignalNames));
        QCOMPARE(prompts.texts, QStringList{"File not found."});
    }

    // A full stop is appended only when the text does not already end in one.
    void fullStopIsAddedOnce() {
        QCOMPARE(WithFullStop("Disk full"), QStringLiteral("Disk full."));
        QCOMPARE(WithFullStop("Done."), QStringLiteral("Done."));
    }
};

// The test runs without a GUI application. The moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestStorage)
#include "tst_Storage.moc"
