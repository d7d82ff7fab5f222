// SPDX-License-Identifier: GPL-3.0-or-later
// zorvel-sig: shows, measures, exports and draws signal files with the panel's own code.
#include "core/ErrorText.h"
#include "display/DeviceScale.h"
#include "packaging/VersionText.h"
#include "tools/plot/PlotCommand.h"
#include "tools/sig/SigAnalyse.h"
#include "tools/sig/SigCapture.h"
#include "tools/sig/SigContents.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSaveFile>
#include <QString>

#include <charconv>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Exit statuses: 0 success, 1 a file or data problem, 2 a wrong command line.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Printed to standard output for --help, and to standard error with status 2 when no command is
// given.
constexpr const char* kUsage =
    "Usage: zorvel-sig COMMAND [--single] FILE [options]\n"
    "\n"
    "Commands:\n"
    "  info FILE                 the kind of file and the settings and name of each record\n"
    "  measure FILE              one line N<TAB>T<TAB>f<TAB>Uavg<TAB>Urms<TAB>Upp per present record\n"
    "  csv FILE [-o OUT]         record,index,time_s,volts for every sample of each present record\n"
    "  png FILE -o OUT.png [--scales] [--mse] [--selected N] [--scale N]\n"
    "                            the scope screen as the panel draws it, 419 x 294 pixels\n"
    "                            (--scale N: every pixel an N x N block, N = 1..8)\n"
    "  extract FILE --frame K -o OUT.sig\n"
    "                            frame K of a frame capture file as a single signal file\n"
    "  plot FILE... --out OUT.png|OUT.svg [--quantity LIST] [--address A] [--from T] [--to T]\n"
    "       [--size WxH]         measurement logs and frame captures drawn against time\n"
    "  analyse FILE [--record N] [--window hann|flattop|rect] [--spectrum CSV] [--math A-B] [--json]\n"
    "                            the extra measurements and the spectrum of each present record\n"
    "\n"
    "A file of 1024 bytes is a single signal file, one of 4096 bytes or more an all-signals file.\n"
    "--single reads the first 1024 bytes of any file as a single signal file, as \"Load Signal\" does.\n"
    "A frame capture file (zorvel-log --frames) is told by its first bytes: info lists its frames,\n"
    "and info, measure, csv and png take --frame K for frame K alone (png needs it); the index K\n"
    "takes the place of the record number.\n"
    "Options: --help (also after a command), --version.\n";

constexpr const char* kInfoHelp =
    "Usage: zorvel-sig info [--single] FILE\n"
    "Prints the kind and size of the file, then for each record its index, present or empty,\n"
    "time base, input range, trigger mode, coupling and (all-signals files) its name.\n";
constexpr const char* kMeasureHelp =
    "Usage: zorvel-sig measure [--single] FILE\n"
    "Prints N<TAB>T<TAB>f<TAB>Uavg<TAB>Urms<TAB>Upp for each present record, N being its index in\n"
    "the file (0 for a single file, 0..3 for an all-signals file), the texts as the panel shows them.\n";
constexpr const char* kCsvHelp =
    "Usage: zorvel-sig csv [--single] FILE [-o OUT]\n"
    "Writes the header record,index,time_s,volts and one row per sample of each present record to\n"
    "OUT or standard output. time_s = index * factor / 15000000; volts = (sample + zero offset) *\n"
    "volts per count. A time base or input range without a table entry leaves its column empty.\n";
constexpr const char* kExtractHelp =
    "Usage: zorvel-sig extract FILE --frame K -o OUT.sig\n"
    "Writes frame K (0 first, as info lists them) of a frame capture file as a single signal file of\n"
    "1024 bytes: the frame's 544 bytes, then zeros. OUT.sig is replaced only once it is whole.\n";
constexpr const char* kPngHelp =
    "Usage: zorvel-sig png [--single] FILE -o OUT.png [--scales] [--mse] [--selected N] [--scale N]\n"
    "Draws the left part of the main window (419 x 294) as the panel paints it. A single file is\n"
    "the black reference trace; an all-signals file fills slots 0..3 and the names.\n"
    "  --scales      show the time-base and input-range labels (\"Show Scales\")\n"
    "  --mse         show the measurements (\"Show Mse\")\n"
    "  --selected N  the address 0..3 whose trace gets the trigger marker (none by default)\n"
    "  --scale N     every pixel as an N x N block, N = 1..8 (1 by default): 419N x 294N pixels,\n"
    "                as the panel shows the screen on a display of N device pixels per pixel\n";

constexpr const char* kAnalyseHelp =
    "Usage: zorvel-sig analyse [--single] FILE [--record N] [--window hann|flattop|rect] [--spectrum CSV]\n"
    "                          [--math A-B] [--json]\n"
    "Prints the extra measurements of each present record (of frame N of a frame capture file):\n"
    "min, max, top and base (the modes of the histogram), amplitude, positive and negative width at\n"
    "50 %, duty, rise and fall (10 % to 90 %), overshoot, preshoot, AC RMS, crest factor and the level\n"
    "in dBV, then the spectrum's peak and THD. A value the record cannot give is shown absent, with\n"
    "its reason.\n"
    "  --record N       only record N (0 for a single file, 0..3 for an all-signals file, the frame\n"
    "                   number of a frame capture file)\n"
    "  --window W       the window of the spectrum: hann (default), flattop or rect\n"
    "  --spectrum CSV   also write frequency_Hz,dBV for each bin of the one trace analysed (a single\n"
    "                   file, --record N or --math); CSV is replaced only once it is whole\n"
    "  --math A-B       the trace A-B (also A+B, A*B) in volts instead, A and B record numbers; R is\n"
    "                   the reference trace, the record of a single signal file. Refused where the\n"
    "                   two time bases differ. The entry takes A's number and the name A-B.\n"
    "  --json           {\"records\": [{\"record\", \"name\", \"sample_interval_s\", \"values\", \"absent\",\n"
    "                   \"spectrum\"}]}, SI units, duty, overshoot, preshoot and thd as fractions\n";

// Writes the bytes as they are, with no newline added and no error check.
void Print(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

// Prefixes the tool's name and ends the line; returning status lets callers write return
// Fail(...).
int Fail(int status, const std::string& message) {
    Print(stderr, "zorvel-sig: " + message + "\n");
    return status;
}

// Everything the command line sets, filled by ParseOptions and checked by Run. selected -1 means
// no address gets the trigger marker, and scale 1 draws one pixel per pixel. frame and record stay
// unset until given; record, window, spectrumPath, math and json are parsed only for analyse.
struct Arguments {
    std::string command;
    std::string file;
    std::string output;
    bool asSingle = false;
    bool showScales = false;
    bool showMse = false;
    int selected = -1;
    int scale = 1;
    std::optional<std::size_t> frame;
    bool help = false;
    // analyse
    std::optional<std::size_t> record;
    SpectrumWindow window = SpectrumWindow::Hann;
    std::string spectrumPath;
    std::optional<MathChoice> math;
    bool json = false;
};

// std::from_chars for an unsigned type accepts no sign or spaces, fails on overflow and stops at
// the first non-digit, so "3x", "+3", " 3", "" and an overflowing number all give nothing.
std::optional<std::size_t> WholeNumber(const std::string& text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The options only analyse takes; false where word is none of them.
bool ParseAnalyseOption(const std::vector<std::string>& words, std::size_t& i, Arguments& args, std::string& error) {
    const std::string& word = words[i];
    // Returns true whenever the word is an analyse option, even on error, so the caller does not
    // try it again as a general option; error is then non-empty. An option that takes a value
    // moves i onto that value.
    const bool takesValue = word == "--record" || word == "--window" || word == "--spectrum" || word == "--math";
    if (word == "--json") {
        args.json = true;
        return true;
    }
    if (!takesValue)
        return false;
    // i is advanced first; when it reaches the end, the caller returns the error and its loop goes
    // no further.
    if (++i == words.size()) {
        error = word + " needs a value";
        return true;
    }
    const std::string& value = words[i];
    if (word == "--record") {
        // A non-number empties record again as well as setting error.
        args.record = WholeNumber(value);
        if (!args.record)
            error = "--record takes a record number 0, 1, ..., not \"" + value + "\"";
    } else if (word == "--window") {
        if (const auto window = SpectrumWindowFromName(value))
            args.window = *window;
        else
            error = "--window takes hann, flattop or rect, not \"" + value + "\"";
    } else if (word == "--spectrum") {
        args.spectrumPath = value;
        if (value.empty())
            error = "--spectrum needs a file name";
    } else {
        // ParseMathChoice fills error when it returns nothing; a repeated --math replaces the
        // earlier one.
        args.math = ParseMathChoice(value, error);
    }
    return true;
}

// Parses the words after the command; an error message on failure.
std::string ParseOptions(const std::vector<std::string>& given, Arguments& args) {
    // --name=value is --name value.
    std::vector<std::string> words;
    // Only words starting with -- are split, at their first '=': "--math=A-B" becomes "--math" and
    // "A-B", "--x=a=b" keeps "a=b" as the value, and "-o=f" stays whole.
    for (const std::string& word : given) {
        const std::size_t equals = word.find('=');
        if (word.starts_with("--") && equals != std::string::npos) {
            words.push_back(word.substr(0, equals));
            words.push_back(word.substr(equals + 1));
        } else {
            words.push_back(word);
        }
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool png = args.command == "png";
        std::string analyseError;
        // Analyse's own options are tried first; ParseAnalyseOption may already have moved i past
        // a value.
        if (args.command == "analyse" && ParseAnalyseOption(words, i, args, analyseError)) {
            if (!analyseError.empty())
                return analyseError;
        } else if (word == "--help" || word == "-h") {
            args.help = true;
        } else if (word == "--single") {
            args.asSingle = true;
        } else if (word == "--frame") {
            // Parsed as WholeNumber does: digits only, no sign, no spaces, no overflow.
            if (++i == words.size())
                return "--frame needs a frame number";
            std::size_t value = 0;
            const std::string& text = words[i];
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (text.empty() || error != std::errc() || end != text.data() + text.size())
                return "--frame takes a frame number 0, 1, ..., not \"" + text + "\"";
            args.frame = value;
        } else if (word == "-o" && (png || args.command == "csv" || args.command == "extract")) {
            if (++i == words.size())
                return "-o needs a file name";
            args.output = words[i];
        } else if (word == "--scales" && png) {
            args.showScales = true;
        } else if (word == "--mse" && png) {
            args.showMse = true;
        } else if (word == "--selected" && png) {
            if (++i == words.size())
                return "--selected needs an address 0..3";
            const std::string& value = words[i];
            // Only the single characters 0..3 are accepted, so "03" or " 1" is refused.
            if (value.size() != 1 || value[0] < '0' || value[0] > '3')
                return "--selected takes an address 0..3, not \"" + value + "\"";
            args.selected = value[0] - '0';
        } else if (word == "--scale" && png) {
            if (++i == words.size())
                return "--scale needs a whole number 1..8";
            const std::string& value = words[i];
            // Likewise one character 1..8, giving a scale of 1 to 8.
            if (value.size() != 1 || value[0] < '1' || value[0] > '8')
                return "--scale takes a whole number 1..8, not \"" + value + "\"";
            args.scale = value[0] - '0';
        } else if (!word.empty() && word[0] == '-' && word != "-") {
            return "unknown option \"" + word + "\" for " + args.command;
        } else if (args.file.empty()) {
            args.file = word;
        } else {
            return "more than one file given";
        }
    }
    return {};
}

// Text written to a file that is replaced only once every byte is in, or to standard output
// ("-" or no name), a piece at a time.
class Output {
public:
    // A named path other than "-" gets a QSaveFile, which writes to a temporary file and replaces
    // the target only on commit; otherwise m_file stays null and text goes straight to standard
    // output.
    explicit Output(const std::string& path) : m_path(path) {
        if (!path.empty() && path != "-")
            m_file = std::make_unique<QSaveFile>(QString::fromStdString(path));
    }

    bool Open(std::string& error) {
        // Standard output needs no opening, so only a save file can fail here, with the path and
        // Qt's error text.
        if (m_file && !m_file->open(QIODevice::WriteOnly)) {
            error = m_path + ": " + m_file->errorString().toStdString();
            return false;
        }
        return true;
    }

    // A failed write shows when the output is finished.
    void Write(const std::string& text) {
        // A short write only sets m_failed; later writes are still attempted, and the failure is
        // reported once, by Finish.
        if (!m_file)
            Print(stdout, text);
        else if (m_file->write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
            m_failed = true;
    }

    bool Finish(std::string& error) {
        // For standard output, success is whether the buffered text could be flushed.
        if (!m_file)
            return std::fflush(stdout) == 0;
        if (m_failed) {
            error = m_path + ": " + m_file->errorString().toStdString();
            // cancelWriting before commit makes commit discard the temporary file, so the file at
            // the path is left as it was; commit's result is not needed because the error is
            // already known.
            m_file->cancelWriting();
            m_file->commit();
            return false;
        }
        if (!m_file->commit()) {
            error = m_path + ": " + m_file->errorString().toStdString();
            return false;
        }
        return true;
    }

private:
    std::string m_path;
    std::unique_ptr<QSaveFile> m_file;
    bool m_failed = false;
};

// Writes text to path, replacing it only once every byte is written; "-" is standard output.
bool WriteOutput(const std::string& path, const std::string& text, std::string& error) {
    // One Open, one Write and one Finish, for text that is whole before it is written.
    Output output(path);
    if (!output.Open(error))
        return false;
    output.Write(text);
    return output.Finish(error);
}

// One record as analyse names it.
struct NamedRecord {
    // number is what messages and the report call the record; name is the trace name, empty for a
    // single file's record.
    std::size_t number = 0;
    ChannelRecord record;
    std::string name;
};
// The record a number (or kReferenceOperand) names, or nothing with the reason in error.
using RecordFinder = std::function<std::optional<NamedRecord>(std::size_t, std::string&)>;

// kReferenceOperand prints as R, any other operand as its number.
std::string OperandText(std::size_t number) { return number == kReferenceOperand ? "R" : std::to_string(number); }

std::optional<Trace> TraceOf(const NamedRecord& named, std::string& error) {
    std::string reason;
    // TraceOfRecord explains a refusal in reason, which is prefixed with the record's number, e.g.
    // "record 2: ...".
    std::optional<Trace> trace = TraceOfRecord(named.record, named.name, &reason);
    if (!trace)
        error = "record " + std::to_string(named.number) + ": " + reason;
    return trace;
}

// The one trace of --record N or --math A-B.
std::optional<AnalysedTrace> ChosenTrace(const Arguments& args, const RecordFinder& find, std::string& error) {
    // Without --math the caller must have set args.record, which is dereferenced here.
    if (!args.math) {
        const std::optional<NamedRecord> named = find(*args.record, error);
        std::optional<Trace> trace = named ? TraceOf(*named, error) : std::nullopt;
        if (!trace)
            return std::nullopt;
        return Analyse(named->number, std::move(*trace), args.window);
    }
    const MathChoice& math = *args.math;
    // Each step runs only if the one before succeeded, so error holds the first failure: the
    // lookup of A, then of B, then the trace of A, then of B.
    const std::optional<NamedRecord> a = find(math.a, error);
    const std::optional<NamedRecord> b = a ? find(math.b, error) : std::nullopt;
    const std::optional<Trace> traceA = b ? TraceOf(*a, error) : std::nullopt;
    const std::optional<Trace> traceB = traceA ? TraceOf(*b, error) : std::nullopt;
    if (!traceB)
        return std::nullopt;
    // ApplyMath may refuse the pair, e.g. for differing time bases, with its reason in refusal.
    MathResult result = ApplyMath(*traceA, math.operation, *traceB);
    if (!result.trace) {
        error = "--math " + math.text + ": " + result.refusal;
        return std::nullopt;
    }
    // The result is named by the text as given, e.g. "0-1", and numbered as A; with R as A that
    // number is kReferenceSlot.
    result.trace->name = math.text;
    return Analyse(a->number, std::move(*result.trace), args.window);
}

// The tables, or the JSON document an entry at a time.
class AnalyseReport {
public:
    // Output goes to standard output as each trace is added, so a long capture is never held
    // whole. In JSON the first entry opens the document and each later one is preceded by the
    // separator; tables are parted by an empty line.
    explicit AnalyseReport(bool json) : m_json(json) {}
    void Add(const AnalysedTrace& analysed) {
        if (m_json)
            Print(stdout, std::string(m_count == 0 ? kAnalysisJsonStart : kAnalysisJsonSeparator) +
                              AnalysisJsonOf(analysed));
        else
            Print(stdout, (m_count == 0 ? "" : "\n") + AnalysisTable(analysed));
        ++m_count;
    }
    void Finish() {
        // With no entries the start is written here too, so an empty run still prints {"records":
        // []}.
        if (m_json)
            Print(stdout, (m_count == 0 ? std::string(kAnalysisJsonStart) : std::string()) +
                              std::string(kAnalysisJsonEnd));
    }

private:
    bool m_json = false;
    std::size_t m_count = 0;
};

// The shared refusal for --spectrum when no single trace is chosen.
constexpr const char* kSpectrumOfOne = "--spectrum writes the spectrum of one trace: give --record N or --math A-B";

// The chosen trace alone, with its spectrum written first where asked.
int AnalyseOne(const Arguments& args, const RecordFinder& find) {
    // The spectrum file is written before anything is printed, so a failed write leaves standard
    // output empty and returns 1.
    std::string error;
    const std::optional<AnalysedTrace> analysed = ChosenTrace(args, find, error);
    if (!analysed)
        return Fail(kExitFailure, args.file + ": " + error);
    if (!args.spectrumPath.empty() && !WriteOutput(args.spectrumPath, SpectrumCsv(analysed->spectrum), error))
        return Fail(kExitFailure, error);
    AnalyseReport report(args.json);
    report.Add(*analysed);
    report.Finish();
    return kExitOk;
}

// Analyses a signal file's present records. Without --record or --math every present record is
// analysed; a failing one is reported on standard error with status 1 while the others are still
// printed.
int AnalyseSignalFile(const Arguments& args, const SigContents& contents) {
    const bool single = contents.kind == SigContents::Kind::Single;
    std::vector<NamedRecord> present;
    // Present records keep their NumberOf number; names stay empty for a single file, which has
    // none.
    for (std::size_t n = 0; n < contents.records.size(); ++n)
        if (contents.records[n].IsPresent())
            present.push_back({contents.NumberOf(n), contents.records[n],
                               single ? std::string() : contents.names[n].toStdString()});
    // R is allowed only for a single file, where it matches the first present record, renumbered
    // kReferenceSlot; a single file whose record is empty therefore gives "there is no present
    // record R".
    const RecordFinder find = [&](std::size_t number, std::string& error) -> std::optional<NamedRecord> {
        if (number == kReferenceOperand && !single) {
            error = "R is the record of a single signal file, and this is an all-signals file";
            return std::nullopt;
        }
        for (const NamedRecord& named : present)
            if (named.number == number || number == kReferenceOperand)
                return number == kReferenceOperand ? NamedRecord{kReferenceSlot, named.record, named.name} : named;
        error = "there is no present record " + OperandText(number);
        return std::nullopt;
    };
    if (args.record || args.math)
        return AnalyseOne(args, find);
    // A spectrum without a chosen trace is allowed only when exactly one record is present, as in
    // a single file; otherwise it is a usage error.
    if (!args.spectrumPath.empty() && present.size() != 1)
        return Fail(kExitUsage, kSpectrumOfOne);

    std::vector<AnalysedTrace> analysed;
    int status = kExitOk;
    for (const NamedRecord& named : present) {
        std::string error;
        if (std::optional<Trace> trace = TraceOf(named, error))
            analysed.push_back(Analyse(named.number, std::move(*trace), args.window));
        else
            status = Fail(kExitFailure, args.file + ": " + error);
    }
    std::string error;
    // If that one record's trace failed, nothing was analysed and no spectrum is written; the
    // status is already 1.
    if (!args.spectrumPath.empty() && analysed.size() == 1 &&
        !WriteOutput(args.spectrumPath, SpectrumCsv(analysed.front().spectrum), error))
        return Fail(kExitFailure, error);
    AnalyseReport report(args.json);
    for (const AnalysedTrace& each : analysed)
        report.Add(each);
    report.Finish();
    return status;
}

// A frame's trace is named by its address, e.g. "address 2".
std::string AddressName(const CapturedFrame& frame) { return "address " + std::to_string(frame.address); }

// A capture file: the frames asked for, kept in one pass, or every frame as it comes.
int AnalyseCapture(const Arguments& args, CaptureScanner& capture, const std::function<void()>& report) {
    // --record and --frame both pick a frame here, with --record taking precedence.
    const std::optional<std::size_t> record = args.record ? args.record : args.frame;
    // A capture has no reference record, so R on either side is a usage error.
    if (args.math && (args.math->a == kReferenceOperand || args.math->b == kReferenceOperand))
        return Fail(kExitUsage, "R is the record of a single signal file; a frame capture file has none");
    if (record || args.math) {
        // One pass keeps only the wanted frames, at most two for --math, and counts all of them
        // for the error text; report runs after each frame so damage is told as it is found, and
        // once more after the last.
        std::vector<NamedRecord> kept;
        std::size_t count = 0;
        ChannelRecord frameRecord;
        while (const auto frame = capture.Next(&frameRecord)) {
            const bool wanted = args.math ? (count == args.math->a || count == args.math->b) : count == *record;
            if (wanted)
                kept.push_back({count, frameRecord, AddressName(*frame)});
            ++count;
            report();
        }
        report();
        // A copy with record set lets ChosenTrace read *args.record when --math is absent.
        Arguments chosen = args;
        chosen.record = record;
        return AnalyseOne(chosen, [&](std::size_t number, std::string& error) -> std::optional<NamedRecord> {
            for (const NamedRecord& named : kept)
                if (named.number == number)
                    return named;
            error = "there is no frame " + std::to_string(number) + " (the file holds " + std::to_string(count) +
                    " frames, numbered from 0)";
            return std::nullopt;
        });
    }
    // Every frame is analysed as it streams by, so no single spectrum can be chosen.
    if (!args.spectrumPath.empty())
        return Fail(kExitUsage, kSpectrumOfOne);
    AnalyseReport output(args.json);
    int status = kExitOk;
    ChannelRecord frameRecord;
    // k counts the frames the scanner returns, and each is added to the report at once, so only
    // one frame is held at a time.
    for (std::size_t k = 0; const auto frame = capture.Next(&frameRecord); ++k) {
        std::string error;
        if (std::optional<Trace> trace = TraceOf({k, frameRecord, AddressName(*frame)}, error))
            output.Add(Analyse(k, std::move(*trace), args.window));
        else
            status = Fail(kExitFailure, args.file + ": " + error);
        report();
    }
    report();
    output.Finish();
    return status;
}

// Drops every Qt message below critical while the application object is built; critical and fatal
// ones still reach standard error.
void QuietStartUp(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        Print(stderr, message.toStdString() + "\n");
}

// A capture file is read from start to end a frame at a time, once or twice, and what is
// printed is written as it comes, so a file of any size takes the same memory.
int RunOnCapture(const Arguments& args, const QString& path) {
    // A capture that cannot be opened ends the command with status 1 and the file layer's text.
    CaptureScanner capture;
    if (const FileResult opened = capture.Open(path); !opened.Ok())
        return Fail(kExitFailure, args.file + ": " + opened.error.toStdString());
    // Prints each note that TakeSkipped hands over, on its own line on standard error.
    const auto report = [&] {
        for (const QString& skipped : capture.TakeSkipped())
            Print(stderr, "zorvel-sig: " + args.file + ": " + skipped.toStdString() + "\n");
    };

    if (args.command == "analyse")
        return AnalyseCapture(args, capture, report);

    // Frame K alone, or the count of frames that info prints first: a pass that keeps frame K
    // and counts the others, reporting the damage on its way.
    std::size_t count = 0;
    std::optional<CapturedFrame> chosen;
    ChannelRecord chosenRecord;
    // measure and csv of every frame need no first pass: they read the file once, below. info,
    // png, extract and any command with --frame take a first pass that counts the frames and keeps
    // frame K.
    const bool streamed = !args.frame && (args.command == "measure" || args.command == "csv");
    if (!streamed) {
        ChannelRecord record;
        // Next is given a record only when --frame is set; counting alone passes nullptr.
        while (const auto frame = capture.Next(args.frame ? &record : nullptr)) {
            if (args.frame && *args.frame == count) {
                chosen = frame;
                chosenRecord = record;
            }
            ++count;
            report();
        }
        report();
    }
    // These checks follow the pass, so the count in the message is the whole file's, e.g. --frame
    // 9 of a 5-frame file says it holds 5 frames, numbered from 0.
    if (args.frame && !chosen)
        return Fail(kExitFailure, args.file + ": there is no frame " + std::to_string(*args.frame) + " (the file holds " +
                                      std::to_string(count) + " frames, numbered from 0)");
    // png and extract of a capture need --frame; extract's missing -o is checked here because Run
    // checks -o only for png.
    if (!args.frame && (args.command == "png" || args.command == "extract"))
        return Fail(kExitUsage, args.command + " of a frame capture file needs --frame K");
    if ((args.command == "png" || args.command == "extract") && args.output.empty())
        return Fail(kExitUsage, args.command + " needs -o OUT");

    std::string error;
    if (args.command == "info") {
        // The head line needs the frame count, which is why info of a whole file reads it twice.
        Print(stdout, CaptureHeadLine(capture.Size(), count));
        if (chosen) {
            Print(stdout, CaptureFrameLine(*args.frame, *chosen, chosenRecord));
        } else {
            capture.Rewind();
            ChannelRecord record;
            for (std::size_t k = 0; const auto frame = capture.Next(&record); ++k)
                Print(stdout, CaptureFrameLine(k, *frame, record));
            // The second pass finds the same damage, so its notes are discarded unprinted.
            capture.TakeSkipped(); // told in the first pass
        }
    } else if (args.command == "measure" || args.command == "csv") {
        const bool csv = args.command == "csv";
        // measure always writes to standard output; csv writes to -o, or to standard output when
        // none or "-" is given.
        Output output(csv ? args.output : std::string());
        if (!output.Open(error))
            return Fail(kExitFailure, error);
        if (csv)
            output.Write(CsvHeader());
        // A frame's index stands as its record number; a frame whose record is not present gives
        // no line.
        const auto write = [&](std::size_t index, const ChannelRecord& record) {
            if (record.IsPresent())
                output.Write(csv ? CsvRows(index, record) : MeasureLine(index, record));
        };
        if (chosen) {
            write(*args.frame, chosenRecord);
        } else {
            ChannelRecord record;
            for (std::size_t k = 0; const auto frame = capture.Next(&record); ++k) {
                write(k, record);
                report();
            }
            report();
        }
        if (!output.Finish(error))
            return Fail(kExitFailure, error);
    } else if (args.command == "extract") {
        if (const FileResult saved = SaveSignalFile(QString::fromStdString(args.output), chosenRecord); !saved.Ok())
            return Fail(kExitFailure, args.output + ": " + WithFullStop(saved.error).toStdString());
    } else {
        // The frame is drawn in its address's slot, or as the reference trace when the address has
        // no slot.
        const SigContents contents = CaptureScreenContents(*chosen, chosenRecord, capture.Size());
        const QImage image =
            ScaleBlocks(ScreenImage(contents, args.showScales, args.showMse, args.selected), args.scale);
        QSaveFile file(QString::fromStdString(args.output));
        // The PNG goes into a QSaveFile, so OUT is replaced only if opening, encoding and commit
        // all succeed; the first failing step stops the chain and the file's error text is shown.
        if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
            return Fail(kExitFailure, args.output + ": " + file.errorString().toStdString());
    }
    return kExitOk;
}

// Dispatches the command: --help and --version only as the first word, then the command's help
// text, option parsing, and the checks that need no file, before the file is read.
int Run(const std::vector<std::string>& words) {
    // The comma operator prints, then returns the status.
    if (words.empty())
        return Print(stderr, kUsage), kExitUsage;
    if (words[0] == "--help" || words[0] == "-h")
        return Print(stdout, kUsage), kExitOk;
    if (words[0] == "--version")
        return Print(stdout, VersionText("zorvel-sig")), kExitOk;

    Arguments args;
    args.command = words[0];
    // Doubles as the list of known commands: an unknown one has no help text.
    const char* help = args.command == "info"      ? kInfoHelp
                       : args.command == "measure" ? kMeasureHelp
                       : args.command == "csv"     ? kCsvHelp
                       : args.command == "png"     ? kPngHelp
                       : args.command == "extract" ? kExtractHelp
                       : args.command == "analyse" ? kAnalyseHelp
                                                   : nullptr;
    if (!help)
        return Fail(kExitUsage, "unknown command \"" + args.command + "\" (try --help)");
    if (const std::string error = ParseOptions({words.begin() + 1, words.end()}, args); !error.empty())
        return Fail(kExitUsage, error + " (try zorvel-sig " + args.command + " --help)");
    // --help after a command wins over a missing file or output.
    if (args.help)
        return Print(stdout, help), kExitOk;
    if (args.file.empty())
        return Fail(kExitUsage, "no file given (try zorvel-sig " + args.command + " --help)");
    if (args.command == "png" && args.output.empty())
        return Fail(kExitUsage, "png needs -o OUT.png");
    // Only analyse parses --math and --record, so this can only fire there.
    if (args.math && args.record)
        return Fail(kExitUsage, "--math and --record exclude each other (try zorvel-sig analyse --help)");

    const QString path = QString::fromStdString(args.file);
    // A capture is told by its first bytes unless --single forces the first 1024 bytes to be read
    // as a signal file.
    if (!args.asSingle && IsCaptureFile(path))
        return RunOnCapture(args, path);
    // extract and --frame need a capture file; a signal file gets status 1 for extract but 2 for
    // --frame.
    if (args.command == "extract")
        return Fail(kExitFailure, args.file + ": extract reads frame capture files (zorvel-log --frames)");
    if (args.frame)
        return Fail(kExitUsage, "--frame applies to frame capture files; " + args.file + " is a signal file");
    QString readError;
    const auto contents = ReadSigFile(path, args.asSingle, readError);
    if (!contents)
        return Fail(kExitFailure, args.file + ": " + readError.toStdString());

    // analyse chooses its own records and output, unlike the four commands below.
    if (args.command == "analyse")
        return AnalyseSignalFile(args, *contents);
    std::string error;
    if (args.command == "info") {
        Print(stdout, InfoText(*contents));
    } else if (args.command == "measure") {
        Print(stdout, MeasureText(*contents));
    } else if (args.command == "csv") {
        // CsvText builds the whole text in memory, unlike the capture path, which writes a frame
        // at a time.
        if (!WriteOutput(args.output, CsvText(*contents), error))
            return Fail(kExitFailure, error);
    } else {
        const QImage image =
            ScaleBlocks(ScreenImage(*contents, args.showScales, args.showMse, args.selected), args.scale);
        QSaveFile file(QString::fromStdString(args.output));
        if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
            return Fail(kExitFailure, args.output + ": " + file.errorString().toStdString());
    }
    return kExitOk;
}

} // namespace

// Sets up Qt for off-screen use and hands the words to plot or to Run.
int main(int argc, char** argv) {
    // Drawing needs a font engine but never a display.
    // Taken before Qt removes the options it knows from argv.
    const std::vector<std::string> words(argv + 1, argv + argc);
    // The offscreen platform is set unless the caller chose one, so png works without a display
    // server.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only pictures need the GUI layer; its start-up chatter is kept off standard error.
    const bool drawing = !words.empty() && words[0] == "png";
    std::unique_ptr<QCoreApplication> app;
    // The quiet handler is active while the application object is constructed, and the previous
    // handler is restored before Run, so later messages print as usual.
    const QtMessageHandler previous = qInstallMessageHandler(QuietStartUp);
    // plot gets argc and argv as well as its words, and returns before any application object is
    // built here.
    if (!words.empty() && words[0] == "plot")
        return RunPlotCommand(argc, argv, {words.begin() + 1, words.end()});
    // Only png needs the GUI application, for its font engine; the other commands use the core
    // one.
    if (drawing)
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    qInstallMessageHandler(previous);
    return Run(words);
}
