// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The control token: 128 bits from the system's random source as 32 lower-case hex digits.
QString NewControlToken();

// Whether text is a token of that form.
bool IsControlToken(const QString& text);

// Whether a token of that form looks drawn at random: one typed by hand (all one digit, a few
// digits repeated) is refused. A drawn token is refused with a chance below one in 10^12.
bool IsStrongControlToken(const QString& token);

// The token kept in path: read when the file exists (it must hold one strong token, surrounding
// white space ignored, and only its owner may read or write it, as with a private key), otherwise
// a new one written to a new file of mode 0600 in one step. Empty, with error set, when the file
// cannot be read or written, others may read or write it, or it holds something else.
QString LoadOrCreateControlToken(const QString& path, QString& error);

// Compares two tokens in a time that does not depend on where they differ.
bool SameToken(const QString& a, const QString& b);
