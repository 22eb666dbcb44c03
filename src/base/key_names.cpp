// The key-name table.
#include "base/key_names.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

namespace tsu {
namespace {

// Translates between key names and scan codes in both directions from the same tables. Each
// direction tries the named keys first, then the letter rows, then the digits, and last the hex
// form, so a code without a name still has a spelling that reads back.
constexpr auto kNamed = std::to_array<std::pair<std::string_view, int>>({
    {"esc", 0x01},    {"enter", 0x1C},    {"backspace", 0x0E}, {"space", 0x39},    {"lctrl", 0x1D}, {"rctrl", 0x9D},
    {"lshift", 0x2A}, {"rshift", 0x36},   {"up", 0xC8},        {"down", 0xD0},     {"left", 0xCB},  {"right", 0xCD},
    {"pageup", 0xC9}, {"pagedown", 0xD1}, {"tab", 0x0F},       {"lalt", 0x38},     {"ralt", 0xB8},  {"home", 0xC7},
    {"end", 0xCF},    {"insert", 0xD2},   {"delete", 0xD3},    {"padenter", 0x9C}, {"f1", 0x3B},    {"f2", 0x3C},
    {"f3", 0x3D},     {"f4", 0x3E},       {"f5", 0x3F},        {"f6", 0x40},       {"f7", 0x41},    {"f8", 0x42},
    {"f9", 0x43},     {"f10", 0x44},      {"f11", 0x57},       {"f12", 0x58},
});

constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
// Codes run on along each row, so a letter's code is its row's start plus its place: "w" is 0x10 +
// 1 = 0x11.
constexpr int kRowStart[] = {0x10, 0x1E, 0x2C};

}  // namespace

std::optional<int> KeyCodeFromName(std::string_view name) {
  for (auto [n, code] : kNamed) {
    if (n == name) return code;
  }
  if (name.size() == 1) {
    const char c = static_cast<char>(name[0] | 0x20);
    for (int r = 0; r < 3; ++r) {
      if (auto p = kRows[r].find(c); p != std::string_view::npos) return kRowStart[r] + static_cast<int>(p);
    }
    // The digits follow the keyboard, with 0 after 9: "5" gives 0x06, "9" 0x0A and "0" 0x0B.
    if (c >= '1' && c <= '9') return 0x02 + (c - '1');
    if (c == '0') return 0x0B;
  }
  if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
    int code = 0;
    const char* end = name.data() + name.size();
    // from_chars takes no "0x", so it starts after it. Requiring `ptr == end` refuses trailing
    // characters, as in "0x1G".
    auto [ptr, ec] = std::from_chars(name.data() + 2, end, code, 16);
    if (ec == std::errc() && ptr == end && code >= 0 && code <= 255) return code;
  }
  return std::nullopt;
}

std::optional<int> KeyCodeFromAnyName(std::string_view name) {
  // The named keys compare exactly, so "PageUp" must be lowered first.
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return KeyCodeFromName(lower);
}

std::string KeyName(int code) {
  for (auto [n, c] : kNamed) {
    if (c == code) return std::string(n);
  }
  for (int r = 0; r < 3; ++r) {
    const int offset = code - kRowStart[r];
    if (offset >= 0 && offset < static_cast<int>(kRows[r].size())) return std::string(1, kRows[r][offset]);
  }
  if (code >= 0x02 && code <= 0x0A) return std::string(1, static_cast<char>('1' + code - 0x02));
  if (code == 0x0B) return "0";
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", code & 0xFF);
  return hex;
}

}  // namespace tsu
