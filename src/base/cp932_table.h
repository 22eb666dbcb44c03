// CP932's double-byte codes by table, for the browser build, whose C library's iconv knows
// no CP932 (its Shift-JIS lacks Microsoft's rows). Native builds convert through iconv.
#pragma once

#include <cstdint>
#include <optional>

namespace tsu {

// The code point of a double-byte CP932 code (lead byte high), if it has one.
std::optional<char32_t> Cp932ToCodePoint(uint16_t code);
// The double-byte CP932 code for a code point, as Microsoft's encoder picks it.
std::optional<uint16_t> CodePointToCp932(char32_t point);

}  // namespace tsu
