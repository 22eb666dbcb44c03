// The rows of the command table and the per-engine handler registry.
#include "engine/script/command_table.h"

#include <cstdio>

#include "base/sjis.h"
#include "engine/core/context.h"
#include "engine/script/error_reporter.h"

namespace tsu {

namespace {

using E = OperandEncoding;
using F = CommandFamily;

// The order of the command rows matters, since a line goes to the first row whose keyword begins
// it. GAMEINIT and GAMECLR stand before GAME, which would otherwise take both of them. A trailing
// space also keeps keywords apart: "BG " does not begin "BGKEEP ", and "CALL " does not begin
// "CALL2 ". Rows may share an opcode, either as plain synonyms (BG and GRA, END and RETURN) or
// told apart by the sub-byte (JMP 0 and CHAIN 1; OBJ_IN 0, OBJ_OUT 1 and OBJ_MOV 2).
constexpr auto kRows = std::to_array<CommandRow>({
    // The statements of the lines that are not commands.
    {"", Op::kNothing, 0, E::kLine, F::kScript},
    {"", Op::kMessage, 0, E::kLine, F::kScript},
    {"", Op::kRemark, 0, E::kLine, F::kScript},
    {"", Op::kBlank, 0, E::kLine, F::kScript},
    {"", Op::kPageWait, 0, E::kLine, F::kScript},
    {"", Op::kClickWait, 0, E::kLine, F::kScript},
    {"", Op::kStatement, 0, E::kLine, F::kScript},
    {"", Op::kLabel, 0, E::kLine, F::kScript},
    {"", Op::kBlockOpen, 0, E::kLine, F::kScript},
    {"", Op::kBlockClose, 0, E::kLine, F::kScript},
    {"", Op::kOption, 0, E::kLine, F::kScript},
    {"", Op::kPlayerName, 0, E::kLine, F::kScript},
    {"", Op::kSpeakerName, 0, E::kLine, F::kScript},
    {"", Op::kNoKeyword, 0, E::kLine, F::kScript},
    // Choice headers: matched on the line as written, before the other keywords.
    {"SELECT", Op::kSelect, 0, E::kChoiceHeader, F::kScript},
    {"CLICKMAP", Op::kClickMap, 0, E::kChoiceHeader, F::kScript},
    {"SWITCH", Op::kSwitch, 0, E::kChoiceHeader, F::kScript},
    {"CJMP", Op::kCjmp, 0, E::kChoiceHeader, F::kScript},
    // Commands, in matching order.
    {"BG ", Op::kBg, 0, E::kBackground, F::kDisplay},
    {"GRA ", Op::kBg, 0, E::kBackground, F::kDisplay},
    {"BGKEEP ", Op::kBgKeep, 0, E::kBackground, F::kDisplay},
    {"SPR", Op::kSpr, 0, E::kSprites, F::kDisplay},
    {"CLRS", Op::kClrs, 0, E::kTransition, F::kDisplay},
    {"CLRB", Op::kClrs, 0, E::kTransition, F::kDisplay},
    {"CV ", Op::kCv, 0, E::kText, F::kSound},
    {"SE ", Op::kSe, 0, E::kTextField, F::kSound},
    {"SELOOP", Op::kSeLoop, 0, E::kTextByte, F::kSound},
    {"SEOFF", Op::kSeOff, 0, E::kByte, F::kSound},
    {"XFADE ", Op::kXFade, 0, E::kNone, F::kScript},
    {"MUSIC ", Op::kMusic, 0, E::kWord, F::kSound},
    {"JMP ", Op::kJump, 0, E::kSubText, F::kScript},
    {"CHAIN ", Op::kJump, 1, E::kSubText, F::kScript},
    {"CALL ", Op::kCall, 0, E::kText, F::kScript},
    {"GO ", Op::kGo, 0, E::kText, F::kScript},
    {"IF ", Op::kIf, 0, E::kIf, F::kScript},
    {"ELSE", Op::kElse, 0, E::kNone, F::kScript},
    {"END", Op::kEnd, 0, E::kNone, F::kScript},
    {"RETURN", Op::kEnd, 0, E::kNone, F::kScript},
    {"STOP", Op::kStop, 0, E::kNone, F::kScript},
    {"SHAKE ", Op::kShake, 0, E::kByteWordWord, F::kDisplay},
    {"WIN_OPEN", Op::kWinOpen, 0, E::kWord, F::kText},
    {"WIN_CLOSE", Op::kWinClose, 0, E::kWord, F::kText},
    {"SLEEP ", Op::kSleep, 0, E::kWord, F::kScript},
    {"UNTIL", Op::kUntil, 0, E::kUntil, F::kScript},
    {"GAMEINIT", Op::kGameInit, 0, E::kNone, F::kScript},
    {"LOOP", Op::kLoop, 0, E::kLoop, F::kScript},
    {"BRING ", Op::kBring, 0, E::kBring, F::kDisplay},
    {"TITLE ", Op::kTitle, 0, E::kText, F::kSave},
    {"SAVECTRL ", Op::kSaveCtrl, 0, E::kByte, F::kSave},
    {"MASK", Op::kMask, 0, E::kText, F::kDisplay},
    {"MAP", Op::kMap, 0, E::kText, F::kScript},
    {"DBG_MODE", Op::kDbgMode, 0, E::kByte, F::kScript},
    {"GAMECLR", Op::kGameClr, 0, E::kNone, F::kScript},
    {"EXITGAME", Op::kExitGame, 0, E::kNone, F::kScript},
    {"LOAD", Op::kLoad, 0, E::kByte, F::kSave},
    {"SETNAME", Op::kSetName, 0, E::kTextByte, F::kScreens},
    {"CONFIG", Op::kConfig, 0, E::kNone, F::kScreens},
    {"VIEWER ", Op::kViewer, 0, E::kByte, F::kScreens},
    {"OVR ", Op::kOvr, 0, E::kTransitionText, F::kDisplay},
    {"WATCH ", Op::kWatch, 0, E::kWatch, F::kScript},
    {"OBJ_SET ", Op::kObjSet, 0, E::kByteTextWordWordByte, F::kDisplay},
    {"OBJ_DEL ", Op::kObjDel, 0, E::kByteNegFF, F::kDisplay},
    {"OBJ_IN ", Op::kObjSlide, 0, E::kSubByteFourWords, F::kDisplay},
    {"OBJ_OUT ", Op::kObjSlide, 1, E::kSubByteFourWords, F::kDisplay},
    {"OBJ_MOV ", Op::kObjSlide, 2, E::kSubByteFourWords, F::kDisplay},
    {"ANIM ", Op::kAnim, 0, E::kTextByte, F::kDisplay},
    {"MAINTENANCE", Op::kMaintenance, 0, E::kByte, F::kDisplay},
    {"BREAK", Op::kBreak, 0, E::kNone, F::kScript},
    {"MAKE_MASK ", Op::kMakeMask, 0, E::kByte, F::kDisplay},
    {"TW_SET", Op::kTwSet, 0, E::kByte, F::kText},
    {"WEB ", Op::kWeb, 0, E::kWeb, F::kScript},
    {"FACE", Op::kFace, 0, E::kTransitionText, F::kDisplay},
    {"VSYNC", Op::kVsync, 0, E::kNone, F::kScript},
    {"OBJ ", Op::kObj, 0, E::kObjectFields, F::kDisplay},
    {"SPECIAL", Op::kSpecial, 0, E::kByte, F::kScript},
    {"SCROLL ", Op::kScroll, 0, E::kScroll, F::kDisplay},
    {"ROLLMODE ", Op::kRollMode, 0, E::kRollMode, F::kScript},
    {"GRA_ENTRY ", Op::kGraEntry, 0, E::kText, F::kScreens},
    {"GAME", Op::kGame, 0, E::kNone, F::kScript},
    {"UPDATE", Op::kUpdate, 0, E::kTransitionZero, F::kDisplay},
    {"IN_SPR ", Op::kInSpr, 0, E::kByteWordWordWord, F::kDisplay},
    {"OUT_SPR ", Op::kOutSpr, 0, E::kByteWordWordWord, F::kDisplay},
    {"MOV_SPR", Op::kMovSpr, 0, E::kByteWordWordWord, F::kDisplay},
    {"CLICK", Op::kClick, 0, E::kNone, F::kScript},
    {"CLS", Op::kCls, 0, E::kNone, F::kText},
    {"POS_SPR ", Op::kPosSpr, 0, E::kByteWordWordWord, F::kDisplay},
    {"MFADE", Op::kMFade, 0, E::kWordText, F::kDisplay},
    {"CHAR", Op::kChar, 0, E::kByteTextWordWord, F::kDisplay},
    {"DEL_CHAR", Op::kDelChar, 0, E::kByteNegFF, F::kDisplay},
    {"MEMCLR", Op::kMemClr, 0, E::kNone, F::kDisplay},
    {"MULTI ", Op::kMulti, 0, E::kText, F::kSound},
    {"CHG_TW ", Op::kChgTw, 0, E::kChangeWindow, F::kText},
    {"TW_MODE", Op::kTwMode, 0, E::kByte, F::kText},
    {"TRANS_SPR", Op::kTransSpr, 0, E::kByteByte, F::kDisplay},
    {"ZOOM_SPR", Op::kZoomSpr, 0, E::kByteWordWord, F::kDisplay},
    {"DICT", Op::kDict, 0, E::kWord, F::kScript},
    {"SAVE_THMB", Op::kSaveThumb, 0, E::kText, F::kSave},
    {"LPSEFO", Op::kLpSeFo, 0, E::kWordByte, F::kSound},
    {"BGZOOM", Op::kBgZoom, 0, E::kFourWords, F::kDisplay},
    {"LPSEFI", Op::kLpSeFi, 0, E::kTextWordByte, F::kSound},
    {"LPSEXF", Op::kLpSeXf, 0, E::kTextWord, F::kSound},
    {"READFLAG", Op::kReadFlag, 0, E::kByteDwordDword, F::kScript},
    {"SEENFLAG", Op::kSeenFlag, 0, E::kByteTextText, F::kScript},
    {"SET_SPR", Op::kSetSpr, 0, E::kSetSprites, F::kDisplay},
    {"BG_ANIM", Op::kBgAnim, 0, E::kBackgroundMovie, F::kDisplay},
    {"BGCV", Op::kBgCv, 0, E::kText, F::kSound},
    {"EXIT_KAISO", Op::kExitKaiso, 0, E::kNone, F::kScreens},
    {"CALL2 ", Op::kCall2, 0, E::kText, F::kScript},
    {"MANPU ", Op::kManpu, 0, E::kTextByte, F::kDisplay},
    {"SELTREE", Op::kSelTree, 0, E::kText, F::kScript},
    {"FLAGSET ", Op::kFlagSet, 0, E::kFlagSet, F::kScript},
    {"FLAGSET2 ", Op::kFlagSet2, 0, E::kFlagSet2, F::kScript},
    {"FULLOPEN", Op::kFullOpen, 0, E::kNone, F::kScreens},
});

// The three parts of the table.
constexpr size_t kChoiceHeadersAt = 14, kChoiceHeaderCount = 4, kCommandsAt = kChoiceHeadersAt + kChoiceHeaderCount;
// The accessors below cut the table by these fixed positions, so the build stops when a row stands
// in the wrong part. Rows 0 to 13 must be kLine, rows 14 to 17 kChoiceHeader, and from row 18 on
// neither may occur. A new line statement therefore needs kChoiceHeadersAt raised with it, and a
// new choice header needs kChoiceHeaderCount raised.
static_assert([] {
  for (size_t i = 0; i < kRows.size(); ++i) {
    const bool line = i < kChoiceHeadersAt, header = i >= kChoiceHeadersAt && i < kCommandsAt;
    if (line != (kRows[i].encoding == E::kLine) || header != (kRows[i].encoding == E::kChoiceHeader)) return false;
  }
  return true;
}());

// The first row of each opcode, by opcode byte.
constexpr std::array<int16_t, 256> kFirstRow = [] {
  // Starts at -1 rather than 0, because 0 is a real row index, that of kNothing.
  std::array<int16_t, 256> first{};
  first.fill(-1);
  for (size_t i = 0; i < kRows.size(); ++i) {
    int16_t& slot = first[OpByte(kRows[i].opcode)];
    // Only the first row of an opcode is kept, so a synonym is reported under the earlier keyword:
    // kBg maps to row 18, and a GRA line is named BG.
    if (slot < 0) slot = static_cast<int16_t>(i);
  }
  return first;
}();

}  // namespace

// The three views look into a constant array that lives as long as the program, so callers may
// keep pointers to its rows, as the keyword matcher does.
std::span<const CommandRow> CommandRows() { return kRows; }
std::span<const CommandRow> ChoiceHeaderRows() {
  return std::span(kRows).subspan(kChoiceHeadersAt, kChoiceHeaderCount);
}
// Each row from here on needs a keyword of at least one character, because MatchCommandKeyword
// reads its first letter without a check. The assertion above tests the encodings, not the
// keywords.
std::span<const CommandRow> CommandKeywordRows() { return std::span(kRows).subspan(kCommandsAt); }

// A byte can't index past the 256 entries, so any opcode read from a record may be passed in.
const CommandRow* FindCommandRow(uint8_t opcode) {
  int16_t at = kFirstRow[opcode];
  return at < 0 ? nullptr : &kRows[static_cast<size_t>(at)];
}

// Trims a view of the keyword and copies nothing: "BG " gives "BG". The rows of the line
// statements have no keyword and give an empty name, which Unhandled replaces with the opcode
// number.
std::string_view CommandName(const CommandRow& row) {
  std::string_view name = row.keyword;
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

// Both overloads write the same handler slot, so the last registration for an opcode wins. A plain
// function is put behind the same calling form as an object's method, which lets Run make one kind
// of call for both.
void CommandHandlers::Register(Op opcode, CommandFunction function) {
  const uint8_t at = OpByte(opcode);
  functions_[at] = function;
  // With the entry emptied, Has answers false and Run goes to Unhandled for this opcode.
  if (function == nullptr) {
    handlers_[at] = {};
    return;
  }
  // The owner handed to this adapter is the address of the function's slot in functions_, not the
  // function itself, since a function pointer does not portably convert to void*. The lambda
  // captures nothing and so converts to a plain CommandMethod.
  constexpr CommandMethod kCallFunction = [](void* entry, EngineContext& engine, CommandArgs& args) {
    return (*static_cast<CommandFunction*>(entry))(engine, args);
  };
  // This address inside the object is the reason the table can't be copied: a copy's entries would
  // still point into the first table.
  handlers_[at] = {kCallFunction, &functions_[at]};
}

// The owner is kept as a bare pointer, so it must live as long as commands may run, or its entry
// must be replaced first. A slot in functions_ filled earlier for the opcode stays as it was, but
// the new entry no longer reads it.
void CommandHandlers::Register(Op opcode, CommandMethod method, void* owner) {
  handlers_[OpByte(opcode)] = {method, owner};
}

// A missing handler never halts the script: every path returns kNext, and the report is the only
// effect.
Step CommandHandlers::Unhandled(EngineContext& engine, uint8_t opcode) {
  const CommandRow* row = FindCommandRow(opcode);
  // The mark is kept by opcode, not by keyword, so commands that share one, such as OBJ_IN and
  // OBJ_OUT, give a single report between them. A byte without a row is left unmarked and
  // unreported.
  if (row == nullptr || reported_[opcode]) return Step::kNext;
  reported_[opcode] = true;
  std::string name(CommandName(*row));
  // A line statement has no keyword to show, so its opcode stands in: kMessage appears as 0x01.
  // The four characters and the closing zero fit the buffer for every byte value.
  if (name.empty()) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", opcode);
    name = hex;
  }
  engine.reporter().Report(ErrorKind::kRuntime, Sjis("未実装の命令: ") + name);
  return Step::kNext;
}

}  // namespace tsu
