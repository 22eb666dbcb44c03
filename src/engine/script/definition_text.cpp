// Field splitting, number parsing and definition-line cleaning.
#include "engine/script/definition_text.h"

#include <algorithm>

#include "base/sjis.h"

namespace tsu {
namespace {

// Turns definition text into lines, fields and numbers. Text is split into lines first, then
// cleaned and filtered, and a section is looked up among the resulting lines. The field readers
// share FieldImpl, whose two flags separate a missing field from a blank line; numbers go through
// ParseInt, and coordinates are clamped on top of that. Nothing is kept between calls, but a
// section is a view into the caller's lines, so those must outlive it.
bool IsSeparator(char c) { return c == ',' || c == ':'; }

// The field, or nullopt-like `exists == false` when the line has fewer fields.
std::string FieldImpl(std::string_view line, int n, bool& exists, bool& blank) {
  // An empty line leaves both flags false, so FieldOrEol gives "_EOL_" for it; a line of only
  // spaces and tabs sets `blank` and gives the empty text instead.
  exists = false;
  blank = false;
  if (line.empty()) return {};
  size_t pos = line.find_first_not_of(" \t");
  if (pos == std::string_view::npos) {
    blank = true;
    return {};
  }
  line.remove_prefix(pos);
  int passed = 0;
  size_t start = 0;
  // Stops just past the nth separator: in "A,B:C" with n = 2, `start` ends at 4 and the field is
  // "C". A trailing separator opens an existing but empty field.
  for (size_t i = 0; i < line.size() && passed < n; ++i) {
    if (IsSeparator(line[i])) {
      ++passed;
      start = i + 1;
    }
  }
  // A negative n skips the loop with `passed` at 0, so without its own test it would read as field
  // 0.
  if (passed < n || n < 0) return {};
  exists = true;
  size_t end = start;
  while (end < line.size() && !IsSeparator(line[end])) ++end;
  return std::string(line.substr(start, end - start));
}

}  // namespace

std::vector<std::string> SplitSourceLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string Field(std::string_view line, int n) {
  bool exists = false;
  bool blank = false;
  return FieldImpl(line, n, exists, blank);
}

std::string FieldOrEol(std::string_view line, int n) {
  bool exists = false;
  bool blank = false;
  std::string field = FieldImpl(line, n, exists, blank);
  if (!exists && !blank) return std::string(kEndOfLine);
  return field;
}

int32_t FieldInt(std::string_view line, int n) { return ParseInt(Field(line, n)); }

int32_t ParseInt(std::string_view text) {
  size_t pos = text.find_first_not_of(" \t");
  if (pos == std::string_view::npos) return 0;
  text.remove_prefix(pos);
  bool negative = false;
  bool hex = false;
  size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  }
  auto digit = [hex](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (!hex && (i >= text.size() || digit(text[i]) < 0)) return 0;
  // Unsigned, because wrapping is defined there while signed overflow is not: "4294967295" reads
  // as -1 and "-$10" as -16.
  uint32_t value = 0;
  for (; i < text.size() && digit(text[i]) >= 0; ++i)
    value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(digit(text[i]));
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

int32_t ClampCoordinate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, -kDefinitionCoordinateLimit, kDefinitionCoordinateLimit));
}

int32_t FieldCoordinate(std::string_view line, int n) { return ClampCoordinate(FieldInt(line, n)); }

Rect CornersRect(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  // Corners are clamped before the subtraction, so a size stays within 32768 either way: left 10
  // and right 20000 give a width of 16374.
  const int32_t x = ClampCoordinate(left), y = ClampCoordinate(top);
  return {x, y, ClampCoordinate(right) - x, ClampCoordinate(bottom) - y};
}

Rect FieldCorners(std::string_view line, int n) {
  return CornersRect(FieldInt(line, n), FieldInt(line, n + 1), FieldInt(line, n + 2), FieldInt(line, n + 3));
}

std::string CleanDefinitionLine(std::string_view line, bool key_only) {
  std::string out(line);
  const size_t upper_end = key_only ? std::min(out.find_first_of(",:"), out.size()) : out.size();
  if (upper_end == out.size()) {
    SjisUpperInPlace(out);
  } else {
    out.replace(0, upper_end, SjisUpper(std::string_view(out).substr(0, upper_end)));
  }
  // Tabs go before the cuts, so two slashes with a tab between them also start a comment. Byte
  // searches suffice, since the second byte of a Shift-JIS character is never below 0x40.
  out.erase(std::remove(out.begin(), out.end(), '\t'), out.end());
  if (size_t cut = out.find(";;"); cut != std::string::npos) out.resize(cut);
  if (size_t cut = out.find("//"); cut != std::string::npos) out.resize(cut);
  return out;
}

std::vector<std::string> DefinitionLines(std::string_view text, bool keep_empty) {
  std::vector<std::string> out;
  for (const std::string& line : SplitSourceLines(text)) {
    if (line.empty()) {
      if (keep_empty) out.emplace_back();
      continue;
    }
    // Only a ";" in the first column drops the line; an indented one is kept as text.
    if (line[0] == ';') continue;
    std::string clean = CleanDefinitionLine(line);
    // A line that cleaning empties is dropped even with `keep_empty`, which covers source lines
    // that were empty to begin with.
    if (!clean.empty()) out.push_back(std::move(clean));
  }
  return out;
}

std::span<const std::string> DefinitionSection(std::span<const std::string> lines, std::string_view name) {
  std::string wanted = ":" + SjisUpper(name);
  for (size_t i = 0; i < lines.size(); ++i) {
    // The whole line must match, so trailing blanks prevent it, and the first of several equal
    // headings wins.
    if (SjisUpper(lines[i]) != wanted) continue;
    size_t end = i + 1;
    while (end < lines.size() && (lines[end].empty() || lines[end][0] != ':')) ++end;
    return lines.subspan(i + 1, end - i - 1);
  }
  return {};
}

}  // namespace tsu
