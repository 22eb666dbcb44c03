// Shift-JIS (code page 932) helpers: character boundaries, case folding and conversion
// to and from UTF-8 at the edges of the engine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tsu {

// True when byte b starts a two-byte Shift-JIS character.
constexpr bool IsSjisLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Upper-cases ASCII letters only; the second byte of a two-byte character is left alone.
std::string SjisUpper(std::string_view s);

// Converts CP932 bytes to UTF-8; bytes that do not convert become U+FFFD.
std::string SjisToUtf8(std::string_view sjis);

// Converts UTF-8 to CP932; nullopt when a character has no CP932 form or the input
// is not UTF-8.
std::optional<std::string> Utf8ToSjis(std::string_view utf8);

// For literals in the engine's sources, which are UTF-8: the CP932 form, or the input
// unchanged when it does not convert (never the case for the engine's own texts).
std::string Sjis(std::string_view utf8);

}  // namespace tsu
