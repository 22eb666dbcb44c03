// The operand layouts of the command table's rows, and the typed-operand check of the
// handlers.
#include "engine/script/operand_layout.h"

#include <initializer_list>

#include "engine/core/context.h"
#include "engine/script/error_reporter.h"

namespace tsu {

namespace {

using E = OperandEncoding;
using S = OperandSource;
using T = OperandType;

// In these helpers `field` counts the comma fields of the operand text from 0, while the order in
// which a layout lists its slots is the order the operands are stored in. The two may differ.
constexpr OperandSlot Byte(int8_t field, S source = S::kField) { return {T::kByte, source, field}; }
constexpr OperandSlot Word(int8_t field, S source = S::kField) { return {T::kWord, source, field}; }
constexpr OperandSlot Dword(int8_t field) { return {T::kDword, S::kField, field}; }
constexpr OperandSlot Text(int8_t field, S source = S::kField) { return {T::kText, source, field}; }
constexpr OperandSlot Whole() { return {T::kText, S::kWhole, 0}; }
constexpr OperandSlot Transition(int8_t field) { return {T::kByte, S::kTransition, field}; }
constexpr OperandSlot Sub() { return {T::kByte, S::kSub, 0}; }
// The type is all the layout knows here, and a single such slot makes Tabled() false for the row.
constexpr OperandSlot Own(T type) { return {type, S::kWritten, 0}; }

// Slots are appended in list order, and that position is what `list_count` and `stop_at` refer to.
// The array has room for 11.
constexpr OperandLayout L(std::initializer_list<OperandSlot> slots) {
  OperandLayout layout;
  for (const OperandSlot& slot : slots) layout.slots[layout.count++] = slot;
  return layout;
}
// The slots, then a list as long as the value of slot `count_at` (plus `extra`).
constexpr OperandLayout Listed(std::initializer_list<OperandSlot> slots, int8_t count_at, T item, int8_t extra = 0) {
  // `count_at` is a position among `slots`, not a field number, and that slot must come before the
  // list so its value is known when the list is reached.
  OperandLayout layout = L(slots);
  layout.list_count = count_at;
  layout.item = item;
  layout.list_extra = extra;
  return layout;
}

// One text and ten words make 11 slots, exactly kMaxSlots.
constexpr OperandLayout ChangeWindowLayout() {
  OperandLayout layout = L({Text(0)});
  for (int8_t k = 1; k <= 10; ++k) layout.slots[layout.count++] = Word(k);
  return layout;
}

// The lines without a keyword and the choice headers, by opcode.
OperandLayout LineLayout(Op opcode) {
  // Opcodes that fall to the default get an empty layout, so any operand byte they carry counts as
  // extra.
  switch (opcode) {
    case Op::kMessage:
    case Op::kRemark:
    case Op::kSpeakerName:
    case Op::kNoKeyword:
      return L({Own(T::kText)});
    case Op::kStatement:
      return L({Own(T::kExpression)});
    case Op::kLabel:
    case Op::kPlayerName:
      return L({Own(T::kByte)});
    case Op::kBlockOpen:
    case Op::kBlockClose:
      return L({Own(T::kByte), Own(T::kWord)});
    case Op::kOption:
      return L({Own(T::kText), Own(T::kExpression)});
    // A header, the option count, and an offset per option and the block's end.
    case Op::kSelect:
    case Op::kCjmp:
      // With 3 options the list has 3 + 1 = 4 words, so the operands take 2 + 1 + 8 = 11 bytes.
      return Listed({Own(T::kWord), Own(T::kByte)}, 1, T::kWord, 1);
    case Op::kClickMap:
      return Listed({Own(T::kText), Own(T::kByte)}, 1, T::kWord, 1);
    case Op::kSwitch:
      // The count is the very first byte here, hence slot 0 instead of 1.
      return Listed({Own(T::kByte)}, 0, T::kWord, 1);
    default:
      return {};
  }
}

// Line and choice-header rows get an empty layout because LayoutOf sends them to LineLayout by
// opcode instead.
OperandLayout EncodingLayout(E encoding) {
  switch (encoding) {
    case E::kLine:
    case E::kChoiceHeader:
    case E::kNone:
      return {};
    case E::kBackground:
    case E::kTransitionText:
      // The transition byte is stored ahead of the text although it is written after it, as field
      // 1.
      return L({Transition(1), Text(0)});
    case E::kSprites:
      return Listed({Own(T::kByte), Own(T::kByte)}, 1, T::kText);
    case E::kTransition:
      return L({Transition(0)});
    case E::kTransitionZero:
      return L({Byte(0, S::kTransitionZero)});
    case E::kText:
      return L({Whole()});
    case E::kTextField:
      return L({Text(0)});
    case E::kTextByte:
      return L({Text(0), Byte(1)});
    case E::kTextWord:
      return L({Text(0), Word(1)});
    case E::kTextWordByte:
      return L({Text(0), Word(1), Byte(2)});
    case E::kSubText:
      return L({Sub(), Whole()});
    case E::kByte:
      return L({Byte(0)});
    case E::kByteNegFF:
      return L({Byte(0, S::kFieldNegFF)});
    case E::kWord:
      return L({Word(0)});
    case E::kWordByte:
      return L({Word(0), Byte(1)});
    case E::kWordText:
      return L({Word(0), Text(1)});
    case E::kByteWordWord:
      return L({Byte(0), Word(1), Word(2)});
    case E::kByteWordWordWord:
      return L({Byte(0), Word(1), Word(2), Word(3)});
    case E::kByteByte:
      return L({Byte(0), Byte(1)});
    case E::kByteTextWordWord:
      return L({Byte(0), Text(1), Word(2), Word(3)});
    case E::kByteTextWordWordByte:
      return L({Byte(0), Text(1), Word(2), Word(3), Byte(4)});
    case E::kByteTextText:
      return L({Byte(0), Text(1), Text(2)});
    case E::kByteDwordDword:
      return L({Byte(0), Dword(1), Dword(2)});
    case E::kSubByteFourWords:
      return L({Sub(), Byte(0), Word(1), Word(2), Word(3), Word(4)});
    case E::kFourWords:
      return L({Word(0), Word(1), Word(2), Word(3)});
    case E::kIf:
    case E::kLoop:
      return L({Own(T::kExpression)});
    case E::kUntil:
      return L({Own(T::kByte)});
    case E::kBring:
      return Listed({Own(T::kByte), Own(T::kByte)}, 1, T::kByte);
    case E::kWatch: {
      OperandLayout layout = L({Own(T::kByte), Own(T::kWord)});
      // A first byte of 0xFF or 0xFE ends the record, so the word is expected only after other
      // values.
      layout.stop_at = 0;
      layout.stops = {0xFF, 0xFE};
      return layout;
    }
    case E::kObjectFields:
      return Listed({Own(T::kByte)}, 0, T::kWord);
    case E::kScroll:
      return L({Text(0), Byte(1), Byte(2, S::kFieldOrOne)});
    case E::kRollMode:
      return L({Byte(0), Word(1), Word(2), Own(T::kByte)});
    case E::kWeb:
      return L({Text(0, S::kWholeAsWritten)});
    case E::kChangeWindow:
      return ChangeWindowLayout();
    case E::kSetSprites: {
      // A first byte of 3 ends the record before the count, so neither the count nor the list is
      // looked for. Both stops hold 3 because a second one left at its default 0 would also end
      // records that start with 0.
      OperandLayout layout = Listed({Own(T::kByte), Own(T::kByte)}, 1, T::kWord);
      layout.stop_at = 0;
      layout.stops = {3, 3};
      return layout;
    }
    case E::kBackgroundMovie:
      return L({Own(T::kText), Byte(1, S::kTransitionZero), Own(T::kByte)});
    case E::kFlagSet:
      return L({Byte(0, S::kBank), Word(1), Word(2), Word(3)});
    case E::kFlagSet2:
      // The count byte sits at position 1, between the bank and the first word, and does not
      // include that word. A count of 2 gives three words in all, 8 bytes with the bank and the
      // count.
      return Listed({Byte(0, S::kBank), Own(T::kByte), Word(1)}, 1, T::kWord);
  }
  return {};
}

// A text operand occupies two bytes in the record, the same as a word. An expression has no fixed
// size; its 0 is not used for reading, since OperandTypesOf gives it all the remaining bytes.
size_t OperandSize(T type) {
  switch (type) {
    case T::kByte:
      return 1;
    case T::kWord:
    case T::kText:
      return 2;
    case T::kDword:
      return 4;
    case T::kExpression:
      return 0;
  }
  return 0;
}

}  // namespace

OperandLayout LayoutOf(const CommandRow& row) {
  if (row.encoding == E::kLine || row.encoding == E::kChoiceHeader) return LineLayout(row.opcode);
  return EncodingLayout(row.encoding);
}

// Walks the layout over the actual bytes, because counts and stop values decide how many operands
// a record has. `values` grows in step with `out.types`, so a slot's position also finds its
// value.
OperandTypes OperandTypesOf(const OperandLayout& layout, ByteSpan operands) {
  OperandTypes out;
  ByteReader r(operands);
  std::vector<uint32_t> values;
  // Takes one operand of `type`; false when the bytes end first.
  auto take = [&](T type) {
    // An expression runs to the end of the record, so it has to be the last operand of its layout.
    // The 0 only keeps `values` aligned with the types.
    if (type == T::kExpression) {
      r.Take(r.remaining());
      out.types.push_back(type);
      values.push_back(0);
      return true;
    }
    // The size is tested before reading, so a cut-off operand is not consumed: a lone byte where a
    // word is due gives no type and one extra byte.
    if (r.remaining() < OperandSize(type)) return false;
    values.push_back(type == T::kByte ? r.U8() : type == T::kDword ? r.U32() : r.U16());
    out.types.push_back(type);
    return true;
  };
  bool whole = true;
  for (size_t i = 0; i < layout.count && whole; ++i) {
    whole = take(layout.slots[i].type);
    // A `stop_at` of -1 never equals a slot position, so such layouts always go on. For a watch
    // record starting with 0xFF the result is a single byte type, and whatever follows is extra.
    if (whole && static_cast<int>(i) == layout.stop_at &&
        (values[i] == layout.stops[0] || values[i] == layout.stops[1])) {
      out.extra_bytes = r.remaining();
      return out;
    }
  }
  // The count may be looked up only when all slots were read; otherwise its entry in `values`
  // might not exist.
  if (whole && layout.list_count >= 0) {
    const uint32_t n = values[static_cast<size_t>(layout.list_count)] + static_cast<uint32_t>(layout.list_extra);
    // The loop also ends when the bytes run out, so a count larger than the record yields only the
    // items really present.
    for (uint32_t k = 0; k < n && take(layout.item); ++k) {
    }
  }
  out.extra_bytes = r.remaining();
  return out;
}

std::string_view OperandTypeName(OperandType type) {
  switch (type) {
    case T::kByte:
      return "a byte";
    case T::kWord:
      return "a word";
    case T::kDword:
      return "a 32-bit number";
    case T::kText:
      return "a string";
    case T::kExpression:
      return "an expression";
  }
  return "?";
}

// Called for each operand a handler reads. Only the first problem is kept, since one wrong read
// shifts everything after it. The message counts operands from 1, `next` from 0.
void OperandCheck::Read(OperandType type) {
  if (!problem.empty()) return;
  if (next >= types.size()) {
    problem = "read " + std::string(OperandTypeName(type)) + " past its operands";
  } else if (types[next] != type) {
    problem = "read " + std::string(OperandTypeName(type)) + " where operand " + std::to_string(next + 1) + " is " +
              std::string(OperandTypeName(types[next]));
  }
  ++next;
}

// Runs the handler with a check attached to its operands, then compares what it read with what the
// row describes. The handler's step is returned unchanged whatever the check finds.
Step CommandHandlers::RunChecked(EngineContext& engine, const Handler& handler, CommandArgs& args) {
  const uint8_t opcode = OpByte(args.opcode);
  const CommandRow* row = FindCommandRow(opcode);
  if (row == nullptr || handler.run == nullptr) return Unhandled(engine, opcode);
  ++checked_records_;
  OperandTypes expected = OperandTypesOf(LayoutOf(*row), args.operands.bytes());
  // Only the types are moved out; `expected.extra_bytes` is still needed below.
  OperandCheck check{std::move(expected.types), 0, {}};
  args.operands.set_check(&check);
  const Step step = handler.run(handler.owner, engine, args);
  // `check` is a local, so the operands must let go of its address before this method returns.
  args.operands.set_check(nullptr);
  // Operands marked as skipped drop the whole check, including a problem already noted.
  if (args.operands.skipped()) return step;
  // Unread operands matter only if no read went wrong before. A handler that reads 2 of 5 operands
  // is reported as having left 3 of its 5 unread.
  if (check.problem.empty() && check.next < check.types.size()) {
    check.problem = "left " + std::to_string(check.types.size() - check.next) + " of its " +
                    std::to_string(check.types.size()) + " operands unread";
  }
  if (check.problem.empty() && expected.extra_bytes != 0) {
    check.problem = "has " + std::to_string(expected.extra_bytes) + " bytes after the operands its row describes";
  }
  // One report per opcode: a command run in a loop would otherwise repeat it, and a later,
  // different problem of the same opcode stays silent too.
  if (!check.problem.empty() && !operands_reported_[opcode]) {
    operands_reported_[opcode] = true;
    std::string name(CommandName(*row));
    // Rows without a keyword have no name to show, so the opcode number identifies them.
    if (name.empty()) name = "record " + std::to_string(opcode);
    engine.reporter().Report(ErrorKind::kRuntime, "Operands: " + name + " " + check.problem);
  }
  return step;
}

}  // namespace tsu
