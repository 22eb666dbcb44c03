// The state shared by the line compiler and the command compiler while one script is
// compiled: code, strings, labels, records and the block kind of the next "{".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/bytes.h"
#include "engine/script/command_table.h"
#include "engine/script/error_reporter.h"

namespace tsu {

class CompileContext {
 public:
  explicit CompileContext(ErrorReporter& reporter) : reporter_(reporter) {}

  Bytes& code() { return code_.bytes(); }
  ErrorReporter& reporter() { return reporter_; }
  std::vector<std::string>& strings() { return strings_; }

  void Opcode(Op op) { code_.U8(OpByte(op)); }
  void U8(uint8_t v) { code_.U8(v); }
  void U16(uint16_t v) { code_.U16(v); }
  void U32(uint32_t v) { code_.U32(v); }
  void PatchU16(size_t at, uint16_t v) { code_.PatchU16(at, v); }

  // Records: line index, length byte, payload.
  void OpenRecord(int line);
  // Stores the payload length; a payload over 255 bytes reports and stops the compile.
  void CloseRecord();
  size_t record_start() const { return record_start_; }
  size_t payload_start() const { return length_pos_ + 1; }
  int record_line() const { return record_line_; }
  // Replaces the payload written so far by a single 0 byte (a record that does nothing).
  void NullPayload() {
    code().resize(payload_start());
    U8(0);
  }

  // Appends a string (equal texts, ignoring letter case, share the first index when
  // `share`); 0xFFFF and a stop when the table is full. With the case kept, only texts
  // equal byte for byte share.
  uint16_t AddString(std::string_view text, bool share);
  // The string operand: upper-cased, 0xFFFF when empty, written as 16 bits.
  void StringOperand(std::string_view text);
  // The same without upper-casing (the WEB address).
  void StringOperandAsWritten(std::string_view text);
  // A text the player reads (a speaker name, a choice option): as written when the case is
  // kept, else upper-cased like any operand.
  void ShownTextOperand(std::string_view text) {
    if (keep_case_) {
      StringOperandAsWritten(text);
    } else {
      StringOperand(text);
    }
  }
  void SetKeepCase(bool keep) { keep_case_ = keep; }
  bool keep_case() const { return keep_case_; }

  // Stops the compile after reporting `message` (kind 2).
  void Stop(std::string_view message);
  bool stopped() const { return stopped_; }
  void Report(std::string_view message) { reporter_.Report(ErrorKind::kCompile, message); }

  // Warnings name what compiles but will not run as written; they never change the code
  // and never count as reports. Each is a line "FILE(LINE):(WARNING) MESSAGE" at the
  // reporter's location.
  void Warn(std::string_view message);
  // Warns when the expression `text` is not well formed (see ExpressionProblem).
  void CheckExpression(std::string_view text, bool condition);
  // A GO target of this script, checked against its labels once every line is read.
  void UseLabel(std::string_view name) { label_uses_.push_back({std::string(name), reporter_.line()}); }
  struct LabelUse {
    std::string name;
    int line;
  };
  const std::vector<LabelUse>& label_uses() const { return label_uses_; }
  // The warning lines, in the order of their source lines.
  std::vector<std::string> TakeWarnings();

  // Kind of the next "{" (0 plain, 1 conditional, 2 loop) and the LOOP record it closes to.
  uint8_t block_kind = 0;
  uint16_t loop_offset = 0;
  // Nesting of inline IF commands on one line.
  int inline_depth = 0;

 private:
  // AddString with its upper-cased text already in key_.
  uint16_t AddKeyed(std::string_view text, bool share);

  ErrorReporter& reporter_;
  ByteWriter code_;
  std::vector<std::string> strings_;
  std::unordered_map<std::string, uint16_t> string_index_;  // upper-cased (or kept) text -> first index
  std::string key_;                                         // the upper-cased text being looked up, its buffer kept
  size_t record_start_ = 0;
  size_t length_pos_ = 0;
  int record_line_ = 0;
  bool stopped_ = false;
  bool keep_case_ = false;
  std::vector<LabelUse> label_uses_;
  struct Warning {
    int line;
    std::string text;
  };
  std::vector<Warning> warnings_;
};

// Whether `text` begins with `keyword` (upper-case ASCII) in any letter case, as the
// upper-cased text would. Only ASCII letters are folded: a byte that follows a lead byte
// is never reached, since the lead byte itself differs from every keyword character.
constexpr bool StartsWithKeyword(std::string_view text, std::string_view keyword) {
  if (text.size() < keyword.size()) return false;
  for (size_t k = 0; k < keyword.size(); ++k) {
    char c = text[k];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != keyword[k]) return false;
  }
  return true;
}

// The first command row (in matching order) whose keyword begins `text`, or null.
const CommandRow* MatchCommandKeyword(std::string_view text);

// Encodes a command line ("@" or "*" and a keyword) at the write position, inside the
// record already opened; an IF with an inline part opens a second record.
void CompileCommandLine(std::string_view line, CompileContext& ctx);

// The 16-bit VariableOperand of an (upper-case, blank-free) operand text.
uint16_t VariableOperand(std::string_view text, CompileContext& ctx);

// Where a "//" comment starts at or after `from`, or npos. A "//" right after ":" is the
// scheme separator of an address ("https://"), not a comment, so WEB can be given one.
size_t FindLineComment(std::string_view text, size_t from = 0);

// The TransitionByte of a field; `empty_value` is v for an empty field.
uint8_t TransitionByte(std::string_view field, int32_t empty_value);

}  // namespace tsu
