// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/ServeOptions.h"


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
    // A port that does not start with a digit is refused even where toUInt takes it. An empty
    // port, as in "[::1]:", fails too.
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

// Text that toInt refuses, or a number of 0 or above kMaxViewersLimit, fails and leaves options as
// they were.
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


bool IsLoopback(const QHostAddress& address) { return address.isLoopback(); }
