// Tag removal for the plain text of message lines (text hook, backlog), and the characters
// that never begin a line.
#include "engine/text/message_tags.h"

#include <algorithm>
#include <iterator>

#include "base/sjis.h"

namespace tsu {

namespace {
constexpr uint16_t kNoBreakBefore[] = {0x8141, 0x8142, 0x8145, 0x8148, 0x8149, 0x8158, 0x815B, 0x815C, 0x8160,
                                       0x8163, 0x8176, 0x8178, 0x817A, 0x817C, 0x8340, 0x8342, 0x8344, 0x8346,
                                       0x8348, 0x8362, 0x8383, 0x8385, 0x8387, 0x838E, 0x8395, 0x8396, 0x829F,
                                       0x82A1, 0x82A3, 0x82A5, 0x82A7, 0x82C1, 0x82E1, 0x82E3, 0x82E5, 0x82EC};
}  // namespace

bool NoBreakBefore(uint16_t code) {
  return std::find(std::begin(kNoBreakBefore), std::end(kNoBreakBefore), code) != std::end(kNoBreakBefore);
}

std::string StripMessageTags(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const SjisChar c = NextSjisChar(s, i);
    if (c.pair() || c.first() != '[') {
      out += c.bytes;
      continue;
    }
    size_t j = i;
    while (j < s.size() && s[j] != ']') NextSjisChar(s, j);
    i = j < s.size() ? j + 1 : c.pos + 2;
  }
  return out;
}

}  // namespace tsu
