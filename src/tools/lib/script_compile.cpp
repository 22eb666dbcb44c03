// Compiling a folder's script sources into images, shared by `compile` and the title build.
#include "tools/lib/script_compile.h"

#include <algorithm>

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/script/definition_text.h"
#include "engine/script/error_reporter.h"
#include "formats/script_envelope.h"

namespace tsu::tool {
namespace {

bool IsSourceFile(const fs::path& p) {
  std::string ext = p.extension().string();
  return ext == ".S" || ext == ".s";
}

// Converts a UTF-8 source; on failure reports the first line that does not convert.
std::optional<std::string> ConvertUtf8(std::string_view text, const std::string& shown, ErrorReporter& reporter) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (auto sjis = Utf8ToSjis(text)) return sjis;
  std::vector<std::string> lines = SplitSourceLines(text);
  int bad = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!Utf8ToSjis(lines[i])) {
      bad = static_cast<int>(i);
      break;
    }
  }
  reporter.SetLocation(Utf8ToSjis(shown).value_or(shown), bad);
  reporter.Report(ErrorKind::kCompile, Sjis("Shift-JIS にできない文字がある"));
  return std::nullopt;
}

// Moves the reporter's lines (Shift-JIS) to the messages as UTF-8.
void TakeReports(ErrorReporter& reporter, ScriptCompileOutcome& outcome) {
  for (const std::string& line : reporter.lines()) outcome.messages.push_back(SjisToUtf8(line));
  outcome.errors += reporter.count();
  reporter.Clear();
}

}  // namespace

std::optional<CompileOptions> ReadCompileOptions(const fs::path& config) {
  auto record = ReadFileBytes(config);
  if (!record) return std::nullopt;
  EngineConfiguration parsed = ParseEngineConfiguration(*record);
  CompileOptions options;
  options.text_wait_mode = parsed.text_wait_mode;
  options.name_bracket_mode = parsed.name_bracket_mode;
  return options;
}

std::optional<std::vector<ScriptSource>> ListScriptSources(const fs::path& dir) {
  std::error_code ec;
  std::vector<ScriptSource> files;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file() || !IsSourceFile(entry.path())) continue;
    std::string stem = entry.path().stem().string();
    files.push_back({entry.path(), stem, SjisUpper(Sjis(stem)), entry.path().filename().string()});
  }
  if (ec) return std::nullopt;
  std::sort(files.begin(), files.end(), [](const ScriptSource& a, const ScriptSource& b) { return a.name < b.name; });
  return files;
}

ScriptCompileOutcome CompileScriptSources(std::span<const ScriptSource> sources, bool utf8,
                                          const CompileOptions& base_options) {
  ScriptCompileOutcome outcome;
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
    } else if (auto sjis = ConvertUtf8(text, f.shown, reporter)) {
      table.emplace(f.name, std::move(*sjis));
    }
  }
  TakeReports(reporter, outcome);
  if (!table.contains(std::string_view("_DEF"))) {
    outcome.missing_def = true;
    return outcome;
  }
  CompileOptions options = base_options;
  for (const ScriptSource& f : sources) {
    if (!table.contains(f.name)) continue;
    options.source_path = Utf8ToSjis(f.shown).value_or(f.shown);
    CompileResult result = CompileScript(f.name, table, options, reporter);
    TakeReports(reporter, outcome);
    for (const std::string& line : result.warnings) outcome.messages.push_back(SjisToUtf8(line));
    outcome.warnings += result.warnings.size();
    if (auto image = result.ImageBytes()) outcome.images.push_back({&f, std::move(*image)});
  }
  return outcome;
}

SourceMap MakeSourceMap(std::span<const CompiledImage> images, const fs::path& root,
                        std::vector<std::string>* skipped) {
  SourceMap map;
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(fs::absolute(root, ec), ec);
  map.root = base.string();
  for (const CompiledImage& image : images) {
    const ScriptSource& source = *image.source;
    fs::path absolute = fs::weakly_canonical(fs::absolute(source.path, ec), ec);
    std::string file = absolute.lexically_relative(base).generic_string();
    if (file.empty() || file.starts_with("..")) file = absolute.generic_string();
    const std::string name = SjisToUtf8(source.name);
    if (file.find_first_of("\t\r\n") != std::string::npos || name.find_first_of("\t\r\n") != std::string::npos) {
      if (skipped) skipped->push_back(source.shown);
      continue;
    }
    SourceMapScript script{name, file, {}};
    if (auto parsed = ParseScriptEnvelope(image.bytes)) {
      const Bytes& code = parsed->code;
      int last = -1;
      for (size_t pc = 0; pc + 3 <= code.size(); pc += 3 + code[pc + 2]) {
        const int line = LoadU16(&code[pc]) + 1;
        if (line != last) script.lines.emplace_back(static_cast<uint32_t>(pc), line);
        last = line;
      }
    }
    map.scripts.push_back(std::move(script));
  }
  return map;
}

}  // namespace tsu::tool
