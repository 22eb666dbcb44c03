// tsumugi-tool check: tells every mistake of a source tree or a title folder, one line each
// at its file, line and column, before a player meets it as silence.
#include <cstdio>
#include <string>

#include "tools/command.h"
#include "tools/lib/check.h"

namespace tsu::tool {
namespace {

// Reads the options and one path, gathers the source tree or title folder behind it, runs the
// check over it and prints the report as text or JSON. Bad arguments and a path that cannot be
// gathered end the run before any checking. The problems go to standard output, and the exit
// status follows the number of errors, so a script can rely on either.
int Run(Args args) {
  CheckOptions options;
  bool json = false;
  std::string path;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--format" && i + 1 < args.size()) {
      const std::string& format = args[++i];
      if (format != "json" && format != "text") return Fail("--format takes json or text, not " + format);
      json = format == "json";
    } else if (args[i] == "--allow-missing") {
      options.allow_missing = true;
    } else if (args[i] == "--set" && i + 1 < args.size()) {
      const std::string& pair = args[++i];
      const size_t eq = pair.find('=');
      // "A=" is accepted and gives A an empty value; a pair without "=" or without a name is
      // refused.
      if (eq == std::string::npos || eq == 0) return Fail("--set takes NAME=VALUE, not " + pair);
      options.variables[pair.substr(0, eq)] = pair.substr(eq + 1);
    } else if (args[i].starts_with("--") || !path.empty()) {
      return Usage("check");
    } else {
      path = args[i];
    }
  }
  if (path.empty()) return Usage("check");
  std::string error;
  auto input = GatherCheckInput(path, options, &error);
  if (!input) return Fail(error);
  const CheckReport report = RunCheck(*input, options);
  if (json) {
    std::fputs(FormatReportJson(report).c_str(), stdout);
  } else {
    for (const CheckProblem& p : report.problems) std::printf("%s\n", FormatProblem(p).c_str());
    if (!report.problems.empty()) {
      // The totals go to standard error, for example "1 error, 2 warnings", so standard output
      // holds only problem lines.
      std::fprintf(stderr, "%zu error%s, %zu warning%s\n", report.errors(), report.errors() == 1 ? "" : "s",
                   report.warnings(), report.warnings() == 1 ? "" : "s");
    }
  }
  // Warnings alone still give 0.
  return report.errors() > 0 ? 1 : 0;
}

const Register reg{{"check",
                    "tsumugi-tool check SRC|TITLE [--format text|json] [--allow-missing] [--set NAME=VALUE]...\n"
                    "    compiles or reads every script of a source tree or title folder and reports,\n"
                    "    as FILE:LINE:COLUMN, every name the title lacks and every line the engine\n"
                    "    will not take as written; exit status 1 on an error",
                    &Run}};

}  // namespace
}  // namespace tsu::tool
