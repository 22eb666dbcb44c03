// The plain text of a message line: its inline "[...]" tags taken out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tsu {

// Removes every "[" ... "]" tag, stepping over two-byte characters; a "[" without a
// closing "]" is dropped with the byte after it.
std::string StripMessageTags(std::string_view sjis);

// Characters that never begin a line (Shift-JIS codes): closing punctuation, prolonged
// sounds and the small kana.
bool NoBreakBefore(uint16_t code);

}  // namespace tsu
