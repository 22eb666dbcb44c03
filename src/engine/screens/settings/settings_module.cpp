// The configuration screen's module.
#include "engine/core/module.h"
#include "engine/screens/settings/settings_screen.h"

namespace tsu {

void InstallSettingsModule(ModuleHost& host) {
  host.screens().Register(Layer::kSubScreen, SubScreen::Settings, std::make_unique<SettingsScreen>());
}

}  // namespace tsu
