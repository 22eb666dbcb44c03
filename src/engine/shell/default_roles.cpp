// The roles the engine fills with its own subsystems.
#include "engine/shell/default_roles.h"

#include "base/sjis.h"
#include "engine/graphics/graphics.h"
#include "engine/shell/engine.h"

namespace tsu {

// --- Story ------------------------------------------------------------------------------

void InterpreterStory::RunStartup(EngineContext& ctx) { static_cast<Engine&>(ctx).StartTitle(); }

Step InterpreterStory::RunScriptStep(EngineContext& ctx) { return ctx.interpreter().RunScriptStep(0); }

// The call stack is cleared first, so the new script has no caller left over to return to. The
// layout is restored through the display role, not through the graphics directly, so another
// installed display gets the call too.
void InterpreterStory::StartDroppedScript(EngineContext& ctx, const std::string& name_sjis) {
  ctx.interpreter().ClearCallStack();
  ctx.interpreter().StartScript(name_sjis, false);
  ctx.roles().display().RestoreDefaultSpriteLayout(ctx);
}

// Works on a copy and makes two passes over it for each of the four names: the full-width spelling
// first, then the half-width one.
std::string InterpreterStory::SubstituteNames(EngineContext& ctx, const std::string& text_sjis) {
  std::string text = text_sjis;
  auto replace_all = [&text](const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a name that holds its own placeholder cannot
    // loop. With "A$0" as the name for "$0", the text "$0!" becomes "A$0!" and the next search
    // starts at 3.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  static const char* const kFullWidth[] = {"＄０", "＄１", "＄２", "＄３"};
  const auto& names = ctx.config().names;
  for (size_t k = 0; k < 4; ++k) {
    replace_all(Sjis(kFullWidth[k]), names[k]);
    replace_all(std::string{'$', static_cast<char>('0' + k)}, names[k]);
  }
  return text;
}

// --- Display ----------------------------------------------------------------------------

void GraphicsDisplay::ComposeFrame(EngineContext& ctx) { ctx.graphics().ComposeFrame(ctx); }
void GraphicsDisplay::ResetForNewScript(EngineContext& ctx) { ctx.graphics().ResetLayers(ctx); }
void GraphicsDisplay::RestoreDefaultSpriteLayout(EngineContext& ctx) { ctx.graphics().RestoreDefaultSpriteLayout(ctx); }

// The `full` flag reaches the persistent images alone; the graph images are rebuilt after them in
// either case.
void GraphicsDisplay::ReloadPictures(EngineContext& ctx, bool full) {
  ctx.graphics().ReloadPersistentImages(ctx, full);
  ctx.graphics().RebuildGraphImages(ctx, true);
}

void GraphicsDisplay::ReloadGraphics(EngineContext& ctx) { ctx.graphics().RebuildGraphImages(ctx, true, true); }

bool GraphicsDisplay::BlockingMovieRunning(EngineContext& ctx) { return ctx.graphics().movie_animation_running(); }
void GraphicsDisplay::RequestBlockingMovieSkip(EngineContext& ctx) { ctx.graphics().RequestMovieSkip(); }
bool GraphicsDisplay::AnimationOpen(EngineContext& ctx) { return ctx.graphics().frame_animation_open(); }
void GraphicsDisplay::RequestAnimationSkip(EngineContext& ctx) { ctx.graphics().EndFrameAnimation(ctx); }
void GraphicsDisplay::EndAnimationForScript(EngineContext& ctx) { ctx.graphics().EndFrameAnimation(ctx); }

namespace {
// The sets come from the strings in interpreter slot 1, so they are read directly after the load
// that fills it.
void ReadSetFile(EngineContext& ctx, const char* name, bool background) {
  if (!ctx.interpreter().LoadDefinition(name)) return;  // no sets: reported, pictures by set name fail
  ctx.sets().ReadSets(ctx.interpreter().slot(1).image.strings, background);
}
}  // namespace

void GraphicsDisplay::ReadSpriteSets(EngineContext& ctx) { ReadSetFile(ctx, "_sprset", false); }
void GraphicsDisplay::ReadBackgroundSets(EngineContext& ctx) { ReadSetFile(ctx, "_bgset", true); }

// --- Message window ---------------------------------------------------------------------

void FaceOnlyMessageWindow::Draw(EngineContext& ctx) { ctx.graphics().DrawFace(ctx); }

// Gives a position only: the size is zero, as this window draws a face and no frame of its own.
Rect FaceOnlyMessageWindow::WindowRect(EngineContext& ctx) {
  return {ctx.vars().S(SystemValue::kWindowX), ctx.vars().S(SystemValue::kWindowY), 0, 0};
}

}  // namespace tsu
