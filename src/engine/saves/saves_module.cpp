// The saves' module: save files, the system data and the save commands.
#include "engine/core/module.h"
#include "engine/saves/saves.h"

namespace tsu {

void InstallSavesModule(ModuleHost& host) {
  host.Provide(std::make_unique<Saves>(host.context().settings()), &EngineContext::Subsystems::saves);
  RegisterSaveCommands(host.commands());
}

}  // namespace tsu
