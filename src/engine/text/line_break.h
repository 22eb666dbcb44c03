// Where the rows of a Unicode title's text may end: the Unicode line-breaking rules
// (libunibreak), so Chinese and Japanese break between characters but never before a closing
// mark such as "。", with Korean kept whole by words as Latin is; and how many half-width
// cells a character takes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/utf8.h"

namespace tsu {

enum class RowBreak : uint8_t {
  kMust,   // a line feed: the row ends here
  kAllow,  // the row may end after this character
  kNo,     // it may not
};

// One entry per character of `text` (code points): may the row end after it?
std::vector<RowBreak> RowBreaks(std::u32string_view text);

// CharacterCells, the half-width cells a character takes, is in base/utf8.h.

// Hangul syllables and jamo, which Korean text keeps together into words.
bool IsHangul(char32_t code);

}  // namespace tsu
