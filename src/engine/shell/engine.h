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
#include "engine/core/context.h"
#include "engine/core/keys.h"
#include "engine/core/roles.h"
#include "engine/core/screen_stack.h"
#include "engine/core/state.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/transition.h"
#include "engine/resources/resources.h"
#include "engine/rollback/rollback.h"
#include "engine/script/error_reporter.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"
#include "engine/sets/sets.h"
#include "kit/font/font_catalog.h"
#include "kit/kit.h"
#include "kit/movie/media_folder.h"

namespace tsu {

class DevRun;

// The engine's own exception type; its text is shown to the player.
class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Engine final : public EngineContext {
 public:
  Engine(Kit& kit, fs::path title_dir, EngineOptions options = {});
  ~Engine() override;

  // The whole life of the program after the single-instance check: configuration,
  // kit set-up, start-up, the main loop and shut-down. Exceptions that reach it are shown
  // in a message box. `keep_going`, when given, is asked before each frame (the headless
  // player stops on a frame count); `before_shut_down` runs after the last frame.
  // Returns the exit status: 0, or 1 after an error was shown.
  int Run(const std::function<bool()>& keep_going = {}, const std::function<void()>& before_shut_down = {});

  // The pieces of Run, for the player's own loop and for tests.
  bool Boot();      // false: no configuration, end silently
  bool LoopOnce();  // one main-loop iteration; false once the loop ends
  void ShutDown();

  // One frame's update (input, sound, the screen in front, composition).
  void OneFrame();
  bool FrameUnseen();         // a skipped page's frame nobody looks at
  void Compose(bool unseen);  // the frame, painted unless unseen
  bool InputPump();
  int RunFrameNested() override;
  int PaceFrameNested() override;
  void ResetToGame() override;
  void ReloadPersistentImages(bool full) override;

  // Frames presented since the start, the first being 1.
  int presented_frames() const { return presented_frames_; }
  const CaptionAtlas& caption_atlas() override;
  const Rollback& rollback() const { return rollback_; }
  // The development run's overlay, watch and reload; null outside one.
  DevRun* dev() { return dev_.get(); }

  // The start-up sequence (RunStartup): every subsystem in the title's order, logged to
  // the startup log when it is switched on. False when the program must end (a missing
  // file the title needs, or Left Shift held to leave full screen).
  bool StartTitle() override;
  // NewGameReset: clears the per-play state (start-up and the script's game start).
  void NewGameReset() override;
  std::optional<LoadedScript> LoadScriptEntry(std::string_view name) override;
  // Each message line as the player reads it, names substituted (Shift-JIS).
  void SetMessageObserver(std::function<void(const std::string&)> observer) { message_observer_ = std::move(observer); }
  void OnMessageText(const std::string& text_sjis) override {
    if (message_observer_) message_observer_(text_sjis);
  }
  // Kind 1 goes to the error log, kind 4 to the sequence log, each while its switch is
  // on; WriteLogs writes them beside the title at exit (UTF-8).
  void DebugLog(int kind, const std::string& text_sjis) override;
  void WriteLogs();
  const std::vector<std::string>& sequence_log() const { return sequence_log_; }

  // The player's key bindings over the key map (the constructor applies those of the
  // options); what could not be applied is kept, one line each (UTF-8).
  void BindKeys(const std::vector<std::pair<std::string, std::string>>& bindings);
  const std::vector<std::string>& key_map_problems() const { return key_map_problems_; }

  // The frame-skip rule: whole 16 ms periods of the elapsed time, 0 from 144 ms on.
  static int FrameSkipFor(uint32_t elapsed_ms);

 private:
  bool ReadConfiguration();
  std::unique_ptr<ResourceArchives> MakeArchives();
  bool ReopenArchives();  // a development run's reload: the new ones, or the old kept
  // Shows a fatal error in the message box; returns the exit status for it.
  int ShowFatalError(const std::string& text_sjis);
  void SetUpKit();
  void EndFrame();
  void Present();
  void StartupLog(const char* line_utf8);
  bool ChooseFont();
  friend struct StartupStages;  // the stages of StartTitle (startup.cpp)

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
  bool KeyEnabled(KeySwitch s) const { return config_.key_disable[s] == 0; }
  void ShowKeyList();  // F1 and the window menu's kKeyListItem

  // The actions of keys that are the shell's own (the clicks, skip, the wheel, the key list).
  void RegisterShellKeys();
  // Asks one layer of screens; nullopt when it passed, else whether the input step ends.
  std::optional<bool> Ask(InputResult result) const;

  Kit& kit_;
  SettingsStore settings_;
  EngineConfiguration config_;
  ShellState shell_;
  InputState input_;
  // The subsystems the modules installed (core/module.h), attached in roles_ (which a test
  // may override).
  std::vector<std::shared_ptr<void>> kept_;
  Roles roles_;
  ScreenStack screens_;
  KeyMap key_map_;
  KeyActions key_actions_;
  std::vector<std::string> key_map_problems_;
  Variables vars_;
  ErrorReporter reporter_;
  MediaFolder media_folder_;  // before the archives, which extract into it
  std::unique_ptr<ResourceArchives> archives_;
  Interpreter interpreter_;
  SpriteSets sets_;
  Transitions transitions_;
  Graphics graphics_;
  Rollback rollback_;
  std::optional<CaptionAtlas> caption_atlas_;
  FontCatalog fonts_;
  FontFace message_face_;
  std::function<void(const std::string&)> message_observer_;
  std::vector<std::string> sequence_log_;
  std::string startup_log_;  // UTF-8
  bool booted_ = false;
  int frame_depth_ = 0;  // nested frames running (slides, transitions)
  int presented_frames_ = 0;
  int exit_status_ = 0;          // non-zero once the start failed on a damaged file
  std::unique_ptr<DevRun> dev_;  // last: it listens to the reporter until it goes
};

}  // namespace tsu
