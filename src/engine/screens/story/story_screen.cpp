// The story on the mode layer: clicks and the wheel advance the message text, and each
// frame runs the script's steps within the frame's budget.
#include "engine/screens/story/story_screen.h"

#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/values.h"
#include "engine/script/variables.h"
#include "kit/kit.h"

namespace tsu {

namespace {
// Turns the player's input into changes of the shared wait state and steps the script while that
// state is Running. A click or a turn of the wheel can move the state back to Running;
// GameScreen::Update reads it each frame and either runs script steps or checks whether the
// awaited countdown, voice or effect is over. Skip and auto mode are kept in the same shell state
// and end waits without input. In GameScreen::MouseDown the order matters: ending skip or auto
// mode uses up the click before the window's buttons and the text can see it.
constexpr uint32_t kStepBudgetMs = 12;

// A page still being typed takes two calls: the first completes the text and leaves the state at
// PageWait, the second ends the page and lets the script run.
void EndPageWait(EngineContext& ctx) {
  ShellState& sh = ctx.shell();
  if (sh.page_typing) {
    ctx.roles().message_window().FinishTyping(ctx);
  } else {
    ctx.roles().message_window().EndPage(ctx);
    sh.wait_state = WaitState::Running;
  }
}
}  // namespace

// The far edges are outside: on a screen 1280 pixels wide, x 1279 counts and 1280 does not.
bool MouseOnScreen(EngineContext& ctx) {
  const InputState& in = ctx.input();
  return in.mouse_x >= 0 && in.mouse_y >= 0 && in.mouse_x < ctx.config().screen_width &&
         in.mouse_y < ctx.config().screen_height;
}

bool StoryClick(EngineContext& ctx, int bits) {
  if (!(bits & kButtonLeft)) return false;
  ShellState& sh = ctx.shell();
  switch (sh.wait_state) {
    case WaitState::Running:
      ctx.roles().message_window().Click(ctx);
      return true;
    case WaitState::PageWait:
      EndPageWait(ctx);
      return true;
    case WaitState::ClickWait:
    case WaitState::VoiceWait:
    case WaitState::EffectWait:
    case WaitState::VoiceAndEffectWait:
      sh.wait_state = WaitState::Running;
      return true;
  }
  return false;
}

InputResult StoryWheel(EngineContext& ctx, int delta) {
  if (!MouseOnScreen(ctx)) return InputResult::kAbsorbed;
  ShellState& sh = ctx.shell();
  Roles& roles = ctx.roles();
  if (delta < 0) {
    // Rolled toward the player: advance.
    if (!roles.sound().VoicesContinueAfterClick(ctx)) roles.sound().StopVoice(ctx);
    // Unlike a click, the wheel does not end the voice and effect waits itself.
    if (sh.wait_state == WaitState::PageWait) {
      EndPageWait(ctx);
    } else if (sh.wait_state == WaitState::ClickWait) {
      sh.wait_state = WaitState::Running;
    }
    return InputResult::kTaken;
  }
  // Rolled away: look back in the backlog.
  if (sh.page_typing) return InputResult::kAbsorbed;
  roles.message_window().Click(ctx);
  roles.system_screens().OpenBacklog(ctx, roles.system_screens().BacklogPanelSelected(ctx));
  return InputResult::kTaken;
}

// --- The game -------------------------------------------------------------------------

InputResult GameScreen::MouseDown(EngineContext& ctx, int bits) {
  ShellState& sh = ctx.shell();
  MessageWindowRole& window = ctx.roles().message_window();
  // Stands before the position test, so a press outside the screen releases a script break too.
  ctx.debug_settings()[debug_slot::kBreak] = 0;
  if (!MouseOnScreen(ctx)) return InputResult::kAbsorbed;
  // The click that stops skip mode returns here and does not also advance the text; auto mode
  // below does the same.
  if (sh.skip_mode) {
    ctx.SetSkipMode(false, EngineContext::SkipMirror::kUntouched);
    sh.skip_held = false;
    window.Refresh(ctx);
    return InputResult::kTaken;
  }
  if (sh.auto_mode) {
    sh.auto_mode = false;
    window.Refresh(ctx);
    return InputResult::kTaken;
  }
  if (window.Buttons(ctx, bits)) return InputResult::kTaken;
  return StoryClick(ctx, bits) ? InputResult::kTaken : InputResult::kAbsorbed;
}

void GameScreen::Controls(EngineContext& ctx, std::vector<Rect>& out) {
  ctx.roles().message_window().QuickButtonRects(ctx, out);
}

InputResult GameScreen::MouseUp(EngineContext& ctx, int bits) {
  ctx.roles().message_window().MouseUp(ctx, bits);
  return InputResult::kAbsorbed;
}

bool GameScreen::MouseMove(EngineContext& ctx) {
  ctx.roles().message_window().MouseMove(ctx);
  return true;
}

void GameScreen::Update(EngineContext& ctx) {
  ShellState& sh = ctx.shell();
  Roles& roles = ctx.roles();
  // The wait ends before the switch below, so the script already steps in this same frame. Voice
  // and effect waits are not cut short here.
  if (sh.skip_mode) {
    if (sh.wait_state == WaitState::PageWait) {
      roles.message_window().EndPage(ctx);
      sh.wait_state = WaitState::Running;
    } else if (sh.wait_state == WaitState::ClickWait) {
      sh.wait_state = WaitState::Running;
    }
  }
  switch (sh.wait_state) {
    case WaitState::Running:
      if (ctx.debug_settings()[debug_slot::kBreak] != 1) RunScriptSteps(ctx);
      break;
    case WaitState::PageWait:
    case WaitState::ClickWait:
      UpdateClickWait(ctx);
      break;
    case WaitState::VoiceWait:
      if (!roles.sound().VoicePlaying(ctx)) sh.wait_state = WaitState::Running;
      break;
    case WaitState::EffectWait:
      if (!roles.sound().EffectPlaying(ctx)) sh.wait_state = WaitState::Running;
      break;
    case WaitState::VoiceAndEffectWait:
      if (!roles.sound().VoicePlaying(ctx) && !roles.sound().EffectPlaying(ctx)) sh.wait_state = WaitState::Running;
      break;
  }
  roles.effects().UpdateMangaSymbols(ctx);
}

void GameScreen::RunScriptSteps(EngineContext& ctx) {
  ShellState& sh = ctx.shell();
  auto& debug = ctx.debug_settings();
  for (;;) {
    const Step step = ctx.roles().story().RunScriptStep(ctx);
    // A step that left the story (a halting error, a choice, another mode) ends the
    // stepping: nothing after it may run in this frame.
    if (sh.engine_mode != EngineMode::Game) return;
    // A break that is not zero stops after one step and becomes 1. A value of 2, for example,
    // passes the test in Update, lets one step run here and then holds the script as 1.
    if (debug[debug_slot::kBreak] != 0) {
      debug[debug_slot::kBreak] = 1;
      return;
    }
    // A counter of 2 forces two further steps: it drops to 1, then to 0, and the step after that
    // reaches the tests below. While it counts, neither a stop request, an ending step nor the
    // time budget ends the frame.
    if (sh.step_counter1 > 0) {
      --sh.step_counter1;
      sh.stop_after_step = false;
      continue;
    }
    // Works like the counter above but lives in a system variable, and is drawn on only once
    // step_counter1 is used up.
    if (int32_t& run_on = ctx.vars().S(SystemValue::kRunOn2); run_on > 0) {
      --run_on;
      sh.stop_after_step = false;
      continue;
    }
    if (sh.stop_after_step) {
      sh.stop_after_step = false;
      sh.step_counter1 = 0;
      return;
    }
    if (sh.playback_state != 0) return;
    if (step == Step::kEndsStep) return;
    // Skips the clock test, so the end of the budget cannot separate this step from the next one.
    if (step == Step::kRunOn) continue;
    // The budget runs from the start of the frame, not of this loop: with a start at 1000,
    // stepping goes on up to tick 1012 and stops at 1013. The test follows the step, so a late
    // frame still runs one.
    if (ctx.kit().Tick() > sh.frame_start_time + kStepBudgetMs) return;
  }
}

void GameScreen::UpdateClickWait(EngineContext& ctx) {
  ShellState& sh = ctx.shell();
  // A countdown of zero or less means no automatic advance, and typing holds the countdown where
  // it is.
  if (sh.page_typing || !sh.auto_mode || sh.auto_countdown <= 0) return;
  --sh.auto_countdown;
  // While the voice plays the countdown is put back to 1, so the next frame tests again and the
  // wait ends on the first frame found silent.
  if (sh.auto_countdown == 0 && ctx.roles().sound().VoicePlaying(ctx)) sh.auto_countdown = 1;
  if (sh.auto_countdown != 0) return;
  if (sh.wait_state == WaitState::PageWait) ctx.roles().message_window().EndPage(ctx);
  sh.wait_state = WaitState::Running;
}

// --- The halted engine ---------------------------------------------------------------

InputResult HaltedScreen::MouseDown(EngineContext& ctx, int bits) {
  return StoryClick(ctx, bits) ? InputResult::kTaken : InputResult::kAbsorbed;
}

}  // namespace tsu
