// The choices' module: choice lists and click maps, and their screens on the mode layer.
#include "engine/choices/choices.h"
#include "engine/core/module.h"

namespace tsu {

void InstallChoicesModule(ModuleHost& host) {
  host.Provide(std::make_unique<Choices>(), &EngineContext::Subsystems::choices);
  host.screens().Register(Layer::kMode, EngineMode::Choice, std::make_unique<ChoiceListScreen>());
  host.screens().Register(Layer::kMode, EngineMode::ClickMap, std::make_unique<ClickMapScreen>());
}

}  // namespace tsu
