// SPDX-License-Identifier: GPL-3.0-or-later
#include "publish/MqttOptions.h"

#include <QUrl>

namespace {

// A topic level text that MQTT takes as it stands: no wildcards, no NUL, no empty level.
bool UsablePrefix(const QString& prefix) {
    // Refused here: an empty prefix, the wildcards "+" and "#", and NUL.
    if (prefix.isEmpty() || prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')) ||
        prefix.contains(QChar(0)))
        return false;
    // Splitting "lab//bench1" or "lab/" yields an empty level, so a kept prefix never has a
    // doubled or trailing "/".
    for (const QString& level : prefix.split(QLatin1Char('/')))
        if (level.isEmpty())
            return false;
    return true;
}

} // namespace

bool ParseMqttUrl(const QString& url, MqttOptions& options, QString& error) {
    const QString usage = QStringLiteral("--mqtt wants mqtt://[USER@]HOST[:PORT]/PREFIX or mqtts://...");
    // StrictMode makes isValid() false for text that the default tolerant mode would accept.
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
    // The password check comes before this error, which repeats the URL.
    const QString scheme = parsed.scheme();
    if (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) {
        error = QStringLiteral("%1, not \"%2\"").arg(usage, url);
        return false;
    }
    if (!parsed.query().isEmpty() || !parsed.fragment().isEmpty()) {
        error = QStringLiteral("--mqtt: \"%1\" has a query or fragment, which has no meaning here").arg(url);
        return false;
    }
    // "/lab/bench1" becomes "lab/bench1" once its leading "/" is removed; percent escapes are
    // decoded first.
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
    // The port falls back to 1883, or 8883 for mqtts, when the URL names none; an explicit ":0"
    // gives 0 and is refused below.
    options.port = parsed.port(options.tls ? MqttOptions::kTlsPort : MqttOptions::kPlainPort);
    if (options.port < 1) {
        error = QStringLiteral("--mqtt: the port of \"%1\" is not 1..65535").arg(url);
        return false;
    }
    options.user = parsed.userName(QUrl::FullyDecoded);
    options.prefix = prefix;
    // Set last, after every check has passed.
    options.enabled = true;
    return true;
}
