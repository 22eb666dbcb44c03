// Tag removal for the plain text of message lines (text hook, backlog).
#include "engine/text/message_tags.h"

#include "base/sjis.h"

namespace tsu {

std::string StripMessageTags(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (IsSjisLead(b)) {
      out.append(s.substr(i, 2));
      i += 2;
      continue;
    }
    if (b != '[') {
      out.push_back(s[i++]);
      continue;
    }
    size_t j = i + 1;
    while (j < s.size() && s[j] != ']') j += IsSjisLead(static_cast<unsigned char>(s[j])) ? 2 : 1;
    i = j < s.size() ? j + 1 : i + 2;
  }
  return out;
}

}  // namespace tsu
