// The battle minigame through the whole engine: a battle won and one lost by clicks, with
// the outcome the story branches on; [DAM] dealing damage as the reading reaches it (or as
// the page ends when a click passed it by); no backlog while it runs; a save in the middle
// of a battle and its load; a MAP without definitions.
#include "engine/battle/battle.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/core/values.h"
#include "engine/saves/saves.h"
#include "engine/shell/state_dump.h"
#include "engine/text/message_window.h"
#include "support/graphics_title.h"

namespace tsu::testing {
namespace {

using Sources = std::map<std::string, std::string>;

constexpr render::Pixel kGreen = render::MakePixel(0, 160, 0), kBlue = render::MakePixel(0, 0, 200),
                        kRed = render::MakePixel(200, 0, 0);
const std::vector<Picture> kPictures{
    {"BT_MAP", 640, 480, kGreen}, {"BT_HERO", 40, 60, kBlue}, {"BT_SLIME", 40, 40, kRed}};

// The story: a page, the battle, then each outcome its own branch.
const std::string kStory =
    "!S1 = 1\n戦いの前。\\\n@CLS\n@MAP field\n!V2 = S460\n@IF S460 = 1\n{\n!V1 = 1\n}\n@IF S460 = 2\n{\n!V1 = 2\n}\n"
    ":IDLE\n@GAME\n@GO IDLE\n";
const std::string kMapctrl = "#RULE_ETC\n:FIELD\nPICTURE:BT_MAP\nPOS:1,100,300\nPOS:5,500,300\n";
const std::string kTrimPos = "#RULE_ETC\n:FIELD\nPARTY:HERO,1\nENEMY:SLIME,5\n";
// The hero (20 HP, attack 6, faster) against a slime of 12 HP whose attack the test picks.
std::string GamePrm(int slime_attack) {
  return "#RULE_ETC\n:CHARA_PARAM\nHERO:BT_HERO,20,6,10,勇者\nSLIME:BT_SLIME,12," + std::to_string(slime_attack) +
         ",5,スライム\n:FIELD\nSE_HIT:HIT\n";
}

// Saves: a 16 × 12 thumbnail; a title id and caption for the settings store.
const testing::ConfigPatches kSaveConfig{{"title_id", "T"}, {"window_caption", "C"}, {"thumbnail_size", {16, 12}}};

struct BattleRun : GraphicsRun {
  explicit BattleRun(int slime_attack = 4)
      : GraphicsRun(
            Sources{
                {"_start", kStory}, {"mapctrl", kMapctrl}, {"trim_pos", kTrimPos}, {"game_prm", GamePrm(slime_attack)}},
            kPictures, kSaveConfig) {}

  Battle& battle() { return engine->battle(); }
  size_t backlog() { return engine->message_window().page().backlog().text.size(); }
  void Queue(InputEvent::Kind kind, Point at, int buttons = 0) {
    kit.QueueEvent({.frame = kit.PresentedFrames() + 1, .kind = kind, .x = at.x, .y = at.y, .buttons = buttons});
    Frames(1);
  }
  void ClickAt(Point at) {
    Queue(InputEvent::Kind::Move, at);
    Queue(InputEvent::Kind::Down, at, kButtonLeft);
    Queue(InputEvent::Kind::Up, at, kButtonLeft);
    Frames(2);
  }
  // Until the page has appeared whole.
  void Settle() {
    for (int i = 0; i < 2000 && engine->roles().message_window().PageTyping(*engine); ++i) Frames(1);
    Frames(2);
  }
  // The page read, a click on the map goes on.
  void Next() {
    Settle();
    ClickAt({320, 100});
  }
  // Boots, reads the story's page and lets the battle open.
  void ToBattle() {
    ASSERT_TRUE(Boot());
    Frames(5);
    Settle();
    Click();
    Frames(5);
    ASSERT_EQ(engine->shell().engine_mode, EngineMode::Battle);
  }
  // The panel's button for `target` (0 guards), clicked.
  void Choose(int target) {
    ASSERT_TRUE(battle().commands_open());
    for (const Battle::Command& c : battle().commands()) {
      if (c.target == target) return ClickAt({c.rect.x + c.rect.w / 2, c.rect.y + c.rect.h / 2});
    }
    FAIL() << "no command for " << target;
  }
  int HeroHp() { return battle().party()[0].hp; }
  int SlimeHp() { return battle().enemies()[0].hp; }
};

TEST(Battle, AWonBattleSetsTheOutcomeAndTheStoryTakesTheVictoryBranch) {
  BattleRun run;
  run.ToBattle();
  EXPECT_EQ(run.backlog(), 1u);
  run.Next();  // "スライムが現れた！"
  ASSERT_EQ(run.battle().phase(), Battle::Phase::kCommand);
  EXPECT_EQ(run.battle().turn(), 1);
  // The battle draws its own screen: the map, and the hero standing on position 1.
  run.Settle();
  EXPECT_EQ(run.At(320, 100), kGreen | 0xFF000000u);
  EXPECT_EQ(run.At(100, 270), kBlue | 0xFF000000u);
  // Quick button 12 opens the command panel.
  run.engine->roles().message_window().QuickAction(*run.engine, 12);
  run.Choose(11);
  run.Next();  // the hero's blow; the slime answers
  EXPECT_EQ(run.SlimeHp(), 6);
  run.Next();
  EXPECT_EQ(run.HeroHp(), 16);
  ASSERT_EQ(run.battle().phase(), Battle::Phase::kCommand);
  EXPECT_EQ(run.battle().turn(), 2);
  // A click on the map opens the panel too.
  run.Next();
  run.Choose(11);
  run.Next();
  EXPECT_EQ(run.SlimeHp(), 0);
  EXPECT_EQ(run.battle().phase(), Battle::Phase::kEnded);
  EXPECT_EQ(run.engine->vars().S(SystemValue::kBattleOutcome), 0);
  run.Next();  // "勝利！"
  run.Frames(5);
  EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Game);
  EXPECT_FALSE(run.battle().running());
  EXPECT_EQ(run.V(2), 1);
  EXPECT_EQ(run.V(1), 1);
  // Nothing the battle wrote went to the backlog.
  EXPECT_EQ(run.backlog(), 1u);
  EXPECT_EQ(DumpStateJson(*run.engine).find("\"battle\""), std::string::npos);
}

TEST(Battle, ALostBattleTakesTheDefeatBranch) {
  BattleRun run(30);
  run.ToBattle();
  run.Next();
  run.Next();  // opens the panel
  run.Choose(11);
  run.Next();  // the slime answers
  run.Next();
  EXPECT_EQ(run.HeroHp(), 0);
  EXPECT_EQ(run.battle().phase(), Battle::Phase::kEnded);
  run.Next();  // "敗北……"
  run.Frames(5);
  EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Game);
  EXPECT_EQ(run.V(2), 2);
  EXPECT_EQ(run.V(1), 2);
  EXPECT_EQ(run.backlog(), 1u);
}

TEST(Battle, DamageComesWithTheTagsReadingOrWithThePageEnd) {
  BattleRun run;
  run.ToBattle();
  // Slow text, so a click lands before the reading reaches the tag.
  run.engine->vars().G(GlobalValue::kTextSpeed) = 0;
  run.Next();
  run.Next();
  run.Choose(11);
  ASSERT_TRUE(run.engine->roles().message_window().PageTyping(*run.engine));
  EXPECT_EQ(run.SlimeHp(), 12);
  run.ClickAt({320, 100});  // the page at once: the tag is passed by
  ASSERT_FALSE(run.engine->roles().message_window().PageTyping(*run.engine));
  EXPECT_EQ(run.SlimeHp(), 12);
  run.ClickAt({320, 100});  // the page ends and its damage is dealt
  EXPECT_EQ(run.SlimeHp(), 6);
  // Read to its end, the slime's blow lands as its tag is reached, before any click.
  EXPECT_EQ(run.HeroHp(), 20);
  run.Settle();
  EXPECT_EQ(run.HeroHp(), 16);
  // A tag that names nobody is reported and changes nothing.
  run.battle().ApplyDamage(*run.engine, 5, 3);
  EXPECT_EQ(run.HeroHp(), 16);
  EXPECT_TRUE(run.Reported("DAM 5"));
}

TEST(Battle, ASaveInTheMiddleOfABattleLoadsBackIntoIt) {
  BattleRun run;
  run.ToBattle();
  run.Next();
  run.Next();
  run.Choose(11);
  run.Next();
  run.Next();
  ASSERT_EQ(run.battle().phase(), Battle::Phase::kCommand);
  const std::string in_battle = "\"battle\": {\"turn\": 2, \"party\": [16], \"enemies\": [6]}";
  ASSERT_NE(DumpStateJson(*run.engine).find(in_battle), std::string::npos);
  Saves& saves = run.engine->saves();
  ASSERT_TRUE(saves.SaveSlot(*run.engine, 1));
  // The battle won after the save; the load goes back into it.
  run.Next();
  run.Choose(11);
  run.Next();
  run.Next();
  run.Frames(5);
  ASSERT_EQ(run.V(1), 1);
  ASSERT_TRUE(saves.LoadSlot(*run.engine, 1));
  run.Frames(40);
  EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Battle);
  EXPECT_EQ(run.V(1), 0);
  EXPECT_NE(DumpStateJson(*run.engine).find(in_battle), std::string::npos) << DumpStateJson(*run.engine);
  EXPECT_EQ(run.battle().phase(), Battle::Phase::kCommand);
  EXPECT_EQ(run.backlog(), 1u);
  run.Next();
  run.Choose(11);
  run.Next();
  run.Next();
  run.Frames(5);
  EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Game);
  EXPECT_EQ(run.V(1), 1);
  EXPECT_EQ(run.backlog(), 1u);
}

TEST(Battle, AMapWithoutDefinitionsReportsAndTheStoryGoesOn) {
  GraphicsRun run({{"_start", "!S460 = 9\n@MAP nope\n!V3 = 7\n:IDLE\n@GAME\n@GO IDLE\n"}, {"mapctrl", kMapctrl}}, {});
  ASSERT_TRUE(run.Boot());
  run.Frames(10);
  EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Game);
  EXPECT_EQ(run.V(3), 7);
  EXPECT_EQ(run.S(SystemValue::kBattleOutcome), 0);
  EXPECT_TRUE(run.Reported("MAP NOPEがない"));
}

}  // namespace
}  // namespace tsu::testing
