// tsumugi-tool compile: compiles every script source of a folder into its image file.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/script/compiler.h"
#include "engine/script/definition_text.h"
#include "engine/script/error_reporter.h"
#include "tools/command.h"

namespace tsu::tool {
namespace {

struct Source {
  fs::path path;
  std::string stem;  // file name without ".S", as on disk
  std::string name;  // upper-cased Shift-JIS name for the table
};

bool IsSourceFile(const fs::path& p) {
  std::string ext = p.extension().string();
  return ext == ".S" || ext == ".s";
}

// Converts a UTF-8 source; on failure reports the first line that does not convert.
std::optional<std::string> ConvertUtf8(std::string_view text, const std::string& file, ErrorReporter& reporter) {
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
  reporter.SetLocation(Sjis(file), bad);
  reporter.Report(ErrorKind::kCompile, Sjis("Shift-JIS にできない文字がある"));
  return std::nullopt;
}

int Run(Args args) {
  std::string config_path;
  std::string encoding = "utf-8";
  bool warnings_fail = false;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--werror") {
      warnings_fail = true;
    } else if (args[i] == "--config" && i + 1 < args.size()) {
      config_path = args[++i];
    } else if (args[i] == "--encoding" && i + 1 < args.size()) {
      encoding = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return Usage("compile");
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2 || (encoding != "utf-8" && encoding != "sjis")) return Usage("compile");
  const fs::path src_dir = positional[0];
  const fs::path out_dir = positional[1];

  CompileOptions options;
  if (!config_path.empty()) {
    auto record = ReadFileBytes(config_path);
    if (!record) return Fail("cannot read " + config_path);
    EngineConfiguration config = ParseEngineConfiguration(*record);
    options.text_wait_mode = config.text_wait_mode;
    options.name_bracket_mode = config.name_bracket_mode;
  }

  std::error_code ec;
  std::vector<Source> files;
  for (const auto& entry : fs::directory_iterator(src_dir, ec)) {
    if (!entry.is_regular_file() || !IsSourceFile(entry.path())) continue;
    std::string stem = entry.path().stem().string();
    files.push_back({entry.path(), stem, SjisUpper(Sjis(stem))});
  }
  if (ec) return Fail("cannot read the folder " + src_dir.string());
  std::sort(files.begin(), files.end(), [](const Source& a, const Source& b) { return a.name < b.name; });

  ErrorReporter reporter(ErrorReporter::Sink::kStandardError);
  SourceTable table;
  for (const Source& f : files) {
    auto bytes = ReadFileBytes(f.path);
    if (!bytes) return Fail("cannot read " + f.path.string());
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (encoding == "sjis") {
      table.emplace(f.name, std::string(text));
    } else if (auto sjis = ConvertUtf8(text, f.path.filename().string(), reporter)) {
      table.emplace(f.name, std::move(*sjis));
    }
  }
  if (!table.contains(std::string_view("_DEF"))) {
    Fail("no _DEF.S in " + src_dir.string() + " (it holds the global definitions)");
    return 1;
  }
  fs::create_directories(out_dir, ec);

  int written_failures = 0;
  size_t warnings = 0;
  for (const Source& f : files) {
    if (!table.contains(f.name)) continue;
    options.source_path = Sjis(f.path.filename().string());
    CompileResult result = CompileScript(f.name, table, options, reporter);
    for (const std::string& line : result.warnings) std::fprintf(stderr, "%s\n", SjisToUtf8(line).c_str());
    warnings += result.warnings.size();
    auto image = result.ImageBytes();
    if (!image) continue;
    fs::path out = out_dir / (f.stem + ".CMP");
    if (!WriteFileAtomic(out, *image)) {
      Fail("cannot write " + out.string());
      ++written_failures;
    }
  }
  if (warnings_fail && warnings > 0) return 1;
  return reporter.count() > 0 || written_failures > 0 ? 1 : 0;
}

const Register reg{{"compile",
                    "tsumugi-tool compile [--config _CONFIG.TAL] [--encoding sjis|utf-8] [--werror] SRC_DIR OUT_DIR\n"
                    "    compiles every X.S of SRC_DIR (with its _DEF.S) to OUT_DIR/X.CMP;\n"
                    "    --werror fails the compile when anything was warned about",
                    &Run}};

}  // namespace
}  // namespace tsu::tool
