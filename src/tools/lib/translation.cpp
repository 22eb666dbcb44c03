/*
 * Finds the texts a player sees in script sources and in the configuration's caption, and carries
 * them to a gettext catalogue and back into a copy of the source tree. Sources read by
 * ReadTreeScripts or ReadTitleScripts go through ExtractTexts, whose entries WriteTemplate writes
 * out. On the way back ReadCatalogue feeds ParseCatalogue, and ApplyCatalogue extracts the same
 * sources again, joining entries to translations by "file:line" and replacing bytes at the
 * recorded offsets. Extraction and RefuseTranslation must therefore agree on how a line is read.
 * Calls into gettext need g_session set first, since its handlers report through it.
 */
#include "tools/lib/translation.h"

#include <gettext-po.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "base/sjis.h"
#include "formats/config_record.h"
#include "formats/config_text.h"
#include "tools/lib/build_manifest.h"
#include "tools/lib/decompile.h"
#include "tools/lib/script_compile.h"

// libgettextpo keeps a few bytes of every message it reads or writes after po_file_free
// (and what a refused file held); the leak checker is told that they are the library's.
// GCC says it builds with AddressSanitizer by a macro, clang (the fuzzers') by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define TSU_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TSU_LEAK_CHECKED 1
#endif
#endif
#ifdef TSU_LEAK_CHECKED
// LeakSanitizer looks this function up by its exact name when it starts, so it needs C linkage and
// must stay outside the namespaces.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgettextpo.so\n"; }
#endif

namespace tsu::tool {
namespace {

// Lines are split from behind these three bytes, but offsets still count them, so an entry's start
// fits the unstripped source.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kYen = "\xEF\xBF\xA5";           // ￥, the full-width "no wait" mark
constexpr std::string_view kCircle = "\xE2\x97\x8F";        // ●, written for "<"
constexpr std::string_view kBracket = "\xE3\x80\x90";       // 【, a name in bracket mode
constexpr std::string_view kCloseBracket = "\xE3\x80\x91";  // 】

// Changes a to z and leaves the bytes of multi-byte UTF-8 characters alone, since those are all
// 0x80 or above. The length stays the same, so positions found in the result fit the input too.
std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A source's lines: where each starts and how long it is without its line break.
struct Line {
  // A byte offset into the whole source, not into what follows the byte order mark.
  size_t start = 0;
  size_t length = 0;
};

// Takes "\r\n", "\n" and a lone "\r" as one break each. Empty lines are kept, so index + 1 is the
// line number, while a break at the very end adds no further line: "a\r\nb\n" gives {0,1} and
// {3,1}.
std::vector<Line> SplitLines(std::string_view text, size_t from) {
  std::vector<Line> lines;
  size_t pos = from;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    lines.push_back({pos, end - pos});
    // Steps onto the "\n" of a pair; otherwise it would count as an empty line and shift the
    // numbers of all that follow.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    pos = end + 1;
  }
  return lines;
}

// The whole line must match, in capitals: an indented marker or one with a comment behind it does
// not count.
bool IsRuleMarker(std::string_view line) {
  static const std::set<std::string_view> kMarkers = {"#RULE_SPR", "#RULE_BG",      "#RULE_SPR2",   "#RULE_BG2",
                                                      "#RULE_ETC", "#RULE_MAP_OLD", "#RULE_VIEWER", "#RULE_DIC"};
  return kMarkers.count(line) != 0;
}

// Where a line is cut by ";;" or "//" found from `from` on.
size_t CutAt(std::string_view line, size_t from) {
  // Without a mark the cut is the line's length, so callers can pass the result to substr
  // unchecked. With both marks the earlier wins: "Hi//x;;y" from 1 has them at 5 and 2 and is cut
  // at 2.
  size_t cut = line.size();
  for (std::string_view mark : {";;", "//"}) {
    const size_t at = line.find(mark, from);
    if (at != std::string_view::npos) cut = std::min(cut, at);
  }
  return cut;
}

// Both the ASCII and the full-width spelling count, and nothing may follow the digit: "$1"
// matches, "$10" does not.
bool IsPlayerName(std::string_view rest) {
  static const std::set<std::string_view> kNames = {"$0", "$1", "$2", "$3", "＄０", "＄１", "＄２", "＄３"};
  return kNames.count(rest) != 0;
}

// The two marks differ in length, one byte for the backslash and three for the full-width yen,
// which matters to whoever strips them.
bool EndsWithNoWait(std::string_view text) { return text.ends_with('\\') || text.ends_with(kYen); }

// The tags of a message text in order, as compared between an original and its
// translation: whole for those that act, by keyword for those that hold text (ruby, name).
std::vector<std::string> TagSignature(std::string_view text) {
  // "Hi [wait 5][name Bob]" gives "[WAIT 5]" and "[NAME]": the wait's number must survive
  // translation, the name's text may change. Case is ignored by raising the tag first.
  std::vector<std::string> tags;
  size_t pos = 0;
  while ((pos = text.find('[', pos)) != std::string_view::npos) {
    const size_t close = text.find(']', pos);
    if (close == std::string_view::npos) {
      // An unclosed bracket ends the scan but still leaves its own mark, so a translation that
      // loses or adds one compares as different.
      tags.push_back("[");
      break;
    }
    std::string tag = UpperAscii(text.substr(pos + 1, close - pos - 1));
    const std::string keyword = tag.substr(0, tag.find(' '));
    if (tag.starts_with('~')) tag = "~";
    if (keyword == "NAME") tag = "NAME";
    tags.push_back("[" + tag + "]");
    pos = close + 1;
  }
  return tags;
}

std::string JoinTags(const std::vector<std::string>& tags) {
  if (tags.empty()) return "none";
  std::string out;
  for (const std::string& t : tags) out += t;
  return out;
}

// The first character of `utf8` Shift-JIS has no form for (or that is not UTF-8).
std::optional<std::string> FirstUnconvertible(std::string_view utf8) {
  // Walks character by character, taking the length from the lead byte, because converting the
  // whole text at once would not tell which character failed. A character cut off at the end gives
  // a shorter piece, as substr stops there.
  size_t pos = 0;
  while (pos < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[pos]);
    const size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    const std::string_view c = utf8.substr(pos, n);
    if (!Utf8ToSjis(c)) return std::string(c);
    pos += n;
  }
  return std::nullopt;
}

}  // namespace

// These words end up in the template's comments for the translator.
std::string_view TextKindName(TextKind kind) {
  switch (kind) {
    case TextKind::kMessage:
      return "message";
    case TextKind::kSpeaker:
      return "speaker";
    case TextKind::kOption:
      return "option";
    case TextKind::kSystem:
      return "system message";
    case TextKind::kCaption:
      return "caption";
  }
  return "";
}

// The key that joins a template's entry to its text when the catalogue is applied. A source line
// yields at most one entry, so it is unique within a file. It shifts when lines are inserted
// above, which is why ApplyCatalogue also compares the text itself.
std::string EntryContext(const TextEntry& entry) { return entry.file + ":" + std::to_string(entry.line); }

// Reads one script line by line, carrying the speaker, the page and the open blocks from line to
// line. A line's first character decides its kind, much as the compiler reads it. Each entry holds
// the byte offset of its text within `utf8`, which ApplyCatalogue relies on to replace exactly
// that text. Any change in which lines count as text also changes what existing catalogues match.
std::vector<TextEntry> ExtractTexts(const std::string& file, std::string_view utf8, int name_bracket_mode) {
  std::vector<TextEntry> entries;
  const size_t from = utf8.starts_with(kBom) ? kBom.size() : 0;
  const std::string stem = UpperAscii(fs::path(file).stem().string());
  const bool system_messages = stem == "_SYS_MES";
  if (stem == "_DEF") return entries;  // definitions: names for the compiler, never shown
  // Once a rule marker is seen this stays set, so the rest of the file is read as rule lines and
  // no longer as script.
  bool rule_mode = false;
  std::string speaker;
  int page = 1;
  int pending_header = 0;    // the line before was a choice header: 1 shown, 2 not shown
  std::vector<bool> blocks;  // the open blocks, true for the options of @SWITCH and @CJMP
  const std::vector<Line> lines = SplitLines(utf8, from);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view raw = utf8.substr(lines[i].start, lines[i].length);
    // Empty texts are dropped here, so callers need not check. The speaker is recorded for
    // messages alone; the page is the one current at the call, so it must be advanced after
    // adding.
    auto add = [&](TextKind kind, size_t start, std::string_view text, bool bracket = false) {
      if (text.empty()) return;
      entries.push_back({file, static_cast<int>(i + 1), kind, std::string(text),
                         kind == TextKind::kMessage ? speaker : "", page, lines[i].start + start, bracket});
    };
    if (IsRuleMarker(raw)) {
      rule_mode = true;
      continue;
    }
    // In rule mode just the system message file holds shown text; other files' rule lines are
    // passed over.
    if (rule_mode) {
      // "KEY,text": the text after the first comma, up to a comment.
      if (!system_messages || raw.empty() || raw.starts_with(';') || raw.starts_with('#')) continue;
      const size_t comma = raw.find(',');
      if (comma == std::string_view::npos) continue;
      // The search for a comment starts behind the comma, and the cut is a position in the whole
      // line, hence the subtraction: "K,Hi//x" has its comma at 1 and its cut at 4, leaving two
      // bytes, "Hi".
      add(TextKind::kSystem, comma + 1, raw.substr(comma + 1, CutAt(raw, comma + 1) - comma - 1));
      continue;
    }
    // Indentation is a run of spaces and then a run of tabs; a space behind a tab stays part of
    // the line.
    size_t start = raw.find_first_not_of(' ');
    if (start == std::string_view::npos) continue;
    start = raw.find_first_not_of('\t', start);
    if (start == std::string_view::npos) continue;
    std::string_view line = raw.substr(start);
    if (line.starts_with("//")) continue;
    // Searching from 1 leaves at least one byte, so line[0] exists further down. A line that
    // starts with ";;" is thus not emptied here but falls to the ';' case.
    line = line.substr(0, CutAt(line, 1));
    // Options of @SWITCH and @CJMP are never shown: their blocks are told apart.
    const int header = pending_header;
    // The header holds for the next line that gets this far. Blank lines and "//" lines leave the
    // loop earlier, so they may stand between a header and its "{".
    pending_header = 0;
    // The innermost block alone decides: a plain block inside an @SWITCH block shows its options
    // again.
    const bool hidden_options = !blocks.empty() && blocks.back();
    // An option, written with "<" or "●": "(condition)" may come first.
    const size_t mark = line.starts_with('<') ? 1 : line.starts_with(kCircle) ? kCircle.size() : 0;
    if (mark != 0) {
      std::string_view rest = line.substr(mark);
      // Follows `rest` through the source so the entry's offset skips the mark and the condition.
      // In "<(x)Go" the mark is 1 byte and the condition 3, so the text starts at 4.
      size_t text_at = start + mark;
      if (rest.starts_with('(')) {
        const size_t close = rest.find(')');
        // A condition that is never closed leaves no text to tell apart from it, so the line
        // yields no entry.
        if (close == std::string_view::npos) continue;
        text_at += close + 1;
        rest = rest.substr(close + 1);
      }
      // CANCEL, in any letter case, is a keyword and not a text; RefuseTranslation keeps a
      // translation from turning into it.
      if (UpperAscii(rest) != "CANCEL" && !hidden_options) add(TextKind::kOption, text_at, rest);
      continue;
    }
    // With any other mode such a line falls through to the switch and is taken as a message.
    if (line.starts_with(kBracket) && (name_bracket_mode == 1 || name_bracket_mode == 2)) {
      // The compiler reads the line as ">name": the name inside the brackets, or the line.
      std::string_view name = line;
      size_t name_at = start;
      // For "【Ken】" mode 1 gives "Ken", three bytes into the line, while mode 2 gives the whole
      // line with its brackets. Without a closing bracket, mode 1 takes all that follows the
      // opening one.
      if (name_bracket_mode == 1) {
        name = line.substr(kBracket.size());
        name = name.substr(0, name.find(kCloseBracket));
        name_at += kBracket.size();
      }
      // The entry is marked as bracketed so that RefuseTranslation can check that the line still
      // reads as a name afterwards. A player name gives no entry but still becomes the speaker.
      if (!IsPlayerName(name)) add(TextKind::kSpeaker, name_at, name, true);
      speaker = std::string(name);
      continue;
    }
    switch (line[0]) {
      case '@':
      case '*': {
        // Matches by prefix, so arguments may follow the command directly. Options under @SWITCH
        // and @CJMP are hidden; those under @SELECT and @CLICKMAP are shown.
        const std::string upper = UpperAscii(line.substr(1));
        pending_header = upper.starts_with("SWITCH") || upper.starts_with("CJMP")       ? 2
                         : upper.starts_with("SELECT") || upper.starts_with("CLICKMAP") ? 1
                                                                                        : 0;
        continue;
      }
      case '{':
        // Every block is pushed, plain ones as false, so that each "}" takes off the one it
        // closes.
        blocks.push_back(header == 2);
        continue;
      case '}':
        // A "}" without an open block is ignored; pop_back on an empty vector would be undefined.
        if (!blocks.empty()) blocks.pop_back();
        continue;
      case '!':
      case '#':
      case '/':
      case ';':
      case ':':
      case '=':
        continue;
      // A line beginning with a backslash ends the page without text of its own, so the next
      // message has no speaker until one is named.
      case '\\':
        ++page;
        speaker.clear();
        continue;
      case '>': {
        const std::string_view rest = line.substr(1);
        // The player's name is filled in at run time, so it is noted as speaker but not offered
        // for translation.
        if (IsPlayerName(rest)) {
          speaker = std::string(rest);
          continue;
        }
        add(TextKind::kSpeaker, start + 1, rest);
        speaker = std::string(rest);
        continue;
      }
      default:
        break;
    }
    // The mark is left out of the entry and so stays in the source when the text is replaced.
    // "Hi\" gives "Hi" and keeps page and speaker; a following "there" is on the same page, and
    // after it the page goes up.
    const bool no_wait = EndsWithNoWait(line);
    const std::string_view text = line.substr(0, line.size() - (line.ends_with('\\') ? 1 : no_wait ? kYen.size() : 0));
    add(TextKind::kMessage, start, text);
    if (!no_wait) {
      ++page;
      speaker.clear();
    }
  }
  return entries;
}

namespace {

// The build rules of a tree: its manifest's, then the default rules it does not replace.
std::optional<std::vector<BuildRule>> TreeRules(const fs::path& tree, const Variables& variables, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(tree, ec)) {
    *error = tree.string() + " is not a folder";
    return std::nullopt;
  }
  std::vector<BuildRule> rules;
  const fs::path manifest = tree / "manifest.txt";
  if (fs::exists(manifest, ec)) {
    auto text = ReadFileBytes(manifest);
    if (!text) {
      *error = "cannot read " + manifest.string();
      return std::nullopt;
    }
    ManifestResult parsed =
        ParseManifest(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), variables);
    // Of several manifest errors the first is reported.
    if (!parsed.errors.empty()) {
      *error = manifest.string() + ": " + parsed.errors.front();
      return std::nullopt;
    }
    rules = std::move(parsed.rules);
  }
  for (BuildRule& d : DefaultRules()) {
    // Outputs are compared without regard to ASCII case, so a manifest rule that spells an output
    // differently still replaces the default one.
    const bool named = std::any_of(rules.begin(), rules.end(),
                                   [&](const BuildRule& r) { return UpperAscii(r.output) == UpperAscii(d.output); });
    if (!named) rules.push_back(std::move(d));
  }
  return rules;
}

}  // namespace

std::optional<std::vector<TreeScript>> ReadTitleScripts(const fs::path& title, int* name_bracket_mode,
                                                        std::string* error) {
  ScriptInputs in;
  std::string config_path;
  if (!AddTitleScripts(title, in, &config_path)) {
    *error = in.errors.back();
    return std::nullopt;
  }
  CompileOptions options;
  if (!config_path.empty()) {
    auto read = ReadCompileOptions(config_path);
    if (!read) {
      *error = "cannot read " + config_path;
      return std::nullopt;
    }
    options = *read;
  }
  *name_bracket_mode = options.name_bracket_mode;
  const ScopedUtf8Text encoding(options.utf8_text);  // a Unicode title's sources stay UTF-8
  DecompileOutcome outcome = DecompileScripts(in.scripts, options, true);
  std::vector<std::string> errors = std::move(in.errors);
  errors.insert(errors.end(), outcome.errors.begin(), outcome.errors.end());
  std::vector<TreeScript> scripts;
  for (const DecompiledScript& script : outcome.scripts) {
    auto file = SourceFileName(script.name);
    size_t bad = 0;
    // Skipped when the name is unusable, so the checks below report the name first. On failure
    // `bad` is shown as the line number.
    auto utf8 = file ? SjisToUtf8Exact(script.source, &bad) : std::nullopt;
    if (!file) {
      errors.push_back("the script name \"" + SjisToUtf8(script.name) + "\" cannot be a file name");
    } else if (!utf8) {
      errors.push_back(*file + "(" + std::to_string(bad) + "): the line holds bytes UTF-8 cannot carry");
    } else {
      // The file is named as it would stand in a source tree, "scripts/NAME", while the path
      // points into the title folder itself.
      scripts.push_back({"scripts/" + *file, title / *file, std::move(*utf8)});
    }
  }
  if (!errors.empty()) {
    *error = title.string() + ": " + std::to_string(errors.size()) + " script" + (errors.size() == 1 ? "" : "s") +
             " did not decompile, so their texts would be missing:";
    for (const std::string& e : errors) *error += "\n  " + e;
    return std::nullopt;
  }
  return scripts;
}

// Builds the configuration in memory and reads the one byte of this field from the record. Every
// failure gives 0, which makes ExtractTexts take bracket lines as messages; the cause is not
// reported here. The first configuration rule with exactly one source decides.
int TreeNameBracketMode(const fs::path& tree, const Variables& variables) {
  std::string error;
  auto rules = TreeRules(tree, variables, &error);
  if (!rules) return 0;
  for (const BuildRule& r : *rules) {
    if (r.kind != BuildKind::kConfig || r.sources.size() != 1) continue;
    auto bytes = ReadFileBytes(tree / r.sources.front());
    if (!bytes) return 0;
    const ConfigBuildResult built =
        BuildConfigRecord(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    const ConfigField* field = FindConfigField("name_bracket_mode");
    // The offset is checked against the record's real size, so a record too short for the field
    // gives 0 instead of a read past its end.
    if (!built.ok() || field == nullptr || field->offset >= built.record.size()) return 0;
    return built.record[field->offset];
  }
  return 0;
}

// Finds `window_caption = "..."` lines without parsing the rest. In `window_caption = "Tea"` the
// "=" is at 15 and the quotes at 17 and 21, so the entry is the 3 bytes from 18.
std::vector<TextEntry> ExtractConfigTexts(const std::string& file, std::string_view utf8) {
  static constexpr std::string_view kKey = "window_caption";
  std::vector<TextEntry> entries;
  const std::vector<Line> lines = SplitLines(utf8, utf8.starts_with(kBom) ? kBom.size() : 0);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = utf8.substr(lines[i].start, lines[i].length);
    const size_t key = line.find_first_not_of(" \t");
    if (key == std::string_view::npos || line.substr(key, kKey.size()) != kKey) continue;
    const size_t eq = line.find_first_not_of(" \t", key + kKey.size());
    // Also turns away longer keys that merely begin with the same letters, since something other
    // than "=" follows there.
    if (eq == std::string_view::npos || line[eq] != '=') continue;
    const size_t open = line.find_first_not_of(" \t", eq + 1);
    if (open == std::string_view::npos || line[open] != '"') continue;
    size_t close = open + 1;
    while (close < line.size() && line[close] != '"') close += line[close] == '\\' ? 2 : 1;
    // A backslash skips two bytes, so an escaped quote does not end the caption and `close` can
    // land past the line's end, hence ">=". Unclosed and empty captions give no entry.
    if (close >= line.size() || close == open + 1) continue;
    // Escapes stay as written in the source. Page 0 stands for no page, and WriteTemplate leaves
    // it out.
    entries.push_back({file, static_cast<int>(i + 1), TextKind::kCaption,
                       std::string(line.substr(open + 1, close - open - 1)), "", 0, lines[i].start + open + 1});
  }
  return entries;
}

// Returns the configuration source as raw bytes, so offsets from ExtractConfigTexts fit the file.
// Having no such file and failing to read it look the same to the caller, which then goes on
// without a caption.
std::optional<TreeScript> ReadTreeConfig(const fs::path& tree, const Variables& variables) {
  std::string error;
  auto rules = TreeRules(tree, variables, &error);
  if (!rules) return std::nullopt;
  for (const BuildRule& r : *rules) {
    if (r.kind != BuildKind::kConfig || r.sources.size() != 1) continue;
    const fs::path rel(r.sources.front());
    if (rel.is_absolute() || std::any_of(rel.begin(), rel.end(), [](const fs::path& p) { return p == ".."; })) {
      return std::nullopt;  // the build refuses it in its own words
    }
    auto bytes = ReadFileBytes(tree / rel);
    if (!bytes) return std::nullopt;
    return TreeScript{rel.generic_string(), tree / rel, std::string(bytes->begin(), bytes->end())};
  }
  return std::nullopt;
}

// Gathers the sources of all script rules. A source may be a folder, a single file or a pattern in
// the last part of the path; one that matches nothing adds nothing and is no error.
std::optional<std::vector<TreeScript>> ReadTreeScripts(const fs::path& tree, const Variables& variables,
                                                       std::string* error) {
  std::error_code ec;
  auto tree_rules = TreeRules(tree, variables, error);
  if (!tree_rules) return std::nullopt;
  const std::vector<BuildRule>& rules = *tree_rules;
  std::vector<fs::path> paths;
  for (const BuildRule& r : rules) {
    if (r.kind != BuildKind::kScripts) continue;
    for (const std::string& s : r.sources) {
      const fs::path p = tree / s;
      if (fs::is_directory(p, ec)) {
        auto listed = ListScriptSources(p);
        if (!listed) {
          *error = "cannot read the folder " + p.string();
          return std::nullopt;
        }
        for (const ScriptSource& f : *listed) paths.push_back(f.path);
      } else if (fs::is_regular_file(p, ec)) {
        paths.push_back(p);
      } else if (fs::is_directory(p.parent_path(), ec)) {
        // Looks at this one folder without descending, and matches file names alone.
        for (const auto& e : fs::directory_iterator(p.parent_path(), ec)) {
          if (e.is_regular_file() && MatchSourcePattern(p.filename().string(), e.path().filename().string())) {
            paths.push_back(e.path());
          }
        }
      }
    }
  }
  std::vector<TreeScript> scripts;
  std::set<std::string> seen;
  for (const fs::path& p : paths) {
    const std::string file = p.lexically_relative(tree).generic_string();
    // Two rules may name the same script; read twice, it would give two entries with the same
    // context.
    if (!seen.insert(file).second) continue;
    auto bytes = ReadFileBytes(p);
    if (!bytes) {
      *error = "cannot read " + p.string();
      return std::nullopt;
    }
    scripts.push_back({file, p, std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size())});
  }
  // Directory iteration has no fixed order; sorting gives the same template order on every run.
  std::sort(scripts.begin(), scripts.end(), [](const TreeScript& a, const TreeScript& b) { return a.file < b.file; });
  return scripts;
}

namespace {

// What gettext says while reading or writing one catalogue. Its handlers take no context,
// so the one in use is kept here; the tool reads one catalogue at a time.
struct PoSession {
  // The name put in reports, since the path gettext is given may be a /proc one that means nothing
  // to the user.
  std::string shown;
  std::string error;  // the first error, "SHOWN:LINE: text"
  std::jmp_buf fatal;
};
// Points at a PoSession on the stack of the function now calling gettext. That function saves the
// previous value and puts it back before returning, so the pointer does not outlive its target.
thread_local PoSession* g_session = nullptr;

// Keeps the first message that is not a warning and drops the rest, as later ones often follow
// from it. g_session must be set. A report reads like "a.po:12: text".
void Note(int severity, const char* filename, size_t lineno, const char* text) {
  PoSession& s = *g_session;
  if (severity != PO_SEVERITY_WARNING && s.error.empty()) {
    std::string where = s.shown;
    // The largest size_t is gettext's way of saying that no line is known.
    if (filename != nullptr && lineno != static_cast<size_t>(-1)) where += ":" + std::to_string(lineno);
    std::string message = text != nullptr ? text : "unreadable";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    s.error = where + ": " + message;
  }
  // A fatal error must not return to gettext; nothing with a destructor is alive here.
  if (severity == PO_SEVERITY_FATAL_ERROR) std::longjmp(s.fatal, 1);
}

void XError(int severity, po_message_t, const char* filename, size_t lineno, size_t, int, const char* text) {
  Note(severity, filename, lineno, text);
}

// gettext calls this for a problem that involves two places, such as a duplicate and its first
// definition; the first place and text are reported.
void XError2(int severity, po_message_t, const char* filename, size_t lineno, size_t, int, const char* text,
             po_message_t, const char*, size_t, size_t, int, const char*) {
  Note(severity, filename, lineno, text);
}

const po_xerror_handler kHandler = {XError, XError2};

// Makes one printable line of a text: a newline becomes "\n", quotes and backslashes are escaped,
// and what follows the first 60 bytes is shortened to an ellipsis.
std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s.substr(0, 60)) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out + (s.size() > 60 ? "…\"" : "\"");
}

// Names an entry in reports: its context, or its ordinal when it has none.
std::string EntryName(size_t ordinal, const char* context) {
  if (context != nullptr) return "entry " + Quoted(context);
  return "entry " + std::to_string(ordinal);
}

// Turns a file that gettext has read into a Catalogue. The caller keeps ownership of `file` and
// frees it, whatever this returns.
std::optional<Catalogue> ReadPoFile(po_file_t file, PoSession& session, std::string* error) {
  if (const char* header = po_file_domain_header(file, nullptr)) {
    if (char* type = po_header_field(header, "Content-Type")) {
      std::string value = type;
      // po_header_field returns allocated memory that the caller must free, so the value is copied
      // first.
      free(type);
      const size_t at = value.find("charset=");
      const std::string charset = at == std::string::npos ? "" : UpperAscii(value.substr(at + 8));
      // CHARSET is the placeholder in a header nobody has filled in, and ASCII is a subset of
      // UTF-8, so both pass, as does a header without a charset.
      if (!charset.empty() && charset != "UTF-8" && charset != "CHARSET" && charset != "ASCII" &&
          charset != "US-ASCII") {
        *error = session.shown + ": the catalogue is in " + value.substr(at + 8) + "; only UTF-8 is read";
        return std::nullopt;
      }
    }
  }
  Catalogue catalogue;
  size_t ordinal = 0;
  for (const char* const* domain = po_file_domains(file); *domain != nullptr; ++domain) {
    po_message_iterator_t it = po_message_iterator(file, *domain);
    // A fault is noted and the loop left, rather than returning at once, so that the iterator is
    // freed on every path.
    std::optional<std::string> fault;
    while (po_message_t m = po_next_message(it)) {
      // Counted before anything is skipped, so the header and obsolete entries have numbers too
      // and "entry 3" is the third message gettext delivers.
      ++ordinal;
      const char* context = po_message_msgctxt(m);
      const std::string msgid = po_message_msgid(m);
      if (po_message_is_obsolete(m)) continue;
      // The header is the message with an empty msgid and no context; an empty msgid that has a
      // context is still kept.
      if (msgid.empty() && context == nullptr) continue;  // the header
      if (po_message_msgid_plural(m) != nullptr) {
        fault = EntryName(ordinal, context) + " has plural forms (msgid_plural), which scripts do not use";
        break;
      }
      const char* msgstr = po_message_msgstr(m);
      const size_t longest = std::max(msgid.size(), msgstr != nullptr ? std::strlen(msgstr) : 0);
      if (longest > kMaxEntryBytes || (context != nullptr && std::strlen(context) > kMaxEntryBytes)) {
        fault = EntryName(ordinal, context) + " is longer than " + std::to_string(kMaxEntryBytes) + " bytes";
        break;
      }
      catalogue.entries.push_back({context != nullptr ? context : "", msgid, msgstr != nullptr ? msgstr : "",
                                   po_message_is_fuzzy(m) != 0, ordinal});
    }
    po_message_iterator_free(it);
    if (fault) {
      *error = session.shown + ": " + *fault;
      return std::nullopt;
    }
  }
  return catalogue;
}

}  // namespace

// Cheap checks on the raw bytes come first, then gettext parses, then ReadPoFile converts. `shown`
// appears in messages and is not opened.
std::optional<Catalogue> ParseCatalogue(std::string_view bytes, const std::string& shown, std::string* error) {
  if (bytes.size() > kMaxCatalogueBytes) {
    *error = shown + ": larger than " + std::to_string(kMaxCatalogueBytes / (1024 * 1024)) + " MB";
    return std::nullopt;
  }
  if (bytes.find('\0') != std::string_view::npos) {
    *error = shown + ": holds a zero byte; a catalogue is text";
    return std::nullopt;
  }
  // A huge entry is refused before gettext grows its buffers for it: the lines of one
  // keyword's strings (a keyword line and its continuations) may hold the longest entry
  // written with every character escaped.
  size_t run_start = 1;
  size_t run_bytes = 0;
  size_t line_number = 1;
  for (size_t pos = 0; pos < bytes.size(); ++line_number) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(pos, end - pos);
    // A line that does not begin with a quote starts a new run, while continuation lines add to
    // it. The report names the line where the run began.
    if (!line.starts_with('"')) {
      run_start = line_number;
      run_bytes = 0;
    }
    run_bytes += line.size();
    if (run_bytes > 4 * kMaxEntryBytes) {
      *error = shown + ":" + std::to_string(run_start) + ": the entry is longer than " +
               std::to_string(kMaxEntryBytes) + " bytes";
      return std::nullopt;
    }
    pos = end + 1;
  }
  // gettext reads catalogues from files by name: the bytes go into an anonymous one.
  const int fd = memfd_create("catalogue", MFD_CLOEXEC);
  if (fd < 0) {
    *error = shown + ": no memory file for reading it";
    return std::nullopt;
  }
  size_t written = 0;
  // write may take fewer bytes than offered, so it is repeated until all are in.
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) {
      close(fd);
      *error = shown + ": could not be staged for reading";
      return std::nullopt;
    }
    written += static_cast<size_t>(n);
  }
  // Opening this path gives a new file position at the start, so gettext reads from byte 0
  // although the descriptor now stands at the end. The descriptor must stay open until reading is
  // done.
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  PoSession session;
  session.shown = shown;
  PoSession* previous = g_session;
  g_session = &session;
  po_file_t file = nullptr;
  std::optional<Catalogue> result;
  // setjmp gives 0 on the first pass; a fatal error makes Note jump back here with 1, into the
  // else branch.
  if (setjmp(session.fatal) == 0) {
    file = po_file_read(name.c_str(), &kHandler);
    // gettext may return a file and still have reported errors; such a file is not converted, but
    // it is freed below.
    if (file != nullptr && session.error.empty()) result = ReadPoFile(file, session, error);
  } else {
    file = nullptr;  // given up on by gettext; what it held is lost
  }
  g_session = previous;
  close(fd);
  if (file != nullptr) po_file_free(file);
  // An error from gettext wins over any result. Otherwise ReadPoFile's own message stands, and the
  // general one below is used when neither gave a reason.
  if (!session.error.empty()) {
    *error = session.error;
    return std::nullopt;
  }
  if (!result && error->empty()) *error = shown + ": is not a catalogue gettext reads";
  return result;
}

std::optional<Catalogue> ReadCatalogue(const fs::path& path, std::string* error) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) {
    *error = "cannot read " + path.string();
    return std::nullopt;
  }
  // Checked before reading, so an oversized file is not loaded at all; ParseCatalogue checks again
  // for callers that bring their own bytes.
  if (size > kMaxCatalogueBytes) {
    *error = path.string() + ": larger than " + std::to_string(kMaxCatalogueBytes / (1024 * 1024)) + " MB";
    return std::nullopt;
  }
  auto bytes = ReadFileBytes(path);
  if (!bytes) {
    *error = "cannot read " + path.string();
    return std::nullopt;
  }
  return ParseCatalogue(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), path.string(),
                        error);
}

// Writes one message with an empty msgstr per entry, in the order given. Inserting hands a message
// over to the file, so messages are not freed one by one; po_file_free releases them.
bool WriteTemplate(const std::vector<TextEntry>& entries, const fs::path& path, std::string* error) {
  po_file_t file = po_file_create();
  po_message_iterator_t it = po_message_iterator(file, nullptr);
  po_message_t header = po_message_create();
  // An empty msgid without a context makes this the header, which ReadPoFile skips. Its charset
  // line is what lets the finished catalogue pass as UTF-8.
  po_message_set_msgid(header, "");
  po_message_set_msgstr(header,
                        "Project-Id-Version: PACKAGE VERSION\n"
                        "Language: \n"
                        "MIME-Version: 1.0\n"
                        "Content-Type: text/plain; charset=UTF-8\n"
                        "Content-Transfer-Encoding: 8bit\n");
  po_message_insert(it, header);
  for (const TextEntry& e : entries) {
    po_message_t m = po_message_create();
    po_message_set_msgctxt(m, EntryContext(e).c_str());
    po_message_set_msgid(m, e.text.c_str());
    po_message_set_msgstr(m, "");
    std::string comment = std::string(TextKindName(e.kind));
    if (e.page > 0) comment += ", page " + std::to_string(e.page);  // a caption is on no page
    if (!e.speaker.empty()) comment += ", speaker " + e.speaker;
    po_message_set_extracted_comments(m, comment.c_str());
    po_message_add_filepos(m, e.file.c_str(), static_cast<size_t>(e.line));
    po_message_insert(it, m);
  }
  po_message_iterator_free(it);
  PoSession session;
  session.shown = path.string();
  PoSession* previous = g_session;
  g_session = &session;
  // A fatal error while writing jumps back here and skips to the cleanup, which is the same for
  // both outcomes.
  if (setjmp(session.fatal) == 0) po_file_write(file, path.c_str(), &kHandler);
  g_session = previous;
  po_file_free(file);
  if (!session.error.empty()) {
    *error = session.error;
    return false;
  }
  return true;
}

CatalogueCounts CountCatalogue(const Catalogue& catalogue) {
  CatalogueCounts counts;
  for (const CatalogueEntry& e : catalogue.entries) {
    // Tested before the fuzzy flag, so a fuzzy entry without text counts as untranslated and each
    // entry is counted once.
    if (e.msgstr.empty()) {
      ++counts.untranslated;
    } else if (e.fuzzy) {
      ++counts.fuzzy;
    } else {
      ++counts.translated;
    }
  }
  return counts;
}

// Returns why a translation cannot take the text's place, worded to follow the entry's name, or
// nothing if it can. `t` must not be empty, as its first byte is read; ApplyCatalogue skips empty
// ones beforehand. The checks mirror ExtractTexts: put into the source, the line must still be
// read as the same kind.
std::optional<std::string> RefuseTranslation(const TextEntry& entry, std::string_view t) {
  if (t.find_first_of("\r\n") != std::string_view::npos) {
    return "holds a line break (a new line in the window is written as the two characters \\n)";
  }
  if (t.find(";;") != std::string_view::npos || t.find("//") != std::string_view::npos) {
    return "holds \";;\" or \"//\", where the compiler ends the line";
  }
  if (entry.kind == TextKind::kMessage) {
    // The first characters that ExtractTexts gives another meaning, along with blanks, which would
    // be taken for indentation. A leading "【" is allowed if the original has one, as it was
    // evidently read as a message there.
    static constexpr std::string_view kCommandStarts = "!#/;@*:<=>\\{} \t";
    const bool bracket = t.starts_with(kBracket) && !entry.text.starts_with(kBracket);
    if (kCommandStarts.find(t[0]) != std::string_view::npos || t.starts_with(kCircle) || bracket) {
      return "begins with a character that would make the line something other than a message";
    }
    // The original's own mark is not part of the entry and stays in the source, so a translation
    // has no need to bring one.
    if (EndsWithNoWait(t)) return "ends with a no-wait mark, which would change where the page waits";
  }
  if (entry.kind == TextKind::kOption && (t.starts_with('(') || UpperAscii(t) == "CANCEL")) {
    return "would be read as an option's condition or as its cancel";
  }
  if (entry.kind == TextKind::kSpeaker && IsPlayerName(t)) return "would name the player instead of a speaker";
  if (entry.kind == TextKind::kCaption) {
    if (t.find_first_of("\"\\") != std::string_view::npos)
      return "holds \" or \\, which the configuration text escapes";
    // Measured in Shift-JIS, where a kanji takes two bytes: 31 of them fit, 32 do not. A text that
    // cannot be converted passes here and is caught by the last check.
    if (auto sjis = Utf8ToSjis(t); sjis && sjis->size() > 63) return "is longer than the 63 bytes a caption holds";
  }
  // This is the case of bracket mode 2, where the entry is the whole line; the next check is for
  // mode 1, where it is the name between the brackets.
  if (entry.bracket && entry.text.starts_with(kBracket) && !t.starts_with(kBracket)) {
    return "no longer begins with \"【\", which makes the line a speaker's name";
  }
  if (entry.bracket && !entry.text.starts_with(kBracket) && t.find(kCloseBracket) != std::string_view::npos) {
    return "holds \"】\", where the compiler ends the name";
  }
  const std::vector<std::string> original = TagSignature(entry.text);
  const std::vector<std::string> translated = TagSignature(t);
  // Number and order both count: dropping "[WAIT 5]" is refused as having the tags none where the
  // original has [WAIT 5].
  if (original != translated) {
    return "has the tags " + JoinTags(translated) + " where the original has " + JoinTags(original);
  }
  if (auto c = FirstUnconvertible(t)) return "holds " + Quoted(*c) + ", which Shift-JIS cannot hold (or not UTF-8)";
  return std::nullopt;
}

// Copies the source tree to `out` and rewrites the changed files there; `src` itself is not
// written to. A translation that does not fit goes to `problems` and leaves its line as it was,
// whereas `error` with ok unset means that the copy is not complete.
ApplyOutcome ApplyCatalogue(const fs::path& src, const Variables& variables, const Catalogue& catalogue,
                            const std::string& shown, const fs::path& out) {
  ApplyOutcome outcome;
  std::error_code ec;
  auto scripts = ReadTreeScripts(src, variables, &outcome.error);
  if (!scripts) return outcome;
  // weakly_canonical also resolves paths whose last parts do not exist yet, as is usual for `out`.
  const fs::path tree = fs::weakly_canonical(src, ec);
  const fs::path target = fs::weakly_canonical(out, ec);
  // Judged by the relative path: /a/b seen from /a is "b" and lies inside, /c seen from /a is
  // "../c" and does not.
  const auto inside = [](const fs::path& path, const fs::path& folder) {
    const fs::path rel = path.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
  };
  // Both directions are refused: a copy placed inside the source would be copying into itself.
  if (target == tree || inside(target, tree) || inside(tree, target)) {
    outcome.error = out.string() + " must lie outside the source tree " + src.string();
    return outcome;
  }
  if (fs::exists(out, ec) && !(fs::is_directory(out, ec) && fs::is_empty(out, ec))) {
    outcome.error = out.string() + " exists already and is not an empty folder";
    return outcome;
  }
  for (const TreeScript& s : *scripts) {
    const fs::path rel(s.file);
    if (rel.is_absolute() || std::any_of(rel.begin(), rel.end(), [](const fs::path& p) { return p == ".."; })) {
      outcome.error = s.file + " lies outside the source tree; a translated copy cannot hold it";
      return outcome;
    }
  }

  std::map<std::string, const CatalogueEntry*> by_context;
  // emplace keeps the first of several entries with the same context. The pointers refer into
  // `catalogue`, which must not change while the map is in use.
  for (const CatalogueEntry& e : catalogue.entries) by_context.emplace(e.context, &e);
  std::set<std::string> used;
  const auto problem = [&](const CatalogueEntry& c, const std::string& why) {
    outcome.problems.push_back(shown + ": entry " + Quoted(c.context) + " " + why + "; the original is kept");
  };

  fs::create_directories(out, ec);
  for (const auto& e : fs::directory_iterator(src, ec)) {
    // Links are copied as links, so the copy may point back out of `out`; the checks before
    // writing below deal with that.
    fs::copy(e.path(), out / e.path().filename(), fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
      outcome.error = "cannot copy " + e.path().string() + " to " + out.string() + ": " + ec.message();
      return outcome;
    }
  }
  // A folder that cannot be opened gives an empty loop with `ec` set, so this is where that
  // failure shows.
  if (ec) {
    outcome.error = "cannot read the folder " + src.string();
    return outcome;
  }
  const fs::path out_root = fs::canonical(out, ec);
  const int bracket_mode = TreeNameBracketMode(src, variables);
  // The scripts, then the configuration source with its caption.
  std::vector<std::pair<TreeScript, std::vector<TextEntry>>> files;
  // Offsets are taken from the source texts and applied to a string made from the same text, so
  // they fit whatever the copy holds.
  for (const TreeScript& s : *scripts) files.emplace_back(s, ExtractTexts(s.file, s.text, bracket_mode));
  if (auto config = ReadTreeConfig(src, variables)) {
    std::vector<TextEntry> captions = ExtractConfigTexts(config->file, config->text);
    files.emplace_back(std::move(*config), std::move(captions));
  }
  for (const auto& [s, entries] : files) {
    std::string text = s.text;
    // From the last text on, so that earlier offsets stay where they are.
    bool changed = false;
    // With texts at 10 and 50, replacing the one at 50 first leaves 10 valid even if the new text
    // has another length.
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
      const auto found = by_context.find(EntryContext(*e));
      if (found == by_context.end()) continue;
      const CatalogueEntry& c = *found->second;
      // Marked before the entry is judged, so a refused or outdated one is not reported a second
      // time as naming no text.
      used.insert(c.context);
      if (c.msgstr.empty() || c.fuzzy || c.msgstr == e->text) continue;
      // The context still names a line, but the line has changed since the template was made, so
      // the translation may belong to another text.
      if (c.msgid != e->text) {
        problem(c, "was made for " + Quoted(c.msgid) + " but the line now reads " + Quoted(e->text));
        continue;
      }
      if (auto why = RefuseTranslation(*e, c.msgstr)) {
        problem(c, *why);
        continue;
      }
      text.replace(e->start, e->text.size(), c.msgstr);
      changed = true;
      ++outcome.translated;
    }
    // Files without a replaced text keep the plain copy made above.
    if (!changed) continue;
    const fs::path dest = out / s.file;
    // Resolves linked folders: a copied link could lead back into the source tree, and writing
    // through it would change the original.
    const fs::path folder = fs::canonical(dest.parent_path(), ec);
    if (ec || !(folder == out_root || inside(folder, out_root))) {
      outcome.error = "the copy of " + s.file + " would lie outside " + out.string() + " (a linked folder?)";
      return outcome;
    }
    // A script that is itself a link is replaced by a file of its own, leaving the link's target
    // alone.
    if (fs::is_symlink(dest, ec)) fs::remove(dest, ec);
    if (!WriteFileAtomic(dest, std::string_view(text))) {
      outcome.error = "cannot write " + dest.string();
      return outcome;
    }
  }
  // Entries without a translation are left out, so an unfilled template raises no reports.
  for (const CatalogueEntry& c : catalogue.entries) {
    if (!c.msgstr.empty() && !used.count(c.context)) {
      problem(c, "names no text of the tree (was the template made from another version?)");
    }
  }
  outcome.ok = true;
  return outcome;
}

// The error_code form of remove_all does not throw for file system errors, which a destructor must
// not let out; a folder that cannot be removed is left behind.
TranslatedTree::~TranslatedTree() {
  if (temp_.empty()) return;
  std::error_code ec;
  fs::remove_all(temp_, ec);
}

bool TranslatedTree::Make(const fs::path& src, const Variables& variables, const fs::path& po, std::string* error) {
  auto catalogue = ReadCatalogue(po, error);
  if (!catalogue) return false;
  std::string pattern = (fs::temp_directory_path() / "tsumugi-po-XXXXXX").string();
  // mkdtemp replaces the six X in place and creates the folder, so it needs a writable buffer.
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = "cannot make a temporary folder for the translated sources";
    return false;
  }
  // Set as soon as the folder exists, so the destructor clears it on the failure paths below too.
  temp_ = pattern;
  // Not created here: ApplyCatalogue makes it and would refuse a folder that already holds
  // something.
  tree_ = temp_ / "src";
  ApplyOutcome applied = ApplyCatalogue(src, variables, *catalogue, po.string(), tree_);
  for (const std::string& p : applied.problems) std::fprintf(stderr, "%s\n", p.c_str());
  if (!applied.ok) {
    *error = applied.error;
    return false;
  }
  // Comes last because it edits the configuration inside the copy, which must exist by then.
  return SetSingleByteText(tree_, variables, error);
}

// Rewrites the configuration sources of `tree` in place, so it is meant for a copy and not for the
// user's own tree. Unlike ReadTreeConfig it handles every source of every configuration rule;
// those that are not regular files are skipped.
bool SetSingleByteText(const fs::path& tree, const Variables& variables, std::string* error) {
  auto rules = TreeRules(tree, variables, error);
  if (!rules) return false;
  static constexpr std::string_view kKey = "single_byte_text";
  for (const BuildRule& r : *rules) {
    if (r.kind != BuildKind::kConfig) continue;
    for (const std::string& source : r.sources) {
      const fs::path path = tree / source;
      std::error_code ec;
      if (!fs::is_regular_file(path, ec)) continue;
      auto bytes = ReadFileBytes(path);
      if (!bytes) {
        *error = "cannot read " + path.string();
        return false;
      }
      std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      // The key's own line set to 1, or a line of its own at the end.
      std::string out;
      bool set = false;
      for (const Line& l : SplitLines(text, 0)) {
        std::string_view line = std::string_view(text).substr(l.start, l.length);
        const size_t first = line.find_first_not_of(" \t");
        const std::string_view body = first == std::string_view::npos ? std::string_view() : line.substr(first);
        // The min keeps substr within the line, as it throws when the start lies past the end.
        const std::string_view after = body.substr(std::min(kKey.size(), body.size()));
        const size_t eq = after.find_first_not_of(" \t");
        // "single_byte_text = 0" matches; a longer key does not, as its next character is not "=",
        // and neither does a commented line, which starts with "#".
        const bool key = body.starts_with(kKey) && eq != std::string_view::npos && after[eq] == '=';
        if (key) {
          out += "single_byte_text = 1  # set by build --po: a translation is single-byte text\n";
          set = true;
        } else {
          out.append(line);
          // All lines are written back with "\n", whatever break they had, and the last one gets a
          // break too, so a key appended below starts on its own line.
          out += '\n';
        }
      }
      if (!set) out += "single_byte_text = 1  # set by build --po: a translation is single-byte text\n";
      if (fs::is_symlink(path, ec)) fs::remove(path, ec);
      if (!WriteFileAtomic(path, std::string_view(out))) {
        *error = "cannot write " + path.string();
        return false;
      }
    }
  }
  return true;
}

}  // namespace tsu::tool
