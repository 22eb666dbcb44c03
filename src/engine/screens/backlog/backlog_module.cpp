// The backlog's module: the panel and the stepping window on the sub-screen layer.
#include "engine/core/module.h"
#include "engine/screens/backlog/backlog_screens.h"

namespace tsu {

void InstallBacklogModule(ModuleHost& host) {
  host.screens().Register(Layer::kSubScreen, SubScreen::BacklogPanel, std::make_unique<BacklogPanelScreen>());
  host.screens().Register(Layer::kSubScreen, SubScreen::Backlog, std::make_unique<BacklogScreen>());
}

}  // namespace tsu
