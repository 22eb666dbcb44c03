// Range checks of the configuration record: the values the engine sizes pictures and
// tables by, checked once when the record is read rather than failing deep inside.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace tsu {

struct ConfigRangeProblem {
  std::string field;  // the text form's name, with "[i]" for one value of a list
  int64_t value = 0;
  int64_t min = 0;
  int64_t max = 0;
  std::string why;  // what the range comes from

  // "screen_height = -3 is out of range (1 to 8192: the screen's size in pixels)".
  std::string Text() const;
};

// The fields of `record` (its first 4096 bytes, zero-filled when shorter) whose values the
// engine cannot work with. A zero-filled record passes.
std::vector<ConfigRangeProblem> CheckConfigRanges(ByteSpan record);

}  // namespace tsu
