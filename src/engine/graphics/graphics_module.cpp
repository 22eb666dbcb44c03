// The graphics' module: the display on the graphics, the screen effects and the display
// commands.
#include "engine/core/module.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/graphics_display.h"
#include "engine/graphics/screen_effects.h"

namespace tsu {

void InstallGraphicsModule(ModuleHost& host) {
  host.roles().Install(std::make_unique<GraphicsDisplay>());
  host.Provide(std::make_unique<ScreenEffects>(), &EngineContext::Subsystems::effects);
  RegisterDisplayCommands(host.commands());
}

}  // namespace tsu
