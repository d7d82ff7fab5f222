// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Protocol.h"
#include "core/SampleVolts.h"
#include "storage/FrameCapture.h"
#include "storage/SignalFile.h"
#include "testing/FileFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <map>

namespace {

// A wave that crosses the whole 8-bit scale, so that every count is written and read back.
ChannelRecord Wave(int timeBase, int inputRange, int zeroPosition, int phase) {
    // Time base, input range and zero position come from the arguments; Auto sync is what the
    // frame list below shows in its trigger column.
    ChannelRecord record;
    record.SetTimeBase(static_cast<std::uint8_t>(timeBase));
    record.SetInputRange(static_cast<std::uint8_t>(inputRange));
    record.SetZeroPosition(static_cast<std::uint8_t>(zeroPosition));
    record.SetSyncMode(SyncMode::Auto);
    auto samples = record.Samples();
    // Sample k holds (7k + phase) mod 256; since 7 and 256 share no factor, any 256 samples in a
    // row hold every count once. With phase 5, sample 1 holds 12 and sample 36 holds 257 mod 256 =
    // 1.
    for (std::size_t k = 0; k < samples.size(); ++k)
        samples[k] = static_cast<std::uint8_t>((k * 7 + static_cast<std::size_t>(phase)) % 256);
    return record;
}

// value() needs SampleVolts to give a value for every index below kSampleCount.
std::vector<double> VoltsOf(const ChannelRecord& record) {
    std::vector<double> volts;
    for (std::size_t i = 0; i < kSampleCount; ++i)
        volts.push_back(SampleVolts(record, i).value());
    return volts;
}

double HalfStep(const ChannelRecord& record) { return VoltsPerCount(record, 1).value() / 2; }

// Sample rate as a whole number of hertz: kSampleTimeDivisor over the time base's factor, rounded
// to the nearest integer, so a rate of 2.54 Hz, as the row name for time base 23 gives, becomes 3.
long long RateOf(int timeBase) { return std::llround(kSampleTimeDivisor / kSampleTimeFactor[static_cast<std::size_t>(timeBase)]); }

// exitCode stays -1 when the process did not finish in time or did not exit normally.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program and waits up to a minute; on a timeout it returns the default Run with empty
// output, so callers see exit code -1.
Run Start(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    Run run;
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// "NAME: VALUE UNIT" lines of sigrok-cli -O analog, by channel name in the order printed.
std::map<QString, std::vector<double>> AnalogLines(const QString& text) {
    std::map<QString, std::vector<double>> values;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        // Splits at the last ": ", so a name may itself hold ": "; META lines and lines without a
        // colon are skipped.
        const qsizetype colon = line.lastIndexOf(QStringLiteral(": "));
        if (colon < 0 || line.startsWith(QStringLiteral("META ")))
            continue;
        // Takes the first word after the colon, the number before its unit: "Vstup: -20.00 V"
        // gives -20 under the name Vstup.
        const QString value = line.mid(colon + 2).trimmed().section(' ', 0, 0);
        bool ok = false;
        const double number = value.toDouble(&ok);
        // A line whose first word is no number adds nothing, so each channel's vector holds its
        // samples in printed order.
        if (ok)
            values[line.left(colon)].push_back(number);
    }
    return values;
}

// What sigrok-cli --show says of a file: its sample rate and channel names.
struct Shown {
    // Each field stays -1 or empty when its line is missing from the output.
    long long rate = -1;
    QStringList channels;
    long long samples = -1;
};
Shown Show(const QStringList& input) {
    // Appends --show to the input arguments, so the same call serves session files and, with -I
    // wav, WAV files.
    const Run run = Start(QStringLiteral("sigrok-cli"), input + QStringList{"--show"});
    Shown shown;
    for (const QString& line : run.out.split('\n')) {
        // The offsets 12, 2 and 21 skip the prefixes "Samplerate: ", "- " and "Analog sample
        // count: "; a channel name also loses its 8-character ": analog" ending.
        if (line.startsWith(QStringLiteral("Samplerate: ")))
            shown.rate = line.mid(12).toLongLong();
        else if (line.startsWith(QStringLiteral("- ")) && line.endsWith(QStringLiteral(": analog")))
            shown.channels << line.mid(2, line.size() - 2 - 8);
        else if (line.startsWith(QStringLiteral("Analog sample count: ")))
            shown.samples = line.mid(21).toLongLong();
    }
    return shown;
}

} // namespace

class TestSigExport : public QObject {
    Q_OBJECT

private:
    // Holds the files of all test functions and lives as long as the test object, so all.sig,
    // written in initTestCase, stays available to later tests.
    QTemporaryDir m_dir;
    QString m_program;
    // Whether sigrok-cli is on the path; the tests that read files back with it skip when it is
    // not.
    bool m_sigrok = false;
    std::array<ChannelRecord, 4> m_records{};
    // Four names for the four records: a duplicate, one with a comma and a non-ASCII letter, and
    // an empty one, so channel naming is exercised.
    const SignalNameList m_names{QStringLiteral("Vstup"), QStringLiteral("Žluť, 2"), QString(), QStringLiteral("Vstup")};

    QString Path(const QString& name) const { return m_dir.filePath(name); }
    Run Sig(const QStringList& arguments) const { return Start(m_program, arguments); }
    // Names of files and folders in the temporary directory, compared before and after a run that
    // must write nothing.
    QStringList Files() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }

    // A capture of frames, each (address, record), one second apart.
    void WriteCapture(const QString& name, const std::vector<std::pair<int, ChannelRecord>>& frames) const {
        // The old file is removed first, so the capture holds only these frames.
        QFile::remove(Path(name));
        CaptureWriter writer;
        QVERIFY(writer.Open(Path(name)).Ok());
        std::int64_t time = 1765792800000; // 2025-12-15T10:00:00Z
        for (const auto& [address, record] : frames) {
            QVERIFY(writer.Append(time, address, std::span<const std::uint8_t>(record.bytes.data(), kFrameSize)).Ok());
            // Frames are stamped one second apart from a fixed start; the frame lists and the JSON
            // below expect these times.
            time += 1000;
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_program = QCoreApplication::applicationDirPath() + QStringLiteral("/zorvel-sig");
        QVERIFY2(QFile::exists(m_program), qPrintable(m_program));
        m_sigrok = !QStandardPaths::findExecutable(QStringLiteral("sigrok-cli")).isEmpty();
        // Four records of one time base, input ranges whose half step the two decimals of
        // sigrok-cli -O analog resolve (150 V .. 0.5 V), names that repeat, hold a comma or are empty.
        m_records = {Wave(10, 0, 31, 0), Wave(10, 3, 47, 5), Wave(10, 5, 63, 9), Wave(10, 4, 0, 2)};
        // The four records fill the first slots of otherwise empty slots and are saved with
        // m_names as all.sig, which later tests export.
        ChannelSlots channels = EmptySlots();
        std::copy(m_records.begin(), m_records.end(), channels.begin());
        QVERIFY(SaveAllSignalsFile(Path("all.sig"), channels, m_names).Ok());
    }

    // sigrok-cli reads the session back: the volts of every sample within half a step of the
    // record's scale, the sample rate of the time base and the channels by signal name.
    void sigrokSessionReadsBack() {
        if (!m_sigrok)
            QSKIP("sigrok-cli is not installed");
        // --format sr writes a sigrok session, which sigrok-cli reads back below.
        const Run run = Sig({"export", Path("all.sig"), "--format", "sr", "--out", Path("all.sr")});
        QCOMPARE(run.exitCode, 0);
        const Shown shown = Show({"-i", Path("all.sr")});
        QCOMPARE(shown.rate, RateOf(10));
        // The repeated name is told apart by its record; the empty one is called by its record.
        const QStringList names{"Vstup", "Žluť, 2", "record 2", "Vstup (record 3)"};
        QCOMPARE(shown.channels, names);
        QCOMPARE(shown.samples, static_cast<long long>(kSampleCount));

        const Run analog = Start("sigrok-cli", {"-i", Path("all.sr"), "-O", "analog"});
        // Debian's sigrok-cli 0.7.2 ends -O analog with a GLib assertion and status 1 even for its
        // own demo sessions, once everything is printed: the lines are what is checked.
        const auto values = AnalogLines(analog.out);
        for (std::size_t n = 0; n < m_records.size(); ++n) {
            // names lists the channels in record order, so record n is looked up under names[n].
            const auto found = values.find(names[static_cast<qsizetype>(n)]);
            QVERIFY2(found != values.end(), qPrintable(names[static_cast<qsizetype>(n)]));
            const std::vector<double> expected = VoltsOf(m_records[n]);
            QCOMPARE(found->second.size(), expected.size());
            // Each sample must lie within half a step of its expected volts, since -O analog
            // prints only two decimals.
            for (std::size_t i = 0; i < expected.size(); ++i)
                QVERIFY2(std::fabs(found->second[i] - expected[i]) <= HalfStep(m_records[n]),
                         qPrintable(QStringLiteral("record %1 sample %2: %3 V, not %4 V").arg(n).arg(i).arg(found->second[i]).arg(expected[i])));
        }
    }

    // Every input range and time bases from the fastest to the slowest, one record at a time,
    // read back as CSV (six significant digits, finer than -O analog's two decimals).
    void sigrokSessionEveryScale_data() {
        QTest::addColumn<int>("timeBase");
        QTest::addColumn<int>("inputRange");
        // One row for each input range at time base 10, then three more time bases at range 3.
        for (int range = 0; range < kInputRangeCount; ++range)
            QTest::addRow("range %d", range) << 10 << range;
        QTest::newRow("500ns, 40 MHz") << 0 << 3;
        QTest::newRow("25us, 1 MHz") << 5 << 3;
        QTest::newRow("25s, 2.54 Hz rounded") << 23 << 3;
    }
    void sigrokSessionEveryScale() {
        if (!m_sigrok)
            QSKIP("sigrok-cli is not installed");
        QFETCH(int, timeBase);
        QFETCH(int, inputRange);
        const ChannelRecord record = Wave(timeBase, inputRange, 31, 3);
        QVERIFY(SaveSignalFile(Path("one.sig"), record).Ok());
        const Run run = Sig({"export", Path("one.sig"), "--format", "sr", "--out", Path("one.sr")});
        QCOMPARE(run.exitCode, 0);
        // A rate that is no whole number of hertz is rounded, and said so.
        const bool whole = std::fmod(kSampleTimeDivisor, kSampleTimeFactor[static_cast<std::size_t>(timeBase)]) == 0;
        QCOMPARE(run.err.contains(QStringLiteral("written as %1 Hz").arg(RateOf(timeBase))), !whole);
        QCOMPARE(Show({"-i", Path("one.sr")}).rate, RateOf(timeBase));

        const Run csv = Start("sigrok-cli", {"-i", Path("one.sr"), "-O", "csv"});
        QStringList lines;
        // Lines starting with ';' and lines holding a V are left out; the count check below needs
        // what remains to be one line per sample.
        for (const QString& line : csv.out.split('\n', Qt::SkipEmptyParts))
            if (!line.startsWith(';') && !line.contains(QStringLiteral("V")))
                lines << line;
        const std::vector<double> expected = VoltsOf(record);
        QCOMPARE(static_cast<std::size_t>(lines.size()), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const double value = lines[static_cast<qsizetype>(i)].toDouble();
            // A relative tolerance of 1e-5 suits CSV's six digits; the added 1e-12 lets a sample
            // of exactly 0 V, where the relative term is 0, still match.
            QVERIFY2(std::fabs(value - expected[i]) <= 1e-5 * std::fabs(expected[i]) + 1e-12,
                     qPrintable(QStringLiteral("sample %1: %2 V, not %3 V").arg(i).arg(value).arg(expected[i])));
        }
    }

    // sigrok-cli reads the WAV: its rate, one channel per record, the volts of every sample.
    void wavReadsBack() {
        if (!m_sigrok)
            QSKIP("sigrok-cli is not installed");
        const Run run = Sig({"export", Path("all.sig"), "--format", "wav", "--out", Path("all.wav")});
        QCOMPARE(run.exitCode, 0);
        // -I wav tells sigrok-cli the input format.
        const Shown shown = Show({"-I", "wav", "-i", Path("all.wav")});
        QCOMPARE(shown.rate, RateOf(10));
        // One channel per record, four in all.
        QCOMPARE(shown.channels.size(), 4);
        const Run analog = Start("sigrok-cli", {"-I", "wav", "-i", Path("all.wav"), "-O", "analog"});
        const auto values = AnalogLines(analog.out);
        for (std::size_t n = 0; n < m_records.size(); ++n) {
            // WAV keeps no signal names, so the channels are looked up as CH1 to CH4, record n as
            // CH(n+1).
            const auto found = values.find(QStringLiteral("CH%1").arg(n + 1));
            QVERIFY(found != values.end());
            const std::vector<double> expected = VoltsOf(m_records[n]);
            QCOMPARE(found->second.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i)
                QVERIFY2(std::fabs(found->second[i] - expected[i]) <= HalfStep(m_records[n]),
                         qPrintable(QStringLiteral("record %1 sample %2").arg(n).arg(i)));
        }
    }

    // A capture: one channel per address, its frames one after another in order, and the frame
    // list beside the session with where each frame starts and when it was read.
    void captureBecomesStreams() {
        const ChannelRecord a = Wave(12, 3, 31, 0);
        const ChannelRecord b = Wave(12, 2, 31, 50);
        const ChannelRecord c = Wave(12, 3, 31, 100);
        // Address 0 gets frames a and c, address 1 only b.
        WriteCapture("night.zcap", {{0, a}, {1, b}, {0, c}});
        const Run run = Sig({"export", Path("night.zcap"), "--format", "csv", "--out", Path("night.csv")});
        QCOMPARE(run.exitCode, 0);
        // The frame list is written beside the output with .frames.csv appended; address 0's
        // second frame starts at sample 512, right after its first.
        QCOMPARE(ReadAll(Path("night.csv.frames.csv")),
                 QByteArray("frame,channel,first_sample,time_utc,input_range,volts_per_count,zero_offset,coupling,trigger\n"
                            "0,address 0,0,2025-12-15T10:00:00.000Z,5V,0.15625,-128,DC,\"AUTO, falling edge\"\n"
                            "1,address 1,0,2025-12-15T10:00:01.000Z,15V,0.46875,-128,DC,\"AUTO, falling edge\"\n"
                            "2,address 0,512,2025-12-15T10:00:02.000Z,5V,0.15625,-128,DC,\"AUTO, falling edge\"\n"));
        // sample,time_s,address 0,address 1: address 1 ends after its one frame.
        QStringList rows;
        for (const QString& line : QString::fromUtf8(ReadAll(Path("night.csv"))).split('\n', Qt::SkipEmptyParts))
            if (!line.startsWith('#'))
                rows << line;
        QCOMPARE(rows.value(0), QStringLiteral("sample,time_s,address 0,address 1"));
        // Known values: count 0 at zero offset -128 on 5 V (0.15625 V per count) is -20 V, count 7
        // -18.90625 V; address 1's first count 50 on 15 V is -36.5625 V; a step of "5ms" 102.4 us.
        QCOMPARE(rows.value(1), QStringLiteral("0,0,-20,-36.5625"));
        // Row 2 traced: count 7 on 5 V gives (7 - 128) × 0.15625 = -18.90625 V; b's second count
        // is 50 + 7 = 57, and on 15 V (57 - 128) × 0.46875 = -33.28125 V.
        QCOMPARE(rows.value(2), QStringLiteral("1,0.0001024,-18.90625,-33.28125"));
        // A header row plus one row per sample of address 0's two frames; address 1's single frame
        // fills only the first half.
        QCOMPARE(rows.size(), 1 + 2 * static_cast<int>(kSampleCount));
        const double step = SecondsPerSample(12).value();
        for (std::size_t s = 0; s < 2 * kSampleCount; ++s) {
            const QStringList cells = rows[static_cast<qsizetype>(s) + 1].split(',');
            QCOMPARE(cells.size(), 4);
            QCOMPARE(cells[0].toULongLong(), s);
            // The time column is the sample index times the seconds per sample of time base 12.
            QCOMPARE(cells[1].toDouble(), static_cast<double>(s) * step);
            // Samples below kSampleCount come from frame a, the rest from c at the same index
            // within its frame.
            const ChannelRecord& first = s < kSampleCount ? a : c;
            QCOMPARE(cells[2].toFloat(), static_cast<float>(SampleVolts(first, s % kSampleCount).value()));
            // Address 1 has values only across its one frame; every cell after that is empty.
            if (s < kSampleCount)
                QCOMPARE(cells[3].toFloat(), static_cast<float>(SampleVolts(b, s).value()));
            else
                QVERIFY(cells[3].isEmpty());
        }
        // The session check below needs sigrok-cli; the CSV checks above do not.
        if (!m_sigrok)
            return;
        QCOMPARE(Sig({"export", Path("night.zcap"), "--format", "sr", "--out", Path("night.sr")}).exitCode, 0);
        const Shown shown = Show({"-i", Path("night.sr")});
        QCOMPARE(shown.channels, (QStringList{"address 0", "address 1"}));
        // In the session, too, the longer channel holds both frames of address 0.
        QCOMPARE(shown.samples, 2 * static_cast<long long>(kSampleCount));
    }

    // JSON: the settings and the exact volts of each frame, and the times of a capture's frames.
    void jsonHoldsFrames() {
        const ChannelRecord a = Wave(7, 6, 20, 1);
        const ChannelRecord b = Wave(7, 9, 40, 2);
        WriteCapture("json.zcap", {{2, a}, {2, b}, {3, a}});
        // --address 2 keeps the two frames of address 2 and drops the one of address 3.
        const Run run = Sig({"export", Path("json.zcap"), "--format", "json", "--out", Path("out.json"), "--address", "2"});
        QCOMPARE(run.exitCode, 0);
        QJsonParseError error{};
        const QJsonObject root = QJsonDocument::fromJson(ReadAll(Path("out.json")), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Time base 7 is written under its name together with its seconds per sample.
        QCOMPARE(root["time_base"].toString(), QStringLiteral("100us"));
        QCOMPARE(root["seconds_per_sample"].toDouble(), SecondsPerSample(7).value());
        QCOMPARE(root["time_s"].toArray().size(), static_cast<qsizetype>(kSampleCount));
        const QJsonArray channels = root["channels"].toArray();
        QCOMPARE(channels.size(), 1);
        QCOMPARE(channels[0]["name"].toString(), QStringLiteral("address 2"));
        const QJsonArray frames = channels[0]["frames"].toArray();
        QCOMPARE(frames.size(), 2);
        // frames[1] is b, stamped one second after a.
        QCOMPARE(frames[1]["time_utc"].toString(), QStringLiteral("2025-12-15T10:00:01.000Z"));
        QCOMPARE(frames[1]["input_range"].toString(), QStringLiteral("5mV"));
        const QJsonArray volts = frames[1]["volts"].toArray();
        const std::vector<double> expected = VoltsOf(b);
        QCOMPARE(static_cast<std::size_t>(volts.size()), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            QCOMPARE(volts[static_cast<qsizetype>(i)].toDouble(), expected[i]);
        // Unlike CSV output, JSON output gets no frame list beside it.
        QVERIFY(!QFile::exists(Path("out.json.frames.csv")));
    }

    // Records of two time bases go to two files named by time base, and the user is told.
    void timeBasesSplit() {
        // Two records on time bases 10 and 2, saved with no names.
        ChannelSlots channels = EmptySlots();
        channels[0] = Wave(10, 3, 31, 0);
        channels[1] = Wave(2, 3, 31, 0);
        QVERIFY(SaveAllSignalsFile(Path("mixed.sig"), channels, SignalNameList{}).Ok());
        const Run run = Sig({"export", Path("mixed.sig"), "--format", "wav", "--out", Path("mixed.wav")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains(QStringLiteral("2 time bases")), qPrintable(run.err));
        // The given output name is not used itself; each time base gets its own file, named with
        // -tb and the time base number before the extension.
        QVERIFY(!QFile::exists(Path("mixed.wav")));
        QVERIFY(QFile::exists(Path("mixed-tb10.wav")));
        QVERIFY(QFile::exists(Path("mixed-tb2.wav")));
        // One target that cannot be written, and neither file appears.
        QVERIFY(QDir(m_dir.path()).mkdir("blocked-tb2.sr"));
        const QStringList before = Files();
        const Run blocked = Sig({"export", Path("mixed.sig"), "--format", "sr", "--out", Path("blocked.sr")});
        QCOMPARE(blocked.exitCode, 1);
        // Exit 1 and the same entries as before: the time base 10 file was not left behind either.
        QCOMPARE(Files(), before);
    }

    // A write that fails part way (here at a file-size limit, as on a full disk) leaves neither
    // the file nor its temporary behind; what succeeds has the permissions of any new file.
    void failedWriteLeavesNothing_data() {
        QTest::addColumn<QString>("format");
        for (const char* format : {"sr", "wav", "csv", "json"})
            QTest::newRow(format) << QString::fromLatin1(format);
    }
    void failedWriteLeavesNothing() {
        QFETCH(QString, format);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        std::vector<std::pair<int, ChannelRecord>> frames;
        // 400 frames, 100 per address, with the phase changing from frame to frame.
        for (int k = 0; k < 400; ++k)
            frames.emplace_back(k % 4, Wave(10, 3, 31, k));
        WriteCapture("long.zcap", frames);
        const QString out = dir.filePath("long." + format);
        Run run;
        {
            // RLIMIT_FSIZE caps the size of written files, here at 64 × 1024 = 65536 bytes; the
            // export starts inside this block so the child starts under that cap.
            const LimitGuard guard(RLIMIT_FSIZE, 64 * 1024); // the child keeps the limit it starts with
            QVERIFY(guard.Ok());
            run = Sig({"export", Path("long.zcap"), "--format", format, "--out", out});
        }
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("cannot be written")), qPrintable(run.err));
        // The output folder must be empty: no partial file and no temporary.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

        // Without the limit the same export succeeds.
        QCOMPARE(Sig({"export", Path("long.zcap"), "--format", format, "--out", out}).exitCode, 0);
        // A file this process creates gives the permissions any new file gets here; the export's
        // output must have the same.
        QFile reference(dir.filePath("reference"));
        QVERIFY(reference.open(QIODevice::WriteOnly));
        QCOMPARE(QFileInfo(out).permissions(), reference.permissions());
    }

    // export --help, the man page's OPTIONS and the README name the same options of export.
    void documentsNameTheOptions() {
        const Run help = Sig({"export", "--help"});
        QCOMPARE(help.exitCode, 0);
        // Every --word in the help text counts as an option.
        static const QRegularExpression option(QStringLiteral("--[a-z]+"));
        QSet<QString> helpOptions;
        for (const QRegularExpressionMatch& match : option.globalMatch(help.out))
            helpOptions.insert(match.captured(0));
        // The help must name exactly these four.
        QCOMPARE(helpOptions, (QSet<QString>{"--format", "--out", "--record", "--address"}));

        QFile manFile(QStringLiteral(ZORVEL_SOURCE_DIR "/docs/man/zorvel-sig.1"));
        QVERIFY(manFile.open(QIODevice::ReadOnly));
        // Man page source writes a hyphen as \-, which is turned back into - before matching.
        const QString man = QString::fromUtf8(manFile.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
        // An entry is a .TP line followed by .B or .BI and the option.
        static const QRegularExpression entry(QStringLiteral("\\.TP\\n\\.BI? (--[a-z]+)"));
        QSet<QString> manOptions;
        // Only the text from .SH OPTIONS up to the next .SH heading is searched.
        for (const QRegularExpressionMatch& match : entry.globalMatch(man.section(QStringLiteral(".SH OPTIONS"), 1).section(QStringLiteral("\n.SH "), 0, 0)))
            manOptions.insert(match.captured(1));
        // Each option of the help must appear in the man page; extra man entries are not checked.
        for (const QString& name : helpOptions)
            QVERIFY2(manOptions.contains(name), qPrintable(name));

        QFile readme(QStringLiteral(ZORVEL_SOURCE_DIR "/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        // The README text from that heading up to the next line that starts with #.
        const QString section = QString::fromUtf8(readme.readAll())
                                    .section(QStringLiteral("### Opening a night in other tools"), 1)
                                    .section(QStringLiteral("\n#"), 0, 0);
        for (const QString& name : helpOptions)
            QVERIFY2(section.contains(name), qPrintable(name));
    }

    // Bad input: one clear line, exit 1 or 2, nothing written, not even a temporary file.
    void badInput_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty slot") << QStringList{"export", "empty.sig", "--format", "sr", "--out", "x.sr", "--record", "2"} << 1
                                    << "record 2 is empty: it holds no samples; nothing exported";
        QTest::newRow("no record") << QStringList{"export", "one.sig", "--format", "sr", "--out", "x.sr", "--record", "1"} << 1
                                   << "there is no record 1";
        QTest::newRow("nothing present") << QStringList{"export", "empty.sig", "--format", "csv", "--out", "x.csv"} << 1
                                         << "no record holds samples to export";
        QTest::newRow("damaged header") << QStringList{"export", "damaged.zcap", "--format", "sr", "--out", "x.sr"} << 1
                                        << "header is damaged";
        QTest::newRow("no frames") << QStringList{"export", "bare.zcap", "--format", "wav", "--out", "x.wav"} << 1
                                   << "no frame holds samples to export";
        QTest::newRow("unknown format") << QStringList{"export", "empty.sig", "--format", "mp3", "--out", "x.mp3"} << 2
                                        << "unknown format \"mp3\"";
        QTest::newRow("no format") << QStringList{"export", "empty.sig", "--out", "x.sr"} << 2 << "needs --format";
        QTest::newRow("no output") << QStringList{"export", "empty.sig", "--format", "sr"} << 2 << "needs --out";
        QTest::newRow("missing folder") << QStringList{"export", "one.sig", "--format", "json", "--out", "none/x.json"} << 1
                                        << "none/x.json: cannot be written";
        QTest::newRow("output a folder") << QStringList{"export", "one.sig", "--format", "sr", "--out", "folder"} << 1
                                         << "folder: is a folder";
        QTest::newRow("address of a signal file") << QStringList{"export", "one.sig", "--format", "sr", "--out", "x.sr", "--address", "1"}
                                                  << 2 << "--address applies to frame capture files";
        QTest::newRow("record of a capture") << QStringList{"export", "bare.zcap", "--format", "sr", "--out", "x.sr", "--record", "0"}
                                             << 2 << "--record applies to signal files";
        QTest::newRow("record out of range") << QStringList{"export", "one.sig", "--format", "sr", "--out", "x.sr", "--record", "4"}
                                             << 2 << "--record takes a record number 0..3";
        QTest::newRow("missing file") << QStringList{"export", "gone.sig", "--format", "sr", "--out", "x.sr"} << 1 << "File not found";
    }
    void badInput() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Fixtures named in the rows: one.sig with a single record, empty.sig with no record
        // holding samples, bare.zcap with no frames, damaged.zcap and a folder.
        QVERIFY(SaveSignalFile(dir.filePath("one.sig"), Wave(10, 3, 31, 0)).Ok());
        QVERIFY(SaveAllSignalsFile(dir.filePath("empty.sig"), EmptySlots(), SignalNameList{}).Ok());
        CaptureWriter bare;
        QVERIFY(bare.Open(dir.filePath("bare.zcap")).Ok());
        QByteArray damaged = CaptureHeaderBytes();
        // One header byte is changed, which the program must report as a damaged header.
        damaged[12] = 1; // a reserved byte
        const ChannelRecord record = Wave(10, 3, 31, 0);
        damaged += CaptureRecordBytes(0, 0, std::span<const std::uint8_t>(record.bytes.data(), kFrameSize));
        WriteAll(dir.filePath("damaged.zcap"), damaged);
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        // Listing taken before the run; the run may add nothing to it.
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        QProcess process;
        // Relative names in the rows, such as none/x.json, resolve inside the temporary folder.
        process.setWorkingDirectory(dir.path());
        process.start(m_program, arguments);
        QVERIFY(process.waitForFinished(30000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitCode(), exitCode);
        QVERIFY2(err.contains(message), qPrintable(err));
        // Exactly one line: standard error holds a single newline.
        QCOMPARE(err.count('\n'), 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        // An output named as the folder must not put anything inside it.
        QCOMPARE(QDir(dir.filePath("folder")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSigExport)
#include "tst_SigExport.moc"
