// Input dispatch: once per frame the dropped files, the window menu, the window size,
// the mouse, the wheel and the keys are read and routed to the screen in front. The
// first handler that acts ends the step.
#include <cmath>

#include "base/sjis.h"
#include "engine/dev/dev_run.h"
#include "engine/screens/story/story_screen.h"
#include "engine/screens/system/key_list.h"
#include "engine/shell/engine.h"

namespace tsu {

namespace {
std::string BaseNameWithoutExtension(const std::string& path) {
  fs::path p(path);
  return p.stem().string();
}
}  // namespace

bool Engine::InputPump() {
  // A gamepad's pointer moves between the controls of the screen in front.
  kit_.SetControlRects(screens_.Controls(*this));
  // 1. Dropped files. While a nested frame runs (a slide, a transition) they wait in the
  // kit for the outermost frame: the interpreter is still inside the command running it.
  if (frame_depth_ == 0) {
    if (auto dropped = kit_.DroppedFile()) {
      std::string name = Sjis(BaseNameWithoutExtension(*dropped));
      ResetToGame();
      shell_.SetEngineMode(EngineMode::Game);
      roles_.story().StartDroppedScript(*this, name);
      kit_.ClearDroppedFiles();
      return true;
    }
    kit_.ClearDroppedFiles();
  }

  // 2. An inactive window reads nothing.
  if (!kit_.IsActive()) return false;

  // 3.-7. The window, the mouse and the wheel; then 8. the keys. The key buffers are
  // read every frame, so a key pressed in a frame where an earlier event acted is lost
  // rather than handled a frame late.
  const bool acted = PumpWindowAndMouse();
  const auto& old_keys = input_.keys[input_.key_buffer];
  input_.key_buffer ^= 1;
  auto& keys = input_.keys[input_.key_buffer];
  uint8_t raw_keys[256];
  kit_.ReadKeys(raw_keys);
  std::copy(std::begin(raw_keys), std::end(raw_keys), keys.begin());
  input_.shift_held = keys[scan::kLShift] || keys[scan::kRShift];
  input_.ctrl_held = keys[scan::kLCtrl] || keys[scan::kRCtrl];
  if (acted) return true;
  for (int code = 0; code < 256; ++code) {
    if ((keys[code] != 0) == (old_keys[code] != 0)) continue;
    if (keys[code] ? KeyDownDispatch(code) : KeyUpDispatch(code)) return true;
  }
  return false;
}

bool Engine::PumpWindowAndMouse() {
  // The window menu's choices wait for the outermost frame too.
  if (shell_.screen_mode == 0 && frame_depth_ == 0 && PollWindowMenu()) return true;
  CheckWindowSize();

  Point raw = kit_.MousePosition();
  input_.raw_mouse = raw;
  int mx = raw.x - input_.picture_offset.x;
  int my = raw.y - input_.picture_offset.y;
  if (mx != input_.mouse_x || my != input_.mouse_y || shell_.frame_counter % 8 == 0) {
    input_.mouse_x = mx;
    input_.mouse_y = my;
    MouseMoveDispatch();
  }

  int buttons = kit_.MouseButtons();
  input_.buttons = buttons;
  vars_.S(SystemValue::kMouseButtons) = buttons;
  int changed = buttons ^ input_.previous_buttons;
  int previous = input_.previous_buttons;
  input_.previous_buttons = buttons;
  if (int pressed = buttons & changed; pressed != 0 && MouseDownDispatch(pressed)) return true;
  if (int released = previous & changed; released != 0 && MouseUpDispatch(released)) return true;

  int wheel = kit_.TakeWheel();
  input_.wheel = wheel;
  return wheel != 0 && WheelDispatch(wheel);
}

bool Engine::PollWindowMenu() {
  auto poll = [this](const char* caption) { return kit_.PollMenuItem(Sjis(caption)); };
  if (poll("セーブ")) {
    roles_.system_screens().OpenSaveScreen(*this, false);
    return true;
  }
  if (poll("ロード")) {
    input_.previous_buttons = 0;
    roles_.system_screens().OpenSaveScreen(*this, true);
    return true;
  }
  if (poll("設定")) {
    roles_.system_screens().OpenSettingsScreen(*this);
    return true;
  }
  if (poll("終了") || poll("ゲーム終了")) {
    roles_.system_screens().OpenConfirmation(*this, ConfirmKind::Exit);
    return true;
  }
  if (poll("回想終了")) {
    roles_.system_screens().OpenConfirmation(*this, ConfirmKind::EndReplay);
    return true;
  }
  if (poll("タイトルへ戻る")) {
    roles_.system_screens().OpenConfirmation(*this, ConfirmKind::Title);
    return true;
  }
  if (poll("標準サイズ")) {
    if (roles_.display().MoviePlaying(*this)) return true;
    kit_.RemoveMenuItem(Sjis("標準サイズ"));
    input_.window_scale = 1.0;
    input_.standard_size_item = false;
    kit_.SetWindowScale(1.0);
  }
  if (poll("最大化")) {
    if (!roles_.display().MoviePlaying(*this)) roles_.system_screens().SetScreenMode(*this, 2);
    return true;
  }
  if (options_.key_list_item && poll(kKeyListItem)) {
    ShowKeyList();
    return true;
  }
  return false;
}

void Engine::CheckWindowSize() {
  double scale = kit_.WindowScale();
  if (scale == input_.window_scale) return;
  if (shell_.screen_mode == 2) roles_.system_screens().SetScreenMode(*this, 0);
  auto free_resize = [&] {
    if (scale != 1.0 && !input_.standard_size_item) {
      kit_.AddMenuItem(Sjis("標準サイズ"));
      input_.standard_size_item = true;
    }
    input_.window_scale = scale;
  };
  switch (config_.window_size_policy) {
    case 0:
      free_resize();
      break;
    case 1:
      kit_.SetWindowScale(input_.window_scale);
      break;
    case 2:
      if (scale < 1.0) {
        kit_.SetWindowScale(input_.window_scale);
      } else {
        free_resize();
      }
      break;
    default:
      input_.window_scale = scale;
      break;
  }
}

std::optional<bool> Engine::Ask(InputResult result) const {
  if (result == InputResult::kPass) return std::nullopt;
  return result == InputResult::kTaken;
}

void Engine::MouseMoveDispatch() {
  // A panel or a sub-screen that follows the mouse keeps it; otherwise the system menu
  // and the mode's screen both follow it.
  if (screens_.MouseMove(*this, Layer::kConfirmation, Layer::kSubScreen)) return;
  const EngineMode mode = shell_.engine_mode;
  if (mode != EngineMode::SelectionTree && mode != EngineMode::ScrollRoll && mode != EngineMode::Halted) {
    screens_.MouseMove(*this, Layer::kSystemMenu, Layer::kSystemMenu);
  }
  screens_.MouseMove(*this, Layer::kMode, Layer::kMode);
}

bool Engine::MouseDownDispatch(int bits) {
  const EngineMode mode = shell_.engine_mode;
  // 1. The right-click system menu.
  if ((mode == EngineMode::Game || mode == EngineMode::Choice || mode == EngineMode::ClickMap ||
       mode == EngineMode::Viewer) &&
      !shell_.system_menu_suppressed) {
    if (auto r = Ask(screens_.MouseDown(*this, Layer::kSystemMenu, bits)); r && *r) return true;
  }
  // 2.-3. Above the picture; an open panel.
  if (input_.mouse_y < 0) return false;
  if (auto r = Ask(screens_.MouseDown(*this, Layer::kConfirmation, bits))) return *r;
  // 4. A blocking movie asks to be skipped.
  DisplayRole& display = roles_.display();
  if (display.BlockingMovieRunning(*this) && !shell_.movie_skip_forbidden) {
    display.RequestBlockingMovieSkip(*this);
    return false;
  }
  // 5.-7. A sleep, the voice, the click acknowledgement.
  if (shell_.timed_wait != 0 && !shell_.timed_wait_unskippable) shell_.timed_wait = 0;
  if ((bits & kButtonLeft) && !roles_.sound().VoicesContinueAfterClick(*this)) roles_.sound().StopVoice(*this);
  if (shell_.click_ack == 1) shell_.click_ack = 2;
  // 8. Sub-screens.
  if (auto r = Ask(screens_.MouseDown(*this, Layer::kSubScreen, bits))) return *r;
  // 9. Clicks suspended by the script.
  if (shell_.clicks_suspended) return false;
  // 10. A movie or an animation in front; 11. the mode.
  if (auto r = Ask(screens_.MouseDown(*this, Layer::kPlayback, bits))) return *r;
  return Ask(screens_.MouseDown(*this, Layer::kMode, bits)).value_or(false);
}

bool Engine::MouseUpDispatch(int bits) {
  if (auto r = Ask(screens_.MouseUp(*this, Layer::kSubScreen, bits))) return *r;
  return Ask(screens_.MouseUp(*this, Layer::kMode, bits)).value_or(false);
}

bool Engine::WheelDispatch(int delta) {
  if (roles_.display().MoviePlaying(*this)) return false;
  if (shell_.confirm_kind != ConfirmKind::None) return true;
  // The viewer reads the wheel even outside the story.
  if (shell_.engine_mode == EngineMode::Viewer) return Ask(screens_.Wheel(*this, Layer::kMode, delta)).value_or(false);
  if (vars_.S(SystemValue::kGameContext) == 0) return false;
  if (auto r = Ask(screens_.Wheel(*this, Layer::kSubScreen, delta))) return *r;
  if (rollback_.Step(*this, delta, frame_depth_ > 0)) return true;  // a player setting, off by default
  return Ask(screens_.Wheel(*this, Layer::kMode, delta)).value_or(false);
}

bool Engine::KeyDownDispatch(int code) {
  if (shell_.confirm_kind == ConfirmKind::NameEntry) return true;
  const KeyAction action = key_map_.ActionOf(code);
  if (action == KeyAction::kNone) return false;
  // With rollback on, the page keys step through the pages seen (outside the backlog).
  if ((action == KeyAction::kBacklog || action == KeyAction::kBacklogForward) && key_actions_.Allowed(*this, action) &&
      rollback_.Step(*this, action == KeyAction::kBacklog ? 1 : -1, frame_depth_ > 0))
    return true;
  if (action == KeyAction::kReplayVoice && dev_ && input_.shift_held) {  // a development run's forced reload
    dev_->RequestReload();
    return true;
  }
  if (!key_actions_.Allowed(*this, action)) return false;
  if (auto r = Ask(screens_.Key(*this, Layer::kSubScreen, action))) return *r;
  if (auto r = Ask(screens_.Key(*this, Layer::kMode, action))) return *r;
  return key_actions_.Run(*this, action);
}

void Engine::RegisterShellKeys() {
  auto in_story = [](EngineContext& ctx) { return ctx.vars().S(SystemValue::kGameContext) != 0; };
  auto enabled = [](KeySwitch s) { return [s](EngineContext& ctx) { return ctx.config().key_disable[s] == 0; }; };
  KeyActions& keys = key_actions_;
  keys.Register(KeyAction::kMenu, [this](EngineContext&) { return MouseDownDispatch(kButtonRight); });
  keys.Register(KeyAction::kAdvance, [this](EngineContext&) { return MouseDownDispatch(kButtonLeft); });
  keys.Register(KeyAction::kSkip, [this](EngineContext&) {
    roles_.sound().StopVoice(*this);
    SetSkipMode(true, SkipMirror::kUntouched);
    shell_.skip_held = true;
    return true;
  });
  auto scrolls = [this, in_story](EngineContext& ctx) { return KeyEnabled(kKeyUpDown) && in_story(ctx); };
  keys.Register(
      KeyAction::kScrollBack, [this](EngineContext&) { return WheelDispatch(2); }, scrolls);
  keys.Register(
      KeyAction::kScrollForward, [this](EngineContext&) { return WheelDispatch(-2); }, scrolls);
  // The backlog's pages are the screens' (the backlog pages, the story opens it).
  keys.Register(KeyAction::kBacklog, {}, enabled(kKeyPages));
  keys.Register(KeyAction::kBacklogForward, {}, enabled(kKeyPages));
  keys.Register(KeyAction::kKeyList, [this](EngineContext&) {
    if (!options_.key_help) return false;
    ShowKeyList();
    return true;
  });
}

void Engine::ShowKeyList() { kit_.ShowMessageBox(Sjis("操作"), KeyListText(*this, key_map_, options_.rollback)); }

bool Engine::KeyUpDispatch(int code) {
  if (key_map_.ActionOf(code) != KeyAction::kSkip) return false;
  SetSkipMode(false, SkipMirror::kUntouched);
  shell_.skip_held = false;
  return true;
}

}  // namespace tsu
