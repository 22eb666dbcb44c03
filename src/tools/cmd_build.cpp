// tsumugi-tool build: makes a whole title folder from a source tree in one run.
#include <charconv>
#include <cstdio>
#include <string>

#include "tools/command.h"
#include "tools/lib/title_build.h"

namespace tsu::tool {
namespace {

int Run(Args args) {
  TitleBuildOptions options;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--set" && has_value) {
      const std::string& pair = args[++i];
      const size_t eq = pair.find('=');
      if (eq == std::string::npos || eq == 0) return Fail("--set takes NAME=VALUE, not " + pair);
      options.variables[pair.substr(0, eq)] = pair.substr(eq + 1);
    } else if (args[i] == "--jobs" && has_value) {
      const std::string& text = args[++i];
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), options.jobs);
      if (ec != std::errc() || end != text.data() + text.size() || options.jobs < 1 || options.jobs > 64) {
        return Fail("--jobs takes a number from 1 to 64, not " + text);
      }
    } else if (args[i] == "--dev") {
      options.dev = true;
    } else if (args[i].starts_with("--")) {
      return Usage("build");
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return Usage("build");
  options.source = positional[0];
  options.out = positional[1];
  while (options.out.has_filename() == false && options.out.has_parent_path() &&
         options.out != options.out.root_path()) {
    options.out = options.out.parent_path();
  }
  TitleBuildResult result = BuildTitle(options);
  if (!result.ok) return Fail("nothing was written to " + options.out.string());
  if (result.up_to_date) {
    std::printf("%s is up to date\n", options.out.string().c_str());
  } else {
    std::printf("%s: %d made, %d kept\n", options.out.string().c_str(), result.built, result.kept);
  }
  return 0;
}

const Register reg{{"build",
                    "tsumugi-tool build SRC OUT [--set NAME=VALUE]... [--jobs N] [--dev]\n"
                    "    makes the title folder OUT from the source tree SRC (its manifest.txt and\n"
                    "    folders config.txt, scripts/, pictures/, jpeg/, loose/, voices/, effects/,\n"
                    "    music/, movies/), remaking only what changed; --dev marks it for\n"
                    "    development runs of the player",
                    &Run}};

}  // namespace
}  // namespace tsu::tool
