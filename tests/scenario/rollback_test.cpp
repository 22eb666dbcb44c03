// Rollback through the whole engine: back and forward over pages that change a sprite,
// the music and a choice, each page given back as it was first seen; a choice made again
// drops the pages after it; a save after rolling back is an ordinary save.
#include "engine/rollback/rollback.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/choices/choices.h"
#include "engine/saves/saves.h"
#include "kit/audio/wav_writer.h"
#include "support/graphics_title.h"
#include "support/stable_dump.h"

namespace tsu::testing {
namespace {

constexpr render::Pixel kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;
// The choice list in the middle of the 640 × 480 screen.
const testing::ConfigPatches kConfig{
    {"title_id", "T"}, {"window_caption", "C"}, {"thumbnail_size", {16, 12}}, {"choice_centre_y", 240}};

// Page 1: a background and a sprite. Page 2: another sprite and music 2. Then a choice
// under its question (no page wait before a choice), and a page after either branch.
const std::string kStory =
    "!S1 = 1\n@BG BACK,0\n@SPR A,-,0\n一ページ目\n@SPR C,A,0\n@MUSIC 2\n二ページ目\nどちらに？\n"
    "@SELECT\n{\n<one\n{\n!V1 = 1\n}\n<two\n{\n!V1 = 2\n}\n}\n選んだあと\n:IDLE\n@GAME\n@GO IDLE\n";

struct RollbackRun : GraphicsRun {
  RollbackRun()
      : GraphicsRun({{"_start", kStory}}, {{"BACK", 64, 48, kRed}, {"A", 20, 40, kGreen}, {"C", 20, 40, kBlue}},
                    kConfig) {
    // Music 2 as a second of silence.
    std::filesystem::create_directories(dir.path() / "tl_ogm");
    audio::WavFileWriter music;
    EXPECT_TRUE(music.Open((dir.path() / "tl_ogm" / "BGM02.OGG").string(), 44100, 1));
    music.Write(std::vector<int16_t>(44100, 0));
    EXPECT_TRUE(music.Close());
    Restart({.rollback = true});
  }
  const Rollback& rollback() { return engine->rollback(); }
  bool AtPage() {
    const ShellState& s = engine->shell();
    return s.engine_mode == EngineMode::Choice ||
           (s.engine_mode == EngineMode::Game && s.wait_state == WaitState::PageWait);
  }
  // Runs until the story waits at a page (its text all shown) or a choice, and on until
  // what comes in with it has settled (a choice list slides in over 60 frames).
  void ToPage() {
    for (int i = 0; i < 300 && (!AtPage() || engine->shell().page_typing); ++i) Frames(1);
    ASSERT_TRUE(AtPage());
    Frames(engine->shell().engine_mode == EngineMode::Choice ? 60 : 3);
  }
  void Input(InputEvent event) {
    event.frame = kit.PresentedFrames() + 1;
    kit.QueueEvent(event);
    Frames(1);
  }
  void Wheel(int notches) { Input({.kind = InputEvent::Kind::Wheel, .amount = notches}); }
  void Key(int code) {
    Input({.kind = InputEvent::Kind::Key, .key = code, .on = true});
    Input({.kind = InputEvent::Kind::Key, .key = code, .on = false});
  }
  // Clicks the option and leaves the pointer where it was, off the list.
  void Choose(size_t option) {
    const Rect r = dynamic_cast<Choices&>(engine->roles().choices()).entries().at(option).rect;
    const int x = r.x + r.w / 2, y = r.y + r.h / 2;
    Input({.kind = InputEvent::Kind::Move, .x = x, .y = y});
    Input({.kind = InputEvent::Kind::Down, .x = x, .y = y, .buttons = 1});
    Input({.kind = InputEvent::Kind::Up, .x = x, .y = y, .buttons = 1});
    Input({.kind = InputEvent::Kind::Move, .x = 5, .y = 5});
  }
};

TEST(Rollback, BackAndForwardGiveEachPageBackAsFirstSeenAndAChoiceCanBeMadeAgain) {
  RollbackRun run;
  ASSERT_TRUE(run.Boot());
  std::vector<std::string> seen;  // the dump at each page when first there
  run.ToPage();
  seen.push_back(StableDump(*run.engine));
  run.Click();
  run.ToPage();
  ASSERT_EQ(run.S(SystemValue::kCurrentMusic), 2);
  seen.push_back(StableDump(*run.engine));
  run.Click();
  run.ToPage();
  ASSERT_EQ(run.engine->shell().engine_mode, EngineMode::Choice);
  seen.push_back(StableDump(*run.engine));
  run.Choose(0);
  run.ToPage();
  ASSERT_EQ(run.V(1), 1);
  seen.push_back(StableDump(*run.engine));
  ASSERT_EQ(run.rollback().pages(), 4u);

  // Back to the first page by the wheel and PageUp, one page a step; at the first, back
  // does nothing more (and opens no backlog).
  for (size_t page = 3; page-- > 0;) {
    SCOPED_TRACE(page);
    if (page == 1) {
      run.Key(scan::kPageUp);
    } else {
      run.Wheel(1);
    }
    run.ToPage();
    EXPECT_EQ(run.rollback().at(), page);
    EXPECT_EQ(StableDump(*run.engine), seen[page]);
  }
  EXPECT_EQ(run.S(SystemValue::kCurrentMusic), 0);
  run.Wheel(1);
  run.ToPage();
  EXPECT_EQ(run.engine->shell().sub_screen, SubScreen::None);
  EXPECT_EQ(StableDump(*run.engine), seen[0]);

  // Forward again by the wheel and PageDown, as far as the choice.
  run.Wheel(-1);
  run.ToPage();
  EXPECT_EQ(StableDump(*run.engine), seen[1]);
  EXPECT_EQ(run.S(SystemValue::kCurrentMusic), 2);
  run.Key(scan::kPageDown);
  run.ToPage();
  EXPECT_EQ(StableDump(*run.engine), seen[2]);
  EXPECT_EQ(run.rollback().pages(), 4u);

  // The other option: the page after the choice is another one now, and nothing lies
  // ahead to go forward to.
  run.Choose(1);
  run.ToPage();
  EXPECT_EQ(run.V(1), 2);
  EXPECT_EQ(run.rollback().pages(), 4u);
  EXPECT_EQ(run.rollback().at(), 3u);
  EXPECT_NE(StableDump(*run.engine), seen[3]);
  const std::string after_two = StableDump(*run.engine);
  run.Key(scan::kPageDown);
  run.ToPage();
  EXPECT_EQ(StableDump(*run.engine), after_two);

  // A save now is an ordinary one: whole with its thumbnail, and it loads.
  Saves& saves = dynamic_cast<Saves&>(run.engine->roles().saves());
  ASSERT_TRUE(saves.SaveSlot(*run.engine, 21));
  const std::string now = StableDump(*run.engine);
  std::error_code ec;
  EXPECT_EQ(std::filesystem::file_size(Saves::SlotPath(*run.engine, 21), ec), SlotFileSize(16, 12));
  run.Wheel(1);
  run.ToPage();
  ASSERT_TRUE(saves.LoadSlot(*run.engine, 21));
  run.ToPage();
  EXPECT_EQ(StableDump(*run.engine), now);
  // A load from a slot starts the history anew.
  EXPECT_EQ(run.rollback().pages(), 1u);
}

TEST(Rollback, TheHistoryKeepsTheLastHundredPagesWithinItsBudget) {
  // A page that comes back for ever, skipped through with Ctrl held.
  ScriptRun run(
      std::map<std::string, std::string>{{"_start", "!S1 = 1\n:AGAIN\n!V1 = V1 + 1\nまた一ページ。\n@GO AGAIN\n"}});
  run.Restart({.rollback = true});
  ASSERT_TRUE(run.Boot());
  run.kit.QueueEvent(
      {.frame = run.kit.PresentedFrames() + 1, .kind = InputEvent::Kind::Key, .key = scan::kLCtrl, .on = true});
  for (int i = 0; i < 2000 && run.V(1) <= 120; ++i) run.Frames(1);
  ASSERT_GT(run.V(1), 120);
  const Rollback& history = run.engine->rollback();
  EXPECT_EQ(history.pages(), Rollback::kMaxPages);
  EXPECT_EQ(history.at(), Rollback::kMaxPages - 1);
  EXPECT_LE(history.bytes(), Rollback::kBudgetBytes / 10);

  // The bytes a page is kept as come back whole, and bytes that are not such a page do not.
  const Bytes snapshot = run.engine->roles().saves().SnapshotState(*run.engine);
  ASSERT_EQ(snapshot.size(), save_layout::kSlotFixedSize);
  EXPECT_EQ(Rollback::Unpack(Rollback::Pack(snapshot)), snapshot);
  EXPECT_TRUE(Rollback::Unpack(Bytes{1, 2, 3, 4, 5}).empty());
}

TEST(Rollback, AStepWhileACommandRunsItsFramesRestoresNothing) {
  // The second page's sprite slides in over two seconds, frames the slide runs itself.
  GraphicsRun run({{"_start", "!S1 = 1\n一ページ目\n@SPR A,-,0\n@IN_SPR 0,2000,0\n!V1 = 1\n二ページ目\n"}},
                  {{"A", 20, 40, kGreen}}, kConfig);
  run.Restart({.rollback = true});
  ASSERT_TRUE(run.Boot());
  const auto at_page = [&] {
    return run.engine->shell().wait_state == WaitState::PageWait && !run.engine->shell().page_typing;
  };
  for (int i = 0; i < 300 && !at_page(); ++i) run.Frames(1);
  // A click ends the page; the wheel comes 40 frames on, in the middle of the slide.
  const int frame = run.kit.PresentedFrames();
  run.kit.QueueEvent({.frame = frame + 1, .kind = InputEvent::Kind::Down, .x = 5, .y = 5, .buttons = 1});
  run.kit.QueueEvent({.frame = frame + 2, .kind = InputEvent::Kind::Up, .x = 5, .y = 5, .buttons = 1});
  run.kit.QueueEvent({.frame = frame + 40, .kind = InputEvent::Kind::Wheel, .amount = 1});
  run.Frames(3);
  for (int i = 0; i < 300 && !at_page(); ++i) run.Frames(1);
  EXPECT_EQ(run.V(1), 1);
  EXPECT_EQ(run.engine->rollback().pages(), 2u);
  EXPECT_EQ(run.engine->rollback().at(), 1u);
}

}  // namespace
}  // namespace tsu::testing
