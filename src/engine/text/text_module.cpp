// The message window's module: the window (which registers its panic screen when its
// parts load), the text commands and the keys of its quick buttons.
#include "engine/core/module.h"
#include "engine/text/message_window.h"

namespace tsu {

void InstallMessageWindowModule(ModuleHost& host) {
  host.Provide(std::make_unique<MessageWindow>(), &EngineContext::Subsystems::message_window);
  RegisterTextCommands(host.commands());
  RegisterMessageWindowKeys(host.keys());
}

}  // namespace tsu
