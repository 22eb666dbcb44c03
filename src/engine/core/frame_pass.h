// The two passes of a frame: the advance steps the layers (their animations, the retries
// of lost pictures, the caches' ages, the actions of the text), the draw only reads them.
// A frame nobody sees only advances; a capture after such a frame only draws.
#pragma once

namespace tsu {

struct FramePass {
  bool advance = true;
  bool draw = true;
  static constexpr FramePass Both() { return {true, true}; }
  static constexpr FramePass AdvanceOnly() { return {true, false}; }
  static constexpr FramePass DrawOnly() { return {false, true}; }
};

}  // namespace tsu
