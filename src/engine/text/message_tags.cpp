// Tag removal for the plain text of message lines (text hook, backlog).
#include "engine/text/message_tags.h"

#include "base/sjis.h"

namespace tsu {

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
