// Shift-JIS (code page 932) helpers: walking text a character at a time, case folding
// and conversion to and from UTF-8 at the edges of the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace tsu {

// True when byte b starts a two-byte Shift-JIS character. A Unicode title's text (see
// Utf8Text) has no such pairs: every byte walks on its own.
inline bool IsSjisLead(unsigned char b) {
  return ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && !Utf8Text();
}

// True when byte b can be the second byte of a two-byte character.
constexpr bool IsSjisTrail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// One character of Shift-JIS text, as NextSjisChar finds it.
struct SjisChar {
  size_t pos = 0;          // where it starts in the text
  std::string_view bytes;  // one byte, or two for a lead and trail pair
  // A lead byte standing alone: at the end of the text (truncated) or before a byte that
  // cannot be a trail (which then starts the next character, so a stray lead byte never
  // swallows a quote, a separator or a line's end).
  bool broken = false;

  bool pair() const { return bytes.size() == 2; }
  unsigned char first() const { return static_cast<unsigned char>(bytes[0]); }
  // The character's code: the byte itself, or lead << 8 | trail for a pair.
  uint16_t code() const {
    return pair() ? static_cast<uint16_t>(first() << 8 | static_cast<unsigned char>(bytes[1])) : first();
  }
};

// The character that starts at `pos` (which must be inside the text); moves `pos` past it.
inline SjisChar NextSjisChar(std::string_view text, size_t& pos) {
  SjisChar c;
  c.pos = pos;
  const auto b = static_cast<unsigned char>(text[pos]);
  if (IsSjisLead(b)) {
    if (pos + 1 < text.size() && IsSjisTrail(static_cast<unsigned char>(text[pos + 1]))) {
      c.bytes = text.substr(pos, 2);
      pos += 2;
      return c;
    }
    c.broken = true;
  }
  c.bytes = text.substr(pos, 1);
  pos += 1;
  return c;
}

// The characters of a text for range-for: `for (const SjisChar& c : SjisChars(text))`.
class SjisChars {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = SjisChar;
    using difference_type = std::ptrdiff_t;
    using pointer = const SjisChar*;
    using reference = const SjisChar&;

    iterator() = default;
    iterator(std::string_view text, size_t pos) : text_(text), next_(pos) { Read(); }
    reference operator*() const { return current_; }
    pointer operator->() const { return &current_; }
    iterator& operator++() {
      Read();
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      Read();
      return before;
    }
    bool operator==(const iterator& other) const { return current_.pos == other.current_.pos; }

   private:
    void Read() {
      if (next_ < text_.size()) {
        current_ = NextSjisChar(text_, next_);
      } else {
        current_ = SjisChar{text_.size(), {}, false};
      }
    }
    std::string_view text_;
    size_t next_ = 0;
    SjisChar current_;
  };

  explicit SjisChars(std::string_view text) : text_(text) {}
  iterator begin() const { return iterator(text_, 0); }
  iterator end() const { return iterator(text_, text_.size()); }

 private:
  std::string_view text_;
};

// The whole characters of `sjis` that fit in `max_bytes`, from the start; stops before the
// first character that does not fit, so a two-byte character is never cut in half. Lone
// lead bytes are left out: kept, they would swallow whatever is appended after them.
std::string SjisFit(std::string_view sjis, size_t max_bytes);

// Where the last character starts (0 for an empty text): what a backspace removes.
size_t SjisLastCharStart(std::string_view sjis);

// Upper-cases ASCII letters only; the second byte of a two-byte character is left alone.
std::string SjisUpper(std::string_view s);
// The same on a text in place.
void SjisUpperInPlace(std::string& s);

// Converts CP932 bytes to UTF-8; bytes that do not convert become U+FFFD. The three below
// pass a Unicode title's text through (ill-formed bytes becoming U+FFFD here, refused by
// Utf8ToSjis): its text is UTF-8 already.
std::string SjisToUtf8(std::string_view sjis);

// Converts UTF-8 to CP932; nullopt when a character has no CP932 form or the input
// is not UTF-8.
std::optional<std::string> Utf8ToSjis(std::string_view utf8);

// For literals in the engine's sources, which are UTF-8: the CP932 form, or the input
// unchanged when it does not convert (never the case for the engine's own texts).
std::string Sjis(std::string_view utf8);

}  // namespace tsu
