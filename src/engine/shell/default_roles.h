// The roles the engine fills with its own subsystems: the story runs on the interpreter,
// the display on the graphics; a message window that draws the face alone is what tests
// build their recording window on (the engine installs the text subsystem's window).
#pragma once

#include "engine/core/roles.h"

namespace tsu {

class InterpreterStory : public StoryRole {
 public:
  void RunStartup(EngineContext& ctx) override;
  Step RunScriptStep(EngineContext& ctx) override;
  void StartDroppedScript(EngineContext& ctx, const std::string& name_sjis) override;
  std::string SubstituteNames(EngineContext& ctx, const std::string& text_sjis) override;
};

class GraphicsDisplay : public DisplayRole {
 public:
  void ComposeFrame(EngineContext& ctx) override;
  void ResetForNewScript(EngineContext& ctx) override;
  void RestoreDefaultSpriteLayout(EngineContext& ctx) override;
  void ReloadPictures(EngineContext& ctx, bool full) override;
  void ReloadGraphics(EngineContext& ctx) override;
  void ReadSpriteSets(EngineContext& ctx) override;
  void ReadBackgroundSets(EngineContext& ctx) override;
  bool BlockingMovieRunning(EngineContext& ctx) override;
  void RequestBlockingMovieSkip(EngineContext& ctx) override;
  bool AnimationOpen(EngineContext& ctx) override;
  void RequestAnimationSkip(EngineContext& ctx) override;
  void EndAnimationForScript(EngineContext& ctx) override;
};

class FaceOnlyMessageWindow : public MessageWindowRole {
 public:
  void Draw(EngineContext& ctx) override;
  Rect WindowRect(EngineContext& ctx) override;
};

}  // namespace tsu
