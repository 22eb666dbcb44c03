// The debugger of a running title: breakpoints on source lines, stepping by line (into,
// over and out of calls), pausing, the call frames, and reading, evaluating and setting
// variables with the engine's own expression compiler and evaluator. It runs on the
// engine's thread: the interpreter asks it before each record (DebugHook), and its front
// ends (the command console, the debug adapter) drive it between frames.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/debug/source_map.h"
#include "engine/script/interpreter.h"

namespace tsu {

class EngineContext;

enum class StopReason { kEntry, kBreakpoint, kStep, kPause };
const char* StopReasonName(StopReason reason);  // "entry", "breakpoint", "step", "pause"

struct Breakpoint {
  int id = 0;
  std::string script;  // upper case, UTF-8; empty when the file names no script
  std::string file;    // as asked
  int line = 0;        // 1-based; moved to the next line that has a record
  bool verified = false;
  std::string message;  // why it is not verified
};

// One frame of the story, innermost first.
struct DebugFrame {
  std::string script;  // UTF-8
  std::string file;    // the source's absolute path, empty without a source map
  int line = 0;        // 1-based, 0 when unknown
};

struct DebugValue {
  bool ok = false;
  std::string text;  // the value, or what went wrong
};

class Debugger final : public DebugHook {
 public:
  struct Events {
    std::function<void(StopReason, int breakpoint_id)> stopped;
    std::function<void()> resumed;
    std::function<void()> halted;  // the story halted (it ended, or an error stopped it)
  };

  // `hold`: the story waits for Release before its first record (a debug adapter
  // configuring its breakpoints); `stop_at_entry`: it stops there once released.
  Debugger(EngineContext& engine, bool hold, bool stop_at_entry);
  ~Debugger();
  Debugger(const Debugger&) = delete;
  Debugger& operator=(const Debugger&) = delete;

  void SetEvents(Events events) { events_ = std::move(events); }
  // Reads the title's source maps (after start-up, when the title folder is known), and
  // again whenever one of them changed (looked at when a breakpoint is set and at a stop).
  void LoadSourceMaps();
  const SourceMap& source_map() const { return map_; }
  const std::vector<std::string>& problems() const { return problems_; }

  bool HoldAt(int slot, const ScriptSlot& s, uint32_t offset) override;
  // Once per frame: tells a halt.
  void Frame();

  // Breakpoints. FILE is a source path, a file name or a script name.
  Breakpoint AddBreakpoint(std::string_view file, int line);
  // Replaces the breakpoints of one file (the debug adapter's way).
  std::vector<Breakpoint> SetFileBreakpoints(std::string_view file, std::span<const int> lines);
  bool DeleteBreakpoint(int id);
  void DeleteAllBreakpoints();
  const std::vector<Breakpoint>& breakpoints() const { return breakpoints_; }

  // Running and stopping.
  void Release();  // lets a held story start
  void SetStopAtEntry(bool on);
  void Continue();
  void StepIn();    // to the next line, into calls
  void StepOver();  // to the next line of this call or its caller
  void StepOut();   // until the current call returns
  void Pause();     // stops now, before the next record
  bool paused() const { return state_ == State::kPaused; }
  bool held() const { return state_ != State::kRunning; }
  bool halted() const { return halted_; }

  std::vector<DebugFrame> Frames();
  // The source lines of `file` (an absolute path from Frames), UTF-8; empty when unreadable.
  std::vector<std::string> SourceLines(const std::string& file);

  // A variable ("V12"), or an expression ("V1 + 2", "V3 >= 2 && F1 = 1"), evaluated by
  // the engine's evaluator without changing anything (one with a Q runs on a copy of the
  // variables, so it draws nothing from the story's random numbers).
  DebugValue Evaluate(std::string_view text);
  // The stored value of a variable code (Q codes read 0: they draw a random number).
  int32_t Peek(uint16_t code);
  // A statement ("V12 = 3") run on the story's variables; the value written, read back.
  DebugValue Assign(std::string_view statement);

  // The user-facing name of a script's source: its file relative to the source tree, or
  // the script name.
  std::string ShownFile(const std::string& script) const;

 private:
  enum class State { kRunning, kHeld, kPaused };
  enum class StepKind { kNone, kIn, kOver, kOut };
  struct Place {
    std::string script;
    int line = 0;
    int depth = 0;
  };
  void Stop(StopReason reason, int breakpoint_id);
  // Attaches to the interpreter only while there is something to stop for.
  void UpdateHook();
  void Resume(StepKind kind);
  int Depth(int slot) const;
  Place Current() const;
  // The 1-based line of the record at `offset` of a script (from the source map, else
  // from the record); `before`: of the record that ends at `offset` (a caller's return).
  int LineOf(const std::string& script, const ScriptImage& image, uint32_t offset, bool before) const;
  Breakpoint Resolve(std::string_view file, int line);

  EngineContext& engine_;
  Events events_;
  SourceMap map_;
  bool maps_read_ = false;
  std::string map_stamp_;
  std::vector<std::string> problems_;
  State state_ = State::kRunning;
  bool entry_pending_ = false;
  bool halted_ = false;
  StepKind step_ = StepKind::kNone;
  Place step_from_;
  std::string last_script_;  // the record run last
  int last_line_ = -1;
  std::vector<Breakpoint> breakpoints_;
  int next_breakpoint_id_ = 1;
};

}  // namespace tsu
