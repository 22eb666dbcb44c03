// tsumugi-tool build: makes a whole title folder from a source tree in one run.
#include <charconv>
#include <cstdio>
#include <string>

#include "base/utf8.h"
#include "tools/command.h"
#include "tools/lib/check.h"
#include "tools/lib/script_compile.h"
#include "tools/lib/title_build.h"
#include "tools/lib/translation.h"

namespace tsu::tool {
namespace {

// `check` before anything is written: its problems on standard error, false when one is an
// error (what the build itself reports in its own words is left to it).
bool CheckFirst(const TitleBuildOptions& options, bool allow_missing) {
  CheckOptions check;
  // The check sees the same variables as the build, so both judge the same source text.
  check.variables = options.variables;
  check.allow_missing = allow_missing;
  std::string error;
  auto input = GatherSourceTree(options.source, check, &error);
  if (!input) return true;  // the build says what is wrong with the folder
  size_t errors = 0;
  for (const CheckProblem& p : RunCheck(*input, check).problems) {
    // Skipped problems are neither printed nor counted, so they cannot stop the run here;
    // BuildTitle reports them.
    if (p.build_reports) continue;
    std::fprintf(stderr, "%s\n", FormatProblem(p).c_str());
    // Warnings are printed above but do not count: three warnings and no error still let the build
    // go on.
    if (p.severity == Severity::kError) ++errors;
  }
  if (errors == 0) return true;
  Fail(std::to_string(errors) + (errors == 1 ? " error" : " errors") +
       " found by check (--allow-missing makes names the title lacks warnings)");
  return false;
}

int Run(Args args) {
  TitleBuildOptions options;
  bool allow_missing = false;
  std::string po;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    // An option that needs a value but comes last matches none of the value branches and ends in
    // the usage text.
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--set" && has_value) {
      const std::string& pair = args[++i];
      const size_t eq = pair.find('=');
      // The first "=" splits the pair: "A=b=c" sets A to "b=c" and "A=" sets it to nothing, while
      // "=b" is refused for its empty name.
      if (eq == std::string::npos || eq == 0) return Fail("--set takes NAME=VALUE, not " + pair);
      options.variables[pair.substr(0, eq)] = pair.substr(eq + 1);
    } else if (args[i] == "--jobs" && has_value) {
      const std::string& text = args[++i];
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), options.jobs);
      // from_chars stops at the first character that is not part of the number, so "8x" parses as
      // 8; comparing `end` with the end of the text refuses it.
      if (ec != std::errc() || end != text.data() + text.size() || options.jobs < 1 || options.jobs > 64) {
        return Fail("--jobs takes a number from 1 to 64, not " + text);
      }
    } else if (args[i] == "--dev") {
      options.dev = true;
    } else if (args[i] == "--po" && has_value) {
      po = args[++i];
    } else if (args[i] == "--unicode") {
      options.unicode = true;
    } else if (args[i] == "--allow-missing") {
      allow_missing = true;
    } else if (args[i].starts_with("--")) {
      return Usage("build");
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return Usage("build");
  options.source = positional[0];
  options.out = positional[1];
  // Strips a trailing separator: "out/" has no file name and becomes "out". The root path "/" is
  // its own parent, so the last test keeps the loop from running forever.
  while (options.out.has_filename() == false && options.out.has_parent_path() &&
         options.out != options.out.root_path()) {
    options.out = options.out.parent_path();
  }
  // Declared at function level so that it outlives BuildTitle, which reads from its tree when --po
  // is given.
  TranslatedTree translated;
  std::string error;
  // A Unicode title's translation may hold any character: it is applied as UTF-8.
  const ScopedUtf8Text encoding(options.unicode || SourceTreeIsUnicode(options.source));
  if (!po.empty() && !translated.Make(options.source, options.variables, po, &error)) return Fail(error);
  // From here on the check and the build both read the translated copy. The encoding above was
  // chosen from the original tree, before this switch.
  if (!po.empty()) options.source = translated.tree();
  // CheckFirst has already printed the problems; this adds only that the output was left alone.
  if (!CheckFirst(options, allow_missing)) return Fail("nothing was written to " + options.out.string());
  TitleBuildResult result = BuildTitle(options);
  if (!result.ok) return Fail("nothing was written to " + options.out.string());
  // An up-to-date result has its own message, without the made and kept counts.
  if (result.up_to_date) {
    std::printf("%s is up to date\n", options.out.string().c_str());
  } else {
    std::printf("%s: %d made, %d kept\n", options.out.string().c_str(), result.built, result.kept);
  }
  return 0;
}

const Register reg{{"build",
                    "tsumugi-tool build SRC OUT [--set NAME=VALUE]... [--jobs N] [--dev] [--allow-missing]\n"
                    "      [--po LANG.po] [--unicode]\n"
                    "    makes the title folder OUT from the source tree SRC (its manifest.txt and\n"
                    "    folders config.txt, scripts/, pictures/, jpeg/, loose/, voices/, effects/,\n"
                    "    music/, movies/), remaking only what changed; --dev marks it for\n"
                    "    development runs of the player; runs check first and writes nothing when\n"
                    "    it finds an error; --po builds from a copy with the catalogue's translations;\n"
                    "    --unicode makes a Unicode title (UTF-8 text, as unicode_text = 1 in config.txt)",
                    &Run}};

}  // namespace
}  // namespace tsu::tool
