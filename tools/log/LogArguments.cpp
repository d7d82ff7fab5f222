// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/log/LogArguments.h"

#include "panel/TriggerMenu.h"

#include <cmath>

namespace {

// The longest run --seconds can ask for, 23 days: the stop is a timer of at most 2^31 ms.
constexpr int kMaxSeconds = 2000000;

// Folds the ways a caption can be typed into one form: lower case, "-" and "_" turned into spaces,
// runs of spaces collapsed and the ends trimmed, then a trailing " edge" dropped. For example,
// "AUTO_Rise-Edge" becomes "auto rise edge" and then "auto rise".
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
    // A word that only starts with the name but has no "=" after it, such as "--portx", is not
    // this option and falls through to the next test.
    if (word != name)
        return std::nullopt;
    // A name given as the last word yields an empty value, which each caller reports as a missing
    // value.
    if (index + 1 >= arguments.size())
        return QString();
    // The pre-increment leaves index on the value word, so the loop's ++i resumes after it.
    return arguments[++index];
}

} // namespace

std::optional<int> TriggerModeFromName(const QString& name) {
    const QString wanted = Normalised(name);
    // An empty wanted name never matches any caption. Otherwise the first caption whose folded
    // form equals it wins, and its tag is returned.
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

LogOptions ParseLogArguments(const QStringList& arguments) {
    LogOptions options;
    // Only the first error is kept, so the message names the earliest problem; parsing still runs
    // to the end.
    const auto fail = [&](const QString& text) {
        if (options.error.isEmpty())
            options.error = text;
    };
    bool paceGiven = false;
    // Starts at 1 to skip the program name in arguments[0].
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (word == QLatin1String("/COM2") || word == QLatin1String("/COM3") || word == QLatin1String("/COM4")) {
            // The last character of the switch is the port digit: "/COM3" gives 3.
            options.portNumber = word.back().digitValue();
        } else if (word == QLatin1String("--demo")) {
            options.demo = true;
        } else if (word == QLatin1String("--loop")) {
            options.replayLoop = true;
            // --loop counts as a pacing option, so it is rejected below when no --replay is given.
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
            options.portPath = *path;
        } else if (const auto replay = ValueOf(arguments, i, QStringLiteral("--replay"))) {
            if (replay->isEmpty())
                fail(QStringLiteral("--replay needs a frame capture file"));
            options.replayPath = *replay;
        } else if (const auto speed = ValueOf(arguments, i, QStringLiteral("--speed"))) {
            bool ok = false;
            const double value = speed->toDouble(&ok);
            // !(value >= 0) also rejects NaN, because every comparison with NaN is false, and
            // isfinite rejects infinity. For example, "-1", "nan" and "inf" fail, while "0" and
            // "2.5" pass.
            if (!ok || !(value >= 0) || !std::isfinite(value))
                fail(QStringLiteral("--speed takes a number, 0 or more (0: as fast as polled), not \"%1\"").arg(*speed));
            // The value is stored even when it was rejected; the error field alone decides whether
            // the options are usable.
            options.replaySpeed = value;
            paceGiven = true;
        } else if (const auto csv = ValueOf(arguments, i, QStringLiteral("--csv"))) {
            if (csv->isEmpty())
                fail(QStringLiteral("--csv needs a file name, or - for standard output"));
            options.csvPath = *csv;
        } else if (const auto frames = ValueOf(arguments, i, QStringLiteral("--frames"))) {
            // Unlike --csv, "-" is refused here: frames cannot go to standard output.
            if (frames->isEmpty() || *frames == QLatin1String("-"))
                fail(QStringLiteral("--frames needs a file name"));
            options.framesPath = *frames;
        } else if (const auto seconds = ValueOf(arguments, i, QStringLiteral("--seconds"))) {
            bool ok = false;
            const double value = seconds->toDouble(&ok);
            // For example, "0", "-5" and "3000000" fail, and NaN fails !(value > 0). "0.5" and
            // "2000000" pass.
            if (!ok || !(value > 0) || value > kMaxSeconds)
                fail(QStringLiteral("--seconds takes a positive number of seconds up to %1, not \"%2\"").arg(kMaxSeconds).arg(*seconds));
            options.seconds = value;
        } else if (const auto mode = ValueOf(arguments, i, QStringLiteral("--trigger"))) {
            const auto code = TriggerModeFromName(*mode);
            if (!code)
                fail(QStringLiteral("--trigger takes one of %1, not \"%2\"").arg(TriggerModeChoices(), *mode));
            else
                options.triggerMode = *code;
        } else {
            fail(QStringLiteral("unknown argument \"%1\"").arg(word));
        }
    }
    // The cross-option checks run after every word has been read, so they hold whatever order the
    // options came in.
    if (!options.csvPath.isEmpty() && options.csvPath == options.framesPath)
        fail(QStringLiteral("--csv and --frames name the same file"));
    if (!options.replayPath.isEmpty() && (options.demo || !options.portPath.isEmpty()))
        fail(QStringLiteral("--replay serves the scopes of the recording; it does not go with --demo or --port"));
    // paceGiven is set by --speed or --loop, so either one without a replay file is an error.
    if (options.replayPath.isEmpty() && paceGiven)
        fail(QStringLiteral("--speed and --loop go with --replay FILE"));
    if (!options.replayPath.isEmpty() && options.replayPath == options.framesPath)
        fail(QStringLiteral("--replay and --frames name the same file"));
    return options;
}
