// Decompiling compiled script images: the envelope read strictly, records grouped by their
// source line, each group written as the line that compiles to it, and the rule-mode
// strings of definition files written back as their lines.
#include "tools/lib/decompile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/sjis.h"
#include "base/utf8.h"
#include "engine/script/command_table.h"
#include "engine/script/definition_text.h"
#include "engine/script/error_reporter.h"
#include "engine/script/expression.h"
#include "engine/script/variables.h"
#include "formats/engine_archive.h"
#include "formats/script_envelope.h"

namespace tsu::tool {
namespace {

using Enc = OperandEncoding;

// The rule headers the compiler stores as strings, and the two it does not.
constexpr std::array<std::string_view, 6> kStoredRuleHeaders{"#RULE_SPR2", "#RULE_BG2",    "#RULE_MAP_OLD",
                                                             "#RULE_ETC",  "#RULE_VIEWER", "#RULE_DIC"};
// A stored string equal to one of these two would switch the mode when compiled again, so
// RuleLines adds a tab behind it and Run puts a space before such a code line.
bool IsBareRuleHeader(std::string_view s) { return s == "#RULE_SPR" || s == "#RULE_BG"; }
bool IsStoredRuleHeader(std::string_view s) {
  return std::find(kStoredRuleHeaders.begin(), kStoredRuleHeaders.end(), s) != kStoredRuleHeaders.end();
}

// The image pieces, read without the lenience of the engine's loader.
struct StrictImage {
  // A view into the caller's image, not a copy, so the image bytes must outlive this struct. The
  // strings and label names below are copies.
  ByteSpan code;
  std::vector<std::string> strings;
  std::vector<std::string> label_names;
  uint16_t line_count = 0;
};

std::string At(size_t offset, std::string_view what) {
  return "offset " + std::to_string(offset) + ": " + std::string(what);
}

// Reads the parts in file order: 16 header bytes, code, two bytes for each label, the strings, the
// label names. With 20 bytes of code, 2 labels, the string "AB" and the names "X" and "Y" the file
// has 16 + 20 + 4 + 3 + 4 = 47 bytes, and its first field must hold 31.
std::optional<StrictImage> ReadStrict(ByteSpan image, std::string& error) {
  if (image.size() < kScriptHeaderSize) {
    error = At(0, "the header needs 16 bytes, the file has " + std::to_string(image.size()));
    return std::nullopt;
  }
  // Widened to 64 bits before the addition, because a field near the 32-bit limit would wrap
  // round: 0xFFFFFFF0 + 16 would give 0.
  const uint64_t declared = uint64_t{LoadU32(image.data())} + kScriptHeaderSize;
  if (declared != image.size()) {
    error =
        At(0, "the header gives " + std::to_string(declared) + " bytes, the file has " + std::to_string(image.size()));
    return std::nullopt;
  }
  StrictImage out;
  const uint32_t code_length = LoadU32(image.data() + 4);
  const uint16_t string_count = LoadU16(image.data() + 8);
  const uint16_t label_count = LoadU16(image.data() + 10);
  out.line_count = LoadU16(image.data() + 12);
  if (LoadU16(image.data() + 14) != 0) {
    error = At(14, "the reserved header field is not 0");
    return std::nullopt;
  }
  // The size check at the top guarantees at least a header, so this subtraction cannot wrap. Once
  // it passes, `pos` stays within the image.
  if (code_length > kScriptCodeCapacity || code_length > image.size() - kScriptHeaderSize) {
    error = At(4, "the code length " + std::to_string(code_length) + " does not fit the file");
    return std::nullopt;
  }
  // A label record names its label with one byte, so indices 0 to 255 are all that code can refer
  // to.
  if (label_count > kScriptLabelCapacity) {
    error = At(10, std::to_string(label_count) + " labels (at most 256)");
    return std::nullopt;
  }
  out.code = image.subspan(kScriptHeaderSize, code_length);
  size_t pos = kScriptHeaderSize + code_length;
  if (image.size() - pos < size_t{2} * label_count) {
    error = At(pos, "the label table runs past the end of the file");
    return std::nullopt;
  }
  pos += size_t{2} * label_count;  // the offsets follow from the code; the compile check compares them
  // Reads `count` NUL-terminated texts from `pos` and leaves `pos` behind the last NUL. Both
  // tables share that position, so the strings must be read before the label names.
  auto texts = [&](size_t count, std::vector<std::string>& into, const char* what) {
    // Every text takes at least its NUL, so a count the file cannot hold stops here.
    if (count > image.size() - pos) {
      error = At(pos, std::to_string(count) + " " + what + " cannot fit in the " + std::to_string(image.size() - pos) +
                          " bytes left");
      return false;
    }
    into.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* start = image.data() + pos;
      const void* nul = std::memchr(start, 0, image.size() - pos);
      if (nul == nullptr) {
        error = At(pos, std::string(what) + " " + std::to_string(i) + " has no final NUL byte");
        return false;
      }
      size_t length = static_cast<const uint8_t*>(nul) - start;
      into.emplace_back(reinterpret_cast<const char*>(start), length);
      pos += length + 1;
    }
    return true;
  };
  if (!texts(string_count, out.strings, "strings") || !texts(label_count, out.label_names, "label names")) {
    return std::nullopt;
  }
  // The parts must fill the file exactly. Extra bytes would have no source line to come from, and
  // the file could not be rebuilt from the text.
  if (pos != image.size()) {
    error = At(pos, std::to_string(image.size() - pos) + " bytes after the last label name");
    return std::nullopt;
  }
  return out;
}

// One record of the code: a two-byte line number, a length byte, then the payload, whose first
// byte is the opcode. Run refuses length 0, so the other methods may read payload[0] without a
// check.
struct Record {
  size_t at;  // offset in the image
  uint16_t line;
  ByteSpan payload;
};

// Reads a payload; a read past its end marks the reader failed.
class Payload {
 public:
  explicit Payload(const Record& r) : r_(r) {}
  bool Has(size_t n) const { return pos_ + n <= r_.payload.size(); }
  uint8_t U8() { return Has(1) ? r_.payload[pos_++] : Short(1); }
  uint16_t U16() {
    if (!Has(2)) return Short(2);
    uint16_t v = LoadU16(r_.payload.data() + pos_);
    pos_ += 2;
    return v;
  }
  uint32_t U32() {
    if (!Has(4)) return Short(4);
    uint32_t v = LoadU32(r_.payload.data() + pos_);
    pos_ += 4;
    return v;
  }
  // A failed read also moves to the end, which makes done() true. Callers therefore have to test
  // ok() before done(), or a short record would pass as fully read.
  bool ok() const { return ok_; }
  bool done() const { return pos_ == r_.payload.size(); }
  // File offset of the next unread byte; the 3 skips the line number and the length byte. An error
  // about a field already read subtracts its width, 1 for a byte and 2 for a word.
  size_t offset() const { return r_.at + 3 + pos_; }

 private:
  // Gives 0 and jumps to the end, so all later reads fail too and a caller can read a whole run of
  // fields and test ok() once. With 2 bytes left, U32 takes neither of them and returns 0.
  uint8_t Short(size_t) {
    ok_ = false;
    pos_ = r_.payload.size();
    return 0;
  }
  const Record& r_;
  size_t pos_ = 0;
  bool ok_ = true;
};

std::string Number(int64_t v) { return std::to_string(v); }

// Writes the bits as unsigned, so -2 becomes $FFFFFFFE. The longest result is "$", eight digits
// and the NUL, 10 of the 16 bytes.
std::string Hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%X", v);
  return buf;
}

// A variable of an expression: any bank that holds the code in its script range.
std::optional<std::string> BankName(uint16_t code, std::string_view letters) {
  // The first bank that fits wins, so the order of `letters` decides if two ranges overlap. A code
  // 12 above the base of V becomes V12, provided 12 lies between that bank's first and last index.
  for (char letter : letters) {
    auto bank = FindBank(letter);
    if (!bank || code < bank->base) continue;
    int index = code - bank->base;
    if (index >= bank->first && index <= bank->last) return std::string(1, letter) + Number(index);
  }
  return std::nullopt;
}
constexpr std::string_view kExpressionBanks = "VBFEDRSLGQ";
// Q is left out here because OperandText reads the codes from kCodeQ to kLiteralLast as plain
// numbers.
constexpr std::string_view kOperandBanks = "VBFEDRSLG";

// The text of a command operand that VariableOperand encodes.
std::optional<std::string> OperandText(uint16_t code) {
  // The empty text is a valid result, an operand left blank, and differs from nullopt, which means
  // the code cannot be written. A literal is stored as kCodeQ plus its value, so kCodeQ + 7 gives
  // "7".
  if (code == kNoOperand) return std::string();
  if (code >= kCodeQ && code <= kLiteralLast) return Number(code - kCodeQ);
  return BankName(code, kOperandBanks);
}

// The operands of the encodings that are a fixed run of fields, in field order: t a string,
// b a byte, w a word, d a double word, x a TransitionByte, s the row's sub-byte (no field).
// Empty for the encodings with a shape of their own.
constexpr std::string_view FixedLayout(Enc e) {
  // An empty layout sends Operands on to its second switch, where the encodings with their own
  // shape are read and the ones without operands fall through to the default.
  switch (e) {
    case Enc::kLine:
    case Enc::kChoiceHeader:
    case Enc::kNone:
      return "";
    case Enc::kTransition:
    case Enc::kTransitionZero:
      return "x";
    case Enc::kText:
    case Enc::kTextField:
    case Enc::kWeb:
      return "t";
    case Enc::kTextByte:
      return "tb";
    case Enc::kTextWord:
      return "tw";
    case Enc::kTextWordByte:
      return "twb";
    case Enc::kSubText:
      return "st";
    case Enc::kByte:
    case Enc::kByteNegFF:
      return "b";
    case Enc::kWord:
      return "w";
    case Enc::kWordByte:
      return "wb";
    case Enc::kWordText:
      return "wt";
    case Enc::kByteWordWord:
      return "bww";
    case Enc::kByteWordWordWord:
      return "bwww";
    case Enc::kByteByte:
      return "bb";
    case Enc::kByteTextWordWord:
      return "btww";
    case Enc::kByteTextWordWordByte:
      return "btwwb";
    case Enc::kByteTextText:
      return "btt";
    case Enc::kByteDwordDword:
      return "bdd";
    case Enc::kSubByteFourWords:
      return "sbwwww";
    case Enc::kFourWords:
      return "wwww";
    case Enc::kScroll:
      return "tbb";
    case Enc::kRollMode:
      return "bwwb";
    case Enc::kChangeWindow:
      return "twwwwwwwwww";
    default:
      return "";
  }
}

// The text of a field that TransitionByte encodes.
std::string TransitionText(uint8_t b) { return b <= 128 ? Number(b) : Number((b - 127) * 100); }

// Turns one strictly read image into source text. Run splits the code into records and gives each
// line's group to Line, which uses Command, ChoiceHeader, Operands and Expression; RuleLines then
// writes the strings no record used. An object serves for one Run, since `lines_`, `error_` and
// `strings_used_` are not reset, and the image and options are held by reference, so they must
// outlive it.
class ImageDecompiler {
 public:
  ImageDecompiler(const StrictImage& image, const CompileOptions& options) : image_(image), options_(options) {}

  std::optional<std::string> Run(std::string& error);

 private:
  // Keeps the first message only, so the innermost and most exact cause survives when outer
  // methods fail in turn. It returns false so that callers can fail and return in one expression.
  bool Fail(size_t at, std::string what) {
    if (error_.empty()) error_ = At(at, what);
    return false;
  }
  std::optional<std::string> String(uint16_t index, const Payload& p);
  std::optional<std::string> Expression(Payload& p);
  // `k` is the index of the record to read and is moved past every record used. `inline_part` is
  // set for what follows an IF on its line, where a statement may stand as well as a command.
  std::optional<std::string> Command(std::span<const Record> records, size_t& k, bool inline_part);
  std::optional<std::string> Operands(const CommandRow& row, Payload& p, const Record& r);
  std::optional<std::string> ChoiceHeader(const CommandRow& row, Payload& p);
  std::optional<std::string> Line(std::span<const Record> group, bool& message);
  bool RuleLines(bool appended_end);

  const StrictImage& image_;
  const CompileOptions& options_;
  // One entry per source line, without its line break. Run accepts only gapless line numbers from
  // 0, so the index in this vector is the line number in the code.
  std::vector<std::string> lines_;
  std::string error_;
  size_t strings_used_ = 0;  // one past the highest string index the code refers to
};

// Must be called directly after the index was read, since the error offset steps back two bytes to
// it. Index 0xFFFF stands for no string and gives the empty text.
std::optional<std::string> ImageDecompiler::String(uint16_t index, const Payload& p) {
  if (index == 0xFFFF) return std::string();
  if (index >= image_.strings.size()) {
    Fail(p.offset() - 2, "string " + Number(index) + " of a table of " + Number(image_.strings.size()));
    return std::nullopt;
  }
  // After the code is read, this separates its strings from the rule lines: if the code refers to
  // strings 2 and 4, the mark is 5 and the rule lines start at index 5.
  strings_used_ = std::max<size_t>(strings_used_, size_t{index} + 1);
  return image_.strings[index];
}

// Writes tokens up to the end token with one space between them, such as "V1 + 2". Bytes behind
// the end token are left for the caller to find with done(). Every pass takes a byte or fails, so
// the loop ends.
std::optional<std::string> ImageDecompiler::Expression(Payload& p) {
  std::string out;
  auto add = [&](std::string_view token) {
    if (!out.empty()) out += ' ';
    out += token;
  };
  for (;;) {
    const size_t at = p.offset();
    if (!p.Has(1)) {
      Fail(at, "an expression without its end token");
      return std::nullopt;
    }
    const uint8_t t = p.U8();
    if (t < token::kByte) {
      // A byte below kByte is no token but the high half of a variable code, with the low half
      // next: 1 and then 5 give code 261.
      const uint16_t code = static_cast<uint16_t>((t << 8) | p.U8());
      auto name = BankName(code, kExpressionBanks);
      if (!p.ok() || !name) {
        Fail(at, "variable code " + Number(code) + " is in no bank");
        return std::nullopt;
      }
      add(*name);
      continue;
    }
    switch (t) {
      case token::kByte:
        add(Number(p.U8()));
        break;
      case token::kWord: {
        // Negative numbers go out as 32-bit hexadecimal, because "-" is already the text of the
        // subtraction token. The word 0xFFFE is widened to -2 first and becomes $FFFFFFFE.
        auto v = static_cast<int16_t>(p.U16());
        add(v < 0 ? Hex32(static_cast<uint32_t>(int32_t{v})) : Number(v));
        break;
      }
      case token::kDword: {
        auto v = static_cast<int32_t>(p.U32());
        add(v < 0 ? Hex32(static_cast<uint32_t>(v)) : Number(v));
        break;
      }
      case token::kAdd:
        add("+");
        break;
      case token::kSub:
        add("-");
        break;
      case token::kMul:
        add("*");
        break;
      case token::kDiv:
        add("/");
        break;
      case token::kMod:
        add("%");
        break;
      case token::kEq:
        add("=");
        break;
      case token::kNe:
        add("<>");
        break;
      case token::kGt:
        add(">");
        break;
      case token::kGe:
        add(">=");
        break;
      case token::kLt:
        add("<");
        break;
      case token::kLe:
        add("<=");
        break;
      case token::kLogicalAnd:
        add("&&");
        break;
      case token::kLogicalOr:
        add("||");
        break;
      case token::kOpen:
        add("[");
        break;
      case token::kClose:
        add("]");
        break;
      case token::kEnd:
        return out;
      default:
        Fail(at, "token " + Number(t) + " has no source form");
        return std::nullopt;
    }
    if (!p.ok()) {
      Fail(at, "an expression token runs past the end of its record");
      return std::nullopt;
    }
  }
}

// Joins fields with ",".
std::string Join(const std::vector<std::string>& fields) {
  // Empty fields keep their comma, so "1", "" and "3" give "1,,3". A single empty field gives the
  // same empty text as no field at all, which callers have to tell apart.
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += fields[i];
  }
  return out;
}

// Reads the operands in record order and returns them in source order. It does not notice a record
// that is too short or too long; Command tests that afterwards with ok() and done().
std::optional<std::string> ImageDecompiler::Operands(const CommandRow& row, Payload& p, const Record& r) {
  std::vector<std::string> f;
  // The lambdas cannot return from this method, so they set this flag and push an empty field as a
  // placeholder. The result is thrown away at the end.
  bool bad = false;
  auto text = [&] {
    auto s = String(p.U16(), p);
    if (!s) bad = true;
    f.push_back(s.value_or(""));
  };
  auto byte = [&] { f.push_back(Number(p.U8())); };
  auto word = [&] { f.push_back(Number(p.U16())); };
  auto dword = [&] { f.push_back(Number(p.U32())); };
  auto operand = [&] {
    const size_t at = p.offset();
    uint16_t code = p.U16();
    auto s = OperandText(code);
    if (!s) bad = !Fail(at, "operand code " + Number(code) + " has no source form");
    f.push_back(s.value_or(""));
  };
  if (std::string_view layout = FixedLayout(row.encoding); !layout.empty()) {
    for (char c : layout) {
      switch (c) {
        case 's':
          p.U8();
          break;  // the sub-byte that chose the row
        case 'x':
          // Bytes up to 128 stand for themselves and larger ones for steps of 100: 128 gives 128,
          // 129 gives 200 and 255 gives 12800.
          f.push_back(TransitionText(p.U8()));
          break;
        case 't':
          text();
          break;
        case 'b':
          byte();
          break;
        case 'w':
          word();
          break;
        case 'd':
          dword();
          break;
      }
    }
    return bad ? std::nullopt : std::optional<std::string>(Join(f));
  }
  switch (row.encoding) {
    case Enc::kBackground:
    case Enc::kTransitionText: {
      std::string transition = TransitionText(p.U8());
      // The record holds the transition before the text, but the source line has the text first,
      // so the transition is kept back: byte 10 and the string "A" give "A,10".
      text();
      f.push_back(transition);
      break;
    }
    case Enc::kSprites: {
      f.push_back(TransitionText(p.U8()));
      const uint8_t count = p.U8();
      if (count > 5) return Fail(p.offset() - 1, Number(count) + " sprite names (at most 5)"), std::nullopt;
      for (int k = 0; k < count; ++k) text();
      break;
    }
    case Enc::kIf:
    case Enc::kLoop: {
      auto e = Expression(p);
      if (!e) return std::nullopt;
      // A LOOP whose payload is the opcode and exactly kTrueCondition is written with no
      // condition; an IF shows its condition in every case. The length is compared first so that
      // std::equal stays inside the payload. Expression has run already, which moves the reader to
      // the end as Command expects.
      const bool always = row.encoding == Enc::kLoop && r.payload.size() == 1 + kTrueCondition.size() &&
                          std::equal(kTrueCondition.begin(), kTrueCondition.end(), r.payload.begin() + 1);
      return always ? std::string() : *e;
    }
    case Enc::kUntil: {
      const uint8_t which = p.U8();
      if (which > 2) return Fail(p.offset() - 1, "UNTIL of kind " + Number(which)), std::nullopt;
      return std::string(which == 1 ? "CV" : which == 2 ? "SE" : "");
    }
    case Enc::kBring: {
      const uint8_t speed = p.U8();
      const uint8_t count = p.U8();
      // The speed word takes one of the four places, and speed 1 is written without a word. Speed
      // 1 with 4 values passes, while speed 0 with 4 values makes 5 and fails.
      if (speed > 2 || count + (speed != 1) > 4)
        return Fail(p.offset() - 2, "a BRING with too many values"), std::nullopt;
      if (speed != 1) f.push_back(speed == 0 ? "FAST" : "SLOW");
      for (int k = 0; k < count; ++k) byte();
      break;
    }
    case Enc::kWatch: {
      const uint8_t first = p.U8();
      // 0xFF and 0xFE mean ON and OFF only when nothing follows. With an operand behind it, 0xFF
      // is the plain number 255.
      if (p.done() && (first == 0xFF || first == 0xFE)) return std::string(first == 0xFF ? "ON" : "OFF");
      f.push_back(Number(first));
      operand();
      break;
    }
    case Enc::kObjectFields: {
      const uint8_t count = p.U8();
      if (count > 6) return Fail(p.offset() - 1, Number(count) + " object fields (at most 6)"), std::nullopt;
      for (int k = 0; k < count; ++k) operand();
      // One blank field would be written as no operands at all, and the count of 1 would be lost,
      // so it is refused. If operand() has failed already, its message stays, because Fail keeps
      // the first.
      if (count == 1 && f[0].empty()) return Fail(p.offset() - 2, "an object field with no source form"), std::nullopt;
      break;
    }
    case Enc::kSetSprites: {
      // Kinds 0, 1 and 2 are written X, Y and A in front of the values. Kind 3 is a lone R, with
      // neither a count nor values in the record.
      const uint8_t kind = p.U8();
      if (kind > 3) return Fail(p.offset() - 1, "SET_SPR of kind " + Number(kind)), std::nullopt;
      if (kind == 3) return std::string("R");
      const uint8_t count = p.U8();
      for (int k = 0; k < count; ++k) word();
      std::string prefix = kind == 1 ? "Y," : kind == 2 ? "A," : "X,";
      return prefix + Join(f);
    }
    case Enc::kBackgroundMovie: {
      auto name = String(p.U16(), p);
      if (!name) return std::nullopt;
      std::string transition = TransitionText(p.U8());
      const uint8_t flag = p.U8();
      if (flag > 1) return Fail(p.offset() - 1, "BG_ANIM flag " + Number(flag)), std::nullopt;
      f.push_back((flag == 0 ? "!" : "") + *name);
      f.push_back(transition);
      break;
    }
    case Enc::kFlagSet:
    case Enc::kFlagSet2: {
      const uint8_t bank = p.U8();
      if (bank > 3) return Fail(p.offset() - 1, "flag bank " + Number(bank)), std::nullopt;
      // Bank 0 leaves the first field blank, so the operands then begin with a comma.
      f.push_back(bank == 1 ? "F" : bank == 2 ? "V" : bank == 3 ? "S" : "");
      if (row.encoding == Enc::kFlagSet) {
        word();
        word();
        word();
        break;
      }
      // The number of values is not written, as it follows from the fields on the line. Bank 1,
      // two values and the words 10, 3 and 4 give "F,10,3,4".
      const uint8_t values = p.U8();
      word();
      for (int k = 0; k < values; ++k) word();
      break;
    }
    default:
      break;  // no operands
  }
  if (bad) return std::nullopt;
  return Join(f);
}

// The row a command record was compiled from: the first of its opcode, or for the rows
// that carry a sub-byte the one with that byte.
const CommandRow* RowFor(const Record& r) {
  // Null means the record cannot be written as a command: an unknown opcode, a line form or choice
  // header, or a sub-byte no row has. Line deals with line forms and choice headers before it
  // calls Command, so the refusal takes effect for those placed behind an IF.
  const uint8_t op = r.payload[0];
  const CommandRow* first = FindCommandRow(op);
  if (first == nullptr || first->encoding == Enc::kLine || first->encoding == Enc::kChoiceHeader) return nullptr;
  if (first->encoding != Enc::kSubText && first->encoding != Enc::kSubByteFourWords) return first;
  if (r.payload.size() < 2) return nullptr;
  for (const CommandRow& row : CommandKeywordRows()) {
    if (OpByte(row.opcode) == op && row.sub == r.payload[1]) return &row;
  }
  return nullptr;
}

// Writes the command at records[k] and, for an IF, whatever follows it on the same line. Needs k
// below the number of records. Nested IFs recurse, and each level uses up a record, so the depth
// is bounded by the group.
std::optional<std::string> ImageDecompiler::Command(std::span<const Record> records, size_t& k, bool inline_part) {
  const Record& r = records[k++];
  const uint8_t op = r.payload[0];
  if (inline_part && op == OpByte(Op::kStatement)) {
    Payload p(r);
    p.U8();
    auto e = Expression(p);
    if (!e) return std::nullopt;
    // Only done() is needed here: Expression returns a text only after it has read a complete end
    // token.
    if (!p.done()) return Fail(p.offset(), "bytes after the end of the statement"), std::nullopt;
    return "!" + *e;
  }
  const CommandRow* row = RowFor(r);
  if (row == nullptr) return Fail(r.at + 3, "opcode " + Number(op) + " is not a command"), std::nullopt;
  Payload p(r);
  p.U8();
  auto ops = Operands(*row, p, r);
  if (!ops) return std::nullopt;
  if (!p.ok()) return Fail(r.at + 2, "the record is too short for its operands"), std::nullopt;
  if (!p.done()) return Fail(p.offset(), "bytes after the operands of the command"), std::nullopt;
  std::string line = "@" + std::string(row->keyword);
  if (!ops->empty()) {
    // Some keywords may end with a blank of their own, which must not be doubled.
    if (line.back() != ' ') line += ' ';
    line += *ops;
  }
  // An IF that is the last record of its line is written alone. Otherwise the next record belongs
  // to it and is appended, as in "@IF condition !statement".
  if (row->encoding == Enc::kIf && k < records.size()) {
    auto inner = Command(records, k, true);
    if (!inner) return std::nullopt;
    line += ' ' + *inner;
  }
  return line;
}

// The choice headers: SELECT, CLICKMAP, SWITCH, CJMP with their fix-up slots.
std::optional<std::string> ImageDecompiler::ChoiceHeader(const CommandRow& row, Payload& p) {
  std::string line = "@" + std::string(row.keyword);
  const size_t at = p.offset();
  if (row.opcode == Op::kSelect || row.opcode == Op::kCjmp) {
    const uint16_t code = p.U16();
    // For CJMP the code kCodeS + 6 is written as no operand. A SELECT with the same code goes
    // through OperandText like any other.
    auto operand = row.opcode == Op::kCjmp && code == kCodeS + 6 ? std::optional<std::string>("") : OperandText(code);
    if (!operand) return Fail(at, "operand code " + Number(code) + " has no source form"), std::nullopt;
    if (!operand->empty()) line += ' ' + *operand;
  } else if (row.opcode == Op::kClickMap) {
    auto text = String(p.U16(), p);
    if (!text) return std::nullopt;
    line += ' ' + *text;
  }
  const uint8_t count = p.U8();
  for (int k = 0; k <= count; ++k) p.U16();  // the option targets and the end: they follow from the lines
  if (!p.ok()) return Fail(at, "the choice header is shorter than its " + Number(count) + " options"), std::nullopt;
  if (!p.done()) return Fail(p.offset(), "bytes after the choice header"), std::nullopt;
  return line;
}

// Writes the line for a group, which must not be empty. `message` tells Run that the line is
// message text, since the wait belonging to it is found only in the group of the next line.
std::optional<std::string> ImageDecompiler::Line(std::span<const Record> group, bool& message) {
  message = false;
  const Record& r = group[0];
  const uint8_t op = r.payload[0];
  Payload p(r);
  p.U8();
  // The common end of all line forms that consist of one record. A null text passes straight
  // through because its error is already noted, and ok() is tested before done().
  auto finish = [&](std::optional<std::string> text) -> std::optional<std::string> {
    if (!text) return std::nullopt;
    if (!p.ok()) return Fail(r.at + 2, "the record is too short for its operands"), std::nullopt;
    if (!p.done()) return Fail(p.offset(), "bytes after the end of the record"), std::nullopt;
    if (group.size() > 1) return Fail(group[1].at, "a second record on a line that has one"), std::nullopt;
    return text;
  };
  auto string_line = [&](std::string_view prefix) -> std::optional<std::string> {
    auto s = String(p.U16(), p);
    if (!s) return std::nullopt;
    return std::string(prefix) + *s;
  };
  switch (static_cast<Op>(op)) {
    case Op::kMessage: {
      message = true;
      return finish(string_line(""));
    }
    case Op::kRemark: {
      auto s = string_line("");
      // The string holds the whole line with its first character. Without this check a remark "A"
      // would be written exactly like a message "A" and would compile to another opcode.
      if (s && (s->empty() || ((*s)[0] != '#' && (*s)[0] != ';' && (*s)[0] != '/'))) {
        return Fail(r.at + 3, "a remark that does not begin with #, ; or /"), std::nullopt;
      }
      return finish(s);
    }
    case Op::kBlank:
      return finish(std::string());
    case Op::kPageWait:
      return finish(std::string("\\"));
    case Op::kClickWait:
      return finish(std::string("="));
    case Op::kStatement: {
      auto e = Expression(p);
      return finish(e ? std::optional<std::string>("!" + *e) : std::nullopt);
    }
    case Op::kLabel: {
      const uint8_t index = p.U8();
      // On a short record the index reads as 0, which says nothing, so the range is tested only
      // after a good read. finish then reports the record as too short.
      if (p.ok() && index >= image_.label_names.size()) {
        return Fail(r.at + 4, "label " + Number(index) + " of a table of " + Number(image_.label_names.size())),
               std::nullopt;
      }
      return finish(":" + (p.ok() ? image_.label_names[index] : std::string()));
    }
    case Op::kBlockOpen:
    case Op::kBlockClose:
      // The byte and the word are stepped over because the brace alone is written. They are
      // compared only when the text is compiled again.
      p.U8();
      p.U16();
      return finish(std::string(op == OpByte(Op::kBlockOpen) ? "{" : "}"));
    case Op::kOption: {
      auto text = String(p.U16(), p);
      if (!text) return std::nullopt;
      const bool always = r.payload.size() == 3 + kTrueCondition.size() &&
                          std::equal(kTrueCondition.begin(), kTrueCondition.end(), r.payload.begin() + 3);
      auto condition = Expression(p);
      if (!condition) return std::nullopt;
      // A condition that is always true is left out, unless the text is empty or starts with "(".
      // The text "(A)B" written bare as "<(A)B" would look like condition A with the text B, so
      // there the condition is spelled out.
      if (always && (text->empty() || (*text)[0] != '(')) return finish("<" + *text);
      return finish("<(" + *condition + ")" + *text);
    }
    case Op::kPlayerName: {
      const uint8_t player = p.U8();
      if (player > 3) return Fail(r.at + 4, "player name " + Number(player)), std::nullopt;
      return finish(">$" + Number(player));
    }
    case Op::kSpeakerName:
      return finish(string_line(">"));
    default:
      break;
  }
  // ChoiceHeader checks the length of its record itself, so finish is not used and only a second
  // record is left to refuse.
  if (const CommandRow* row = FindCommandRow(op); row != nullptr && row->encoding == Enc::kChoiceHeader) {
    auto text = ChoiceHeader(*row, p);
    if (!text) return std::nullopt;
    if (group.size() > 1) return Fail(group[1].at, "a second record on a line that has one"), std::nullopt;
    return text;
  }
  size_t k = 0;
  auto line = Command(group, k, false);
  if (!line) return std::nullopt;
  // Only an IF takes more than one record, so anything left over has no place on this line.
  if (k < group.size()) return Fail(group[k].at, "a second record on a line that has one"), std::nullopt;
  return line;
}

// Writes the strings behind `strings_used_` as definition lines and fills up to the line count of
// the header. It must run after all code lines, when that mark is final. `appended_end` is true
// when the image has code.
bool ImageDecompiler::RuleLines(bool appended_end) {
  std::span<const std::string> rules(image_.strings);
  rules = rules.subspan(strings_used_);
  if (appended_end) {
    // The compiler appends "@end" to a file that does not begin with "#RULE"; in rule mode
    // it is stored like any rule line.
    if (rules.empty() || rules.back() != "@END") {
      return Fail(kScriptHeaderSize + image_.code.size(), "the rule lines do not end with the @END the compiler adds");
    }
    rules = rules.first(rules.size() - 1);
  }
  bool dictionary = false;
  // When the first string is no stored header, the mode was opened by a header that leaves no
  // string, and "#RULE_SPR" is written for it. That line counts towards the header's line count.
  if (rules.empty() || !IsStoredRuleHeader(rules[0])) lines_.emplace_back("#RULE_SPR");
  for (const std::string& s : rules) {
    if (s.empty()) {
      if (!dictionary) return Fail(kScriptHeaderSize + image_.code.size(), "an empty rule line outside #RULE_DIC");
      lines_.emplace_back();
      continue;
    }
    // With the single-byte text switch the system messages keep the case after their key.
    if (s != CleanDefinitionLine(s) && !(options_.keep_text_case && s == CleanDefinitionLine(s, true))) {
      // Tells the two failures apart: a string that would be clean with its case kept points to an
      // option missing from the call, and any other could not come from a definition line.
      const bool kept = s == CleanDefinitionLine(s, true);
      return Fail(kScriptHeaderSize + image_.code.size(),
                  kept ? "a rule line that keeps its case after the key: a title with single_byte_text set "
                         "(give its configuration with --config)"
                       : "a rule line no definition line cleans to");
    }
    // Each stored header ends or starts the dictionary part, the only place where empty strings
    // are accepted.
    if (IsStoredRuleHeader(s)) dictionary = s == "#RULE_DIC";
    // A tab keeps the line what it is: removed by the cleaning, it stops ";" dropping the
    // line and "#RULE_SPR" switching the mode.
    lines_.push_back(s[0] == ';' ? "\t" + s : IsBareRuleHeader(s) ? s + "\t" : s);
  }
  // The @END the compiler adds counts in the header but is not written. With 10 lines in the
  // header and an appended end, 9 are wanted; if 6 are there, three ";" lines follow. With an
  // appended end the code has at least one line, so the subtraction cannot go below 0.
  const size_t want = image_.line_count - (appended_end ? 1 : 0);
  if (lines_.size() > want) {
    return Fail(12, "the header gives " + Number(image_.line_count) + " lines, the rule lines need " +
                        Number(lines_.size() + (appended_end ? 1 : 0)));
  }
  while (lines_.size() < want) lines_.emplace_back(";");  // lines the rule mode drops
  return true;
}

// Works in a fixed order: split the code into records, write the lines, then write the rule lines
// or drop the final @END, and last indent and join. Any failure ends the run with `error` set and
// no partial text.
std::optional<std::string> ImageDecompiler::Run(std::string& error) {
  // The records.
  std::vector<Record> records;
  const ByteSpan code = image_.code;
  for (size_t pc = 0; pc < code.size();) {
    const size_t at = kScriptHeaderSize + pc;
    if (code.size() - pc < 3) return error = At(at, "a record cut short after its line number"), std::nullopt;
    const uint16_t line = LoadU16(&code[pc]);
    const size_t length = code[pc + 2];
    if (length == 0) return error = At(at + 2, "a record without an opcode"), std::nullopt;
    // At least 3 bytes are known to be left, so the subtraction cannot wrap. A record takes 3 +
    // length bytes, and `pc` moves on by that amount.
    if (length > code.size() - pc - 3) {
      return error = At(at + 2, "a record of " + Number(length) + " bytes runs past the end of the code"), std::nullopt;
    }
    if (!records.empty() && line != records.back().line && line != records.back().line + 1) {
      return error = At(at, "line " + Number(line) + " follows line " + Number(records.back().line)), std::nullopt;
    }
    if (records.empty() && line != 0) return error = At(at, "the first record is not of line 0"), std::nullopt;
    records.push_back({at, line, code.subspan(pc + 3, length)});
    pc += 3 + length;
  }

  // Lines of records.
  const size_t code_lines = records.empty() ? 0 : size_t{records.back().line} + 1;
  if (code_lines > image_.line_count) {
    return error =
               At(12, "the header gives " + Number(image_.line_count) + " lines, the code has " + Number(code_lines)),
           std::nullopt;
  }
  // The opcode of the wait that follows a message without being written depends on the title's
  // text_wait_mode. With the wrong options, waits are not recognised and messages get a mark they
  // never had.
  const uint8_t implicit_wait = options_.text_wait_mode == 0 ? OpByte(Op::kPageWait) : OpByte(Op::kNothing);
  bool previous_message = false;
  for (size_t begin = 0; begin < records.size();) {
    size_t end = begin;
    while (end < records.size() && records[end].line == records[begin].line) ++end;
    std::span<const Record> group(records.data() + begin, end - begin);
    if (previous_message) {
      const bool before_select = group.size() >= 2 && group[1].payload[0] == OpByte(Op::kSelect);
      // The implicit wait stands in front of the next line's own record, so it takes at least two.
      // After the message "Hi", a group of page wait and message leaves "Hi" as it is; a group
      // with only a message makes it "Hi\"; a lone page wait is a "\" line of its own.
      const bool waits = group.size() >= 2 && group[0].payload.size() == 1 &&
                         (group[0].payload[0] == implicit_wait || (before_select && group[0].payload[0] == 0));
      std::string& text = lines_.back();
      if (waits) {
        group = group.subspan(1);
        const std::string_view yen = Utf8Text() ? "\xEF\xBF\xA5" : "\x81\x8F";  // ￥
        // The mark counts only as a whole character. In Shift-JIS a two-byte character can have
        // 0x5C, the backslash, as its second byte, and the start of the last character tells the
        // two apart.
        const bool marked =
            !text.empty() && ((text.back() == '\\' && SjisLastCharStart(text) + 1 == text.size()) ||
                              (text.size() >= yen.size() && SjisLastCharStart(text) + yen.size() == text.size() &&
                               std::string_view(text).ends_with(yen)));
        if (text.empty() || marked) {
          // `group` has already lost the wait record, which is 3 bytes of header and 1 of payload,
          // so its offset is 4 bytes before the next one. An empty message or a marked one cannot
          // have such a wait.
          error = At(group[0].at - 4, "a waiting message that no source line gives");
          return std::nullopt;
        }
      } else {
        text += "\\";  // the mark that leaves out the wait
      }
    }
    bool message = false;
    auto line = Line(group, message);
    if (!line) return error = error_, std::nullopt;
    // Leading blanks: the compiler drops spaces and then tabs, so one tab keeps a space.
    if (message && !line->empty() && (*line)[0] == ' ') line->insert(0, "\t");
    lines_.push_back(std::move(*line));
    previous_message = message;
    begin = end;
  }

  // True for a file of code only, which ends in the appended @END. The text is compared too,
  // because an END behind an IF also leaves a one-byte end record last, but its line is not
  // "@END".
  const bool ends_with_end = !records.empty() && code_lines == image_.line_count &&
                             records.back().payload.size() == 1 && records.back().payload[0] == OpByte(Op::kEnd) &&
                             lines_.back() == "@END";
  if (ends_with_end) {
    // Without a rule part no line could have produced the remaining strings, so they are an error
    // and are not dropped silently.
    if (strings_used_ != image_.strings.size()) {
      error = At(kScriptHeaderSize + code.size(),
                 Number(image_.strings.size() - strings_used_) + " strings after the last one a record refers to");
      return std::nullopt;
    }
    lines_.pop_back();  // the "@end" the compiler appends
  } else if (!RuleLines(code_lines > 0)) {
    error = error_;
    return std::nullopt;
  }

  // Code lines are indented by block depth (the compiler drops leading tabs); a line that
  // reads as a rule header where the compiler saw none keeps a space in front.
  std::string source;
  int depth = 0;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const std::string& line = lines_[i];
    if (i < code_lines) {
      // The depth falls before the indent is written, so "}" lines up with its "{". It stops at 0
      // if there are more closing braces than opening ones, and the tabs stop at kMaxBlockDepth.
      if (line == "}") depth = std::max(0, depth - 1);
      source.append(static_cast<size_t>(std::min(depth, kMaxBlockDepth)), '\t');
      if (line == "{") ++depth;
      // On the first line anything that starts with "#RULE" needs the space, not just the known
      // headers, because the compiler adds no @end to a file that begins so.
      if (IsBareRuleHeader(line) || IsStoredRuleHeader(line) || (i == 0 && line.starts_with("#RULE"))) source += ' ';
    }
    source += line;
    source += "\r\n";
  }
  return source;
}

}  // namespace

// Returns the source text, or nullopt with the cause in `error`, which may be null and is not
// touched on success. The encoding is set before anything else, since Run asks Utf8Text() which
// bytes the yen mark has.
std::optional<std::string> DecompileImage(ByteSpan image, const CompileOptions& options, std::string* error) {
  const ScopedUtf8Text encoding(options.utf8_text);
  std::string problem;
  auto strict = ReadStrict(image, problem);
  std::optional<std::string> source;
  if (strict) source = ImageDecompiler(*strict, options).Run(problem);
  if (!source && error) *error = problem;
  return source;
}

// Compiles the text again and compares the result with the image byte by byte. Here nullopt is the
// good outcome, and a text describes the first difference.
std::optional<std::string> CheckRoundTrip(std::string_view name, std::string_view source, std::string_view def_source,
                                          ByteSpan image, const CompileOptions& options) {
  const ScopedUtf8Text encoding(options.utf8_text);
  SourceTable table;
  // The definitions go in first and the script itself second, so when the script is "_DEF" its own
  // source replaces them.
  table.emplace("_DEF", std::string(def_source));
  const std::string key = SjisUpper(name);
  table[key] = std::string(source);
  ErrorReporter reporter(ErrorReporter::Sink::kCollect);
  CompileResult result = CompileScript(key, table, options, reporter);
  if (reporter.count() > 0) return "the source written back is reported: " + SjisToUtf8(reporter.lines().front());
  auto bytes = result.ImageBytes();
  if (!bytes) return std::string("the source written back does not compile");
  // Only the shared length is compared, so neither buffer is overrun. If 100 new bytes match the
  // start of a 120-byte image, the difference is reported at offset 100.
  const size_t common = std::min(bytes->size(), image.size());
  const size_t diff =
      static_cast<size_t>(std::mismatch(bytes->begin(), bytes->begin() + common, image.begin()).first - bytes->begin());
  if (diff == common && bytes->size() == image.size()) return std::nullopt;
  return At(diff, "the source written back compiles to other bytes from here (" + Number(bytes->size()) +
                      " bytes against " + Number(image.size()) + ")");
}

// Takes two passes, because checking any script needs the source of "_DEF", which may stand
// anywhere among the inputs. A script that fails adds an error and is left out, while the others
// go on. Without `check` the texts are returned uncompared.
DecompileOutcome DecompileScripts(std::span<const CompiledScriptInput> inputs, const CompileOptions& options,
                                  bool check) {
  const ScopedUtf8Text encoding(options.utf8_text);
  DecompileOutcome out;
  std::vector<std::optional<std::string>> sources(inputs.size());
  std::string def_source;
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::string error;
    sources[i] = DecompileImage(inputs[i].image, options, &error);
    if (!sources[i]) out.errors.push_back(inputs[i].shown + ": " + error);
    if (sources[i] && inputs[i].name == "_DEF") def_source = *sources[i];
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!sources[i]) continue;
    if (!check) {
      out.scripts.push_back({inputs[i].name, std::move(*sources[i])});
      continue;
    }
    if (auto problem = CheckRoundTrip(inputs[i].name, *sources[i], def_source, inputs[i].image, options)) {
      out.errors.push_back(inputs[i].shown + ": " + *problem);
      continue;
    }
    out.scripts.push_back({inputs[i].name, std::move(*sources[i])});
  }
  return out;
}

std::optional<std::string> SourceFileName(const std::string& sjis_name) {
  const std::string name = SjisToUtf8(sjis_name);
  // The name must convert back to the same bytes, or the file would stand for a script of another
  // name. An empty name and the two folder names cannot be used for a file.
  if (name.empty() || name == "." || name == ".." || Utf8ToSjis(name) != sjis_name) return std::nullopt;
  // Read as unsigned, so the bytes of multi-byte UTF-8 characters, 0x80 and above, are not taken
  // for control characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == '/' || c == '\\' || c == 0x7F) return std::nullopt;
  }
  return name + ".S";
}

namespace {

// Every Shift-JIS character's UTF-8 form, converted once (in two batches) by the same
// converter as SjisToUtf8, with whether it converts back to the same bytes. The converter
// keeps no state between characters, so a text of such characters converts to the
// concatenation of their forms.
class Utf8Forms {
 public:
  Utf8Forms() {
    std::string batch;
    for (int b = 0; b < 256; ++b) {
      // The line break separates the codes in the batch and so cannot be one of them; it gets its
      // own entry at the end. A lead byte alone is no character.
      if (b == '\n' || IsSjisLead(static_cast<unsigned char>(b))) continue;
      batch += static_cast<char>(b);
      batch += '\n';
    }
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
      if (!IsSjisLead(static_cast<unsigned char>(lead))) continue;
      for (int trail = 0x40; trail <= 0xFC; ++trail) {
        batch += static_cast<char>(lead);
        batch += static_cast<char>(trail);
        batch += '\n';
      }
    }
    // An invalid code gives the replacement character and its bytes retried alone; the
    // line breaks keep every code on its own line either way.
    std::vector<std::string> forms = Split(SjisToUtf8(batch));
    std::string codes_back;
    size_t at = 0;
    // Pairs the next converted line with its code, so it must be called in the order of the batch.
    // A form with the replacement character marks a code that has no character.
    auto take = [&](std::string_view code) {
      if (at >= forms.size()) return;
      Entry e{forms[at++], false};
      e.ok = e.utf8.find("\xEF\xBF\xBD") == std::string::npos;
      entries_.emplace(std::string(code), std::move(e));
    };
    for (size_t i = 0; i < batch.size();) {
      size_t nl = batch.find('\n', i);
      take(std::string_view(batch).substr(i, nl - i));
      i = nl + 1;
    }
    // Back again: a code is kept only when its form converts back to it.
    std::string forward;
    std::vector<Entry*> order;
    for (auto& [code, e] : entries_) {
      if (!e.ok) continue;
      forward += e.utf8;
      forward += '\n';
      order.push_back(&e);
    }
    // If this batch fails to convert, `back` is empty and no code stays usable, so every text with
    // anything but line breaks is then refused.
    std::vector<std::string> back = Split(Utf8ToSjis(forward).value_or(std::string()));
    std::vector<const std::string*> codes;
    for (auto& [code, e] : entries_) {
      if (e.ok) codes.push_back(&code);
    }
    // `order`, `codes` and `back` run parallel, all in map order, and `codes` had to be gathered
    // before `ok` changes here. Where two codes share one form, at most the one the converter
    // gives back stays usable.
    for (size_t i = 0; i < order.size(); ++i) order[i]->ok = i < back.size() && back[i] == *codes[i];
    for (auto& [code, e] : entries_) {
      if (code.size() == 1) {
        single_[static_cast<unsigned char>(code[0])] = &e;
      } else {
        // Indexed by both bytes, lead byte high: 0x81 and 0x40 go to 0x8140, or 33088. The casts
        // keep bytes above 0x7F from becoming negative indices.
        double_[(static_cast<unsigned char>(code[0]) << 8) | static_cast<unsigned char>(code[1])] = &e;
      }
    }
    single_['\n'] = &newline_;
  }

  // The form of the character at `pos` (advanced past it), or null when it has none that
  // converts back.
  const std::string* Next(std::string_view text, size_t& pos) const {
    // Needs `pos` inside the text and always moves it, even when there is no form. A lead byte as
    // the last byte of the text counts as one unusable character.
    const auto b = static_cast<unsigned char>(text[pos]);
    const Entry* e = nullptr;
    if (!IsSjisLead(b)) {
      e = single_[b];
      ++pos;
    } else if (pos + 1 < text.size()) {
      e = double_[(b << 8) | static_cast<unsigned char>(text[pos + 1])];
      pos += 2;
    } else {
      ++pos;
    }
    return e != nullptr && e->ok ? &e->utf8 : nullptr;
  }

 private:
  struct Entry {
    std::string utf8;
    bool ok;
  };
  // Text behind the last line break is dropped; both batches end every code with one, so nothing
  // is lost.
  static std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0;
    for (size_t nl; (nl = text.find('\n', i)) != std::string::npos; i = nl + 1) out.push_back(text.substr(i, nl - i));
    return out;
  }
  // The tables below point into this map, whose nodes stay in place. A copied object would still
  // point into the map of the first one.
  std::map<std::string, Entry> entries_;
  Entry newline_{"\n", true};
  std::array<const Entry*, 256> single_{};
  std::vector<const Entry*> double_ = std::vector<const Entry*>(65536, nullptr);
};

}  // namespace

// Converts only if every character converts back to the same bytes; otherwise it returns nullopt
// and the 1-based line of the first bad one. `bad_line` may be null and is left alone on success.
std::optional<std::string> SjisToUtf8Exact(std::string_view sjis, size_t* bad_line) {
  if (Utf8Text()) {  // a Unicode title's text is UTF-8 already: only an ill-formed byte stops it
    size_t line = 1;
    for (size_t pos = 0; pos < sjis.size();) {
      const Utf8Char c = DecodeUtf8(sjis, pos);
      if (!c.valid) {
        if (bad_line) *bad_line = line;
        return std::nullopt;
      }
      if (sjis[pos] == '\n') ++line;
      pos += static_cast<size_t>(c.length);
    }
    return std::string(sjis);
  }
  static const Utf8Forms forms;  // built from the Shift-JIS conversion, so never in a Unicode scope
  std::string out;
  // A two-byte character mostly takes three bytes in UTF-8, hence one and a half times the size.
  // One-byte kana grow more, and the string then enlarges itself.
  out.reserve(sjis.size() * 3 / 2);
  size_t line = 1;
  for (size_t pos = 0; pos < sjis.size();) {
    if (sjis[pos] == '\n') ++line;
    const std::string* form = forms.Next(sjis, pos);
    if (form == nullptr) {
      if (bad_line) *bad_line = line;
      return std::nullopt;
    }
    out += *form;
  }
  return out;
}

// Problems are added to `in.errors` and not returned. An unreadable or damaged archive adds no
// scripts, while an entry that runs past the end costs only that entry.
void AddScriptArchive(const fs::path& path, ScriptInputs& in) {
  auto bytes = ReadFileBytes(path);
  if (!bytes) {
    in.errors.push_back("cannot read " + path.string());
    return;
  }
  if (auto damage = DescribeArchiveDamage(*bytes, bytes->size(), ArchiveKind::Scripts)) {
    in.errors.push_back(path.string() + ": " + *damage);
    return;
  }
  auto entries = ParseArchiveIndex(*bytes, ArchiveKind::Scripts);
  if (!entries) {
    in.errors.push_back(path.string() + ": not a script archive");
    return;
  }
  // The bytes are moved into `in.files` first and the entries are cut from there, so they stay
  // with `in` after this function returns.
  const Bytes& file = in.files.emplace_back(std::move(*bytes));
  for (const ArchiveEntry& e : *entries) {
    std::string shown = path.filename().string() + ":" + SjisToUtf8(e.name);
    auto image = ArchiveEntryBytes(file, e);
    if (!image) {
      in.errors.push_back(shown + ": the entry at offset " + std::to_string(e.offset) +
                          " runs past the end of the file");
      continue;
    }
    in.scripts.push_back({e.name, shown, *image});
  }
}

// False means the folder cannot be read or has no script archive, and `config_path` is then left
// as it was. A damaged archive still gives true, so callers have to look at `in.errors` as well.
bool AddTitleScripts(const fs::path& folder, ScriptInputs& in, std::string* config_path) {
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  std::error_code ec;
  std::vector<fs::path> archives;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = lower(entry.path().filename().string());
    if (entry.is_regular_file() && name.starts_with("tl_scr") && name.ends_with(".tal"))
      archives.push_back(entry.path());
  }
  if (ec) {
    in.errors.push_back("cannot read the folder " + folder.string());
    return false;
  }
  if (archives.empty()) {
    in.errors.push_back("no script archive (tl_scr*.tal) in " + folder.string());
    return false;
  }
  // A directory is listed in no fixed order; sorting makes the order of scripts and errors the
  // same on each run.
  std::sort(archives.begin(), archives.end());
  for (const fs::path& a : archives) AddScriptArchive(a, in);
  const auto found = FindCaseInsensitive(folder, "_CONFIG.TAL");
  *config_path = found ? found->string() : std::string();
  return true;
}

}  // namespace tsu::tool
