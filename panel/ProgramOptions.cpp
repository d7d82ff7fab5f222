// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/ProgramOptions.h"

#include "panel/TriggerMenu.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// The longest run --seconds can ask for, 23 days: the stop is a timer of at most 2^31 ms.
constexpr int kMaxSeconds = 2000000;

QString Normalised(const QString& text) {
    QString words = text.toLower();
    words.replace(QLatin1Char('-'), QLatin1Char(' ')).replace(QLatin1Char('_'), QLatin1Char(' '));
    words = words.simplified();
    if (words.endsWith(QLatin1String(" edge")))
        words.chop(5);
    return words;
}

// The value of an option given as "--name VALUE" or "--name=VALUE"; advances index past it.
std::optional<QString> ValueOf(const QStringList& arguments, qsizetype& index, const QString& name) {
    const QString& word = arguments[index];
    if (word.startsWith(name + QLatin1Char('=')))
        return word.mid(name.size() + 1);
    if (word != name)
        return std::nullopt;
    // "--csv --quiet" lacks its value; a file named like an option is given as --csv=--quiet.
    if (index + 1 >= arguments.size() || arguments[index + 1].startsWith(QLatin1String("--")))
        return QString();
    return arguments[++index];
}

// The logger's own options, which the panel ignores as it ignores any argument it does not know.
bool IsLoggerOnly(const QString& word) {
    static const QStringList names = {QStringLiteral("--seconds"), QStringLiteral("--csv"), QStringLiteral("--frames"),
                                      QStringLiteral("--trigger"), QStringLiteral("--quiet"), QStringLiteral("-q")};
    const QString name = word.section(QLatin1Char('='), 0, 0);
    return names.contains(name);
}

} // namespace

std::optional<int> TriggerModeFromName(const QString& name) {
    const QString wanted = Normalised(name);
    for (const TriggerMenuEntry& entry : kTriggerMenu)
        if (!wanted.isEmpty() && Normalised(QString::fromLatin1(entry.caption)) == wanted)
            return entry.tag;
    return std::nullopt;
}

QString TriggerModeChoices() {
    QStringList captions;
    for (const TriggerMenuEntry& entry : kTriggerMenu)
        captions << QLatin1Char('"') + QString::fromLatin1(entry.caption) + QLatin1Char('"');
    return captions.join(QStringLiteral(", "));
}

std::optional<QString> PortPathFault(const QString& path) {
    static const QRegularExpression network(QStringLiteral("^(tcp|rfc2217)://(.*)$"));
    const QRegularExpressionMatch match = network.match(path);
    if (!match.hasMatch())
        return std::nullopt;
    const QString scheme = match.captured(1);
    const QString rest = match.captured(2);
    const QString form = QStringLiteral("%1: %2://HOST:PORT expected").arg(path, scheme);
    static const QRegularExpression hostPort(QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[^:\\[\\]/]+):([0-9]+)$"));
    const QRegularExpressionMatch parts = hostPort.match(rest);
    if (!parts.hasMatch()) {
        if (rest.count(QLatin1Char(':')) > 1 && !rest.startsWith(QLatin1Char('[')))
            return form + QStringLiteral(" (an IPv6 address goes in brackets: [::1]:PORT)");
        return form;
    }
    bool ok = false;
    const int port = parts.captured(2).toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return QStringLiteral("%1: the port must be 1..65535, not %2").arg(path, parts.captured(2));
    return std::nullopt;
}

ProgramOptions ParseProgramOptions(const QStringList& arguments, Program program) {
    ProgramOptions options;
    const auto fail = [&](const QString& text) {
        if (options.error.isEmpty())
            options.error = text;
    };
    bool paceGiven = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (program == Program::Panel && IsLoggerOnly(word)) {
            options.ignored << word;
        } else if (word == QLatin1String("/COM2") || word == QLatin1String("/COM3") || word == QLatin1String("/COM4")) {
            options.portNumber = word.back().digitValue();
        } else if (word == QLatin1String("--demo")) {
            options.demo = true;
        } else if (word == QLatin1String("--loop")) {
            options.replayLoop = true;
            paceGiven = true;
        } else if (word == QLatin1String("--quiet") || word == QLatin1String("-q")) {
            options.quiet = true;
        } else if (word == QLatin1String("--list-ports")) {
            options.listPorts = true;
        } else if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
            options.help = true;
        } else if (word == QLatin1String("--version")) {
            options.version = true;
        } else if (const auto path = ValueOf(arguments, i, QStringLiteral("--port"))) {
            if (path->isEmpty())
                fail(QStringLiteral("--port needs a device path"));
            else if (const auto fault = PortPathFault(*path))
                fail(QStringLiteral("--port %1").arg(*fault));
            options.portPath = *path;
        } else if (const auto replay = ValueOf(arguments, i, QStringLiteral("--replay"))) {
            if (replay->isEmpty())
                fail(QStringLiteral("--replay needs a frame capture file"));
            options.replayPath = *replay;
        } else if (const auto speed = ValueOf(arguments, i, QStringLiteral("--speed"))) {
            bool ok = false;
            const double value = speed->toDouble(&ok);
            if (!ok || !(value >= 0) || !std::isfinite(value))
                fail(QStringLiteral("--speed takes a number, 0 or more (0: as fast as polled), not \"%1\"").arg(*speed));
            options.replaySpeed = value;
            paceGiven = true;
        } else if (const auto csv = ValueOf(arguments, i, QStringLiteral("--csv"))) {
            if (csv->isEmpty())
                fail(QStringLiteral("--csv needs a file name, or - for standard output"));
            options.csvPath = *csv;
        } else if (const auto frames = ValueOf(arguments, i, QStringLiteral("--frames"))) {
            if (frames->isEmpty() || *frames == QLatin1String("-"))
                fail(QStringLiteral("--frames needs a file name"));
            options.framesPath = *frames;
        } else if (const auto seconds = ValueOf(arguments, i, QStringLiteral("--seconds"))) {
            bool ok = false;
            const double value = seconds->toDouble(&ok);
            if (!ok || !(value > 0) || value > kMaxSeconds)
                fail(QStringLiteral("--seconds takes a positive number of seconds up to %1, not \"%2\"").arg(kMaxSeconds).arg(*seconds));
            options.seconds = value;
        } else if (const auto mode = ValueOf(arguments, i, QStringLiteral("--trigger"))) {
            const auto code = TriggerModeFromName(*mode);
            if (!code)
                fail(QStringLiteral("--trigger takes one of %1, not \"%2\"").arg(TriggerModeChoices(), *mode));
            else
                options.triggerMode = *code;
        } else if (const auto log = program == Program::Panel ? ValueOf(arguments, i, QStringLiteral("--log"))
                                                               : std::nullopt) {
            if (log->isEmpty())
                fail(QStringLiteral("--log needs a file name, or - for standard output"));
            options.logPath = *log;
        } else if (program == Program::Panel) {
            // Hidden options of the panel's own screenshots are not news.
            if (!word.startsWith(QLatin1String("--screenshot")))
                options.ignored << word;
        } else {
            fail(QStringLiteral("unknown argument \"%1\"").arg(word));
        }
    }
    if (options.demo && !options.portPath.isEmpty())
        fail(QStringLiteral("--demo and --port each choose the scopes; give one of them"));
    if (!options.csvPath.isEmpty() && options.csvPath == options.framesPath)
        fail(QStringLiteral("--csv and --frames name the same file"));
    if (!options.replayPath.isEmpty() && (options.demo || !options.portPath.isEmpty()))
        fail(QStringLiteral("--replay serves the scopes of the recording; it does not go with --demo or --port"));
    if (options.replayPath.isEmpty() && paceGiven)
        fail(QStringLiteral("--speed and --loop go with --replay FILE"));
    if (!options.replayPath.isEmpty() && options.replayPath == options.framesPath)
        fail(QStringLiteral("--replay and --frames name the same file"));
    return options;
}
