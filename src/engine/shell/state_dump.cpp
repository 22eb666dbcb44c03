// Writes the state dump: frame, modes and wait state (later subsystems add their keys).
#include "engine/shell/state_dump.h"

#include <sstream>

#include "engine/shell/engine.h"

namespace tsu {

std::string DumpStateJson(Engine& engine) {
  const ShellState& s = engine.shell();
  std::ostringstream out;
  out << "{\"frame\": " << engine.presented_frames() << ", \"engine_mode\": " << static_cast<int>(s.engine_mode)
      << ", \"sub_screen\": " << static_cast<int>(s.sub_screen) << ", \"wait_state\": " << static_cast<int>(s.wait_state)
      << ", \"frame_counter\": " << s.frame_counter << ", \"game_context\": " << s.game_context
      << ", \"skip_mode\": " << (s.skip_mode ? "true" : "false") << "}\n";
  return out.str();
}

}  // namespace tsu
