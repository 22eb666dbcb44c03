// The engine as its subsystems see it: the shared state and the other subsystems, reached
// without the shell. The shell's Engine is the one implementation; a subsystem includes
// the headers of the neighbours it actually calls.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace tsu {

class Kit;
class Variables;
class ErrorReporter;
class ResourceArchives;
class Interpreter;
class SpriteSets;
class Transitions;
class Graphics;
class Roles;
class ScreenStack;
class SettingsStore;
struct EngineConfiguration;
struct ShellState;
struct InputState;
struct LoadedScript;

namespace fs = std::filesystem;

struct EngineOptions {
  uint64_t seed = 0;
  // Folder of the settings store; empty = $XDG_CONFIG_HOME/tsumugi (or ~/.config/tsumugi).
  fs::path settings_root;
  // Auto mode from the start (the headless player's --autoplay).
  bool autoplay = false;
  // Told each start-up stage as it begins (the startup log's line, UTF-8), log or not:
  // lets a benchmark time the stages.
  std::function<void(std::string_view)> on_startup_stage;
  // The player's setting: the window resizes freely whatever the title's size policy.
  bool free_window_size = false;
  // The player's setting: F1 shows a box with the keys and mouse actions.
  bool key_help = false;
  // The player's setting: the window menu ends with kKeyListItem, which shows that box too.
  bool key_list_item = false;
  // The player's setting (or --rollback): the wheel and the page keys go back and forward
  // through the pages seen.
  bool rollback = false;
  // A development run (--dev): reports on screen and standard error, hot reload.
  bool dev = false;
};

// The window-menu entry of the key list (UTF-8).
inline constexpr const char* kKeyListItem = "操作一覧";

// Slots of the debug settings the engine itself uses.
namespace debug_slot {
constexpr int kLogErrors = 12, kLogSequence = 13, kLogInit = 14, kInitLog = 15, kBreak = 50, kSeed = 88;
}

class EngineContext {
 public:
  EngineContext(const EngineContext&) = delete;
  EngineContext& operator=(const EngineContext&) = delete;

  // Shared state.
  Kit& kit() { return *parts_.kit; }
  const EngineOptions& options() const { return options_; }
  const fs::path& title_dir() const { return title_dir_; }
  EngineConfiguration& config() { return *parts_.config; }
  ShellState& shell() { return *parts_.shell; }
  const ShellState& shell() const { return *parts_.shell; }
  InputState& input() { return *parts_.input; }
  Variables& vars() { return *parts_.vars; }
  ErrorReporter& reporter() { return *parts_.reporter; }
  // The settings store (the title's key is EngineConfiguration::SettingsKey()).
  const SettingsStore& settings() const { return *parts_.settings; }
  std::mt19937_64& random() { return random_; }
  // DebugSettings: slots set by the developer switches and the script's debug command.
  std::array<int32_t, 300>& debug_settings() { return debug_settings_; }

  // Subsystems, and the roles of those that may be absent or replaced.
  ResourceArchives* archives() { return parts_.archives; }
  Interpreter& interpreter() { return *parts_.interpreter; }
  SpriteSets& sets() { return *parts_.sets; }
  Transitions& transitions() { return *parts_.transitions; }
  Graphics& graphics() { return *parts_.graphics; }
  Roles& roles() { return *parts_.roles; }
  ScreenStack& screens() { return *parts_.screens; }

  // SkipMode on or off, and its mirror for the script (system value 8) with it. The
  // player's own ways in and out of skipping (Ctrl, a click that stops it, the screens
  // that stop it as they open) have always left the mirror as the script last saw it:
  // they say so with kUntouched. Defined beside the variables
  // (engine/script/variables.cpp).
  enum class SkipMirror { kFollows, kUntouched };
  void SetSkipMode(bool on, SkipMirror mirror = SkipMirror::kFollows);

  // The shell's services.
  // The start-up sequence; false when the program must end.
  virtual bool StartTitle() = 0;
  // One frame for a blocking loop (slides, transitions): input, sound, composition,
  // present. Returns the frame skip.
  virtual int RunFrameNested() = 0;
  virtual int PaceFrameNested() = 0;
  // Leaves every screen and mode for the story (a script start from outside the story).
  virtual void ResetToGame() = 0;
  // Clears the per-play state (start-up and the script's game start).
  virtual void NewGameReset() = 0;
  virtual void ReloadPersistentImages(bool full) = 0;
  virtual std::optional<LoadedScript> LoadScriptEntry(std::string_view name) = 0;
  // Kind 1 goes to the error log, kind 4 to the sequence log, each while its switch is on.
  virtual void DebugLog(int kind, const std::string& text_sjis) = 0;
  // Each message line as the player reads it, names substituted (Shift-JIS).
  virtual void OnMessageText(const std::string& text_sjis) = 0;

 protected:
  EngineContext(fs::path title_dir, EngineOptions options)
      : options_(std::move(options)), title_dir_(std::move(title_dir)), random_(options_.seed) {}
  virtual ~EngineContext() = default;

  // The subsystems live in the implementation, which points at them here.
  struct Parts {
    Kit* kit = nullptr;
    EngineConfiguration* config = nullptr;
    ShellState* shell = nullptr;
    InputState* input = nullptr;
    Variables* vars = nullptr;
    ErrorReporter* reporter = nullptr;
    const SettingsStore* settings = nullptr;
    ResourceArchives* archives = nullptr;  // null until the title's archives are open
    Interpreter* interpreter = nullptr;
    SpriteSets* sets = nullptr;
    Transitions* transitions = nullptr;
    Graphics* graphics = nullptr;
    Roles* roles = nullptr;
    ScreenStack* screens = nullptr;
  };
  Parts parts_;
  EngineOptions options_;
  fs::path title_dir_;
  std::mt19937_64 random_;
  std::array<int32_t, 300> debug_settings_{};
};

}  // namespace tsu
