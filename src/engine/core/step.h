// What a statement or a script step tells the stepping loop of the frame.
#pragma once

#include <cstdint>

namespace tsu {

enum class Step : uint8_t {
  kNext,      // go on with the next step while the frame's step budget lasts
  kEndsStep,  // stop stepping for this frame
  kRunOn,     // run the next step now, whatever the budget says
};

}  // namespace tsu
