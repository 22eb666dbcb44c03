// Shift-JIS character helpers, and conversion through iconv's CP932 table.
#include "base/sjis.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

#include "base/cp932_table.h"

namespace tsu {
namespace {

#ifndef __EMSCRIPTEN__
// Converts between CP932 and UTF-8 through iconv, and cuts or upper-cases Shift-JIS text by
// walking it with SjisChars, so a trail byte is not mistaken for a character. Both directions go
// through Convert: SjisToUtf8 gives it a replacement and carries on past bad bytes, while
// Utf8ToSjis gives none and fails at the first one.
struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Converts with iconv; on an invalid sequence either substitutes (when `replacement`
// is given) or fails.
std::optional<std::string> Convert(const char* to, const char* from, std::string_view in, std::string_view replacement,
                                   size_t skip_on_error) {
  iconv_t raw = iconv_open(to, from);
  if (raw == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::unique_ptr<void, IconvCloser> cd(raw);
  std::string out;
  out.reserve(in.size() * 3 / 2 + 4);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char buffer[512];
  while (src_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    size_t r = iconv(raw, &src, &src_left, &dst, &dst_left);
    out.append(buffer, dst - buffer);
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (replacement.empty()) return std::nullopt;
    out.append(replacement);
    size_t step = std::min(src_left, skip_on_error);
    // A lead byte followed by a bad trail: skip only the lead so the trail is retried.
    if (step == 2 && !IsSjisLead(static_cast<unsigned char>(src[0]))) step = 1;
    src += step;
    src_left -= step;
    iconv(raw, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}
#endif

}  // namespace

std::string SjisFit(std::string_view sjis, size_t max_bytes) {
  if (Utf8Text()) return Utf8Fit(sjis, max_bytes);
  std::string out;
  for (const SjisChar& c : SjisChars(sjis)) {
    if (c.broken) continue;
    if (out.size() + c.bytes.size() > max_bytes) break;
    out += c.bytes;
  }
  return out;
}

// The compiler calls both on every line, so neither makes a character of each byte.
size_t SjisLastCharStart(std::string_view sjis) {
  // Walking forwards, a lead byte takes the next byte when that is a trail byte, and every
  // lead byte is also a trail byte. So the byte after the last non-lead byte before the end
  // starts a character, the run of lead bytes from there pairs up, and only the parity of
  // that run decides whether the final byte stands alone.
  const size_t n = sjis.size();
  if (Utf8Text()) {  // back over the continuation bytes of the last character
    size_t at = n == 0 ? 0 : n - 1;
    while (at > 0 && n - at < 4 && (static_cast<unsigned char>(sjis[at]) & 0xC0) == 0x80) --at;
    return DecodeUtf8(sjis, at).length == static_cast<int>(n - at) ? at : n - 1;
  }
  if (n < 2) return 0;
  size_t run = 0;
  while (run < n - 1 && IsSjisLead(static_cast<unsigned char>(sjis[n - 2 - run]))) ++run;
  return run % 2 == 1 && IsSjisTrail(static_cast<unsigned char>(sjis.back())) ? n - 2 : n - 1;
}

std::string SjisUpper(std::string_view s) {
  std::string out(s);
  SjisUpperInPlace(out);
  return out;
}

void SjisUpperInPlace(std::string& out) {
  // A lower-case ASCII byte is a character of its own unless the byte before it is a lead
  // byte that takes it as its trail. Every lead byte is also a trail byte, so a run of k lead
  // bytes just before it pairs up among itself when k is even and takes it when k is odd.
  char* p = out.data();
  const size_t n = out.size();
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (static_cast<unsigned char>(b - 'a') >= 26u) continue;
    size_t run = 0;
    while (run < i && IsSjisLead(static_cast<unsigned char>(p[i - 1 - run]))) ++run;
    if (run % 2 == 0) p[i] = static_cast<char>(b - 32);
  }
}

#ifdef __EMSCRIPTEN__
// The browser's iconv has no CP932: the same conversions through our table, with the same
// answers (a byte that starts no character becomes U+FFFD, alone; an unmapped character or
// broken UTF-8 fails the encoding).
namespace {

// One code point of UTF-8 at `pos`, strictly (no overlong forms, no surrogates).
std::optional<char32_t> TakeUtf8(std::string_view s, size_t& pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  const int n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || pos + n > s.size()) return std::nullopt;
  char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
  for (int i = 1; i < n; ++i) {
    const auto t = static_cast<unsigned char>(s[pos + i]);
    if ((t & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (t & 0x3F);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return std::nullopt;
  pos += n;
  return c;
}

std::string PlatformSjisToUtf8(std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() * 3 / 2 + 4);
  for (size_t i = 0; i < sjis.size();) {
    const auto b = static_cast<unsigned char>(sjis[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
    } else if (b >= 0xA1 && b <= 0xDF) {
      AppendUtf8(out, 0xFF61 + (b - 0xA1));
      ++i;
    } else if (auto c = i + 1 < sjis.size() && IsSjisLead(b)
                            ? Cp932ToCodePoint(static_cast<uint16_t>(b << 8 | static_cast<unsigned char>(sjis[i + 1])))
                            : std::nullopt) {
      AppendUtf8(out, *c);
      i += 2;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::optional<std::string> PlatformUtf8ToSjis(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto c = TakeUtf8(utf8, i);
    if (!c) return std::nullopt;
    if (*c < 0x80) {
      out += static_cast<char>(*c);
    } else if (*c >= 0xFF61 && *c <= 0xFF9F) {
      out += static_cast<char>(0xA1 + (*c - 0xFF61));
    } else if (auto code = CodePointToCp932(*c)) {
      if (*code > 0xFF) out += static_cast<char>(*code >> 8);
      out += static_cast<char>(*code & 0xFF);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace
#else
namespace {

std::string PlatformSjisToUtf8(std::string_view sjis) {
  return Convert("UTF-8", "CP932", sjis, "\xEF\xBF\xBD", 1).value_or(std::string());
}

std::optional<std::string> PlatformUtf8ToSjis(std::string_view utf8) { return Convert("CP932", "UTF-8", utf8, {}, 1); }

}  // namespace
#endif

std::string SjisToUtf8(std::string_view sjis) {
  if (Utf8Text()) return ValidUtf8(sjis);
  return PlatformSjisToUtf8(sjis);
}

std::optional<std::string> Utf8ToSjis(std::string_view utf8) {
  if (Utf8Text()) {
    if (ValidUtf8(utf8) != utf8) return std::nullopt;
    return std::string(utf8);
  }
  return PlatformUtf8ToSjis(utf8);
}

std::string Sjis(std::string_view utf8) {
  auto converted = Utf8ToSjis(utf8);
  return converted ? *converted : std::string(utf8);
}

}  // namespace tsu
