// A debugger attached to a running engine with its front end: the command console on a
// stream (the player's standard input), or the debug adapter on a loopback port. Driven
// between frames on the engine's thread; nothing here waits unless told to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/debug/dap_session.h"
#include "engine/debug/debug_console.h"
#include "engine/debug/debugger.h"
#include "kit/debug_channel.h"

namespace tsu {

class EngineContext;

class DebugHost {
 public:
  // The console reading `input` and answering through `print` (one line each call). The
  // story stops before its first statement.
  static std::unique_ptr<DebugHost> Console(EngineContext& engine, std::unique_ptr<ByteChannel> input,
                                            std::function<void(const std::string&)> print);
  // The debug adapter on 127.0.0.1:`port` (0: a free one). The story waits until the
  // first client has sent configurationDone. Null with `error` when the port cannot be had.
  static std::unique_ptr<DebugHost> Adapter(EngineContext& engine, uint16_t port, std::string* error);
  ~DebugHost();

  // Between frames: reads what came in and answers. `wait`: while the story is held, wait
  // up to a frame's time for input instead of returning at once (a headless run has no
  // display to pace it).
  void Frame(bool wait);
  // The player ends with `status`.
  void Finish(int status);

  Debugger& debugger() { return debugger_; }
  uint16_t port() const { return listener_.port(); }

 private:
  DebugHost(EngineContext& engine, bool hold, bool stop_at_entry);

  EngineContext& engine_;
  Debugger debugger_;
  bool maps_loaded_ = false;
  int frames_unpolled_ = 0;
  // Console.
  std::unique_ptr<ByteChannel> input_;
  std::optional<DebugConsole> console_;
  // Adapter.
  LoopbackListener listener_;
  std::unique_ptr<ByteChannel> client_;
  std::unique_ptr<DapSession> session_;
};

}  // namespace tsu
