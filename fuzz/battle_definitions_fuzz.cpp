// Fuzzes the readers of the sectioned definition files: the input is cut at NUL bytes into
// up to three files, which the battle readers take as "mapctrl", "trim_pos" and "game_prm"
// and the click-map reader as "_MAP". Every reader must clamp what it keeps to its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/battle/battle_definitions.h"
#include "engine/choices/choices.h"
#include "engine/script/definition_text.h"

namespace {

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }
// A coordinate or corner read from a definition file.
bool Bounded(int v) { return InRange(v, -tsu::kDefinitionCoordinateLimit, tsu::kDefinitionCoordinateLimit); }

void CheckUnit(const tsu::BattleUnitDefinition& u) {
  if (!InRange(u.hp, 1, tsu::kBattleHpMax) || !InRange(u.attack, 0, tsu::kBattleAttackMax) ||
      !InRange(u.speed, 0, tsu::kBattleSpeedMax) || !InRange(u.position, 1, tsu::kBattlePositions)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::vector<std::string>> files;
  for (size_t start = 0; files.size() < 3;) {
    const size_t end = input.find('\0', start);
    files.push_back(tsu::DefinitionLines(input.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  files.resize(3);
  // The battles the files name: every section of the first file, and one that is not there.
  std::vector<std::string> names{"NOPE"};
  for (const std::string& line : files[0]) {
    if (line.size() > 1 && line[0] == ':' && names.size() < 16) names.push_back(line.substr(1));
  }
  size_t reports = 0;
  const tsu::BattleReport report = [&](const std::string&) { ++reports; };
  for (const std::string& name : names) {
    // The click-map reader takes any section, a battle's or not; its corners are clamped.
    if (auto map = tsu::ReadMapSection(files[0], name)) {
      if (map->regions.size() > tsu::kMapRegionLimit || map->parts.size() > tsu::kMapPartLimit) std::abort();
      for (const tsu::MapRegion& r : map->regions) {
        if (!Bounded(r.area.x) || !Bounded(r.area.y) || !Bounded(r.area.right()) || !Bounded(r.area.bottom()) ||
            !Bounded(r.hover_at.x) || !Bounded(r.hover_at.y)) {
          std::abort();
        }
      }
    }
    auto battle = tsu::ReadBattleDefinition(files[0], files[1], files[2], name, report);
    if (!battle) continue;
    if (battle->party.empty() || battle->enemies.empty() || battle->party.size() > tsu::kBattlePartyMax ||
        battle->enemies.size() > tsu::kBattleEnemyMax ||
        !InRange(battle->rules.win, 0, static_cast<int>(battle->enemies.size())) ||
        !InRange(battle->rules.lose, 0, static_cast<int>(battle->party.size())) ||
        !InRange(battle->rules.turns, 0, tsu::kBattleTurnMax) ||
        battle->rules.order.size() > tsu::kBattlePartyMax + tsu::kBattleEnemyMax) {
      std::abort();
    }
    for (const auto& u : battle->party) CheckUnit(u);
    for (const auto& u : battle->enemies) CheckUnit(u);
  }
  (void)reports;
  return 0;
}
