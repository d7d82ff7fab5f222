// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/ControlToken.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <array>
#include <bitset>

namespace {

// This is 4 random 32-bit words at 8 hex digits each.
constexpr qsizetype kTokenHexDigits = 32;
// Only this many bytes of an existing file are read before trimming, so a larger file is not read
// in whole.
constexpr qint64 kMaxTokenFileBytes = 4096;
// 32 digits drawn at random show 5 or fewer of the 16 with a chance of about 3 in 10^13.
constexpr std::size_t kMinDistinctDigits = 6;

// Only group and other read or write bits count. Execute bits are left out, so a file with mode
// 0711 passes, while 0640 is refused.
constexpr QFileDevice::Permissions kOthersMay = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ReadOther | QFileDevice::WriteOther;

// The permissions as the octal mode ls and chmod use ("0644").
QString ModeText(QFileDevice::Permissions permissions) {
    // Each read, write, execute triple becomes one octal digit worth 4, 2 and 1. For example, rw-
    // gives 6.
    const auto bits = [permissions](QFileDevice::Permission read, QFileDevice::Permission write,
                                    QFileDevice::Permission execute) {
        return (permissions.testFlag(read) ? 4 : 0) + (permissions.testFlag(write) ? 2 : 0) +
               (permissions.testFlag(execute) ? 1 : 0);
    };
    return QStringLiteral("0%1%2%3")
        .arg(bits(QFileDevice::ReadOwner, QFileDevice::WriteOwner, QFileDevice::ExeOwner))
        .arg(bits(QFileDevice::ReadGroup, QFileDevice::WriteGroup, QFileDevice::ExeGroup))
        .arg(bits(QFileDevice::ReadOther, QFileDevice::WriteOther, QFileDevice::ExeOther));
}

} // namespace

QString NewControlToken() {
    // Drawing repeats until the token is strong enough. Given how rarely a draw fails, a second
    // pass is seldom needed.
    for (;;) {
        std::array<quint32, 4> words{};
        // Each word is formatted as 8 zero-padded lowercase hex digits, which is the only form
        // IsControlToken accepts.
        QRandomGenerator::system()->fillRange(words.data(), words.size());
        QString token;
        for (const quint32 word : words)
            token += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
        if (IsStrongControlToken(token))
            return token;
    }
}

bool IsStrongControlToken(const QString& token) {
    if (!IsControlToken(token))
        return false;
    // After IsControlToken, every character is a hex digit, so toUInt yields 0..15, a valid bitset
    // index. A token of 31 zeros and a one sets 2 bits and is refused.
    std::bitset<16> seen;
    for (const QChar c : token)
        seen.set(static_cast<std::size_t>(QString(c).toUInt(nullptr, 16)));
    return seen.count() >= kMinDistinctDigits;
}

bool IsControlToken(const QString& text) {
    // Uppercase digits and surrounding spaces are refused.
    if (text.size() != kTokenHexDigits)
        return false;
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

QString LoadOrCreateControlToken(const QString& path, QString& error) {
    error.clear();
    // An existing file is never replaced. Every failure returns an empty token and sets error.
    if (QFileInfo::exists(path)) {
        // Refused as a private key is: a token others can read or change is no secret.
        const QFileDevice::Permissions permissions = QFile::permissions(path);
        if ((permissions & kOthersMay) != QFileDevice::Permissions()) {
            error = QStringLiteral("the control token file %1 has mode %2: others can read or write it; "
                                   "chmod 600 %1, or remove it to have a new token made")
                        .arg(path, ModeText(permissions));
            return {};
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read the control token file %1: %2").arg(path, file.errorString());
            return {};
        }
        // Trimming drops the newline written when the file was made.
        const QString text = QString::fromLatin1(file.read(kMaxTokenFileBytes)).trimmed();
        if (!IsControlToken(text)) {
            error = QStringLiteral("%1 does not hold a control token (32 hex digits)").arg(path);
            return {};
        }
        if (!IsStrongControlToken(text)) {
            error = QStringLiteral("%1 holds a control token anyone could guess (too few different digits); "
                                   "remove it to have a new one drawn at random")
                        .arg(path);
            return {};
        }
        return text;
    }
    // QSaveFile writes to a temporary file and commit() moves it into place, so a failed write
    // leaves nothing at path.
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
    // Every byte pair is XORed into difference without stopping at the first mismatch. The loop
    // therefore runs the full length whatever differs, and any differing byte leaves difference
    // nonzero.
    unsigned difference = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        difference |= static_cast<unsigned>(static_cast<unsigned char>(x[i]) ^ static_cast<unsigned char>(y[i]));
    return difference == 0;
}
