// The subcommands of tsumugi-tool register themselves here, one file each.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tsu::tool {

using Args = std::span<const std::string>;

struct Command {
  std::string_view name;   // first word after tsumugi-tool
  std::string_view usage;  // one or more lines, each a full usage
  int (*run)(Args args);   // args after the name; returns the exit status
};

std::vector<Command>& Commands();

struct Register {
  explicit Register(Command c) { Commands().push_back(c); }
};

// Prints "tsumugi-tool: " + message to standard error and returns 1.
int Fail(std::string_view message);
// Prints the usage of the command to standard error and returns 2.
int Usage(std::string_view command);

}  // namespace tsu::tool
