// The display role the engine fills with its graphics: composition, the layers' pictures,
// the sets and the full-screen movie or animation of the ANIM command.
#pragma once

#include "engine/core/roles.h"

namespace tsu {

class GraphicsDisplay : public DisplayRole {
 public:
  void ComposeFrame(EngineContext& ctx) override;
  void AdvanceFrame(EngineContext& ctx) override;
  void RedrawFrame(EngineContext& ctx) override;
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
  bool MoviePlaying(EngineContext& ctx) override;
  void EndMovie(EngineContext& ctx) override;
};

}  // namespace tsu
