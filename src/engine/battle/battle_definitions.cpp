// Reading the battle's definition files: sections by battle name, values checked against
// their ranges, every problem reported once and clamped so a battle can always start.
#include "engine/battle/battle_definitions.h"

#include <algorithm>

#include "base/sjis.h"
#include "engine/script/definition_text.h"

namespace tsu {

namespace {

// Joins three sets of definition lines into one description of a battle, keeping no state between
// calls. ReadBattleDefinition drives the rest: it reads the map and the placement first and gives
// up with nullopt if either section is missing or a side is empty, then reads the rules and looks
// up each placed character's numbers and map point. Problems in single values go to the report
// callback, which is called without a check and so must hold a function, and reading goes on with
// a default or clamped value.
bool HasSection(std::span<const std::string> lines, std::string_view name) {
  const std::string wanted = ":" + SjisUpper(name);
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return SjisUpper(l) == wanted; });
}

// Field n as a number in [lo, hi]; a missing field gives `fallback`, a value outside is
// clamped. Both are reported with the file, the line's key and the field.
int CheckedField(std::string_view line, int n, int lo, int hi, int fallback, const std::string& where,
                 const BattleReport& report) {
  // Field 0 is the line's key, so values count from 1. The fallback is returned as given, without
  // a range check, so callers must pass one that lies inside [lo, hi].
  const std::string field = Field(line, n);
  const std::string key = Field(line, 0);
  if (field.empty()) {
    report(where + " " + key + Sjis(": 値がない（") + std::to_string(fallback) + Sjis("にします）"));
    return fallback;
  }
  const int32_t value = ParseInt(field);
  // With the hit point range 1 to 9999, a value of 12000 becomes 9999 and is reported, while 9999
  // itself passes silently.
  const int clamped = std::clamp<int32_t>(value, lo, hi);
  if (clamped != value) {
    report(where + " " + key + ": " + std::to_string(value) + Sjis("は範囲外（") + std::to_string(clamped) +
           Sjis("にします）"));
  }
  return clamped;
}

}  // namespace

std::optional<BattleMap> ReadBattleMap(std::span<const std::string> lines, std::string_view name,
                                       const BattleReport& report) {
  // Only a missing header gives nullopt. A header with no lines under it still gives a map, with
  // an empty picture and no positions.
  if (!HasSection(lines, name)) return std::nullopt;
  const std::string where = "MAPCTRL:" + SjisUpper(name);
  BattleMap map;
  for (const std::string& line : DefinitionSection(lines, name)) {
    const std::string key = Field(line, 0);
    if (key == "PICTURE") {
      map.picture = Field(line, 1);
    } else if (key == "POS") {
      // The clamp to 1..16 is what keeps the index n - 1 inside the array. A number of 20
      // therefore lands on position 16, and when two lines name the same position the later one
      // wins.
      const int n = CheckedField(line, 1, 1, kBattlePositions, 1, where, report);
      map.positions[static_cast<size_t>(n - 1)] = Point{CheckedField(line, 2, -4096, 4096, 0, where, report),
                                                        CheckedField(line, 3, -4096, 4096, 0, where, report)};
    } else {
      report(where + Sjis(": 知らない行 ") + line);
    }
  }
  if (map.picture.empty()) report(where + Sjis(": PICTUREがない"));
  return map;
}

std::optional<BattlePlacement> ReadBattlePlacement(std::span<const std::string> lines, std::string_view name,
                                                   const BattleReport& report) {
  if (!HasSection(lines, name)) return std::nullopt;
  const std::string where = "TRIM_POS:" + SjisUpper(name);
  BattlePlacement placement;
  for (const std::string& line : DefinitionSection(lines, name)) {
    const std::string key = Field(line, 0);
    const bool party = key == "PARTY";
    if (!party && key != "ENEMY") {
      report(where + Sjis(": 知らない行 ") + line);
      continue;
    }
    auto& side = party ? placement.party : placement.enemies;
    const size_t limit = party ? kBattlePartyMax : kBattleEnemyMax;
    // Checked before the entry is read, so surplus lines are dropped whole and the first ones in
    // the file stay. The limits keep the sides within the unit numbers 1-4 and 11-18.
    if (side.size() >= limit) {
      report(where + " " + key + Sjis(": 多すぎる（") + std::to_string(limit) + Sjis("まで）"));
      continue;
    }
    BattlePlacement::Entry entry{Field(line, 1), CheckedField(line, 2, 1, kBattlePositions, 1, where, report)};
    // A nameless entry takes no slot, so the entries after it move up by one. Its position has
    // been read by now, so a bad one is reported as well.
    if (entry.id.empty()) {
      report(where + " " + key + Sjis(": キャラクタ名がない"));
      continue;
    }
    side.push_back(std::move(entry));
  }
  return placement;
}

std::optional<BattleUnitDefinition> ReadBattleCharacter(std::span<const std::string> lines, std::string_view id,
                                                        const BattleReport& report) {
  for (const std::string& line : DefinitionSection(lines, "CHARA_PARAM")) {
    // The id must match exactly, unlike section names, which HasSection compares in upper case.
    // The first matching line is used and later duplicates are ignored.
    if (Field(line, 0) != id) continue;
    const std::string where = "GAME_PRM:CHARA_PARAM";
    BattleUnitDefinition unit;
    unit.id = std::string(id);
    unit.picture = Field(line, 1);
    unit.hp = CheckedField(line, 2, 1, kBattleHpMax, kBattleDefaultHp, where, report);
    unit.attack = CheckedField(line, 3, 0, kBattleAttackMax, kBattleDefaultAttack, where, report);
    unit.speed = CheckedField(line, 4, 0, kBattleSpeedMax, kBattleDefaultSpeed, where, report);
    unit.display = Field(line, 5).empty() ? unit.id : Field(line, 5);
    return unit;
  }
  return std::nullopt;
}

BattleRules ReadBattleRules(std::span<const std::string> lines, std::string_view name, const BattleReport& report) {
  BattleRules rules;
  const std::string where = "GAME_PRM:" + SjisUpper(name);
  for (const std::string& line : DefinitionSection(lines, name)) {
    const std::string key = Field(line, 0);
    if (key == "WIN") {
      // The range here is only the largest possible side. Whether that enemy is really in the
      // battle is checked in ReadBattleDefinition, once the sides are known.
      rules.win = CheckedField(line, 1, 0, kBattleEnemyMax, 0, where, report);
    } else if (key == "LOSE") {
      rules.lose = CheckedField(line, 1, 0, kBattlePartyMax, 0, where, report);
    } else if (key == "TURNS") {
      rules.turns = CheckedField(line, 1, 0, kBattleTurnMax, 0, where, report);
    } else if (key == "ORDER") {
      // A later ORDER line replaces an earlier one instead of adding to it.
      rules.order.clear();
      // The first empty field ends the list, even if numbers follow it. Skipped numbers do not
      // count towards the cap of 12, and repeated ones are kept.
      for (int i = 1; !Field(line, i).empty() && rules.order.size() < kBattlePartyMax + kBattleEnemyMax; ++i) {
        const int unit = ParseInt(Field(line, i));
        const bool valid = (unit >= 1 && unit <= kBattlePartyMax) ||
                           (unit > kBattleEnemyBase && unit <= kBattleEnemyBase + kBattleEnemyMax);
        // Bad numbers are skipped, not clamped, since clamping would name a different unit. Fields
        // 2, 7, 11 give the order 2, 11 with 7 reported.
        if (!valid) {
          report(where + Sjis(" ORDER: 番号") + std::to_string(unit) + Sjis("は範囲外（飛ばします）"));
          continue;
        }
        rules.order.push_back(unit);
      }
    } else if (key == "SE_HIT") {
      rules.hit_sound = Field(line, 1);
    } else if (key == "SE_GUARD") {
      rules.guard_sound = Field(line, 1);
    } else if (key == "SE_WIN") {
      rules.win_sound = Field(line, 1);
    } else if (key == "SE_LOSE") {
      rules.lose_sound = Field(line, 1);
    } else {
      report(where + Sjis(": 知らない行 ") + line);
    }
  }
  return rules;
}

std::optional<BattleDefinition> ReadBattleDefinition(std::span<const std::string> mapctrl,
                                                     std::span<const std::string> trim_pos,
                                                     std::span<const std::string> game_prm, std::string_view name,
                                                     const BattleReport& report) {
  std::optional<BattleMap> map = ReadBattleMap(mapctrl, name, report);
  if (!map) {
    report("MAPCTRL:" + SjisUpper(name) + Sjis("がない"));
    return std::nullopt;
  }
  std::optional<BattlePlacement> placement = ReadBattlePlacement(trim_pos, name, report);
  if (!placement) {
    report("TRIM_POS:" + SjisUpper(name) + Sjis("がない"));
    return std::nullopt;
  }
  // Also catches a side whose lines were all dropped for lack of a name.
  if (placement->party.empty() || placement->enemies.empty()) {
    report("TRIM_POS:" + SjisUpper(name) + Sjis(": 味方か敵がいない"));
    return std::nullopt;
  }
  BattleDefinition battle;
  battle.name = SjisUpper(name);
  battle.picture = map->picture;
  battle.rules = ReadBattleRules(game_prm, name, report);
  auto units = [&](const std::vector<BattlePlacement::Entry>& entries, std::vector<BattleUnitDefinition>& into) {
    for (const BattlePlacement::Entry& entry : entries) {
      std::optional<BattleUnitDefinition> unit = ReadBattleCharacter(game_prm, entry.id, report);
      if (!unit) {
        report("GAME_PRM:CHARA_PARAM " + entry.id + Sjis("がない（既定の値にします）"));
        // The fields not named here keep the struct's defaults: 10 hit points, attack 3, speed 5
        // and no picture.
        unit = BattleUnitDefinition{.id = entry.id, .display = entry.id};
      }
      unit->position = entry.position;
      // ReadBattlePlacement has already clamped the position to 1..16, so the index is in range.
      // If the map lacks position 3, the unit is put at x = 40 + 60 * 2 = 160, y = 400.
      const auto& at = map->positions[static_cast<size_t>(entry.position - 1)];
      if (!at) report("MAPCTRL:" + battle.name + " POS " + std::to_string(entry.position) + Sjis("がない"));
      // A position the map lacks still gets its own place: a column along the bottom.
      unit->at = at.value_or(Point{40 + 60 * (entry.position - 1), 400});
      into.push_back(std::move(*unit));
    }
  };
  units(placement->party, battle.party);
  units(placement->enemies, battle.enemies);
  // Must come after both sides are filled, as it compares with the real count. With three enemies,
  // a WIN of 5 falls back to 0, which asks for every enemy to be down, so the target is never an
  // absent unit.
  if (battle.rules.win > static_cast<int>(battle.enemies.size())) {
    report("GAME_PRM:" + battle.name + Sjis(" WIN: 敵") + std::to_string(battle.rules.win) +
           Sjis("がいない（0にします）"));
    battle.rules.win = 0;
  }
  if (battle.rules.lose > static_cast<int>(battle.party.size())) {
    report("GAME_PRM:" + battle.name + Sjis(" LOSE: 味方") + std::to_string(battle.rules.lose) +
           Sjis("がいない（0にします）"));
    battle.rules.lose = 0;
  }
  return battle;
}

}  // namespace tsu
