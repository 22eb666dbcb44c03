// The default key map and the player's bindings over it.
#include "engine/core/keys.h"

#include "base/key_names.h"
#include "base/trim.h"
#include "engine/core/state.h"

namespace tsu {

// Fills and edits a table from key code to action: the constructor lays these default rows into
// it, and Apply then rebinds one action at a time, found by its name here. Each code holds a
// single action, so a key does one thing, while an action may have several keys.
const std::array<KeyBinding, static_cast<size_t>(KeyAction::kCount) - 1> kDefaultKeyBindings = {{
    {KeyAction::kMenu, "menu", {scan::kEsc, 0}},
    {KeyAction::kAdvance, "advance", {scan::kEnter, scan::kPadEnter}},
    {KeyAction::kBacklogQuick, "backlog_button", {scan::kBackspace, 0}},
    {KeyAction::kScreenMode, "maximize", {scan::kW, 0}},
    {KeyAction::kReplayVoice, "replay_voice", {scan::kR, 0}},
    {KeyAction::kSkip, "skip", {scan::kLCtrl, scan::kRCtrl}},
    {KeyAction::kAuto, "auto", {scan::kA, 0}},
    {KeyAction::kQuickSave, "quick_save", {scan::kS, 0}},
    {KeyAction::kQuickLoad, "quick_load", {scan::kL, 0}},
    {KeyAction::kHideWindow, "hide_window", {scan::kSpace, 0}},
    {KeyAction::kScrollBack, "scroll_back", {scan::kUp, 0}},
    {KeyAction::kScrollForward, "scroll_forward", {scan::kDown, 0}},
    {KeyAction::kBacklog, "backlog", {scan::kPageUp, 0}},
    {KeyAction::kBacklogForward, "backlog_forward", {scan::kPageDown, 0}},
    {KeyAction::kKeyList, "key_list", {scan::kF1, 0}},
}};

KeyMap::KeyMap() {
  for (const KeyBinding& b : kDefaultKeyBindings) {
    for (int code : b.keys) {
      if (code != 0) by_code_[static_cast<size_t>(code)] = b.action;
    }
  }
}

// Scans the codes upward, so the result is in ascending order however the keys were bound.
std::vector<int> KeyMap::KeysOf(KeyAction action) const {
  std::vector<int> codes;
  for (int code = 0; code < 256; ++code) {
    if (by_code_[static_cast<size_t>(code)] == action) codes.push_back(code);
  }
  return codes;
}

std::string KeyMap::Apply(std::string_view name, std::string_view value) {
  const KeyBinding* binding = nullptr;
  for (const KeyBinding& b : kDefaultKeyBindings) {
    if (b.name == name) binding = &b;
  }
  if (binding == nullptr) return "no action named '" + std::string(name) + "'";
  std::vector<int> codes;
  std::string_view rest = value;
  // The whole value is parsed before the map is touched, so an unknown key name returns with the
  // old bindings intact.
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view word = TrimBlanks(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    // Skipped words add no code, so an empty value or "none" alone leaves the action without a
    // key.
    if (word.empty() || word == "none") continue;
    auto code = KeyCodeFromAnyName(word);
    if (!code || *code == 0) return "no key named '" + std::string(word) + "'";
    codes.push_back(*code);
  }
  // Old keys are cleared first, or they would stay beside the new ones. Giving "skip" the code of
  // kA frees both Ctrl keys and leaves "auto" with none.
  for (KeyAction& a : by_code_) {
    if (a == binding->action) a = KeyAction::kNone;
  }
  for (int code : codes) by_code_[static_cast<size_t>(code)] = binding->action;
  return {};
}

}  // namespace tsu
