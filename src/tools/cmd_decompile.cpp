// tsumugi-tool decompile: compiled scripts (an image, a script archive or a title's
// archives) back to source files that compile to the same bytes.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/sjis.h"
#include "base/utf8.h"
#include "engine/script/definition_text.h"
#include "tools/command.h"
#include "tools/lib/decompile.h"
#include "tools/lib/script_compile.h"

namespace tsu::tool {
namespace {

using Inputs = ScriptInputs;

// Used to compare the extension, so that X.TAL and x.tal are both taken for archives. The bytes go
// through unsigned char because std::tolower is undefined for negative values, which a plain char
// above 0x7F can be.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Adds one compiled image to the inputs. A failure is left in in.errors instead of being returned;
// Run prints it at the end and it makes the exit status 1.
void AddImage(const fs::path& path, Inputs& in) {
  auto bytes = ReadFileBytes(path);
  if (!bytes) {
    in.errors.push_back("cannot read " + path.string());
    return;
  }
  // The script is named after its file without the last extension, so start.cmp becomes START. The
  // name has to be turned into Shift-JIS before SjisUpper sees it.
  auto name = Utf8ToSjis(path.stem().string());
  if (!name) {
    in.errors.push_back(path.string() + ": the file name has no Shift-JIS form");
    return;
  }
  // The bytes are moved into in.files first and the script entry is made from the element stored
  // there, since the local is empty of use after the move.
  const Bytes& file = in.files.emplace_back(std::move(*bytes));
  in.scripts.push_back({SjisUpper(*name), path.filename().string(), file});
}

int Run(Args args) {
  std::string config_path;
  std::string encoding = "utf-8";
  bool check = true;
  bool unicode = false;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--config" && i + 1 < args.size()) {
      config_path = args[++i];
    } else if (args[i] == "--encoding" && i + 1 < args.size()) {
      encoding = args[++i];
    } else if (args[i] == "--no-check") {
      check = false;
    } else if (args[i] == "--unicode") {
      unicode = true;
    } else if (!args[i].empty() && args[i][0] == '-') {
      return Usage("decompile");
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2 || (encoding != "utf-8" && encoding != "sjis")) return Usage("decompile");
  const fs::path in_path = positional[0];
  const fs::path out_dir = positional[1];

  std::error_code ec;
  // With an error code given, a path that does not exist yields false here instead of an
  // exception, and the last branch below reports it.
  const bool folder = fs::is_directory(in_path, ec);
  // A configuration named with --config wins over the one in the title folder. This has to come
  // before the options are read, as they are built from config_path.
  if (folder && config_path.empty()) {
    if (auto found = FindCaseInsensitive(in_path, "_CONFIG.TAL")) config_path = found->string();
  }
  const std::optional<CompileOptions> read = CommandCompileOptions(config_path, unicode);
  if (!read) return Fail("cannot read " + config_path);
  const CompileOptions& options = *read;
  // A Unicode title's names and texts are UTF-8 from the archive to the written sources.
  const ScopedUtf8Text text_encoding(options.utf8_text);

  Inputs in;
  if (folder) {
    std::string found_config;
    // The text shown is the last one in in.errors, so a false result must come with a message
    // there: back() on an empty list is undefined.
    if (!AddTitleScripts(in_path, in, &found_config)) return Fail(in.errors.back());
  } else if (Lower(in_path.extension().string()) == ".tal") {
    // An archive is told by its extension alone; any other regular file is taken for a single
    // image.
    AddScriptArchive(in_path, in);
  } else if (fs::is_regular_file(in_path, ec)) {
    AddImage(in_path, in);
  } else {
    return Fail("cannot read " + in_path.string());
  }

  DecompileOutcome outcome = DecompileScripts(in.scripts, options, check);
  std::vector<std::string> errors = std::move(in.errors);
  errors.insert(errors.end(), outcome.errors.begin(), outcome.errors.end());

  // OUT_DIR is not created when there is nothing to write.
  if (!outcome.scripts.empty()) fs::create_directories(out_dir, ec);
  std::set<std::string> written;
  size_t count = 0;
  for (const DecompiledScript& script : outcome.scripts) {
    auto file = SourceFileName(script.name);
    if (!file) {
      errors.push_back("the script name \"" + SjisToUtf8(script.name) + "\" cannot be a file name in " +
                       out_dir.string());
      continue;
    }
    // insert reports false for a file name seen before. Without this check the second script would
    // silently replace the first one's file.
    if (!written.insert(*file).second) {
      errors.push_back("two scripts named " + *file + "; only the first is written");
      continue;
    }
    std::string text = script.source;
    if (encoding == "utf-8") {
      size_t bad = 0;
      // On failure `bad` is used as the line number in the message, which then reads like
      // "A.S(12): the line holds...". With --encoding sjis this step is skipped and the source
      // bytes are written as they are.
      auto utf8 = SjisToUtf8Exact(text, &bad);
      if (!utf8) {
        errors.push_back(*file + "(" + std::to_string(bad) +
                         (options.utf8_text
                              ? "): the line holds bytes that are not UTF-8 in a Unicode title"
                              : "): the line holds bytes UTF-8 cannot carry; decompile with --encoding sjis"));
        continue;
      }
      text = std::move(*utf8);
    }
    if (!WriteFileAtomic(out_dir / *file, text)) {
      errors.push_back("cannot write " + (out_dir / *file).string());
      continue;
    }
    // Only reached after a successful write, so the printed count leaves out each script that was
    // skipped above.
    ++count;
  }
  for (const std::string& e : errors) std::fprintf(stderr, "tsumugi-tool: %s\n", e.c_str());
  std::printf("decompiled %zu script%s into %s\n", count, count == 1 ? "" : "s", out_dir.string().c_str());
  // Any collected problem gives 1, even when other scripts were written.
  return errors.empty() ? 0 : 1;
}

const Register reg{
    {"decompile",
     "tsumugi-tool decompile [--config _CONFIG.TAL] [--unicode] [--encoding utf-8|sjis] [--no-check] IN OUT_DIR\n"
     "    writes OUT_DIR/X.S for every compiled script of IN (a tl_scr*.tal archive, an X.CMP\n"
     "    image or a title folder) that compiles back to the same bytes; --no-check skips\n"
     "    compiling each source back to compare; --unicode reads the scripts as a Unicode title's\n"
     "    (UTF-8), as a configuration with unicode_text set does (a title folder's own _CONFIG.TAL)",
     &Run}};

}  // namespace
}  // namespace tsu::tool
