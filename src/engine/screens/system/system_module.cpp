// The system screens' module: the system menu, the panels and the screen modes, their
// commands and the key that maximizes the window.
#include "engine/core/module.h"
#include "engine/screens/system/system_screens.h"

namespace tsu {

void InstallSystemScreensModule(ModuleHost& host) {
  SystemScreens& system = host.Keep(std::make_unique<SystemScreens>());
  host.subsystems().system_screens = &system;
  host.roles().Attach(system);
  RegisterSystemScreenCommands(host.commands());
  system.RegisterScreens(host.screens());
  RegisterSystemScreenKeys(host.keys());
}

}  // namespace tsu
