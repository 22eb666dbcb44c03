// The battle's definition readers: a whole battle read from its three files, and values
// that are missing or out of range reported and clamped so the battle can still start.
#include "engine/battle/battle_definitions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sjis.h"
#include "engine/script/definition_text.h"

namespace tsu {
namespace {

// The three texts are written in UTF-8, in the order in which ReadBattleDefinition takes them; the
// brace initialisers below rely on that order.
struct Files {
  std::string mapctrl, trim_pos, game_prm;
};

// What one read gave: the battle, or nothing if it cannot start, and the reports in the order they
// were made.
struct Read {
  std::optional<BattleDefinition> battle;
  std::vector<std::string> reports;  // UTF-8
};

// Turns the texts into Shift-JIS lines for the reader and its reports back into UTF-8, so the
// tests can compare plain literals. The name picks the section to read, FIELD unless a test says
// otherwise.
Read ReadAll(const Files& f, const char* name = "FIELD") {
  Read r;
  const auto m = DefinitionLines(Sjis(f.mapctrl)), t = DefinitionLines(Sjis(f.trim_pos)),
             g = DefinitionLines(Sjis(f.game_prm));
  r.battle = ReadBattleDefinition(m, t, g, name, [&](const std::string& s) { r.reports.push_back(SjisToUtf8(s)); });
  return r;
}

// The files refer to each other: TRIM_POS names a character and a position number, MAPCTRL gives
// that position's coordinates, and CHARA_PARAM gives the character's picture, hit points, attack,
// speed and display name. Changing a name or number in one file breaks the link to the others.
const Files kGood{
    "#RULE_ETC\n:FIELD\nPICTURE:BT_MAP\nPOS:1,100,300 ;; the hero\nPOS:2,160,320\nPOS:5,500,300\nPOS:6,560,320\n",
    "#RULE_ETC\n:FIELD\nPARTY:HERO,1\nPARTY:MAGE,2\nENEMY:SLIME,5\nENEMY:SLIME,6\n",
    "#RULE_ETC\n:CHARA_PARAM\nHERO:BT_HERO,30,8,12,勇者\nMAGE:BT_MAGE,18,11,7,魔法使い\nSLIME:BT_SLIME,14,5,9,"
    "スライム\n"
    ":FIELD\nWIN:0\nLOSE:1\nTURNS:12\nORDER:12,1\nSE_HIT:HIT\n"};

TEST(BattleDefinitions, AWholeBattleReadsFromItsThreeFiles) {
  const Read r = ReadAll(kGood);
  ASSERT_TRUE(r.battle) << (r.reports.empty() ? "" : r.reports[0]);
  // The message is evaluated only when the check fails, and then there is a first report to show.
  EXPECT_TRUE(r.reports.empty()) << r.reports[0];
  const BattleDefinition& b = *r.battle;
  EXPECT_EQ(b.picture, "BT_MAP");
  ASSERT_EQ(b.party.size(), 2u);
  ASSERT_EQ(b.enemies.size(), 2u);
  EXPECT_EQ(b.party[1].picture, "BT_MAGE");
  EXPECT_EQ(SjisToUtf8(b.party[1].display), "魔法使い");
  EXPECT_EQ(b.party[1].hp, 18);
  EXPECT_EQ(b.party[1].attack, 11);
  EXPECT_EQ(b.party[1].speed, 7);
  // Joined across files: MAGE stands at position 2, and the map's POS:2 line puts that at 160,
  // 320.
  EXPECT_EQ(b.party[1].at, (Point{160, 320}));
  EXPECT_EQ(b.enemies[1].position, 6);
  EXPECT_EQ(b.enemies[1].at, (Point{560, 320}));
  EXPECT_EQ(b.rules.lose, 1);
  EXPECT_EQ(b.rules.turns, 12);
  EXPECT_EQ(b.rules.order, (std::vector<int>{12, 1}));
  EXPECT_EQ(b.rules.hit_sound, "HIT");
}

// Each case spoils one value of a good battle and expects exactly one report, so a value reported
// twice, or a second complaint caused by the clamped value, fails too.
TEST(BattleDefinitions, BadValuesAreReportedAndClamped) {
  struct Case {
    const char* name;
    Files files;
    const char* report;  // a part of the one expected report
    std::function<void(const BattleDefinition&)> check;
  };
  // An empty argument keeps the good file, so a case states just the file it changes.
  auto with = [](std::string mapctrl, std::string trim_pos, std::string game_prm) {
    Files f = kGood;
    if (!mapctrl.empty()) f.mapctrl = mapctrl;
    if (!trim_pos.empty()) f.trim_pos = trim_pos;
    if (!game_prm.empty()) f.game_prm = game_prm;
    return f;
  };
  // HERO is left out for each case to add its own line. There are no display names and no FIELD
  // rules here either; as one report is expected, those gaps must stay silent.
  const std::string chara = ":CHARA_PARAM\nMAGE:BT_MAGE,18,11,7\nSLIME:BT_SLIME,14,5,9\n";
  // Lines added after the good file win over the earlier ones: ORDER:2,7,11 replaces ORDER:12,1.
  // The case with position 40 also gives the map a POS:16, so that the position it is clamped to
  // has coordinates and brings no second report.
  const std::vector<Case> cases = {
      {"hit points 0", with("", "", chara + "HERO:BT_HERO,0,8,12\n"), "0は範囲外",
       [](const BattleDefinition& b) { EXPECT_EQ(b.party[0].hp, 1); }},
      {"hit points too many", with("", "", chara + "HERO:BT_HERO,20000,8,12\n"), "20000は範囲外",
       [](const BattleDefinition& b) { EXPECT_EQ(b.party[0].hp, kBattleHpMax); }},
      {"attack missing", with("", "", chara + "HERO:BT_HERO,30,,12\n"), "値がない",
       [](const BattleDefinition& b) {
         EXPECT_EQ(b.party[0].attack, kBattleDefaultAttack);
         // The empty attack field still takes up its place between the commas, so 12 is read as
         // the speed and not as the attack.
         EXPECT_EQ(b.party[0].speed, 12);
       }},
      {"no character line", with("", "", chara), "HEROがない",
       [](const BattleDefinition& b) { EXPECT_EQ(b.party[0].hp, kBattleDefaultHp); }},
      {"position past the map's",
       with(kGood.mapctrl + "POS:16,600,200\n", "#RULE_ETC\n:FIELD\nPARTY:HERO,40\nPARTY:MAGE,2\nENEMY:SLIME,5\n", ""),
       "40は範囲外", [](const BattleDefinition& b) { EXPECT_EQ(b.party[0].position, kBattlePositions); }},
      {"position the map lacks", with("", "#RULE_ETC\n:FIELD\nPARTY:HERO,3\nPARTY:MAGE,2\nENEMY:SLIME,5\n", ""),
       "POS 3がない", [](const BattleDefinition& b) { EXPECT_EQ(b.party[0].position, 3); }},
      {"a fifth party member",
       with("",
            "#RULE_ETC\n:FIELD\nPARTY:HERO,1\nPARTY:HERO,1\nPARTY:HERO,1\nPARTY:HERO,1\nPARTY:MAGE,2\nENEMY:SLIME,5\n",
            ""),
       "多すぎる", [](const BattleDefinition& b) { EXPECT_EQ(b.party.size(), 4u); }},
      {"a win target past the enemies", with("", "", kGood.game_prm + "WIN:3\n"), "WIN",
       [](const BattleDefinition& b) { EXPECT_EQ(b.rules.win, 0); }},
      {"a turn order number of nobody", with("", "", kGood.game_prm + "ORDER:2,7,11\n"), "ORDER",
       [](const BattleDefinition& b) {
         // The unknown 7 is dropped and the remaining numbers keep their order.
         EXPECT_EQ(b.rules.order, (std::vector<int>{2, 11}));
       }},
      {"a negative turn limit", with("", "", kGood.game_prm + "TURNS:-4\n"), "-4は範囲外",
       [](const BattleDefinition& b) { EXPECT_EQ(b.rules.turns, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = ReadAll(c.files);
    ASSERT_TRUE(r.battle);
    ASSERT_EQ(r.reports.size(), 1u) << (r.reports.empty() ? "" : r.reports[0] + " / " + r.reports.back());
    EXPECT_NE(r.reports[0].find(c.report), std::string::npos) << r.reports[0];
    c.check(*r.battle);
  }
}

// Unlike a bad value, a missing section or an empty side has no usable replacement, so no battle
// is returned. The third case has a party but no enemies.
TEST(BattleDefinitions, ABattleWithoutItsSectionsOrASideDoesNotStart) {
  const std::vector<std::pair<Files, const char*>> cases = {
      {{"#RULE_ETC\n:OTHER\n", kGood.trim_pos, kGood.game_prm}, "MAPCTRL:FIELDがない"},
      {{kGood.mapctrl, "#RULE_ETC\n", kGood.game_prm}, "TRIM_POS:FIELDがない"},
      {{kGood.mapctrl, "#RULE_ETC\n:FIELD\nPARTY:HERO,1\n", kGood.game_prm}, "味方か敵がいない"},
  };
  for (const auto& [files, report] : cases) {
    const Read r = ReadAll(files);
    EXPECT_FALSE(r.battle);
    ASSERT_FALSE(r.reports.empty());
    // The last report is the one that must give the reason, so earlier ones may come before it.
    EXPECT_NE(r.reports.back().find(report), std::string::npos) << r.reports.back();
  }
}

}  // namespace
}  // namespace tsu
