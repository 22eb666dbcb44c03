// The roll's module: the scrolling roll and its screen on the mode layer.
#include "engine/core/module.h"
#include "engine/screens/roll/roll.h"

namespace tsu {

void InstallRollModule(ModuleHost& host) {
  host.Provide(std::make_unique<Roll>(), &EngineContext::Subsystems::roll);
  host.screens().Register(Layer::kMode, EngineMode::ScrollRoll, std::make_unique<RollScreen>());
}

}  // namespace tsu
