// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sig/SigExport.h"

#include "storage/RecordExport.h"
#include "storage/WriteSignals.h"
#include "tools/sig/SigCapture.h"
#include "tools/sig/SigContents.h"

#include <QCommandLineParser>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

const char* const kExportHelp =
    "Usage: zorvel-sig export FILE --format sr|wav|csv|json --out OUT [--record N] [--address A]\n"
    "Writes the samples of a signal file's records, or of a frame capture file's frames address by\n"
    "address, in volts, for other tools:\n"
    "  sr    a session of the sigrok suite (PulseView, sigrok-cli): one analog channel per record or\n"
    "        address, named by the signal name, float32 volts; a capture's frames follow one another\n"
    "  wav   32-bit float WAV in volts, one channel per record or address\n"
    "  csv   the settings as # lines, then sample,time_s and one volts column per record or address\n"
    "  json  the settings and the volts of each frame, and the time of each sample of a frame\n"
    "  --record N   only record N of a signal file (0..3; 0 for a single file)\n"
    "  --address A  only the frames of address A (0..3) of a frame capture file\n"
    "sr and WAV hold a whole number of hertz: a time base whose rate is not one is rounded, and said.\n"
    "A capture's frame list (when each frame was read, where it starts, its settings) goes to\n"
    "OUT.frames.csv beside sr, WAV and CSV; JSON holds it. Records of different time bases cannot\n"
    "share a sample rate: each time base goes to a file of its own, OUT-tbN.EXT for time base N.\n"
    "Every file appears only once all of them are whole. Exit status: 0 written; 1 written, but\n"
    "records or frames were left out (each is named), or nothing written (a file problem);\n"
    "2 a wrong command line.\n";

// The three exit statuses the help text promises: written, a file problem or left-out items, and a
// wrong command line.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void PrintLine(const QString& text) {
    // Messages carry the tool's prefix and a newline and go to standard error in the local 8-bit
    // encoding.
    const QByteArray bytes = (QStringLiteral("zorvel-sig: ") + text + '\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
}

// Every command-line fault returns 2 after pointing at --help.
int Usage(const QString& text) {
    PrintLine(text + QStringLiteral(" (try zorvel-sig export --help)"));
    return kExitUsage;
}

// A whole number first..last, or nothing.
std::optional<int> WholeNumber(const QString& text, int first, int last) {
    // QString::toInt tolerates surrounding spaces and a leading '+', so those are refused
    // separately: " 2", "+2" and, for 0..3, "4" all give nothing.
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < first || value > last || text.trimmed() != text || text.startsWith('+'))
        return std::nullopt;
    return value;
}

// The header of a capture must be whole and sound: an export is made to be trusted, and a file
// whose first bytes are damaged is better looked at with info first.
QString CaptureHeaderProblem(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // At most kCaptureHeaderSize bytes are read, and a shorter file passes the shorter span to
    // CheckCaptureHeader; only the Good state returns empty, and any other state returns the
    // check's text.
    const QByteArray head = file.read(static_cast<qint64>(kCaptureHeaderSize));
    const CaptureHeaderCheck check =
        CheckCaptureHeader({reinterpret_cast<const std::uint8_t*>(head.constData()), static_cast<std::size_t>(head.size())});
    return check.state == CaptureHeaderState::Good ? QString() : check.text;
}

} // namespace

// Parses the words, reads either a frame capture or a signal file, plans one export per time base,
// writes each plan into pending files and commits them together. Warnings gathered on the way
// (skipped capture damage, planning notes) are printed before writing and make the exit status 1
// even when the files are written.
int RunExportCommand(const std::vector<std::string>& words) {
    IgnoreWriteSignals(); // a full disk is a failed write, told as such
    QCommandLineParser parser;
    // Single-dash words such as -format are read as long options, so -format works like --format
    // and -o and -h match their short names.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{"help", "h"});
    const QCommandLineOption format("format", "sr, wav, csv or json", "FORMAT");
    const QCommandLineOption out(QStringList{"out", "o"}, "the file to write", "OUT");
    const QCommandLineOption record("record", "only record N", "N");
    const QCommandLineOption address("address", "only address A", "A");
    parser.addOptions({help, format, out, record, address});
    // QCommandLineParser takes the first argument as the program name, so the command name fills
    // that place.
    QStringList arguments{QStringLiteral("zorvel-sig export")};
    for (const std::string& word : words)
        arguments << QString::fromStdString(word);
    if (!parser.parse(arguments))
        return Usage(parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(kExportHelp, stdout);
        return kExitOk;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1)
        return Usage(files.isEmpty() ? QStringLiteral("export needs a file") : QStringLiteral("export takes one file"));
    if (!parser.isSet(format))
        return Usage(QStringLiteral("export needs --format sr, wav, csv or json"));
    const std::optional<ExportFormat> chosen = ExportFormatNamed(parser.value(format));
    if (!chosen)
        return Usage(QStringLiteral("unknown format \"%1\": --format takes sr, wav, csv or json").arg(parser.value(format)));
    if (!parser.isSet(out) || parser.value(out).isEmpty())
        return Usage(QStringLiteral("export needs --out OUT"));
    std::optional<int> onlyRecord;
    std::optional<int> onlyAddress;
    // The assignment inside the test stores the number and refuses the option in one step; a value
    // out of 0..3, or with spaces or a '+', is a usage error.
    if (parser.isSet(record) && !(onlyRecord = WholeNumber(parser.value(record), 0, 3)))
        return Usage(QStringLiteral("--record takes a record number 0..3, not \"%1\"").arg(parser.value(record)));
    if (parser.isSet(address) && !(onlyAddress = WholeNumber(parser.value(address), 0, 3)))
        return Usage(QStringLiteral("--address takes an address 0..3, not \"%1\"").arg(parser.value(address)));

    const QString path = files.front();
    const QString target = parser.value(out);
    ExportPlans plans;
    ExportSource source;
    source.name = path;
    std::vector<QString> warnings;
    CaptureReader capture;
    std::vector<ChannelRecord> records;
    if (IsCaptureFile(path)) {
        // --record and --address each belong to one kind of file, and the wrong one is a usage
        // error rather than being ignored.
        if (onlyRecord)
            return Usage(QStringLiteral("--record applies to signal files; %1 is a frame capture file (--address A picks an address)").arg(path));
        // The header is checked before the reader opens the file, so a damaged start stops the
        // export with nothing written.
        if (const QString problem = CaptureHeaderProblem(path); !problem.isEmpty()) {
            PrintLine(QStringLiteral("%1: %2; nothing exported").arg(path, problem));
            return kExitFailure;
        }
        if (const FileResult opened = capture.Open(path); !opened.Ok()) {
            PrintLine(path + QStringLiteral(": ") + opened.error);
            return kExitFailure;
        }
        // Each stretch the reader skipped becomes a warning, which later forces exit status 1.
        for (const QString& skipped : capture.Skipped())
            warnings.push_back(path + QStringLiteral(": ") + skipped);
        // The reader fetches frame item through capture, which lives until this function returns
        // and so outlives every WriteExport call; a non-empty Error() after a read turns that
        // frame into a failure.
        source.reader = [&capture](std::size_t item, QString& error) -> std::optional<ChannelRecord> {
            ChannelRecord read = capture.Record(item);
            if (!capture.Error().isEmpty()) {
                error = capture.Error();
                return std::nullopt;
            }
            return read;
        };
        plans = PlanCaptureExport(capture.Frames(), source.reader, onlyAddress);
    } else {
        if (onlyAddress)
            return Usage(QStringLiteral("--address applies to frame capture files; %1 is a signal file (--record N picks a record)").arg(path));
        QString error;
        // asSingle is false because export has no --single, so a file of a size between the two
        // kinds is refused.
        const std::optional<SigContents> contents = ReadSigFile(path, false, error);
        if (!contents) {
            PrintLine(path + QStringLiteral(": ") + error);
            return kExitFailure;
        }
        // The records are copied into a vector of this scope for the reader to index; at() throws
        // rather than reading past the end.
        records = contents->records;
        std::vector<QString> names;
        // Names are passed only for an all-signals file; a single file gets an empty list.
        if (contents->kind == SigContents::Kind::AllSignals)
            names.assign(contents->names.begin(), contents->names.begin() + kAddressCount);
        source.reader = [&records](std::size_t item, QString&) -> std::optional<ChannelRecord> { return records.at(item); };
        plans = PlanRecordExport(records, names, onlyRecord ? std::optional<std::size_t>(*onlyRecord) : std::nullopt);
    }
    // Planning notes join the warnings, so a left-out record or frame also ends in status 1.
    warnings.insert(warnings.end(), plans.notes.begin(), plans.notes.end());
    for (const QString& warning : warnings)
        PrintLine(warning);
    // A planning error stops everything, after the warnings have been printed.
    if (!plans.error.isEmpty()) {
        PrintLine(QStringLiteral("%1: %2; nothing exported").arg(path, plans.error));
        return kExitFailure;
    }

    std::vector<QString> targets;
    // One plan writes to OUT as given; several plans, one per time base, each get the name
    // PathForTimeBase makes for their time base.
    for (const ExportPlan& plan : plans.plans)
        targets.push_back(plans.plans.size() == 1 ? target : PathForTimeBase(target, plan.timeBase));
    if (targets.size() > 1)
        PrintLine(QStringLiteral("%1: %2 time bases, and a file holds one sample rate: written to %3")
                      .arg(path)
                      .arg(targets.size())
                      .arg(QStringList(targets.begin(), targets.end()).join(QStringLiteral(", "))));

    // pending collects every written file; a failed WriteExport returns before Commit, so none of
    // the files is committed, and Commit is the one place where they all appear.
    PendingFiles pending;
    std::vector<QString> notes;
    for (std::size_t n = 0; n < plans.plans.size(); ++n) {
        if (const FileResult written = WriteExport(*chosen, plans.plans[n], source, targets[n], pending, notes);
            !written.Ok()) {
            PrintLine(written.error + QStringLiteral("; nothing exported"));
            return kExitFailure;
        }
    }
    if (const FileResult committed = pending.Commit(); !committed.Ok()) {
        PrintLine(committed.error);
        return kExitFailure;
    }
    // Notes from writing, such as a rounded sample rate, are printed only after the commit and do
    // not change the exit status.
    for (const QString& note : notes)
        PrintLine(note);
    return warnings.empty() ? kExitOk : kExitFailure;
}
