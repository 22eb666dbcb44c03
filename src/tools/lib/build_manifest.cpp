// The rules of a title build: the manifest's text form and the defaults by folder name.
#include "tools/lib/build_manifest.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

namespace tsu::tool {
namespace {

// Read in both directions: ParseManifest looks up the kind by its word and BuildKindName the word
// by its kind. A new kind needs a row here, a larger array size, and a mention in the "unknown
// kind" message, which spells the list out by hand.
constexpr std::array<std::pair<std::string_view, BuildKind>, 9> kKinds = {{
    {"none", BuildKind::kNone},
    {"config", BuildKind::kConfig},
    {"scripts", BuildKind::kScripts},
    {"pictures", BuildKind::kPictures},
    {"jpeg", BuildKind::kJpeg},
    {"kit", BuildKind::kKit},
    {"bgm", BuildKind::kBgm},
    {"music", BuildKind::kMusic},
    {"movies", BuildKind::kMovies},
}};

// Splits at spaces and tabs. A '#' starts a comment only at the beginning of a word: "a.tal kit
// x#1 # note" gives "a.tal", "kit" and "x#1". There is no quoting, so a source path with a space
// can only come from a variable, whose value is put in after the split.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] == '#') break;
    size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    words.emplace_back(line.substr(i, end - i));
    i = end;
  }
  return words;
}

// ${NAME} replaced by its value; nullopt (with `error`) for a name not given.
std::optional<std::string> Expand(const std::string& word, const std::map<std::string, std::string>& variables,
                                  std::string* error) {
  // With A set to "src", "${A}/x" is handled as follows: the name is the one character between
  // "${" and "}", its value is added, i moves to 4, and the rest "/x" is added after the loop.
  std::string out;
  size_t i = 0;
  while (i < word.size()) {
    size_t open = word.find("${", i);
    if (open == std::string::npos) break;
    size_t close = word.find('}', open);
    if (close == std::string::npos) {
      *error = "'" + word + "' has a ${ without its }";
      return std::nullopt;
    }
    out.append(word, i, open - i);
    std::string name = word.substr(open + 2, close - open - 2);
    auto it = variables.find(name);
    if (it == variables.end()) {
      *error = "${" + name + "} is not set (give --set " + name + "=VALUE)";
      return std::nullopt;
    }
    // The value goes straight to the output and is not scanned again, so a "${" inside a value
    // stays as it is.
    out += it->second;
    i = close + 1;
  }
  out.append(word, i);
  return out;
}

// The name must be a plain one, so that an output cannot land outside the title folder or in a
// subfolder. Names that start with a dot are refused altogether.
bool IsTitleFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && !name.starts_with(".");
}

}  // namespace

std::string_view BuildKindName(BuildKind kind) {
  for (const auto& [name, k] : kKinds) {
    if (k == kind) return name;
  }
  // Returned for a value that has no row in kKinds.
  return "?";
}

// Turns each line into a rule or into one error. A bad line is dropped and reading goes on, so one
// pass names the bad lines together; the result may hold both rules and errors, and a caller has
// to look at both.
ManifestResult ParseManifest(std::string_view text, const std::map<std::string, std::string>& variables) {
  ManifestResult result;
  // A UTF-8 byte order mark would otherwise become part of the first output name.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int number = 0;
  std::map<std::string, int> outputs;  // upper-cased output name to its line
  while (!text.empty()) {
    // Counted before blank and comment lines are skipped, so the numbers in messages match those
    // of an editor.
    ++number;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Files with CRLF line ends leave a '\r' here, which Words would take as part of the last
    // word.
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    auto fail = [&](const std::string& message) {
      result.errors.push_back("line " + std::to_string(number) + ": " + message);
    };
    if (words.size() < 2) {
      fail("a rule is OUTPUT KIND SOURCE..., not '" + std::string(line) + "'");
      continue;
    }
    BuildRule rule;
    rule.output = words[0];
    rule.line = number;
    if (!IsTitleFileName(rule.output)) {
      fail("'" + rule.output + "' is not a file name of the title folder");
      continue;
    }
    bool known = false;
    for (const auto& [name, kind] : kKinds) {
      if (words[1] == name) {
        rule.kind = kind;
        known = true;
      }
    }
    if (!known) {
      fail("unknown kind '" + words[1] + "' (config, scripts, pictures, jpeg, kit, bgm, music, movies or none)");
      continue;
    }
    bool ok = true;
    // Stops at the first bad word, so that a line gives a single error. The kind is already known,
    // which the two option checks rely on.
    for (size_t i = 2; i < words.size() && ok; ++i) {
      const std::string& w = words[i];
      std::string error;
      // Options are recognised before variables are replaced, so "scale=${S}" is not expanded and
      // fails as a number.
      if (w.starts_with("scale=")) {
        const char* first = w.data() + 6;
        auto [ptr, ec] = std::from_chars(first, w.data() + w.size(), rule.scale);
        // The ptr test refuses trailing characters, as in "5x", and the range test a readable
        // number such as 300. The same error covers a valid number on a rule of another kind.
        if (ec != std::errc() || ptr != w.data() + w.size() || rule.scale < 1 || rule.scale > 255 ||
            rule.kind != BuildKind::kBgm) {
          fail("scale= takes a number from 1 to 255, on a bgm rule only");
          ok = false;
        }
      } else if (w.starts_with("quality=")) {
        const char* first = w.data() + 8;
        auto [ptr, ec] = std::from_chars(first, w.data() + w.size(), rule.quality);
        if (ec != std::errc() || ptr != w.data() + w.size() || rule.quality < -1 || rule.quality > 10 ||
            (rule.kind != BuildKind::kKit && rule.kind != BuildKind::kMusic)) {
          fail("quality= takes a number from -1 to 10, on a kit or music rule only");
          ok = false;
        }
      } else if (auto source = Expand(w, variables, &error)) {
        rule.sources.push_back(std::move(*source));
      } else {
        fail(error);
        ok = false;
      }
    }
    if (!ok) continue;
    // A none rule may stand without sources; the other kinds need at least one.
    if (rule.kind != BuildKind::kNone && rule.sources.empty()) {
      fail(rule.output + " has no source");
      continue;
    }
    if (rule.kind == BuildKind::kConfig && rule.sources.size() != 1) {
      fail("a config rule takes one text file");
      continue;
    }
    std::string upper = rule.output;
    // Only ASCII letters are changed, by their fixed distance of 32: 'a' (97) becomes 'A' (65).
    // Outputs that differ only in such case, like tl_scr.tal and TL_SCR.TAL, thus count as the
    // same file.
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // Only a line that passed the checks above claims its name, so a faulty line does not block a
    // later correct one. When the name is taken, emplace leaves the earlier line number in place
    // for the message.
    if (auto [it, fresh] = outputs.emplace(upper, number); !fresh) {
      fail(rule.output + " is already made by line " + std::to_string(it->second));
      continue;
    }
    result.rules.push_back(std::move(rule));
  }
  return result;
}

// The rules are built directly instead of being parsed, so no line number is set on them. The
// music folder feeds two outputs: its .wav files go to tl_bgm.tal and its .ogg files to
// tl_ogm.tal.
std::vector<BuildRule> DefaultRules() {
  auto rule = [](std::string output, BuildKind kind, std::vector<std::string> sources) {
    BuildRule r;
    r.output = std::move(output);
    r.kind = kind;
    r.sources = std::move(sources);
    return r;
  };
  return {
      rule("_CONFIG.TAL", BuildKind::kConfig, {"config.txt"}), rule("tl_scr.tal", BuildKind::kScripts, {"scripts"}),
      rule("tl_gra.tal", BuildKind::kPictures, {"pictures"}),  rule("tl_jpg.tal", BuildKind::kJpeg, {"jpeg"}),
      rule("tl_pg.tal", BuildKind::kKit, {"loose"}),           rule("tl_cv.TAL", BuildKind::kKit, {"voices"}),
      rule("tl_se.TAL", BuildKind::kKit, {"effects"}),         rule("tl_bgm.tal", BuildKind::kBgm, {"music/*.wav"}),
      rule("tl_ogm.tal", BuildKind::kMusic, {"music/*.ogg"}),  rule("tl_anim.tal", BuildKind::kMovies, {"movies"}),
  };
}

// Takes the number out of an entry name that is already upper-cased: "BGM07" gives 7 and "M12"
// gives 12, while "bgm07", "M" and "M1A" give nothing.
std::optional<int> MusicNumber(std::string_view upper) {
  const size_t digits = upper.starts_with("BGM") ? 3 : upper.starts_with("M") ? 1 : 0;
  // At most five digits are let through, so n cannot exceed 99999 and the sum below cannot
  // overflow an int.
  if (digits == 0 || upper.size() == digits || upper.size() > digits + 5) return std::nullopt;
  int n = 0;
  for (char c : upper.substr(digits)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  // MUSIC 0 stops the music, and the operand is a 16-bit number.
  if (n < 1 || n > 32767) return std::nullopt;
  return n;
}

// Numbers below ten are padded to two digits and longer ones are kept whole: 7 gives "M07" for
// kBgm and "BGM07" for any other kind, 120 gives "BGM120". MusicNumber reads both forms back.
std::string MusicEntryName(BuildKind kind, int n) {
  char name[16];
  std::snprintf(name, sizeof name, kind == BuildKind::kBgm ? "M%02d" : "BGM%02d", n);
  return name;
}

// Matches the whole name, ignoring the case of ASCII letters. A '*' tries every possible length,
// including none: for "*.wav" and "A.WAV" it succeeds once it has taken the "A". A '?' takes
// exactly one byte, so a character of several bytes needs several of them. Neither treats '/'
// specially.
bool MatchSourcePattern(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*') {
    for (size_t i = 0; i <= name.size(); ++i) {
      if (MatchSourcePattern(pattern.substr(1), name.substr(i))) return true;
    }
    return false;
  }
  if (name.empty()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  if (pattern[0] != '?' && lower(pattern[0]) != lower(name[0])) return false;
  return MatchSourcePattern(pattern.substr(1), name.substr(1));
}

// The extensions are in lower case with their dot, so a name has to be lowered before it is
// compared. The views point at string literals and stay valid after the return. The kinds without
// a case, such as kit, give an empty list.
std::vector<std::string_view> FolderExtensions(BuildKind kind) {
  switch (kind) {
    case BuildKind::kScripts:
      return {".s"};
    case BuildKind::kPictures:
      return {".png", ".bmp", ".jpg", ".jpeg"};
    case BuildKind::kJpeg:
      return {".jpg", ".jpeg"};
    case BuildKind::kBgm:
      return {".wav"};
    case BuildKind::kMusic:
      return {".ogg", ".wav"};
    case BuildKind::kMovies:
      return {".mpg", ".mpeg"};
    default:
      return {};
  }
}

}  // namespace tsu::tool
