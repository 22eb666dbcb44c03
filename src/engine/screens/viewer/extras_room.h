// The extras room as the engine sees it: the viewer and the selection tree with the one
// scene replay they share, the viewer data read at start, and the commands VIEWER,
// GRA_ENTRY, FULLOPEN and EXIT_KAISO.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/roles.h"
#include "engine/screens/seltree/selection_tree.h"
#include "engine/screens/viewer/room_pictures.h"
#include "engine/screens/viewer/scene_replay.h"
#include "engine/screens/viewer/viewer.h"

namespace tsu {

class CommandHandlers;

class ExtrasRoom : public ExtrasRoomRole {
 public:
  // The gallery's seen marks are the saves' (the system data); the room's text is drawn
  // in the message font.
  ExtrasRoom();

  void ReadViewerData(EngineContext& ctx) override;
  void OpenViewer(EngineContext& ctx, int page) override;
  void OpenSelectionTree(EngineContext& ctx, const std::string& argument) override;
  void EndReplay(EngineContext& ctx) override;

  Viewer& viewer() { return viewer_; }
  SelectionTree& tree() { return tree_; }
  const SceneReplay& replay() const { return replay_; }

 private:
  bool StartScene(EngineContext& ctx, const std::string& target, const ReplayOrigin& origin);

  RoomText text_;
  SceneReplay replay_;
  Viewer viewer_;
  SelectionTree tree_;
  // SELTREE's return point and the tree's place of the last scene start.
  bool tree_return_set_ = false;
  InterpreterSaveState tree_return_;
  ReplayOrigin tree_place_;
};

// Registers the handlers of VIEWER, GRA_ENTRY, FULLOPEN and EXIT_KAISO.
void RegisterExtrasRoomCommands(CommandHandlers& handlers);

}  // namespace tsu
