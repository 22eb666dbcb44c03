// Runs tsumugi-tool as a program, the way a title's author does, and collects what it says.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace tsu::testing {

struct ToolResult {
  int status = -1;
  std::string out;  // standard output (and standard error with `with_errors`)
};

// Any command line through the shell, standard output collected.
inline ToolResult RunCommand(const std::string& command) {
  ToolResult r;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> buffer{};
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) r.out.append(buffer.data(), n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline ToolResult RunTool(const std::string& args, bool with_errors) {
  return RunCommand(std::string(TSUMUGI_TOOL) + " " + args + (with_errors ? " 2>&1" : " 2>/dev/null"));
}

}  // namespace tsu::testing
