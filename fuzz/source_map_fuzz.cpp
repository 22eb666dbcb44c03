// Fuzzes the source map reader (a file of the title folder the debugger trusts no more
// than any other): any text reads or fails with a line; what reads writes back to a map
// that reads the same, and its look-ups stay inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/debug/source_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto map = tsu::SourceMap::Parse(text, &error);
  if (!map) {
    if (error.empty()) std::abort();
    return 0;
  }
  auto again = tsu::SourceMap::Parse(map->Write(), &error);
  if (!again || again->Write() != map->Write()) std::abort();
  for (const tsu::SourceMapScript& s : map->scripts) {
    if (map->FindScript(s.name) == nullptr) std::abort();
    map->FindFile(s.file);
    for (const auto& [offset, line] : s.lines) {
      auto found = tsu::SourceMap::LineAt(s, offset);
      if (!found || *found != line) std::abort();
    }
  }
  return 0;
}
