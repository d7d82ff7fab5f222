// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/ProgramOptions.h"

#include "panel/TriggerMenu.h"

#include <QRegularExpression>


namespace {

// Brings a caption or a typed name to one comparable form: lower case, '-' and '_' as spaces,
// white space collapsed and trimmed, and a trailing " edge" dropped; for example "AUTO_Rise-Edge"
// becomes "auto rise".
QString Normalised(const QString& text) {
    QString words = text.toLower();
    words.replace(QLatin1Char('-'), QLatin1Char(' ')).replace(QLatin1Char('_'), QLatin1Char(' '));
    words = words.simplified();
    // Only " edge" after another word is dropped, so the single word "edge" stays as it is.
    if (words.endsWith(QLatin1String(" edge")))
        words.chop(5);
    return words;
}

} // namespace

// Compares the normalised name with each normalised caption in menu order and returns the first
// match's tag; an empty or all-blank name never matches anything.
std::optional<int> TriggerModeFromName(const QString& name) {
    const QString wanted = Normalised(name);
    for (const TriggerMenuEntry& entry : kTriggerMenu)
        if (!wanted.isEmpty() && Normalised(QString::fromLatin1(entry.caption)) == wanted)
            return entry.tag;
    return std::nullopt;
}

// Each caption in double quotes, in menu order, joined by ", ".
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
    // HOST is either a bracketed address of hex digits, ':' and '.', or a name with no ':', '[',
    // ']' or '/'; then ':' and decimal digits.
    static const QRegularExpression hostPort(QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[^:\\[\\]/]+):([0-9]+)$"));
    const QRegularExpressionMatch parts = hostPort.match(rest);
    if (!parts.hasMatch()) {
        if (rest.count(QLatin1Char(':')) > 1 && !rest.startsWith(QLatin1Char('[')))
            return form + QStringLiteral(" (an IPv6 address goes in brackets: [::1]:PORT)");
        return form;
    }
    bool ok = false;
    // A digit run too long for int fails toInt and gets the range message too, as do "0" and
    // "70000".
    const int port = parts.captured(2).toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return QStringLiteral("%1: the port must be 1..65535, not %2").arg(path, parts.captured(2));
    return std::nullopt;
}
