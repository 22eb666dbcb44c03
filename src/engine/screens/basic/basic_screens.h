// Screens the shell itself provides: a holding screen for the states whose subsystem has
// not installed its own, the hidden message window, and the panic screen.
#pragma once

#include "engine/core/screen.h"

namespace tsu {

// Takes every click and holds the story, drawing nothing: what a screen does before its
// subsystem exists.
class HoldingScreen : public Screen {
 public:
  // How the place of the missing screen routes what it does not handle.
  struct Traits {
    bool follows_mouse = false;  // keeps mouse moves from the layers below
    InputResult mouse_up = InputResult::kPass;
    InputResult wheel = InputResult::kAbsorbed;
  };
  explicit HoldingScreen(Traits traits) : traits_(traits) {}
  InputResult MouseUp(EngineContext&, int) override { return traits_.mouse_up; }
  InputResult Wheel(EngineContext&, int) override { return traits_.wheel; }
  bool MouseMove(EngineContext&) override { return traits_.follows_mouse; }

 private:
  Traits traits_;
};

// The message window hidden by the player: a click shows it again.
class HiddenWindowScreen : public Screen {
 public:
  InputResult MouseDown(EngineContext& ctx, int bits) override;
  InputResult Wheel(EngineContext&, int) override { return InputResult::kAbsorbed; }
  // The key that hides the window shows it again, as a click does.
  InputResult Key(EngineContext& ctx, KeyAction action) override;
};

// A movie (playback state 1) or an animation (2) in front of the story.
class MoviePlaybackScreen : public Screen {
 public:
  InputResult MouseDown(EngineContext& ctx, int bits) override;
  bool HoldsStory() const override { return true; }
};
class AnimationPlaybackScreen : public Screen {
 public:
  InputResult MouseDown(EngineContext& ctx, int bits) override;
};

}  // namespace tsu
