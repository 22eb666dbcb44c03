// tsumugi-tool: the authors' toolchain. Dispatches to the registered subcommands.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/command.h"

namespace tsu::tool {

// The list is a function-local static, built on the first call, so code that runs before main can
// already add to it.
std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

// Returns 1 so that a caller can end with `return Fail(...)`. The explicit length is needed
// because a string_view need not end in a NUL.
int Fail(std::string_view message) {
  std::fprintf(stderr, "tsumugi-tool: %.*s\n", static_cast<int>(message.size()), message.data());
  return 1;
}

// Gives 2 whether or not the name is registered; an unknown name prints nothing.
int Usage(std::string_view command) {
  for (const auto& c : Commands()) {
    if (c.name == command) {
      std::fprintf(stderr, "usage:\n%.*s\n", static_cast<int>(c.usage.size()), c.usage.data());
      return 2;
    }
  }
  return 2;
}

}  // namespace tsu::tool

int main(int argc, char** argv) {
  using namespace tsu::tool;
  auto& commands = Commands();
  // Initialization order across source files is not fixed, so sorting keeps the help listing
  // stable.
  std::sort(commands.begin(), commands.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
  std::vector<std::string> args(argv + 1, argv + argc);
  // Asking for help prints to standard output and exits with 0; giving no arguments is a mistake,
  // so the same text goes to standard error with 2.
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fprintf(args.empty() ? stderr : stdout, "usage: tsumugi-tool SUBCOMMAND ...\n\n");
    for (const auto& c : commands)
      std::fprintf(args.empty() ? stderr : stdout, "%.*s\n", static_cast<int>(c.usage.size()), c.usage.data());
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--version") {
    std::printf("tsumugi-tool %s\n", TSUMUGI_VERSION);
    return 0;
  }
  for (const auto& c : commands) {
    if (c.name != args[0]) continue;
    // `tsumugi-tool SUB --help` is a question, not a mistake: the usage on standard output.
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
      std::printf("usage:\n%.*s\n", static_cast<int>(c.usage.size()), c.usage.data());
      return 0;
    }
    try {
      // The subcommand's own name is dropped, so run sees only what follows it.
      return c.run(Args(args).subspan(1));
    } catch (const std::exception& e) {
      return Fail(e.what());
    }
  }
  return Fail("unknown subcommand '" + args[0] + "' (try --help)");
}
