// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/RasterCanvas.h"
#include "measure/Analysis.h"
#include "measure/MeasureSignal.h"
#include "storage/FrameCapture.h"
#include "storage/SignalFile.h"
#include "testing/FileFixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <charconv>
#include <string>

namespace {

// The square wave of 56/200 counts with a period of 100 samples, 1 ms and 5 V per division, zero at
// count 128: its measurements are 3.41ms, 293Hz, 111mV, 11.3V and 22.5V.
ChannelRecord SquareWave() {
    // The setters take table codes, not physical values: the info test prints time base 10 as
    // "1ms", input range 3 as "5V", sync mode 1 as "trigger AUTO" and the rising flag as "rising
    // edge". Codes outside the tables, such as time base 30 or input range 12, are printed as
    // "none".
    ChannelRecord record;
    record.SetTimeBase(10);
    record.SetInputRange(3);
    record.SetZeroPosition(31);
    record.SetHorizontalScale(128);
    record.SetSyncMode(1);
    record.SetSyncFlags(kSyncFlagRising);
    auto samples = record.Samples();
    // Each block of 100 samples is 50 samples at count 56 and then 50 at count 200. At 0.15625 V
    // per count around count 128, these two levels are the -11.25 V and 11.25 V that the CSV tests
    // expect, 22.5 V apart.
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k] = k % 100 < 50 ? 56 : 200;
    return record;
}

// 2.5 us and 0.5 V per division, zero at count 192, external trigger on the falling edge, AC.
ChannelRecord FastWave() {
    // Used as the second, faster trace. Its levels and period differ from SquareWave, so a test
    // that mixes up the two records fails.
    ChannelRecord record;
    record.SetTimeBase(2);
    record.SetInputRange(5);
    record.SetZeroPosition(47);
    record.SetHorizontalScale(128);
    // The info tests print sync mode 3 as "trigger EXT". With no rising sync flag set, the edge is
    // printed as "falling edge", and kInputFlagAc is printed as "coupling AC".
    record.SetSyncMode(3);
    record.SetInputFlags(kInputFlagAc);
    auto samples = record.Samples();
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k] = k % 60 < 30 ? 100 : 160;
    return record;
}

// The result of one run of the program. exitCode stays -1 when the program did not finish in time
// or did not exit normally, so QCOMPARE against 0, 1 or 2 then fails.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// The entry the analysis library makes of record, for comparing with what the tool prints.
QJsonObject EntryOf(int number, const ChannelRecord& record, const std::string& name, SpectrumWindow window) {
    // A record that yields no trace gives an empty object. That object can never equal a printed
    // entry, so the comparison in analyseJsonIsTheLibrarysEntry fails.
    const std::optional<Trace> trace = TraceOfRecord(record, name);
    if (!trace)
        return {};
    // The expected entry is built from the library calls themselves rather than from fixed
    // numbers. The tool's JSON must therefore match whatever those calls produce for the same
    // record, name and window.
    return AnalysisJsonObject(number, *trace, MeasureTrace(*trace), SpectrumOf(*trace, window));
}

// When the text is not valid JSON, or has no "records" key, the result is an empty array. This is
// why analyseJsonIsTheLibrarysEntry checks the parse error separately.
QJsonArray RecordsOf(const QString& json) {
    return QJsonDocument::fromJson(json.toUtf8()).object().value("records").toArray();
}

// from_chars always reads with a '.' decimal point, whatever the locale. Text that does not start
// with a number leaves value at 0, and anything after the number is ignored.
double ParseDouble(const QString& text) {
    const std::string s = text.toStdString();
    double value = 0;
    // With full round-trip precision, the parsed value can be compared exactly against values such
    // as i * 512.0 / 15000000.0 computed here.
    std::from_chars(s.data(), s.data() + s.size(), value);
    return value;
}

} // namespace

// Runs zorvel-sig as a child process on fixture files and checks its exit code, standard output
// and standard error. The fixtures are written once by initTestCase into a temporary folder. Many
// expected values are recomputed here through the storage, measure and display libraries, instead
// of being written out as literals.
class TestSigTool : public QObject {
    Q_OBJECT

private:
    // All fixtures and outputs live here for the whole test run, so later test functions read
    // files that initTestCase wrote. long.cap is kept between data rows.
    QTemporaryDir m_dir;
    QString m_program;
    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // Standard output and standard error are read only after the process has finished. A run that
    // takes longer than 30 s returns the default Run, with exitCode -1 and both texts empty.
    Run Sig(const QStringList& arguments) const {
        QProcess process;
        process.start(m_program, arguments);
        Run run;
        if (!process.waitForFinished(30000))
            return run;
        // A crash counts as -1, so it can never pass for a 0, 1 or 2 exit code.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // The program run with its address space limited to limit bytes, its standard output going
    // to the file outFile: a program whose memory grows with its input fails under the limit.
    Run SigLimited(const QStringList& arguments, rlim_t limit, const QString& outFile) const {
        QProcess process;
        // Output goes straight to a file, so the hundred-odd megabytes of CSV are never buffered
        // in this process. Only standard error is read back below.
        process.setStandardOutputFile(outFile);
        {
            const LimitGuard guard(RLIMIT_AS, limit); // the child keeps the limit it starts with
            // When the limit cannot be set, the default Run is returned. Its exitCode of -1 fails
            // the caller's check instead of running the program without a limit.
            if (!guard.Ok())
                return {};
            // The child is started inside the block, so the guard's lifetime ends right after the
            // start. The waiting and reading below run outside it.
            process.start(m_program, arguments);
        }
        Run run;
        // The limited runs get 60 s, twice the time of Sig, because they stream 10000 frames.
        if (!process.waitForFinished(60000))
            return run;
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // QVERIFY and QCOMPARE inside this helper return only from the helper. The calling test goes
    // on after a failed write, but the failure is still recorded.
    void Write(const QString& name, const QByteArray& bytes) const {
        QFile file(Path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

private slots:
    // Runs once before every other test function and writes every shared fixture. A failure here
    // stops the whole run, so no test ever sees a half-built folder.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // The program is expected next to the test executable, under the name that every error
        // message starts with.
        m_program = QCoreApplication::applicationDirPath() + QStringLiteral("/zorvel-sig");
        QVERIFY2(QFile::exists(m_program), qPrintable(m_program));

        // single.sig is a single signal file of 1024 bytes, according to infoDescribesEveryRecord.
        QVERIFY(SaveSignalFile(Path("single.sig"), SquareWave()).Ok());
        // Slot 1 empty, slot 3 outside both label tables.
        ChannelSlots channels{};
        channels[0] = SquareWave();
        channels[1].MarkEmpty();
        channels[2] = FastWave();
        channels[3] = SquareWave();
        // With codes 30 and 12, slot 3 is outside both tables. The tool can describe it but cannot
        // scale it, so it gives "?" in measure and empty time and volts in the CSV.
        channels[3].SetTimeBase(30);
        channels[3].SetInputRange(12);
        // "x|y" is printed by info as name "x", so the stored name ends at the '|'. The empty name
        // of slot 1 is printed as "".
        const SignalNameList names{QStringLiteral("Vstup"), QString(), QStringLiteral("Žluť"), QStringLiteral("x|y")};
        QVERIFY(SaveAllSignalsFile(Path("all.sig"), channels, names).Ok());
        // Cut to 500 bytes, the file is shorter than one record. The errors test expects "Read
        // beyond end of file." for it.
        Write("short.sig", SingleFileBytes(SquareWave()).left(500));
        // 1024 + 976 = 2000 bytes, a size that is not a signal file. The errors test expects "not
        // a signal file: 2000 bytes", while --single still reads the first 1024 bytes as the
        // square wave.
        Write("odd.sig", SingleFileBytes(SquareWave()) + QByteArray(976, '\0'));
        // Only the records are kept and the names are dropped, so info prints name "" for all four
        // slots.
        Write("records-only.sig", AllSignalsFileBytes(channels, {}).left(kAllRecordsSize));

        // A capture of three frames: the fast wave from address 0, the square wave from 2, and
        // from 3 a frame outside both tables; then the same with its last record torn.
        QByteArray capture = CaptureHeaderBytes();
        // The span points into record.bytes. With a temporary such as FastWave(), it stays valid
        // only until the end of the full expression that contains the CaptureRecordBytes call.
        const auto frame = [](const ChannelRecord& record) {
            return std::span<const std::uint8_t>(record.bytes.data(), kFrameSize);
        };
        // The frames go to addresses 0, 2 and 3. Frame 2 uses the codes outside both tables, so
        // measure prints "?" for it and analyse leaves it out.
        capture += CaptureRecordBytes(1797328800123, 0, frame(FastWave()));
        capture += CaptureRecordBytes(1797328800250, 2, frame(SquareWave()));
        capture += CaptureRecordBytes(1797328801000, 3, frame(channels[3]));
        // The info test expects 1708 bytes, and the torn test places the third record at offset
        // 1144. Each record is therefore 1708 - 1144 = 564 bytes, after a header of 1144 - 2 * 564
        // = 16 bytes.
        Write("frames.cap", capture);
        // Dropping 10 bytes leaves 554 of the third record's 564 bytes. This is the stretch the
        // torn test expects to be named, "the last 554 bytes (from offset 1144)".
        Write("torn.cap", capture.chopped(10));
        // All slots are empty except slot 2, which holds the square wave. Its picture is the
        // reference that a capture frame from address 2 must match pixel for pixel.
        ChannelSlots onlyTwo{};
        for (auto& slot : onlyTwo)
            slot.MarkEmpty();
        onlyTwo[2] = SquareWave();
        QVERIFY(SaveAllSignalsFile(Path("only-two.sig"), onlyTwo, {}).Ok());
    }

    void captureInfoListsTheFrames() {
        const Run run = Sig({"info", Path("frames.cap")});
        // Every frame line gives the time stamp, address, decoded time base and range, trigger and
        // coupling. Codes outside the tables are printed as "none" along with the raw field value.
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("kind: frame capture file, 1708 bytes, 3 frames\n"
                                         "frame 0: 2026-12-15T10:00:00.123Z; address 0; time base 2.5us; input range 0.5V; "
                                         "trigger EXT, falling edge; coupling AC\n"
                                         "frame 1: 2026-12-15T10:00:00.250Z; address 2; time base 1ms; input range 5V; "
                                         "trigger AUTO, rising edge; coupling DC\n"
                                         "frame 2: 2026-12-15T10:00:01.000Z; address 3; time base none (TimeBase 30); "
                                         "input range none (InputRange 12); trigger AUTO, rising edge; coupling DC\n"));
        QVERIFY(run.err.isEmpty());
        const Run one = Sig({"info", Path("frames.cap"), "--frame", "1"});
        // The string "frame " occurs once in the kind line ("frame capture file") and once in the
        // line of frame 1. A count of 2 therefore also proves that no other frame line is printed.
        QCOMPARE(one.out.count("frame "), 2); // the kind line, then frame 1 alone
        QVERIFY(one.out.contains("frame 1: 2026-12-15T10:00:00.250Z; address 2"));
    }

    // The frame index takes the place of the record number.
    void captureMeasure_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("out");
        // The first column is the frame index 0, 1 or 2, not the address 0, 2 or 3. Frame 2 has no
        // usable scale, so all five measurements are "?".
        QTest::newRow("every frame") << QStringList{"measure", Path("frames.cap")}
                                     << "0\t6.00us\t167kHz\t1.04V\t1.14V\t938mV\n1\t3.41ms\t293Hz\t111mV\t11.3V\t22.5V\n"
                                        "2\t?\t?\t?\t?\t?\n";
        QTest::newRow("frame 1") << QStringList{"measure", Path("frames.cap"), "--frame", "1"}
                                 << "1\t3.41ms\t293Hz\t111mV\t11.3V\t22.5V\n";
    }
    void captureMeasure() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, out);
        const Run run = Sig(arguments);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, out);
    }

    void captureCsvOfOneFrame() {
        const Run run = Sig({"csv", Path("frames.cap"), "--frame", "1"});
        QCOMPARE(run.exitCode, 0);
        const QStringList rows = run.out.split('\n', Qt::SkipEmptyParts);
        // One header row, then one row per sample of the single selected frame.
        QCOMPARE(rows.size(), 1 + 512);
        for (int i = 0; i < 512; ++i) {
            const QStringList fields = rows[i + 1].split(',');
            QCOMPARE(fields[0], QStringLiteral("1"));
            QCOMPARE(fields[1], QString::number(i));
            // The step is 512 / 15000000 s, about 34.13 us per sample at 1 ms per division. For
            // example, sample 50 lies at 0.0017066... s.
            QCOMPARE(ParseDouble(fields[2]), i * 512.0 / 15000000.0);
            // Count 56 is 72 counts below 128, and 72 * 0.15625 gives the -11.25 V. Count 200
            // gives +11.25 V.
            QCOMPARE(fields[3], QString::fromLatin1(i % 100 < 50 ? "-11.25" : "11.25"));
        }
    }

    void extractWritesASignalFile() {
        const Run run = Sig({"extract", Path("frames.cap"), "--frame", "1", "-o", Path("frame1.sig")});
        QCOMPARE(run.exitCode, 0);
        QFile file(Path("frame1.sig"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The extracted file must be byte for byte the single-file form of the same record, not
        // just the frame bytes.
        QCOMPARE(file.readAll(), SingleFileBytes(SquareWave()));
        // Read back as a signal file, the frame becomes record 0, whatever its index was in the
        // capture.
        QCOMPARE(Sig({"measure", Path("frame1.sig")}).out, QStringLiteral("0\t3.41ms\t293Hz\t111mV\t11.3V\t22.5V\n"));
    }

    // A frame is drawn in the colour of its address, as the same record in its slot would be.
    void capturePngDrawsTheFrameInItsSlot() {
        QCOMPARE(Sig({"png", Path("frames.cap"), "--frame", "1", "-o", Path("frame1.png"), "--mse"}).exitCode, 0);
        QCOMPARE(Sig({"png", Path("only-two.sig"), "-o", Path("only-two.png"), "--mse"}).exitCode, 0);
        const QImage frame(Path("frame1.png"));
        // 419 x 294 is the size of every unscaled picture in these tests.
        QCOMPARE(frame.size(), QSize(419, 294));
        // The two pictures are compared whole, so the frame must be drawn with the colour and
        // position that slot 2 would get.
        QCOMPARE(frame, QImage(Path("only-two.png")));
    }

    // The torn last record is skipped with a message; the frames before it are all there.
    void tornCaptureReadsTheWholeFrames() {
        const Run run = Sig({"measure", Path("torn.cap")});
        QCOMPARE(run.exitCode, 0);
        // Only the two whole frames are measured, and the exit code stays 0 despite the message.
        QCOMPARE(run.out, QStringLiteral("0\t6.00us\t167kHz\t1.04V\t1.14V\t938mV\n1\t3.41ms\t293Hz\t111mV\t11.3V\t22.5V\n"));
        QVERIFY2(run.err.contains("the last 554 bytes (from offset 1144) are not a whole record: ignored"), qPrintable(run.err));
    }

    // A long capture is read and written a frame at a time: each command runs in an address
    // space of 192 MB, where holding its output or its frames would not fit (about 120 MB of CSV).
    void longCaptureInFlatMemory_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("lastLine");
        // The capture holds 10000 frames, so 9999 is the index of the last one.
        constexpr int kLast = 9999;
        QTest::newRow("csv to standard output") << QStringList{"csv"} << QStringLiteral("%1,511,").arg(kLast);
        // The empty lastLine marks the file row. Its last line is checked against frame kFrames -
        // 1 and sample 511 when the test runs.
        QTest::newRow("csv to a file") << QStringList{"csv", "-o", Path("long.csv")} << QString();
        QTest::newRow("info") << QStringList{"info"} << QStringLiteral("frame %1: ").arg(kLast);
        // Every frame is the square wave, so the last measure line has the same texts as the
        // single file.
        QTest::newRow("measure") << QStringList{"measure"} << QStringLiteral("%1\t3.41ms\t293Hz").arg(kLast);
    }
    void longCaptureInFlatMemory() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, lastLine);
        // When address-space limits cannot be used, the run is skipped rather than run without a
        // limit.
        if (!kAddressLimitsWork)
            QSKIP("no address-space limit under AddressSanitizer");
        constexpr int kFrames = 10000;
        const QString capture = Path("long.cap");
        // The capture is written only by the first data row that runs. Later rows reuse it from
        // the shared folder.
        if (!QFile::exists(capture)) {
            const ChannelRecord wave = SquareWave();
            const std::span<const std::uint8_t> frame(wave.bytes.data(), kFrameSize);
            QByteArray bytes = CaptureHeaderBytes();
            for (int k = 0; k < kFrames; ++k)
                bytes += CaptureRecordBytes(1797328800000 + k * 100, k % 4, frame);
            Write("long.cap", bytes);
        }
        arguments.insert(1, capture);
        const QString out = Path("long.out");
        // 192 << 20 is 201326592 bytes, a 192 MiB address space for the child.
        const Run run = SigLimited(arguments, rlim_t{192} << 20, out);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        // The file row reads the file named by -o. The other rows read what was sent to standard
        // output.
        QFile file(lastLine.isEmpty() ? Path("long.csv") : out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.size() > 1000);
        // Only the last 1000 bytes are read. The last line of every command is shorter than that,
        // so splitting the tail still yields it complete.
        QVERIFY(file.seek(file.size() - 1000));
        const QString tail = QString::fromUtf8(file.readAll());
        const QString last = tail.split('\n', Qt::SkipEmptyParts).last();
        QVERIFY2(last.startsWith(lastLine.isEmpty() ? QStringLiteral("%1,511,").arg(kFrames - 1) : lastLine), qPrintable(last));
        // Removed so the file row does not leave some 120 MB in the temporary folder; long.cap is
        // kept for the next row.
        QFile::remove(Path("long.csv"));
    }

    // A capture of records and junk by turns: the first damaged stretches named, the rest in a
    // closing count, whatever the number of stretches; every record is still read.
    void damageReportedInBoundedLines() {
        constexpr int kRecords = 5000;
        const ChannelRecord wave = SquareWave();
        const std::span<const std::uint8_t> frame(wave.bytes.data(), kFrameSize);
        QByteArray bytes = CaptureHeaderBytes();
        for (int k = 0; k < kRecords; ++k)
            bytes += CaptureRecordBytes(1797328800000 + k * 100, 0, frame) + QByteArray("junk ZFRM\x02", 10);
        Write("alternating.cap", bytes);
        const Run run = Sig({"measure", Path("alternating.cap")});
        QCOMPARE(run.exitCode, 0);
        // One line per record shows that every record was still found behind the junk.
        QCOMPARE(run.out.count('\n'), kRecords);
        const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
        // The first kDamageNamed stretches get a line each, and one line sums up the rest. The
        // error output stays this size however many stretches there are.
        QCOMPARE(lines.size(), CaptureScanner::kDamageNamed + 1);
        // The first stretch starts right after the header and the first record, which is
        // kCaptureHeaderSize + kCaptureRecordOverhead + kFrameSize.
        QCOMPARE(lines.first(), QStringLiteral("zorvel-sig: %1: 10 bytes at offset %2 are not a whole record: ignored")
                                    .arg(Path("alternating.cap"))
                                    .arg(kCaptureHeaderSize + kCaptureRecordOverhead + kFrameSize));
        // The closing line counts the unnamed stretches, 5000 - kDamageNamed, and their bytes at
        // 10 each.
        QVERIFY2(lines.last().contains(QStringLiteral(": %1 more stretches that are not whole records, %2 bytes in all")
                                           .arg(kRecords - CaptureScanner::kDamageNamed)
                                           .arg((kRecords - CaptureScanner::kDamageNamed) * 10)),
                 qPrintable(lines.last()));
    }

    void infoDescribesEveryRecord() {
        const Run single = Sig({"info", Path("single.sig")});
        QCOMPARE(single.exitCode, 0);
        // A single file always describes one record, numbered 0.
        QCOMPARE(single.out, QStringLiteral("kind: single signal file, 1024 bytes\n"
                                            "record 0: present; time base 1ms; input range 5V; trigger AUTO, "
                                            "rising edge; coupling DC\n"));

        const Run all = Sig({"info", Path("all.sig")});
        QCOMPARE(all.exitCode, 0);
        const QStringList lines = all.out.split('\n', Qt::SkipEmptyParts);
        // One kind line and four record lines, the empty slot 1 included.
        QCOMPARE(lines.size(), 5);
        // 4112 bytes is the size of a full all-signals file with its names.
        QCOMPARE(lines[0], QStringLiteral("kind: all-signals file, 4112 bytes"));
        QVERIFY2(lines[1].startsWith("record 0: present; time base 1ms;") && lines[1].endsWith("name \"Vstup\""),
                 qPrintable(lines[1]));
        // An empty slot is still listed, with its name, which is blank here.
        QVERIFY2(lines[2].startsWith("record 1: empty;") && lines[2].endsWith("name \"\""), qPrintable(lines[2]));
        QCOMPARE(lines[3], QStringLiteral("record 2: present; time base 2.5us; input range 0.5V; trigger EXT, "
                                          "falling edge; coupling AC; name \"Žluť\""));
        // Only the outside codes and the name are checked, since the rest of this line repeats
        // slot 0.
        QVERIFY2(lines[4].contains("time base none (TimeBase 30)") && lines[4].contains("input range none (InputRange 12)")
                     && lines[4].endsWith("name \"x\""),
                 qPrintable(lines[4]));

        const Run noNames = Sig({"info", Path("records-only.sig")});
        QCOMPARE(noNames.exitCode, 0);
        // Without the names block, all four records report an empty name.
        QCOMPARE(noNames.out.count("name \"\""), 4);
    }

    void measurePrintsThePanelsTexts() {
        const Run single = Sig({"measure", Path("single.sig")});
        QCOMPARE(single.exitCode, 0);
        QCOMPARE(single.out, QStringLiteral("0\t3.41ms\t293Hz\t111mV\t11.3V\t22.5V\n"));

        const Run all = Sig({"measure", Path("all.sig")});
        QCOMPARE(all.exitCode, 0);
        const QStringList lines = all.out.split('\n', Qt::SkipEmptyParts);
        // Slot 1 is empty and gets no line, so the three lines are records 0, 2 and 3.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("0\t3.41ms\t293Hz\t111mV\t11.3V\t22.5V"));
        QCOMPARE(lines[1], QStringLiteral("2\t6.00us\t167kHz\t1.04V\t1.14V\t938mV"));
        // Record 3 still gets a number and five fields, but their texts are not checked here.
        QVERIFY(lines[2].startsWith("3\t"));
        QCOMPARE(lines[2].split('\t').size(), 6);
    }

    void csvGivesEverySampleAtFullPrecision() {
        const Run run = Sig({"csv", Path("all.sig")});
        QCOMPARE(run.exitCode, 0);
        const QStringList rows = run.out.split('\n', Qt::SkipEmptyParts);
        // One header, then 512 rows for each of the three present records. The empty slot 1 adds
        // none.
        QCOMPARE(rows.size(), 1 + 3 * 512);
        QCOMPARE(rows[0], QStringLiteral("record,index,time_s,volts"));
        QCOMPARE(rows[1], QStringLiteral("0,0,0,-11.25"));
        // Row 51 is sample 50, the first sample at count 200, at 50 * 512 / 15000000 s. The full
        // seventeen digits show the time is printed at full precision.
        QCOMPARE(rows[51], QStringLiteral("0,50,0.0017066666666666667,11.25"));
        // Record 0 fills rows 1 to 512, so record 2 starts at row 513, and row 513 + 7 is its
        // sample 7.
        const QStringList fast = rows[513 + 7].split(',');
        QCOMPARE(fast[0], QStringLiteral("2"));
        QCOMPARE(fast[1], QStringLiteral("7"));
        // 1.5 / 15000000 s per sample, so sample 7 is at 7e-7 s.
        QCOMPARE(ParseDouble(fast[2]), 7.0 * 1.5 / 15000000.0);
        QCOMPARE(ParseDouble(fast[3]), (100 - 64) * 0.015625);
        // Row 1025 = 1 + 2 * 512 is the first row of record 3. Its time and volts are empty
        // because its codes are outside the tables.
        QCOMPARE(rows[1025], QStringLiteral("3,0,,"));
        QCOMPARE(rows.last(), QStringLiteral("3,511,,"));
        for (const QString& row : rows)
            QVERIFY2(!row.startsWith("1,"), "the empty record has no rows");

        const Run toFile = Sig({"csv", Path("all.sig"), "-o", Path("all.csv")});
        QCOMPARE(toFile.exitCode, 0);
        QVERIFY(toFile.out.isEmpty());
        QFile file(Path("all.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // With -o, nothing goes to standard output and the file holds exactly the text that was
        // printed before.
        QCOMPARE(QString::fromUtf8(file.readAll()), run.out);
    }

    void pngDrawsTheScreen() {
        QCOMPARE(Sig({"png", Path("single.sig"), "-o", Path("single.png")}).exitCode, 0);
        QCOMPARE(Sig({"png", Path("all.sig"), "-o", Path("all.png")}).exitCode, 0);
        QCOMPARE(Sig({"png", Path("all.sig"), "-o", Path("selected.png"), "--selected", "0"}).exitCode, 0);
        QCOMPARE(Sig({"png", Path("all.sig"), "-o", Path("texts.png"), "--scales", "--mse"}).exitCode, 0);

        const QImage single(Path("single.png"));
        // The comment below derives the pixel: x = 33 + 1.5 * sample and y = 5 + 255 - count,
        // giving (120, 60) for sample 58.
        QCOMPARE(single.size(), QSize(419, 294));
        // Sample 58 (200 counts) lies at x = 33 + 1.5 * 58, y = 5 + 255 - 200.
        QCOMPARE(single.pixel(120, 60), qRgb(0, 0, 0));

        const QImage all(Path("all.png"));
        // The same geometry holds for an all-signals file: sample 40 of address 2 is at x = 33 +
        // 1.5 * 40 = 93, and count 160 is at y = 5 + 255 - 160 = 100.
        QCOMPARE(all.size(), QSize(419, 294));
        // The green trace of address 2 at 160 counts: sample 40 at x = 93, y = 100.
        QCOMPARE(all.pixel(93, 100), qRgb(0, 128, 0));
        // Address 3 repeats the square of address 0 and is drawn after it; no black reference.
        QCOMPARE(all.pixel(120, 60), qRgb(128, 128, 128));

        // --selected 0 adds the trigger marker of address 0 (level 0: y = 5 + 4) and nothing
        // else; the screen's left and top edges, drawn last, are left out of the comparison.
        QImage expected = all.convertToFormat(QImage::Format_RGB32);
        {
            // The canvas draws into expected. The block ends it before the image is compared.
            RasterCanvas canvas(expected);
            canvas.SetPenColor(QColor(255, 0, 0));
            // A closed triangle with its point at (33, 9) and a 10-pixel-high side at x = 43. The
            // 9 is the level-0 y of 5 + 4.
            canvas.MoveTo(33, 9);
            canvas.LineTo(43, 14);
            canvas.LineTo(43, 4);
            canvas.LineTo(33, 9);
        }
        // The rectangle runs from x = 35 to 35 + 384 = 419 and from y = 6 to 6 + 288 = 294. It
        // reaches the right and bottom borders of the 419 x 294 image.
        const QRect inside(35, 6, 384, 288);
        QCOMPARE(QImage(Path("selected.png")).convertToFormat(QImage::Format_RGB32).copy(inside), expected.copy(inside));

        // --scales --mse add the labels and measurements of addresses 0, 2 and 3 in columns 47
        // pixels apart from x = 371, then the legend. Above y = 60, where the highest trace
        // runs, nothing else differs.
        expected = all.convertToFormat(QImage::Format_RGB32);
        {
            RasterCanvas canvas(expected);
            // Font, text background and colours must match what the program uses, or the text
            // pixels differ.
            canvas.SetFont(QStringLiteral("Arial"), 8);
            canvas.SetBrushColor(QColor(255, 255, 225));
            struct Column {
                ChannelRecord record;
                QColor colour;
                QStringList labels;
            };
            ChannelRecord outside = SquareWave();
            outside.SetTimeBase(30);
            outside.SetInputRange(12);
            // The colours follow the addresses in all.png: red for 0, green for 2, grey for 3.
            // Address 3 gets no scale labels because its codes are outside both tables.
            const std::array<Column, 3> columns = {{{SquareWave(), QColor(255, 0, 0), {"1ms", "5V"}},
                                                    {FastWave(), QColor(0, 128, 0), {"2.5us", "0.5V"}},
                                                    {outside, QColor(128, 128, 128), {}}}};
            // The columns are drawn at x = 371, 324 and 277. The legend then goes at 277 - 47 =
            // 230.
            int x = 371;
            for (const Column& column : columns) {
                canvas.SetFontColor(column.colour);
                for (int row = 0; row < column.labels.size(); ++row)
                    canvas.TextOut(x, 7 + 11 * row, column.labels[row]);
                canvas.SetFontColor(QColor(128, 128, 128));
                // The measurement texts come from the same MeasureSignal call for each record.
                // They fill rows from y = 40, in grey whatever the column's colour.
                const MeasureTexts texts = MeasureSignal(column.record);
                for (std::size_t row = 0; row < texts.size(); ++row)
                    canvas.TextOut(x, 40 + 11 * static_cast<int>(row), QString::fromStdString(texts[row]));
                x -= 47;
            }
            const QStringList legend = {"T", "f", "Uavg", "Urms", "Upp"};
            for (int row = 0; row < legend.size(); ++row)
                canvas.TextOut(x, 40 + 11 * row, legend[row]);
        }
        // Only the band from y = 0 to 59 is compared; the comment above says why.
        const QRect above(35, 0, 384, 60);
        QCOMPARE(QImage(Path("texts.png")).convertToFormat(QImage::Format_RGB32).copy(above), expected.copy(above));
    }

    // --scale N: the same picture with every pixel an N x N block, for signal files and for a
    // frame of a capture file alike.
    void pngScaleGivesBlocks_data() {
        QTest::addColumn<QStringList>("picture");
        QTest::newRow("all-signals file") << QStringList{"png", Path("all.sig"), "--scales", "--mse", "--selected", "2"};
        QTest::newRow("frame capture file") << QStringList{"png", Path("frames.cap"), "--frame", "1", "--mse"};
    }
    void pngScaleGivesBlocks() {
        QFETCH(QStringList, picture);
        // The same arguments are drawn three times, with no scale, with --scale 3 and with --scale
        // 1.
        QCOMPARE(Sig(picture + QStringList{"-o", Path("one.png")}).exitCode, 0);
        QCOMPARE(Sig(picture + QStringList{"-o", Path("three.png"), "--scale", "3"}).exitCode, 0);
        QCOMPARE(Sig(picture + QStringList{"-o", Path("scale1.png"), "--scale", "1"}).exitCode, 0);
        const QImage one(Path("one.png"));
        const QImage three(Path("three.png"));
        QCOMPARE(one.size(), QSize(419, 294));
        QCOMPARE(three.size(), QSize(3 * 419, 3 * 294));
        // Every pixel of the scaled picture must equal the unscaled pixel at (x / 3, y / 3), so
        // each source pixel becomes a plain 3 x 3 block with no smoothing.
        for (int y = 0; y < three.height(); ++y)
            for (int x = 0; x < three.width(); ++x)
                if (three.pixel(x, y) != one.pixel(x / 3, y / 3))
                    QFAIL(qPrintable(QStringLiteral("pixel %1, %2 differs").arg(x).arg(y)));
        // --scale 1 must give exactly the picture drawn without the option.
        QCOMPARE(QImage(Path("scale1.png")), one);
    }

    // A file of 4096 bytes or more is an all-signals file only when at least one of its records
    // carries a time base or an input range from the tables; a text of that size is refused.
    void allSignalsNeedsOneRecordAScopeCouldWrite_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("exitCode");
        QByteArray text;
        // The text is repeated until it reaches 6000 bytes, so it is well past 4096. Its '|' and
        // plain letters form no record the tool accepts.
        while (text.size() < 6000)
            text += "A README of some project: how to build it | and how to run it.\n";
        QTest::newRow("a text") << text << 1;
        QByteArray noTables = AllSignalsFileBytes(EmptySlots(), {});
        // In every slot the time base is set to 24 and the input range to 10, both outside the
        // tables. This file is therefore refused, while a single code moved back inside the tables
        // makes it accepted.
        for (int k = 0; k < kAddressCount; ++k) {
            noTables[k * static_cast<int>(kRecordSize) + static_cast<int>(FieldOffset::TimeBase)] = 24;
            noTables[k * static_cast<int>(kRecordSize) + static_cast<int>(FieldOffset::InputRange)] = 10;
        }
        QTest::newRow("no slot within the tables") << noTables << 1;
        QByteArray oneRange = noTables;
        // 9 is an input range inside its table. Setting it in slot 2 alone is enough for the file
        // to be accepted.
        oneRange[2 * static_cast<int>(kRecordSize) + static_cast<int>(FieldOffset::InputRange)] = 9;
        QTest::newRow("one input range within its table") << oneRange << 0;
        QByteArray oneTimeBase = noTables;
        // 23 is a time base inside its table, set in slot 3 alone.
        oneTimeBase[3 * static_cast<int>(kRecordSize) + static_cast<int>(FieldOffset::TimeBase)] = 23;
        QTest::newRow("one time base within its table") << oneTimeBase << 0;
    }
    void allSignalsNeedsOneRecordAScopeCouldWrite() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, exitCode);
        Write("maybe.sig", bytes);
        // info, measure and csv must all accept or refuse the file in the same way.
        for (const char* command : {"info", "measure", "csv"}) {
            const Run run = Sig({command, Path("maybe.sig")});
            QCOMPARE(run.exitCode, exitCode);
            if (exitCode == 0) {
                QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
                continue;
            }
            QCOMPARE(run.err, QStringLiteral("zorvel-sig: %1: not a signal file: none of its four records has a time "
                                             "base or input range that a scope could have set; --single reads its first "
                                             "1024 bytes as \"Load Signal\" does\n")
                                  .arg(Path("maybe.sig")));
            // A refused file prints nothing at all to standard output.
            QVERIFY(run.out.isEmpty());
        }
        // --single skips the check and reads any file of at least 1024 bytes, this text included.
        QCOMPARE(Sig({"info", "--single", Path("maybe.sig")}).exitCode, 0);
    }

    void analyseJsonIsTheLibrarysEntry_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QJsonArray>("expected");

        const SpectrumWindow hann = SpectrumWindow::Hann;
        QTest::newRow("single file") << QStringList{"analyse", Path("single.sig"), "--json"} << 0
                                     << QJsonArray{EntryOf(0, SquareWave(), "", hann)};
        // Record 3 has no time base of the table: named on standard error, the others printed.
        QTest::newRow("all signals") << QStringList{"analyse", Path("all.sig"), "--json"} << 1
                                     << QJsonArray{EntryOf(0, SquareWave(), "Vstup", hann),
                                                   EntryOf(2, FastWave(), "\u017dlu\u0165", hann)};
        QTest::newRow("one record, flat top")
            << QStringList{"analyse", Path("all.sig"), "--record", "2", "--window=flattop", "--json"} << 0
            << QJsonArray{EntryOf(2, FastWave(), "\u017dlu\u0165", SpectrumWindow::FlatTop)};
        // --record on a capture picks the frame index. The frame's name is formed from its
        // address, here "address 2".
        QTest::newRow("frame of a capture")
            << QStringList{"analyse", Path("frames.cap"), "--record", "1", "--window", "rect", "--json"} << 0
            << QJsonArray{EntryOf(1, SquareWave(), "address 2", SpectrumWindow::Rectangular)};
        // Frame 2 is outside the tables, so only frames 0 and 1 appear and the exit code is 1.
        QTest::newRow("every frame of a capture")
            << QStringList{"analyse", Path("frames.cap"), "--json"} << 1
            << QJsonArray{EntryOf(0, FastWave(), "address 0", hann), EntryOf(1, SquareWave(), "address 2", hann)};
        // Slot 1 of records-only.sig is empty, so nothing is printed and the exit code is 1.
        QTest::newRow("nothing present") << QStringList{"analyse", Path("records-only.sig"), "--record", "1", "--json"}
                                         << 1 << QJsonArray{};
    }
    void analyseJsonIsTheLibrarysEntry() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QJsonArray, expected);
        const Run run = Sig(arguments);
        QCOMPARE(run.exitCode, exitCode);
        // Standard error is empty exactly when the exit code is 0.
        QCOMPARE(run.err.isEmpty(), exitCode == 0);
        if (expected.isEmpty()) {
            QVERIFY(run.out.isEmpty());
            return;
        }
        QJsonParseError error;
        // RecordsOf would turn broken JSON into an empty array silently, so the parse is checked
        // on its own first.
        QJsonDocument::fromJson(run.out.toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(RecordsOf(run.out), expected);
    }

    void analyseTable() {
        const Run run = Sig({"analyse", Path("single.sig")});
        QCOMPARE(run.exitCode, 0);
        // Splitting without SkipEmptyParts keeps the blank lines. lines.value(0) gives an empty
        // string rather than a crash when there is no output.
        const QStringList lines = run.out.split('\n');
        // 375 samples spaced 34.1 us apart span about 12.8 ms.
        QCOMPARE(lines.value(0), QStringLiteral("record 0: 375 samples, 34.1us apart"));
        QVERIFY2(lines.contains("  duty         50.00 %"), qPrintable(run.out));
        QVERIFY2(lines.contains("  amplitude_V  22.5V"), qPrintable(run.out));
        QVERIFY2(lines.contains("  overshoot    0.00 %"), qPrintable(run.out));
        // 3.75 periods across the trace: the peak is bin 4 of 78.1 Hz.
        QVERIFY2(run.out.contains("  spectrum (hann): peak 313Hz at "), qPrintable(run.out));
        // An absent value says why.
        const Run flat = Sig({"analyse", Path("all.sig"), "--math", "0-0"});
        // A trace minus itself is flat at 0 V. It has no edge to time and no AC component for the
        // spectrum, so the table says why each value is missing.
        QCOMPARE(flat.exitCode, 0);
        QVERIFY(flat.out.startsWith("record 0 \"0-0\": 375 samples"));
        QVERIFY2(flat.out.contains("\n  rise_s       absent: no edge\n"), qPrintable(flat.out));
        QVERIFY(flat.out.contains("spectrum (hann): no peak (no AC component), THD absent\n"));
    }

    void analyseMath() {
        const Run same = Sig({"analyse", Path("all.sig"), "--math", "0-0", "--json"});
        QCOMPARE(same.exitCode, 0);
        const QJsonObject entry = RecordsOf(same.out).at(0).toObject();
        QCOMPARE(entry["name"].toString(), QStringLiteral("0-0"));
        // 0-0 leaves a trace that is zero everywhere, so both extremes are exactly 0.
        QCOMPARE(entry["values"].toObject()["max_V"].toDouble(), 0.0);
        QCOMPARE(entry["values"].toObject()["min_V"].toDouble(), 0.0);
        QCOMPARE(entry["absent"].toObject()["rise_s"].toString(), QStringLiteral("no edge"));

        const Run sum = Sig({"analyse", Path("all.sig"), "--math", "0+0", "--json"});
        // 0+0 doubles the square wave. Its 144 counts (200 - 56) at 0.15625 V become 2 * 22.5 = 45
        // V.
        QCOMPARE(RecordsOf(sum.out).at(0).toObject()["values"].toObject()["amplitude_V"].toDouble(), 2 * 144 * 0.15625);

        // R is the record of a single file, and takes the reference's slot number.
        const Run reference = Sig({"analyse", Path("single.sig"), "--math", "R*0", "--json"});
        QCOMPARE(reference.exitCode, 0);
        // A math trace that uses R is reported under kReferenceSlot, not under record 0.
        QCOMPARE(RecordsOf(reference.out).at(0).toObject()["record"].toInt(), kReferenceSlot);
        QCOMPARE(RecordsOf(reference.out).at(0).toObject()["name"].toString(), QStringLiteral("R*0"));
    }

    void analyseSpectrum() {
        const Run run = Sig({"analyse", Path("single.sig"), "--spectrum", Path("spectrum.csv"), "--window", "flattop"});
        QCOMPARE(run.exitCode, 0);
        QFile file(Path("spectrum.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList rows = QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.value(0), QStringLiteral("frequency_Hz,dBV"));
        // 375 samples give 375 / 2 + 1 = 188 bins (integer division, 0 to 187), plus the header
        // row.
        QCOMPARE(rows.size(), 1 + 375 / 2 + 1);
        const std::optional<Trace> trace = TraceOfRecord(SquareWave(), "");
        const Spectrum spectrum = SpectrumOf(*trace, SpectrumWindow::FlatTop);
        // Row 2 is bin 1, so its frequency is one bin width, binHz. Its level must equal dbv[1] of
        // the same flat-top spectrum computed here.
        QCOMPARE(ParseDouble(rows[2].section(',', 0, 0)), spectrum.binHz);
        QCOMPARE(ParseDouble(rows[2].section(',', 1, 1)), spectrum.dbv[1]);
        // A spectrum that cannot be written leaves nothing behind.
        const Run missing = Sig({"analyse", Path("single.sig"), "--spectrum", Path("none/s.csv")});
        // An output file that cannot be opened gives exit code 1, and the error names the path.
        QCOMPARE(missing.exitCode, 1);
        QVERIFY(missing.err.contains("none/s.csv"));
        QVERIFY(missing.out.isEmpty());
    }

    void errorsGoToStandardError_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // File and data problems give exit code 1. Wrong or missing arguments, as in the rows that
        // follow, give 2.
        QTest::newRow("missing file") << QStringList{"info", Path("missing.sig")} << 1 << "File not found.";
        QTest::newRow("missing folder") << QStringList{"measure", Path("none/x.sig")} << 1 << "Invalid filename.";
        QTest::newRow("short file") << QStringList{"csv", Path("short.sig")} << 1 << "Read beyond end of file.";
        QTest::newRow("wrong size") << QStringList{"info", Path("odd.sig")} << 1 << "not a signal file: 2000 bytes";
        QTest::newRow("unknown command") << QStringList{"show", Path("single.sig")} << 2 << "unknown command";
        QTest::newRow("no file") << QStringList{"info"} << 2 << "no file given";
        QTest::newRow("png without output") << QStringList{"png", Path("single.sig")} << 2 << "-o";
        QTest::newRow("bad address") << QStringList{"png", Path("all.sig"), "-o", Path("x.png"), "--selected", "4"}
                                     << 2 << "--selected";
        // 1 and 3 pass in pngScaleGivesBlocks. 0, 9 and 22 are refused here, and so are "x", "1.5"
        // and an empty value.
        for (const char* scale : {"0", "9", "x", "1.5", "22", ""})
            QTest::addRow("scale \"%s\"", scale)
                << QStringList{"png", Path("all.sig"), "-o", Path("x.png"), "--scale", scale} << 2 << "--scale takes";
        QTest::newRow("scale without a number")
            << QStringList{"png", Path("all.sig"), "-o", Path("x.png"), "--scale"} << 2 << "--scale needs";
        // A capture with frames 0 to 2 has no frame 3. This is a data error, code 1, not a usage
        // error.
        QTest::newRow("no such frame") << QStringList{"measure", Path("frames.cap"), "--frame", "3"} << 1
                                       << "there is no frame 3 (the file holds 3 frames";
        QTest::newRow("frame not a number") << QStringList{"info", Path("frames.cap"), "--frame", "x"} << 2 << "--frame takes";
        QTest::newRow("capture png without a frame") << QStringList{"png", Path("frames.cap"), "-o", Path("x.png")} << 2
                                                     << "needs --frame K";
        QTest::newRow("extract without output") << QStringList{"extract", Path("frames.cap"), "--frame", "0"} << 2
                                                << "extract needs -o";
        // Extracting from a signal file fails as exit code 1, while --frame on a signal file with
        // other commands fails as a usage error, code 2.
        QTest::newRow("extract of a signal file")
            << QStringList{"extract", Path("single.sig"), "--frame", "0", "-o", Path("x.sig")} << 1 << "frame capture files";
        QTest::newRow("frame of a signal file") << QStringList{"measure", Path("single.sig"), "--frame", "0"} << 2
                                                << "--frame applies to frame capture files";
        const QString all = Path("all.sig");
        QTest::newRow("analyse window") << QStringList{"analyse", all, "--window", "hamming"} << 2 << "--window takes";
        QTest::newRow("analyse math syntax") << QStringList{"analyse", all, "--math", "0/1"} << 2 << "--math takes";
        QTest::newRow("analyse math operand") << QStringList{"analyse", all, "--math", "0-x"} << 2 << "--math takes";
        QTest::newRow("analyse record") << QStringList{"analyse", all, "--record", "-1"} << 2 << "--record takes";
        QTest::newRow("analyse record without a value") << QStringList{"analyse", all, "--record"} << 2 << "needs a value";
        QTest::newRow("analyse math and record") << QStringList{"analyse", all, "--math", "0-2", "--record", "0"} << 2
                                                 << "exclude each other";
        QTest::newRow("analyse empty record") << QStringList{"analyse", all, "--record", "1"} << 1
                                              << "there is no present record 1";
        // Records 0 and 2 have time bases of 1 ms and 2.5 us, so they cannot be combined sample by
        // sample.
        QTest::newRow("analyse math across time bases") << QStringList{"analyse", all, "--math", "0-2"} << 1
                                                        << "--math 0-2: the time bases differ";
        QTest::newRow("analyse R of an all-signals file") << QStringList{"analyse", all, "--math", "R-0"} << 1
                                                          << "R is the record of a single signal file";
        // R in a capture is a usage error, code 2. R in an all-signals file above is a code 1
        // error.
        QTest::newRow("analyse R of a capture") << QStringList{"analyse", Path("frames.cap"), "--math", "0-R"} << 2
                                                << "a frame capture file has none";
        QTest::newRow("analyse missing frame") << QStringList{"analyse", Path("frames.cap"), "--math", "0-5"} << 1
                                               << "there is no frame 5 (the file holds 3 frames";
        // An all-signals file gives several traces, so --spectrum needs --record or --math to pick
        // one.
        QTest::newRow("analyse spectrum of many") << QStringList{"analyse", all, "--spectrum", Path("s.csv")} << 2
                                                  << "--spectrum writes the spectrum of one trace";
        QTest::newRow("analyse spectrum of a whole capture")
            << QStringList{"analyse", Path("frames.cap"), "--spectrum", Path("s.csv")} << 2 << "--spectrum writes";
        // Options are checked per command, so an analyse option given to measure is refused.
        QTest::newRow("analyse option of another command") << QStringList{"measure", all, "--json"} << 2
                                                           << "unknown option \"--json\"";
        QTest::newRow("csv into a missing folder")
            << QStringList{"csv", Path("single.sig"), "-o", Path("none/x.csv")} << 1 << "none/x.csv";
    }
    void errorsGoToStandardError() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Run run = Sig(arguments);
        QCOMPARE(run.exitCode, exitCode);
        // Every message starts with the program's name, and nothing is printed to standard output
        // on any error.
        QVERIFY2(run.err.startsWith("zorvel-sig: ") && run.err.contains(message), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

    void singleReadingOfAnyFileLongEnough() {
        const Run odd = Sig({"measure", "--single", Path("odd.sig")});
        QCOMPARE(odd.exitCode, 0);
        // With --single, the 2000-byte odd.sig is read from its first 1024 bytes, which are the
        // square wave.
        QCOMPARE(odd.out, QStringLiteral("0\t3.41ms\t293Hz\t111mV\t11.3V\t22.5V\n"));
        const Run all = Sig({"info", Path("all.sig"), "--single"});
        QCOMPARE(all.exitCode, 0);
        // --single also applies to a valid all-signals file. The kind line then shows its full
        // 4112 bytes, and its first record is read as the single record.
        QVERIFY(all.out.startsWith("kind: single signal file, 4112 bytes\nrecord 0: present; time base 1ms;"));
    }

    void helpAndVersion_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("start");
        QTest::newRow("--help") << QStringList{"--help"} << "Usage: zorvel-sig COMMAND";
        QTest::newRow("--version") << QStringList{"--version"} << "zorvel-sig ";
        // Each command has its own usage text, starting with its name.
        for (const char* command : {"info", "measure", "csv", "png", "extract", "analyse"})
            QTest::newRow(command) << QStringList{command, "--help"} << QStringLiteral("Usage: zorvel-sig %1").arg(command);
    }
    void helpAndVersion() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, start);
        const Run run = Sig(arguments);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(start), qPrintable(run.out));
        QVERIFY(run.err.isEmpty());
    }
};

// QTEST_MAIN supplies the application object whose applicationDirPath() initTestCase uses to find
// the program.
QTEST_MAIN(TestSigTool)
#include "tst_SigTool.moc"
