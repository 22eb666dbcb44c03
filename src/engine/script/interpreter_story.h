// The story role the engine fills with its interpreter: start-up, the story slot's steps,
// a dropped script's start and the player names in message text.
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

}  // namespace tsu
