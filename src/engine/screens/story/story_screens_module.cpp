// The story's screens on the mode layer: the game and the halted engine.
#include "engine/core/module.h"
#include "engine/screens/story/story_screen.h"

namespace tsu {

void InstallStoryScreensModule(ModuleHost& host) {
  host.screens().Register(Layer::kMode, EngineMode::Halted, std::make_unique<HaltedScreen>());
  host.screens().Register(Layer::kMode, EngineMode::Game, std::make_unique<GameScreen>());
}

}  // namespace tsu
