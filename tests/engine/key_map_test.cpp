// The key list (F1) follows the player's key map: the default map lists the keys in the
// list's own words; a rebound action is listed under the keys it has now.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/script_title.h"

namespace tsu::testing {
namespace {

const std::string kDefaultList =
    "操作: 左クリック / Enter: 次へ\n右クリック / Esc: メニュー・戻る\nホイール手前: 次へ\n"
    "ホイール奥: 既読のログ\nCtrl (押している間): スキップ\nSpace: ウィンドウを消す\n"
    "Backspace: ログ\nA: オート\nS: クイックセーブ\nL: クイックロード\nR: ボイスをもう一度\n"
    "W: 最大化・元に戻す\n↑ / ↓: ログ・次へ\nPageUp / PageDown: ログを戻る・進む\nF1: この一覧";

// The message boxes shown after pressing `code` once the story runs.
std::vector<std::string> BoxesAfter(const std::vector<std::pair<std::string, std::string>>& bindings, int code) {
  TempDir dir;
  HeadlessKit kit;
  WriteFileAtomic(dir.path() / "_CONFIG.TAL", ConfigRecord({}));
  WriteScriptArchives(dir.path(), {{"_start", ":IDLE\n@GAME\n@GO IDLE\n"}});
  EngineOptions options;
  options.settings_root = dir.path() / "settings";
  options.key_help = true;
  options.key_bindings = bindings;
  Engine engine(kit, dir.path(), options);
  EXPECT_TRUE(engine.key_map_problems().empty());
  EXPECT_TRUE(engine.Boot());
  for (bool on : {true, false}) {
    kit.QueueEvent({.frame = kit.PresentedFrames() + 1, .kind = InputEvent::Kind::Key, .key = code, .on = on});
    for (int target = engine.presented_frames() + 1; engine.presented_frames() < target && engine.LoopOnce();) {
    }
  }
  return kit.MessageBoxes();
}

TEST(KeyList, FollowsTheKeyMap) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> bindings;
    const char* key;
    std::vector<std::string> boxes;
  };
  std::string rebound = kDefaultList;
  rebound.replace(rebound.find("PageUp / PageDown"), 17, "home / PageDown");
  rebound.replace(rebound.find("F1: "), 4, "f2: ");
  std::string without_auto = kDefaultList;
  without_auto.erase(without_auto.find("A: オート\n"), std::string("A: オート\n").size());
  for (const Case& c : {Case{{}, "0x3B", {kDefaultList}}, Case{{{"backlog", "Home"}, {"key_list", "F2"}}, "0x3B", {}},
                        Case{{{"backlog", "Home"}, {"key_list", "F2"}}, "0x3C", {rebound}},
                        Case{{{"auto", "none"}}, "0x3B", {without_auto}}}) {
    EXPECT_EQ(BoxesAfter(c.bindings, *KeyCodeFromName(c.key)), c.boxes) << c.key;
  }
}

}  // namespace
}  // namespace tsu::testing
