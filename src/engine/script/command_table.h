// The command table: every statement of the compiled script language with its opcode, the
// keyword and operand encoding the compiler reads and the family that runs it, and the
// per-engine registry of the handlers each family registers for its rows.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "engine/core/step.h"

namespace tsu {

class EngineContext;

// The opcodes: the first byte of a record's payload.
enum class Op : uint8_t {
  // Written by the line compiler for the lines that are not commands.
  kNothing = 0x00,
  kMessage = 0x01,
  kRemark = 0x02,
  kBlank = 0x03,
  kPageWait = 0x04,
  kClickWait = 0x05,
  kStatement = 0x06,
  kLabel = 0x07,
  kBlockOpen = 0x08,
  kBlockClose = 0x09,
  kOption = 0x0A,
  kPlayerName = 0x0C,
  kSpeakerName = 0x0D,
  kNoKeyword = 0x0E,  // a command line whose keyword is unknown
  // Commands.
  kBg = 0x10,
  kBgKeep = 0x11,
  kSpr = 0x12,
  kClrs = 0x13,
  kCv = 0x14,
  kSe = 0x15,
  kSeLoop = 0x16,
  kSeOff = 0x17,
  kXFade = 0x18,
  kMusic = 0x19,
  kJump = 0x1A,
  kCall = 0x1B,
  kGo = 0x1C,
  kIf = 0x1D,
  kElse = 0x1E,
  kEnd = 0x1F,
  kStop = 0x20,
  kSelect = 0x21,
  kClickMap = 0x22,
  kShake = 0x23,
  kWinOpen = 0x24,
  kWinClose = 0x25,
  kSleep = 0x26,
  kUntil = 0x27,
  kGameInit = 0x28,
  kLoop = 0x29,
  kSwitch = 0x2A,
  kBring = 0x2B,
  kTitle = 0x2C,
  kSaveCtrl = 0x2D,
  kMask = 0x2E,
  kMap = 0x2F,
  kDbgMode = 0x30,
  kGameClr = 0x31,
  kExitGame = 0x32,
  kLoad = 0x33,
  kCjmp = 0x34,
  kSetName = 0x35,
  kConfig = 0x36,
  kViewer = 0x37,
  kOvr = 0x38,
  kWatch = 0x39,
  kObjSet = 0x3B,
  kObjDel = 0x3C,
  kObjSlide = 0x3D,
  kAnim = 0x41,
  kMaintenance = 0x42,
  kBreak = 0x43,
  kMakeMask = 0x44,
  kTwSet = 0x45,
  kWeb = 0x46,
  kFace = 0x47,
  kVsync = 0x48,
  kObj = 0x49,
  kSpecial = 0x4A,
  kScroll = 0x4B,
  kRollMode = 0x4C,
  kGraEntry = 0x4D,
  kGame = 0x4E,
  kUpdate = 0x4F,
  kInSpr = 0x50,
  kOutSpr = 0x51,
  kMovSpr = 0x52,
  kClick = 0x53,
  kCls = 0x54,
  kPosSpr = 0x55,
  kMFade = 0x56,
  kChar = 0x57,
  kDelChar = 0x58,
  kMemClr = 0x59,
  kMulti = 0x5A,
  kChgTw = 0x5B,
  kTwMode = 0x5C,
  kTransSpr = 0x5D,
  kZoomSpr = 0x5E,
  kDict = 0x5F,
  kSaveThumb = 0x60,
  kLpSeFo = 0x61,
  kBgZoom = 0x63,
  kLpSeFi = 0x64,
  kLpSeXf = 0x65,
  kReadFlag = 0x66,
  kSeenFlag = 0x67,
  kSetSpr = 0x68,
  kBgAnim = 0x69,
  kBgCv = 0x6A,
  kExitKaiso = 0x6B,
  kCall2 = 0x6C,
  kManpu = 0x6D,
  kSelTree = 0x6E,
  kFlagSet = 0x6F,
  kFlagSet2 = 0x70,
  kFullOpen = 0x71,
};

constexpr uint8_t OpByte(Op op) { return static_cast<uint8_t>(op); }

// How the operands of a command are encoded after its opcode.
enum class OperandEncoding : uint8_t {
  kLine,          // written by the line compiler itself (the rows without a keyword)
  kChoiceHeader,  // SELECT, CLICKMAP, SWITCH, CJMP: the line compiler writes the header
  kNone,
  kBackground,      // TransitionByte (field 1), string (field 0); the name is required
  kSprites,         // TransitionByte, count, strings
  kTransition,      // TransitionByte (field 0, empty 1)
  kTransitionZero,  // TransitionByte (field 0, empty 0)
  kText,            // string of the whole operand
  kTextField,       // string of field 0
  kTextByte,        // string, byte
  kTextWord,        // string, word
  kTextWordByte,    // string, word, byte
  kSubText,         // sub-byte, string of the whole operand
  kByte,
  kByteNegFF,  // byte, a negative number giving 255
  kWord,
  kWordByte,
  kWordText,
  kByteWordWord,
  kByteWordWordWord,
  kByteByte,
  kByteTextWordWord,
  kByteTextWordWordByte,
  kByteTextText,
  kByteDwordDword,
  kSubByteFourWords,  // sub-byte, byte slot, four words
  kFourWords,
  kTransitionText,  // TransitionByte (field 1, empty 1), string (field 0)
  kIf,
  kLoop,
  kUntil,
  kBring,
  kWatch,
  kObjectFields,
  kScroll,
  kRollMode,
  kWeb,
  kChangeWindow,
  kSetSprites,
  kBackgroundMovie,
  kFlagSet,
  kFlagSet2,
};

// The subsystem a row belongs to: the one that registers its handler.
enum class CommandFamily : uint8_t {
  kScript,   // the interpreter: flow, variables, waits, the story's own statements
  kDisplay,  // graphics: layers, transitions, screen effects
  kText,     // the message window
  kSound,
  kSave,
  kScreens,  // system screens, the viewer and the gallery
};

struct CommandRow {
  std::string_view keyword;  // as matched (a trailing space is part of it); empty for kLine
  Op opcode;
  uint8_t sub;  // for the commands that carry a sub-byte
  OperandEncoding encoding;
  CommandFamily family;
};

// Every row: first the statements of the other line kinds, then the choice headers, then
// the commands.
std::span<const CommandRow> CommandRows();
// The choice headers (SELECT, CLICKMAP, SWITCH, CJMP), matched on the line as written
// before any other keyword.
std::span<const CommandRow> ChoiceHeaderRows();
// The other commands in matching order: the first row whose keyword begins the command
// line wins, so a keyword that begins another comes after it.
std::span<const CommandRow> CommandKeywordRows();

// The first row of an opcode (the one reports name), or null for a byte no row has.
const CommandRow* FindCommandRow(uint8_t opcode);

// A row's name in reports: its keyword without the trailing space.
std::string_view CommandName(const CommandRow& row);

// The type of one operand as a record stores it.
enum class OperandType : uint8_t {
  kByte,
  kWord,        // 16 bits, a number
  kDword,       // 32 bits, a number
  kText,        // 16 bits, an index into the script's strings (0xFFFF: none)
  kExpression,  // compiled expression tokens up to the record's end
};

// The operand types a record holds by its row's layout, and how far a handler has read
// them; the first read that disagrees is kept.
struct OperandCheck {
  std::vector<OperandType> types;
  size_t next = 0;
  std::string problem;
  void Read(OperandType type);
};

// The typed reader a handler reads its operands with, in the order of its row's layout.
// With a check attached (debug builds, the typed-operand test) every read is held to the
// layout.
class OperandReader {
 public:
  OperandReader(ByteSpan bytes, const std::vector<std::string>& strings) : reader_(bytes), strings_(&strings) {}

  uint8_t U8() {
    Expect(OperandType::kByte);
    return reader_.U8();
  }
  uint16_t U16() {
    Expect(OperandType::kWord);
    return reader_.U16();
  }
  int16_t I16() {
    Expect(OperandType::kWord);
    return static_cast<int16_t>(reader_.U16());
  }
  int32_t I32() {
    Expect(OperandType::kDword);
    return reader_.I32();
  }
  // A string operand of the running script; empty for 0xFFFF and indexes past its list.
  std::string Text() {
    Expect(OperandType::kText);
    const uint16_t index = reader_.U16();
    return index < strings_->size() ? (*strings_)[index] : std::string();
  }
  // The compiled expression that ends the record.
  ByteSpan Expression() {
    Expect(OperandType::kExpression);
    return reader_.Take(reader_.remaining());
  }
  // The command does not use its operands.
  void Skip() { skipped_ = true; }

  size_t remaining() const { return reader_.remaining(); }
  bool ok() const { return reader_.ok(); }
  ByteSpan bytes() const { return reader_.data(); }
  bool skipped() const { return skipped_; }
  void set_check(OperandCheck* check) { check_ = check; }

 private:
  void Expect(OperandType type) {
    if (check_ != nullptr) [[unlikely]]
      check_->Read(type);
  }

  ByteReader reader_;
  const std::vector<std::string>* strings_;
  OperandCheck* check_ = nullptr;
  bool skipped_ = false;
};

// What a handler gets: the opcode and a reader over the operands after it.
struct CommandArgs {
  Op opcode;
  OperandReader operands;
};

// kNext: on with the next record; kEndsStep: the step ends here; kRunOn: the command moved
// the script on by itself (a jump into a branch, a sub-script's start or end) and the next
// record runs at once, without the checks that close an ordinary record.
using CommandFunction = Step (*)(EngineContext&, CommandArgs&);
// A handler that belongs to an object (the interpreter's), called with that object.
using CommandMethod = Step (*)(void* owner, EngineContext&, CommandArgs&);

// The handlers of one engine, by opcode; each subsystem registers those of its rows. A
// table of plain function pointers: a record costs one indirect call.
class CommandHandlers {
 public:
  CommandHandlers() = default;
  // The table points into itself.
  CommandHandlers(const CommandHandlers&) = delete;
  CommandHandlers& operator=(const CommandHandlers&) = delete;

  // A null function removes the opcode's handler.
  void Register(Op opcode, CommandFunction function);
  void Register(Op opcode, CommandMethod method, void* owner);
  bool Has(uint8_t opcode) const { return handlers_[opcode].run != nullptr; }

  // Runs the handler of `opcode`. A row without one reports itself on the error log the
  // first time it runs in this engine, then does nothing; a byte no row has does nothing.
  Step Run(EngineContext& engine, CommandArgs& args) {
    const Handler& handler = handlers_[OpByte(args.opcode)];
    if (check_operands_) [[unlikely]]
      return RunChecked(engine, handler, args);
    if (handler.run == nullptr) [[unlikely]]
      return Unhandled(engine, OpByte(args.opcode));
    return handler.run(handler.owner, engine, args);
  }

  // Holds every handler's reads to its row's operand layout: a handler that reads past its
  // operands, reads one as another type or leaves some unread is reported on the error log
  // once per command and engine. On in debug builds.
  void set_check_operands(bool on) { check_operands_ = on; }
  // The records run under the check so far.
  size_t checked_records() const { return checked_records_; }

 private:
  struct Handler {
    CommandMethod run = nullptr;
    void* owner = nullptr;
  };
  Step Unhandled(EngineContext& engine, uint8_t opcode);
  Step RunChecked(EngineContext& engine, const Handler& handler, CommandArgs& args);

  std::array<Handler, 256> handlers_{};
  std::array<CommandFunction, 256> functions_{};  // the owners of the plain functions' entries
  std::bitset<256> reported_;
  std::bitset<256> operands_reported_;
#ifdef NDEBUG
  bool check_operands_ = false;
#else
  bool check_operands_ = true;
#endif
  size_t checked_records_ = 0;
};

}  // namespace tsu
