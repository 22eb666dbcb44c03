// The interpreter: runs compiled scripts one statement record at a time in four script
// slots, with the call stack, blocks and their skip logic, waits and the read marks.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/name_index.h"
#include "engine/core/step.h"
#include "engine/core/values.h"
#include "engine/script/command_table.h"
#include "formats/script_envelope.h"

namespace tsu {

class EngineContext;
class Variables;
struct ShellState;

struct ScriptSlot {
  std::string name;  // upper case
  ScriptImage image;
  uint32_t pc = 0;         // byte offset of the next record
  int line = 0;            // line of the record being executed
  int32_t line_base = -1;  // from the archive index; -1 = no read marks
  NameIndex labels;        // the image's label names, made when the script is loaded

  // Makes `labels` for the image in the slot; run whenever the image is replaced.
  void IndexLabels();
  // The code offset of the first label of that name (compared as stored with a name already
  // upper-cased); nullopt when no label has it or its number has no offset.
  std::optional<uint32_t> LabelOffset(const std::string& upper) const;
};

// One option a choice header offers: its text, where its branch begins, and which option
// of the block it is (a click map's k-th region belongs to the k-th option).
struct ChoiceEntry {
  std::string text;
  uint32_t target = 0;
  int option = 0;
};

struct CallFrame {
  std::string script;
  uint32_t return_pc = 0;
  int block_depth = 0;
};

// Where the story stands, as a saved game keeps it: the story slot's script and the
// record to run again, the call stack, the block depth and the choice blocks' ends.
struct InterpreterSaveState {
  std::string script;
  uint32_t pc = 0;
  int line = 0;  // the line of that record, to find it again in a script that changed
  int call_depth = 0;
  int block_depth = 0;
  std::array<CallFrame, 10> frames{};
  std::array<uint32_t, 10> choice_end{};
};

// A debugger's say over the story: asked before each record runs while one is attached,
// true holds the story at that record (it runs when asked again and let through).
class DebugHook {
 public:
  virtual bool HoldAt(int slot, const ScriptSlot& s, uint32_t offset) = 0;

 protected:
  ~DebugHook() = default;
};

constexpr int kScriptSlotCount = 4;
constexpr int kCallStackDepth = 10;
constexpr int kBlockDepthLimit = 10;
constexpr size_t kReadMarkBits = 1u << 20;
// A choice block offers at most this many options; later ones are cut.
constexpr int kChoiceOptionLimit = 30;

class Interpreter {
 public:
  // Registers the handlers of the command table's script rows.
  explicit Interpreter(EngineContext& engine);
  // The handlers hold this interpreter.
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // Runs one record of `slot` (slot 1 while a CALL2 runs).
  Step RunScriptStep(int slot = 0);
  // The handlers of this engine's commands; the other subsystems register theirs here.
  CommandHandlers& commands() { return commands_; }
  // Starts "script" or "script:label" in slot 0; false when it could not (reported).
  bool StartScript(std::string_view name, bool push);
  bool LoadScriptIntoSlot(std::string_view name, int slot);
  // The names the title's definition readers and script starts use for the same loads.
  bool LoadScript(std::string_view name, int slot) { return LoadScriptIntoSlot(name, slot); }
  // Loads a definition file into slot 1; its lines are then slot(1).image.strings.
  bool LoadDefinition(std::string_view name) { return LoadScriptIntoSlot(name, 1); }
  bool StartScriptByName(std::string_view text, bool call) { return StartScript(text, call); }
  // The text colour of the current line of `slot`, marking the line as read.
  int32_t SetReadState(int slot);
  void ClearCallStack() { call_depth_ = 0; }
  // Attaches a debugger (null detaches it); without one each record costs one test.
  void SetDebugHook(DebugHook* hook) { debug_hook_ = hook; }

  // A string operand of the record being run (in slot 1 while a CALL2 runs); empty for
  // 0xFFFF and indexes past the list.
  std::string CommandString(uint16_t index) const { return StringOperand(slots_[call2_ ? 1 : 0], index); }
  // The line of the record being run.
  int CommandLine() const { return slots_[call2_ ? 1 : 0].line; }
  const ScriptSlot& slot(int i) const { return slots_[static_cast<size_t>(i)]; }
  ScriptSlot& slot(int i) { return slots_[static_cast<size_t>(i)]; }
  int call_depth() const { return call_depth_; }
  const CallFrame& frame(int i) const { return call_stack_[static_cast<size_t>(i)]; }
  int block_depth() const { return block_depth_; }
  bool call2_active() const { return call2_; }
  int block_skip() const { return block_skip_; }
  const std::string& message_text() const { return message_text_; }
  const std::string& speaker_name() const { return speaker_name_; }
  // The options of the choice block entered last that passed their conditions (a
  // "CANCEL" option is never among them), in order.
  const std::vector<ChoiceEntry>& choices() const { return choice_tables_[static_cast<size_t>(choice_depth_)]; }
  // Where a right click leaves the open choice (a passing "CANCEL" option), or 0.
  uint32_t cancel_target() const { return cancel_target_; }
  void ClearCancelTarget() { cancel_target_ = 0; }
  // The map name of the CLICKMAP header run last.
  const std::string& click_map_name() const { return click_map_name_; }
  // While a list or map is open the story stands at its header with the block not yet
  // entered, so that a save taken then runs the header again after a load. Taking a
  // branch enters the block and goes on at `target`; LeaveChoice skips to the block's
  // closing record.
  void TakeChoice(uint32_t target);
  void LeaveChoice() { TakeChoice(choice_end_[static_cast<size_t>(choice_depth_)]); }
  // The state a save keeps: the record being run (a wait or a choice header, run again
  // after a load).
  InterpreterSaveState SaveState() const;
  // Back to a saved state: the script is loaded again; when the record at the saved
  // position is not on the saved line (the script changed since), the position is the
  // first record of that line, else of the next line that has one. False when the
  // script is missing (reported).
  bool RestoreState(const InterpreterSaveState& state);
  // The offset of the first record on `line`, or of the first after it; nullopt when
  // none is.
  static std::optional<uint32_t> FindLine(const ScriptImage& image, int line);
  bool IsRead(int64_t global_line) const;
  void SetRead(int64_t global_line, bool read);
  std::vector<uint8_t>& read_marks() { return read_marks_; }

 private:
  void RegisterCommands();
  void RegisterLineStatements();
  void RegisterBlockStatements();
  void RegisterFlowCommands();
  void RegisterStoryCommands();
  template <typename Body>
  void On(std::initializer_list<Op> opcodes, Body body);
  // The slot whose record is being run.
  ScriptSlot& running() { return slots_[static_cast<size_t>(running_slot_)]; }
  Step Jump(std::string_view target, uint8_t sub);
  Step Return();
  Step Call2(std::string_view target, uint32_t resume_pc);
  Step Go(ScriptSlot& s, std::string_view label);
  Step Sleep(int ms);
  Step Until(int kind);
  Step FlagSet(OperandReader& r);
  Step ChoiceHeader(Op opcode, OperandReader& r);
  Step FlagSet2(OperandReader& r);
  void SetAutoCountdown(int count);
  std::string StringOperand(const ScriptSlot& s, uint16_t index) const;
  void MirrorDepths();
  void Report(std::string_view message);
  // Whether the story waits before its next record.
  static bool StepHeld(const ShellState& sh, const Variables& v);

  EngineContext& engine_;
  DebugHook* debug_hook_ = nullptr;
  // The bodies of the script rows' handlers, which the command table calls.
  std::vector<std::unique_ptr<void, void (*)(void*)>> bodies_;
  CommandHandlers commands_;
  int running_slot_ = 0;
  uint32_t record_end_ = 0;  // where the running record ends
  // The slot whose name the reporter was last given by this interpreter, and the reporter's
  // location serial then: while both hold, a record only sets the line.
  int located_slot_ = -1;
  uint32_t located_serial_ = 0;
  std::array<ScriptSlot, kScriptSlotCount> slots_;
  std::array<CallFrame, kCallStackDepth> call_stack_;
  int call_depth_ = 0;
  int block_depth_ = 0;
  std::array<uint32_t, kBlockDepthLimit> choice_end_{};
  int block_skip_ = 0;  // BlockSkip
  bool call2_ = false;
  std::string call2_name_;
  int characters_since_wait_ = 0;
  std::string message_text_;
  std::string speaker_name_;
  std::vector<uint8_t> read_marks_ = std::vector<uint8_t>(kReadMarkBits / 8);
  int32_t previous_read_state_ = -1;
  std::array<std::vector<ChoiceEntry>, kBlockDepthLimit> choice_tables_;
  int choice_depth_ = 0;  // the index of the table of the block entered last
  int choice_slot_ = 0;   // the slot whose header opened the list or map
  uint32_t cancel_target_ = 0;
  std::string click_map_name_;
};

}  // namespace tsu
