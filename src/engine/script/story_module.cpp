// The story's module: the interpreter runs the story.
#include "engine/core/module.h"
#include "engine/script/interpreter_story.h"

namespace tsu {

void InstallStoryModule(ModuleHost& host) { host.roles().Install(std::make_unique<InterpreterStory>()); }

}  // namespace tsu
