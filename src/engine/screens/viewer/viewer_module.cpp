// The extras room's module: the viewer, the selection tree and the scene replay, the
// room's commands and the viewer's screen.
#include "engine/core/module.h"
#include "engine/screens/viewer/extras_room.h"

namespace tsu {

void InstallExtrasRoomModule(ModuleHost& host) {
  host.Provide(std::make_unique<ExtrasRoom>(), &EngineContext::Subsystems::extras_room);
  RegisterExtrasRoomCommands(host.commands());
  host.screens().Register(Layer::kMode, EngineMode::Viewer, std::make_unique<ViewerScreen>());
  host.screens().Register(Layer::kMode, EngineMode::SelectionTree, std::make_unique<SelectionTreeScreen>());
}

}  // namespace tsu
