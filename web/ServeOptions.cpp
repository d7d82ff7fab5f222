// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/ServeOptions.h"

namespace {

const QString kServe = QStringLiteral("--serve");
const QString kTokenFile = QStringLiteral("--control-token-file");
const QString kNoControl = QStringLiteral("--no-control");
const QString kMaxViewers = QStringLiteral("--max-viewers");

bool TakesValue(const QString& argument) {
    return argument == kServe || argument == kTokenFile || argument == kMaxViewers;
}

} // namespace

bool ParseServeEndpoint(const QString& text, ServeOptions& options, QString& error) {
    QString host;
    QString port = text;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QStringLiteral("]:"));
        if (close < 0) {
            error = QStringLiteral("--serve %1: an IPv6 address goes in brackets before the port, as [::1]:8080").arg(text);
            return false;
        }
        host = text.mid(1, close - 1);
        port = text.mid(close + 2);
    } else if (const qsizetype colon = text.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        host = text.left(colon);
        port = text.mid(colon + 1);
    }
    bool ok = false;
    const uint number = port.toUInt(&ok);
    if (!ok || number > 65535 || port.isEmpty() || !port.front().isDigit()) {
        error = QStringLiteral("--serve %1: the port must be a number from 0 to 65535").arg(text);
        return false;
    }
    options.port = static_cast<quint16>(number);
    if (host.isEmpty())
        return true;
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        options.address = QHostAddress(QHostAddress::LocalHost);
        return true;
    }
    QHostAddress address;
    if (!address.setAddress(host) || (address.protocol() == QAbstractSocket::IPv6Protocol) != text.startsWith('[')) {
        error = QStringLiteral("--serve %1: \"%2\" is not an IPv4 address, localhost or a bracketed IPv6 address")
                    .arg(text, host);
        return false;
    }
    options.address = address;
    return true;
}

bool ParseMaxViewers(const QString& text, ServeOptions& options, QString& error) {
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < 1 || number > kMaxViewersLimit) {
        error = QStringLiteral("--max-viewers %1: give a number from 1 to %2").arg(text).arg(kMaxViewersLimit);
        return false;
    }
    options.maxViewers = number;
    return true;
}


std::optional<ServeOptions> ParseServeOptions(const QStringList& arguments, QString& error) {
    error.clear();
    ServeOptions options;
    bool serve = false;
    QStringList companions;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == kNoControl) {
            options.control = false;
            companions << argument;
            continue;
        }
        if (!TakesValue(argument))
            continue;
        if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
            error = QStringLiteral("%1 needs a value").arg(argument);
            return std::nullopt;
        }
        const QString& value = arguments[++i];
        if (argument == kServe) {
            if (!ParseServeEndpoint(value, options, error))
                return std::nullopt;
            serve = true;
        } else if (argument == kTokenFile) {
            options.tokenFile = value;
            companions << argument;
        } else if (!ParseMaxViewers(value, options, error)) {
            return std::nullopt;
        } else {
            companions << argument;
        }
    }
    if (!serve) {
        if (!companions.isEmpty())
            error = QStringLiteral("%1 needs --serve [ADDR:]PORT").arg(companions.front());
        return std::nullopt;
    }
    if (!options.control && !options.tokenFile.isEmpty()) {
        error = QStringLiteral("--control-token-file and --no-control exclude each other");
        return std::nullopt;
    }
    return options;
}

QStringList WithoutServeOptions(const QStringList& arguments) {
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (i > 0 && arguments[i] == kNoControl)
            continue;
        if (i > 0 && TakesValue(arguments[i])) {
            ++i;
            continue;
        }
        rest << arguments[i];
    }
    return rest;
}

bool IsLoopback(const QHostAddress& address) { return address.isLoopback(); }
