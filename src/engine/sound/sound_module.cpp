// The sound's module: the sound system and the sound commands.
#include "engine/core/module.h"
#include "engine/sound/sound_system.h"

namespace tsu {

void InstallSoundModule(ModuleHost& host) {
  SoundSystem& sound = host.Keep(std::make_unique<SoundSystem>());
  host.subsystems().sound = &sound;
  host.roles().Attach(sound);
  RegisterSoundCommands(host.commands());
}

}  // namespace tsu
