// The system screens' module: the system menu, the panels and the screen modes, their
// commands and the key that maximizes the window.
#include "engine/core/module.h"
#include "engine/screens/system/system_screens.h"

namespace tsu {

void InstallSystemScreensModule(ModuleHost& host) {
  SystemScreens& system = host.Provide(std::make_unique<SystemScreens>(), &EngineContext::Subsystems::system_screens);
  RegisterSystemScreenCommands(host.commands());
  system.RegisterScreens(host.screens());
  RegisterSystemScreenKeys(host.keys());
}

}  // namespace tsu
