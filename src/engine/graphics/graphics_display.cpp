// The display on the graphics.
#include "engine/graphics/graphics_display.h"

#include "engine/core/context.h"
#include "engine/graphics/graphics.h"
#include "engine/script/error_reporter.h"
#include "engine/script/interpreter.h"
#include "engine/sets/sets.h"
#include "kit/quit_signal.h"

namespace tsu {

// Fills the engine's display role by passing calls on to the Graphics object of the context it is
// given; the class keeps no state of its own. One composition routine serves three entry points:
// advance and draw together, advance only, or draw only. Reading the picture sets takes another
// path, through the interpreter, which loads a definition whose strings the sets object then
// parses.
void GraphicsDisplay::ComposeFrame(EngineContext& ctx) { ctx.graphics().ComposeFrame(ctx); }
void GraphicsDisplay::AdvanceFrame(EngineContext& ctx) { ctx.graphics().ComposeFrame(ctx, FramePass::AdvanceOnly()); }
void GraphicsDisplay::RedrawFrame(EngineContext& ctx) { ctx.graphics().ComposeFrame(ctx, FramePass::DrawOnly()); }
void GraphicsDisplay::ResetForNewScript(EngineContext& ctx) { ctx.graphics().ResetLayers(ctx); }
void GraphicsDisplay::RestoreDefaultSpriteLayout(EngineContext& ctx) { ctx.graphics().RestoreDefaultSpriteLayout(ctx); }

// The cache is emptied first, so the rebuild that follows cannot take up pictures cached before
// the reload. The rebuild includes the face, and because `lost` stays false it releases only the
// rule mask.
void GraphicsDisplay::ReloadPictures(EngineContext& ctx, bool full) {
  ctx.graphics().ReloadPersistentImages(ctx, full);
  ctx.graphics().RebuildGraphImages(ctx, true);
}

// The last argument says the kit has already dropped its drawable pictures, so the transition's
// capture and masks are forgotten too.
void GraphicsDisplay::ReloadGraphics(EngineContext& ctx) { ctx.graphics().RebuildGraphImages(ctx, true, true); }

bool GraphicsDisplay::BlockingMovieRunning(EngineContext& ctx) { return ctx.graphics().movie_animation_running(); }
void GraphicsDisplay::RequestBlockingMovieSkip(EngineContext& ctx) { ctx.graphics().RequestMovieSkip(); }
bool GraphicsDisplay::AnimationOpen(EngineContext& ctx) { return ctx.graphics().frame_animation_open(); }
void GraphicsDisplay::RequestAnimationSkip(EngineContext& ctx) { ctx.graphics().EndFrameAnimation(ctx); }
void GraphicsDisplay::EndAnimationForScript(EngineContext& ctx) { ctx.graphics().EndFrameAnimation(ctx); }
// Asks about the background movie, whereas BlockingMovieRunning asks about the ANIM movie; the two
// have separate handles and states.
bool GraphicsDisplay::MoviePlaying(EngineContext& ctx) { return ctx.graphics().background_movie_open(); }

// A click that skips the movie: its picture goes, and the window menu comes back.
void GraphicsDisplay::EndMovie(EngineContext& ctx) {
  ctx.graphics().StopBackgroundMovie(ctx);
  ctx.roles().system_screens().ReenableSystemMenu(ctx);
}

namespace {
// The problems of the file are reported in words: what the bounds left out of the sets.
void ReadSetFile(EngineContext& ctx, const char* name, bool background) {
  if (!ctx.interpreter().LoadDefinition(name)) return;  // no sets: reported, pictures by set name fail
  // The strings come from interpreter slot 1, so this must follow the successful LoadDefinition
  // above. The callback returns true once QuitSignal is non-zero.
  const SetsReport report =
      ctx.sets().ReadSets(ctx.interpreter().slot(1).image.strings, background, [] { return QuitSignal() != 0; });
  const std::string file = background ? "_BGSET: " : "_SPRSET: ";
  for (const std::string& problem : report.problems) ctx.reporter().Report(ErrorKind::kDefine, file + problem);
}
}  // namespace

void GraphicsDisplay::ReadSpriteSets(EngineContext& ctx) { ReadSetFile(ctx, "_sprset", false); }
void GraphicsDisplay::ReadBackgroundSets(EngineContext& ctx) { ReadSetFile(ctx, "_bgset", true); }

}  // namespace tsu
