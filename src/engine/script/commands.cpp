// The command-line compiler: a command's keyword found in the command table, and the
// encoding of its operands.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "engine/script/command_table.h"
#include "engine/script/compile_context.h"
#include "engine/script/definition_text.h"
#include "engine/script/expression.h"
#include "engine/script/operand_layout.h"
#include "engine/script/variables.h"

namespace tsu {
namespace {

using Enc = OperandEncoding;
using Src = OperandSource;

// The deepest chain of inline commands, as in an IF whose inline part is again an IF. Each level
// is a real recursion through CompileCommandLine, so the limit also bounds the stack that one
// script line can use.
constexpr int kMaxInlineDepth = 16;

// The text without its tabs, and also without its spaces when `spaces`.
std::string RemoveBlanks(std::string_view text, bool spaces) {
  // Going byte by byte is sound for Shift_JIS text: the second byte of a double-byte character is
  // 0x40 or higher, so it can't be mistaken for a tab or a space.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && (!spaces || c != ' ')) out.push_back(c);
  }
  return out;
}

// Cuts at the first ";;" and the first "//" comment.
std::string_view CutComments(std::string_view text) {
  // npos is the largest size_t, so the smaller of the two is the earlier marker when both occur
  // and the one found when only one does. It is npos only when the text has neither.
  size_t cut = std::min(text.find(";;"), FindLineComment(text));
  return cut == std::string_view::npos ? text : text.substr(0, cut);
}

// Number of fields of an operand text, stopping where FieldOrEol gives the marker.
int FieldCount(std::string_view ops, int limit) {
  // The limit also caps the work: fields beyond it are neither counted nor, by the callers,
  // written.
  int n = 0;
  while (n < limit && FieldOrEol(ops, n) != kEndOfLine) ++n;
  return n;
}

// Only the start is examined: an optional minus, then a digit, or a $ followed by a hexadecimal
// digit. So "-5" and "$1F" pass, while "-" and "$" alone do not. EncodeSprites uses this to tell
// the transition from the names.
bool LooksNumeric(std::string_view f) {
  size_t i = !f.empty() && f[0] == '-' ? 1 : 0;
  if (i < f.size() && f[i] == '$') return i + 1 < f.size() && std::isxdigit(static_cast<unsigned char>(f[i + 1]));
  return i < f.size() && f[i] >= '0' && f[i] <= '9';
}

// Holds a view of the operand text and a reference to the context, so both must outlive it. Each
// call finds its field afresh, and the write calls append to the record in the order they are
// made. Fields may therefore be written in another order than the script has them, as a background
// does with its transition first.
class Operands {
 public:
  Operands(std::string_view ops, CompileContext& ctx) : ops_(ops), ctx_(ctx) {}
  std::string F(int k) const { return Field(ops_, k); }
  int32_t Int(int k) const { return ParseInt(F(k)); }
  // Keeps the low eight bits: 256 becomes 0 and -1 becomes 255.
  void Byte(int k) { ctx_.U8(static_cast<uint8_t>(Int(k))); }
  // Folds every negative number to one marker: -5 gives 255 here, where Byte would give 251.
  void ByteNegFF(int k) {
    int32_t v = Int(k);
    ctx_.U8(v < 0 ? 0xFF : static_cast<uint8_t>(v));
  }
  // A negative number is stored as its low sixteen bits, so -1 becomes 0xFFFF and
  // OperandReader::I16 gets -1 back.
  void Word(int k) { ctx_.U16(static_cast<uint16_t>(Int(k))); }
  void Dword(int k) { ctx_.U32(static_cast<uint32_t>(Int(k))); }
  void Text(int k) { ctx_.StringOperand(F(k)); }
  void Whole() { ctx_.StringOperand(ops_); }
  void Transition(int k, int32_t empty_value) { ctx_.U8(TransitionByte(F(k), empty_value)); }
  std::string_view ops() const { return ops_; }

 private:
  std::string_view ops_;
  CompileContext& ctx_;
};

// The condition is compiled into the current record. If it ends at an '@' or a '!', the rest of
// the line becomes a further record. An IF whose inline part is an IF with its own inline command
// thus yields three records, all with the same line number.
void CompileInlineIf(std::string_view rest, CompileContext& ctx) {
  size_t stop = CompileExpression(rest, ctx.code(), ctx.reporter());
  ctx.CheckExpression(rest, true);
  ctx.block_kind = 1;
  // Without an inline part the IF is complete here.
  if (stop >= rest.size() || (rest[stop] != '@' && rest[stop] != '!')) return;
  if (ctx.inline_depth >= kMaxInlineDepth) {
    ctx.Report(Sjis("パラメータ不正"));
    return;
  }
  // The inline part is a record of its own with the same line number.
  int line = ctx.record_line();
  ctx.CloseRecord();
  // Closing a record can stop the compile, and no new one may be opened after that.
  if (ctx.stopped()) return;
  ctx.OpenRecord(line);
  std::string_view inline_part = rest.substr(stop);
  // The '@' is passed along because CompileCommandLine drops the first character of its line. The
  // depth is raised only around that call, so it is back at its old value for the next line.
  if (inline_part[0] == '@') {
    ++ctx.inline_depth;
    CompileCommandLine(inline_part, ctx);
    --ctx.inline_depth;
  } else {
    // The '!' form is a plain statement, which has no keyword to look up, so its opcode is written
    // directly and the expression starts after the mark.
    ctx.Opcode(Op::kStatement);
    CompileExpression(inline_part.substr(1), ctx.code(), ctx.reporter());
    ctx.CheckExpression(inline_part.substr(1), false);
  }
}

// The first slot of a layout alone.
OperandLayout L1(OperandLayout layout) {
  // The layout comes in by value, so shortening it leaves the caller's own untouched.
  layout.count = 1;
  return layout;
}

// Writes the operands of a row whose layout gives the source of each.
void EncodeTabled(const CommandRow& row, const OperandLayout& layout, std::string_view raw_ops, Operands& o,
                  CompileContext& ctx) {
  // The slots are walked in record order, the order in which the handler reads them later. Each
  // slot names its own field, so record order and script order may differ.
  for (size_t i = 0; i < layout.count; ++i) {
    const OperandSlot& slot = layout.slots[i];
    const int k = slot.field;
    switch (slot.source) {
      // Nothing is emitted for such a slot, so an encoder that calls this for part of its operands
      // has to append those bytes itself.
      case Src::kWritten:
        break;
      case Src::kField:
        if (slot.type == OperandType::kText) {
          o.Text(k);
        } else if (slot.type == OperandType::kByte) {
          o.Byte(k);
        } else if (slot.type == OperandType::kWord) {
          o.Word(k);
        } else {
          o.Dword(k);
        }
        break;
      case Src::kFieldNegFF:
        o.ByteNegFF(k);
        break;
      case Src::kFieldOrOne:
        // Only a missing value becomes 1; a written 0 stays 0.
        if (o.F(k).empty()) {
          ctx.U8(1);
        } else {
          o.Byte(k);
        }
        break;
      case Src::kTransition:
        o.Transition(k, 1);
        break;
      case Src::kTransitionZero:
        o.Transition(k, 0);
        break;
      case Src::kWhole:
        o.Whole();
        break;
      case Src::kWholeAsWritten:
        // Takes the text before upper-casing, for operands whose letter case matters; kWhole
        // passes the upper-cased one.
        ctx.StringOperandAsWritten(raw_ops);
        break;
      case Src::kSub:
        // The sub-byte comes from the table and not from the line: it is what tells CHAIN from JMP
        // once both have become kJump.
        ctx.U8(row.sub);
        break;
      case Src::kBank: {
        std::string bank = o.F(k);
        // Only the first letter counts, and it is already upper-case: "f" and "FLAG" both give 1.
        // An empty field or another letter gives 0.
        char letter = bank.empty() ? '\0' : bank[0];
        ctx.U8(letter == 'F' ? 1 : letter == 'V' ? 2 : letter == 'S' ? 3 : 0);
        break;
      }
    }
  }
}

// The encodings with a part of their own: a list, a choice of forms, a check. Each gets the
// command's row, the text after the keyword (blanks kept), the operand text as written and
// the operands upper-cased.
using OwnEncoder = void (*)(const CommandRow& row, std::string_view rest, std::string_view raw_ops, Operands& o,
                            CompileContext& ctx);

// The name is checked before any operand is written, so a line without one leaves no half-filled
// layout behind.
void EncodeBackground(const CommandRow& row, std::string_view, std::string_view raw_ops, Operands& o,
                      CompileContext& ctx) {
  if (o.F(0).empty()) {
    ctx.Report(Sjis("パラメータ不正"));
    ctx.NullPayload();
    return;
  }
  EncodeTabled(row, LayoutOf(row), raw_ops, o, ctx);
}

// Sorts up to six fields by their look rather than their place: a numeric one is the transition,
// the last such field winning, and the others are names. The fields A, B and 500 give the bytes
// 132 and 2, then the strings A and B. The count has to precede the strings so that the reader
// knows how many follow.
void EncodeSprites(const CommandRow&, std::string_view, std::string_view, Operands& o, CompileContext& ctx) {
  std::string transition;
  std::vector<std::string> names;
  for (int k = 0; k < 6; ++k) {
    std::string f = FieldOrEol(o.ops(), k);
    if (f == kEndOfLine) break;
    if (LooksNumeric(f)) {
      transition = f;
    } else {
      names.push_back(std::move(f));
    }
  }
  ctx.U8(TransitionByte(transition, 1));
  ctx.U8(static_cast<uint8_t>(names.size()));
  for (const auto& name : names) ctx.StringOperand(name);
}

void EncodeText(const CommandRow& row, std::string_view, std::string_view raw_ops, Operands& o, CompileContext& ctx) {
  // A GO stays in its script (a "name:label" text is not a label of this one).
  if (row.opcode == Op::kGo && o.ops().find(':') == std::string_view::npos) ctx.UseLabel(o.ops());
  EncodeTabled(row, LayoutOf(row), raw_ops, o, ctx);
}

void EncodeIf(const CommandRow&, std::string_view rest, std::string_view, Operands&, CompileContext& ctx) {
  CompileInlineIf(rest, ctx);
}

// Notes where this record starts as well as the kind of block, 2 against the 1 that IF and ELSE
// set. The condition is compiled from the text with its blanks, while the test for an empty one
// uses the operands without them, so a LOOP followed only by spaces counts as having none.
void EncodeLoop(const CommandRow&, std::string_view rest, std::string_view, Operands& o, CompileContext& ctx) {
  ctx.block_kind = 2;
  ctx.loop_offset = static_cast<uint16_t>(ctx.record_start());
  if (o.ops().empty()) {
    // The record still has to end in a condition, so a constant one takes the place of the missing
    // expression.
    for (uint8_t b : kTrueCondition) ctx.U8(b);
  } else {
    CompileExpression(rest, ctx.code(), ctx.reporter());
    ctx.CheckExpression(rest, true);
  }
}

// Anything but exactly CV or SE, an empty operand included, gives 0.
void EncodeUntil(const CommandRow&, std::string_view, std::string_view, Operands& o, CompileContext& ctx) {
  ctx.U8(o.ops() == "CV" ? 1 : o.ops() == "SE" ? 2 : 0);
}

// FAST and SLOW are recognised in any of the four fields and use up that field; the others are
// numbers cut to a byte. The fields 3, FAST and 5 give 0, 2, 3, 5: the speed, the count and the
// two values. Without either word the speed is 1.
void EncodeBring(const CommandRow&, std::string_view, std::string_view, Operands& o, CompileContext& ctx) {
  uint8_t speed = 1;
  std::vector<uint8_t> values;
  for (int k = 0; k < 4; ++k) {
    std::string f = FieldOrEol(o.ops(), k);
    if (f == kEndOfLine) break;
    if (f == "FAST") {
      speed = 0;
    } else if (f == "SLOW") {
      speed = 2;
    } else {
      values.push_back(static_cast<uint8_t>(ParseInt(f)));
    }
  }
  ctx.U8(speed);
  ctx.U8(static_cast<uint8_t>(values.size()));
  for (uint8_t v : values) ctx.U8(v);
}

// The record has two lengths. After 0xFF (ON) or 0xFE (OFF) nothing follows; after any other first
// byte comes a 16-bit variable operand. A reader has to look at the first byte before reading on.
void EncodeWatch(const CommandRow&, std::string_view, std::string_view, Operands& o, CompileContext& ctx) {
  if (o.ops() == "ON") {
    ctx.U8(0xFF);
  } else if (o.ops() == "OFF") {
    ctx.U8(0xFE);
  } else {
    o.Byte(0);
    ctx.U16(VariableOperand(o.F(1), ctx));
  }
}

// The count goes first because the list may hold zero to six operands. A field left empty within
// it still takes its place, as kNoOperand.
void EncodeObjectFields(const CommandRow&, std::string_view, std::string_view, Operands& o, CompileContext& ctx) {
  int n = FieldCount(o.ops(), 6);
  ctx.U8(static_cast<uint8_t>(n));
  for (int k = 0; k < n; ++k) ctx.U16(VariableOperand(o.F(k), ctx));
}

void EncodeRollMode(const CommandRow& row, std::string_view, std::string_view raw_ops, Operands& o,
                    CompileContext& ctx) {
  EncodeTabled(row, LayoutOf(row), raw_ops, o, ctx);
  // The zero test comes after the cut to a byte, so both 0 and 256 give 40.
  auto spacing = static_cast<uint8_t>(o.Int(3));
  ctx.U8(spacing == 0 ? 40 : spacing);
}

void EncodeSetSprites(const CommandRow&, std::string_view, std::string_view, Operands& o, CompileContext& ctx) {
  std::string_view ops = o.ops();
  uint8_t kind = 0;
  // The kind letter is optional, and a list without one is treated as kind X.
  if (!ops.empty() && (ops[0] == 'X' || ops[0] == 'Y' || ops[0] == 'A' || ops[0] == 'R')) {
    kind = ops[0] == 'X' ? 0 : ops[0] == 'Y' ? 1 : ops[0] == 'A' ? 2 : 3;
    // Removes the letter and the character after it. The minimum covers a lone letter, where only
    // one character is there to remove.
    ops.remove_prefix(std::min<size_t>(2, ops.size()));
  }
  ctx.U8(kind);
  // Kind R has no values, so its record ends here without even a count.
  if (kind == 3) return;
  int n = FieldCount(ops, 255);
  ctx.U8(static_cast<uint8_t>(n));
  for (int k = 0; k < n; ++k) {
    std::string f = Field(ops, k);
    // An empty field is stored as 0x7FFF, which keeps it distinct from a written 0: the fields 10,
    // empty and 20 give the count 3, then 10, 0x7FFF and 20.
    ctx.U16(f.empty() ? 0x7FFF : static_cast<uint16_t>(ParseInt(f)));
  }
}

// A leading '!' is a switch and not part of the name: "!SEA" stores the string SEA and the flag 0,
// "SEA" the same string and 1. The flag is written last, after the transition, although it stands
// first in the text.
void EncodeBackgroundMovie(const CommandRow&, std::string_view, std::string_view, Operands& o, CompileContext& ctx) {
  std::string name = o.F(0);
  uint8_t flag = 1;
  if (!name.empty() && name[0] == '!') {
    flag = 0;
    name.erase(0, 1);
  }
  ctx.StringOperand(name);
  o.Transition(1, 0);
  ctx.U8(flag);
}

void EncodeFlagSet2(const CommandRow& row, std::string_view, std::string_view raw_ops, Operands& o,
                    CompileContext& ctx) {
  EncodeTabled(row, L1(LayoutOf(row)), raw_ops, o, ctx);  // the bank
  // The first two fields are the bank and a word, and the rest are values. The limit of 257 is
  // those two plus the 255 values a byte can count, and the lower bound keeps a line with fewer
  // than two fields from giving a negative count. The fields F, 10, 1 and 0 give 1, 2, 10, 1, 0:
  // the count is written before field 1.
  int values = std::max(0, FieldCount(o.ops(), 257) - 2);
  values = std::min(values, 255);
  ctx.U8(static_cast<uint8_t>(values));
  o.Word(1);
  for (int k = 0; k < values; ++k) o.Word(2 + k);
}

// The encoders of their own, by encoding; the others are written from their layout.
constexpr std::array<OwnEncoder, static_cast<size_t>(Enc::kFlagSet2) + 1> kOwnEncoders = [] {
  // The size rests on kFlagSet2 being the last encoding. One added after it needs a larger array,
  // since EncodeOperands indexes without a bounds check.
  std::array<OwnEncoder, static_cast<size_t>(Enc::kFlagSet2) + 1> own{};
  auto set = [&](Enc e, OwnEncoder f) { own[static_cast<size_t>(e)] = f; };
  set(Enc::kBackground, EncodeBackground);
  set(Enc::kSprites, EncodeSprites);
  set(Enc::kText, EncodeText);
  set(Enc::kIf, EncodeIf);
  set(Enc::kLoop, EncodeLoop);
  set(Enc::kUntil, EncodeUntil);
  set(Enc::kBring, EncodeBring);
  set(Enc::kWatch, EncodeWatch);
  set(Enc::kObjectFields, EncodeObjectFields);
  set(Enc::kRollMode, EncodeRollMode);
  set(Enc::kSetSprites, EncodeSetSprites);
  set(Enc::kBackgroundMovie, EncodeBackgroundMovie);
  set(Enc::kFlagSet2, EncodeFlagSet2);
  return own;
}();

void EncodeOperands(const CommandRow& row, std::string_view rest, std::string_view raw_ops, Operands& o,
                    CompileContext& ctx) {
  // An empty entry means the layout alone describes the operands. An encoder listed here does the
  // whole job, calling EncodeTabled itself where part of its layout is plain.
  if (OwnEncoder own = kOwnEncoders[static_cast<size_t>(row.encoding)]) {
    own(row, rest, raw_ops, o, ctx);
    return;
  }
  EncodeTabled(row, LayoutOf(row), raw_ops, o, ctx);
}

}  // namespace

size_t FindLineComment(std::string_view text, size_t from) {
  for (size_t at = text.find("//", from); at != std::string_view::npos; at = text.find("//", at + 2)) {
    if (at == 0 || text[at - 1] != ':') return at;
  }
  return std::string_view::npos;
}

// Packs a wide range into a byte. Values up to 128 are stored as they are; above that the byte
// counts hundreds on top of 127, so 200 gives 129 and 500 gives 132. Everything from 12800 up is
// held at 255. The hundreds are rounded down, so 129 to 199 all share the byte 128.
uint8_t TransitionByte(std::string_view field, int32_t empty_value) {
  int32_t v = field.empty() ? empty_value : ParseInt(field);
  if (v <= 128) return static_cast<uint8_t>(v);
  return static_cast<uint8_t>(std::min<int32_t>(v / 100 + 127, 255));
}

// One 16-bit code serves for numbers and variables alike. A plain number is placed in the range
// that starts at kCodeQ, a bank letter with digits gets its variable's code, and text of neither
// form gives kNoOperand without a report.
uint16_t VariableOperand(std::string_view text, CompileContext& ctx) {
  if (text.empty()) return kNoOperand;
  auto all_digits = [](std::string_view s) {
    // Nine digits at most keep std::stoi within an int, so it can't throw on a long number.
    return !s.empty() && s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (all_digits(text)) {
    int value = std::stoi(std::string(text));
    // Compares against the room left in the range before adding, so the sum stays at or below
    // kLiteralLast and fits sixteen bits.
    if (value > kLiteralLast - kCodeQ) {
      ctx.Report(Sjis("パラメータ不正"));
      return kNoOperand;
    }
    return static_cast<uint16_t>(kCodeQ + value);
  }
  char letter = text[0];
  // Q is refused as a letter because its codes stand for the plain numbers handled above.
  if (letter == 'Q' || !FindBank(letter) || !all_digits(text.substr(1))) return kNoOperand;
  int index = std::stoi(std::string(text.substr(1)));
  if (auto code = VariableCode(letter, index)) return *code;
  ctx.Report(Sjis("変数範囲外 ") + std::string(1, letter) + std::to_string(index));
  return static_cast<uint16_t>(index);
}

const CommandRow* MatchCommandKeyword(std::string_view text) {
  // The rows by the first letter of their keyword, each list in matching order, so that a
  // line is compared with the few keywords that can begin it.
  static const std::array<std::vector<const CommandRow*>, 128> kByFirst = [] {
    std::array<std::vector<const CommandRow*>, 128> by_first;
    // Rows are appended in table order, so each list keeps the rule that the first match wins.
    for (const CommandRow& row : CommandKeywordRows())
      by_first[static_cast<unsigned char>(row.keyword[0]) & 0x7F].push_back(&row);
    return by_first;
  }();
  if (text.empty()) return nullptr;
  auto first = static_cast<unsigned char>(text[0]);
  // Keywords are upper-case in the table, so a lower-case letter is folded to reach the same list.
  if (first >= 'a' && first <= 'z') first = static_cast<unsigned char>(first - 32);
  // The lead byte of a double-byte character would index past the 128 lists, and no keyword begins
  // with one.
  if (first >= 0x80) return nullptr;
  for (const CommandRow* row : kByFirst[first]) {
    if (StartsWithKeyword(text, row->keyword)) return row;
  }
  return nullptr;
}

// A line becomes an opcode followed by its operands. The text is prepared in stages, because each
// needs a different form: the keyword match needs the spaces, expressions get the text after the
// keyword with them, and fields are read without them.
void CompileCommandLine(std::string_view line, CompileContext& ctx) {
  // The first character is the command mark and is dropped. Tabs go now, but spaces stay because
  // some keywords end in one.
  std::string text = RemoveBlanks(line.substr(line.empty() ? 0 : 1), false);
  text.resize(CutComments(text).size());
  if (const CommandRow* found = MatchCommandKeyword(text)) {
    const CommandRow& row = *found;
    ctx.Opcode(row.opcode);
    std::string_view rest = std::string_view(text).substr(row.keyword.size());
    std::string raw_ops = RemoveBlanks(rest, true);
    // The upper-casing has to know Shift_JIS, as the second byte of a double-byte character can
    // have the value of a lower-case letter. The text as written is kept beside it for operands
    // that must not change case.
    std::string ops = SjisUpper(raw_ops);
    // ELSE has no operands and so no encoder that could set this, unlike IF and LOOP.
    if (row.opcode == Op::kElse) ctx.block_kind = 1;
    Operands operands(ops, ctx);
    EncodeOperands(row, rest, raw_ops, operands, ctx);
    return;
  }
  // An unknown command is reported but still yields a record, holding the whole line as written,
  // with its mark and any comment.
  ctx.Report("Syntax: " + SjisUpper(text));
  ctx.Opcode(Op::kNoKeyword);
  ctx.U16(ctx.AddString(line, false));
}

}  // namespace tsu
