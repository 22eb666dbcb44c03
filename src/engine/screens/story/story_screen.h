// The story's screens on the mode layer: the game itself (the message window and the
// script) and the halted engine, which reads clicks as the story does.
#pragma once

#include "engine/core/screen.h"

namespace tsu {

// A left click in the story: finishes typing, ends the page or ends a click wait.
bool StoryClick(EngineContext& ctx, int bits);
// The wheel in the modes that read the message window: toward the player advances, away
// looks back in the backlog.
InputResult StoryWheel(EngineContext& ctx, int delta);
// The keys of the modes that read the message window: the backlog key opens the backlog.
InputResult StoryKey(EngineContext& ctx, KeyAction action);
// The mouse is over the game screen.
bool MouseOnScreen(EngineContext& ctx);

class GameScreen : public Screen {
 public:
  InputResult MouseDown(EngineContext& ctx, int bits) override;
  InputResult MouseUp(EngineContext& ctx, int bits) override;
  bool MouseMove(EngineContext& ctx) override;
  InputResult Wheel(EngineContext& ctx, int delta) override { return StoryWheel(ctx, delta); }
  InputResult Key(EngineContext& ctx, KeyAction action) override { return StoryKey(ctx, action); }
  void Update(EngineContext& ctx) override;
  void Controls(EngineContext& ctx, std::vector<Rect>& out) override;

 private:
  void RunScriptSteps(EngineContext& ctx);
  void UpdateClickWait(EngineContext& ctx);
};

class HaltedScreen : public Screen {
 public:
  InputResult MouseDown(EngineContext& ctx, int bits) override;
  InputResult Wheel(EngineContext&, int) override { return InputResult::kAbsorbed; }
};

}  // namespace tsu
