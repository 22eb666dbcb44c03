// Prints every conversion the browser build makes by table and the desktop by iconv: each
// double-byte code and single byte to UTF-8, each code point of the basic plane (and some
// broken UTF-8) to CP932. tests/web/cp932_test.py compares the two builds' output.
#include <cstdio>
#include <string>

#include "base/sjis.h"
#include "base/utf8.h"

namespace {

void Hex(const std::string& s) {
  for (unsigned char c : s) std::printf("%02X", c);
}

std::string Utf8(char32_t c) {
  std::string out;
  tsu::AppendUtf8(out, c);
  return out;
}

}  // namespace

int main() {
  for (int b = 0; b < 0x100; ++b) {
    for (int t = 0; t < 0x100; ++t) {
      const char bytes[2] = {static_cast<char>(b), static_cast<char>(t)};
      std::printf("%02X%02X ", b, t);
      Hex(tsu::SjisToUtf8(std::string_view(bytes, 2)));
      std::printf("\n");
    }
  }
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    const auto sjis = tsu::Utf8ToSjis(Utf8(c));
    std::printf("U+%04X ", static_cast<unsigned>(c));
    if (sjis)
      Hex(*sjis);
    else
      std::printf("none");
    std::printf("\n");
  }
  for (const char* broken : {"\x80", "\xC0\x80", "\xE3\x81", "\xED\xA0\x80",
                             "a\xFF"
                             "b"}) {
    const auto sjis = tsu::Utf8ToSjis(broken);
    std::printf("broken %s\n", sjis ? "converted" : "none");
  }
  return 0;
}
