// tsumugi-tool compile: compiles every script source of a folder into its image file.
#include <cstdio>
#include <string>
#include <vector>

#include "base/files.h"
#include "tools/command.h"
#include "tools/lib/script_compile.h"

namespace tsu::tool {
namespace {

// Parses the words, compiles every listed source in one call, then writes the images that came
// out. Failures before the compile end the run at once. Errors in scripts or in writing only turn
// the exit status to 1, so the remaining images still reach OUT_DIR.
int Run(Args args) {
  std::string config_path;
  std::string encoding = "utf-8";
  bool warnings_fail = false;
  bool unicode = false;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--werror") {
      warnings_fail = true;
    } else if (args[i] == "--unicode") {
      unicode = true;
    } else if (args[i] == "--config" && i + 1 < args.size()) {
      config_path = args[++i];
    } else if (args[i] == "--encoding" && i + 1 < args.size()) {
      encoding = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      // An option that needs a value but stands last also ends here, because the tests above ask
      // for a following word.
      return Usage("compile");
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2 || (encoding != "utf-8" && encoding != "sjis")) return Usage("compile");
  const fs::path src_dir = positional[0];
  const fs::path out_dir = positional[1];

  const std::optional<CompileOptions> read = CommandCompileOptions(config_path, unicode);
  if (!read) return Fail("cannot read " + config_path);
  const CompileOptions& options = *read;

  auto files = ListScriptSources(src_dir);
  if (!files) return Fail("cannot read the folder " + src_dir.string());
  ScriptCompileOutcome outcome = CompileScriptSources(*files, encoding == "utf-8", options);
  if (outcome.unreadable) return Fail("cannot read " + *outcome.unreadable);
  // Printed before the _DEF.S check, so the messages are seen even when the run stops there.
  for (const std::string& line : outcome.messages) std::fprintf(stderr, "%s\n", line.c_str());
  if (outcome.missing_def) {
    Fail("no _DEF.S in " + src_dir.string() + " (it holds the global definitions)");
    return 1;
  }
  std::error_code ec;
  // The error code keeps this call from throwing. OUT_DIR is made only now, so the failures above
  // leave no folder behind.
  fs::create_directories(out_dir, ec);

  int written_failures = 0;
  for (const CompiledImage& image : outcome.images) {
    fs::path out = out_dir / (image.source->stem + ".CMP");
    // A failed write is counted and the loop goes on with the next image.
    if (!WriteFileAtomic(out, image.bytes)) {
      Fail("cannot write " + out.string());
      ++written_failures;
    }
  }
  // Warnings are judged after the writing: with --werror the images are on disk although the
  // status is 1.
  if (warnings_fail && outcome.warnings > 0) return 1;
  return outcome.errors > 0 || written_failures > 0 ? 1 : 0;
}

const Register reg{
    {"compile",
     "tsumugi-tool compile [--config _CONFIG.TAL] [--unicode] [--encoding sjis|utf-8] [--werror] SRC_DIR OUT_DIR\n"
     "    compiles every X.S of SRC_DIR (with its _DEF.S) to OUT_DIR/X.CMP;\n"
     "    --werror fails the compile when anything was warned about; --unicode compiles a Unicode\n"
     "    title's scripts (UTF-8 kept), as a configuration with unicode_text set does",
     &Run}};

}  // namespace
}  // namespace tsu::tool
