// The scrolling roll (credits): text lines rising from the bottom of the screen over one
// or two cross-fading pictures, fed by the script one line at a time at the roll's pace,
// and its fade-out back to the game.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/roles.h"
#include "engine/core/screen.h"
#include "kit/kit.h"

namespace tsu {

class Roll : public RollRole {
 public:
  static constexpr int kStartY = 600;       // where every line enters, whatever the screen height
  static constexpr int kFastMoves = 30;     // moves a frame once a cleared game's player clicks
  static constexpr int kFadeFrames = 256;   // the fade-out of ROLLMODE 0
  static constexpr int kClearedFlag = 999;  // E999: the game was cleared once

  struct Line {
    Handle graph = kNoHandle;  // none: an empty slot (a blank line, or one that left the top)
    int x = 0;
    int y = 0;
    int alpha = 0;
  };
  struct Picture {
    Handle graph = kNoHandle;
    int alpha = 0;
  };

  void SetRollMode(EngineContext& ctx, int mode, int x, int period, int spacing) override;
  void RollLine(EngineContext& ctx, const std::string& text_sjis) override;
  void HoldRoll(EngineContext& ctx, int ms) override;
  void RollPicture(EngineContext& ctx, const std::string& name) override;

  void StartRoll(EngineContext& ctx, int x, int period, int spacing);
  void EndRoll(EngineContext& ctx);
  void UpdateRoll(EngineContext& ctx);
  void DrawRoll(EngineContext& ctx);
  void RollClick(EngineContext& ctx);

  // Whether the script may take its next step in this frame.
  bool script_may_step() const { return script_may_step_; }
  const std::vector<Line>& lines() const { return lines_; }
  const Picture& picture(int i) const { return pictures_[static_cast<size_t>(i)]; }
  int current_picture() const { return current_picture_; }
  int line_height() const { return line_height_; }
  int period() const { return period_; }
  int ending() const { return ending_; }
  bool fast() const { return fast_; }
  bool held() const { return hold_; }

 private:
  void FreeLines(Kit& kit);
  void FreePictures(Kit& kit);

  int centre_x_ = 0;
  int period_ = 0;
  int line_height_ = 40;
  std::vector<Line> lines_;
  size_t next_line_ = 0;
  int accumulator_ = 0;
  bool fast_ = false;
  bool hold_ = false;
  int ending_ = 0;  // 0 while running; frames of the fade-out so far, from 1
  std::array<Picture, 2> pictures_{};
  int current_picture_ = 0;
  bool script_may_step_ = false;
  bool running_ = false;
};

// EngineMode::ScrollRoll: one script step when the roll allows it, then the roll's
// update; a click may speed it up; the roll draws the whole frame.
class RollScreen : public Screen {
 public:
  InputResult MouseDown(EngineContext& ctx, int bits) override;
  InputResult MouseUp(EngineContext&, int) override { return InputResult::kAbsorbed; }
  InputResult Wheel(EngineContext&, int) override { return InputResult::kAbsorbed; }
  void Update(EngineContext& ctx) override;
  void Draw(EngineContext& ctx) override;
  bool HoldsStory() const override { return false; }
};

}  // namespace tsu
