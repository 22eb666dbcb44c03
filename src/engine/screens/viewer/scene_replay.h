// A scene played again from the extras room (the viewer's replay list or the selection
// tree): the story's place and context are kept, the scene runs as GameContext 2, and its
// end puts both back and tells where it was opened from.
#pragma once

#include <optional>
#include <string>

#include "engine/script/interpreter.h"

namespace tsu {

class EngineContext;

// Where a replay goes back to.
struct ReplayOrigin {
  enum class Kind { kViewer, kTree } kind = Kind::kViewer;
  int viewer_page = 0;
  int level = 0, chapter = 0, route = 0, page = 0;  // the tree's place
};

class SceneReplay {
 public:
  // Starts "script[.label]" as a replay with a call frame over an empty call stack, so
  // that its return ends the replay. False (reported) when the script is missing; the
  // story stays where it was.
  bool Start(EngineContext& ctx, const std::string& target, const ReplayOrigin& origin);
  // Puts the story back where the replay was started, with its context; the origin, or
  // nothing when no replay was running.
  std::optional<ReplayOrigin> End(EngineContext& ctx);
  bool active() const { return active_; }

 private:
  bool active_ = false;
  ReplayOrigin origin_;
  InterpreterSaveState back_;
  int context_before_ = 0;
};

// The story's place after the record being run (the command that opened a screen), as a
// state RestoreState goes back to.
InterpreterSaveState PlaceAfterCommand(EngineContext& ctx);

// The background "S000" (black, the empty scene) with a transition.
void ShowBlankBackground(EngineContext& ctx, int transition);

}  // namespace tsu
