// The interpreter's step function, script starts, calls and returns, blocks, waits and
// the control-flow, variable and system commands.
#include "engine/script/interpreter.h"

#include <algorithm>
#include <cstdio>

#include "base/sjis.h"
#include "engine/script/expression.h"
#include "engine/config/engine_config.h"
#include "engine/core/context.h"
#include "engine/core/roles.h"
#include "engine/core/state.h"
#include "engine/resources/resources.h"
#include "kit/kit.h"

namespace tsu {

namespace {

// Opcodes the interpreter handles itself.
enum Op : uint8_t {
  kNothing = 0x00, kMessage = 0x01, kRemark = 0x02, kBlank = 0x03, kPageWait = 0x04, kClickWait = 0x05,
  kStatement = 0x06, kLabel = 0x07, kBlockOpen = 0x08, kBlockClose = 0x09, kOption = 0x0A,
  kPlayerName = 0x0C, kSpeakerName = 0x0D, kNoKeyword = 0x0E,
  kJump = 0x1A, kCall = 0x1B, kGo = 0x1C, kIf = 0x1D, kElse = 0x1E, kEnd = 0x1F, kStop = 0x20,
  kSleep = 0x26, kUntil = 0x27, kGameInit = 0x28, kLoop = 0x29, kDbgMode = 0x30, kExitGame = 0x32,
  kWatch = 0x39, kWeb = 0x46, kMap = 0x2F, kGameClr = 0x31, kRollMode = 0x4C, kSeenFlag = 0x67, kSelTree = 0x6E, kBreak = 0x43, kVsync = 0x48, kSpecial = 0x4A, kGame = 0x4E,
  kSelect = 0x21, kClickMap = 0x22, kSwitch = 0x2A, kCjmp = 0x34,
  kClick = 0x53, kDict = 0x5F, kReadFlag = 0x66, kCall2 = 0x6C, kFlagSet = 0x6F, kFlagSet2 = 0x70,
};

std::pair<std::string, std::string> SplitAtColon(std::string_view name) {
  auto colon = name.find(':');
  if (colon == std::string_view::npos) return {std::string(name), {}};
  return {std::string(name.substr(0, colon)), std::string(name.substr(colon + 1))};
}

}  // namespace

Interpreter::Interpreter(EngineContext& engine) : engine_(engine) {}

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

std::string Interpreter::StringOperand(const ScriptSlot& s, uint16_t index) const {
  if (index == 0xFFFF || index >= s.image.strings.size()) return {};
  return s.image.strings[index];
}

void Interpreter::MirrorDepths() {
  Variables& v = engine_.vars();
  v.S(SystemValue::kCallDepth) = call_depth_;
  v.S(SystemValue::kBlockDepth) = block_depth_;
  v.S(SystemValue::kCall2) = call2_ ? 1 : 0;
}

bool Interpreter::StepHeld() const {
  const ShellState& sh = engine_.shell();
  Variables& v = engine_.vars();
  if (engine_.roles().extras().BlockingMangaRunning(engine_)) return true;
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
  if (call2_) slot_index = 1;
  if (StepHeld()) return Step::kEndsStep;
  ScriptSlot& s = slots_[static_cast<size_t>(slot_index)];
  const Bytes& code = s.image.code;
  // A record: line (16 bits), length of the payload (8 bits), payload. Reading past the
  // code sees the zero padding of the slot, i.e. an empty record.
  if (s.pc + 3 > code.size()) {
    s.line = 0;
    s.pc = static_cast<uint32_t>(code.size()) + 3;
    // Running off the end behaves as the END every script ends with.
    Flow f = Return();
    return f == Flow::kContinueNow ? Step::kNext : Step::kEndsStep;
  }
  const uint32_t start = s.pc;
  s.line = LoadU16(&code[start]);
  const uint32_t length = code[start + 2];
  const uint32_t record_end = std::min<uint32_t>(start + 3 + length, static_cast<uint32_t>(code.size()));
  engine_.vars().S(SystemValue::kRecordOffset) = static_cast<int32_t>(start);
  if (slot_index == 0) engine_.vars().S(SystemValue::kSlot0Line) = s.line;
  const uint8_t opcode = length > 0 && start + 3 < code.size() ? code[start + 3] : uint8_t{kNothing};

  if (block_skip_ == 1 && opcode != kBlockOpen) {
    block_skip_ = 0;
    s.pc = record_end;
    return Step::kNext;
  }
  ByteReader operands(ByteSpan(code).subspan(std::min<size_t>(start + 4, record_end), record_end - std::min<uint32_t>(start + 4, record_end)));
  s.pc = record_end;
  Flow flow = Execute(s, slot_index, opcode, operands, record_end);
  switch (flow) {
    case Flow::kContinueNow:
      return Step::kNext;
    case Flow::kEndStep:
      return Step::kEndsStep;
    case Flow::kNext:
      break;
  }
  engine_.roles().saves().ClearJustLoaded(engine_);
  return engine_.vars().S(SystemValue::kStepEndsFrame) != 0 ? Step::kEndsStep : Step::kNext;
}

Interpreter::Flow Interpreter::Execute(ScriptSlot& s, int slot_index, uint8_t opcode, ByteReader& r,
                                       uint32_t record_end) {
  ShellState& sh = engine_.shell();
  Variables& vars = engine_.vars();
  ErrorReporter& reporter = engine_.reporter();
  // Reports of this record (the evaluator's among them) name its script and line.
  if (reporter.where() == s.name) {
    reporter.SetLine(s.line);
  } else {
    reporter.SetLocation(s.name, s.line);
  }
  switch (opcode) {
    case kNothing:
    case kLabel:
    case kNoKeyword:
    case kDict:
      return Flow::kNext;
    case kMessage: {
      std::string text = engine_.roles().story().SubstituteNames(engine_, StringOperand(s, r.U16()));
      if (sh.engine_mode == EngineMode::ScrollRoll) {
        engine_.roles().extras().RollLine(engine_, text);
        return Flow::kEndStep;
      }
      message_text_ = text;
      int32_t colour = SetReadState(slot_index);
      if (sh.skip_mode) sh.step_counter1 = 1;
      characters_since_wait_ += static_cast<int>(text.size());
      engine_.OnMessageText(text);
      engine_.roles().message_window().BeginMessage(engine_, text, colour);
      return Flow::kNext;
    }
    case kRemark:
      sh.step_counter1 = 1;
      return Flow::kNext;
    case kBlank:
      if (sh.engine_mode == EngineMode::ScrollRoll) engine_.roles().extras().RollLine(engine_, {});
      return Flow::kNext;
    case kPageWait:
      if (engine_.config().text_wait_mode != 0) SetAutoCountdown(characters_since_wait_);
      characters_since_wait_ = 0;
      sh.wait_state = WaitState::PageWait;
      return Flow::kEndStep;
    case kClickWait:
    case kClick:
      SetAutoCountdown(20);
      characters_since_wait_ = 0;
      sh.wait_state = WaitState::ClickWait;
      return Flow::kEndStep;
    case kStatement: {
      size_t pc = 0;
      EvaluateExpression(ExpressionMode::kStatement, r.Take(r.remaining()), pc, vars, reporter);
      return Flow::kNext;
    }
    case kBlockOpen: {
      r.U8();  // the block's kind matters only to its close
      uint16_t after = r.U16();
      if (block_skip_ == 1) {
        s.pc = after;
        block_skip_ = 2;
        return Flow::kNext;
      }
      if (block_depth_ >= kBlockDepthLimit) {
        Report(Sjis("ブロックネストエラー。停止します。"));
        sh.engine_mode = EngineMode::Halted;
        return Flow::kEndStep;
      }
      ++block_depth_;
      MirrorDepths();
      return Flow::kNext;
    }
    case kBlockClose: {
      uint8_t kind = r.U8();
      uint16_t target = r.U16();
      if (block_depth_ < 1) {
        Report(Sjis("ブロックネストエラー。停止します。"));
        sh.engine_mode = EngineMode::Halted;
        return Flow::kEndStep;
      }
      choice_end_[static_cast<size_t>(block_depth_ - 1)] = 0;
      --block_depth_;
      MirrorDepths();
      if (kind == 2) s.pc = target;
      return Flow::kNext;
    }
    case kOption:
      // Running into the next option ends the branch: on to the choice block's close.
      if (block_depth_ > 0 && choice_end_[static_cast<size_t>(block_depth_ - 1)] != 0) {
        s.pc = choice_end_[static_cast<size_t>(block_depth_ - 1)];
      }
      return Flow::kNext;
    case kBreak:
      // Leaves the innermost choice block, from however deep inside its branch.
      for (int d = block_depth_; d >= 1; --d) {
        if (choice_end_[static_cast<size_t>(d - 1)] == 0) continue;
        s.pc = choice_end_[static_cast<size_t>(d - 1)];
        block_depth_ = d;
        MirrorDepths();
        break;
      }
      return Flow::kNext;
    case kPlayerName: {
      int n = r.U8();
      const auto& names = engine_.config().names;
      speaker_name_ = n >= 0 && n < static_cast<int>(names.size()) ? names[static_cast<size_t>(n)] : std::string();
      engine_.roles().message_window().SetSpeakerName(engine_, speaker_name_, SetReadState(slot_index));
      return Flow::kNext;
    }
    case kSpeakerName:
      speaker_name_ = engine_.roles().story().SubstituteNames(engine_, StringOperand(s, r.U16()));
      engine_.roles().message_window().SetSpeakerName(engine_, speaker_name_, SetReadState(slot_index));
      return Flow::kNext;
    case kJump: {
      uint8_t sub = r.U8();
      return Jump(StringOperand(s, r.U16()), sub);
    }
    case kCall: {
      std::string target = StringOperand(s, r.U16());
      if (call_depth_ >= kCallStackDepth) {
        Report(Sjis("ネストエラー: CALL が深すぎる"));
        return Flow::kNext;
      }
      if (StartScript(target, true)) engine_.roles().display().RestoreDefaultSpriteLayout(engine_);
      return Flow::kNext;
    }
    case kCall2:
      return Call2(StringOperand(s, r.U16()), record_end);
    case kGo:
      return Go(s, StringOperand(s, r.U16()));
    case kIf:
    case kLoop: {
      size_t pc = 0;
      bool truth = EvaluateExpression(ExpressionMode::kCondition, r.Take(r.remaining()), pc, vars, reporter);
      block_skip_ = truth ? 0 : 1;
      return Flow::kNext;
    }
    case kElse:
      block_skip_ = block_skip_ == 2 ? 0 : 1;
      return Flow::kNext;
    case kEnd:
      return Return();
    case kStop:
      sh.skip_mode = false;
      vars.S(SystemValue::kSkipMirror) = 0;
      return Flow::kEndStep;
    case kSleep:
      return Sleep(static_cast<int16_t>(r.U16()));
    case kUntil:
      return Until(r.U8());
    case kVsync:
      sh.step_counter1 = 0;
      sh.stop_after_step = true;
      return Flow::kEndStep;
    case kGame:
    case kSpecial:
      return Flow::kEndStep;
    case kGameInit:
      engine_.NewGameReset();
      vars.S(SystemValue::kNoSaveExists) = engine_.roles().saves().AllSaveFilesExist(engine_) ? 1 : 0;
      return Flow::kNext;
    case kGameClr:
      vars.SetE(999, true);
      engine_.roles().saves().WriteSystemData(engine_);
      engine_.ResetToGame();
      engine_.ReloadPersistentImages(false);
      return Flow::kEndStep;
    case kSeenFlag: {
      int mode = r.U8();
      std::string first = StringOperand(s, r.U16());
      std::string last = StringOperand(s, r.U16());
      engine_.roles().saves().SetSeenRange(engine_, mode != 0, first, last);
      return Flow::kNext;
    }
    case kMap:
      engine_.roles().extras().StartBattle(engine_, StringOperand(s, r.U16()));
      return Flow::kEndStep;
    case kSelTree:
      engine_.roles().extras().OpenSelectionTree(engine_, StringOperand(s, r.U16()));
      return Flow::kEndStep;
    case kRollMode: {
      int mode = r.U8();
      int x = static_cast<int16_t>(r.U16());
      int period = static_cast<int16_t>(r.U16());
      int spacing = r.U8();
      engine_.roles().sound().StopVoice(engine_);
      engine_.roles().extras().SetRollMode(engine_, mode, x, period, spacing == 0 ? 40 : spacing);
      return Flow::kNext;
    }
    case kExitGame:
      engine_.roles().saves().WriteSystemData(engine_);
      engine_.roles().system_screens().OpenConfirmation(engine_, ConfirmKind::Exit);
      return Flow::kEndStep;
    case kReadFlag: {
      int mode = r.U8();
      int64_t from = r.I32();
      int64_t to = r.I32();
      for (int64_t g = std::max<int64_t>(from, 0); g <= to && g < static_cast<int64_t>(kReadMarkBits); ++g) SetRead(g, mode != 0);
      engine_.roles().saves().WriteSystemData(engine_);
      return Flow::kNext;
    }
    case kSelect:
    case kClickMap:
    case kSwitch:
    case kCjmp:
      return ChoiceHeader(s, opcode, r);
    case kFlagSet:
      return FlagSet(r);
    case kFlagSet2:
      return FlagSet2(r);
    case kDbgMode:
      engine_.debug_settings()[17] = r.U8();
      return Flow::kNext;
    case kWatch: {
      // ON and OFF switch the watch display; slot n shows a variable. Slot 32 lands on the
      // break switch.
      auto& ds = engine_.debug_settings();
      int n = r.U8();
      if (n == 0xFF || n == 0xFE) {
        ds[38] = n == 0xFF ? 1 : 0;
      } else {
        ds[static_cast<size_t>(18 + n)] = r.U16() + 1;
      }
      return Flow::kNext;
    }
    case kWeb: {
      std::string address = StringOperand(s, r.U16());
      if (sh.screen_mode == 1) engine_.roles().system_screens().SetScreenMode(engine_, 0);
      if (!address.empty() && !engine_.kit().OpenUrl(address)) Report(Sjis("WEB: 開けないアドレス ") + address);
      return Flow::kEndStep;
    }
    default: {
      if (!command_handler_) return Flow::kNext;
      Step step = command_handler_(engine_, opcode, ByteSpan(r.Take(r.remaining())));
      return step == Step::kEndsStep ? Flow::kEndStep : Flow::kNext;
    }
  }
}

Interpreter::Flow Interpreter::ChoiceHeader(ScriptSlot& s, uint8_t opcode, ByteReader& r) {
  ShellState& sh = engine_.shell();
  Variables& vars = engine_.vars();
  if (block_depth_ >= kBlockDepthLimit) {
    Report(Sjis("ブロックネストエラー。停止します。"));
    sh.engine_mode = EngineMode::Halted;
    return Flow::kEndStep;
  }
  ++block_depth_;
  MirrorDepths();
  int preset = 0;
  if (opcode == kSelect || opcode == kCjmp) {
    uint16_t operand = r.U16();
    if (operand != 0xFFFF) preset = vars.Read(operand, engine_.reporter()) + (opcode == kCjmp ? 1 : 0);
  } else if (opcode == kClickMap) {
    r.U16();
  }
  const int count = r.U8();
  std::vector<uint16_t> offsets;
  for (int i = 0; i <= count && r.ok(); ++i) offsets.push_back(r.U16());
  if (!r.ok() || offsets.size() != static_cast<size_t>(count) + 1) return Flow::kNext;
  choice_end_[static_cast<size_t>(block_depth_ - 1)] = offsets.back();

  const Bytes& code = s.image.code;
  choices_.clear();
  for (int i = 0; i < count; ++i) {
    size_t at = offsets[static_cast<size_t>(i)];
    if (at + 6 >= code.size()) continue;
    std::string text = StringOperand(s, LoadU16(&code[at + 4]));
    size_t pc = at + 6;
    bool pass = code[pc] == 0xFF ? (++pc, true)
                                 : EvaluateExpression(ExpressionMode::kCondition, ByteSpan(code), pc, vars, engine_.reporter());
    if (pass) choices_.push_back({text, static_cast<uint32_t>(pc)});
  }
  if (preset > 0 && preset <= count) {
    size_t at = offsets[static_cast<size_t>(preset - 1)];
    if (at + 3 <= code.size()) s.pc = static_cast<uint32_t>(at + 3 + code[at + 2]);
    return Flow::kContinueNow;
  }
  if (opcode == kSwitch) {
    s.pc = choices_.empty() ? offsets.back() : choices_.front().target;
    return Flow::kContinueNow;
  }
  // A list or a map for the player; the headless autoplay takes the first option.
  if (engine_.options().autoplay && !choices_.empty()) {
    s.pc = choices_.front().target;
    return Flow::kContinueNow;
  }
  s.pc = static_cast<uint32_t>(vars.S(SystemValue::kRecordOffset));
  --block_depth_;
  MirrorDepths();
  sh.engine_mode = opcode == kClickMap ? EngineMode::ClickMap : EngineMode::Choice;
  sh.step_counter1 = 0;
  sh.stop_after_step = true;
  engine_.roles().choices().OpenChoices(engine_);
  return Flow::kEndStep;
}

void Interpreter::SetAutoCountdown(int count) {
  ShellState& sh = engine_.shell();
  if (!sh.auto_mode) return;
  sh.auto_countdown = (count / 15 + 5) * (sh.auto_level + 1);
}

Interpreter::Flow Interpreter::Jump(std::string_view target, uint8_t sub) {
  if (sub == 0) engine_.ReloadPersistentImages(false);
  if (engine_.vars().S(SystemValue::kGameContext) == 2) {
    engine_.roles().saves().EndReplay(engine_);
    return Flow::kEndStep;
  }
  call_depth_ = 0;
  MirrorDepths();
  if (StartScript(target, false)) engine_.roles().display().RestoreDefaultSpriteLayout(engine_);
  return Flow::kNext;
}

Interpreter::Flow Interpreter::Return() {
  ShellState& sh = engine_.shell();
  if (call2_) {
    call2_ = false;
    call2_name_.clear();
    MirrorDepths();
    return Flow::kContinueNow;
  }
  if (call_depth_ == 1 && engine_.vars().S(SystemValue::kGameContext) == 2) {
    engine_.roles().saves().EndReplay(engine_);
    return Flow::kEndStep;
  }
  engine_.roles().saves().ClearThumbnailName(engine_);
  if (call_depth_ == 0) {
    Report(Sjis("ネストエラーでリターンできない"));
    sh.engine_mode = EngineMode::Halted;
    return Flow::kNext;
  }
  const CallFrame frame = call_stack_[static_cast<size_t>(call_depth_ - 1)];
  --call_depth_;
  block_depth_ = frame.block_depth;
  MirrorDepths();
  if (LoadScriptIntoSlot(frame.script, 0)) slots_[0].pc = frame.return_pc;
  return Flow::kEndStep;
}

Interpreter::Flow Interpreter::Call2(std::string_view target, uint32_t resume_pc) {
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
    return Flow::kNext;
  }
  ScriptSlot& s1 = slots_[1];
  if (!label.empty()) {
    std::string upper = SjisUpper(label);
    auto it = std::find(s1.image.label_names.begin(), s1.image.label_names.end(), upper);
    if (it != s1.image.label_names.end() && static_cast<size_t>(it - s1.image.label_names.begin()) < s1.image.label_offsets.size()) {
      s1.pc = s1.image.label_offsets[static_cast<size_t>(it - s1.image.label_names.begin())];
    } else {
      Report(Sjis("ラベル:") + upper);
    }
  }
  call2_ = true;
  MirrorDepths();
  return Flow::kContinueNow;
}

Interpreter::Flow Interpreter::Go(ScriptSlot& s, std::string_view label) {
  std::string upper = SjisUpper(label);
  const auto& names = s.image.label_names;
  auto it = std::find(names.begin(), names.end(), upper);
  size_t index = static_cast<size_t>(it - names.begin());
  if (it == names.end() || index >= s.image.label_offsets.size()) {
    Report(Sjis("ラベル:") + upper);
    return Flow::kNext;
  }
  s.pc = s.image.label_offsets[index];
  block_depth_ = call_depth_ > 0 ? call_stack_[static_cast<size_t>(call_depth_ - 1)].block_depth : 0;
  MirrorDepths();
  return Flow::kNext;
}

Interpreter::Flow Interpreter::Sleep(int ms) {
  ShellState& sh = engine_.shell();
  Variables& v = engine_.vars();
  const bool skipping = sh.skip_mode || v.G(GlobalValue::kShortEffectsWhileSkipping) != 0;
  if (!skipping || v.S(SystemValue::kWaitsWhileSkipping) != 0) sh.timed_wait = ms;
  if (sh.engine_mode == EngineMode::ScrollRoll) engine_.roles().extras().HoldRoll(engine_, ms);
  return Flow::kEndStep;
}

Interpreter::Flow Interpreter::Until(int kind) {
  ShellState& sh = engine_.shell();
  if (sh.skip_mode) return Flow::kNext;
  SoundRole& sound = engine_.roles().sound();
  bool voice = sound.VoicePlaying(engine_);
  bool effect = sound.EffectPlaying(engine_);
  if (kind == 1 && voice) sh.wait_state = WaitState::VoiceWait;
  if (kind == 2 && effect) sh.wait_state = WaitState::EffectWait;
  if (kind != 1 && kind != 2 && (voice || effect)) sh.wait_state = WaitState::VoiceAndEffectWait;
  return Flow::kEndStep;
}

Interpreter::Flow Interpreter::FlagSet(ByteReader& r) {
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
  if (bank <= 1) engine_.roles().saves().WriteSystemData(engine_);
  return Flow::kNext;
}

Interpreter::Flow Interpreter::FlagSet2(ByteReader& r) {
  Variables& v = engine_.vars();
  int bank = r.U8();
  int count = r.U8();
  int from = static_cast<int16_t>(r.U16());
  for (int k = 0; k < count && r.remaining() >= 2; ++k) {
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
  if (bank == 0) engine_.roles().saves().WriteSystemData(engine_);
  return Flow::kNext;
}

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
    call_stack_[static_cast<size_t>(call_depth_)] = {slots_[0].name, slots_[0].pc, block_depth_};
    ++call_depth_;
  } else {
    block_depth_ = 0;
    call_depth_ = 0;
  }
  auto [script, label] = SplitAtColon(upper);
  if (!LoadScriptIntoSlot(script, 0)) {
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
    const auto& names = s.image.label_names;
    auto it = std::find(names.begin(), names.end(), label);
    size_t index = static_cast<size_t>(it - names.begin());
    if (it != names.end() && index < s.image.label_offsets.size()) {
      s.pc = s.image.label_offsets[index];
    } else {
      // A label the script lacks starts the script at its beginning.
      Report(Sjis("ラベル:") + label);
    }
  }
  engine_.shell().wait_state = WaitState::Running;
  return true;
}

bool Interpreter::LoadScriptIntoSlot(std::string_view name, int slot) {
  const std::string upper = SjisUpper(name);
  auto loaded = engine_.LoadScriptEntry(upper);
  if (!loaded) {
    Report(Sjis("スクリプト") + upper + Sjis("がない"));
    return false;
  }
  ScriptSlot& s = slots_[static_cast<size_t>(slot)];
  s.image = std::move(loaded->image);
  s.pc = 0;
  s.name = upper;
  if (slot == 0) {
    s.line_base = static_cast<int32_t>(loaded->line_base);
    std::string path;
    for (int i = 0; i < call_depth_; ++i) path += call_stack_[static_cast<size_t>(i)].script + Sjis("→");
    engine_.DebugLog(4, path + std::string(name));
  }
  return true;
}

int32_t Interpreter::SetReadState(int slot_index) {
  Variables& v = engine_.vars();
  ShellState& sh = engine_.shell();
  const ScriptSlot& s = slots_[static_cast<size_t>(slot_index)];
  int32_t colour = v.S(SystemValue::kTextColour);
  const int64_t g = static_cast<int64_t>(s.line) + s.line_base;
  if (v.S(SystemValue::kMarkFirst) != 0) SetRead(g, true);
  if (sh.skip_held) {
    v.S(SystemValue::kLineRead) = 0;
    if (IsRead(g)) return v.G(GlobalValue::kShowReadColour) != 0 ? v.S(SystemValue::kReadColour) : v.S(SystemValue::kTextColour);
    SetRead(g, true);
    return v.S(SystemValue::kTextColour);
  }
  if (s.line_base < 0) {
    v.S(SystemValue::kLineRead) = 1;
    return colour;
  }
  if (IsRead(g)) {
    if (v.G(GlobalValue::kShowReadColour) != 0) colour = v.S(SystemValue::kReadColour);
    v.S(SystemValue::kLineRead) = 1;
    if (v.G(GlobalValue::kSkipFollowsReadMarks) == 1) {
      sh.skip_mode = engine_.roles().message_window().SkipToggle(engine_);
      v.S(SystemValue::kSkipMirror) = sh.skip_mode ? 1 : 0;
    }
  } else {
    v.S(SystemValue::kLineRead) = 0;
    if (v.G(GlobalValue::kSkipFollowsReadMarks) < 2) {
      sh.skip_mode = false;
      v.S(SystemValue::kSkipMirror) = 0;
    }
  }
  if (v.S(SystemValue::kLineRead) != previous_read_state_) {
    if (previous_read_state_ >= 0) engine_.roles().message_window().Refresh(engine_);
    previous_read_state_ = v.S(SystemValue::kLineRead);
  }
  SetRead(g, true);
  return colour;
}

}  // namespace tsu
