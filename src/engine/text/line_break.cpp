// Row breaks through libunibreak, with Korean kept by words.
#include "engine/text/line_break.h"

#include <linebreak.h>

#include <mutex>

namespace tsu {
namespace {

bool Between(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// Letters and digits that run into a Korean word ("Tsumugi를").
bool WordLetter(char32_t c) {
  return Between(c, '0', '9') || Between(c, 'A', 'Z') || Between(c, 'a', 'z') || Between(c, 0xC0, 0x24F) ||
         Between(c, 0x370, 0x52F) || IsHangul(c);
}

}  // namespace

bool IsHangul(char32_t c) {
  return Between(c, 0xAC00, 0xD7A3) || Between(c, 0x1100, 0x11FF) || Between(c, 0x3130, 0x318F) ||
         Between(c, 0xA960, 0xA97F) || Between(c, 0xD7B0, 0xD7FF);
}

std::vector<RowBreak> RowBreaks(std::u32string_view text) {
  static std::once_flag once;
  std::call_once(once, [] { init_linebreak(); });
  std::vector<char> marks(text.size());
  if (!text.empty()) {
    static_assert(sizeof(utf32_t) == sizeof(char32_t));
    set_linebreaks_utf32(reinterpret_cast<const utf32_t*>(text.data()), text.size(), nullptr, marks.data());
  }
  std::vector<RowBreak> breaks(text.size(), RowBreak::kNo);
  for (size_t i = 0; i < text.size(); ++i) {
    switch (marks[i]) {
      case LINEBREAK_MUSTBREAK:
        // The rules end every text with a mandatory break; only a real line feed is one.
        breaks[i] = text[i] == '\n' || text[i] == '\r' || text[i] == 0x2028 || text[i] == 0x2029 ? RowBreak::kMust
                                                                                                 : RowBreak::kAllow;
        break;
      case LINEBREAK_ALLOWBREAK:
        // The rules break between Hangul syllables as between ideographs; Korean is set by
        // words, so a break inside a run of Hangul and letters is taken back.
        breaks[i] = i + 1 < text.size() && WordLetter(text[i]) && WordLetter(text[i + 1]) &&
                            (IsHangul(text[i]) || IsHangul(text[i + 1]))
                        ? RowBreak::kNo
                        : RowBreak::kAllow;
        break;
      default:
        break;
    }
  }
  return breaks;
}

}  // namespace tsu
