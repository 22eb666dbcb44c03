// Screens: everything that owns input and draws over or instead of the game. Each lives on
// one layer of the ScreenStack and is in front while its layer's state value names it.
#pragma once

#include <vector>

#include "base/rect.h"
#include "engine/core/frame_pass.h"
#include "engine/core/keys.h"

namespace tsu {

class EngineContext;

// What a screen did with an input event.
enum class InputResult {
  kPass,      // not for this screen: the layers below may take it
  kTaken,     // handled; the frame's input step ends and the story does not advance
  kAbsorbed,  // handled; nothing below sees it, but the frame's update still runs
};

class Screen {
 public:
  virtual ~Screen() = default;
  // Brings the screen up (its opener found it with ScreenStack::Find): prepares its
  // pictures and sets the state value that puts it in front. `how` is the screen's own
  // (which tab, which presentation); false when it cannot open (then nothing changed).
  virtual bool Open(EngineContext&, int /*how*/) { return false; }
  virtual InputResult MouseDown(EngineContext&, int /*bits*/) { return InputResult::kTaken; }
  virtual InputResult MouseUp(EngineContext&, int /*bits*/) { return InputResult::kPass; }
  // Moves go to the first screen that follows the mouse.
  virtual bool MouseMove(EngineContext&) { return false; }
  virtual InputResult Wheel(EngineContext&, int /*delta*/) { return InputResult::kPass; }
  // The action of a key the player pressed (the key map says which), before the action's
  // own handler: the screen in front may take it for itself.
  virtual InputResult Key(EngineContext&, KeyAction) { return InputResult::kPass; }
  // The frame's update while the screen is in front.
  virtual void Update(EngineContext&) {}
  // Each frame it is composed: Advance steps what the screen shows (pictures it makes
  // again, its animations), Draw only reads. A screen whose drawing interleaves with steps
  // (the battle's message window) composes its frame itself in Frame.
  virtual void Advance(EngineContext&) {}
  virtual void Draw(EngineContext&) {}
  virtual void Frame(EngineContext& ctx, FramePass pass) {
    if (pass.advance) Advance(ctx);
    if (pass.draw) Draw(ctx);
  }
  // Whether the story (the mode layer's update) waits while this screen is up.
  virtual bool HoldsStory() const { return true; }
  // Whether the screen draws the whole game screen opaquely, so the game layers under it
  // need not be composed.
  virtual bool CoversGame() const { return false; }
  // The screen is being left because the story restarts from outside.
  virtual void Close(EngineContext&) {}
  // Adds the rectangles (game pixels) of the controls the player can click now, which a
  // gamepad's pointer moves between; a screen without any adds none.
  virtual void Controls(EngineContext&, std::vector<Rect>&) {}
};

}  // namespace tsu
