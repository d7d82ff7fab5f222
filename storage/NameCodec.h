// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <string>
#include <string_view>

// Signal names travel in files as one byte per character in code page 1250 (Central European).
// The five positions the code page leaves undefined (0x81, 0x83, 0x88, 0x90, 0x98) decode to the
// C1 control of the same value and encode back to it, so every byte survives a load and a save.
namespace NameCodec {

// The bytes of a name; a character the code page cannot hold is written as '?'.
std::string Encode(const QString& text);

// The text of name bytes; each byte gives exactly one character.
QString Decode(std::string_view bytes);

} // namespace NameCodec
