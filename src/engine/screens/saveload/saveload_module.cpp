// The save and load screen's module.
#include "engine/core/module.h"
#include "engine/screens/saveload/saveload_screen.h"

namespace tsu {

void InstallSaveLoadModule(ModuleHost& host) {
  host.screens().Register(Layer::kSubScreen, SubScreen::SaveLoad, std::make_unique<SaveLoadScreen>());
}

}  // namespace tsu
