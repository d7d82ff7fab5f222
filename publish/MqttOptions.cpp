// SPDX-License-Identifier: GPL-3.0-or-later
#include "publish/MqttOptions.h"

#include <QUrl>

namespace {

// A topic level text that MQTT takes as it stands: no wildcards, no NUL, no empty level.
bool UsablePrefix(const QString& prefix) {
    if (prefix.isEmpty() || prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')) ||
        prefix.contains(QChar(0)))
        return false;
    for (const QString& level : prefix.split(QLatin1Char('/')))
        if (level.isEmpty())
            return false;
    return true;
}

// The value of an option given as "--name VALUE" or "--name=VALUE"; i moves past what it used.
bool TakeValue(const QStringList& arguments, qsizetype& i, const QString& name, QString& value,
               QString& error) {
    const QString& argument = arguments[i];
    if (argument.startsWith(name + QLatin1Char('='))) {
        value = argument.mid(name.size() + 1);
        return true;
    }
    if (i + 1 >= arguments.size()) {
        error = QStringLiteral("%1 needs a value").arg(name);
        return false;
    }
    value = arguments[++i];
    return true;
}

bool Named(const QString& argument, const QString& name) {
    return argument == name || argument.startsWith(name + QLatin1Char('='));
}

} // namespace

bool ParseMqttUrl(const QString& url, MqttOptions& options, QString& error) {
    const QString usage = QStringLiteral("--mqtt wants mqtt://[USER@]HOST[:PORT]/PREFIX or mqtts://...");
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        error = QStringLiteral("%1, not \"%2\"").arg(usage, url);
        return false;
    }
    const QString authority = url.section(QStringLiteral("://"), 1).section(QLatin1Char('/'), 0, 0);
    if (!parsed.password().isEmpty() ||
        (authority.contains(QLatin1Char('@')) &&
         authority.section(QLatin1Char('@'), 0, -2).contains(QLatin1Char(':')))) {
        error = QStringLiteral("--mqtt: the password goes in the environment variable ZORVEL_MQTT_PASSWORD, "
                               "never in the URL");
        return false;
    }
    const QString scheme = parsed.scheme();
    if (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) {
        error = QStringLiteral("%1, not \"%2\"").arg(usage, url);
        return false;
    }
    if (!parsed.query().isEmpty() || !parsed.fragment().isEmpty()) {
        error = QStringLiteral("--mqtt: \"%1\" has a query or fragment, which has no meaning here").arg(url);
        return false;
    }
    QString prefix = parsed.path(QUrl::FullyDecoded);
    if (prefix.startsWith(QLatin1Char('/')))
        prefix.remove(0, 1);
    if (!UsablePrefix(prefix)) {
        error = QStringLiteral("--mqtt: \"%1\" needs a topic prefix after the host, without empty levels, "
                               "\"+\" or \"#\" (mqtt://HOST/lab/bench1)")
                    .arg(url);
        return false;
    }
    options.tls = scheme == QLatin1String("mqtts");
    options.host = parsed.host();
    options.port = parsed.port(options.tls ? MqttOptions::kTlsPort : MqttOptions::kPlainPort);
    if (options.port < 1) {
        error = QStringLiteral("--mqtt: the port of \"%1\" is not 1..65535").arg(url);
        return false;
    }
    options.user = parsed.userName(QUrl::FullyDecoded);
    options.prefix = prefix;
    options.enabled = true;
    return true;
}

MqttOptions TakeMqttOptions(QStringList& arguments, QString& error) {
    MqttOptions options;
    QStringList rest;
    QStringList without; // options given that mean nothing without --mqtt
    for (qsizetype i = 0; i < arguments.size() && error.isEmpty(); ++i) {
        const QString& argument = arguments[i];
        QString value;
        if (Named(argument, QStringLiteral("--mqtt"))) {
            if (TakeValue(arguments, i, QStringLiteral("--mqtt"), value, error))
                ParseMqttUrl(value, options, error);
        } else if (Named(argument, QStringLiteral("--mqtt-ca"))) {
            if (TakeValue(arguments, i, QStringLiteral("--mqtt-ca"), value, error)) {
                options.caFile = value;
                if (value.isEmpty())
                    error = QStringLiteral("--mqtt-ca needs a file");
            }
            without << QStringLiteral("--mqtt-ca");
        } else if (argument == QLatin1String("--mqtt-frames")) {
            options.frames = true;
            without << argument;
        } else if (argument == QLatin1String("--mqtt-screen")) {
            options.screen = true;
            without << argument;
        } else if (Named(argument, QStringLiteral("--mqtt-queue"))) {
            if (TakeValue(arguments, i, QStringLiteral("--mqtt-queue"), value, error)) {
                bool ok = false;
                options.queueLimit = value.toLongLong(&ok);
                if (!ok || options.queueLimit < 1)
                    error =
                        QStringLiteral("--mqtt-queue wants a number of messages of at least 1, not \"%1\"")
                            .arg(value);
            }
            without << QStringLiteral("--mqtt-queue");
        } else {
            rest << argument;
        }
    }
    if (error.isEmpty() && !options.enabled && !without.isEmpty())
        error = QStringLiteral("%1 needs --mqtt URL").arg(without.join(QStringLiteral(", ")));
    if (error.isEmpty() && !options.caFile.isEmpty() && !options.tls)
        error = QStringLiteral("--mqtt-ca needs an mqtts:// URL");
    if (!error.isEmpty())
        return {};
    arguments = rest;
    return options;
}

QString MqttOptionsHelp() {
    return QStringLiteral(
               "  --mqtt URL         publish to an MQTT broker: mqtt://[USER@]HOST[:PORT]/PREFIX (port "
               "1883)\n"
               "                     or mqtts://... (TLS, port 8883); the password is read from the\n"
               "                     environment variable ZORVEL_MQTT_PASSWORD. Topics: PREFIX/status,\n"
               "                     PREFIX/scope/ADDR/measurement (one JSON object per frame), PREFIX/gap\n"
               "  --mqtt-ca FILE     trust this CA certificate (PEM) instead of the system's store\n"
               "  --mqtt-frames      also publish every frame's 544 bytes to PREFIX/scope/ADDR/frame\n"
               "  --mqtt-screen      also publish, retained, the page's state JSON to PREFIX/state and the\n"
               "                     screen PNG to PREFIX/screen after each redraw (the page reads them\n"
               "                     with /?broker=ws://HOST:PORT&prefix=PREFIX)\n"
               "  --mqtt-queue N     keep up to N measurement and gap messages while the broker is away\n"
               "                     (default %1, a day of four scopes); the oldest go first\n")
        .arg(MqttOptions::kDefaultQueue);
}
