// One Debug Adapter Protocol client: its requests (initialize, launch, attach,
// setBreakpoints, configurationDone, threads, stackTrace, scopes, variables, setVariable,
// continue, next, stepIn, stepOut, pause, evaluate, disconnect) answered from the
// debugger, and the debugger's stops sent as events. Bytes in, bytes out: the socket is
// the host's.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/debug/dap_reader.h"
#include "engine/debug/debugger.h"
#include "engine/debug/json.h"

namespace tsu {

class DapSession {
 public:
  // `quit` ends the player (a launched session that disconnects or terminates).
  DapSession(Debugger& debugger, std::function<void()> quit);
  ~DapSession();
  DapSession(const DapSession&) = delete;
  DapSession& operator=(const DapSession&) = delete;

  void Receive(std::string_view bytes);
  // What is to be sent to the client.
  std::string TakeOutput();
  // The client said goodbye, or its framing broke: the connection is to be closed.
  bool closed() const { return closed_; }
  // Bytes received and not yet answered.
  size_t buffered() const { return reader_.buffered(); }

  void Output(const std::string& text, const char* category = "console");
  // The player ends.
  void Exited(int status);

 private:
  void Handle(const Json& request);
  void Respond(const Json& request, bool success, Json body = Json::Object(), const std::string& message = {});
  void Event(const char* name, Json body = Json::Object());
  Json Variables(const Json& args) const;
  void Leave();

  Debugger& debugger_;
  std::function<void()> quit_;
  DapReader reader_;
  std::string out_;
  int seq_ = 1;
  bool closed_ = false;
  bool launched_ = false;
  bool terminated_ = false;
};

}  // namespace tsu
