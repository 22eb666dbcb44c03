// The debugger's command console: one command a line (break, delete, continue, step,
// next, finish, where, print, set, list, info breakpoints, pause, help), answers in plain
// lines. Commands wait for the story to stop, as a line debugger reads its next command
// only when the program stops; `pause` alone is taken while the story runs.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "engine/debug/debugger.h"

namespace tsu {

class DebugConsole {
 public:
  // Commands longer than this are refused (the rest of such a line is dropped).
  static constexpr size_t kMaxLine = 4096;

  DebugConsole(Debugger& debugger, std::function<void(const std::string&)> print);

  void Receive(std::string_view bytes);
  // The input ended: once the commands read are done, the story runs on without stops.
  void InputClosed();
  // Runs the commands that may run now; between frames.
  void Frame();

 private:
  void Run(const std::string& line);
  void Stopped(StopReason reason, int breakpoint_id);
  void ShowPlace();
  void List();
  std::string Where(const DebugFrame& f) const;

  Debugger& debugger_;
  std::function<void(const std::string&)> print_;
  std::deque<std::string> queue_;
  std::string partial_;
  bool overlong_ = false;
  bool closed_ = false;
  bool running_on_ = false;  // told that the input closed
};

}  // namespace tsu
