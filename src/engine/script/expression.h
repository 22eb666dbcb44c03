// Expressions: the compiler from flat infix text to tokens, and the evaluator that runs
// the tokens as a condition or as an assignment statement.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "engine/script/error_reporter.h"
#include "engine/script/variables.h"

namespace tsu {

namespace token {
inline constexpr uint8_t kByte = 0xEB;
inline constexpr uint8_t kWord = 0xEC;
inline constexpr uint8_t kDword = 0xED;
inline constexpr uint8_t kAdd = 0xEE;
inline constexpr uint8_t kSub = 0xEF;
inline constexpr uint8_t kMul = 0xF0;
inline constexpr uint8_t kDiv = 0xF1;
inline constexpr uint8_t kAnd = 0xF2;
inline constexpr uint8_t kOr = 0xF3;
inline constexpr uint8_t kMod = 0xF4;
inline constexpr uint8_t kEq = 0xF5;
inline constexpr uint8_t kNe = 0xF6;
inline constexpr uint8_t kGt = 0xF7;
inline constexpr uint8_t kGe = 0xF8;
inline constexpr uint8_t kLt = 0xF9;
inline constexpr uint8_t kLe = 0xFA;
inline constexpr uint8_t kLogicalAnd = 0xFB;
inline constexpr uint8_t kLogicalOr = 0xFC;
inline constexpr uint8_t kOpen = 0xFD;
inline constexpr uint8_t kClose = 0xFE;
inline constexpr uint8_t kEnd = 0xFF;
}  // namespace token

// The always-true condition V0 = V0, used where a condition is left out.
inline constexpr std::array<uint8_t, 6> kTrueCondition{0x00, 0x00, token::kEq, 0x00, 0x00, token::kEnd};

// Appends the tokens of `text` and a final end token to `out`. Reading stops at the end
// of the text or at "@", "!" or ")"; the result is the offset in `text` where it stopped.
// Out-of-range variables report "変数範囲外 " + letter + number (kind 2) and are encoded
// with the bare number as their code.
size_t CompileExpression(std::string_view text, Bytes& out, ErrorReporter& reporter);

enum class ExpressionMode { kStatement = 0, kCondition = 1 };

// Why `text`, read as CompileExpression reads it, is not a well-formed expression of
// `mode` ("V1 = 3" for a statement; comparisons joined by "&&"/"||" for a condition), or
// an empty string when it is. The message names the problem and then the text read. The
// compiled tokens stay what CompileExpression gives; this only lets authors see the
// expressions the evaluator would reject or misread.
std::string ExpressionProblem(std::string_view text, ExpressionMode mode);

// Evaluates the tokens at `pc` (advanced past the end token; at most 256 tokens, and the
// end of `code` counts as an end token). A condition gives its truth; a statement writes
// its target and gives false. Problems report with kind 1.
bool EvaluateExpression(ExpressionMode mode, std::span<const uint8_t> code, size_t& pc, Variables& vars,
                        ErrorReporter& reporter);

// Compiles `text` into scratch code and evaluates it as a condition.
bool EvaluateConditionText(std::string_view text, Variables& vars, ErrorReporter& reporter);

}  // namespace tsu
