// tsumugi-tool check: compiles (or reads) every script and walks its records, looking each
// name up as the engine does at run time, and reads the sources for what the compiler takes
// otherwise than it is written.
#include "tools/lib/check.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <tuple>

#include "base/sjis.h"
#include "base/utf8.h"
#include "engine/resources/archive.h"
#include "engine/script/command_table.h"
#include "engine/script/compile_context.h"
#include "engine/script/compiler.h"
#include "engine/script/definition_text.h"
#include "engine/script/error_reporter.h"
#include "formats/config_record.h"
#include "formats/config_text.h"
#include "formats/kit_archive.h"
#include "tools/lib/build_manifest.h"

namespace tsu::tool {
namespace {

// Limits of what the engine shows: items of one message page.
constexpr size_t kPageCharacters = 2000;
// Fields of the configuration record the checks read.
constexpr size_t kFontSizeOffset = 0x206;
// The offsets above and below index the raw configuration record. ReadConfig and CheckConfig use
// them only after testing that the record has at least 0x800 bytes, so an added offset has to stay
// below that size or bring its own test.
constexpr size_t kTextWaitModeOffset = 0x20C;
constexpr size_t kNameBracketModeOffset = 0x20E;
// The seventh 16-bit value of the table at 0x210, that is byte 0x21C. It takes two bytes, low byte
// first.
constexpr size_t kCharsPerLineOffset = 0x210 + 2 * 6;
// Eight colours of four bytes each, 0x720 to 0x73F, with the top byte of a colour at offset 3 of
// its entry.
constexpr size_t kTextColoursOffset = 0x720;

// Changes ASCII letters only, byte by byte. That suits UTF-8, whose multi-byte characters have no
// byte below 0x80, but not Shift-JIS, where the second byte of a pair can equal an ASCII capital;
// Shift-JIS names go through SjisUpper instead.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return text;
}

std::string Shown(std::string_view sjis) { return SjisToUtf8(sjis); }

// Lines split as the compiler splits them (CR LF, LF or CR), as views of `text`.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // CR LF counts as one break, so the LF is stepped over here. "a\r\nb" gives "a" and "b";
    // without this step an empty line would come between them and every later line number would be
    // off by one.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last break is still a line, while a break at the very end adds no empty line.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Reads two bytes, low byte first, so 05 01 gives 261. The result is -1 when the second byte would
// lie past the end, which callers tell apart from the values 0 to 65535.
int RecordU16(ByteSpan b, size_t at) { return at + 1 < b.size() ? b[at] | b[at + 1] << 8 : -1; }

// The character column (1-based) of byte `at` in a Shift-JIS line.
int SjisColumn(std::string_view line, size_t at) {
  // A two-byte character advances the column by one, as an editor shows it. When the byte lies
  // past the last character, the result is the column just after the line.
  int column = 1;
  for (const SjisChar& c : SjisChars(line)) {
    if (c.pos >= at) break;
    ++column;
  }
  return column;
}

// ---- Gathering -----------------------------------------------------------------------------

// A name a script can write: operands lose their blanks and split at "," and ":".
std::string Unspellable(std::string_view name_utf8) {
  // The result is a phrase that Take puts after "the name has ", and it is empty when the name can
  // be written. The first hit wins, so a name with both a space and a comma is reported for the
  // space.
  if (name_utf8.find(' ') != std::string_view::npos) return "a space";
  if (name_utf8.find_first_of(",:") != std::string_view::npos) return "a \",\" or \":\"";
  if (name_utf8.find("\xE3\x80\x80") != std::string_view::npos) return "a full-width space";
  return {};
}

// The number of a numbered archive name ("tl_cv.tal" 1, "tl_cv3.tal" 3), 0 for another.
int ArchiveNumber(const std::string& lower_name, std::string_view stem) {
  if (!lower_name.starts_with(stem) || !lower_name.ends_with(".tal")) return 0;
  const std::string digits = lower_name.substr(stem.size(), lower_name.size() - stem.size() - 4);
  // No digits stands for archive 1. At most two digits are accepted, which also keeps the
  // conversion below within range; "tl_cv0.tal" gives 0 and so counts as no numbered archive.
  if (digits.empty()) return 1;
  if (digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  return std::stoi(digits);
}

// Fills a CheckInput from a source tree: Run settles the rules, Expand turns each source word into
// files, and Take records each file under the name the engine would look up. It keeps references
// to the root, options and input, so all three have to outlive it.
class TreeGatherer {
 public:
  TreeGatherer(const fs::path& root, const CheckOptions& options, CheckInput& input)
      : root_(root), options_(options), in_(input) {}

  // Returns false only when a manifest exists but cannot be read. Errors inside the manifest
  // become problems in the input, and the rules that did parse are still used.
  bool Run(std::string* error) {
    std::vector<BuildRule> rules;
    const fs::path manifest = root_ / "manifest.txt";
    std::error_code ec;
    if (fs::exists(manifest, ec)) {
      auto text = ReadFileBytes(manifest);
      if (!text) {
        *error = "cannot read " + manifest.string();
        return false;
      }
      ManifestResult parsed = ParseManifest(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()),
                                            options_.variables);
      for (const std::string& e : parsed.errors) {
        const int line = e.starts_with("line ") ? std::atoi(e.c_str() + 5) : 0;
        const size_t colon = e.find(": ");
        Add("manifest.txt", line, std::string(colon == std::string::npos ? e : e.substr(colon + 2)), false, true);
      }
      rules = std::move(parsed.rules);
    }
    for (BuildRule& d : DefaultRules()) {
      // A default is dropped as soon as the manifest names its output, in any letter case. Rules
      // of kind kNone have to stay in the list until this test has run, since that is how a
      // manifest switches a default output off; the loop below then skips them.
      if (std::none_of(rules.begin(), rules.end(),
                       [&](const BuildRule& r) { return Lower(r.output) == Lower(d.output); }))
        rules.push_back(std::move(d));
    }
    for (const BuildRule& rule : rules) {
      if (rule.kind == BuildKind::kNone) continue;
      for (const std::string& word : rule.sources) Expand(rule, word);
    }
    // Reported only after every rule has been expanded, because a file passed over by one rule may
    // be taken by a later one that lists the same folder.
    for (const auto& [shown, taken] : considered_) {
      if (!taken) LeftOut(shown);
    }
    return true;
  }

 private:
  void Add(const std::string& file, int line, std::string text, bool warning, bool build_reports = false) {
    in_.found.push_back({file, line, line > 0 ? 1 : 0, warning ? Severity::kWarning : Severity::kError, std::move(text),
                         false, build_reports});
  }

  void LeftOut(const std::string& shown) {
    const std::string ext = Lower(fs::path(shown).extension().string());
    std::string why = "the build leaves this file out";
    // The hint depends on the top folder, and the conversion advice further down on the extension,
    // so "music/a.flac" receives both.
    const std::string top = shown.substr(0, shown.find('/'));
    if (top == "music") why += " (music is .wav, made into the numbered-music archive, or .ogg for tl_ogm.tal)";
    if (top == "pictures") why += " (pictures are .png, .bmp, .jpg or .jpeg)";
    if (top == "movies") why += " (movies are MPEG files, .mpg or .mpeg)";
    if (top == "jpeg") why += " (the JPEG archive takes .jpg and .jpeg)";
    if (ext == ".opus" || ext == ".flac" || ext == ".mp3" || ext == ".m4a") why += "; convert it to .wav or .ogg";
    Add(shown, 0, why, true);
  }

  // Every file a folder or pattern of a rule stands for; the others met are left out.
  void Expand(const BuildRule& rule, const std::string& word) {
    const fs::path given = word;
    // A source may be absolute, for instance after a variable was expanded; otherwise it is
    // relative to the root of the tree.
    const fs::path path = given.is_absolute() ? given : root_ / given;
    const std::string last = given.filename().string();
    std::error_code ec;
    auto hidden = [](const fs::path& p) { return p.filename().string().starts_with("."); };
    // A link that leads nowhere (or to itself) is no file; the build says so in words.
    auto regular = [](const fs::directory_entry& e) {
      std::error_code status_ec;
      return e.is_regular_file(status_ec);
    };
    // Wildcards count only in the last part of the source, and the matching does not descend into
    // subfolders. If the folder cannot be opened, the iterator starts at its end and the rule adds
    // nothing.
    if (last.find_first_of("*?") != std::string::npos) {
      const std::string dir = given.parent_path().generic_string();
      for (const auto& it : fs::directory_iterator(path.parent_path(), ec)) {
        if (!regular(it) || hidden(it.path())) continue;
        const std::string shown = dir + "/" + it.path().filename().string();
        // The subscript creates the entry as false the first time a file is met and leaves an
        // earlier true alone. A second rule that does not want the file therefore cannot undo the
        // first rule's claim.
        bool& taken = considered_[shown];
        if (!MatchSourcePattern(last, it.path().filename().string())) continue;
        taken = true;
        Take(rule, it.path(), it.path().filename(), shown);
      }
      return;
    }
    if (fs::is_directory(path, ec)) {
      const auto extensions = FolderExtensions(rule.kind);
      const std::string dir = given.generic_string();
      // No extension list means every file belongs to the rule, subfolders included. Nothing can
      // be left out here, so considered_ is not touched.
      if (extensions.empty()) {
        // The walk advances with the error code overload and stops at the first error instead of
        // throwing.
        for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
          if (hidden(it->path())) {
            std::error_code status_ec;
            // Skipping a hidden folder's own entry is not enough: without this call the iterator
            // would still go down into it and offer its files.
            if (it->is_directory(status_ec)) it.disable_recursion_pending();
            continue;
          }
          if (!regular(*it)) continue;
          // The path below the source folder is kept because it becomes part of the kit entry's
          // name.
          const fs::path relative = it->path().lexically_relative(path);
          Take(rule, it->path(), relative, dir + "/" + relative.generic_string());
        }
        return;
      }
      for (const auto& it : fs::directory_iterator(path, ec)) {
        if (!regular(it) || hidden(it.path())) continue;
        const std::string shown = dir + "/" + it.path().filename().string();
        bool& taken = considered_[shown];
        const std::string ext = Lower(it.path().extension().string());
        // The file stays in considered_ as not taken, which later yields the "leaves this file
        // out" warning unless another rule claims it.
        if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
        taken = true;
        Take(rule, it.path(), it.path().filename(), shown);
      }
      return;
    }
    // A file named outright is taken whatever its extension. A source that is neither a folder nor
    // a regular file adds nothing to the input.
    if (fs::is_regular_file(path, ec)) Take(rule, path, given.filename(), given.generic_string());
  }

  // Records one file according to the kind of its rule. The configuration is built at once; a
  // script keeps its source for the Checker; the other kinds leave only a name, in the upper-case
  // Shift-JIS form that the Checker's look-ups use.
  void Take(const BuildRule& rule, const fs::path& file, const fs::path& relative, const std::string& shown) {
    const std::string ext = Lower(relative.extension().string());
    const std::string output = Lower(rule.output);
    if (rule.kind == BuildKind::kConfig) {
      auto text = ReadFileBytes(file);
      if (!text) return Add(shown, 0, "cannot be read", false, true);
      // The text is kept before the record is built, because ConfigLine later searches it for line
      // numbers. The record itself is stored only when the build succeeds.
      in_.config_text.assign(text->begin(), text->end());
      in_.config_shown = shown;
      ConfigBuildResult built = BuildConfigRecord(in_.config_text);
      if (!built.ok()) return Add(shown, built.error_line, built.error.substr(built.error.find(": ") + 2), false, true);
      in_.config = std::move(built.record);
      return;
    }
    // What the engine's look-ups see: entry names without extension, kit paths with one.
    const bool kit = rule.kind == BuildKind::kKit;
    // A kit keeps subfolders and extension, and a WAV is listed under the name of its encoded
    // form: "sub/a.wav" becomes SUB\A.OGG. In other archives "a.png" becomes just A.
    fs::path inside = kit ? relative : relative.stem();
    if (kit && ext == ".wav") inside.replace_extension(".ogg");
    const std::string spelled = kit ? relative.stem().string() : inside.string();
    // Reported without returning, so the name is still recorded and the later look-ups treat the
    // file as present.
    if (std::string what = Unspellable(spelled); !what.empty()) {
      Add(shown, 0, "the name has " + what + ", which no script can write (operands lose their blanks)", false);
    }
    auto sjis = Utf8ToSjis(inside.generic_string());
    if (!sjis || sjis->empty()) return Add(shown, 0, "the name has a character with no Shift-JIS form", false, true);
    std::string name = SjisUpper(*sjis);
    // Kit paths use backslashes. Replacing byte by byte cannot hit half of a character, since 0x2F
    // is never the second byte of a Shift-JIS pair. ReadKitNames brings names to the same form, so
    // both kinds of input compare alike.
    std::replace(name.begin(), name.end(), '/', '\\');
    if (rule.kind == BuildKind::kBgm || rule.kind == BuildKind::kMusic) {
      // The same source name ends up differently per archive: BGM01 in a bgm rule is recorded as
      // M01, and M01 in a music rule as BGM01. Other names stay as they are.
      if (auto n = MusicNumber(name)) name = MusicEntryName(rule.kind, *n);
    }
    switch (rule.kind) {
      case BuildKind::kScripts: {
        auto bytes = ReadFileBytes(file);
        if (!bytes) return Add(shown, 0, "cannot be read", false, true);
        // The source is stored unconverted. PrepareUnits does the conversion and compiles it, so
        // that it can report the line and column of a character that fails.
        in_.scripts.push_back({name, shown, std::string(bytes->begin(), bytes->end()), std::nullopt});
        return;
      }
      case BuildKind::kPictures:
      case BuildKind::kJpeg:
        // Both picture archives feed one set, because a script's picture name does not say which
        // of them holds it.
        in_.names.pictures.insert(name);
        return;
      case BuildKind::kBgm:
        in_.names.bgm.insert(name);
        // Set when a file is really taken, not when a rule merely exists. Its counterpart has_ogm
        // decides which archive Music looks in.
        in_.names.has_bgm = true;
        return;
      case BuildKind::kMusic:
        in_.names.ogm.insert(name);
        in_.names.has_ogm = true;
        return;
      case BuildKind::kMovies:
        in_.names.movies.insert(name);
        return;
      case BuildKind::kKit:
        break;
      default:
        return;
    }
    // For kits the output name decides which look-up set receives the entry. A kit with any other
    // name adds nothing to the sets.
    if (ArchiveNumber(output, "tl_pg") > 0) {
      in_.names.loose.insert(name);
    } else if (ArchiveNumber(output, "tl_cv") > 0) {
      in_.names.voices.insert(name);
      // The entry is still recorded, but VoiceExists asks for NAME.OGG, so a name with another
      // extension can never satisfy it.
      if (ext != ".ogg" && ext != ".wav")
        Add(shown, 0, "voices are looked up as NAME.ogg: this file is never played (give .ogg or .wav)", true);
    } else if (int n = ArchiveNumber(output, "tl_se"); n > 0) {
      // Names in a higher numbered archive are left out of the set, so a script that uses one also
      // gets a missing-effect problem at its own line.
      if (n <= 3) in_.names.effects.insert(name);
      if (n > 3) Add(shown, 0, "the engine looks effects up in tl_se.tal to tl_se3.tal only", true);
      if (ext != ".ogg" && ext != ".wav" && ext != ".mp3")
        Add(shown, 0, "effects are looked up as NAME.ogg (or a name with .mp3): this file is never played", true);
    }
  }

  const fs::path& root_;
  const CheckOptions& options_;
  CheckInput& in_;
  std::map<std::string, bool> considered_;  // files of the folders the rules list, and whether one took them
};

// Compares ASCII letters without case, since title files may be spelled either way on a
// case-sensitive disk. A folder that cannot be opened gives no match.
std::optional<fs::path> FindInFolder(const fs::path& dir, std::string_view name) {
  std::error_code ec;
  for (const auto& it : fs::directory_iterator(dir, ec)) {
    if (Lower(it.path().filename().string()) == Lower(std::string(name))) return it.path();
  }
  return std::nullopt;
}

// Adds the paths of a kit archive in the form Take records them: upper case with backslashes. A
// file that cannot be read or opened as a kit adds nothing and raises no problem.
void ReadKitNames(const fs::path& file, std::set<std::string>& into) {
  auto bytes = ReadFileBytes(file);
  if (!bytes) return;
  auto archive = KitArchive::Open(std::make_unique<BytesSource>(std::move(*bytes)));
  if (!archive) return;
  for (const auto& listed : archive->List()) {
    std::string path = SjisUpper(listed.path);
    std::replace(path.begin(), path.end(), '/', '\\');
    into.insert(std::move(path));
  }
}

// ---- Checking ------------------------------------------------------------------------------

struct Unit {
  const CheckScript* script = nullptr;
  std::string text;                     // the Shift-JIS source; empty for a compiled image
  // Views into `text` of the same Unit, so they are made after the text has reached its final
  // place, and the Unit must not be moved afterwards.
  std::vector<std::string_view> lines;  // its lines
  // Points at `compiled` below for a source, or at the image inside the CheckInput for a title
  // folder. It is null when the source was not compiled or the compile failed.
  const ScriptImage* image = nullptr;
  ScriptImage compiled;
  bool rule = false;  // a definition file
};

// Checks one CheckInput and builds its report. An object serves for a single Run, since the report
// is moved out at the end, and the input and options it refers to have to live that long.
class Checker {
 public:
  Checker(const CheckInput& input, const CheckOptions& options) : in_(input), options_(options) {}

  // The order matters. The configuration supplies the compile options, the units have to exist
  // before names_ can point to them, and the sets and sections have to be read before any record
  // is checked against them.
  CheckReport Run() {
    report_.problems = in_.found;
    ReadConfig();
    PrepareUnits();
    // emplace keeps the first unit when two share a name. The pointers stay good because units_ no
    // longer grows after PrepareUnits.
    for (const Unit& u : units_) names_.emplace(u.script->name, &u);
    ReadSets();
    ReadSections();
    ReadSelectionTree();
    if (!known_scripts_.contains("_START")) {
      Problem(in_.scripts.empty() ? "scripts" : ScriptsFolder(), 0, 0,
              "no script _start: the player starts the story there", true);
    }
    for (const Unit& u : units_) {
      // Records need an image, while the choice scan needs only source lines. A script that failed
      // to compile is therefore still scanned for its choice blocks.
      if (u.image != nullptr && !u.rule) WalkRecords(u);
      if (!u.lines.empty() && !u.rule) ScanChoices(u);
    }
    CheckConfig();
    Finish();
    return std::move(report_);
  }

 private:
  std::string ScriptsFolder() const {
    // Needs at least one script, which both callers ensure. "scripts/a.S" gives "scripts"; a name
    // without a slash is returned whole.
    const std::string& shown = in_.scripts.front().shown;
    const size_t slash = shown.rfind('/');
    return slash == std::string::npos ? shown : shown.substr(0, slash);
  }

  // `name` marks a problem about something missing from the title; with allow_missing such a
  // problem becomes a warning whatever severity was passed. Other problems keep theirs.
  void Problem(const std::string& file, int line, int column, std::string text, bool name,
               Severity severity = Severity::kError, bool build_reports = false) {
    if (name && options_.allow_missing) severity = Severity::kWarning;
    report_.problems.push_back(
        {file, line, line > 0 ? std::max(column, 1) : 0, severity, std::move(text), name, build_reports});
  }

  void ReadConfig() {
    // With a short or absent record the defaults stay: modes 0, text not single-byte, and no line
    // width, which turns the width warning off.
    if (in_.config.size() < 0x800) return;
    text_wait_mode_ = in_.config[kTextWaitModeOffset];
    name_bracket_mode_ = in_.config[kNameBracketModeOffset];
    // The key has to match the field table's spelling, since the result is used directly.
    single_byte_text_ = in_.config[FindConfigField("single_byte_text")->offset] != 0;
    // Joined low byte first and read as signed. A negative width stays negative, and Message
    // checks widths only when the value is above 0.
    chars_per_line_ = static_cast<int16_t>(in_.config[kCharsPerLineOffset] | in_.config[kCharsPerLineOffset + 1] << 8);
  }

  // The line of the configuration's text form that sets `key`, 0 when it is not written.
  int ConfigLine(std::string_view key) const {
    // The key has to open the line, after blanks, and be followed by "=", with blanks allowed
    // between. In "font_size  = 0" the first non-blank after the nine-letter key is at index 11,
    // the "=". A longer key such as "font_size2" fails because "2" stands there. The first
    // matching line wins.
    std::vector<std::string> lines = SplitSourceLines(in_.config_text);
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string_view l = lines[i];
      // On a blank line the search finds nothing and returns npos; the min limits the cut to the
      // line's length.
      l.remove_prefix(std::min(l.find_first_not_of(" \t"), l.size()));
      if (l.starts_with(key) && l.substr(key.size()).find_first_not_of(" \t") != std::string_view::npos &&
          l[l.substr(key.size()).find_first_not_of(" \t") + key.size()] == '=')
        return static_cast<int>(i + 1);
    }
    return 0;
  }

  void CheckConfig() {
    if (in_.config.size() < 0x800) return;
    const std::string& file = in_.config_shown;
    if (in_.config[kFontSizeOffset] == 0) {
      Problem(file, ConfigLine("font_size"), 1,
              "font_size is 0: the Windows engine draws message text at size 0, where it cannot be seen "
              "(this player falls back to 16); give the size meant",
              false, Severity::kWarning);
    }
    for (int i = 0; i < 8; ++i) {
      const size_t at = kTextColoursOffset + 4 * static_cast<size_t>(i);
      // The colour is stored low byte first, so 0xFF00FF00 lies in the record as 00 FF 00 FF and
      // its top byte is found at offset 3. A value of the form 0xRRGGBB has 0 there.
      const uint8_t top = in_.config[at + 3];
      if (top == 0) continue;
      Problem(file, ConfigLine("text_colours"), 1,
              "text_colours[" + std::to_string(i) +
                  "] has a byte above 0xRRGGBB: the engine draws text opaque and ignores it (an alpha is not taken)",
              false, Severity::kWarning);
    }
  }

  // Converts and compiles the sources; compiled images are taken as they are.
  void PrepareUnits() {
    // Works in two passes: first every source is converted, then each is compiled. _DEF may stand
    // anywhere in the list, yet it has to be in the table before the first script is compiled.
    SourceTable table;
    std::vector<std::pair<const CheckScript*, std::string>> sources;
    for (const CheckScript& s : in_.scripts) {
      if (!s.source_utf8) continue;
      std::string_view text = *s.source_utf8;
      // A UTF-8 byte order mark is dropped, or it would count as part of the first line and hide a
      // leading "#RULE" or command.
      if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
      // The whole file at once, as the build converts it; line by line only to tell where.
      std::optional<std::string> sjis = Utf8ToSjis(text);
      if (!sjis) {
        const size_t before = report_.problems.size();
        std::vector<std::string> lines = SplitSourceLines(text);
        for (size_t i = 0; i < lines.size(); ++i) {
          if (!Utf8ToSjis(lines[i])) ReportUnconvertible(s.shown, static_cast<int>(i + 1), lines[i]);
        }
        if (report_.problems.size() == before) ReportUnconvertible(s.shown, 1, {});
      }
      const bool ok = sjis.has_value();
      // A file with a character Shift-JIS cannot hold is left out of the build; its name
      // stays known so that the scripts naming it are not told it is missing.
      known_scripts_.insert(s.name);
      // Only sources that converted go on to the compile pass.
      if (ok) sources.emplace_back(&s, std::move(*sjis));
    }
    // The table gives the compiler "_DEF"; each source is handed over by itself.
    for (auto& [s, text] : sources) {
      // The text is passed without moving it, because the loop below still hands it to the
      // script's own Unit.
      if (s->name == "_DEF") table.emplace(s->name, text);
    }
    const bool has_def = table.contains(std::string_view("_DEF"));
    // A title folder brings compiled images and no sources, so it is not asked for a _DEF. One
    // that failed conversion counts as absent here, as it never reached the table.
    if (!sources.empty() && !has_def) {
      Problem(ScriptsFolder(), 0, 0, "no _DEF.S among the scripts (it holds the global definitions)", false,
              Severity::kError, true);
    }
    // Needed for correctness, not speed. Units hold views into their own text and pointers to
    // their own image, and names_ points at the units, so the vector must not reallocate. Both
    // gatherers give a script either a source or an image, so there is at most one unit per
    // script.
    units_.reserve(in_.scripts.size());
    for (auto& [s, text] : sources) {
      Unit& u = units_.emplace_back();
      u.script = s;
      u.text = std::move(text);
      // Split after the move into u.text; views made from the old string could be left pointing at
      // storage that no longer holds the text.
      u.lines = SplitLines(u.text);
      u.rule = !u.lines.empty() && u.lines[0].starts_with("#RULE");
      // Without the global definitions nothing is compiled. The unit keeps its lines, so
      // ScanChoices still runs on it.
      if (!has_def) continue;
      CompileOptions options;
      options.text_wait_mode = text_wait_mode_;
      options.name_bracket_mode = name_bracket_mode_;
      options.keep_text_case = single_byte_text_;
      // The compiler's reports begin with this path, in Shift-JIS, and TakeCompileLines recognises
      // them by comparing it. The path given in the options and the one used for matching have to
      // be the same string.
      const std::string where = Utf8ToSjis(s->shown).value_or(s->name);
      options.source_path = where;
      ErrorReporter reporter;
      CompileResult result = CompileScript(s->name, u.text, table, options, reporter);
      TakeCompileLines(u, where, reporter.lines(), "):(COMPILE) ", Severity::kError);
      TakeCompileLines(u, where, result.warnings, "):(WARNING) ", Severity::kWarning);
      if (result.ok()) {
        // The image is moved into the unit first and the pointer set to the stored copy, not to
        // the result that ends with this pass of the loop.
        u.compiled = std::move(result.image);
        u.image = &u.compiled;
      }
    }
    for (const CheckScript& s : in_.scripts) {
      if (!s.image) continue;
      Unit& u = units_.emplace_back();
      u.script = &s;
      u.image = &*s.image;
      u.rule = u.image->code.empty();  // a definition file has lines, no code
      known_scripts_.insert(s.name);
    }
  }

  void ReportUnconvertible(const std::string& file, int line, std::string_view text) {
    // Tries one character at a time and reports the first that fails, so a line gives at most one
    // problem. The lead byte gives the length: 0xF0 and up four bytes, 0xE0 three, 0xC0 two,
    // anything else one. With two letters before a failing three-byte character, the column is 3.
    int column = 1;
    for (size_t i = 0; i < text.size();) {
      size_t len = 1;
      const auto b = static_cast<unsigned char>(text[i]);
      if (b >= 0xF0)
        len = 4;
      else if (b >= 0xE0)
        len = 3;
      else if (b >= 0xC0)
        len = 2;
      // A character cut off at the end of the text must not reach past it.
      len = std::min(len, text.size() - i);
      if (!Utf8ToSjis(text.substr(i, len))) {
        Problem(file, line, column,
                "\"" + std::string(text.substr(i, len)) +
                    "\" has no Shift-JIS form (Shift-JIS にできない文字がある): the build leaves the whole file out",
                false, Severity::kError, true);
        return;
      }
      i += len;
      ++column;
    }
    // Reached when no single character fails, as with the empty text PrepareUnits passes for a
    // file whose lines each convert.
    Problem(file, line, 1, "this line has no Shift-JIS form (Shift-JIS にできない文字がある)", false, Severity::kError,
            true);
  }

  // The compiler's reports "WHERE(LINE):(COMPILE) MESSAGE", at 1-based lines.
  void TakeCompileLines(const Unit& u, const std::string& where, const std::vector<std::string>& lines,
                        std::string_view tag, Severity severity) {
    for (const std::string& l : lines) {
      // Reports that name another file are skipped here, so each script shows only the ones about
      // itself.
      if (!l.starts_with(where + "(")) continue;
      const size_t close = l.find(tag, where.size());
      if (close == std::string::npos) continue;
      const int index = std::atoi(l.c_str() + where.size() + 1);
      std::string message = l.substr(close + tag.size());
      // A GO to a label of its own script is checked with the other targets below.
      if (message.starts_with(Sjis("ラベルが定義されていない"))) continue;
      Problem(u.script->shown, index + 1, LineColumn(u, index), Shown(message), false, severity, true);
    }
  }

  // The column of the first character after the indentation of a source line.
  int LineColumn(const Unit& u, int index) const {
    // An index outside the source gives column 1. That covers images from a title folder, which
    // have no lines, and the -1 of their definition lines.
    if (index < 0 || static_cast<size_t>(index) >= u.lines.size()) return 1;
    const std::string_view line = u.lines[static_cast<size_t>(index)];
    return SjisColumn(line, std::min(line.find_first_not_of(" \t"), line.size()));
  }

  // Where `name` stands in the source line, for the column.
  int NameColumn(const Unit& u, int index, std::string_view name) const {
    if (index < 0 || static_cast<size_t>(index) >= u.lines.size() || name.empty()) return LineColumn(u, index);
    // Both sides are put in upper case because names from the records may differ in case from what
    // was written. The column is counted in the same upper-case line the position came from. A
    // name not found in the line falls back to the indentation column.
    const std::string upper = SjisUpper(u.lines[static_cast<size_t>(index)]);
    const size_t at = upper.find(SjisUpper(name));
    return at == std::string::npos ? LineColumn(u, index) : SjisColumn(upper, at);
  }

  void Missing(const Unit& u, int index, std::string_view name, std::string text) {
    Problem(u.script->shown, index + 1, NameColumn(u, index, name), std::move(text), true);
  }

  // ---- Names, looked up as the engine looks them up ----

  bool SetExists(const std::string& upper) const {
    return sprite_sets_.contains(upper) || background_sets_.contains(upper);
  }

  bool PictureExists(std::string_view name) const {
    const std::string upper = SjisUpper(name);
    if (upper.empty()) return false;
    // A name with # is looked up among the sets only, never among the picture files. ReadSets
    // therefore has to run before any such name is checked.
    if (upper[0] == '#') return SetExists(upper);
    // Any four-byte name beginning with S passes without a look-up: S123 counts as present, while
    // S12 has to be found.
    if (upper.size() == 4 && upper[0] == 'S') return true;
    // The picture archives list names without extension, the loose kits with one, hence the added
    // ".PNG" for the second look-up.
    return in_.names.pictures.contains(upper) || in_.names.loose.contains(upper + ".PNG");
  }

  void Picture(const Unit& u, int index, std::string_view name, std::string_view what, bool colour = false) {
    if (name.empty()) return;
    const std::string upper = SjisUpper(name);
    // `colour` is set for backgrounds and extends the exemption to five-byte names beginning with
    // S. Sprites, faces and the rest have only the four-byte form.
    if (colour && (upper.size() == 4 || upper.size() == 5) && upper[0] == 'S') return;
    if (PictureExists(upper)) return;
    const std::string shown = Shown(name);
    if (upper[0] == '#') {
      Missing(u, index, name,
              std::string(what) + " " + shown + " is not a set of _sprset or _bgset (a set name is # and its pieces)");
      return;
    }
    Missing(u, index, name, std::string(what) + " " + shown + " is not in the title (pictures/, jpeg/ or loose/)");
  }

  bool VoiceExists(const std::string& upper) const {
    // A voice is satisfied either by an entry of the music archive, listed without extension, or
    // by NAME.OGG in a voice kit.
    return in_.names.ogm.contains(upper) || in_.names.voices.contains(upper + ".OGG");
  }

  void Voice(const Unit& u, int index, std::string_view name) {
    if (name.empty() || VoiceExists(SjisUpper(name))) return;
    Missing(u, index, name, "voice " + Shown(name) + " is not in the title (voices/" + Shown(name) + ".ogg or .wav)");
  }

  void Effect(const Unit& u, int index, std::string_view name) {
    if (name.empty()) return;
    const std::string upper = SjisUpper(name);
    // A name that contains ".MP3" is looked up as written; any other gets ".OGG". Take records an
    // encoded WAV under ".OGG", so it is found the same way.
    const std::string path = upper.find(".MP3") != std::string::npos ? upper : upper + ".OGG";
    if (in_.names.effects.contains(path)) return;
    Missing(u, index, name, "effect " + Shown(name) + " is not in the title (effects/" + Shown(name) + ".ogg or .wav)");
  }

  void Music(const Unit& u, int index, int n) {
    // Zero and negative numbers name no music and are not looked up.
    if (n <= 0) return;
    char bgm[16], ogg[16];
    // The number has at least two digits: 5 gives M05 and BGM05, 100 gives M100 and BGM100.
    std::snprintf(bgm, sizeof bgm, "M%02d", n);
    std::snprintf(ogg, sizeof ogg, "BGM%02d", n);
    const std::string number = std::to_string(n);
    // Once a tl_ogm.tal exists it alone is searched, and a number found only in tl_bgm.tal is a
    // problem. The extra text explains the two near misses: the right number under the M name, or
    // in the other archive.
    if (in_.names.has_ogm) {
      if (in_.names.ogm.contains(ogg)) return;
      std::string text = "music " + number + " is looked up as " + ogg + " in tl_ogm.tal, which does not hold it";
      if (in_.names.ogm.contains(bgm)) {
        text += std::string(" (a music file named ") + bgm + " is there: name it " + ogg + ".ogg)";
      } else if (in_.names.bgm.contains(bgm)) {
        text += std::string(" (tl_bgm.tal holds ") + bgm + ", but tl_ogm.tal takes the music over when it exists)";
      }
      Missing(u, index, number, text);
      return;
    }
    if (in_.names.bgm.contains(bgm)) return;
    Missing(u, index, number,
            "music " + number + " is looked up as " + bgm + " in tl_bgm.tal" +
                (in_.names.has_bgm ? ", which does not hold it" : ", and the title has no music") + " (music/" + bgm +
                ".wav)");
  }

  void Movie(const Unit& u, int index, std::string_view name) {
    if (name.empty()) return;
    std::string upper = SjisUpper(name);
    // The movie archive lists names without extension, so "OP.MPG" is looked up as OP.
    if (size_t at = upper.find(".MPG"); at != std::string::npos) upper.erase(at, 4);
    if (in_.names.movies.contains(upper)) return;
    Missing(u, index, name, "movie " + Shown(name) + " is not in the title (movies/" + Shown(name) + ".mpg)");
  }

  // "script[:label]" of JMP, CHAIN, CALL and CALL2.
  void ScriptTarget(const Unit& u, int index, std::string_view target, std::string_view command, char separator = ':') {
    // "DAY1:END" splits into script DAY1 and label END; the selection tree passes "." as the
    // separator. Neither part is put in upper case here, so both have to arrive in the form the
    // known names have.
    const size_t colon = target.find(separator);
    const std::string script(target.substr(0, colon));
    const std::string label = colon == std::string_view::npos ? std::string() : std::string(target.substr(colon + 1));
    if (script.empty()) {
      Missing(u, index, target, std::string(command) + " names no script");
      return;
    }
    if (!known_scripts_.contains(script)) {
      Missing(u, index, script,
              std::string(command) + " to " + Shown(script) + ": there is no script " + Shown(script) + " (scripts/" +
                  Shown(script) + ".S)");
      return;
    }
    if (label.empty()) return;
    auto it = names_.find(script);
    // The script is known but has no image, because it could not be converted or compiled. Its
    // labels cannot be checked, and its own problem is reported elsewhere.
    if (it == names_.end() || it->second->image == nullptr) return;
    const auto& labels = it->second->image->label_names;
    if (std::find(labels.begin(), labels.end(), label) != labels.end()) return;
    Missing(u, index, label,
            "label " + Shown(label) + " is not defined in " + Shown(script) +
                " (the script would start from its beginning)");
  }

  void Label(const Unit& u, int index, std::string_view label) {
    // Needs an image; the caller, WalkRecords, runs only for units that have one.
    const auto& labels = u.image->label_names;
    if (std::find(labels.begin(), labels.end(), label) != labels.end()) return;
    Missing(u, index, label, "label " + Shown(label) + " is not defined in this script (@GO goes on after itself)");
  }

  // The tags of a message line that name pictures, voices and effects, and its width.
  void Message(const Unit& u, int index, std::string_view text) {
    // `cells` counts the current line in half-width units, two for a two-byte character and one
    // for the rest; `longest` keeps the widest line so far. `characters` runs over the whole
    // message. Tags add to none of them.
    size_t cells = 0, longest = 0, characters = 0;
    for (size_t i = 0; i < text.size();) {
      if (text[i] == '[') {
        size_t close = i + 1;
        while (close < text.size() && text[close] != ']') {
          // Steps by whole characters, because the second byte of a Shift-JIS pair can be 0x5D,
          // the same as "]", and would close the tag too early.
          close += IsSjisLead(static_cast<unsigned char>(text[close])) ? 2 : 1;
        }
        // A "[" that is never closed is no tag. It is passed over together with the byte after it,
        // and neither is counted.
        if (close >= text.size()) {
          i += 2;
          continue;
        }
        Tag(u, index, text.substr(i + 1, close - i - 1));
        i = close + 1;
        continue;
      }
      // A written line break, backslash and n. The loop consumes pairs whole, so a backslash met
      // here is a character of its own and not the second half of one.
      if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'N')) {
        longest = std::max(longest, cells);
        cells = 0;
        i += 2;
        continue;
      }
      size_t pos = i;
      const SjisChar c = NextSjisChar(text, pos);
      cells += c.pair() ? 2 : 1;
      ++characters;
      i = pos;
    }
    // The last line has no break after it, so it is compared here.
    longest = std::max(longest, cells);
    if (characters > kPageCharacters) {
      Problem(u.script->shown, index + 1, LineColumn(u, index),
              "this message line has " + std::to_string(characters) + " characters; a page shows at most " +
                  std::to_string(kPageCharacters),
              false);
    } else if (chars_per_line_ > 0 && longest > static_cast<size_t>(2 * chars_per_line_)) {
      // The limit is counted in full-width characters. With 25 to a line the limit is 50 cells,
      // and a line of 51 cells is reported as 26 wide, rounded up.
      Problem(u.script->shown, index + 1, LineColumn(u, index),
              "this message line is " + std::to_string((longest + 1) / 2) +
                  " characters wide; the window's line holds " + std::to_string(chars_per_line_) +
                  " (the rest wraps onto the next line)",
              false, Severity::kWarning);
    }
  }

  void Tag(const Unit& u, int index, std::string_view tag) {
    if (tag.empty() || tag[0] == '~') return;
    const size_t blank = tag.find(' ');
    // A tag without a blank has no argument, so there is no name to look up.
    if (blank == std::string_view::npos) return;
    const std::string key = SjisUpper(tag.substr(0, blank));
    const std::string argument = SjisUpper(tag.substr(blank + 1));
    const std::string first = Field(argument, 0);
    if (key == "CV") Voice(u, index, first);
    if (key == "SE") Effect(u, index, first);
    if (key == "BG") Picture(u, index, first, "background", true);
    if (key == "FACE") Picture(u, index, first, "face");
    // "-" in the place of a sprite names no picture; WalkRecords treats it the same way for the
    // sprite command.
    if (key == "SPR" && first != "-") Picture(u, index, first, "sprite");
    if (key == "MANP") Section(u, index, first, manpu_sections_, "manga symbol", "_manpu");
  }

  void WalkRecords(const Unit& u) {
    const Bytes& code = u.image->code;
    auto text = [&](ByteSpan payload, size_t at) -> std::string {
      // A record too short for the index, or an index past the string table, gives an empty
      // string. Most of the checks below take an empty name as nothing to look up.
      const int i = RecordU16(payload, at);
      return i >= 0 && static_cast<size_t>(i) < u.image->strings.size() ? u.image->strings[static_cast<size_t>(i)]
                                                                        : std::string();
    };
    for (size_t pos = 0; pos + 3 <= code.size();) {
      const int index = code[pos] | code[pos + 1] << 8;
      const size_t length = code[pos + 2];
      // The payload is clipped to what the image still holds, while the position moves on by the
      // stated length. A truncated last record is thus read as far as it goes and then ends the
      // loop.
      const ByteSpan p = ByteSpan(code).subspan(pos + 3, std::min(length, code.size() - pos - 3));
      pos += 3 + length;
      if (p.empty()) continue;
      const CommandRow* row = FindCommandRow(p[0]);
      const std::string name(row ? CommandName(*row) : std::string_view());
      switch (static_cast<Op>(p[0])) {
        case Op::kMessage:
          Message(u, index, text(p, 1));
          break;
        case Op::kBg:
        case Op::kBgKeep:
          Picture(u, index, text(p, 2), "background", true);
          break;
        case Op::kSpr:
          // Byte 2 holds the number of sprites, and their string numbers follow two bytes apart:
          // offset 3 for the first, 5 for the second. The size test keeps a short record from
          // being read for its count.
          for (size_t k = 0; p.size() > 2 && k < p[2]; ++k) {
            const std::string s = text(p, 3 + 2 * k);
            if (s != "-") Picture(u, index, s, "sprite");
          }
          break;
        case Op::kOvr:
          Picture(u, index, text(p, 2), "overlay");
          break;
        case Op::kFace:
          Picture(u, index, text(p, 2), "face");
          break;
        case Op::kObjSet:
          Picture(u, index, text(p, 2), "object");
          break;
        case Op::kChar:
          Picture(u, index, text(p, 2), "char picture");
          break;
        case Op::kMask:
          Picture(u, index, text(p, 1), "rule mask");
          break;
        case Op::kMFade:
          Picture(u, index, text(p, 3), "rule mask");
          break;
        case Op::kScroll:
          Picture(u, index, text(p, 1), "scrolled picture");
          break;
        case Op::kChgTw:
          Picture(u, index, text(p, 1), "window picture");
          break;
        case Op::kBgAnim:
          Movie(u, index, text(p, 1));
          break;
        case Op::kCv:
          Voice(u, index, text(p, 1));
          break;
        case Op::kBgCv: {
          // One voice name, or two joined by a dot; OFF names none.
          const std::string voices = text(p, 1);
          if (voices == "OFF") break;
          const size_t dot = voices.find('.');
          Voice(u, index, voices.substr(0, dot));
          if (dot != std::string::npos) Voice(u, index, voices.substr(dot + 1));
          break;
        }
        case Op::kSe:
        case Op::kLpSeFi:
        case Op::kLpSeXf:
          Effect(u, index, text(p, 1));
          break;
        case Op::kSeLoop:
          // "0" stands for no effect here, so it is not looked up.
          if (text(p, 1) != "0") Effect(u, index, text(p, 1));
          break;
        case Op::kMusic: {
          const int n = RecordU16(p, 1);
          // The test for -1 removes records that are too short. The value is then read as signed,
          // so 0xFFFF becomes -1, which Music ignores.
          if (n >= 0) Music(u, index, static_cast<int16_t>(n));
          break;
        }
        case Op::kJump:
          // Both commands share one record and differ in byte 1, where 1 means @CHAIN. It affects
          // only the wording of the problem.
          ScriptTarget(u, index, text(p, 2), p.size() > 1 && p[1] == 1 ? "@CHAIN" : "@JMP");
          break;
        case Op::kCall:
        case Op::kCall2:
          ScriptTarget(u, index, text(p, 1), "@" + name);
          break;
        case Op::kGo:
          Label(u, index, text(p, 1));
          break;
        case Op::kClickMap:
          Section(u, index, text(p, 1), map_sections_, "click map", "_MAP");
          break;
        case Op::kManpu:
          Section(u, index, text(p, 1), manpu_sections_, "manga symbol", "_manpu");
          break;
        default:
          break;
      }
    }
  }

  // ---- Sources as the compiler reads them ----

  // Choice blocks: the compiler finds the options by tabs; an option or brace indented with
  // spaces is not seen, and the player waits at a question without answers.
  void ScanChoices(const Unit& u) {
    static constexpr std::string_view kCircle = "\x81\x9C";  // ●
    for (size_t i = 0; i < u.lines.size(); ++i) {
      std::string_view head = u.lines[i];
      // Spaces are removed first and tabs after them, so a header behind a space that follows a
      // tab is not recognised here.
      head.remove_prefix(std::min(head.find_first_not_of(' '), head.size()));
      head.remove_prefix(std::min(head.find_first_not_of('\t'), head.size()));
      if (head.empty() || (head[0] != '@' && head[0] != '*')) continue;
      std::string_view keyword;
      for (const CommandRow& row : ChoiceHeaderRows()) {
        if (StartsWithKeyword(head.substr(1), row.keyword)) keyword = row.keyword;
      }
      if (keyword.empty()) continue;
      // The block is followed twice. `depth` sees it as the compiler does, with only tabs removed,
      // and `lenient` as a person reads it, with leading spaces ignored too. Where they differ,
      // the indentation is at fault and can be pointed out line by line.
      int depth = 0, lenient = 0, options = 0;
      bool strict_done = false, spaced = false;
      for (size_t j = i + 1; j < u.lines.size(); ++j) {
        std::string scan(u.lines[j]);
        std::erase(scan, '\t');
        if (scan.empty()) continue;
        std::string_view loose = scan;
        loose.remove_prefix(std::min(loose.find_first_not_of(' '), loose.size()));
        const bool is_option = !loose.empty() && (loose[0] == '<' || loose.starts_with(kCircle));
        const bool is_brace = !loose.empty() && (loose[0] == '{' || loose[0] == '}');
        if (!loose.empty() && loose[0] == '{') ++lenient;
        if (!loose.empty() && loose[0] == '}') --lenient;
        // The strict view ends when its depth is 0, which also happens at once if the first line
        // after the header is no brace. With "{", "<a", "}" indented by tabs, the depth goes 1, 1,
        // 0 and one option is counted.
        if (!strict_done) {
          if (scan[0] == '{') ++depth;
          if (scan[0] == '}') --depth;
          if ((scan[0] == '<' || std::string_view(scan).starts_with(kCircle)) && depth == 1) ++options;
          strict_done = depth == 0;
        }
        // The closing brace brings `lenient` to 0 and is still part of the block, hence >= 0; a
        // brace that closes nothing brings it to -1 and is not reported.
        if (scan[0] == ' ' && (is_option || is_brace) && lenient >= 0) {
          spaced = true;
          Problem(u.script->shown, static_cast<int>(j + 1), 1,
                  std::string(is_option ? "this option" : "this brace") + " is indented with spaces: the @" +
                      std::string(keyword) + " of line " + std::to_string(i + 1) +
                      " sees only lines indented with tabs, so the compiler does not take it as written",
                  false);
        }
        // Stops at the closing brace, at a first line that opens no block, or at a line holding
        // only spaces. Empty lines and lines of tabs were skipped above and do not end it.
        if (loose.empty() || lenient <= 0) break;
      }
      // When lines indented with spaces were already reported, the missing options follow from
      // them, so no second problem is added.
      if (options == 0 && !spaced) {
        Problem(u.script->shown, static_cast<int>(i + 1), LineColumn(u, static_cast<int>(i)),
                "@" + std::string(keyword) +
                    " has no options: they follow in a { } block on the next lines, each beginning with <",
                false);
      }
    }
  }

  // The sets of "_sprset" and "_bgset": their names for the look-ups, and every piece
  // picture they draw.
  // The lines a definition file's reader sees, each with its source line (0-based; -1 for
  // a compiled image, whose lines no longer say where they came from).
  struct Stored {
    std::vector<std::string> lines;
    // Parallel to `lines`: both are filled together and have to keep the same length.
    std::vector<int> at;
  };
  static Stored StoredLines(const Unit& u) {
    Stored out;
    if (!u.lines.empty()) {
      // The lines the compiler stores: the markers "#RULE_SPR" and "#RULE_BG" are not.
      for (size_t i = 0; i < u.lines.size(); ++i) {
        // The source is preferred to the image because only it can say on which line an entry
        // stands. Lines that clean down to nothing are dropped too, so a position in `lines`
        // differs from the source line and `at` is needed to get back.
        const std::string_view raw = u.lines[i];
        if (raw.empty() || raw[0] == ';' || raw == "#RULE_SPR" || raw == "#RULE_BG") continue;
        std::string clean = CleanDefinitionLine(raw);
        if (clean.empty()) continue;
        out.lines.push_back(std::move(clean));
        out.at.push_back(static_cast<int>(i));
      }
    } else if (u.image != nullptr) {
      out.lines = u.image->strings;
      out.at.assign(out.lines.size(), -1);
    }
    return out;
  }

  // Definition files are found under their upper-case names, as names_ holds them. Null means the
  // title has no such file, and the readers then leave their sets empty.
  const Unit* Definition(std::string_view name) const {
    auto it = names_.find(name);
    return it == names_.end() ? nullptr : it->second;
  }

  void ReadSets() {
    for (bool background : {false, true}) {
      const Unit* u = Definition(background ? "_BGSET" : "_SPRSET");
      if (u == nullptr) continue;
      const Stored stored = StoredLines(*u);
      ReadSetLines(*u, stored.lines, stored.at, background ? background_sets_ : sprite_sets_);
    }
  }

  // The sections of the click maps and the manga symbols that scripts name, and the
  // pictures of the click maps.
  void ReadSections() {
    // Both files mark a section with ":NAME", and the name is stored without the colon. Only the
    // click map file goes on to the picture checks.
    for (const auto& [file, into] : {std::pair{"_MAP", &map_sections_}, std::pair{"_MANPU", &manpu_sections_}}) {
      const Unit* u = Definition(file);
      if (u == nullptr) continue;
      const Stored stored = StoredLines(*u);
      for (size_t k = 0; k < stored.lines.size(); ++k) {
        const std::string& l = stored.lines[k];
        if (l.size() > 1 && l[0] == ':') into->insert(l.substr(1));
        if (into != &map_sections_) continue;
        auto picture = [&](int field) {
          const std::string name = Field(l, field);
          if (name.empty() || PictureExists(name)) return;
          // A field made of digits alone is not treated as a picture name.
          if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
          Problem(u->script->shown, stored.at[k] + 1, 1,
                  "the click map's picture " + Shown(name) + " is not in the title", true);
        };
        if (l.starts_with("GRA:")) {
          for (int f = 1; f <= 3; ++f) picture(f);
        } else if (l.starts_with("GPARTS:")) {
          // Reads up to 30 fields and stops at the first empty one, so the list may be of any
          // length up to that.
          for (int f = 1; f < 31 && !Field(l, f).empty(); ++f) picture(f);
        } else if (l.starts_with("OBJ:")) {
          picture(2);
        }
      }
    }
  }

  // The selection tree's entries: each scene starts a script (SCRIPT.LABEL) and shows a
  // thumbnail; chapters and routes name the base picture of the level they open.
  void ReadSelectionTree() {
    const Unit* u = Definition("SELTREE");
    if (u == nullptr) return;
    static constexpr std::string_view kScene = "\x81\x45", kChapter = "\x81\x9C", kRoute = "\x81\x9B";
    const Stored stored = StoredLines(*u);
    for (size_t k = 0; k < stored.lines.size(); ++k) {
      const std::string_view l = stored.lines[k];
      const bool scene = l.starts_with(kScene);
      if (!scene && !l.starts_with(kChapter) && !l.starts_with(kRoute)) continue;
      // The mark and the character after it are not fields.
      const std::string fields(l.substr(std::min<size_t>(3, l.size())));
      const int at = stored.at[k];
      const std::string target = Field(fields, 4);
      if (scene) {
        // For a scene field 4 is SCRIPT.LABEL, and an empty one is reported as naming no script.
        // For a chapter or route the same field is a picture and may be empty.
        ScriptTarget(*u, at, target, "the scene", '.');
        const std::string thumbnail = Field(fields, 5);
        if (!thumbnail.empty() && !PictureExists(thumbnail)) {
          Missing(*u, at, thumbnail, "the scene's thumbnail " + Shown(thumbnail) + " is not in the title");
        }
      } else if (!target.empty() && !PictureExists(target)) {
        Missing(*u, at, target, "the level's picture " + Shown(target) + " is not in the title");
      }
    }
  }

  void Section(const Unit& u, int index, const std::string& name, const std::set<std::string>& sections,
               std::string_view what, std::string_view file) {
    // Compares the name exactly as given. Tag puts its arguments in upper case before calling,
    // while a record's name is used as the compiler stored it.
    if (name.empty() || sections.contains(name)) return;
    Missing(u, index, name,
            std::string(what) + " " + Shown(name) + " has no section :" + Shown(name) + " in " + std::string(file));
  }

  // Works out the set names that scripts may use, in the form # prefix, body, face, part, second
  // part. With prefix A, body 1, faces X and Y and part P, the names #A1XP and #A1YP are added.
  // The picture of each piece is looked up as its line is read.
  void ReadSetLines(const Unit& u, const std::vector<std::string>& stored, const std::vector<int>& lines,
                    std::set<std::string>& sets) {
    struct Piece {
      std::string name;
      std::string picture;
      int line;
    };
    std::string prefix, base;
    bool in_block = false;
    std::vector<Piece> bodies, faces, parts, parts2;
    auto picture = [&](const std::string& name, int line) {
      if (name.empty() || PictureExists(name)) return;
      Problem(u.script->shown, line + 1, 1, "the set's picture " + Shown(name) + " is not in the title", true);
    };
    // Starts at the second stored line, so the first is never read as set data. An empty or
    // one-line file skips the loop.
    for (size_t k = 1; k < stored.size(); ++k) {
      const std::string& l = stored[k];
      const int line = lines[k];
      // A line with "//" anywhere in it is passed over whole, not just from that point on.
      if (l.find("//") != std::string::npos) continue;
      if (l[0] == '{') {
        // A new block starts without pieces, but the prefix and base picture name stay in force
        // until another PREFIX line changes them.
        bodies.clear(), faces.clear(), parts.clear(), parts2.clear();
        in_block = true;
        continue;
      }
      if (l[0] == '}') {
        // The names can be formed only at the closing brace, when all pieces of the block are
        // known, because its lines may come in any order.
        for (const Piece& b : bodies) {
          const std::string head = "#" + prefix + b.name;
          auto add = [&](const std::string& tail) { sets.insert(head + tail); };
          if (!faces.empty()) {
            for (const Piece& f : faces) {
              // A face without parts gives a name by itself. Once parts exist each name has to
              // include one, and likewise for second parts.
              if (parts.empty()) add(f.name);
              for (const Piece& p : parts) {
                if (parts2.empty()) add(f.name + p.name);
                for (const Piece& q : parts2) add(f.name + p.name + q.name);
              }
            }
          } else {
            // Without faces a name is body and part; a block with neither faces nor parts adds no
            // name, and second parts are not used.
            for (const Piece& p : parts) add(p.name);
          }
        }
        in_block = false;
        continue;
      }
      auto piece = [&](std::vector<Piece>& into) {
        into.push_back({Field(l, 1), Field(l, 2), line});
        // The picture looked up is the base followed by the piece's own text. A piece without a
        // picture still takes part in the names.
        if (!into.back().picture.empty()) picture(base + into.back().picture, line);
      };
      if (l.find("PREFIX:") != std::string::npos) {
        prefix = Field(l, 1);
        base = Field(l, 2);
      } else if (l.find("BODY:") != std::string::npos) {
        piece(bodies);
      } else if (l.find("FACE:") != std::string::npos) {
        piece(faces);
      } else if (l.find("PARTS:") != std::string::npos) {
        piece(parts);
      } else if (l.find("PARTS2:") != std::string::npos) {
        piece(parts2);
      } else if (!in_block) {
        // Outside a block, a line beginning with # is a set name in full, and any other line is
        // taken as a picture by its first field.
        if (l[0] == '#') {
          sets.insert(l);
        } else {
          picture(Field(l, 0), line);
        }
      }
    }
  }

  void Finish() {
    // Problems without a line come first within their file. The sort is stable, so several at one
    // position stay in the order they were found.
    std::stable_sort(report_.problems.begin(), report_.problems.end(),
                     [](const CheckProblem& a, const CheckProblem& b) {
                       return std::tie(a.file, a.line, a.column) < std::tie(b.file, b.line, b.column);
                     });
  }

  const CheckInput& in_;
  const CheckOptions& options_;
  CheckReport report_;
  // Its elements are pointed to by names_ and hold views into themselves, so it must not grow
  // beyond the reserve made in PrepareUnits.
  std::vector<Unit> units_;
  std::map<std::string, const Unit*, std::less<>> names_;
  // Wider than names_: it also holds scripts that could not be converted, so that a jump to one is
  // not reported as missing.
  std::set<std::string> known_scripts_;
  std::set<std::string> sprite_sets_, background_sets_;
  std::set<std::string> map_sections_, manpu_sections_;
  uint8_t text_wait_mode_ = 0;
  uint8_t name_bracket_mode_ = 0;
  bool single_byte_text_ = false;
  int chars_per_line_ = 0;
};

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // The comparison has to be unsigned. With a signed char, the bytes of non-ASCII characters
    // would be negative and would be escaped as control characters.
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

size_t CheckReport::errors() const {
  return static_cast<size_t>(std::count_if(problems.begin(), problems.end(),
                                           [](const CheckProblem& p) { return p.severity == Severity::kError; }));
}

TitleNames ReadTitleNames(const fs::path& title) {
  TitleNames names;
  std::error_code ec;
  for (const auto& it : fs::directory_iterator(title, ec)) {
    const std::string lower = Lower(it.path().filename().string());
    // Adds the entry names and tells whether the archive opened. For music that result sets the
    // has_ flag, so an archive that opens but is empty still counts as present, and a damaged one
    // as absent.
    auto engine = [&](ArchiveKind kind, std::set<std::string>& into) {
      auto archive = Archive::Open(it.path(), kind);
      if (!archive) return false;
      for (const ArchiveEntry& e : archive->entries()) into.insert(e.name);
      return true;
    };
    if (ArchiveNumber(lower, "tl_gra") > 0) engine(ArchiveKind::Pictures, names.pictures);
    if (lower == "tl_jpg.tal") engine(ArchiveKind::Jpeg, names.pictures);
    if (lower == "tl_bgm.tal") names.has_bgm = engine(ArchiveKind::NumberedMusic, names.bgm);
    if (lower == "tl_ogm.tal") names.has_ogm = engine(ArchiveKind::Music, names.ogm);
    if (lower == "tl_anim.tal") engine(ArchiveKind::Movies, names.movies);
    if (ArchiveNumber(lower, "tl_pg") > 0) ReadKitNames(it.path(), names.loose);
    if (ArchiveNumber(lower, "tl_cv") > 0) ReadKitNames(it.path(), names.voices);
    // Only the first three effect archives count, the same limit Take applies to a source tree.
    if (int n = ArchiveNumber(lower, "tl_se"); n > 0 && n <= 3) ReadKitNames(it.path(), names.effects);
  }
  return names;
}

std::optional<CheckInput> GatherSourceTree(const fs::path& path, const CheckOptions& options, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) {
    *error = path.string() + " is not a folder";
    return std::nullopt;
  }
  CheckInput input;
  TreeGatherer gatherer(path, options, input);
  // Problems in the tree do not make this fail; they travel in the input. No result means that the
  // manifest could not be read and the reason is in `error`.
  if (!gatherer.Run(error)) return std::nullopt;
  return input;
}

std::optional<CheckInput> GatherCheckInput(const fs::path& path, const CheckOptions& options, std::string* error) {
  CheckInput input;
  std::error_code ec;
  if (!fs::is_directory(path, ec)) {
    *error = path.string() + " is not a folder";
    return std::nullopt;
  }
  const auto config = FindInFolder(path, "_CONFIG.TAL");
  const auto scripts = FindInFolder(path, "tl_scr.tal");
  // Either file is enough to make the folder a built title; with neither it is taken as a source
  // tree.
  if (!config && !scripts) return GatherSourceTree(path, options, error);
  // A title folder: the names its archives hold and its compiled scripts, the highest
  // numbered script archive first as the engine searches them.
  input.names = ReadTitleNames(path);
  if (config) {
    // An unreadable configuration becomes an empty record, and the size tests in the Checker then
    // skip what depends on it. The text form is not set here, so its problems have no line.
    input.config = ReadFileBytes(*config).value_or(Bytes());
    input.config_shown = config->filename().string();
  }
  std::set<std::string> seen;
  // Goes from tl_scr3.tal down to tl_scr.tal. Numbers that are not there are skipped, and an
  // archive that does not open is reported without stopping the rest.
  for (int n = 3; n >= 1; --n) {
    const auto file = FindInFolder(path, n == 1 ? "tl_scr.tal" : "tl_scr" + std::to_string(n) + ".tal");
    if (!file) continue;
    Archive::OpenStatus status{};
    auto archive = Archive::Open(*file, ArchiveKind::Scripts, &status);
    if (!archive) {
      input.found.push_back({file->filename().string(), 0, 0, Severity::kError, "is not a script archive"});
      continue;
    }
    for (size_t i = 0; i < archive->entries().size(); ++i) {
      const std::string& name = archive->entries()[i].name;
      // The name is marked before the entry is read, so a damaged script in a higher archive still
      // hides the one of the same name below it.
      if (!seen.insert(name).second) continue;
      auto bytes = archive->ReadEntry(i);
      auto image = bytes ? ParseScriptEnvelope(*bytes) : std::nullopt;
      const std::string shown = SjisToUtf8(name) + ".S";
      if (!image) {
        input.found.push_back(
            {file->filename().string(), 0, 0, Severity::kError, "the entry " + SjisToUtf8(name) + " is damaged"});
        continue;
      }
      // Carries an image and no source, so PrepareUnits takes it without compiling and ScanChoices
      // has no lines to scan.
      input.scripts.push_back({name, shown, std::nullopt, std::move(*image)});
    }
  }
  return input;
}

CheckReport RunCheck(const CheckInput& input, const CheckOptions& options) {
  // A Unicode title's scripts are checked as the build compiles them: as UTF-8.
  const ConfigField* unicode = FindConfigField("unicode_text");
  // The size is tested before the field is read, so a short or empty record counts as not Unicode.
  // The object has to stay alive until Run returns, because the conversions and the compile inside
  // it depend on the setting.
  const ScopedUtf8Text encoding(unicode && input.config.size() > unicode->offset && input.config[unicode->offset] != 0);
  return Checker(input, options).Run();
}

std::string FormatProblem(const CheckProblem& p) {
  // Gives FILE:LINE:COLUMN: SEVERITY: TEXT. A problem without a position is shown at 1:1, so that
  // tools which parse this form still get a valid place.
  return p.file + ":" + std::to_string(std::max(p.line, 1)) + ":" + std::to_string(std::max(p.column, 1)) + ": " +
         (p.severity == Severity::kError ? "error: " : "warning: ") + p.text;
}

std::string FormatReportJson(const CheckReport& report) {
  std::string out = "{\"problems\": [";
  for (size_t i = 0; i < report.problems.size(); ++i) {
    const CheckProblem& p = report.problems[i];
    // The comma goes before each entry but the first, which leaves none after the last. An empty
    // report closes as "[]" on one line.
    out += i == 0 ? "\n  " : ",\n  ";
    // Line and column are raised to at least 1, as in FormatProblem, so both outputs name the same
    // place.
    out += "{\"file\": " + JsonString(p.file) + ", \"line\": " + std::to_string(std::max(p.line, 1)) +
           ", \"column\": " + std::to_string(std::max(p.column, 1)) + ", \"severity\": \"" +
           (p.severity == Severity::kError ? "error" : "warning") + "\", \"message\": " + JsonString(p.text) + "}";
  }
  out += report.problems.empty() ? "]" : "\n]";
  out += ", \"errors\": " + std::to_string(report.errors()) + ", \"warnings\": " + std::to_string(report.warnings()) +
         "}\n";
  return out;
}

}  // namespace tsu::tool
