// The state dump as a load gives it back, for comparing a state with one restored.
#pragma once

#include <regex>
#include <string>

#include "engine/shell/engine.h"
#include "engine/shell/state_dump.h"

namespace tsu::testing {

// The state dump without what a load does not keep: the frame counts, and the window's
// layout value, which the load hands back to the window and then clears.
inline std::string StableDump(Engine& engine) {
  std::string dump = DumpStateJson(engine);
  dump = std::regex_replace(dump, std::regex("\"frame(_counter)?\": [0-9]+, "), "");
  return std::regex_replace(dump, std::regex(", \"803\": -?[0-9]+"), "");
}

}  // namespace tsu::testing
