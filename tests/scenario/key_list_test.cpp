// The list of keys and mouse actions: F1 and, when the player asks for it, a window-menu
// entry show it; it tells what the wheel and the page keys do with rollback on and off.
#include <gtest/gtest.h>

#include "support/script_title.h"

namespace tsu::testing {
namespace {

TEST(KeyList, F1AndTheWindowMenuEntryShowTheKeysTheWheelAsRollbackHasIt) {
  struct Case {
    const char* what;
    EngineOptions options;
    bool entry;            // the window menu has the entry
    const char* wheel_up;  // what the list says of the wheel away from the player
  };
  const Case cases[] = {
      {"F1 only", {.key_help = true}, false, "ホイール奥: 既読のログ"},
      {"with the entry", {.key_help = true, .key_list_item = true}, true, "ホイール奥: 既読のログ"},
      {"with rollback",
       {.key_help = true, .key_list_item = true, .rollback = true},
       true,
       "ホイール奥: 前のページに戻る"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptRun run(std::map<std::string, std::string>{{"_start", "!S1 = 1\n:IDLE\n@GAME\n@GO IDLE\n"}});
    run.Restart(c.options);
    ASSERT_TRUE(run.Boot());
    run.Frames(2);
    const auto items = run.kit.MenuItems();
    EXPECT_EQ(std::find(items.begin(), items.end(), Sjis(kKeyListItem)) != items.end(), c.entry);
    const int frame = run.kit.PresentedFrames() + 1;
    run.kit.QueueEvent({.frame = frame, .kind = InputEvent::Kind::Key, .key = scan::kF1, .on = true});
    run.kit.QueueEvent({.frame = frame + 1, .kind = InputEvent::Kind::Key, .key = scan::kF1, .on = false});
    run.kit.QueueEvent({.frame = frame + 2, .kind = InputEvent::Kind::Menu, .text = kKeyListItem});
    run.Frames(4);
    const auto& boxes = run.kit.MessageBoxes();
    ASSERT_EQ(boxes.size(), c.entry ? 2u : 1u);
    for (const std::string& box : boxes) {
      EXPECT_TRUE(box.starts_with("操作: 左クリック")) << box;
      EXPECT_NE(box.find(c.wheel_up), std::string::npos) << box;
    }
  }
}

}  // namespace
}  // namespace tsu::testing
