// Fuzzes the player's settings file: any text reads, and what it reads writes and reads
// back the same (a damaged file never loses the settings it does hold).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/player_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tsu::PlayerSettings read = tsu::ParsePlayerSettings(text);
  if (read.recent.size() > tsu::kMaxRecentTitles) std::abort();
  // Values holding a line end cannot be written back as read; the reader never makes one.
  if (tsu::ParsePlayerSettings(tsu::FormatPlayerSettings(read)) != read) std::abort();
  return 0;
}
