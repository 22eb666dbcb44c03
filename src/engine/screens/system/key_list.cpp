// The list of keys and mouse actions shown to the player (F1, the window menu's entry).
#include "engine/screens/system/key_list.h"

#include <algorithm>
#include <vector>

#include "base/key_names.h"
#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/state.h"

namespace tsu {
namespace {

// The keys of an action as the key list names them: its own words while the action has its
// default keys, else the names of the keys the player bound ("" for none).
std::string KeyLabel(const KeyMap& keys_bound, KeyAction action, const char* words) {
  // Gathers the codes from every table row of the action; a code of 0 marks an unused place in a
  // row.
  std::vector<int> defaults;
  for (const KeyBinding& b : kDefaultKeyBindings) {
    if (b.action != action) continue;
    for (int code : b.keys) {
      if (code != 0) defaults.push_back(code);
    }
  }
  // Vectors compare element by element, so order counts: the defaults are sorted here, and the
  // match needs KeysOf to give ascending codes too.
  std::sort(defaults.begin(), defaults.end());
  const std::vector<int> keys = keys_bound.KeysOf(action);
  if (keys == defaults) return words;
  // Keys named A and B give "A / B". With no key bound the label stays empty, which makes the
  // caller drop the line.
  std::string label;
  for (int code : keys) label += (label.empty() ? "" : " / ") + KeyName(code);
  return label;
}

}  // namespace

std::string KeyListText(EngineContext& ctx, const KeyMap& keys, bool rollback) {
  auto enabled = [&ctx](KeySwitch s) { return ctx.config().key_disable[s] == 0; };
  auto label = [&keys](KeyAction action, const char* words) { return KeyLabel(keys, action, words); };
  std::string text;
  // An empty label adds nothing, so the calls below need no test of their own for actions without
  // a key.
  auto line = [&text](const std::string& keys, const char* what) {
    if (!keys.empty()) text += keys + ": " + what + "\n";
  };
  auto either = [](const char* mouse, const std::string& key) { return key.empty() ? mouse : mouse + (" / " + key); };
  // With one label empty, a + b is just the other one without a stray slash; with both empty the
  // result is empty and the line is dropped.
  auto both = [](const std::string& a, const std::string& b) { return a.empty() || b.empty() ? a + b : a + " / " + b; };
  line(either("左クリック", label(KeyAction::kAdvance, "Enter")), "次へ");
  line(either("右クリック", label(KeyAction::kMenu, "Esc")), "メニュー・戻る");
  text += rollback ? "ホイール奥: 前のページに戻る\nホイール手前: 戻ったページを進む・次へ\n"
                   : "ホイール手前: 次へ\nホイール奥: 既読のログ\n";
  // The note about holding the key is joined only to a real label; otherwise it would keep a line
  // alive for an action that has no key.
  const std::string skip = label(KeyAction::kSkip, "Ctrl");
  line(skip.empty() ? skip : skip + " (押している間)", "スキップ");
  line(label(KeyAction::kHideWindow, "Space"), "ウィンドウを消す");
  line(label(KeyAction::kBacklogQuick, "Backspace"), "ログ");
  if (enabled(kKeyA)) line(label(KeyAction::kAuto, "A"), "オート");
  if (enabled(kKeySL)) {
    line(label(KeyAction::kQuickSave, "S"), "クイックセーブ");
    line(label(KeyAction::kQuickLoad, "L"), "クイックロード");
  }
  if (enabled(kKeyR)) line(label(KeyAction::kReplayVoice, "R"), "ボイスをもう一度");
  if (enabled(kKeyW)) line(label(KeyAction::kScreenMode, "W"), "最大化・元に戻す");
  if (enabled(kKeyUpDown)) {
    line(both(label(KeyAction::kScrollBack, "↑"), label(KeyAction::kScrollForward, "↓")),
         rollback ? "前のページ・進む" : "ログ・次へ");
  }
  if (enabled(kKeyPages)) {
    line(both(label(KeyAction::kBacklog, "PageUp"), label(KeyAction::kBacklogForward, "PageDown")),
         rollback ? "前のページに戻る・進む" : "ログを戻る・進む");
  }
  line(label(KeyAction::kKeyList, "F1"), "この一覧");
  if (!text.empty() && text.back() == '\n') text.pop_back();
  // The conversion comes last and covers the whole text at once, so the pieces joined above, key
  // names included, must not be in Shift-JIS yet.
  return Sjis(text);
}

}  // namespace tsu
