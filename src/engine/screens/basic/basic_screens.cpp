// The shell's own screens: the hidden window, the panic screen and the playback of movies
// and animations in front of the story.
#include "engine/screens/basic/basic_screens.h"

#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "kit/kit.h"

namespace tsu {

namespace {
// Each handler here ends what covers the story and resets the shell state that goes with it: the
// hidden window is shown again, a movie or an animation is stopped.
constexpr int kShowWindowMs = 500;
}

InputResult HiddenWindowScreen::MouseDown(EngineContext& ctx, int) {
  ctx.roles().message_window().Show(ctx, kShowWindowMs);
  ctx.shell().sub_screen = SubScreen::None;
  return InputResult::kTaken;
}

InputResult HiddenWindowScreen::Key(EngineContext& ctx, KeyAction action) {
  if (action != KeyAction::kHideWindow) return InputResult::kPass;
  // Reuses the click's path, so the window and sub_screen change together whichever way the player
  // brings it back.
  MouseDown(ctx, kButtonLeft);
  return InputResult::kTaken;
}

InputResult MoviePlaybackScreen::MouseDown(EngineContext& ctx, int) {
  ShellState& sh = ctx.shell();
  DisplayRole& display = ctx.roles().display();
  // While skipping is forbidden, a playing movie keeps both its playback and its state, yet the
  // click is still absorbed below.
  if (display.MoviePlaying(ctx) && !sh.movie_skip_forbidden) {
    display.EndMovie(ctx);
    ctx.roles().sound().StopEffect(ctx);
    sh.playback_state = 0;
  }
  if (display.AnimationOpen(ctx)) {
    if (!sh.movie_skip_forbidden) display.RequestAnimationSkip(ctx);
    sh.playback_state = 0;
  }
  return InputResult::kAbsorbed;
}

InputResult AnimationPlaybackScreen::MouseDown(EngineContext& ctx, int) {
  ctx.roles().display().EndAnimationForScript(ctx);
  ctx.shell().playback_state = 0;
  return InputResult::kTaken;
}

}  // namespace tsu
