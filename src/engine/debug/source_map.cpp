// Source maps: writing, reading and look-ups.
#include "engine/debug/source_map.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "base/files.h"

namespace tsu {

namespace {
// Turns script source maps into text and back, and answers which script and line a place belongs
// to. Write emits a tab-separated text that Parse reads back line by line. LoadFolder parses the
// map files of a folder and joins their scripts under one root. The look-ups then work on that
// merged list, and LineAt depends on the growing offsets that Parse enforces.
constexpr std::string_view kMagic = "tsumugi source map 1";

// Cuts the first line off `text`, which moves past the newline; "a\r\nb" yields "a" and leaves
// "b". A last line without a newline is returned whole and empties `text`, which ends Parse's
// loop.
std::string_view NextLine(std::string_view& text) {
  const size_t eol = text.find('\n');
  std::string_view line = text.substr(0, eol);
  text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The digits must fill the whole of `s`: "12x", an empty string and a value too large for T are
// refused.
template <typename T>
bool ParseNumber(std::string_view s, T& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through intact.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view FileName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
}  // namespace

// Nothing is escaped: a script name must hold no tab, and no field a newline, or Parse would split
// the text elsewhere.
std::string SourceMap::Write() const {
  std::string out(kMagic);
  out += "\nroot\t" + root + "\n";
  for (const SourceMapScript& s : scripts) {
    out += "script\t" + s.name + "\t" + s.file + "\n";
    for (const auto& [offset, line] : s.lines) out += std::to_string(offset) + " " + std::to_string(line) + "\n";
  }
  return out;
}

std::optional<SourceMap> SourceMap::Parse(std::string_view text, std::string* error) {
  SourceMap map;
  int number = 1;
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(number) + ": " + why;
    return std::nullopt;
  };
  if (NextLine(text) != kMagic) return fail("not a source map (it begins with \"" + std::string(kMagic) + "\")");
  while (!text.empty()) {
    ++number;
    std::string_view line = NextLine(text);
    // Blank lines are skipped but still counted, so the line number in an error matches the text.
    if (line.empty()) continue;
    if (line.starts_with("root\t")) {
      map.root = std::string(line.substr(5));
    } else if (line.starts_with("script\t")) {
      line.remove_prefix(7);
      const size_t tab = line.find('\t');
      if (tab == std::string_view::npos || tab == 0 || tab + 1 == line.size()) {
        return fail("a script line needs a name and a file");
      }
      map.scripts.push_back({std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)), {}});
    } else {
      const size_t space = line.find(' ');
      uint32_t offset = 0;
      int source_line = 0;
      // The test for an empty script list comes first because back() below needs a script to add
      // the record to.
      if (map.scripts.empty() || space == std::string_view::npos || !ParseNumber(line.substr(0, space), offset) ||
          !ParseNumber(line.substr(space + 1), source_line) || source_line < 1) {
        return fail("expected \"OFFSET LINE\" after a script line");
      }
      auto& lines = map.scripts.back().lines;
      // Equal offsets are refused too; LineAt's binary search needs this order. A new script line
      // starts a fresh list, so its offsets may begin low again.
      if (!lines.empty() && lines.back().first >= offset) return fail("record offsets must grow");
      lines.emplace_back(offset, source_line);
    }
  }
  return map;
}

SourceMap SourceMap::LoadFolder(const std::filesystem::path& folder, std::vector<std::string>* problems) {
  SourceMap merged;
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() == kExtension) files.push_back(entry.path());
  }
  // Directory order is unspecified. Sorting fixes which file supplies the merged root and which
  // script comes first when a look-up could match several.
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    auto bytes = ReadFileBytes(path);
    std::string error = "cannot be read";
    std::optional<SourceMap> map;
    if (bytes) map = Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &error);
    if (!map) {
      if (problems) problems->push_back(path.filename().string() + ": " + error);
      continue;
    }
    if (merged.root.empty()) merged.root = map->root;
    // Files of another source tree keep their absolute place.
    for (SourceMapScript& s : map->scripts) {
      if (map->root != merged.root) s.file = map->root + "/" + s.file;
      merged.scripts.push_back(std::move(s));
    }
  }
  return merged;
}

// The comparison is exact, so the caller upper-cases the name first. The pointer refers into
// `scripts` and lasts only while that vector is unchanged.
const SourceMapScript* SourceMap::FindScript(std::string_view name_upper) const {
  for (const SourceMapScript& s : scripts) {
    if (s.name == name_upper) return &s;
  }
  return nullptr;
}

std::string SourceMap::AbsolutePath(const SourceMapScript& script) const {
  if (script.file.starts_with('/') || root.empty()) return script.file;
  return root + "/" + script.file;
}

// Runs from the strictest match to the loosest, with a full pass for each, so an exact path later
// in the list beats a partial match earlier.
const SourceMapScript* SourceMap::FindFile(std::string_view file) const {
  std::string wanted(file);
  std::replace(wanted.begin(), wanted.end(), '\\', '/');
  wanted = std::filesystem::path(wanted).lexically_normal().string();
  for (const SourceMapScript& s : scripts) {
    if (AbsolutePath(s) == wanted || s.file == wanted) return &s;
  }
  // The tree may have moved since the build: the recorded path at the end of the one asked.
  for (const SourceMapScript& s : scripts) {
    // For "/new/src/a.txt" and "src/a.txt" the character at 14 - 9 - 1 = 4 is '/', a match;
    // "/new/xsrc/a.txt" fails there. The size test keeps the index from going below zero.
    if (wanted.size() > s.file.size() && wanted.ends_with(s.file) && wanted[wanted.size() - s.file.size() - 1] == '/') {
      return &s;
    }
  }
  const SourceMapScript* found = nullptr;
  const std::string name = Lower(FileName(wanted));
  for (const SourceMapScript& s : scripts) {
    if (Lower(FileName(s.file)) != name) continue;
    if (found) return nullptr;  // two files of that name: the path must say which
    found = &s;
  }
  return found;
}

std::optional<int> SourceMap::LineAt(const SourceMapScript& script, uint32_t offset) {
  auto it = std::upper_bound(script.lines.begin(), script.lines.end(), offset,
                             [](uint32_t o, const std::pair<uint32_t, int>& e) { return o < e.first; });
  if (it == script.lines.begin()) return std::nullopt;
  return std::prev(it)->second;
}

}  // namespace tsu
