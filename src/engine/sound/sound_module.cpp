// The sound's module: the sound system and the sound commands.
#include "engine/core/module.h"
#include "engine/sound/sound_system.h"

namespace tsu {

void InstallSoundModule(ModuleHost& host) {
  host.Provide(std::make_unique<SoundSystem>(), &EngineContext::Subsystems::sound);
  RegisterSoundCommands(host.commands());
}

}  // namespace tsu
