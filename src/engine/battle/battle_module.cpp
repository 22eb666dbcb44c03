// The battle's module: the minigame and its screen on the mode layer.
#include "engine/battle/battle.h"
#include "engine/core/module.h"

namespace tsu {

void InstallBattleModule(ModuleHost& host) {
  Battle& battle = host.Keep(std::make_unique<Battle>());
  host.subsystems().battle = &battle;
  host.roles().Attach(battle);
  host.screens().Register(Layer::kMode, EngineMode::Battle, std::make_unique<BattleScreen>());
}

}  // namespace tsu
