// The default hooks that reach the engine's own subsystems.
#include "engine/shell/screen_hooks.h"

#include "base/sjis.h"
#include "engine/graphics/graphics.h"
#include "engine/shell/engine.h"

namespace tsu {

int ScreenHooks::RunScriptStep(Engine& engine) { return engine.interpreter().RunScriptStep(0); }

// The call stack is cleared before the new script starts, so no return point of the interrupted
// story is left for it to fall back to. The sprite layout goes back to its default last.
void ScreenHooks::StartDroppedScript(Engine& engine, const std::string& name_sjis) {
  engine.interpreter().ClearCallStack();
  engine.interpreter().StartScript(name_sjis, false);
  RestoreDefaultSpriteLayout(engine);
}

// Works on a copy of the text, still in Shift-JIS. For each of the four names the full-width
// placeholder is replaced first, then the ASCII one.
std::string ScreenHooks::SubstituteNames(Engine& engine, const std::string& text_sjis) {
  std::string text = text_sjis;
  auto replace_all = [&text](const std::string& from, const std::string& to) {
    // The search goes on after the inserted name, not inside it, so a name that holds its own
    // placeholder cannot loop for ever. A 5-byte name put in at offset 3 resumes the search at 8.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  static const char* const kFullWidth[] = {"＄０", "＄１", "＄２", "＄３"};
  const auto& names = engine.config().names;
  for (size_t k = 0; k < 4; ++k) {
    replace_all(Sjis(kFullWidth[k]), names[k]);
    // For k = 2 this builds "$2". Both bytes lie below the range of Shift-JIS second bytes, so the
    // match cannot start or end inside a double-byte character.
    replace_all(std::string{'$', static_cast<char>('0' + k)}, names[k]);
  }
  return text;
}

void ScreenHooks::RunStartup(Engine& engine) { engine.StartTitle(); }

// --- Graphics ---------------------------------------------------------------------

void ScreenHooks::ComposeFrame(Engine& engine) { engine.graphics().ComposeFrame(engine); }

int ScreenHooks::ExecuteCommand(Engine& engine, uint8_t opcode, ByteSpan operands) {
  // An empty result becomes 0, which tells the interpreter to go on with the next command.
  return ExecuteDisplayCommand(engine, opcode, operands).value_or(0);
}

void ScreenHooks::RestoreDefaultSpriteLayout(Engine& engine) { engine.graphics().RestoreDefaultSpriteLayout(engine); }

void ScreenHooks::ResetSubsystemsForNewScript(Engine& engine) { engine.graphics().ResetLayers(engine); }

void ScreenHooks::ReloadPictures(Engine& engine, bool full) {
  // The order matters: the rebuild works from the images that this call reloads. The full flag
  // reaches the reload alone.
  engine.graphics().ReloadPersistentImages(engine, full);
  engine.graphics().RebuildGraphImages(engine, true);
}

void ScreenHooks::ReloadGraphics(Engine& engine) { engine.graphics().RebuildGraphImages(engine, true, true); }

bool ScreenHooks::BlockingMovieRunning(Engine& engine) { return engine.graphics().movie_animation_running(); }
void ScreenHooks::RequestBlockingMovieSkip(Engine& engine) { engine.graphics().RequestMovieSkip(); }
bool ScreenHooks::AnimationOpen(Engine& engine) { return engine.graphics().frame_animation_open(); }
// Unlike the movie skip, which is passed on as a request, this calls the same EndFrameAnimation as
// EndAnimationForScript.
void ScreenHooks::RequestAnimationSkip(Engine& engine) { engine.graphics().EndFrameAnimation(engine); }
void ScreenHooks::EndAnimationForScript(Engine& engine) { engine.graphics().EndFrameAnimation(engine); }

void ScreenHooks::DrawMessageWindow(Engine& engine) { engine.graphics().DrawFace(engine); }

Rect ScreenHooks::MessageWindowRect(Engine& engine) {
  // Width and height stay 0 because no window picture is consulted here; only the position comes
  // from the variables.
  return {engine.vars().S(gsv::kWindowX), engine.vars().S(gsv::kWindowY), 0, 0};
}

namespace {
void ReadSetFile(Engine& engine, const char* name, bool background) {
  if (engine.interpreter().LoadDefinition(name)) return;  // no sets: reported, pictures by set name fail
  // The strings are taken from slot 1, apart from the story in slot 0, so they have to be read
  // before another definition is loaded there.
  engine.sets().ReadSets(engine.interpreter().slot(1).image.strings, background);
}
}  // namespace

void ScreenHooks::ReadSpriteSets(Engine& engine) { ReadSetFile(engine, "_sprset", false); }
void ScreenHooks::ReadBackgroundSets(Engine& engine) { ReadSetFile(engine, "_bgset", true); }

}  // namespace tsu
