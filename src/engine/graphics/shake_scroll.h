// The two screen effects: the shake, offsets every game layer adds while it runs, and the
// scroll of a picture larger than the screen in a frame loop of its own.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/roles.h"

namespace tsu {

class EngineContext;

class ScreenShake {
 public:
  enum Mode { kNone = 0, kHorizontal = 1, kVertical = 2, kRandom = 3, kContinuous = 4 };

  // StartShake: mode byte m (the mode is m + 1), amplitude (0 gives 10) and duration in
  // ms (0 gives 80); it holds the story through the effect-running flag.
  void Start(EngineContext& engine, int mode_byte, int amplitude, int duration);
  // The manga symbols' shake of the plain background: no decay, no hold, until stopped.
  void StartContinuous(EngineContext& engine, int amplitude);
  void StopContinuous();
  // ShakeOffsets: this frame's offsets; each call is one frame of the shake.
  ShakeOffsets Offsets(EngineContext& engine);
  // Ends any shake (a new story).
  void Stop(EngineContext& engine);

  // A SHAKE command's shake runs.
  bool holding() const { return remaining_ > 0; }
  int mode() const { return mode_; }
  int amplitude() const { return amplitude_; }
  int total() const { return total_; }
  int remaining() const { return remaining_; }

 private:
  void Finish(EngineContext& engine);

  int mode_ = kNone;
  int amplitude_ = 0;
  int total_ = 0;
  int remaining_ = 0;
  int sub_ = 0;  // 0-2: three frames per count
};

// A picture scrolled by SCROLL and left as the background.
struct ScrollView {
  std::string name;  // the background name it was shown under
  Point at;          // the part of the picture the screen shows
};

// ScrollPicture: direction 0 down, 1 right, 2 up, 3 left; speed code 0-5 (1-32 pixels a
// frame). The background becomes the view where the scroll ends before the first frame.
// A button pressed during the scroll ends it (one already held when it starts must be let
// go first). Returns the view left as the background; an empty name when nothing ran.
ScrollView ScrollPicture(EngineContext& engine, std::string_view name, int direction, int speed_code);

// Makes the background the part of picture `name` at `at` (a screen-size copy); false
// when the picture is missing.
bool ShowScrollView(EngineContext& engine, const ScrollView& view);

}  // namespace tsu
