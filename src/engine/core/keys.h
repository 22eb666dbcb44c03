// The key map: which key does which player action. The default bindings are a table; the
// player's settings may bind an action to other keys ([keys] in player.ini). A key's
// action goes first to the screens in front (Screen::Key), then to the action's handler,
// which the subsystem owning the action registers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tsu {

class EngineContext;

enum class KeyAction : uint8_t {
  kNone,
  kMenu,            // the right click: the system menu, or back
  kAdvance,         // the left click
  kBacklogQuick,    // the message window's backlog button
  kScreenMode,      // maximized and back
  kReplayVoice,     // the last voice again (with Shift in a development run: reload)
  kSkip,            // skips while held
  kAuto,            // auto mode
  kQuickSave,       //
  kQuickLoad,       //
  kHideWindow,      // hides the message window, or shows it again
  kScrollBack,      // the wheel away from the player
  kScrollForward,   // the wheel toward the player
  kBacklog,         // opens the backlog, or pages back in it
  kBacklogForward,  // pages forward in the backlog
  kKeyList,         // the list of keys (F1)
  kCount,
};

// One row of the default key map: the action, its name in the player's settings and the
// keys that do it (0: none).
struct KeyBinding {
  KeyAction action;
  std::string_view name;
  std::array<int, 2> keys;
};
extern const std::array<KeyBinding, static_cast<size_t>(KeyAction::kCount) - 1> kDefaultKeyBindings;

class KeyMap {
 public:
  KeyMap();
  KeyAction ActionOf(int code) const { return code >= 0 && code < 256 ? by_code_[code] : KeyAction::kNone; }
  std::vector<int> KeysOf(KeyAction action) const;
  // The player's binding `name = value` ("backlog = PageUp", several keys apart by commas,
  // "none" for no key): the action's keys become these, taken from any action that had
  // them. Returns what is wrong with it (empty when it applied).
  std::string Apply(std::string_view name, std::string_view value);

 private:
  std::array<KeyAction, 256> by_code_{};
};

// What each action does once no screen in front took it. `Run` returns whether the key
// acted (the frame's input step ends). Registered by the subsystem that owns the action.
// `allowed`, when given, is asked first: while it says no, the key does nothing at all
// (the title switched the key off, or the story is not running).
class KeyActions {
 public:
  using Test = std::function<bool(EngineContext&)>;
  using Handler = std::function<bool(EngineContext&)>;
  void Register(KeyAction action, Handler handler, Test allowed = {}) {
    entries_[static_cast<size_t>(action)] = {std::move(handler), std::move(allowed)};
  }
  bool Allowed(EngineContext& ctx, KeyAction action) const {
    const Entry& e = entries_[static_cast<size_t>(action)];
    return !e.allowed || e.allowed(ctx);
  }
  bool Run(EngineContext& ctx, KeyAction action) const {
    const Entry& e = entries_[static_cast<size_t>(action)];
    return e.handler ? e.handler(ctx) : false;
  }

 private:
  struct Entry {
    Handler handler;
    Test allowed;
  };
  std::array<Entry, static_cast<size_t>(KeyAction::kCount)> entries_;
};

}  // namespace tsu
