// The debugger's breakpoints, stepping, frames and variables.
#include "engine/debug/debugger.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "base/files.h"
#include "base/sjis.h"
#include "engine/core/context.h"
#include "engine/core/state.h"
#include "engine/resources/resources.h"
#include "engine/script/definition_text.h"
#include "engine/script/expression.h"
#include "engine/script/variables.h"

namespace tsu {

namespace {
// The message of a report line "WHERE(LINE):(KIND) MESSAGE" or "WHERE.S(LINE): MESSAGE".
std::string ReportMessage(const std::string& line_sjis) {
  // Skips past the first "):" and keeps the text after it, so "MAIN.S(12): bad name" gives "bad
  // name". A line without that mark comes back whole.
  std::string utf8 = SjisToUtf8(line_sjis);
  const size_t close = utf8.find("):");
  if (close == std::string::npos) return utf8;
  std::string_view rest = std::string_view(utf8).substr(close + 2);
  // The tag with its blank is ten characters long. Another kind in parentheses stays in the
  // message.
  if (rest.starts_with("(COMPILE) ")) rest.remove_prefix(10);
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  return std::string(rest);
}

// Joins the collected report lines with "; ". With none collected it still returns a sentence, so
// an error text made here is not empty.
std::string Problems(const ErrorReporter& reporter) {
  std::string out;
  for (const std::string& line : reporter.lines()) out += (out.empty() ? "" : "; ") + ReportMessage(line);
  return out.empty() ? std::string("the expression cannot be evaluated") : out;
}

// The size of the token at `pc` of compiled expression tokens.
size_t TokenSize(const Bytes& tokens, size_t pc) {
  // A byte up to 0xDE opens a two-byte variable code. The three constant tokens carry 1, 2 or 4
  // bytes after the tag, and the rest stand alone. A walk must step by this size, or it would take
  // an operand byte for an operator.
  const uint8_t t = tokens[pc];
  if (t <= 0xDE) return 2;
  if (t == token::kByte) return 2;
  if (t == token::kWord) return 3;
  if (t == token::kDword) return 5;
  return 1;
}

// An empty `error` means that `bytes` can be evaluated; callers test it first.
struct Tokens {
  Bytes bytes;
  std::string error;
};

// Turns typed text into the engine's tokens. Each failure, from the character set to leftover
// text, ends up in `error` rather than in the engine's own reports.
Tokens CompileTokens(std::string_view text_utf8) {
  Tokens t;
  auto sjis = Utf8ToSjis(text_utf8);
  if (!sjis) {
    t.error = "the text has characters Shift-JIS cannot hold";
    return t;
  }
  ErrorReporter reporter(ErrorReporter::Sink::kCollect);
  reporter.SetLocation("debugger", 0);
  // `read` is how far the compiler got in the Shift-JIS text; it is compared with the full length
  // below to find text left over.
  const size_t read = CompileExpression(*sjis, t.bytes, reporter);
  if (reporter.count() > 0) {
    // The compiler's own reports come first, since they say more than the two checks after them.
    t.error = Problems(reporter);
  } else if (t.bytes.size() <= 1) {
    // One byte cannot hold an operand: a variable code or the shortest constant already takes two.
    t.error = "nothing to evaluate";
  } else if (read < sjis->size()) {
    t.error = "the expression ends at '" + SjisToUtf8(sjis->substr(read, 1)) + "'";
  }
  return t;
}
}  // namespace

const char* StopReasonName(StopReason reason) {
  switch (reason) {
    case StopReason::kEntry:
      return "entry";
    case StopReason::kBreakpoint:
      return "breakpoint";
    case StopReason::kStep:
      return "step";
    case StopReason::kPause:
      return "pause";
  }
  return "pause";
}

// The two flags are independent: with both set, the story first waits for Release and then stops
// at its first record. The hook is set here, so that record is already asked about.
Debugger::Debugger(EngineContext& engine, bool hold, bool stop_at_entry) : engine_(engine) {
  state_ = hold ? State::kHeld : State::kRunning;
  entry_pending_ = stop_at_entry;
  UpdateHook();
}

// Must run after every change to the state, the pending entry stop, the step or the breakpoint
// list. Without the hook HoldAt is not called, and none of them could take effect.
void Debugger::UpdateHook() {
  // With nothing to stop for, the interpreter is not asked at all.
  const bool needed = state_ != State::kRunning || entry_pending_ || step_ != StepKind::kNone || !breakpoints_.empty();
  engine_.interpreter().SetDebugHook(needed ? this : nullptr);
  // Records now run unseen, so the remembered line goes stale. Kept, it could make a breakpoint
  // set later on that line look like a line already entered, and HoldAt would pass it by.
  if (!needed) last_line_ = -1;
}

// The interpreter holds a plain pointer to this object, so it is taken back here; the engine must
// outlive the debugger.
Debugger::~Debugger() { engine_.interpreter().SetDebugHook(nullptr); }

// Builds a stamp from the name, size and write time of each map file and reloads only when it
// differs from the last one. This keeps the call cheap enough for every stop and every breakpoint.
void Debugger::LoadSourceMaps() {
  // Read again only when a map changed (a build while the player runs).
  std::string stamp;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(engine_.title_dir(), ec)) {
    if (entry.path().extension() != SourceMap::kExtension) continue;
    stamp += entry.path().filename().string() + ":" +
             std::to_string(static_cast<unsigned long long>(entry.file_size(ec))) + ":" +
             std::to_string(static_cast<long long>(entry.last_write_time(ec).time_since_epoch().count())) + ";";
  }
  // An empty folder gives an empty stamp, equal to the initial one; `maps_read_` lets the first
  // load happen all the same.
  if (maps_read_ && stamp == map_stamp_) return;
  maps_read_ = true;
  map_stamp_ = stamp;
  problems_.clear();
  map_ = SourceMap::LoadFolder(engine_.title_dir(), &problems_);
}

// Slot 1 runs on top of the ordinary calls and counts as one more level. With two calls open and
// call2 active, slot 1 is at depth 3 and slot 0 at depth 2.
int Debugger::Depth(int slot) const {
  const Interpreter& in = engine_.interpreter();
  return in.call_depth() + (slot == 1 && in.call2_active() ? 1 : 0);
}

// The place of the record about to run, which Resume keeps as the starting point of a step.
Debugger::Place Debugger::Current() const {
  const Interpreter& in = engine_.interpreter();
  const int slot = in.call2_active() ? 1 : 0;
  const ScriptSlot& s = in.slot(slot);
  const Bytes& code = s.image.code;
  // A record starts with a two-byte line counted from 0 and a length byte, so three bytes must be
  // there to read. At the end of the code the slot's own line serves instead.
  const int line = s.pc + 3 <= code.size() ? LoadU16(&code[s.pc]) + 1 : s.line + 1;
  return {s.name, line, Depth(slot)};
}

// Asked before a record runs; true holds the story there. The order matters: a held or paused
// story stays put, then the entry stop, then the step, and last the breakpoints.
bool Debugger::HoldAt(int slot, const ScriptSlot& s, uint32_t) {
  if (state_ != State::kRunning) return true;
  const int line = s.line + 1;
  const bool same_line = line == last_line_ && s.name == last_script_;
  if (!same_line) {
    last_script_ = s.name;
    last_line_ = line;
  }
  if (entry_pending_) {
    // Cleared before Stop, so that the hook is judged without it and the entry stop happens once.
    entry_pending_ = false;
    Stop(StopReason::kEntry, 0);
    return true;
  }
  // Steps measure against the place they started from, not the last record, so the remaining
  // records of the starting line do not end them.
  const bool other_line = line != step_from_.line || s.name != step_from_.script;
  switch (step_) {
    case StepKind::kNone:
      break;
    case StepKind::kIn:
      if (other_line) return Stop(StopReason::kStep, 0), true;
      break;
    case StepKind::kOver:
      if (other_line && Depth(slot) <= step_from_.depth) return Stop(StopReason::kStep, 0), true;
      break;
    case StepKind::kOut:
      // No line test here: the rest of the calling line already counts as having returned. From
      // depth 0 nothing is lower, so the story runs until something else stops it.
      if (Depth(slot) < step_from_.depth) return Stop(StopReason::kStep, 0), true;
      break;
  }
  // An unfinished step falls through to here, so a breakpoint inside a call that is being stepped
  // over still stops the story, and Stop then drops the step.
  if (same_line || breakpoints_.empty()) return false;
  for (const Breakpoint& b : breakpoints_) {
    // Breakpoints keep the script name in UTF-8 while the slot has it in Shift-JIS, hence the
    // conversion.
    if (b.verified && b.line == line && Sjis(b.script) == s.name) {
      Stop(StopReason::kBreakpoint, b.id);
      return true;
    }
  }
  return false;
}

// Compares with the last frame, so `halted` is told once for each halt and not on every frame
// spent halted.
void Debugger::Frame() {
  const bool now = engine_.shell().engine_mode == EngineMode::Halted;
  if (now && !halted_ && events_.halted) events_.halted();
  halted_ = now;
}

// The event comes last: a front end that asks for frames or continues from inside it finds fresh
// maps and a paused state. The id is 0 unless a breakpoint caused the stop; real ids start at 1.
void Debugger::Stop(StopReason reason, int breakpoint_id) {
  LoadSourceMaps();
  state_ = State::kPaused;
  step_ = StepKind::kNone;
  UpdateHook();
  if (events_.stopped) events_.stopped(reason, breakpoint_id);
}

// The starting place must be taken before the story moves. The state is set whatever it was, so
// this also starts a story that is still held.
void Debugger::Resume(StepKind kind) {
  step_from_ = Current();
  step_ = kind;
  state_ = State::kRunning;
  UpdateHook();
  if (events_.resumed) events_.resumed();
}

// Lets go only of the initial hold; a paused story stays paused, and no `resumed` event is sent.
void Debugger::Release() {
  if (state_ == State::kHeld) state_ = State::kRunning;
  UpdateHook();
}

void Debugger::Continue() { Resume(StepKind::kNone); }
void Debugger::StepIn() { Resume(StepKind::kIn); }
void Debugger::StepOver() { Resume(StepKind::kOver); }
void Debugger::StepOut() { Resume(StepKind::kOut); }

void Debugger::Pause() {
  // This stop stands in for the entry stop, which would otherwise follow as soon as the story went
  // on.
  entry_pending_ = false;
  if (state_ != State::kPaused) Stop(StopReason::kPause, 0);
}

// Finds the record first, then its line: the source map's answer is preferred, and the line stored
// in the record is the fallback.
int Debugger::LineOf(const std::string& script, const ScriptImage& image, uint32_t offset, bool before) const {
  const Bytes& code = image.code;
  uint32_t record = offset;
  if (before) {
    // The record that ends at the offset: the last one that starts before it.
    std::optional<uint32_t> last;
    // Records vary in length and can only be walked from the start. With a record at 0 whose
    // length byte is 4, the next begins at 0 + 3 + 4 = 7, so offset 7 gives the record at 0.
    for (size_t pc = 0; pc + 3 <= code.size() && pc < offset; pc += 3 + code[pc + 2]) last = static_cast<uint32_t>(pc);
    if (!last) return 0;
    record = *last;
  }
  if (const SourceMapScript* s = map_.FindScript(SjisToUtf8(script))) {
    if (auto line = SourceMap::LineAt(*s, record)) return *line;
  }
  return record + 3 <= code.size() ? LoadU16(&code[record]) + 1 : 0;
}

std::vector<DebugFrame> Debugger::Frames() {
  const Interpreter& in = engine_.interpreter();
  std::vector<DebugFrame> frames;
  auto add = [&](const std::string& script, const ScriptImage& image, uint32_t pc, bool before) {
    DebugFrame f;
    f.script = SjisToUtf8(script);
    if (const SourceMapScript* s = map_.FindScript(f.script)) f.file = map_.AbsolutePath(*s);
    f.line = LineOf(script, image, pc, before);
    frames.push_back(std::move(f));
  };
  const ScriptSlot& running = in.slot(in.call2_active() ? 1 : 0);
  add(running.name, running.image, running.pc, false);
  // Slot 0 waits with its position after the record that made the call, so the line wanted is that
  // of the record before it.
  if (in.call2_active()) add(in.slot(0).name, in.slot(0).image, in.slot(0).pc, true);
  // The newest call has the highest index, so counting down keeps the innermost frame first.
  for (int i = in.call_depth() - 1; i >= 0; --i) {
    const CallFrame& frame = in.frame(i);
    auto loaded = engine_.LoadScriptEntry(frame.script);
    add(frame.script, loaded ? loaded->image : ScriptImage{}, frame.return_pc, true);
  }
  return frames;
}

std::vector<std::string> Debugger::SourceLines(const std::string& file) {
  if (file.empty()) return {};
  auto bytes = ReadFileBytes(file);
  if (!bytes) return {};
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Drops a UTF-8 byte order mark, which would otherwise show up in the first line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return SplitSourceLines(text);
}

std::string Debugger::ShownFile(const std::string& script) const {
  if (const SourceMapScript* s = map_.FindScript(script)) return s->file;
  return script;
}

// Finds the script, then moves the line to one that has a record. It only answers: on failure
// `verified` stays false with the reason in `message`, and adding to the list is left to
// AddBreakpoint.
Breakpoint Debugger::Resolve(std::string_view file, int line) {
  LoadSourceMaps();
  Breakpoint b;
  b.file = std::string(file);
  b.line = line;
  if (const SourceMapScript* s = map_.FindFile(file)) {
    b.script = s->name;
  } else {
    // A script name, or a file named after its script.
    std::string name(file);
    // "src/main.s" becomes "main" and then "MAIN". The size test leaves a bare ".s" from turning
    // into an empty name.
    if (const size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
    if (name.size() > 2 && (name.ends_with(".s") || name.ends_with(".S"))) name.resize(name.size() - 2);
    b.script = SjisToUtf8(SjisUpper(Sjis(name)));
  }
  auto loaded = engine_.LoadScriptEntry(Sjis(b.script));
  if (!loaded) {
    b.message = "the title has no script " + b.script + (map_.scripts.empty() ? "" : " and no source file " + b.file);
    return b;
  }
  if (line < 1) {
    b.message = "lines count from 1";
    return b;
  }
  // The first line at or after the one asked that has a record.
  if (const SourceMapScript* s = map_.FindScript(b.script)) {
    auto it = std::find_if(s->lines.begin(), s->lines.end(), [&](const auto& e) { return e.second >= line; });
    if (it == s->lines.end()) {
      b.message = "no statement at or after line " + std::to_string(line);
      return b;
    }
    b.line = it->second;
  } else if (auto at = Interpreter::FindLine(loaded->image, line - 1)) {
    // Records count lines from 0, so the search asks for `line - 1` and the line found gets 1
    // added back.
    b.line = LoadU16(&loaded->image.code[*at]) + 1;
  } else {
    b.message = "no statement at or after line " + std::to_string(line);
    return b;
  }
  b.verified = true;
  return b;
}

// An unverified breakpoint gets an id and a place in the list too, so it can be shown and deleted;
// HoldAt skips it. Ids are not reused after a deletion.
Breakpoint Debugger::AddBreakpoint(std::string_view file, int line) {
  Breakpoint b = Resolve(file, line);
  b.id = next_breakpoint_id_++;
  breakpoints_.push_back(b);
  UpdateHook();
  return b;
}

std::vector<Breakpoint> Debugger::SetFileBreakpoints(std::string_view file, std::span<const int> lines) {
  // Matches the file exactly as it was asked for, so a client must keep to one spelling of a path
  // to replace its own breakpoints.
  std::erase_if(breakpoints_, [&](const Breakpoint& b) { return b.file == file; });
  std::vector<Breakpoint> made;
  for (int line : lines) made.push_back(AddBreakpoint(file, line));
  // Needed when `lines` is empty: nothing was added, yet the erase may have left nothing to stop
  // for.
  UpdateHook();
  return made;
}

bool Debugger::DeleteBreakpoint(int id) {
  const bool deleted = std::erase_if(breakpoints_, [&](const Breakpoint& b) { return b.id == id; }) > 0;
  UpdateHook();
  return deleted;
}

void Debugger::DeleteAllBreakpoints() {
  breakpoints_.clear();
  UpdateHook();
}

void Debugger::SetStopAtEntry(bool on) {
  entry_pending_ = on;
  UpdateHook();
}

// Scans the tokens first to choose how to run them: a comparison or logical operator makes a
// condition, answered true or false, and anything else gives a number. So "V1 = 3" compares here,
// while Assign stores.
DebugValue Debugger::Evaluate(std::string_view text) {
  Tokens t = CompileTokens(text);
  if (!t.error.empty()) return {false, t.error};
  bool condition = false;
  bool random = false;
  for (size_t pc = 0; pc < t.bytes.size(); pc += TokenSize(t.bytes, pc)) {
    const uint8_t k = t.bytes[pc];
    if (k >= token::kEq && k <= token::kLogicalOr) condition = true;
    if (k <= 0xDE && pc + 1 < t.bytes.size() && (k << 8 | t.bytes[pc + 1]) >= kCodeQ) random = true;
  }
  // A Q draws a random number: that expression runs on a copy of the variables, so the
  // story's own draws stay as they were.
  std::unique_ptr<Variables> copy = random ? std::make_unique<Variables>(engine_.vars()) : nullptr;
  Variables& vars = copy ? *copy : engine_.vars();
  ErrorReporter reporter(ErrorReporter::Sink::kCollect);
  reporter.SetLocation("debugger", 0);
  size_t pc = 0;
  if (condition) {
    const bool truth = EvaluateExpression(ExpressionMode::kCondition, t.bytes, pc, vars, reporter);
    if (reporter.count() > 0) return {false, Problems(reporter)};
    return {true, truth ? "true" : "false"};
  }
  // A value: the statement D0 = EXPRESSION, then D0 (given back its own value).
  const uint16_t target = kCodeD;
  // Puts the target's two code bytes and the assignment token before the expression, since
  // statement mode leaves its result in a variable.
  Bytes statement = {static_cast<uint8_t>(target >> 8), static_cast<uint8_t>(target & 0xFF), token::kEq};
  statement.insert(statement.end(), t.bytes.begin(), t.bytes.end());
  const int32_t kept = vars.D(0);
  EvaluateExpression(ExpressionMode::kStatement, statement, pc, vars, reporter);
  const int32_t value = vars.D(0);
  // Restored before the errors are looked at, so a failed expression leaves D0 as it was too.
  vars.D(0) = kept;
  if (reporter.count() > 0) return {false, Problems(reporter)};
  return {true, std::to_string(value)};
}

int32_t Debugger::Peek(uint16_t code) {
  // Q codes are turned away before the read, which would draw from the story's random numbers.
  if (code >= kCodeQ) return 0;
  ErrorReporter reporter(ErrorReporter::Sink::kCollect);
  return engine_.vars().Read(code, reporter);
}

DebugValue Debugger::Assign(std::string_view statement) {
  Tokens t = CompileTokens(statement);
  if (!t.error.empty()) return {false, t.error};
  // The shortest statement is two bytes of variable code, the assignment token and at least one
  // byte of expression. "V1 + 2 = 3" is refused because its third byte is not the assignment.
  if (t.bytes.size() < 4 || t.bytes[0] > 0xDE || t.bytes[2] != token::kEq) {
    return {false, "a statement is VARIABLE = EXPRESSION"};
  }
  const uint16_t code = static_cast<uint16_t>(t.bytes[0] << 8 | t.bytes[1]);
  ErrorReporter reporter(ErrorReporter::Sink::kCollect);
  reporter.SetLocation("debugger", 0);
  size_t pc = 0;
  EvaluateExpression(ExpressionMode::kStatement, t.bytes, pc, engine_.vars(), reporter);
  if (reporter.count() > 0) return {false, Problems(reporter)};
  // Reads the variable again instead of evaluating the right side, so the answer is what is
  // actually stored.
  const int32_t now = engine_.vars().Read(code, reporter);
  return {true, std::to_string(now)};
}

}  // namespace tsu
