// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/plot/PlotCommand.h"

#include "core/UtcTime.h"
#include "tools/plot/TrendChart.h"
#include "tools/plot/TrendData.h"

#include <QApplication>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

// Printed to standard output by --help; the exit statuses and size limits it names are the
// constants below.
const char* const kPlotHelp =
    "Usage: zorvel-sig plot FILE... --out OUT.png|OUT.svg [--quantity LIST] [--address A]\n"
    "                       [--from TIME] [--to TIME] [--size WxH]\n"
    "Draws one chart per quantity against UTC time, a line per scope in its trace colour. FILE is a\n"
    "measurement log (zorvel-log --csv, zorvel-panel --log) or a frame capture file (zorvel-log\n"
    "--frames), whose frames are measured as the panel measures them; several files are drawn together.\n"
    "Each pixel column shows the smallest and largest value that fell into it, so no spike is lost.\n"
    "A line breaks at a gap row and where a scope was silent for more than ten of its usual intervals.\n"
    "  --quantity LIST  some of T_s,f_Hz,Uavg_V,Urms_V,Upp_V (default f_Hz,Upp_V,Urms_V,Uavg_V)\n"
    "  --address A      only the scopes listed, 0..3, separated by commas (default all)\n"
    "  --from TIME      only rows from this moment on, e.g. 2026-12-15T10:00:00Z\n"
    "  --to TIME        only rows up to this moment\n"
    "  --size WxH       the picture in pixels (default 1200 x 250 per chart); W and H 200..8000\n"
    "Exit status: 0 drawn; 1 drawn, but lines or records were skipped (each is named); 2 nothing\n"
    "usable to draw.\n";

namespace {

constexpr int kExitOk = 0;
constexpr int kExitSkipped = 1;
// Used both for bad arguments and for input with nothing to draw.
constexpr int kExitUsage = 2;
constexpr int kDefaultWidth = 1200;
// Default height of one chart; the default picture stacks one per quantity.
constexpr int kChartHeight = 250;
// Smallest and largest side in pixels, checked for --size and again for the whole default picture.
constexpr int kSmallest = 200;
constexpr int kLargest = 8000;

void PrintError(const QString& text) { std::fprintf(stderr, "zorvel-sig: %s\n", text.toUtf8().constData()); }

// The parsed command line; sizeGiven tells RunPlotCommand not to replace the size with the default
// computed from the number of quantities.
struct PlotArguments {
    std::vector<QString> files;
    QString out;
    PlotOptions options;
    TrendFilter filter;
    bool sizeGiven = false;
    bool help = false;
};

// Accepts only text that is a whole int from its first character to its last: "12" passes, while
// "", "12px" and values beyond int range give nullopt. A leading minus is parsed, so the callers
// check the range.
std::optional<int> WholeNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Splits text at commas and checks every item; on the first bad one it returns the message and
// leaves args untouched. A later --quantity or --address replaces an earlier one rather than
// adding to it.
QString ParseList(const std::string& text, PlotArguments& args, bool quantities) {
    std::vector<TrendQuantity> chosen;
    std::array<bool, kAddressCount> addresses{};
    std::size_t start = 0;
    // Runs while start <= size so the item after the last comma is read too; a trailing comma or
    // empty text therefore yields an empty item, checked like any other.
    while (start <= text.size()) {
        // A missing comma gives npos, clamped to the end, so the last item runs to the end and
        // start then passes size, ending the loop.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        if (quantities) {
            const std::optional<TrendQuantity> quantity = QuantityFromColumn(item);
            if (!quantity)
                return QStringLiteral("--quantity takes T_s, f_Hz, Uavg_V, Urms_V and Upp_V, not \"%1\"")
                    .arg(QString::fromStdString(item));
            // A quantity named twice is drawn once, where it was first named.
            if (std::find(chosen.begin(), chosen.end(), *quantity) == chosen.end())
                chosen.push_back(*quantity);
        } else {
            const std::optional<int> address = WholeNumber(item);
            if (!address || *address < 0 || *address >= kAddressCount)
                return QStringLiteral("--address takes addresses 0..3, not \"%1\"").arg(QString::fromStdString(item));
            addresses[static_cast<std::size_t>(*address)] = true;
        }
        start = comma + 1;
    }
    if (quantities)
        args.options.quantities = chosen;
    else
        args.filter.addresses = addresses;
    return {};
}

// Splits at the first lowercase x: "1200x500" gives 1200 and 500, while "1200X500" or "12x34x5"
// fail because a side is not a whole number.
QString ParseSize(const std::string& text, PlotArguments& args) {
    const std::size_t cross = text.find('x');
    const std::optional<int> width = cross == std::string::npos ? std::nullopt : WholeNumber(std::string_view(text).substr(0, cross));
    const std::optional<int> height = cross == std::string::npos ? std::nullopt : WholeNumber(std::string_view(text).substr(cross + 1));
    if (!width || !height || *width < kSmallest || *width > kLargest || *height < kSmallest || *height > kLargest)
        return QStringLiteral("--size takes WxH, each %1..%2 pixels, not \"%3\"")
            .arg(kSmallest).arg(kLargest).arg(QString::fromStdString(text));
    args.options.size = {*width, *height};
    args.sizeGiven = true;
    return {};
}

// Parses the words after "plot"; an error message on failure.
QString ParsePlotArguments(const std::vector<std::string>& words, PlotArguments& args) {
    // Options and file names may come in any order; --help does not stop parsing, so a bad option
    // after it is still reported.
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool takesValue = word == "--out" || word == "-o" || word == "--quantity" || word == "--address" ||
                                word == "--from" || word == "--to" || word == "--size";
        if (word == "--help" || word == "-h") {
            args.help = true;
            continue;
        }
        if (!takesValue) {
            // A lone "-" counts as a file name; any other word starting with a dash is an unknown
            // option.
            if (!word.empty() && word[0] == '-' && word != "-")
                return QStringLiteral("unknown option \"%1\" for plot").arg(QString::fromStdString(word));
            args.files.push_back(QString::fromStdString(word));
            continue;
        }
        // The next word is always taken as the value, even if it starts with a dash: "--out
        // --size" sets the output to "--size", which the extension check then rejects.
        if (++i == words.size())
            return QStringLiteral("%1 needs a value").arg(QString::fromStdString(word));
        const std::string& value = words[i];
        QString error;
        if (word == "--out" || word == "-o") {
            args.out = QString::fromStdString(value);
            if (!args.out.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) &&
                !args.out.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive))
                error = QStringLiteral("--out names a .png or .svg file, not \"%1\"").arg(args.out);
        } else if (word == "--quantity") {
            error = ParseList(value, args, true);
        } else if (word == "--address") {
            error = ParseList(value, args, false);
        } else if (word == "--size") {
            error = ParseSize(value, args);
        } else {
            // The remaining options are --from and --to; a repeated one keeps its last value.
            const std::optional<std::int64_t> time = ParseUtcTime(value);
            if (!time)
                error = QStringLiteral("%1 takes a UTC time such as 2026-12-15T10:00:00Z, not \"%2\"")
                            .arg(QString::fromStdString(word), QString::fromStdString(value));
            else
                (word == "--from" ? args.filter.fromMs : args.filter.toMs) = *time;
        }
        if (!error.isEmpty())
            return error;
    }
    // With --help the file and --out requirements are waived.
    if (args.help)
        return {};
    if (args.files.empty())
        return QStringLiteral("plot needs at least one file");
    if (args.out.isEmpty())
        return QStringLiteral("plot needs --out OUT.png or --out OUT.svg");
    // Equal times are refused as well as reversed ones.
    if (args.filter.fromMs && args.filter.toMs && *args.filter.toMs <= *args.filter.fromMs)
        return QStringLiteral("--to must come after --from");
    return {};
}

} // namespace

// Arguments are checked and the size settled before any file is read, and the QApplication is made
// only once there is something to draw.
int RunPlotCommand(int& argc, char** argv, const std::vector<std::string>& words) {
    PlotArguments args;
    if (const QString error = ParsePlotArguments(words, args); !error.isEmpty()) {
        PrintError(error + QStringLiteral(" (try zorvel-sig plot --help)"));
        return kExitUsage;
    }
    if (args.help) {
        std::fputs(kPlotHelp, stdout);
        return kExitOk;
    }
    // The time axis labels follow the process's time zone; the logs are in UTC.
    qputenv("TZ", "UTC");
    // Four quantities, for example, give 1200 x 1000 pixels.
    if (!args.sizeGiven)
        args.options.size = {kDefaultWidth, kChartHeight * static_cast<int>(args.options.quantities.size())};
    // The whole picture, once its charts are counted, keeps to the limits --size has.
    if (const QSize size = args.options.size; size.width() > kLargest || size.height() > kLargest) {
        PrintError(QStringLiteral("a picture of %1 x %2 pixels is larger than %3 x %3 (try zorvel-sig plot --help)")
                       .arg(size.width())
                       .arg(size.height())
                       .arg(kLargest));
        return kExitUsage;
    }
    // The time axis uses the same limits as the row filter, so an asked-for range is drawn in full
    // even where it holds no data.
    args.options.fromMs = args.filter.fromMs;
    args.options.toMs = args.filter.toMs;

    TrendData data(args.filter);
    int usable = 0;
    // Every file is tried even after one fails; usable counts those ReadFile accepted, and the
    // problems of all of them are printed together.
    for (const QString& file : args.files)
        usable += data.ReadFile(file) ? 1 : 0;
    for (const QString& problem : data.Problems())
        PrintError(problem);
    if (usable == 0) {
        PrintError(QStringLiteral("nothing to draw: no file could be read"));
        return kExitUsage;
    }
    // Readable files may still hold no point inside the --from/--to window.
    if (data.Points() == 0) {
        PrintError(QStringLiteral("nothing to draw: no measurements%1")
                       .arg(args.filter.fromMs || args.filter.toMs ? QStringLiteral(" in the time asked for")
                                                                   : QString()));
        return kExitUsage;
    }

    // Made here, after all checks, because the charts need an application object; argc is passed
    // by reference as QApplication requires.
    const QApplication app(argc, argv);
    const TrendPicture picture = WriteTrendPicture(data, args.options, args.out);
    // A picture that could not be written exits with 1, the same status as skipped input.
    if (!picture.error.isEmpty()) {
        PrintError(args.out + QStringLiteral(": ") + picture.error);
        return kExitSkipped;
    }
    return data.Skipped() ? kExitSkipped : kExitOk;
}
