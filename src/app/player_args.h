// tsumugi's command line: the options of a run, read from its arguments.
#pragma once

#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tsu {

struct PlayerOptions {
  std::string game_dir = ".";
  bool game_dir_given = false;
  bool headless = false;
  long frames = -1;
  bool until_halt = false;
  std::string input;
  std::map<int, std::vector<std::string>> screenshots;
  std::string shots_dir = ".";
  std::string dump_state;
  bool text_hook = false;
  bool autoplay = false;
  uint64_t seed = 0;
  std::string audio_dump;
  std::string settings;
  bool dev = false;
  bool rollback = false;
  bool debug = false;
  int dap_port = -1;
};

// Reads the arguments into `o`. Returns the exit status when the run ends here (0 after
// --help or --version, 2 for bad arguments, said on standard error), nullopt when it goes on.
std::optional<int> ParsePlayerArgs(int argc, char** argv, PlayerOptions& o);

// Says what is wrong, and the usage, on standard error; returns the status of bad usage.
int BadUsage(const std::string& message);

// A whole number, nothing before or after it.
template <typename T>
bool ParseWhole(const std::string& s, T& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace tsu
