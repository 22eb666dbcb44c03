// The message window in the story: clicks that finish a line and then advance, a page
// closed into the backlog, the window's shown flag from the script, and Ctrl held
// skipping the pages.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/shell/state_dump.h"
#include "engine/text/message_window.h"
#include "kit/render/image_io.h"
#include "support/script_title.h"

namespace tsu::testing {
namespace {

using Sources = std::map<std::string, std::string>;
const std::string kIdle = ":IDLE\n@GAME\n@GO IDLE\n";

MessageWindow& Window(ScriptRun& run) { return run.engine->message_window(); }

TEST(MessageWindowStory, AClickFinishesTheLineAndTheNextAdvances) {
  ScriptRun run(Sources{{"_start", ">ハル\nはじめの行です。\n次の行です。\n" + kIdle}});
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  ASSERT_TRUE(run.engine->shell().page_typing);
  EXPECT_EQ(Window(run).name(), Sjis("ハル"));
  EXPECT_EQ(run.engine->vars().S(SystemValue::kWindowShown), 1);  // the first message opened it
  run.Click();
  EXPECT_FALSE(run.engine->shell().page_typing);
  EXPECT_EQ(run.messages.size(), 1u);
  run.Click();
  run.Frames(1);
  EXPECT_EQ(run.messages, (std::vector<std::string>{"はじめの行です。", "次の行です。"}));
  EXPECT_EQ(Window(run).page().lines(), (std::vector<std::string>{Sjis("次の行です。")}));
}

TEST(MessageWindowStory, ClsClosesThePageIntoTheBacklogAndTwSetSetsTheShownFlag) {
  ScriptRun run(Sources{{"_start", "!S1 = 1\n一行目\\\n二行目\\\n@CLS\n@TW_SET 0\n!V1 = 1\n" + kIdle}});
  ASSERT_TRUE(run.Boot());
  run.Frames(4);
  ASSERT_EQ(run.V(1), 1);
  EXPECT_EQ(run.engine->vars().S(SystemValue::kWindowShown), 0);
  const std::string dump = DumpStateJson(*run.engine);
  EXPECT_NE(
      dump.find("\"message\": {\"lines\": [], \"name\": \"\", \"window_shown\": false, \"text_appearing\": false, "
                "\"skip\": false, \"auto\": 0, \"backlog\": 1}"),
      std::string::npos)
      << dump;
}

TEST(MessageWindowStory, CtrlHeldSkipsThePages) {
  ScriptRun run(Sources{{"_start", "一\n二\n三\n四\n!V1 = 1\n" + kIdle}});
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  run.kit.QueueEvent(
      {.frame = run.kit.PresentedFrames() + 1, .kind = InputEvent::Kind::Key, .key = scan::kLCtrl, .on = true});
  run.Frames(8);
  EXPECT_TRUE(run.engine->shell().skip_mode);
  EXPECT_EQ(run.V(1), 1);
  EXPECT_EQ(run.messages.size(), 4u);
  run.kit.QueueEvent(
      {.frame = run.kit.PresentedFrames() + 1, .kind = InputEvent::Kind::Key, .key = scan::kLCtrl, .on = false});
  run.Frames(1);
  EXPECT_FALSE(run.engine->shell().skip_mode);
}

// The panic button shows "PANIC.BMP" over everything, silent, until a click; a story
// restarted from outside takes it away too. Without the file the button does nothing.
TEST(MessageWindowStory, ThePanicPictureShowsUntilAClickOrARestart) {
  for (const bool restart : {false, true}) {
    ScriptRun run(Sources{{"_start", "!S1 = 1\nはじめの行です。\n" + kIdle}});
    ASSERT_TRUE(run.Boot());
    run.Frames(2);
    Window(run).QuickAction(*run.engine, 16);
    EXPECT_EQ(run.engine->shell().sub_screen, SubScreen::None);  // no PANIC.BMP yet
    WriteFileAtomic(run.dir.path() / "PANIC.BMP", render::EncodeBmp(render::Image(640, 480, false, 0xFF123456)));
    Window(run).QuickAction(*run.engine, 16);
    run.Frames(1);
    ASSERT_EQ(run.engine->shell().sub_screen, SubScreen::Panic);
    EXPECT_EQ(run.kit.Screen().pixels[100 * 640 + 100] & 0xFFFFFF, 0x123456u);
    if (restart) {
      run.engine->ResetToGame();
    } else {
      run.Click();
    }
    run.Frames(1);
    EXPECT_EQ(run.engine->shell().sub_screen, SubScreen::None);
    EXPECT_NE(run.kit.Screen().pixels[100 * 640 + 100] & 0xFFFFFF, 0x123456u);
  }
}

// Clicks shorter than a frame (a touchpad's taps) are not lost: one finishes the line, a
// second in the same frame goes on to the next, on the frames after.
TEST(MessageWindowStory, TapsWithinOneFrameAreEachAClick) {
  for (const int taps : {1, 2}) {
    SCOPED_TRACE(taps);
    ScriptRun run(Sources{{"_start", "はじめの行です。\n次の行です。\n" + kIdle}});
    ASSERT_TRUE(run.Boot());
    run.Frames(2);
    ASSERT_TRUE(run.engine->shell().page_typing);
    const int frame = run.kit.PresentedFrames() + 1;
    for (int i = 0; i < taps; ++i) {
      run.kit.QueueEvent({.frame = frame, .kind = InputEvent::Kind::Down, .x = 5, .y = 5, .buttons = kButtonLeft});
      run.kit.QueueEvent({.frame = frame, .kind = InputEvent::Kind::Up, .x = 5, .y = 5, .buttons = kButtonLeft});
    }
    run.Frames(6);
    EXPECT_EQ(run.messages.size(), static_cast<size_t>(taps));
    EXPECT_EQ(run.engine->shell().page_typing, taps == 2);  // the next line is being typed
  }
}

}  // namespace
}  // namespace tsu::testing
