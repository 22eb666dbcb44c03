// The module table: every subsystem's module, in the order the Engine installs them. A
// new subsystem adds its row here and nothing else in the shell.
#include "engine/shell/modules.h"

namespace tsu {

void InstallStoryModule(ModuleHost&);
void InstallGraphicsModule(ModuleHost&);
void InstallMessageWindowModule(ModuleHost&);
void InstallChoicesModule(ModuleHost&);
void InstallSystemScreensModule(ModuleHost&);
void InstallSoundModule(ModuleHost&);
void InstallSavesModule(ModuleHost&);
void InstallExtrasRoomModule(ModuleHost&);
void InstallBattleModule(ModuleHost&);
void InstallRollModule(ModuleHost&);
void InstallBasicScreensModule(ModuleHost&);
void InstallBacklogModule(ModuleHost&);
void InstallSettingsModule(ModuleHost&);
void InstallSaveLoadModule(ModuleHost&);
void InstallStoryScreensModule(ModuleHost&);

const std::array<Module, 15> kModules = {{
    {"story", InstallStoryModule},
    {"graphics", InstallGraphicsModule},
    {"message window", InstallMessageWindowModule},
    {"choices", InstallChoicesModule},
    {"system screens", InstallSystemScreensModule},
    {"sound", InstallSoundModule},
    {"saves", InstallSavesModule},
    {"extras room", InstallExtrasRoomModule},
    {"battle", InstallBattleModule},
    {"roll", InstallRollModule},
    {"basic screens", InstallBasicScreensModule},
    {"backlog", InstallBacklogModule},
    {"configuration screen", InstallSettingsModule},
    {"save and load screen", InstallSaveLoadModule},
    {"story screens", InstallStoryScreensModule},
}};

}  // namespace tsu
