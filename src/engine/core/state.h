// The values that say which screen is in front, the frame timing, and the input state
// read once per frame. Plain values: every subsystem reads and sets them directly.
#pragma once

#include <array>
#include <cstdint>

#include "base/rect.h"

namespace tsu {

enum class EngineMode : int32_t {
  Halted = 0,
  Game = 1,
  Choice = 2,
  ClickMap = 3,
  Battle = 4,
  Viewer = 5,
  ScrollRoll = 7,
  SelectionTree = 9,
};

enum class SubScreen : int32_t {
  None = 0,
  WindowHidden = 1,
  BacklogPanel = 2,
  Backlog = 3,
  Settings = 4,
  SaveLoad = 5,
  Panic = 7,
};

enum class WaitState : int32_t {
  Running = 0,
  PageWait = 1,
  ClickWait = 2,
  VoiceWait = 3,
  EffectWait = 4,
  VoiceAndEffectWait = 5,
};

// Kinds of the one yes/no panel; 0 = none open.
enum class ConfirmKind : int32_t {
  None = 0,
  NameEntry = 1,
  Exit = 2,
  Title = 3,
  OverwriteSave = 4,
  Delete = 5,
  Notice = 6,
  Load = 7,
  EndReplay = 8,
  OverwriteCopy = 9,
  Ok = 10,
};

// Key-disable switch slots.
enum KeySwitch { kKeyW = 0, kKeySL = 1, kKeyA = 2, kKeyR = 3, kKeyUpDown = 4, kKeyPages = 5 };

// Scan codes the engine reacts to.
namespace scan {
constexpr int kEsc = 0x01, kBackspace = 0x0E, kW = 0x11, kR = 0x13, kEnter = 0x1C, kLCtrl = 0x1D, kA = 0x1E, kS = 0x1F,
              kL = 0x26, kLShift = 0x2A, kRShift = 0x36, kSpace = 0x39, kPadEnter = 0x9C, kRCtrl = 0x9D, kUp = 0xC8,
              kPageUp = 0xC9, kDown = 0xD0, kPageDown = 0xD1, kF1 = 0x3B;
}

class EngineContext;
struct ShellState;

// A value everyone reads and only its owner sets, through the owner's setter, which keeps
// what must follow the change.
template <typename T, typename Owner>
class OwnedValue {
 public:
  constexpr explicit OwnedValue(T value) : value_(value) {}
  constexpr operator T() const { return value_; }  // NOLINT(google-explicit-constructor): read as the value
  constexpr T get() const { return value_; }

 private:
  friend Owner;
  constexpr OwnedValue& operator=(T value) {
    value_ = value;
    return *this;
  }
  T value_;
};

struct ShellState {
  // The mode that owns the frame, set by SetEngineMode.
  OwnedValue<EngineMode, ShellState> engine_mode{EngineMode::Halted};
  void SetEngineMode(EngineMode mode) { engine_mode = mode; }
  SubScreen sub_screen = SubScreen::None;
  SubScreen previous_sub_screen = SubScreen::None;
  WaitState wait_state = WaitState::Running;
  ConfirmKind confirm_kind = ConfirmKind::None;
  int playback_state = 0;  // 0 none, 1 movie, 2 animation, ... (blocks the story)
  int32_t timed_wait = 0;  // TimedWait, ms
  bool timed_wait_unskippable = false;
  uint32_t frame_start_time = 0;  // FrameStartTime
  int frame_skip = 0;             // FrameSkip, 0..8
  uint32_t frame_counter = 0;     // FrameCounter
  bool quit_requested = false;    // QuitRequested
  int screen_mode = 0;            // ScreenMode: 0 window, 1 full screen, 2 maximized
  bool frame_unpainted = false;   // the last frame was composed without its pixels (nobody saw it)

  // Story flags of the message window and the interpreter.
  // SkipMode, set with its script mirror (system value 8) by EngineContext::SetSkipMode.
  OwnedValue<bool, EngineContext> skip_mode{false};
  bool skip_held = false;    // skip held by Ctrl
  bool auto_mode = false;    // AutoMode
  int auto_countdown = 0;    // frames
  bool page_typing = false;  // the page is still being typed out
  uint32_t page_waits = 0;   // page waits begun so far: tells a page from the one before at the same place
  int step_counter1 = 0;     // RunOnSteps: further steps to run without stopping
  int auto_level = 0;        // auto mode level of the message window (0 = off)
  bool stop_after_step = false;
  bool clicks_suspended = false;
  bool movie_skip_forbidden = false;
  bool system_menu_suppressed = false;
  int click_ack = 0;  // click-acknowledge flag of the message text
};

struct InputState {
  int mouse_x = 0;  // MouseX, game-screen pixels
  int mouse_y = 0;  // MouseY
  Point raw_mouse;
  Point picture_offset;  // letterbox offset of the full-screen modes
  int buttons = 0;
  int previous_buttons = 0;
  int wheel = 0;
  bool shift_held = false;  // ShiftHeld
  bool ctrl_held = false;   // CtrlHeld
  std::array<std::array<uint8_t, 256>, 2> keys{};
  int key_buffer = 0;
  double window_scale = 1.0;
  bool standard_size_item = false;  // "標準サイズ" was added to the window menu
};

}  // namespace tsu
