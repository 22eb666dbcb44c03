// The Engine: owns every subsystem of one running title and runs its frames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/caption/caption.h"
#include "engine/config/engine_config.h"
#include "engine/config/settings_store.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/transition.h"
#include "engine/resources/resources.h"
#include "engine/script/error_reporter.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"
#include "engine/sets/sets.h"
#include "kit/font/font_catalog.h"
#include "engine/shell/screen_hooks.h"
#include "engine/shell/state.h"
#include "kit/kit.h"

namespace tsu {

namespace fs = std::filesystem;

// The engine's own exception type; its text is shown to the player.
class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Slots of the debug settings the engine itself uses.
namespace debug_slot {
constexpr int kLogErrors = 12, kLogSequence = 13, kLogInit = 14, kInitLog = 15, kSeed = 88;
}

struct EngineOptions {
  uint64_t seed = 0;
  // Folder of the settings store; empty = $XDG_CONFIG_HOME/tsumugi (or ~/.config/tsumugi).
  fs::path settings_root;
  // Auto mode from the start (the headless player's --autoplay).
  bool autoplay = false;
  // Told each start-up stage as it begins (the startup log's line, UTF-8), log or not:
  // lets a benchmark time the stages.
  std::function<void(std::string_view)> on_startup_stage;
};

class Engine {
 public:
  Engine(Kit& kit, fs::path title_dir, EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The whole life of the program after the single-instance check: configuration,
  // kit set-up, start-up, the main loop and shut-down. Exceptions that reach it are shown
  // in a message box. `keep_going`, when given, is asked before each frame (the headless
  // player stops on a frame count); `before_shut_down` runs after the last frame.
  // Returns the exit status (0).
  int Run(const std::function<bool()>& keep_going = {}, const std::function<void()>& before_shut_down = {});

  // The pieces of Run, for the player's own loop and for tests.
  bool Boot();      // false: no configuration, end silently
  bool LoopOnce();  // one main-loop iteration; false once the loop ends
  void ShutDown();

  // One frame's update (input, sound, the screen in front, composition).
  void OneFrame();
  bool InputPump();
  int RunFrameNested();
  int PaceFrameNested();
  void ResetToGame();
  void ReloadPersistentImages(bool full);

  Kit& kit() { return kit_; }
  const EngineOptions& options() const { return options_; }
  const fs::path& title_dir() const { return title_dir_; }
  EngineConfiguration& config() { return config_; }
  const SettingsStore& settings() const { return settings_; }
  ShellState& shell() { return shell_; }
  const ShellState& shell() const { return shell_; }
  InputState& input() { return input_; }
  std::mt19937_64& random() { return random_; }
  ScreenHooks& hooks() { return *hooks_; }
  // Frames presented since the start, the first being 1.
  int presented_frames() const { return presented_frames_; }
  void SetHooks(std::unique_ptr<ScreenHooks> hooks) { hooks_ = std::move(hooks); }

  // Subsystems.
  Variables& vars() { return vars_; }
  ErrorReporter& reporter() { return reporter_; }
  Interpreter& interpreter() { return interpreter_; }
  ResourceArchives* archives() { return archives_.get(); }
  SpriteSets& sets() { return sets_; }
  Transitions& transitions() { return transitions_; }
  Graphics& graphics() { return graphics_; }
  // The caption atlas of the system screens, rendered on first use (about 0.1 s) so that
  // titles and tests that never draw a caption do not pay for it.
  const CaptionAtlas& caption_atlas();
  // The Japanese faces a title may choose from, listed at start-up, and the face chosen for
  // the message font (its name is config().font_name).
  const FontCatalog& fonts() const { return fonts_; }
  const FontFace& message_face() const { return message_face_; }
  // DebugSettings: slots set by the developer switches and the script's debug command.
  std::array<int32_t, 300>& debug_settings() { return debug_settings_; }

  // The start-up sequence (RunStartup): every subsystem in the title's order, logged to
  // the startup log when it is switched on. False when the program must end (a missing
  // file the title needs, or Left Shift held to leave full screen).
  bool StartTitle();
  // NewGameReset: clears the per-play state (start-up and the script's game start).
  void NewGameReset();
  std::optional<LoadedScript> LoadScriptEntry(std::string_view name);
  // Each message line as the player reads it, names substituted (Shift-JIS).
  void SetMessageObserver(std::function<void(const std::string&)> observer) { message_observer_ = std::move(observer); }
  void OnMessageText(const std::string& text_sjis) {
    if (message_observer_) message_observer_(text_sjis);
  }
  // Kind 1 goes to the error log, kind 4 to the sequence log, each while its switch is
  // on; WriteLogs writes them beside the title at exit (UTF-8).
  void DebugLog(int kind, const std::string& text_sjis);
  void WriteLogs();
  const std::vector<std::string>& sequence_log() const { return sequence_log_; }

  // The frame-skip rule: whole 16 ms periods of the elapsed time, 0 from 144 ms on.
  static int FrameSkipFor(uint32_t elapsed_ms);

 private:
  bool ReadConfiguration();
  void SetUpKit();
  void EndFrame();
  void Present();
  void StartupLog(const char* line_utf8);
  bool ChooseFont();

  // Input dispatch.
  bool PumpWindowAndMouse();
  bool PollWindowMenu();
  void CheckWindowSize();
  void MouseMoveDispatch();
  bool MouseDownDispatch(int bits);
  bool MouseUpDispatch(int bits);
  bool WheelDispatch(int delta);
  bool KeyDownDispatch(int code);
  bool KeyUpDispatch(int code);
  bool StoryClick(int bits);
  bool MouseOnScreen() const;
  bool KeyEnabled(KeySwitch s) const { return config_.key_disable[s] == 0; }

  void RunScriptSteps();
  void UpdateClickWait();

  Kit& kit_;
  fs::path title_dir_;
  EngineOptions options_;
  SettingsStore settings_;
  EngineConfiguration config_;
  ShellState shell_;
  InputState input_;
  std::mt19937_64 random_;
  std::unique_ptr<ScreenHooks> hooks_;
  Variables vars_;
  ErrorReporter reporter_;
  std::unique_ptr<ResourceArchives> archives_;
  Interpreter interpreter_;
  SpriteSets sets_;
  Transitions transitions_;
  Graphics graphics_;
  std::optional<CaptionAtlas> caption_atlas_;
  FontCatalog fonts_;
  FontFace message_face_;
  std::array<int32_t, 300> debug_settings_{};
  std::function<void(const std::string&)> message_observer_;
  std::vector<std::string> sequence_log_;
  std::string startup_log_;  // UTF-8
  bool booted_ = false;
  int presented_frames_ = 0;
};

}  // namespace tsu
