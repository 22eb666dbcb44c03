// The story on the interpreter.
#include "engine/script/interpreter_story.h"

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/script/interpreter.h"

namespace tsu {

// Hands the story role over to the context's interpreter, keeping no state here: each step runs
// one record of slot 0, and message text gets its player names from the configuration.
void InterpreterStory::RunStartup(EngineContext& ctx) { ctx.StartTitle(); }

Step InterpreterStory::RunScriptStep(EngineContext& ctx) { return ctx.interpreter().RunScriptStep(0); }

// The call stack is emptied first, so no return can lead into the abandoned script. The sprite
// layout is restored even when the start fails.
void InterpreterStory::StartDroppedScript(EngineContext& ctx, const std::string& name_sjis) {
  ctx.interpreter().ClearCallStack();
  ctx.interpreter().StartScript(name_sjis, false);
  ctx.roles().display().RestoreDefaultSpriteLayout(ctx);
}

std::string InterpreterStory::SubstituteNames(EngineContext& ctx, const std::string& text_sjis) {
  std::string text = text_sjis;
  auto replace_all = [&text](const std::string& from, const std::string& to) {
    // Searching resumes behind the inserted name, so a name containing its own placeholder cannot
    // loop forever.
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

}  // namespace tsu
