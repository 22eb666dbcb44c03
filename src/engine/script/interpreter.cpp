// The interpreter's step function, script starts, calls and returns, blocks, waits, and
// the handlers it registers for the command table's script rows.
#include "engine/script/interpreter.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/state.h"
#include "engine/resources/resources.h"
#include "engine/script/expression.h"
#include "kit/kit.h"

namespace tsu {

namespace {

// Runs compiled scripts record by record. A step that isn't held reads the record at the slot's
// pc, moves pc past it and passes the payload to a handler from the command table, which steers
// the story by overwriting pc, the depths or block_skip_. Handlers find their record through
// running_slot_ and record_end_, so those are set before the table runs. Slot 0 carries the story
// and slot 1 a CALL2, while blocks and choices share one depth counter across both. Saving takes a
// script name, an offset and the stacks; restoring loads the script again and looks for the
// record.
std::pair<std::string, std::string> SplitAtColon(std::string_view name) {
  auto colon = name.find(':');
  if (colon == std::string_view::npos) return {std::string(name), {}};
  return {std::string(name.substr(0, colon)), std::string(name.substr(colon + 1))};
}

}  // namespace

Interpreter::Interpreter(EngineContext& engine) : engine_(engine) { RegisterCommands(); }

// Blames the script that is running: slot 1 while a CALL2 is active, else slot 0. Code that
// changes call2_ therefore also decides under which name a later report appears.
void Interpreter::Report(std::string_view message) {
  const ScriptSlot& s = slots_[call2_ ? 1 : 0];
  engine_.reporter().SetLocation(s.name, s.line);
  engine_.reporter().Report(ErrorKind::kRuntime, message);
}

bool Interpreter::IsRead(int64_t g) const {
  if (g < 0 || static_cast<size_t>(g) >= kReadMarkBits) return false;
  return (read_marks_[static_cast<size_t>(g) / 8] >> (g % 8)) & 1;
}

void Interpreter::SetRead(int64_t g, bool read) {
  if (g < 0 || static_cast<size_t>(g) >= kReadMarkBits) return;
  uint8_t& byte = read_marks_[static_cast<size_t>(g) / 8];
  auto mask = static_cast<uint8_t>(1u << (g % 8));
  byte = read ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

void ScriptSlot::IndexLabels() {
  labels.Build(image.label_names.size(),
               [&](size_t i) { return std::optional<std::string_view>(image.label_names[i]); });
}

std::optional<uint32_t> ScriptSlot::LabelOffset(const std::string& upper) const {
  const auto& names = image.label_names;
  // The first label of the name decides, even when its number lies past the offsets.
  auto index = labels.Find(std::string_view(upper), [&](size_t i) { return names[i] == upper; });
  if (!index || *index >= image.label_offsets.size()) return std::nullopt;
  return image.label_offsets[*index];
}

// Hands out a copy, which the jump and call handlers rely on: loading the target replaces the
// image that owns the string.
std::string Interpreter::StringOperand(const ScriptSlot& s, uint16_t index) const {
  if (index == 0xFFFF || index >= s.image.strings.size()) return {};
  return s.image.strings[index];
}

// The members are the master and the system variables their copy. Nothing here reads the copies
// back, so a change to a depth or to call2_ has to be followed by this call to become visible
// outside.
void Interpreter::MirrorDepths() {
  Variables& v = engine_.vars();
  v.S(SystemValue::kCallDepth) = call_depth_;
  v.S(SystemValue::kBlockDepth) = block_depth_;
  v.S(SystemValue::kCall2) = call2_ ? 1 : 0;
}

// Asked before a record is fetched, so a held step leaves pc and the line untouched and the same
// record comes up again. In scroll roll mode the wait state doesn't hold the story, but the other
// conditions still do.
bool Interpreter::StepHeld() const {
  const ShellState& sh = engine_.shell();
  Variables& v = engine_.vars();
  if (engine_.roles().effects().BlockingMangaRunning(engine_)) return true;
  if (sh.wait_state != WaitState::Running && sh.engine_mode != EngineMode::ScrollRoll) return true;
  if (engine_.roles().display().BlockingMovieRunning(engine_)) return true;
  // 0: wait for any running effect; 1: only for 1 and 2, not for one that runs on after a
  // sprite change (3); 2 and above: never.
  const int32_t hold = v.S(SystemValue::kPlaybackHold);
  if (hold == 0 && sh.playback_state != 0) return true;
  if (hold == 1 && (sh.playback_state == 1 || sh.playback_state == 2)) return true;
  return engine_.roles().message_window().Fading(engine_);
}

Step Interpreter::RunScriptStep(int slot_index) {
  // An active CALL2 overrides the slot asked for; the story in slot 0 rests until Return clears
  // call2_.
  if (call2_) slot_index = 1;
  if (StepHeld()) return Step::kEndsStep;
  ScriptSlot& s = slots_[static_cast<size_t>(slot_index)];
  const Bytes& code = s.image.code;
  // A record: line (16 bits), length of the payload (8 bits), payload. Reading past the
  // code sees the zero padding of the slot, i.e. an empty record.
  if (s.pc + 3 > code.size()) {
    s.line = 0;
    // Still past the end when looked at again, so another step on this slot lands in this branch
    // once more.
    s.pc = static_cast<uint32_t>(code.size()) + 3;
    // Running off the end behaves as the END every script ends with.
    return Return() == Step::kRunOn ? Step::kNext : Step::kEndsStep;
  }
  const uint32_t start = s.pc;
  s.line = LoadU16(&code[start]);
  const uint32_t length = code[start + 2];
  // Cut to the code size, so a length byte that promises too much can't lead the operands past the
  // end. A record at 40 with length 5 ends at 48.
  const uint32_t record_end = std::min<uint32_t>(start + 3 + length, static_cast<uint32_t>(code.size()));
  // Written for whichever slot runs. ChoiceHeader uses it to go back to its own header, and
  // SaveState uses it as the record to run again.
  engine_.vars().S(SystemValue::kRecordOffset) = static_cast<int32_t>(start);
  if (slot_index == 0) engine_.vars().S(SystemValue::kSlot0Line) = s.line;
  const uint8_t opcode = length > 0 && start + 3 < code.size() ? code[start + 3] : OpByte(Op::kNothing);

  // block_skip_ is 1 after a failed condition. When the next record opens no block, only that one
  // record is passed over; a block opening goes on to its handler, which knows where the block
  // ends.
  if (block_skip_ == 1 && opcode != OpByte(Op::kBlockOpen)) {
    block_skip_ = 0;
    s.pc = record_end;
    return Step::kNext;
  }
  // The hook is asked before pc moves, so a held record is read again in full at the next step.
  if (debug_hook_ != nullptr && debug_hook_->HoldAt(slot_index, s, start)) [[unlikely]] {
    return Step::kEndsStep;
  }
  // Operands begin behind the opcode at start + 4. An empty payload ends at start + 3, so the
  // start is clamped to the record's end and the reader gets nothing instead of bytes of the next
  // record.
  ByteReader operands(ByteSpan(code).subspan(std::min<size_t>(start + 4, record_end),
                                             record_end - std::min<uint32_t>(start + 4, record_end)));
  // Must come before Execute: handlers that jump overwrite pc, and CALL saves it as the return
  // address, which has to be the record after the call.
  s.pc = record_end;
  switch (Execute(s, slot_index, opcode, operands, record_end)) {
    // kRunOn goes straight to the next record, past the just-loaded reset and the frame check
    // below; of the three results only kNext reaches them.
    case Step::kRunOn:
      return Step::kNext;
    case Step::kEndsStep:
      return Step::kEndsStep;
    case Step::kNext:
      break;
  }
  engine_.roles().saves().ClearJustLoaded(engine_);
  return engine_.vars().S(SystemValue::kStepEndsFrame) != 0 ? Step::kEndsStep : Step::kNext;
}

Step Interpreter::Execute(ScriptSlot& s, int slot_index, uint8_t opcode, ByteReader& operands, uint32_t record_end) {
  // Reports of this record (the evaluator's and the table's among them) name its script
  // and line.
  ErrorReporter& reporter = engine_.reporter();
  if (reporter.where() == s.name) {
    reporter.SetLine(s.line);
  } else {
    reporter.SetLocation(s.name, s.line);
  }
  // Handlers receive just the operands, so these two members tell them which slot they belong to
  // and where their record ends.
  running_slot_ = slot_index;
  record_end_ = record_end;
  return commands_.Run(engine_, opcode, operands);
}

void Interpreter::RegisterCommands() {
  // One body for the rows of several opcodes.
  auto on = [this](std::initializer_list<Op> opcodes, auto body) {
    // The body is copied into a separate handler for each opcode. Bodies reach the engine through
    // the captured interpreter, so the context argument is dropped.
    for (Op op : opcodes) commands_.Register(op, [body](EngineContext&, CommandArgs& a) { return body(a); });
  };
  on({Op::kNothing, Op::kLabel, Op::kNoKeyword, Op::kDict, Op::kXFade}, [](CommandArgs&) { return Step::kNext; });
  // In scroll roll mode the line goes to the roll alone: it is neither marked as read nor kept as
  // message text, and it ends the step.
  on({Op::kMessage}, [this](CommandArgs& a) {
    ShellState& sh = engine_.shell();
    std::string text = engine_.roles().story().SubstituteNames(engine_, StringOperand(running(), a.operands.U16()));
    if (sh.engine_mode == EngineMode::ScrollRoll) {
      engine_.roles().roll().RollLine(engine_, text);
      return Step::kEndsStep;
    }
    message_text_ = text;
    // Comes before the skip test because it can switch skip mode on or off for this very line, and
    // before BeginMessage because that needs the colour.
    int32_t colour = SetReadState(running_slot_);
    if (sh.skip_mode) sh.step_counter1 = 1;
    // Counts bytes, so a two-byte character adds 2 to the automatic wait.
    characters_since_wait_ += static_cast<int>(text.size());
    engine_.OnMessageText(text);
    engine_.roles().message_window().BeginMessage(engine_, text, colour);
    return Step::kNext;
  });
  on({Op::kRemark}, [this](CommandArgs&) {
    engine_.shell().step_counter1 = 1;
    return Step::kNext;
  });
  on({Op::kBlank}, [this](CommandArgs&) {
    if (engine_.shell().engine_mode == EngineMode::ScrollRoll) engine_.roles().roll().RollLine(engine_, {});
    return Step::kNext;
  });
  on({Op::kPageWait}, [this](CommandArgs&) {
    // The countdown has to be taken before the counter is cleared on the next line. With a text
    // wait mode of 0 the old countdown stays as it was.
    if (engine_.config().text_wait_mode != 0) SetAutoCountdown(characters_since_wait_);
    characters_since_wait_ = 0;
    engine_.shell().wait_state = WaitState::PageWait;
    ++engine_.shell().page_waits;
    return Step::kEndsStep;
  });
  on({Op::kClickWait, Op::kClick}, [this](CommandArgs&) {
    // A fixed count instead of the text length: 20 / 15 + 5 gives 6, times the auto level plus
    // one.
    SetAutoCountdown(20);
    characters_since_wait_ = 0;
    engine_.shell().wait_state = WaitState::ClickWait;
    return Step::kEndsStep;
  });
  on({Op::kStatement}, [this](CommandArgs& a) {
    // The evaluator's own cursor into the operand bytes, starting at 0; it has nothing to do with
    // the slot's pc.
    size_t pc = 0;
    EvaluateExpression(ExpressionMode::kStatement, a.operands.Take(a.operands.remaining()), pc, engine_.vars(),
                       engine_.reporter());
    return Step::kNext;
  });
  on({Op::kBlockOpen}, [this](CommandArgs& a) {
    a.operands.U8();  // the block's kind matters only to its close
    uint16_t after = a.operands.U16();
    // The block is jumped over without being entered, so the depth stays as it is. The 2 left
    // behind tells a following ELSE that the condition had failed.
    if (block_skip_ == 1) {
      running().pc = after;
      block_skip_ = 2;
      return Step::kNext;
    }
    // Depth d uses entry d - 1 of the choice arrays, so a depth above the limit would index past
    // their end. The story halts instead.
    if (block_depth_ >= kBlockDepthLimit) {
      Report(Sjis("ブロックネストエラー。停止します。"));
      engine_.shell().SetEngineMode(EngineMode::Halted);
      return Step::kEndsStep;
    }
    ++block_depth_;
    MirrorDepths();
    return Step::kNext;
  });
  on({Op::kBlockClose}, [this](CommandArgs& a) {
    uint8_t kind = a.operands.U8();
    uint16_t target = a.operands.U16();
    if (block_depth_ < 1) {
      Report(Sjis("ブロックネストエラー。停止します。"));
      engine_.shell().SetEngineMode(EngineMode::Halted);
      return Step::kEndsStep;
    }
    // Cleared so that the next block at this depth isn't taken for a choice block by an option or
    // BREAK.
    choice_end_[static_cast<size_t>(block_depth_ - 1)] = 0;
    --block_depth_;
    MirrorDepths();
    // The depth is already lowered here, so when the target leads into the same block again,
    // opening it raises the depth once and repeated passes don't pile up.
    if (kind == 2) running().pc = target;
    return Step::kNext;
  });
  on({Op::kOption}, [this](CommandArgs&) {
    // Running into the next option ends the branch: on to the choice block's close.
    if (block_depth_ > 0 && choice_end_[static_cast<size_t>(block_depth_ - 1)] != 0) {
      running().pc = choice_end_[static_cast<size_t>(block_depth_ - 1)];
    }
    return Step::kNext;
  });
  on({Op::kBreak}, [this](CommandArgs&) {
    // Leaves the innermost choice block, from however deep inside its branch.
    for (int d = block_depth_; d >= 1; --d) {
      if (choice_end_[static_cast<size_t>(d - 1)] == 0) continue;
      running().pc = choice_end_[static_cast<size_t>(d - 1)];
      // The choice block stays entered because its closing record still runs and lowers the depth
      // itself. With a choice at depth 2 and plain blocks at 3 and 4, the search passes 4 and 3,
      // sets the depth to 2, and the close makes it 1.
      block_depth_ = d;
      MirrorDepths();
      break;
    }
    return Step::kNext;
  });
  on({Op::kPlayerName}, [this](CommandArgs& a) {
    int n = a.operands.U8();
    const auto& names = engine_.config().names;
    // A number past the configured names gives an empty speaker, not an error.
    speaker_name_ = n >= 0 && n < static_cast<int>(names.size()) ? names[static_cast<size_t>(n)] : std::string();
    engine_.roles().message_window().SetSpeakerName(engine_, speaker_name_, SetReadState(running_slot_));
    return Step::kNext;
  });
  on({Op::kSpeakerName}, [this](CommandArgs& a) {
    speaker_name_ = engine_.roles().story().SubstituteNames(engine_, StringOperand(running(), a.operands.U16()));
    engine_.roles().message_window().SetSpeakerName(engine_, speaker_name_, SetReadState(running_slot_));
    return Step::kNext;
  });
  on({Op::kJump}, [this](CommandArgs& a) {
    uint8_t sub = a.operands.U8();
    return Jump(StringOperand(running(), a.operands.U16()), sub);
  });
  on({Op::kCall}, [this](CommandArgs& a) {
    std::string target = StringOperand(running(), a.operands.U16());
    // Tested before StartScript, which resets the filters and click suspension first: a call
    // refused here leaves those alone and the story runs on behind the CALL.
    if (call_depth_ >= kCallStackDepth) {
      Report(Sjis("ネストエラー: CALL が深すぎる"));
      return Step::kNext;
    }
    if (StartScript(target, true)) engine_.roles().display().RestoreDefaultSpriteLayout(engine_);
    return Step::kNext;
  });
  on({Op::kCall2}, [this](CommandArgs& a) { return Call2(StringOperand(running(), a.operands.U16()), record_end_); });
  on({Op::kGo}, [this](CommandArgs& a) { return Go(running(), StringOperand(running(), a.operands.U16())); });
  // A false condition only sets the flag; the next record acts on it in RunScriptStep or in the
  // block opening.
  on({Op::kIf, Op::kLoop}, [this](CommandArgs& a) {
    size_t pc = 0;
    bool truth = EvaluateExpression(ExpressionMode::kCondition, a.operands.Take(a.operands.remaining()), pc,
                                    engine_.vars(), engine_.reporter());
    block_skip_ = truth ? 0 : 1;
    return Step::kNext;
  });
  on({Op::kElse}, [this](CommandArgs&) {
    // After a skipped block the flag is 2 and the ELSE branch runs; with 0 the first branch ran,
    // so the flag becomes 1 and the ELSE branch is skipped.
    block_skip_ = block_skip_ == 2 ? 0 : 1;
    return Step::kNext;
  });
  on({Op::kEnd}, [this](CommandArgs&) { return Return(); });
  on({Op::kStop}, [this](CommandArgs&) {
    engine_.SetSkipMode(false);
    return Step::kEndsStep;
  });
  on({Op::kSleep}, [this](CommandArgs& a) { return Sleep(static_cast<int16_t>(a.operands.U16())); });
  on({Op::kUntil}, [this](CommandArgs& a) { return Until(a.operands.U8()); });
  on({Op::kVsync}, [this](CommandArgs&) {
    engine_.shell().step_counter1 = 0;
    engine_.shell().stop_after_step = true;
    return Step::kEndsStep;
  });
  on({Op::kGame, Op::kSpecial}, [](CommandArgs&) { return Step::kEndsStep; });
  on({Op::kGameInit}, [this](CommandArgs&) {
    engine_.NewGameReset();
    // Set after the reset so that the reset can't overwrite it.
    engine_.vars().S(SystemValue::kNoSaveExists) = engine_.roles().saves().AnySaveExists(engine_) ? 0 : 1;
    return Step::kNext;
  });
  on({Op::kGameClr}, [this](CommandArgs&) {
    engine_.vars().SetE(999, true);
    engine_.roles().saves().WriteSystemData(engine_, true);
    engine_.ResetToGame();
    engine_.ReloadPersistentImages(false);
    return Step::kEndsStep;
  });
  on({Op::kSeenFlag}, [this](CommandArgs& a) {
    int mode = a.operands.U8();
    // Each string index is read in its own statement because the order in which C++ evaluates call
    // arguments isn't fixed, and the reader hands out operands in sequence.
    std::string first = StringOperand(running(), a.operands.U16());
    std::string last = StringOperand(running(), a.operands.U16());
    engine_.roles().saves().SetSeenRange(engine_, mode != 0, first, last);
    return Step::kNext;
  });
  on({Op::kMap}, [this](CommandArgs& a) {
    engine_.roles().battle().StartBattle(engine_, StringOperand(running(), a.operands.U16()));
    return Step::kEndsStep;
  });
  on({Op::kSelTree}, [this](CommandArgs& a) {
    engine_.roles().extras_room().OpenSelectionTree(engine_, StringOperand(running(), a.operands.U16()));
    return Step::kEndsStep;
  });
  on({Op::kRollMode}, [this](CommandArgs& a) {
    ByteReader& r = a.operands;
    int mode = r.U8();
    int x = static_cast<int16_t>(r.U16());
    int period = static_cast<int16_t>(r.U16());
    int spacing = r.U8();
    engine_.roles().sound().StopVoice(engine_);
    engine_.roles().roll().SetRollMode(engine_, mode, x, period, spacing == 0 ? 40 : spacing);
    return Step::kNext;
  });
  on({Op::kExitGame}, [this](CommandArgs&) {
    // Written before the question is put, so the data is stored whatever the player answers.
    engine_.roles().saves().WriteSystemData(engine_, true);
    engine_.roles().system_screens().OpenConfirmation(engine_, ConfirmKind::Exit);
    return Step::kEndsStep;
  });
  on({Op::kReadFlag}, [this](CommandArgs& a) {
    int mode = a.operands.U8();
    int64_t from = a.operands.I32();
    int64_t to = a.operands.I32();
    for (int64_t g = std::max<int64_t>(from, 0); g <= to && g < static_cast<int64_t>(kReadMarkBits); ++g) {
      SetRead(g, mode != 0);
    }
    // Written as memory has it: a cleared mark must stay cleared in the file.
    engine_.roles().saves().WriteSystemData(engine_, false);
    return Step::kNext;
  });
  on({Op::kSelect, Op::kClickMap, Op::kSwitch, Op::kCjmp},
     [this](CommandArgs& a) { return ChoiceHeader(a.opcode, a.operands); });
  on({Op::kFlagSet}, [this](CommandArgs& a) { return FlagSet(a.operands); });
  on({Op::kFlagSet2}, [this](CommandArgs& a) { return FlagSet2(a.operands); });
  on({Op::kDbgMode}, [this](CommandArgs& a) {
    engine_.debug_settings()[17] = a.operands.U8();
    return Step::kNext;
  });
  on({Op::kWatch}, [this](CommandArgs& a) {
    // ON and OFF switch the watch display; slot n shows a variable. Slot 32 lands on the
    // break switch.
    auto& ds = engine_.debug_settings();
    int n = a.operands.U8();
    if (n == 0xFF || n == 0xFE) {
      ds[38] = n == 0xFF ? 1 : 0;
    } else {
      ds[static_cast<size_t>(18 + n)] = a.operands.U16() + 1;
    }
    return Step::kNext;
  });
  on({Op::kWeb}, [this](CommandArgs& a) {
    std::string address = StringOperand(running(), a.operands.U16());
    if (engine_.shell().screen_mode == 1) engine_.roles().system_screens().SetScreenMode(engine_, 0);
    if (!address.empty() && !engine_.kit().OpenUrl(address)) Report(Sjis("WEB: 開けないアドレス ") + address);
    return Step::kEndsStep;
  });
}

// Reads a variable or map name where the opcode has one, then a count and count + 1 offsets: one
// for each option record and last the block's closing record. SWITCH and CJMP pick a branch by
// themselves, while SELECT and CLICKMAP normally open a list or map and wait for TakeChoice.
Step Interpreter::ChoiceHeader(Op opcode, ByteReader& r) {
  ScriptSlot& s = running();
  ShellState& sh = engine_.shell();
  Variables& vars = engine_.vars();
  if (block_depth_ >= kBlockDepthLimit) {
    Report(Sjis("ブロックネストエラー。停止します。"));
    sh.SetEngineMode(EngineMode::Halted);
    return Step::kEndsStep;
  }
  cancel_target_ = 0;
  // Raised at once because a branch picked here runs inside the block. When a list or map opens
  // instead, the raise is taken back below and TakeChoice makes it later.
  ++block_depth_;
  MirrorDepths();
  int preset = 0;
  if (opcode == Op::kSelect || opcode == Op::kCjmp) {
    uint16_t operand = r.U16();
    // Presets count from 1, with 0 for none. A SELECT variable holding 2 takes the second option;
    // CJMP counts from 0, so its 1 is added to reach the same option.
    if (operand != 0xFFFF) preset = vars.Read(operand, engine_.reporter()) + (opcode == Op::kCjmp ? 1 : 0);
  } else if (opcode == Op::kClickMap) {
    click_map_name_ = StringOperand(s, r.U16());
  }
  const int count = r.U8();
  std::vector<uint16_t> offsets;
  for (int i = 0; i <= count && r.ok(); ++i) offsets.push_back(r.U16());
  if (!r.ok() || offsets.size() != static_cast<size_t>(count) + 1) return Step::kNext;
  choice_depth_ = block_depth_ - 1;
  choice_slot_ = running_slot_;
  // Stays filled even when the depth is lowered again for an open list, since LeaveChoice takes
  // its target from here.
  choice_end_[static_cast<size_t>(choice_depth_)] = offsets.back();

  const Bytes& code = s.image.code;
  std::vector<ChoiceEntry>& table = choice_tables_[static_cast<size_t>(choice_depth_)];
  table.clear();
  std::optional<uint32_t> first_passing;
  for (int i = 0; i < count; ++i) {
    size_t at = offsets[static_cast<size_t>(i)];
    // An option record has its text index at + 4 and its condition at + 6. One that doesn't fit in
    // the code is passed over but keeps its number.
    if (at + 6 >= code.size()) continue;
    std::string text = StringOperand(s, LoadU16(&code[at + 4]));
    size_t pc = at + 6;
    // 0xFF stands for no condition. Either way pc ends behind the condition, where the branch
    // begins: for a record at 100 with length 4, the 0xFF sits at 106 and the branch starts at
    // 107.
    bool pass = code[pc] == 0xFF
                    ? (++pc, true)
                    : EvaluateExpression(ExpressionMode::kCondition, ByteSpan(code), pc, vars, engine_.reporter());
    if (!pass) continue;
    // Taken before the CANCEL test and the option limit, so a SWITCH can also land on an option
    // that a list wouldn't show.
    if (!first_passing) first_passing = static_cast<uint32_t>(pc);
    // A cancel option is never offered: a right click takes it.
    if (SjisUpper(text) == "CANCEL") {
      cancel_target_ = static_cast<uint32_t>(pc);
    } else if (static_cast<int>(table.size()) < kChoiceOptionLimit) {
      // Stores the position in the block, not in the table. If the second of three options fails,
      // the entries carry 0 and 2.
      table.push_back({text, static_cast<uint32_t>(pc), i});
    }
  }
  if (opcode == Op::kSwitch) {
    s.pc = first_passing.value_or(offsets.back());
    return Step::kRunOn;
  }
  // A preset goes by number alone, so the option's condition has no say. A value above the count
  // falls through to the choices below.
  if (preset > 0 && preset <= count) {
    size_t at = offsets[static_cast<size_t>(preset - 1)];
    if (at + 3 <= code.size()) s.pc = static_cast<uint32_t>(at + 3 + code[at + 2]);
    return Step::kRunOn;
  }
  // A list or a map for the player; the headless autoplay takes the first option.
  if (opcode != Op::kCjmp && engine_.options().autoplay && !table.empty()) {
    s.pc = table.front().target;
    return Step::kRunOn;
  }
  sh.step_counter1 = 0;
  sh.stop_after_step = true;
  // CJMP on a variable without an option (-1, or past the last) offers nothing: running
  // on into the block would run every branch and leave a depth open, so it goes on at
  // the block's closing record as a SWITCH without a passing option does.
  if (opcode == Op::kCjmp) {
    s.pc = offsets.back();
    return Step::kEndsStep;
  }
  // Back to the header itself, with the depth as it was before it. Both must be in place before
  // the automatic save, because SaveState reads the same offset and depth.
  s.pc = static_cast<uint32_t>(vars.S(SystemValue::kRecordOffset));
  --block_depth_;
  MirrorDepths();
  sh.SetEngineMode(opcode == Op::kClickMap ? EngineMode::ClickMap : EngineMode::Choice);
  engine_.roles().choices().OpenChoices(engine_);
  // The automatic save sees the list as the player does; the save decides whether it applies.
  engine_.roles().saves().AutoSave(engine_);
  return Step::kEndsStep;
}

// Enters the block that ChoiceHeader left unentered and moves the slot that held the header, not
// the one running now. The engine mode is left for the caller to change.
void Interpreter::TakeChoice(uint32_t target) {
  if (block_depth_ < kBlockDepthLimit) ++block_depth_;
  MirrorDepths();
  slots_[static_cast<size_t>(choice_slot_)].pc = target;
}

// Does nothing outside auto mode. 60 bytes at level 2 give (60 / 15 + 5) * 3 = 27; the division
// drops remainders, so up to 14 bytes still give the base of 5.
void Interpreter::SetAutoCountdown(int count) {
  ShellState& sh = engine_.shell();
  if (!sh.auto_mode) return;
  sh.auto_countdown = (count / 15 + 5) * (sh.auto_level + 1);
}

// Game context 2 is a replay, which a jump ends instead of following. Otherwise the call stack is
// dropped even if the target can't be loaded; slot 0 then still holds the old script and runs on
// behind the jump.
Step Interpreter::Jump(std::string_view target, uint8_t sub) {
  if (sub == 0) engine_.ReloadPersistentImages(false);
  if (engine_.vars().S(SystemValue::kGameContext) == 2) {
    engine_.roles().extras_room().EndReplay(engine_);
    return Step::kEndsStep;
  }
  call_depth_ = 0;
  MirrorDepths();
  if (StartScript(target, false)) engine_.roles().display().RestoreDefaultSpriteLayout(engine_);
  return Step::kNext;
}

Step Interpreter::Return() {
  ShellState& sh = engine_.shell();
  // Slot 0 was never unloaded and its pc was set by Call2, so clearing the flag is enough to
  // resume the story. The call stack isn't involved.
  if (call2_) {
    call2_ = false;
    call2_name_.clear();
    MirrorDepths();
    return Step::kRunOn;
  }
  // In a replay, returning from the outermost call ends the replay rather than going back to the
  // script that called it.
  if (call_depth_ == 1 && engine_.vars().S(SystemValue::kGameContext) == 2) {
    engine_.roles().extras_room().EndReplay(engine_);
    return Step::kEndsStep;
  }
  engine_.roles().saves().ClearThumbnailName(engine_);
  if (call_depth_ == 0) {
    Report(Sjis("ネストエラーでリターンできない"));
    sh.SetEngineMode(EngineMode::Halted);
    return Step::kNext;
  }
  const CallFrame frame = call_stack_[static_cast<size_t>(call_depth_ - 1)];
  --call_depth_;
  // Blocks the called script left open are dropped by going back to the caller's depth.
  block_depth_ = frame.block_depth;
  MirrorDepths();
  // The called script took over slot 0, so the caller is loaded again. The load sets pc to 0,
  // which is why the return address is written after it.
  if (LoadScriptIntoSlot(frame.script, 0)) slots_[0].pc = frame.return_pc;
  return Step::kEndsStep;
}

// Keeps the story in slot 0 and runs the target in slot 1, so no call frame is used and the block
// depth isn't saved. If the target is missing, call2_ stays false and the story goes on at
// resume_pc.
Step Interpreter::Call2(std::string_view target, uint32_t resume_pc) {
  slots_[0].pc = resume_pc;
  auto [script, label] = SplitAtColon(target);
  call2_name_ = script;
  if (!LoadScriptIntoSlot(script, 1)) {
    // The slot load has reported the missing entry; this is the command's own report, as
    // a failed CALL or JMP gives.
    char buffer[300];
    std::snprintf(buffer, sizeof buffer, Sjis("スクリプト(%s)がない").c_str(), SjisUpper(target).c_str());
    Report(buffer);
    call2_name_.clear();
    return Step::kNext;
  }
  ScriptSlot& s1 = slots_[1];
  if (!label.empty()) {
    std::string upper = SjisUpper(label);
    if (auto offset = s1.LabelOffset(upper)) {
      s1.pc = *offset;
    } else {
      Report(Sjis("ラベル:") + upper);
    }
  }
  // Set last, so that the reports above still name the calling script.
  call2_ = true;
  MirrorDepths();
  return Step::kRunOn;
}

Step Interpreter::Go(ScriptSlot& s, std::string_view label) {
  std::string upper = SjisUpper(label);
  auto offset = s.LabelOffset(upper);
  if (!offset) {
    Report(Sjis("ラベル:") + upper);
    return Step::kNext;
  }
  s.pc = *offset;
  // Leaves the blocks opened in this script but not the caller's: in a script called at depth 2, a
  // GO from depth 4 goes back to 2. Without a call the depth becomes 0.
  block_depth_ = call_depth_ > 0 ? call_stack_[static_cast<size_t>(call_depth_ - 1)].block_depth : 0;
  MirrorDepths();
  return Step::kNext;
}

// The step ends even when no timed wait is set, so a SLEEP still gives up the rest of its step.
Step Interpreter::Sleep(int ms) {
  ShellState& sh = engine_.shell();
  Variables& v = engine_.vars();
  const bool skipping = sh.skip_mode || v.G(GlobalValue::kShortEffectsWhileSkipping) != 0;
  if (!skipping || v.S(SystemValue::kWaitsWhileSkipping) != 0) sh.timed_wait = ms;
  if (sh.engine_mode == EngineMode::ScrollRoll) engine_.roles().roll().HoldRoll(engine_, ms);
  return Step::kEndsStep;
}

// Kind 1 waits for the voice, 2 for the effect, other values for either. With nothing playing no
// wait is set and only the step ends; in skip mode not even that.
Step Interpreter::Until(int kind) {
  ShellState& sh = engine_.shell();
  if (sh.skip_mode) return Step::kNext;
  SoundRole& sound = engine_.roles().sound();
  bool voice = sound.VoicePlaying(engine_);
  bool effect = sound.EffectPlaying(engine_);
  if (kind == 1 && voice) sh.wait_state = WaitState::VoiceWait;
  if (kind == 2 && effect) sh.wait_state = WaitState::EffectWait;
  if (kind != 1 && kind != 2 && (voice || effect)) sh.wait_state = WaitState::VoiceAndEffectWait;
  return Step::kEndsStep;
}

// Gives one value to a whole range, both ends included. A value of 0 clears flags in banks 0 and 1
// but changes nothing in banks 2 and 3; FlagSet2 can write zeros there.
Step Interpreter::FlagSet(ByteReader& r) {
  Variables& v = engine_.vars();
  int bank = r.U8();
  int from = static_cast<int16_t>(r.U16());
  int to = static_cast<int16_t>(r.U16());
  int value = static_cast<int16_t>(r.U16());
  for (int i = std::max(from, 0); i <= to && i < Variables::kV; ++i) {
    switch (bank) {
      case 0:
        if (i < Variables::kE) v.SetE(i, value != 0);
        break;
      case 1:
        v.SetF(i, value != 0);
        break;
      case 2:
        if (value != 0) v.V(i) = static_cast<int16_t>(value);
        break;
      case 3:
        if (value != 0 && i < Variables::kS) v.S(i) = value;
        break;
      default:
        break;
    }
  }
  if (bank <= 1) engine_.roles().saves().WriteSystemData(engine_, true);
  return Step::kNext;
}

// Gives consecutive entries a value each. It stops when the operands run out, even if the count
// promises more.
Step Interpreter::FlagSet2(ByteReader& r) {
  Variables& v = engine_.vars();
  int bank = r.U8();
  int count = r.U8();
  int from = static_cast<int16_t>(r.U16());
  for (int k = 0; k < count && r.remaining() >= 2; ++k) {
    // Read before the index is tested so that values stay paired with their entries: starting at
    // -1, the first value is dropped and the second goes to entry 0.
    int value = static_cast<int16_t>(r.U16());
    int i = from + k;
    if (i < 0) continue;
    switch (bank) {
      case 0:
        if (i < Variables::kE) v.SetE(i, value != 0);
        break;
      case 1:
        if (i < Variables::kF) v.SetF(i, value != 0);
        break;
      case 2:
        if (i < Variables::kV) v.V(i) = static_cast<int16_t>(value);
        break;
      case 3:
        if (i < Variables::kS) v.S(i) = value;
        break;
      default:
        break;
    }
  }
  if (bank == 0) engine_.roles().saves().WriteSystemData(engine_, true);
  return Step::kNext;
}

// With push the caller's place is kept and the block depth carries on, so a script called at depth
// 3 has 7 levels left. Without push both depths start at 0. The filters and click suspension are
// reset even when the start fails.
bool Interpreter::StartScript(std::string_view name, bool push) {
  Variables& v = engine_.vars();
  std::string upper = SjisUpper(name);
  v.S(SystemValue::kColourFilter) = 0;
  v.S(SystemValue::kRemarkFilter) = 0;
  v.S(SystemValue::kNegativeFilter) = 0;
  engine_.shell().clicks_suspended = false;
  const int saved_depth = call_depth_;
  if (push) {
    if (call_depth_ >= kCallStackDepth) {
      Report(Sjis("ネストエラー: CALL が深すぎる"));
      return false;
    }
    // Saved before the load replaces the name and pc in slot 0. The pc must already point behind
    // the calling record.
    call_stack_[static_cast<size_t>(call_depth_)] = {slots_[0].name, slots_[0].pc, block_depth_};
    ++call_depth_;
  } else {
    block_depth_ = 0;
    call_depth_ = 0;
  }
  auto [script, label] = SplitAtColon(upper);
  if (!LoadScriptIntoSlot(script, 0)) {
    // Takes the new frame off again. Slot 0 is untouched by a failed load, so the caller can run
    // on.
    if (push) call_depth_ = saved_depth;
    MirrorDepths();
    char buffer[300];
    std::snprintf(buffer, sizeof buffer, Sjis("スクリプト(%s)がない").c_str(), upper.c_str());
    Report(buffer);
    return false;
  }
  MirrorDepths();
  ScriptSlot& s = slots_[0];
  if (!label.empty()) {
    if (auto offset = s.LabelOffset(label)) {
      s.pc = *offset;
    } else {
      // A label the script lacks starts the script at its beginning.
      Report(Sjis("ラベル:") + label);
    }
  }
  // A wait left by the previous script would otherwise hold the new one in StepHeld.
  engine_.shell().wait_state = WaitState::Running;
  return true;
}

// A missing entry leaves the slot as it was. The name must not point into the slot's own strings,
// because it is read again for the log after the image has been replaced.
bool Interpreter::LoadScriptIntoSlot(std::string_view name, int slot) {
  const std::string upper = SjisUpper(name);
  auto loaded = engine_.LoadScriptEntry(upper);
  if (!loaded) {
    Report(Sjis("スクリプト") + upper + Sjis("がない"));
    return false;
  }
  ScriptSlot& s = slots_[static_cast<size_t>(slot)];
  s.image = std::move(loaded->image);
  s.IndexLabels();
  s.pc = 0;
  s.name = upper;
  // Only the story slot takes a line base; the others keep theirs, which starts at -1.
  if (slot == 0) {
    s.line_base = static_cast<int32_t>(loaded->line_base);
    std::string path;
    for (int i = 0; i < call_depth_; ++i) path += call_stack_[static_cast<size_t>(i)].script + Sjis("→");
    engine_.DebugLog(4, path + std::string(name));
  }
  return true;
}

InterpreterSaveState Interpreter::SaveState() const {
  Variables& v = engine_.vars();
  InterpreterSaveState state;
  state.script = slots_[0].name;
  // The record last run in the story slot: the wait or the choice header the story
  // stands at, which runs again after a load.
  state.pc = static_cast<uint32_t>(std::max(v.S(SystemValue::kRecordOffset), 0));
  // During a CALL2 the record offset belongs to slot 1, so the place where slot 0 will resume is
  // saved instead.
  if (call2_) state.pc = slots_[0].pc;
  state.line = slots_[0].line;
  state.call_depth = call_depth_;
  state.block_depth = block_depth_;
  state.frames = call_stack_;
  state.choice_end = choice_end_;
  return state;
}

// Walks the records by their length bytes, at least 3 bytes each time, so it ends on any code.
// Line numbers needn't rise: searching 11 among 10, 14, 12 gives the record of 12. Of several
// records with the same line, the first wins.
std::optional<uint32_t> Interpreter::FindLine(const ScriptImage& image, int line) {
  const Bytes& code = image.code;
  std::optional<uint32_t> after;
  int after_line = 0;
  for (size_t pc = 0; pc + 3 <= code.size(); pc += 3 + code[pc + 2]) {
    const int at = LoadU16(&code[pc]);
    if (at == line) return static_cast<uint32_t>(pc);
    if (at > line && (!after || at < after_line)) {
      after = static_cast<uint32_t>(pc);
      after_line = at;
    }
  }
  return after;
}

bool Interpreter::RestoreState(const InterpreterSaveState& state) {
  call2_ = false;
  call2_name_.clear();
  block_skip_ = 0;
  // Saved depths are clamped because they index fixed arrays. They are set before the load, whose
  // log line walks the call stack.
  call_depth_ = std::clamp(state.call_depth, 0, kCallStackDepth);
  block_depth_ = std::clamp(state.block_depth, 0, kBlockDepthLimit);
  call_stack_ = state.frames;
  choice_end_ = state.choice_end;
  if (!LoadScriptIntoSlot(state.script, 0)) {
    call_depth_ = 0;
    block_depth_ = 0;
    MirrorDepths();
    return false;
  }
  ScriptSlot& s = slots_[0];
  const Bytes& code = s.image.code;
  uint32_t pc = std::min<uint32_t>(state.pc, static_cast<uint32_t>(code.size()));
  const bool same_line = pc + 3 <= code.size() && LoadU16(&code[pc]) == state.line;
  // A saved line of 0 has nothing to compare, so the offset is taken as it is. If FindLine finds
  // no record either, the offset stays, at most at the end of the code, where the next step
  // returns.
  if (state.line != 0 && !same_line) {
    if (auto found = FindLine(s.image, state.line)) pc = *found;
  }
  s.pc = pc;
  s.line = pc + 3 <= code.size() ? LoadU16(&code[pc]) : 0;
  MirrorDepths();
  return true;
}

int32_t Interpreter::SetReadState(int slot_index) {
  Variables& v = engine_.vars();
  ShellState& sh = engine_.shell();
  const ScriptSlot& s = slots_[static_cast<size_t>(slot_index)];
  int32_t colour = v.S(SystemValue::kTextColour);
  const int64_t g = static_cast<int64_t>(s.line) + s.line_base;
  if (v.S(SystemValue::kMarkFirst) != 0) SetRead(g, true);
  // While skip is held, the line is reported as unread and skip mode isn't touched; only the
  // colour depends on the mark.
  if (sh.skip_held) {
    v.S(SystemValue::kLineRead) = 0;
    if (IsRead(g))
      return v.G(GlobalValue::kShowReadColour) != 0 ? v.S(SystemValue::kReadColour) : v.S(SystemValue::kTextColour);
    SetRead(g, true);
    return v.S(SystemValue::kTextColour);
  }
  // Without a line base the line counts as read, so the unread branch below never stops skipping
  // here.
  if (s.line_base < 0) {
    v.S(SystemValue::kLineRead) = 1;
    return colour;
  }
  if (IsRead(g)) {
    if (v.G(GlobalValue::kShowReadColour) != 0) colour = v.S(SystemValue::kReadColour);
    v.S(SystemValue::kLineRead) = 1;
    if (v.G(GlobalValue::kSkipFollowsReadMarks) == 1) {
      engine_.SetSkipMode(engine_.roles().message_window().SkipToggle(engine_));
    }
  } else {
    v.S(SystemValue::kLineRead) = 0;
    // An unread line stops skipping for settings 0 and 1; from 2 on, skipping runs through unread
    // text too.
    if (v.G(GlobalValue::kSkipFollowsReadMarks) < 2) {
      engine_.SetSkipMode(false);
    }
  }
  if (v.S(SystemValue::kLineRead) != previous_read_state_) {
    // The window is refreshed only when the state changes between read and unread. The starting
    // value of -1 keeps the first line from counting as a change.
    if (previous_read_state_ >= 0) engine_.roles().message_window().Refresh(engine_);
    previous_read_state_ = v.S(SystemValue::kLineRead);
  }
  // Marked after the tests above; done earlier, a line shown for the first time would already
  // count as read.
  SetRead(g, true);
  return colour;
}

}  // namespace tsu
