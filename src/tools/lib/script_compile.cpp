// Compiling a folder's script sources into images, shared by `compile` and the title build.
#include "tools/lib/script_compile.h"

#include <algorithm>
#include <cstdio>

#include "base/sjis.h"
#include "base/utf8.h"
#include "engine/config/engine_config.h"
#include "engine/script/definition_text.h"
#include "engine/script/error_reporter.h"
#include "formats/config_record.h"
#include "formats/config_text.h"
#include "formats/script_envelope.h"

namespace tsu::tool {
namespace {

bool IsSourceFile(const fs::path& p) {
  std::string ext = p.extension().string();
  return ext == ".S" || ext == ".s";
}

// Moves the reporter's lines (Shift-JIS) to the messages as UTF-8.
void TakeReports(ErrorReporter& reporter, ScriptCompileOutcome& outcome) {
  for (const std::string& line : reporter.lines()) outcome.messages.push_back(SjisToUtf8(line));
  outcome.errors += reporter.count();
  // One reporter serves the conversion and every script, so without this the next call would copy
  // and count the same reports again.
  reporter.Clear();
}

}  // namespace

std::optional<std::string> Utf8SourceToSjis(std::string_view text, const std::string& shown, ErrorReporter& reporter) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // A source that converts ends here. The walk below runs only to find the place of a failure.
  if (auto sjis = Utf8ToSjis(text)) return sjis;
  std::vector<std::string> lines = SplitSourceLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    int column = 1;
    // `pos` counts bytes and `column` characters: after "abあ" (1 + 1 + 3 bytes) the next character
    // is at pos 5, column 4.
    for (size_t pos = 0; pos < line.size(); ++column) {
      const size_t length = Utf8CharLength(line.substr(pos));
      // Report lines stay Shift-JIS until TakeReports converts them, so the file name goes in
      // converted too, or unchanged when it has no such form.
      reporter.SetLocation(Utf8ToSjis(shown).value_or(shown), static_cast<int>(i));
      if (length == 0) {
        char bytes[32];
        // Four bytes are the longest UTF-8 character; fewer are shown when the line ends sooner.
        const size_t shown_bytes = std::min<size_t>(4, line.size() - pos);
        std::string hex;
        for (size_t k = 0; k < shown_bytes; ++k) {
          std::snprintf(bytes, sizeof bytes, "%s%02X", k ? " " : "", static_cast<unsigned char>(line[pos + k]));
          hex += bytes;
        }
        reporter.Report(ErrorKind::kCompile,
                        "invalid UTF-8 at column " + std::to_string(column) + " (bytes " + hex + ")");
        return std::nullopt;
      }
      if (!Utf8ToSjis(line.substr(pos, length))) {
        // The mask strips the length bits of the lead byte, and each following byte adds six bits.
        // For E2 82 AC (length 3) the mask is 0x0F: 2, then 0x82, then 0x20AC, shown as U+20AC.
        uint32_t code = static_cast<unsigned char>(line[pos]) & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(line[pos + k]) & 0x3F);
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", code);
        reporter.Report(ErrorKind::kCompile, Sjis("Shift-JIS にできない文字がある") + " (column " +
                                                 std::to_string(column) + ": " + name + ")");
        return std::nullopt;
      }
      pos += length;
    }
  }
  // Reached when no character of the split lines fails by itself. A report is still made, so
  // nullopt does not come back without one.
  reporter.SetLocation(Utf8ToSjis(shown).value_or(shown), 0);
  reporter.Report(ErrorKind::kCompile, Sjis("Shift-JIS にできない文字がある"));
  return std::nullopt;
}

CompileOptions CompileOptionsFor(const EngineConfiguration& config) {
  CompileOptions options;
  options.text_wait_mode = config.text_wait_mode;
  options.name_bracket_mode = config.name_bracket_mode;
  options.keep_text_case = config.single_byte_text != 0;
  options.utf8_text = config.unicode_text != 0;
  return options;
}

bool SourceTreeIsUnicode(const fs::path& source) {
  const auto text = ReadFileBytes(source / "config.txt");
  if (!text) return false;
  // The switch that selects the encoding lies inside the text itself, so the text is tried as
  // UTF-8 first. One that does not build that way counts as not Unicode.
  const ScopedUtf8Text encoding(true);
  const ConfigBuildResult built =
      BuildConfigRecord(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  return built.ok() && built.record[FindConfigField("unicode_text")->offset] != 0;
}

bool TitleIsUnicode(const fs::path& title) {
  const auto config = FindCaseInsensitive(title, "_CONFIG.TAL");
  const auto options = config ? ReadCompileOptions(*config) : std::nullopt;
  return options && options->utf8_text;
}

std::optional<CompileOptions> ReadCompileOptions(const fs::path& config) {
  auto record = ReadFileBytes(config);
  if (!record) return std::nullopt;
  return CompileOptionsFor(ParseEngineConfiguration(*record));
}

std::optional<CompileOptions> CommandCompileOptions(const std::string& config, bool unicode) {
  std::optional<CompileOptions> options = config.empty() ? CompileOptions{} : ReadCompileOptions(config);
  // The flag can only turn the switch on; without it the record's own setting stands.
  if (options && unicode) options->utf8_text = true;
  return options;
}

std::optional<std::vector<ScriptSource>> ListScriptSources(const fs::path& dir) {
  std::error_code ec;
  std::vector<ScriptSource> files;
  // A folder that cannot be opened sets `ec` and gives an empty loop, so the check after the loop
  // catches it.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file() || !IsSourceFile(entry.path())) continue;
    std::string stem = entry.path().stem().string();
    files.push_back({entry.path(), stem, SjisUpper(Sjis(stem)), entry.path().filename().string()});
  }
  if (ec) return std::nullopt;
  // Directory order is unspecified; sorting keeps the order of images and messages the same from
  // run to run.
  std::sort(files.begin(), files.end(), [](const ScriptSource& a, const ScriptSource& b) { return a.name < b.name; });
  return files;
}

// Works in two passes, because every text must be in the table before the first script compiles
// against it. `utf8` tells how the files are encoded, while `base_options.utf8_text` decides which
// encoding the texts are kept in. The images point into `sources`, so that array must outlive the
// outcome.
ScriptCompileOutcome CompileScriptSources(std::span<const ScriptSource> sources, bool utf8,
                                          const CompileOptions& base_options) {
  ScriptCompileOutcome outcome;
  // A Unicode title's sources stay UTF-8: Utf8SourceToSjis then only checks that they are.
  const ScopedUtf8Text encoding(base_options.utf8_text);
  ErrorReporter reporter(ErrorReporter::Sink::kCollect);
  SourceTable table;
  for (const ScriptSource& f : sources) {
    auto bytes = ReadFileBytes(f.path);
    if (!bytes) {
      outcome.unreadable = f.path.string();
      return outcome;
    }
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!utf8) {
      table.emplace(f.name, std::string(text));
    } else if (auto sjis = Utf8SourceToSjis(text, f.shown, reporter)) {
      table.emplace(f.name, std::move(*sjis));
    }
  }
  // Taken before the "_DEF" check, so that a "_DEF" left out because it failed to convert still
  // has its reason among the messages.
  TakeReports(reporter, outcome);
  if (!table.contains(std::string_view("_DEF"))) {
    outcome.missing_def = true;
    return outcome;
  }
  CompileOptions options = base_options;
  for (const ScriptSource& f : sources) {
    // Left out by a failed conversion, which is already reported. The other scripts still compile,
    // so one run shows their errors too.
    if (!table.contains(f.name)) continue;
    options.source_path = Utf8ToSjis(f.shown).value_or(f.shown);
    CompileResult result = CompileScript(f.name, table, options, reporter);
    TakeReports(reporter, outcome);
    for (const std::string& line : result.warnings) outcome.messages.push_back(SjisToUtf8(line));
    outcome.warnings += result.warnings.size();
    // A script without an image is simply absent here; BuildScripts notices it by comparing the
    // counts.
    if (auto image = result.ImageBytes()) outcome.images.push_back({&f, std::move(*image)});
  }
  return outcome;
}

SourceMap MakeSourceMap(std::span<const CompiledImage> images, const fs::path& root,
                        std::vector<std::string>* skipped) {
  SourceMap map;
  std::error_code ec;
  // Root and sources are both made canonical, so links or ".." in either do not spoil the relative
  // path.
  const fs::path base = fs::weakly_canonical(fs::absolute(root, ec), ec);
  map.root = base.string();
  for (const CompiledImage& image : images) {
    const ScriptSource& source = *image.source;
    fs::path absolute = fs::weakly_canonical(fs::absolute(source.path, ec), ec);
    std::string file = absolute.lexically_relative(base).generic_string();
    // With root /t, /t/scr/A.S becomes "scr/A.S", but /u/A.S would become "../u/A.S" and is stored
    // as an absolute path instead.
    if (file.empty() || file.starts_with("..")) file = absolute.generic_string();
    const std::string name = SjisToUtf8(source.name);
    if (file.find_first_of("\t\r\n") != std::string::npos || name.find_first_of("\t\r\n") != std::string::npos) {
      if (skipped) skipped->push_back(source.shown);
      continue;
    }
    SourceMapScript script{name, file, {}};
    // A script whose envelope does not parse still enters the map, with no lines.
    if (auto parsed = ParseScriptEnvelope(image.bytes)) {
      const Bytes& code = parsed->code;
      // Lines start at 1, so -1 makes the first record always count as a new line.
      int last = -1;
      // A record is a 16-bit line index, a length byte and that many bytes of data. With lengths
      // 2, 0 and 0 and indexes 4, 4 and 5, the records start at 0, 5 and 8, and the entries are
      // (0, 5) and (8, 6). The condition stops the walk before a header that would run past the
      // end.
      for (size_t pc = 0; pc + 3 <= code.size(); pc += 3 + code[pc + 2]) {
        const int line = LoadU16(&code[pc]) + 1;
        // Compared with the previous record only, so a line that comes back later in the code gets
        // another entry.
        if (line != last) script.lines.emplace_back(static_cast<uint32_t>(pc), line);
        last = line;
      }
    }
    map.scripts.push_back(std::move(script));
  }
  return map;
}

}  // namespace tsu::tool
