// The battle's three definition files read into one plain description of a battle: the
// map picture and its positions ("mapctrl"), who stands where ("trim_pos"), and the
// characters' numbers with each battle's targets ("game_prm"). Pure readers over cleaned
// lines, so the fuzzer and the tests reach them without an engine.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/rect.h"

namespace tsu {

inline constexpr int kBattlePositions = 16;
inline constexpr int kBattlePartyMax = 4;
inline constexpr int kBattleEnemyMax = 8;
// [DAM a,b] names an enemy as this plus its number (party members are 1-4).
inline constexpr int kBattleEnemyBase = 10;
inline constexpr int kBattleHpMax = 9999;
inline constexpr int kBattleAttackMax = 999;
inline constexpr int kBattleSpeedMax = 999;
inline constexpr int kBattleTurnMax = 999;
inline constexpr int kBattleDefaultHp = 10, kBattleDefaultAttack = 3, kBattleDefaultSpeed = 5;

// One side's fighter as the battle starts.
struct BattleUnitDefinition {
  std::string id;       // the character's key in game_prm
  std::string display;  // the name the messages use (Shift-JIS)
  std::string picture;
  int position = 1;  // 1..kBattlePositions
  Point at;          // the foot point on the map
  int hp = kBattleDefaultHp;
  int attack = kBattleDefaultAttack;
  int speed = kBattleDefaultSpeed;
};

// What decides the battle and how it sounds.
struct BattleRules {
  int win = 0;             // 0: every enemy down; n: enemy n down
  int lose = 0;            // 0: every party member down; n: party member n down
  int turns = 0;           // a turn limit that loses the battle when reached undecided; 0 none
  std::vector<int> order;  // unit numbers that act first, in this order
  std::string hit_sound, guard_sound, win_sound, lose_sound;
};

struct BattleDefinition {
  std::string name;  // upper case
  std::string picture;
  std::vector<BattleUnitDefinition> party, enemies;
  BattleRules rules;
};

// Told each problem of the definitions in the engine's words (Shift-JIS).
using BattleReport = std::function<void(const std::string&)>;

// mapctrl's section: the picture and the positions (nullopt when the section is missing).
struct BattleMap {
  std::string picture;
  std::array<std::optional<Point>, kBattlePositions> positions{};
};
std::optional<BattleMap> ReadBattleMap(std::span<const std::string> lines, std::string_view name,
                                       const BattleReport& report);

// trim_pos's section: each side's characters with their positions.
struct BattlePlacement {
  struct Entry {
    std::string id;
    int position = 1;
  };
  std::vector<Entry> party, enemies;
};
std::optional<BattlePlacement> ReadBattlePlacement(std::span<const std::string> lines, std::string_view name,
                                                   const BattleReport& report);

// game_prm's ":CHARA_PARAM" line of one character (nullopt when it has none), and the
// battle's own section (the defaults when it has none).
std::optional<BattleUnitDefinition> ReadBattleCharacter(std::span<const std::string> lines, std::string_view id,
                                                        const BattleReport& report);
BattleRules ReadBattleRules(std::span<const std::string> lines, std::string_view name, const BattleReport& report);

// The three together; nullopt when mapctrl or trim_pos has no section of that name or no
// one stands on one of the sides. Every missing or out-of-range value is reported and
// clamped.
std::optional<BattleDefinition> ReadBattleDefinition(std::span<const std::string> mapctrl,
                                                     std::span<const std::string> trim_pos,
                                                     std::span<const std::string> game_prm, std::string_view name,
                                                     const BattleReport& report);

}  // namespace tsu
