// Settings-store files: key paths to file names, INI lines, typed values.
#include "engine/config/settings_store.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/sjis.h"

namespace tsu {
namespace {

// Folds only ASCII a to z, whatever the locale, so bytes of 0x80 and above in UTF-8 names must
// match exactly. ValueNames folds the same way; the two have to agree on which names are equal.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Strips spaces and tabs only, at both ends; text made up entirely of them becomes empty.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Backslash escapes for the text of a line; `special` lists the characters that would
// end the field they stand in.
std::string Escape(std::string_view s, std::string_view special) {
  std::string out;
  for (char c : s) {
    // Unsigned, because with a signed char the bytes of UTF-8 text would be negative and pass the
    // test for control characters below.
    auto b = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      // Escaped line breaks keep a value on one line, which SplitLines relies on; a bare carriage
      // return at the end of a line would be dropped there.
      out += "\\r";
    } else if (b < 0x20 || b == 0x7F || special.find(c) != std::string_view::npos) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      // Always two hex digits, the count Unescape expects: a tab becomes \x09, and a quote listed
      // in `special` becomes \x22.
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// The inverse of Escape. Gives nullopt for a backslash at the end, an unknown escape or bad hex
// digits, so that a damaged field is rejected as a whole and not read in part.
std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    switch (s[i]) {
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      // Escape writes a quote as \x22; this shorter form is accepted as well.
      case '"':
        out += '"';
        break;
      case 'x': {
        unsigned v = 0;
        // `i` stands on the x, so both digits exist only when i + 3 is within the size.
        if (i + 3 > s.size()) return std::nullopt;
        auto r = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
        // from_chars stops at the first character that is not a hex digit, so \x4g ends one short
        // and is refused.
        if (r.ptr != s.data() + i + 3) return std::nullopt;
        out += static_cast<char>(v);
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

// Accepts LF and CRLF endings. A final line break adds no empty line: "a\n\nb\n" gives "a", "" and
// "b". WriteRaw can therefore end every line with a break without the file growing at each write.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// The section a line opens, or nullopt when it is not a section line.
std::optional<std::string> SectionOf(const std::string& line) {
  if (line.empty() || line[0] != '[') return std::nullopt;
  // The last bracket closes the section, so text after it is ignored.
  size_t close = line.rfind(']');
  if (close == std::string::npos || close == 0) return std::nullopt;
  return Unescape(std::string_view(line).substr(1, close - 1));
}

struct NameValue {
  std::string name;
  std::string value;
};

// Splits at the first equals sign, which is why Escape has to hide one inside a name. The name
// comes back unescaped, but the value stays encoded, since its quotes still tell a string from a
// number.
std::optional<NameValue> NameValueOf(const std::string& line) {
  if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') return std::nullopt;
  size_t eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  // Spaces around the name and the value are allowed for files edited by hand.
  auto name = Unescape(Trim(std::string_view(line).substr(0, eq)));
  if (!name) return std::nullopt;
  return NameValue{*name, std::string(Trim(std::string_view(line).substr(eq + 1)))};
}

// Makes one part of a key usable as a file name. The percent sign is escaped too, so that a part
// "a/b", written a%2Fb, cannot share a file with a part that is literally "a%2Fb".
std::string FileNameComponent(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '%' || b < 0x20) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// The whole text must be a decimal number: "12x", "+5" and empty text give nullopt. Parsing into
// 64 bits first lets 2147483648 reach the range check and be refused there.
std::optional<int> ParseInt(std::string_view s) {
  int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int>(v);
}

// The section and name of every value line, upper-cased.
std::set<std::string> ValueNames(std::string_view text) {
  std::set<std::string> names;
  std::string section;
  auto upper = [](std::string s) {
    for (char& c : s) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    return s;
  };
  for (const auto& line : SplitLines(text)) {
    if (auto s = SectionOf(line)) {
      section = upper(*s);
    } else if (auto nv = NameValueOf(line)) {
      // The section is part of the entry, so equal names in different sections stay apart, while a
      // repeated name in one section counts once.
      names.insert(section + "\n" + upper(nv->name));
    }
  }
  return names;
}

// Whether a temporary file is a whole write: a write only changes or adds one value, so a
// whole one ends its last line and holds every value the file holds.
bool WholeWrite(std::string_view temp, std::string_view file) {
  if (temp.empty() || temp.back() != '\n') return false;
  const std::set<std::string> written = ValueNames(temp);
  if (written.empty()) return false;
  // Only names are compared, because the interrupted write may have changed a value. With A and B
  // in the file, a temporary file holding only A is refused; one holding A, B and C passes.
  for (const std::string& name : ValueNames(file)) {
    if (!written.contains(name)) return false;
  }
  return true;
}

std::string_view TextOf(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

}  // namespace

// Settles a leftover temporary file: renames it over the settings file when it is whole and not
// older, otherwise deletes it. ReadRaw and WriteRaw call this before they open the file, so they
// see the recovered content.
void SettingsStore::RecoverOnce(const std::filesystem::path& file) const {
  namespace fs = std::filesystem;
  // Marked before any work, so each path is examined once per store, whatever the outcome.
  if (!checked_.insert(file).second) return;
  fs::path temp = file;
  temp += ".tmp";
  std::error_code ec;
  if (!fs::is_regular_file(temp, ec)) return;
  const std::optional<Bytes> written = ReadFileBytes(temp);
  const std::optional<Bytes> current = ReadFileBytes(file);
  // Equal times count as newer, and a missing settings file lets any whole temporary file be
  // taken.
  const bool newer = !current || fs::last_write_time(temp, ec) >= fs::last_write_time(file, ec);
  const bool whole = written && WholeWrite(TextOf(*written), current ? TextOf(*current) : std::string_view());
  const std::string name = temp.filename().string();
  std::string note, english;
  // operation_canceled only marks a rename that was not tried; the branches below test `whole &&
  // newer` again to tell that from a rename that failed, after which the temporary file is left in
  // place.
  const std::error_code taken =
      whole && newer ? RenameReplacing(temp, file) : std::make_error_code(std::errc::operation_canceled);
  if (!taken) {
    note = "設定ファイルの中断された書き込み " + name + " を完了しました";
    english = "took " + temp.string() + ", a settings write a kill stopped before its rename";
  } else if (whole && newer) {
    note = "設定ファイルの中断された書き込み " + name + " を使えませんでした: " + taken.message();
    english =
        "cannot take " + temp.string() + ", a settings write a kill stopped before its rename: " + taken.message();
  } else {
    RemoveFile(temp);
    note = "設定ファイルの中断された書き込み " + name + " を削除しました（" +
           (whole ? "元のファイルより古いです" : "不完全です") + "）";
    english = "removed " + temp.string() + (whole ? ", older than its file" : ", a settings write cut short");
  }
  std::fprintf(stderr, "tsumugi: %s\n", english.c_str());
  notes_.push_back(Sjis(note));
}

std::vector<std::string> SettingsStore::TakeRecoveryNotes() const {
  std::vector<std::string> notes = std::move(notes_);
  // A moved-from vector has no guaranteed content, so it is cleared; a second call then returns
  // nothing until another recovery adds a note.
  notes_.clear();
  return notes;
}

SettingsStore::SettingsStore(std::filesystem::path base) : base_(std::move(base)) {}

// An empty variable counts as unset. Without XDG_CONFIG_HOME, a HOME of /home/u gives
// /home/u/.config/tsumugi; without either, the path is relative to the current folder.
std::filesystem::path SettingsStore::DefaultBase() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return std::filesystem::path(xdg) / "tsumugi";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : ".") / ".config" / "tsumugi";
}

// Turns each part of a key into a folder and the last into an .ini file: Software\KEY becomes
// Software/KEY.ini under the base.
std::optional<std::filesystem::path> SettingsStore::FileOf(std::string_view key) const {
  std::vector<std::string> parts(1);
  for (const SjisChar& c : SjisChars(key)) {
    // The second byte of a Shift-JIS pair can be 0x5C, the backslash, so only a single-byte one
    // separates parts.
    if (!c.pair() && c.first() == '\\') {
      parts.emplace_back();
    } else {
      parts.back() += c.bytes;
    }
  }
  std::filesystem::path file = base_;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    // Refusing these parts keeps the path below the base; it also rejects an empty key and a
    // doubled, leading or trailing backslash.
    if (p.empty() || p == "." || p == "..") return std::nullopt;
    std::string name = FileNameComponent(SjisToUtf8(p));
    file /= i + 1 == parts.size() ? name + ".ini" : name;
  }
  return file;
}

// Returns the value still encoded, for ReadInt and ReadString to interpret. The first match wins,
// and a section may be spread over several headers of the same name.
std::optional<std::string> SettingsStore::ReadRaw(std::string_view key, std::string_view section,
                                                  std::string_view name) const {
  auto file = FileOf(key);
  if (!file) return std::nullopt;
  RecoverOnce(*file);
  auto bytes = ReadFileBytes(*file);
  if (!bytes) return std::nullopt;
  const std::string want_section = SjisToUtf8(section);
  const std::string want_name = SjisToUtf8(name);
  bool in_section = false;
  for (const auto& line : SplitLines(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
    if (auto s = SectionOf(line)) {
      in_section = SameIgnoringCase(*s, want_section);
      continue;
    }
    if (!in_section) continue;
    auto nv = NameValueOf(line);
    if (nv && SameIgnoringCase(nv->name, want_name)) return nv->value;
  }
  return std::nullopt;
}

// Rewrites the file with one value changed or added and the other lines kept in order, comments
// included. It replaces the first match, the same one ReadRaw finds.
bool SettingsStore::WriteRaw(std::string_view key, std::string_view section, std::string_view name,
                             const std::string& encoded) const {
  auto file = FileOf(key);
  if (!file) return false;
  RecoverOnce(*file);
  const std::string want_section = SjisToUtf8(section);
  const std::string want_name = SjisToUtf8(name);
  // In a name, these characters would end it, turn the line into a comment or section, or be
  // trimmed away when read: "a=b" is stored as a\x3Db.
  const std::string new_line = Escape(want_name, "=[;# \t") + "=" + encoded;

  std::vector<std::string> lines;
  if (auto bytes = ReadFileBytes(*file)) {
    lines = SplitLines(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  }
  bool in_section = false;
  std::optional<size_t> section_end;  // the line after the last of the wanted section
  bool done = false;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    if (auto s = SectionOf(lines[i])) {
      in_section = SameIgnoringCase(*s, want_section);
      if (in_section) section_end = i + 1;
      continue;
    }
    if (!in_section) continue;
    // Blank lines do not move the end, so a new value lands before the gap: for "[A]", "x=1", "",
    // "[B]" the index is 2, right after x=1.
    if (!lines[i].empty()) section_end = i + 1;
    auto nv = NameValueOf(lines[i]);
    if (nv && SameIgnoringCase(nv->name, want_name)) {
      if (lines[i] == new_line) return true;  // already so: the file is left alone
      lines[i] = new_line;
      done = true;
    }
  }
  if (!done && section_end) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*section_end), new_line);
  } else if (!done) {
    // A blank line sets the new section apart, unless the file is empty or already ends with one.
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back("[" + Escape(want_section, "]") + "]");
    lines.push_back(new_line);
  }
  std::string text;
  // Every line gets its break, the last one too; WholeWrite takes a missing final break as a sign
  // of a cut write.
  for (const auto& line : lines) text += line + "\n";
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);
  return WriteFileAtomic(*file, text);
}

// The fallback covers a missing value as well as one that is not a plain integer in range, such as
// a quoted string.
int SettingsStore::ReadInt(std::string_view key, std::string_view section, std::string_view name, int fallback) const {
  auto raw = ReadRaw(key, section, name);
  if (!raw) return fallback;
  return ParseInt(*raw).value_or(fallback);
}

std::string SettingsStore::ReadString(std::string_view key, std::string_view section, std::string_view name,
                                      std::string_view fallback) const {
  auto raw = ReadRaw(key, section, name);
  // A string is written quoted; anything else is another type and reads as the default.
  if (!raw || raw->size() < 2 || raw->front() != '"' || raw->back() != '"') return std::string(fallback);
  auto utf8 = Unescape(std::string_view(*raw).substr(1, raw->size() - 2));
  if (!utf8) return std::string(fallback);
  auto sjis = Utf8ToSjis(*utf8);
  // Text with no Shift-JIS form also reads as the fallback.
  return sjis ? *sjis : std::string(fallback);
}

// Written without quotes, which is what makes ReadString treat it as another type.
bool SettingsStore::WriteInt(std::string_view key, std::string_view section, std::string_view name, int value) const {
  return WriteRaw(key, section, name, std::to_string(value));
}

// The outer quotes mark the type and protect leading and trailing blanks from Trim.
bool SettingsStore::WriteString(std::string_view key, std::string_view section, std::string_view name,
                                std::string_view value) const {
  return WriteRaw(key, section, name, "\"" + Escape(SjisToUtf8(value), "\"") + "\"");
}

}  // namespace tsu
