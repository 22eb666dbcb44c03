// The debugger's front ends, polled between frames.
#include "engine/debug/debug_host.h"

#include <array>

#include "engine/core/context.h"
#include "engine/core/state.h"

namespace tsu {

namespace {
constexpr int kWaitMs = 16;
// While the story runs, the input is looked at every this many frames (a look is a few
// system calls; a quarter of them is still well under a tenth of a second's delay).
constexpr int kRunningPollPeriod = 4;
}  // namespace

DebugHost::DebugHost(EngineContext& engine, bool hold, bool stop_at_entry)
    : engine_(engine), debugger_(engine, hold, stop_at_entry) {}

DebugHost::~DebugHost() {
  session_.reset();
  console_.reset();
}

std::unique_ptr<DebugHost> DebugHost::Console(EngineContext& engine, std::unique_ptr<ByteChannel> input,
                                              std::function<void(const std::string&)> print) {
  std::unique_ptr<DebugHost> host(new DebugHost(engine, false, true));
  host->input_ = std::move(input);
  host->console_.emplace(host->debugger_, std::move(print));
  return host;
}

std::unique_ptr<DebugHost> DebugHost::Adapter(EngineContext& engine, uint16_t port, std::string* error) {
  std::unique_ptr<DebugHost> host(new DebugHost(engine, true, false));
  if (!host->listener_.Listen(port, error)) return nullptr;
  return host;
}

void DebugHost::Frame(bool wait) {
  if (!maps_loaded_) {
    maps_loaded_ = true;
    debugger_.LoadSourceMaps();
  }
  debugger_.Frame();
  if (!debugger_.held() && ++frames_unpolled_ < kRunningPollPeriod) return;
  frames_unpolled_ = 0;
  if (wait && debugger_.held()) {
    const std::array<int, 3> fds{input_ ? input_->read_fd() : -1, listener_.fd(), client_ ? client_->read_fd() : -1};
    WaitForInput(fds, kWaitMs);
  }
  if (console_) {
    std::string bytes;
    if (input_ && !input_->Read(bytes)) console_->InputClosed();
    console_->Receive(bytes);
    console_->Frame();
    return;
  }
  if (auto incoming = listener_.Accept()) {
    if (client_) {
      // One client at a time: the second one is told and let go.
      Json told = Json::Object();
      told.Set("seq", 1).Set("type", "event").Set("event", "output");
      told.Set(
          "body",
          Json::Object().Set("category", "stderr").Set("output", "tsumugi: another debugger is attached already\n"));
      incoming->Write(FrameDapMessage(told));
    } else {
      client_ = std::move(incoming);
      session_ = std::make_unique<DapSession>(debugger_, [this] { engine_.shell().quit_requested = true; });
    }
  }
  if (!client_) return;
  std::string bytes;
  // No more is read than one whole message beyond what waits to be answered.
  constexpr size_t kReadAhead = DapReader::kMaxBody + DapReader::kMaxHeader;
  const size_t waiting = session_->buffered();
  const bool open = client_->Read(bytes, waiting < kReadAhead ? kReadAhead - waiting : 0);
  session_->Receive(bytes);
  client_->Write(session_->TakeOutput());
  if (!open || session_->closed() || !client_->open()) {
    client_->Flush();
    session_.reset();
    client_.reset();
    // A client gone without a word leaves no stop behind that nobody could continue.
    debugger_.SetEvents({});
    debugger_.DeleteAllBreakpoints();
    debugger_.Release();
    if (debugger_.paused()) debugger_.Continue();
  }
}

void DebugHost::Finish(int status) {
  if (session_ && client_) {
    session_->Exited(status);
    client_->Write(session_->TakeOutput());
    client_->Flush();
  }
}

}  // namespace tsu
