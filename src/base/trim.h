// Blanks around a line of text: spaces and tabs, and the carriage return a file written on
// Windows leaves at a line's end.
#pragma once

#include <string_view>

namespace tsu {

inline std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace tsu
