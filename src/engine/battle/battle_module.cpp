// The battle's module: the minigame and its screen on the mode layer.
#include "engine/battle/battle.h"
#include "engine/core/module.h"

namespace tsu {

void InstallBattleModule(ModuleHost& host) {
  host.Provide(std::make_unique<Battle>(), &EngineContext::Subsystems::battle);
  host.screens().Register(Layer::kMode, EngineMode::Battle, std::make_unique<BattleScreen>());
}

}  // namespace tsu
