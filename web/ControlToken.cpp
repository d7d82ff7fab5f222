// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/ControlToken.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <array>

namespace {
constexpr qsizetype kTokenHexDigits = 32;
constexpr qint64 kMaxTokenFileBytes = 4096;
} // namespace

QString NewControlToken() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QString token;
    for (const quint32 word : words)
        token += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return token;
}

bool IsControlToken(const QString& text) {
    if (text.size() != kTokenHexDigits)
        return false;
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

QString LoadOrCreateControlToken(const QString& path, QString& error) {
    error.clear();
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read the control token file %1: %2").arg(path, file.errorString());
            return {};
        }
        const QString text = QString::fromLatin1(file.read(kMaxTokenFileBytes)).trimmed();
        if (!IsControlToken(text)) {
            error = QStringLiteral("%1 does not hold a control token (32 hex digits)").arg(path);
            return {};
        }
        return text;
    }
    const QString token = NewControlToken();
    QSaveFile file(path);
    // The temporary file gets the final mode before the token is in it.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(token.toLatin1() + '\n') < 0 || !file.commit()) {
        error = QStringLiteral("cannot write the control token file %1: %2").arg(path, file.errorString());
        return {};
    }
    return token;
}

bool SameToken(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.size() != y.size())
        return false; // every token has the same length: this tells nothing
    unsigned difference = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        difference |= static_cast<unsigned>(static_cast<unsigned char>(x[i]) ^ static_cast<unsigned char>(y[i]));
    return difference == 0;
}
