// UTF-8 text: walking it a character at a time (an ill-formed sequence is one U+FFFD of a
// single byte, so a walk always moves on), and the switch that makes a Unicode title's text
// UTF-8 for the whole process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tsu {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The length of the well-formed UTF-8 character at the start of `text` (no overlong forms,
// surrogates or codes above U+10FFFF), 0 when it is not one (or `text` is empty).
size_t Utf8CharLength(std::string_view text);

struct Utf8Char {
  char32_t code = 0;  // U+FFFD for an ill-formed byte
  int length = 1;     // bytes taken, at least 1
  bool valid = true;
};

// The character that starts at `at` (inside the text).
Utf8Char DecodeUtf8(std::string_view text, size_t at);

// The UTF-8 form of a code point (U+FFFD for a surrogate or a code beyond U+10FFFF).
std::string EncodeUtf8(char32_t code);
// The same, appended to `out`.
void AppendUtf8(std::string& out, char32_t code);

// The text with every ill-formed byte replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// The whole characters of a UTF-8 text that fit in `max_bytes` from the start.
std::string Utf8Fit(std::string_view text, size_t max_bytes);

// The half-width cells a character takes: two for the wide characters of East Asian text
// (ideographs, kana, Hangul, full-width forms), none for combining marks and zero-width
// characters, else one.
int CharacterCells(char32_t code);

// The text encoding of the title in play. A Unicode title (the configuration's unicode_text
// switch) keeps its text UTF-8: no byte leads a Shift-JIS pair, so walkers that look for
// ASCII marks ("[", "]", "\") step byte by byte, which never splits a mark from UTF-8; the
// conversions at the engine's edges pass the text through. Set once, before text is read:
// the engine when a title starts, the compiler around a Unicode title's compile.
namespace text_encoding_detail {
inline bool utf8_text = false;
}
inline bool Utf8Text() { return text_encoding_detail::utf8_text; }
void SetUtf8Text(bool on);

// Sets the encoding for a scope and puts the one before back at its end.
class ScopedUtf8Text {
 public:
  explicit ScopedUtf8Text(bool on) : before_(Utf8Text()) { SetUtf8Text(on); }
  ~ScopedUtf8Text() { SetUtf8Text(before_); }
  ScopedUtf8Text(const ScopedUtf8Text&) = delete;
  ScopedUtf8Text& operator=(const ScopedUtf8Text&) = delete;

 private:
  bool before_;
};

}  // namespace tsu
