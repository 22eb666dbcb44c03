// Input dispatch: once per frame the dropped files, the window menu, the window size,
// the mouse, the wheel and the keys are read and routed to the screen in front. The
// first handler that acts ends the step.
#include <cmath>

#include "base/sjis.h"
#include "engine/shell/engine.h"

namespace tsu {

namespace {
constexpr int kShowWindowMs = 500;

std::string BaseNameWithoutExtension(const std::string& path) {
  fs::path p(path);
  return p.stem().string();
}
}  // namespace

bool Engine::InputPump() {
  // 1. Dropped files.
  if (auto dropped = kit_.DroppedFile()) {
    std::string name = Sjis(BaseNameWithoutExtension(*dropped));
    ResetToGame();
    shell_.engine_mode = EngineMode::Game;
    hooks_->StartDroppedScript(*this, name);
    kit_.ClearDroppedFiles();
    return true;
  }
  kit_.ClearDroppedFiles();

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
  if (shell_.screen_mode == 0 && PollWindowMenu()) return true;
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
  vars_.S(5) = buttons;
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
    hooks_->OpenSaveScreen(*this, false);
    return true;
  }
  if (poll("ロード")) {
    input_.previous_buttons = 0;
    hooks_->OpenSaveScreen(*this, true);
    return true;
  }
  if (poll("設定")) {
    hooks_->OpenSettingsScreen(*this);
    return true;
  }
  if (poll("終了") || poll("ゲーム終了")) {
    hooks_->OpenConfirmation(*this, ConfirmKind::Exit);
    return true;
  }
  if (poll("回想終了")) {
    hooks_->OpenConfirmation(*this, ConfirmKind::EndReplay);
    return true;
  }
  if (poll("タイトルへ戻る")) {
    hooks_->OpenConfirmation(*this, ConfirmKind::Title);
    return true;
  }
  if (poll("標準サイズ")) {
    if (hooks_->MoviePlaying(*this)) return true;
    kit_.RemoveMenuItem(Sjis("標準サイズ"));
    input_.window_scale = 1.0;
    input_.standard_size_item = false;
    kit_.SetWindowScale(1.0);
  }
  if (poll("最大化")) {
    if (!hooks_->MoviePlaying(*this)) hooks_->SetScreenMode(*this, 2);
    return true;
  }
  return false;
}

void Engine::CheckWindowSize() {
  double scale = kit_.WindowScale();
  if (scale == input_.window_scale) return;
  if (shell_.screen_mode == 2) hooks_->SetScreenMode(*this, 0);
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

bool Engine::MouseOnScreen() const {
  return input_.mouse_x >= 0 && input_.mouse_y >= 0 && input_.mouse_x < config_.screen_width &&
         input_.mouse_y < config_.screen_height;
}

void Engine::MouseMoveDispatch() {
  if (shell_.confirm_kind != ConfirmKind::None) {
    hooks_->ConfirmationMove(*this);
    return;
  }
  switch (shell_.sub_screen) {
    case SubScreen::BacklogPanel:
      hooks_->BacklogPanelMouseMove(*this);
      return;
    case SubScreen::Settings:
      hooks_->SettingsMouseMove(*this);
      return;
    case SubScreen::SaveLoad:
      hooks_->SaveLoadMouseMove(*this);
      return;
    default:
      break;
  }
  switch (shell_.engine_mode) {
    case EngineMode::Game:
      hooks_->SystemMenuMove(*this);
      hooks_->MessageWindowMouseMove(*this);
      break;
    case EngineMode::Choice:
      hooks_->SystemMenuMove(*this);
      hooks_->MessageWindowMouseMove(*this);
      hooks_->ChoiceMouseMove(*this);
      break;
    case EngineMode::ClickMap:
      hooks_->SystemMenuMove(*this);
      hooks_->ClickMapMouseMove(*this);
      break;
    case EngineMode::Battle:
      hooks_->SystemMenuMove(*this);
      hooks_->BattleMouseMove(*this);
      break;
    case EngineMode::Viewer:
      hooks_->SystemMenuMove(*this);
      hooks_->ViewerMouseMove(*this);
      break;
    case EngineMode::SelectionTree:
      hooks_->SelectionTreeMouseMove(*this);
      break;
    case EngineMode::ScrollRoll:
    case EngineMode::Halted:
      break;
  }
}

bool Engine::MouseDownDispatch(int bits) {
  const EngineMode mode = shell_.engine_mode;
  // 1. The right-click system menu.
  if ((mode == EngineMode::Game || mode == EngineMode::Choice || mode == EngineMode::ClickMap ||
       mode == EngineMode::Viewer) &&
      !shell_.system_menu_suppressed && hooks_->SystemMenuClick(*this, bits)) {
    return true;
  }
  // 2.-3. Above the picture; an open panel.
  if (input_.mouse_y < 0) return false;
  if (shell_.confirm_kind != ConfirmKind::None) {
    hooks_->ConfirmationClick(*this, bits);
    return true;
  }
  // 4. A blocking movie asks to be skipped.
  if (hooks_->BlockingMovieRunning(*this) && !shell_.movie_skip_forbidden) {
    hooks_->RequestBlockingMovieSkip(*this);
    return false;
  }
  // 5.-7. A sleep, the voice, the click acknowledgement.
  if (shell_.timed_wait != 0 && !shell_.timed_wait_unskippable) shell_.timed_wait = 0;
  if ((bits & kButtonLeft) && !hooks_->VoicesContinueAfterClick(*this)) hooks_->StopVoice(*this);
  if (shell_.click_ack == 1) shell_.click_ack = 2;

  // 8. Sub-screens.
  switch (shell_.sub_screen) {
    case SubScreen::WindowHidden:
      hooks_->ShowMessageWindow(*this, kShowWindowMs);
      shell_.sub_screen = SubScreen::None;
      return true;
    case SubScreen::BacklogPanel:
      hooks_->BacklogPanelMouseDown(*this, bits);
      return true;
    case SubScreen::Backlog:
      hooks_->BacklogMouseDown(*this, bits);
      return true;
    case SubScreen::Settings:
      hooks_->SettingsMouseDown(*this, bits);
      return true;
    case SubScreen::SaveLoad:
      hooks_->SaveLoadMouseDown(*this, bits);
      return true;
    case SubScreen::Panic:
      shell_.sub_screen = SubScreen::None;
      hooks_->ApplyVolumes(*this);
      hooks_->DeletePanicPicture(*this);
      return true;
    case SubScreen::None:
      break;
  }

  // 9. Clicks suspended by the script.
  if (shell_.clicks_suspended) return false;

  // 10. A movie or an animation in front.
  if (shell_.playback_state == 1) {
    if (hooks_->MoviePlaying(*this) && !shell_.movie_skip_forbidden) {
      hooks_->EndMovie(*this);
      hooks_->StopEffect(*this);
      shell_.playback_state = 0;
    }
    if (hooks_->AnimationOpen(*this)) {
      if (!shell_.movie_skip_forbidden) hooks_->RequestAnimationSkip(*this);
      shell_.playback_state = 0;
    }
    return false;
  }
  if (shell_.playback_state == 2) {
    hooks_->EndAnimationForScript(*this);
    shell_.playback_state = 0;
    return true;
  }

  // 11. By mode.
  switch (mode) {
    case EngineMode::Game:
      debug_settings_[kDebugBreakSlot] = 0;
      if (!MouseOnScreen()) return false;
      if (shell_.skip_mode) {
        shell_.skip_mode = false;
        shell_.skip_held = false;
        hooks_->RefreshMessageWindow(*this);
        return true;
      }
      if (shell_.auto_mode) {
        shell_.auto_mode = false;
        hooks_->RefreshMessageWindow(*this);
        return true;
      }
      if (hooks_->MessageWindowButtons(*this, bits)) return true;
      return StoryClick(bits);
    case EngineMode::Choice:
      if (!hooks_->MessageWindowButtons(*this, bits)) hooks_->ChoiceMouseDown(*this, bits);
      return true;
    case EngineMode::ClickMap:
      hooks_->ClickMapMouseDown(*this, bits);
      return true;
    case EngineMode::Battle:
      hooks_->BattleMouseDown(*this, bits);
      return true;
    case EngineMode::Viewer:
      hooks_->ViewerMouseDown(*this, bits);
      return true;
    case EngineMode::ScrollRoll:
      hooks_->RollMouseDown(*this, bits);
      return true;
    case EngineMode::SelectionTree:
      hooks_->SelectionTreeMouseDown(*this, bits);
      return true;
    case EngineMode::Halted:
      return StoryClick(bits);
  }
  return false;
}

bool Engine::StoryClick(int bits) {
  if (!(bits & kButtonLeft)) return false;
  switch (shell_.wait_state) {
    case WaitState::Running:
      hooks_->MessageClick(*this);
      return true;
    case WaitState::PageWait:
      if (shell_.page_typing) {
        hooks_->FinishTyping(*this);
      } else {
        hooks_->EndMessagePage(*this);
        shell_.wait_state = WaitState::Running;
      }
      return true;
    case WaitState::ClickWait:
    case WaitState::VoiceWait:
    case WaitState::EffectWait:
    case WaitState::VoiceAndEffectWait:
      shell_.wait_state = WaitState::Running;
      return true;
  }
  return false;
}

bool Engine::MouseUpDispatch(int bits) {
  switch (shell_.sub_screen) {
    case SubScreen::BacklogPanel:
      hooks_->BacklogPanelMouseUp(*this, bits);
      return true;
    case SubScreen::Settings:
      hooks_->SettingsMouseUp(*this, bits);
      return true;
    default:
      break;
  }
  switch (shell_.engine_mode) {
    case EngineMode::Game:
      hooks_->MessageWindowMouseUp(*this, bits);
      return false;
    case EngineMode::Battle:
      hooks_->BattleMouseUp(*this, bits);
      return false;
    case EngineMode::Viewer:
      hooks_->ViewerMouseUp(*this, bits);
      return false;
    case EngineMode::SelectionTree:
      hooks_->SelectionTreeMouseUp(*this, bits);
      return true;
    default:
      return false;
  }
}

bool Engine::WheelDispatch(int delta) {
  if (hooks_->MoviePlaying(*this)) return false;
  if (shell_.confirm_kind != ConfirmKind::None) return true;
  if (shell_.engine_mode == EngineMode::Viewer) {
    hooks_->ViewerWheel(*this, delta);
    return true;
  }
  if (shell_.game_context == 0) return false;
  switch (shell_.sub_screen) {
    case SubScreen::BacklogPanel:
      hooks_->BacklogPanelWheel(*this, delta);
      return true;
    case SubScreen::Backlog:
      hooks_->BacklogScroll(*this, delta);
      return true;
    case SubScreen::WindowHidden:
    case SubScreen::Settings:
    case SubScreen::SaveLoad:
      return false;
    case SubScreen::None:
    case SubScreen::Panic:
      break;
  }
  const EngineMode mode = shell_.engine_mode;
  if (mode == EngineMode::Battle) {
    hooks_->BattleWheel(*this, delta);
    return true;
  }
  if (mode != EngineMode::Game && mode != EngineMode::Choice && mode != EngineMode::ClickMap) return false;
  if (!MouseOnScreen()) return false;
  if (delta < 0) {
    // Rolled toward the player: advance.
    if (!hooks_->VoicesContinueAfterClick(*this)) hooks_->StopVoice(*this);
    if (shell_.wait_state == WaitState::PageWait) {
      if (shell_.page_typing) {
        hooks_->FinishTyping(*this);
      } else {
        hooks_->EndMessagePage(*this);
        shell_.wait_state = WaitState::Running;
      }
    } else if (shell_.wait_state == WaitState::ClickWait) {
      shell_.wait_state = WaitState::Running;
    }
    return true;
  }
  // Rolled away: look back in the backlog.
  if (shell_.page_typing) return false;
  hooks_->MessageClick(*this);
  hooks_->OpenBacklog(*this, hooks_->BacklogPanelSelected(*this));
  return true;
}

bool Engine::KeyDownDispatch(int code) {
  if (shell_.confirm_kind == ConfirmKind::NameEntry) return true;
  const bool in_story = shell_.game_context != 0;
  switch (code) {
    case scan::kEsc:
      return MouseDownDispatch(kButtonRight);
    case scan::kEnter:
    case scan::kPadEnter:
      return MouseDownDispatch(kButtonLeft);
    case scan::kBackspace:
      if (!in_story) return false;
      hooks_->QuickAction(*this, 3);
      return true;
    case scan::kW:
      if (!KeyEnabled(kKeyW)) return false;
      hooks_->SetScreenMode(*this, shell_.screen_mode == 2 ? 0 : 2);
      return true;
    case scan::kR:
      if (!KeyEnabled(kKeyR) || !in_story) return false;
      hooks_->QuickAction(*this, 10);
      return true;
    case scan::kLCtrl:
    case scan::kRCtrl:
      hooks_->StopVoice(*this);
      shell_.skip_mode = true;
      shell_.skip_held = true;
      return true;
    case scan::kA:
      if (!KeyEnabled(kKeyA) || !in_story) return false;
      hooks_->QuickAction(*this, 4);
      return true;
    case scan::kS:
      if (!KeyEnabled(kKeySL) || shell_.game_context != 1) return false;
      hooks_->QuickAction(*this, 5);
      return true;
    case scan::kL:
      if (!KeyEnabled(kKeySL)) return false;
      hooks_->QuickAction(*this, 6);
      return true;
    case scan::kSpace:
      if (!in_story) return false;
      if (shell_.sub_screen == SubScreen::WindowHidden) {
        hooks_->ShowMessageWindow(*this, kShowWindowMs);
        shell_.sub_screen = SubScreen::None;
      } else if (hooks_->HideWindowAllowed(*this)) {
        hooks_->QuickAction(*this, 2);
      }
      return true;
    case scan::kUp:
    case scan::kDown:
      if (!KeyEnabled(kKeyUpDown) || !in_story) return false;
      return WheelDispatch(code == scan::kUp ? 2 : -2);
    case scan::kPageUp:
      if (!KeyEnabled(kKeyPages)) return false;
      if (shell_.sub_screen == SubScreen::Backlog) {
        hooks_->BacklogScroll(*this, 2);
        return true;
      }
      if (shell_.engine_mode == EngineMode::Game || shell_.engine_mode == EngineMode::Choice ||
          shell_.engine_mode == EngineMode::ClickMap) {
        hooks_->OpenBacklog(*this, hooks_->BacklogPanelSelected(*this));
        return true;
      }
      return false;
    case scan::kPageDown:
      if (!KeyEnabled(kKeyPages) || shell_.sub_screen != SubScreen::Backlog) return false;
      hooks_->BacklogScroll(*this, -2);
      return true;
    default:
      return false;
  }
}

bool Engine::KeyUpDispatch(int code) {
  if (code != scan::kLCtrl && code != scan::kRCtrl) return false;
  shell_.skip_mode = false;
  shell_.skip_held = false;
  return true;
}

}  // namespace tsu
