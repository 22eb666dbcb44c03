// UTF-8 decoding and the process's text encoding.
#include "base/utf8.h"

namespace tsu {

// Tests whether bytes form a well-formed character, turns them into code points and back, and
// gives the display width of a code. Utf8CharLength alone decides what is well formed; DecodeUtf8
// relies on it, and ValidUtf8 and Utf8Fit walk a text through DecodeUtf8, whose length is at least
// 1, so both loops end. AppendUtf8 holds the encoder and EncodeUtf8 wraps it. The one piece of
// shared state is the process-wide flag that SetUtf8Text writes.
size_t Utf8CharLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // 0xC0 and 0xC1 are no leads here: they could begin only overlong forms of codes below 0x80.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would give
    // a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // The same for four bytes: F0 needs 90 or more to reach U+10000, F4 at most 8F to stay within
    // U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size test comes first, so b(1) is not read past the end.
  if (text.size() < length || b(1) < low || b(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return length;
}

Utf8Char DecodeUtf8(std::string_view text, size_t at) {
  const size_t length = Utf8CharLength(text.substr(at, 4));
  if (length == 0) return {kReplacementCharacter, 1, false};
  const auto b = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  // The mask strips the lead's length bits: E3 81 82 keeps 3, then takes in 1 and 2, giving
  // U+3042.
  char32_t code = length == 1 ? b(0) : b(0) & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) code = code << 6 | (b(k) & 0x3F);
  return {code, static_cast<int>(length), true};
}

std::string EncodeUtf8(char32_t code) {
  std::string out;
  AppendUtf8(out, code);
  return out;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = kReplacementCharacter;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Utf8Char c = DecodeUtf8(text, i);
    if (c.valid) {
      out.append(text.substr(i, static_cast<size_t>(c.length)));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += static_cast<size_t>(c.length);
  }
  return out;
}

std::string Utf8Fit(std::string_view text, size_t max_bytes) {
  size_t end = 0;
  while (end < text.size()) {
    const size_t length = static_cast<size_t>(DecodeUtf8(text, end).length);
    // A character that would cross the limit is left out whole: two three-byte characters with a
    // limit of 5 give 3 bytes.
    if (end + length > max_bytes) break;
    end += length;
  }
  return std::string(text.substr(0, end));
}

namespace {
bool Between(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }
}  // namespace

int CharacterCells(char32_t c) {
  if (Between(c, 0x300, 0x36F) || Between(c, 0x200B, 0x200F) || Between(c, 0x1160, 0x11FF) || c == 0xFEFF) return 0;
  const bool wide = Between(c, 0x1100, 0x115F) || Between(c, 0x2E80, 0x303E) || Between(c, 0x3041, 0x33FF) ||
                    Between(c, 0x3400, 0x4DBF) || Between(c, 0x4E00, 0x9FFF) || Between(c, 0xA000, 0xA4CF) ||
                    Between(c, 0xA960, 0xA97F) || Between(c, 0xAC00, 0xD7A3) || Between(c, 0xF900, 0xFAFF) ||
                    Between(c, 0xFE30, 0xFE4F) || Between(c, 0xFF00, 0xFF60) || Between(c, 0xFFE0, 0xFFE6) ||
                    Between(c, 0x1F300, 0x1F64F) || Between(c, 0x20000, 0x3FFFD);
  return wide ? 2 : 1;
}

void SetUtf8Text(bool on) { text_encoding_detail::utf8_text = on; }

}  // namespace tsu
