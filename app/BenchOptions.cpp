// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BenchOptions.h"

#include <QCommandLineParser>

#include <algorithm>
#include <cmath>

namespace {

// The longest run --seconds can ask for, 23 days: the stop is a timer of at most 2^31 ms.
constexpr int kMaxSeconds = 2000000;
// Where the help texts of the options start.
constexpr qsizetype kHelpColumn = 21;

// The two flags that follow the help text are panel and log, and the last one is hidden. Both,
// LogOnly and PanelOnly differ only in those two flags.
BenchOption Both(QStringList names, QString value, QString help) {
    return {std::move(names), std::move(value), std::move(help), true, true, false};
}
BenchOption LogOnly(QStringList names, QString value, QString help) {
    return {std::move(names), std::move(value), std::move(help), false, true, false};
}
BenchOption PanelOnly(QStringList names, QString value, QString help) {
    return {std::move(names), std::move(value), std::move(help), true, false, false};
}
// Hidden options are taken by the panel alone and have no help text.
BenchOption Hidden(QString name, QString value) { return {{std::move(name)}, std::move(value), {}, true, false, true}; }

// The order here is the order --help lists. BenchOptionTable builds this table only once.
std::vector<BenchOption> MakeTable() {
    return {
        Both({"port"}, "PATH",
             "the device of the chosen port, before ZORVEL_COMn: a serial device\n"
             "(/dev/ttyUSB0, a /dev/serial/by-id/... link), tcp://HOST:PORT (raw TCP,\n"
             "e.g. ser2net) or rfc2217://HOST:PORT (telnet COM-PORT-OPTION; 57600 8N1\n"
             "is set by the program itself)"),
        Both({"demo"}, {}, "poll the three built-in simulated scopes (addresses 0, 1 and 3)"),
        Both({"replay"}, "FILE",
             "poll the scopes of a frame capture file (as zorvel-log records it), each\n"
             "answering"
             " with its recorded frames in order, at the pace they were taken"),
        Both({"speed"}, "X",
             "replay at most X times as fast (default 1); 0: the next frame at every\n"
             "request; no frame is ever skipped"),
        Both({"loop"}, {}, "start the recording again at its end"),
        PanelOnly({"log"}, "FILE",
                  "append a measurement row per frame taken to FILE (- for standard output),\n"
                  "the CSV of zorvel-log; the window stays as it is"),
        LogOnly({"seconds"}, "N", "stop after N seconds (default: run until SIGINT or SIGTERM)"),
        LogOnly({"csv"}, "FILE",
                "append one measurement row per frame to FILE, - for standard output:\n"
                "time_utc,address,name,time_base,input_range,T_s,f_Hz,Uavg_V,Urms_V,Upp_V\n"
                "(the header only when the file is new or empty; a lost port adds a row\n"
                "time_utc,gap,...)"),
        LogOnly({"frames"}, "FILE",
                "append every frame with its time and address to a frame capture file,\n"
                "which zorvel-sig reads"),
        LogOnly({"trigger"}, "MODE",
                "the trigger mode of the selected scope, as in the panel's trigger menu:\n" + TriggerModeChoices() +
                    "\n(case ignored, \"-\" between words, \"edge\" optional; default \"AUTO rise edge\")"),
        LogOnly({"quiet", "q"}, {}, "no status line (it is shown only when standard error is a terminal)"),
        Both({"serve"}, "[ADDR:]PORT",
             "serve the bench to browsers at http://ADDR:PORT/ (ADDR 127.0.0.1\n"
             "unless given; 0.0.0.0 or [::] opens it to the network; PORT 0: any free\n"
             "port); the viewing and control addresses are printed on standard error"),
        Both({"control-token-file"}, "FILE",
             "keep the control token in FILE (created with mode 0600 when\n"
             "missing), so the control address survives restarts"),
        Both({"no-control"}, {}, "serve viewing only: no keys in the page, every control message refused"),
        Both({"max-viewers"}, "N", "at most N viewers at once (default 100); the next one gets 503"),
        Both({"no-metrics"}, {}, "serve no /metrics (the counters and last measurements for Prometheus)"),
        Both({"mqtt"}, "URL",
             "publish to an MQTT broker: mqtt://[USER@]HOST[:PORT]/PREFIX (port 1883)\n"
             "or mqtts://... (TLS, port 8883); the password is read from the\n"
             "environment variable ZORVEL_MQTT_PASSWORD. Topics: PREFIX/status,\n"
             "PREFIX/scope/ADDR/measurement (one JSON object per frame), PREFIX/gap"),
        Both({"mqtt-ca"}, "FILE", "trust this CA certificate (PEM) instead of the system's store"),
        Both({"mqtt-frames"}, {}, "also publish every frame's 544 bytes to PREFIX/scope/ADDR/frame"),
        Both({"mqtt-screen"}, {},
             "also publish, retained, the page's state JSON to PREFIX/state and the\n"
             "screen PNG to PREFIX/screen after each redraw (the page reads them\n"
             "with /?broker=ws://HOST:PORT&prefix=PREFIX)"),
        Both({"mqtt-queue"}, "N",
             "keep up to N measurement and gap messages while the broker is away\n"
             "(default " + QString::number(MqttOptions::kDefaultQueue) + ", a day of four scopes); the oldest go first"),
        Both({"list-ports"}, {},
             "list the serial ports (path, by-id link, description, manufacturer,\n"
             "VID:PID, serial number, busy or free; tab-separated) and exit"),
        Both({"help", "h"}, {}, "show this text"),
        Both({"version"}, {}, "show the version"),
        Hidden("screenshot", "FILE"),
        Hidden("screenshot-menu", "FILE"),
        Hidden("screenshot-port-choice", "FILE"),
        Hidden("screenshot-delay", "MS"),
    };
}

// The text of a missing value, in the words each option has always used.
QString MissingValue(const QString& name) {
    // The lookup matches on the option's first (long) name. Any other option gets the generic
    // "--NAME needs a value".
    if (name == QLatin1String("port"))
        return QStringLiteral("--port needs a device path");
    if (name == QLatin1String("replay"))
        return QStringLiteral("--replay needs a frame capture file");
    if (name == QLatin1String("csv"))
        return QStringLiteral("--csv needs a file name, or - for standard output");
    if (name == QLatin1String("log"))
        return QStringLiteral("--log needs a file name, or - for standard output");
    if (name == QLatin1String("frames"))
        return QStringLiteral("--frames needs a file name");
    if (name == QLatin1String("mqtt-ca"))
        return QStringLiteral("--mqtt-ca needs a file");
    return QStringLiteral("--%1 needs a value").arg(name);
}

// "--csv --quiet" lacks its value (a file named like an option is given as --csv=--quiet), and so
// does an option at the end of the line; nothing when every spaced value is there.
std::optional<QString> FindMissingValue(const QStringList& arguments, const std::vector<BenchOption>& table,
                                        BenchProgram program) {
    // Index 0 is the program name. Example: {"zorvel-log", "--csv", "--quiet"} matches csv at i=1,
    // and since the next word starts with "--" the result is "--csv needs a file name, or - for
    // standard output". A value of "-" does not start with "--", so it counts as present.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        for (const BenchOption& option : table) {
            // Switches, and options the other program owns, cannot lack a value.
            if (!option.For(program) || option.valueName.isEmpty())
                continue;
            const bool named = std::any_of(option.names.begin(), option.names.end(), [&](const QString& name) {
                // Only the exact spelling "--name" counts here. "--csv=x" and single-dash forms
                // are not checked.
                return arguments[i] == QStringLiteral("--") + name;
            });
            // The bounds test comes first so that arguments[i + 1] is never read past the end.
            if (named && (i + 1 >= arguments.size() || arguments[i + 1].startsWith(QLatin1String("--"))))
                return MissingValue(option.names.front());
        }
    }
    return std::nullopt;
}

// Reads the values a finished parse holds into BenchOptions. Each group of options is one method,
// and the first error reported is the one that is kept.
class Reader {
public:
    Reader(const QCommandLineParser& parser, BenchOptions& options, BenchProgram program)
        : m_parser(parser), m_options(options), m_program(program) {}

    // Once an error is set it is never overwritten, so the earliest Fail call decides the single
    // line the user sees.
    void Fail(const QString& text) {
        if (m_options.program.error.isEmpty())
            m_options.program.error = text;
    }
    // Whether an option of the program was given; an option of the other program never is.
    bool Has(const char* name) const { return Known(name) && m_parser.isSet(QLatin1String(name)); }
    QString Value(const char* name) const { return Known(name) ? m_parser.value(QLatin1String(name)) : QString(); }

    void Sources();
    void Files();
    void Serve();
    void Mqtt();
    void Screenshots();

private:
    // This is a linear search on each option's first name. A name that is not in the table is not
    // known.
    bool Known(const char* name) const {
        for (const BenchOption& option : BenchOptionTable())
            if (option.names.front() == QLatin1String(name))
                return option.For(m_program);
        return false;
    }

    const QCommandLineParser& m_parser;
    BenchOptions& m_options;
    BenchProgram m_program;
};

void Reader::Sources() {
    ProgramOptions& o = m_options.program;
    o.demo = Has("demo");
    o.listPorts = Has("list-ports");
    o.help = Has("help");
    o.version = Has("version");
    if (Has("port")) {
        o.portPath = Value("port");
        // "--port=" reaches this point with an empty value.
        if (o.portPath.isEmpty())
            Fail(MissingValue(QStringLiteral("port")));
        else if (const auto fault = PortPathFault(o.portPath))
            Fail(QStringLiteral("--port %1").arg(*fault));
    }
    if (Has("replay")) {
        o.replayPath = Value("replay");
        if (o.replayPath.isEmpty())
            Fail(MissingValue(QStringLiteral("replay")));
    }
    if (Has("speed")) {
        const QString text = Value("speed");
        bool ok = false;
        const double value = text.toDouble(&ok);
        // !(value >= 0) is true for NaN as well as for negatives, and isfinite rejects infinities.
        if (!ok || !(value >= 0) || !std::isfinite(value))
            Fail(QStringLiteral("--speed takes a number, 0 or more (0: as fast as polled), not \"%1\"").arg(text));
        o.replaySpeed = value;
    }
    o.replayLoop = Has("loop");
    // The checks below compare only the fields already read, so they have to follow every read
    // above.
    if (o.demo && !o.portPath.isEmpty())
        Fail(QStringLiteral("--demo and --port each choose the scopes; give one of them"));
    if (!o.replayPath.isEmpty() && (o.demo || !o.portPath.isEmpty()))
        Fail(QStringLiteral("--replay serves the scopes of the recording; it does not go with --demo or --port"));
    // Has tests whether the option was given, so even a bad --speed value without --replay adds
    // this complaint (only if no earlier error is set).
    if (o.replayPath.isEmpty() && (Has("speed") || Has("loop")))
        Fail(QStringLiteral("--speed and --loop go with --replay FILE"));
}

void Reader::Files() {
    ProgramOptions& o = m_options.program;
    if (Has("csv")) {
        o.csvPath = Value("csv");
        if (o.csvPath.isEmpty())
            Fail(MissingValue(QStringLiteral("csv")));
    }
    if (Has("frames")) {
        o.framesPath = Value("frames");
        // "-" is refused here, unlike --csv and --log, so the frame capture always goes to a named
        // file.
        if (o.framesPath.isEmpty() || o.framesPath == QLatin1String("-"))
            Fail(MissingValue(QStringLiteral("frames")));
    }
    if (Has("log")) {
        o.logPath = Value("log");
        if (o.logPath.isEmpty())
            Fail(MissingValue(QStringLiteral("log")));
    }
    if (Has("seconds")) {
        const QString text = Value("seconds");
        bool ok = false;
        const double value = text.toDouble(&ok);
        // !(value > 0) rejects zero, negatives and NaN. For example "0.5" passes, while "0" and
        // "2000001" fail.
        if (!ok || !(value > 0) || value > kMaxSeconds)
            Fail(QStringLiteral("--seconds takes a positive number of seconds up to %1, not \"%2\"").arg(kMaxSeconds).arg(text));
        o.seconds = value;
    }
    if (Has("trigger")) {
        const QString text = Value("trigger");
        // A name TriggerModeFromName does not recognise leaves triggerMode as it was and sets the
        // error.
        if (const auto code = TriggerModeFromName(text))
            o.triggerMode = *code;
        else
            Fail(QStringLiteral("--trigger takes one of %1, not \"%2\"").arg(TriggerModeChoices(), text));
    }
    o.quiet = Has("quiet");
    // The paths are compared as the text given, so "a.csv" and "./a.csv" count as different files.
    if (!o.csvPath.isEmpty() && o.csvPath == o.framesPath)
        Fail(QStringLiteral("--csv and --frames name the same file"));
    if (!o.replayPath.isEmpty() && o.replayPath == o.framesPath)
        Fail(QStringLiteral("--replay and --frames name the same file"));
}

// The companion options are read before --serve so they can be refused when --serve is absent.
void Reader::Serve() {
    ServeOptions serve;
    QString error;
    QStringList companions;
    if (Has("no-control")) {
        serve.control = false;
        companions << QStringLiteral("--no-control");
    }
    if (Has("control-token-file")) {
        serve.tokenFile = Value("control-token-file");
        companions << QStringLiteral("--control-token-file");
        if (serve.tokenFile.isEmpty())
            Fail(MissingValue(QStringLiteral("control-token-file")));
    }
    if (Has("no-metrics")) {
        serve.metrics = false;
        companions << QStringLiteral("--no-metrics");
    }
    if (Has("max-viewers")) {
        companions << QStringLiteral("--max-viewers");
        if (!ParseMaxViewers(Value("max-viewers"), serve, error))
            Fail(error);
    }
    if (!Has("serve")) {
        if (!companions.isEmpty())
            Fail(QStringLiteral("%1 needs --serve [ADDR:]PORT").arg(companions.front()));
        return;
    }
    if (!ParseServeEndpoint(Value("serve"), serve, error))
        Fail(error);
    if (!serve.control && !serve.tokenFile.isEmpty())
        Fail(QStringLiteral("--control-token-file and --no-control exclude each other"));
    // serve stays empty unless --serve was given. AsksForNetworkViews tests exactly that.
    m_options.serve = serve;
}

void Reader::Mqtt() {
    MqttOptions& mqtt = m_options.mqtt;
    QStringList without; // options given that mean nothing without --mqtt
    QString error;
    // Only a URL that fails to parse calls Fail here. The enabled and tls flags checked at the end
    // are ones this reader never sets itself.
    if (Has("mqtt") && !ParseMqttUrl(Value("mqtt"), mqtt, error))
        Fail(error);
    if (Has("mqtt-ca")) {
        mqtt.caFile = Value("mqtt-ca");
        if (mqtt.caFile.isEmpty())
            Fail(MissingValue(QStringLiteral("mqtt-ca")));
        without << QStringLiteral("--mqtt-ca");
    }
    mqtt.frames = Has("mqtt-frames");
    if (mqtt.frames)
        without << QStringLiteral("--mqtt-frames");
    mqtt.screen = Has("mqtt-screen");
    if (mqtt.screen)
        without << QStringLiteral("--mqtt-screen");
    if (Has("mqtt-queue")) {
        const QString text = Value("mqtt-queue");
        bool ok = false;
        // The text must be a whole number of at least 1, so "0", "-5" and "1e3" are all refused.
        mqtt.queueLimit = text.toLongLong(&ok);
        if (!ok || mqtt.queueLimit < 1)
            Fail(QStringLiteral("--mqtt-queue wants a number of messages of at least 1, not \"%1\"").arg(text));
        without << QStringLiteral("--mqtt-queue");
    }
    // Unlike Serve, every orphaned companion is named at once, for example "--mqtt-frames,
    // --mqtt-queue needs --mqtt URL".
    if (!Has("mqtt") && !without.isEmpty())
        Fail(QStringLiteral("%1 needs --mqtt URL").arg(without.join(QStringLiteral(", "))));
    if (mqtt.enabled && !mqtt.caFile.isEmpty() && !mqtt.tls)
        Fail(QStringLiteral("--mqtt-ca needs an mqtts:// URL"));
}

// These are read only for the panel. A missing option gives an empty value, and toInt on empty or
// non-numeric text gives 0. Negative delays are clamped to 0.
void Reader::Screenshots() {
    m_options.screenshot = Value("screenshot");
    m_options.screenshotMenu = Value("screenshot-menu");
    m_options.screenshotPortChoice = Value("screenshot-port-choice");
    m_options.screenshotDelayMs = std::max(0, Value("screenshot-delay").toInt());
}

} // namespace

const std::vector<BenchOption>& BenchOptionTable() {
    // The function-local static is built on the first call and shared after that.
    static const std::vector<BenchOption> table = MakeTable();
    return table;
}

BenchOptions ParseBenchOptions(const QStringList& arguments, BenchProgram program) {
    BenchOptions options;
    QCommandLineParser parser;
    // With this mode a single dash before a word is read like two, so "-demo" means "--demo".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const BenchOption& option : BenchOptionTable())
        if (option.For(program))
            parser.addOption(QCommandLineOption(option.names, option.help, option.valueName));
    const bool parsed = parser.parse(arguments);
    // The missing-value check runs before the parser's own error, so its per-option wording is the
    // one reported.
    if (const auto missing = FindMissingValue(arguments, BenchOptionTable(), program)) {
        options.program.error = *missing;
        return options;
    }
    // A parse that failed only because of unknown options goes on, and the loop below decides what
    // those words mean. Any other parser error is reported as is.
    if (!parsed && parser.unknownOptionNames().isEmpty()) {
        options.program.error = parser.errorText();
        return options;
    }
    // What the parser left, in the order it was given: the switches /COM2../COM4 (the last one
    // wins), and what neither program knows.
    const auto valueOption = [&](const QString& word) {
        return std::any_of(BenchOptionTable().begin(), BenchOptionTable().end(), [&](const BenchOption& option) {
            return option.For(program) && !option.valueName.isEmpty() &&
                   std::any_of(option.names.begin(), option.names.end(),
                               [&](const QString& name) { return word == QStringLiteral("--") + name; });
        });
    };
    const QStringList unknown = parser.unknownOptionNames();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (valueOption(word)) {
            // FindMissingValue has already confirmed that a value follows, so skipping it stays
            // within arguments.
            ++i; // its value
            continue;
        }
        // A lone "-" is not an option, so it is treated like any other bare word.
        const bool isOption = word.startsWith(QLatin1Char('-')) && word.size() > 1;
        // Drops everything from the first "=" and then the leading dashes. For example "--foo=1"
        // gives "foo" and "-x" gives "x".
        const QString name = word.section(QLatin1Char('='), 0, 0).mid(word.startsWith(QLatin1String("--")) ? 2 : 1);
        // Options the parser accepted are done. Only unknown names fall through.
        if (isOption && !unknown.contains(name))
            continue;
        if (!isOption && (word == QLatin1String("/COM2") || word == QLatin1String("/COM3") || word == QLatin1String("/COM4"))) {
            // The last character's digit is the port number, so "/COM3" gives 3. A later switch
            // overwrites an earlier one.
            options.program.portNumber = word.back().digitValue();
            continue;
        }
        // zorvel-log stops at the first word it does not know, while the panel gathers such words
        // in ignored and carries on.
        if (program == BenchProgram::Log) {
            options.program.error = QStringLiteral("unknown argument \"%1\"").arg(word);
            return options;
        }
        options.program.ignored << word;
    }
    Reader reader(parser, options, program);
    // Because Fail keeps the first error, this call order decides which error wins when several
    // apply.
    reader.Sources();
    if (program == BenchProgram::Panel)
        reader.Screenshots();
    reader.Files();
    reader.Serve();
    reader.Mqtt();
    return options;
}

QString BenchHelpText(BenchProgram program) {
    QString text;
    for (const BenchOption& option : BenchOptionTable()) {
        if (!option.For(program) || option.hidden)
            continue;
        // Long names take "--", extra names take "-", so the head reads for example "  --quiet,
        // -q".
        QString head = QStringLiteral("  --") + option.names.front();
        for (qsizetype i = 1; i < option.names.size(); ++i)
            head += QStringLiteral(", -") + option.names[i];
        if (!option.valueName.isEmpty())
            head += QLatin1Char(' ') + option.valueName;
        const QStringList lines = option.help.split(QLatin1Char('\n'));
        text += head;
        // A head that reaches the column moves its help to the next line. For example "
        // --control-token-file FILE" is 27 characters, so its help starts on a new line indented
        // 21 spaces. "  --port PATH" is 13 characters and gets 8 spaces of padding.
        if (head.size() + 1 > kHelpColumn)
            text += QLatin1Char('\n') + QString(kHelpColumn, QLatin1Char(' '));
        else
            text += QString(kHelpColumn - head.size(), QLatin1Char(' '));
        // Each further line of the help is indented to the same column.
        text += lines.join(QLatin1Char('\n') + QString(kHelpColumn, QLatin1Char(' '))) + QLatin1Char('\n');
    }
    return text;
}
