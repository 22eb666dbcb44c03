// The saves' module: save files, the system data and the save commands.
#include "engine/core/module.h"
#include "engine/saves/saves.h"

namespace tsu {

void InstallSavesModule(ModuleHost& host) {
  Saves& saves = host.Keep(std::make_unique<Saves>(host.context().settings()));
  host.subsystems().saves = &saves;
  host.roles().Attach(saves);
  RegisterSaveCommands(host.commands());
}

}  // namespace tsu
