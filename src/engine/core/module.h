// One way to wire a subsystem: each folder has a module whose install function puts its
// part into the engine — the subsystem itself (kept for the engine's life, attached in its
// role and given to the context's typed accessor), its screens, its command handlers and
// its key actions. The Engine walks one table of modules (shell/modules.cpp); the shell
// itself does not change for a new subsystem, screen, command or key.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/keys.h"
#include "engine/core/roles.h"
#include "engine/core/screen_stack.h"

namespace tsu {

class CommandHandlers;

class ModuleHost {
 public:
  ModuleHost(EngineContext& ctx, EngineContext::Subsystems& subsystems, CommandHandlers& commands, KeyActions& keys,
             std::vector<std::shared_ptr<void>>& kept)
      : ctx_(ctx), subsystems_(subsystems), commands_(commands), keys_(keys), kept_(kept) {}

  EngineContext& context() { return ctx_; }
  Roles& roles() { return ctx_.roles(); }
  ScreenStack& screens() { return ctx_.screens(); }
  CommandHandlers& commands() { return commands_; }
  KeyActions& keys() { return keys_; }
  EngineContext::Subsystems& subsystems() { return subsystems_; }
  // A subsystem every engine has: kept, given to the context's accessor (`slot`) and
  // attached in its role.
  template <typename T>
  T& Provide(std::unique_ptr<T> part, T* EngineContext::Subsystems::*slot) {
    T& kept = Keep(std::move(part));
    subsystems_.*slot = &kept;
    roles().Attach(kept);
    return kept;
  }
  // Keeps a subsystem as long as the engine (the last kept goes first).
  template <typename T>
  T& Keep(std::unique_ptr<T> part) {
    T& kept = *part;
    kept_.push_back(std::shared_ptr<T>(std::move(part)));
    return kept;
  }

 private:
  EngineContext& ctx_;
  EngineContext::Subsystems& subsystems_;
  CommandHandlers& commands_;
  KeyActions& keys_;
  std::vector<std::shared_ptr<void>>& kept_;
};

struct Module {
  const char* name;
  void (*install)(ModuleHost&);
};

}  // namespace tsu
