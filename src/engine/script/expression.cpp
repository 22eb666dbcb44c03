// Expression tokens: compiling flat infix text and evaluating it left to right.
#include "engine/script/expression.h"

#include <algorithm>
#include <string>

#include "base/sjis.h"

namespace tsu {
namespace {

// Compiles infix text into byte tokens, checks their shape for authors, and runs them. Compile
// walks the upper-cased text once and emits tokens in source order, without precedence;
// CompileExpression and ExpressionProblem share it, and the latter adds the check in TokenProblem.
// EvaluateExpression reads the tokens left to right, building one value on each side of a
// comparison, so 1 + 2 * 3 gives 9. EvaluateConditionText does the compile and the run in one
// call.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Takes upper-case digits only, which is enough because Compile upper-cases its text first.
int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Picks the shortest form and stores the low byte first: 300 becomes kWord, 0x2C, 0x01. The
// evaluator must read the bytes back in the same order and sign-extend words.
void EmitConstant(int32_t value, Bytes& out) {
  if (value >= 0 && value <= 255) {
    out.push_back(token::kByte);
    out.push_back(static_cast<uint8_t>(value));
  } else if (value >= -32768 && value <= 32767) {
    out.push_back(token::kWord);
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> 8));
  } else {
    out.push_back(token::kDword);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
  }
}

// The text of an expression ends at ";;" or "//".
size_t CommentStart(std::string_view text) {
  // npos is the largest size_t, so the minimum is the earlier marker, or npos when neither occurs.
  size_t cut = std::min(text.find(";;"), text.find("//"));
  return cut == std::string_view::npos ? text.size() : cut;
}

// Compiles as CompileExpression describes; the first character the tokens cannot show
// (a "$" without digits, a bank letter without a number, a character that is no token)
// is named in `problem` when one is given.
size_t Compile(std::string_view text, Bytes& out, ErrorReporter& reporter, std::string* problem) {
  // Keeps the first problem only; later ones are often consequences of it.
  auto note = [&](std::string message) {
    if (problem != nullptr && problem->empty()) *problem = std::move(message);
  };
  const std::string upper = SjisUpper(text.substr(0, CommentStart(text)));
  const size_t n = upper.size();
  size_t i = 0;
  // Gives a zero past the end, so the two-character operators can look ahead on the last
  // character.
  auto at = [&](size_t k) { return k < n ? upper[k] : '\0'; };
  while (i < n) {
    char c = upper[i];
    if (c == '@' || c == '!' || c == ')') break;
    // An opening "(" is skipped while ")" ends the expression, so grouping has to be written with
    // "[ ]".
    if (c == ' ' || c == '(') {
      ++i;
      continue;
    }
    // Skips both bytes of the character together: a second byte can equal "[" or "|" and would
    // otherwise be taken for an operator.
    if (IsSjisLead(static_cast<unsigned char>(c))) {
      const size_t start = i;
      NextSjisChar(upper, i);
      note(Sjis("使えない文字 ") + upper.substr(start, i - start));
      continue;
    }
    if (c == '$' || IsDigit(c)) {
      const bool hex = c == '$';
      if (hex) ++i;
      if (hex && HexDigit(at(i)) < 0) note(Sjis("$ のあとに16進の数字がない"));
      // Wraps at 32 bits, so $FFFFFFFF becomes -1, which EmitConstant then stores as a word.
      uint32_t value = 0;
      for (; i < n; ++i) {
        int d = hex ? HexDigit(upper[i]) : (IsDigit(upper[i]) ? upper[i] - '0' : -1);
        if (d < 0) break;
        value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(d);
      }
      EmitConstant(static_cast<int32_t>(value), out);
      continue;
    }
    if (auto bank = FindBank(c)) {
      ++i;
      int index = 0;
      int digits = 0;
      // Five digits at most keep `index` within int; a sixth digit is left for the next turn and
      // becomes a constant of its own.
      for (; i < n && digits < 5 && IsDigit(upper[i]); ++i, ++digits) index = index * 10 + (upper[i] - '0');
      if (digits == 0) note(Sjis("変数の番号がない ") + std::string(1, c));
      uint16_t code = static_cast<uint16_t>(index);
      if (index < bank->first || index > bank->last) {
        reporter.Report(ErrorKind::kCompile, Sjis("変数範囲外 ") + std::string(1, c) + std::to_string(index));
      } else {
        code = static_cast<uint16_t>(bank->base + index);
      }
      // High byte first, unlike constants: the readers recognise a variable by a first byte below
      // kByte, so that byte has to come first.
      out.push_back(static_cast<uint8_t>(code >> 8));
      out.push_back(static_cast<uint8_t>(code));
      continue;
    }
    // Zero can stand for "no operator" because no token has that value.
    uint8_t op = 0;
    size_t width = 1;
    switch (c) {
      case '+':
        op = token::kAdd;
        break;
      case '-':
        op = token::kSub;
        break;
      case '*':
        op = token::kMul;
        break;
      case '/':
        op = token::kDiv;
        break;
      case '%':
        op = token::kMod;
        break;
      case '[':
        op = token::kOpen;
        break;
      case ']':
        op = token::kClose;
        break;
      // Both spellings are accepted: "=<" compiles like "<=", and "=>" like ">=".
      case '=':
        op = at(i + 1) == '<' ? token::kLe : at(i + 1) == '>' ? token::kGe : token::kEq;
        width = op == token::kEq ? 1 : 2;
        break;
      case '<':
        op = at(i + 1) == '>' ? token::kNe : at(i + 1) == '=' ? token::kLe : token::kLt;
        width = op == token::kLt ? 1 : 2;
        break;
      case '>':
        op = at(i + 1) == '=' ? token::kGe : token::kGt;
        width = op == token::kGt ? 1 : 2;
        break;
      case '&':
        // One "&" means the same as "&&", and "|" the same as "||"; the switch never emits kAnd or
        // kOr.
        op = token::kLogicalAnd;
        width = at(i + 1) == '&' ? 2 : 1;
        break;
      case '|':
        op = token::kLogicalOr;
        width = at(i + 1) == '|' ? 2 : 1;
        break;
      default:
        break;
    }
    if (op != 0) out.push_back(op);
    if (op == 0 && c != '\t') note(Sjis("使えない文字 ") + std::string(1, c));
    i += width;
  }
  out.push_back(token::kEnd);
  return std::min(i, n);
}

enum class TokenClass { kValue, kArithmetic, kComparison, kLogical, kOpen, kClose, kEnd };

// The class of the token at `pc`, which is moved past it (and past a value's bytes).
TokenClass NextToken(const Bytes& code, size_t& pc) {
  // Reading past the end counts as an end token, so code that is cut short still terminates the
  // check.
  const uint8_t t = pc < code.size() ? code[pc++] : token::kEnd;
  if (t < token::kByte) {
    ++pc;
    return TokenClass::kValue;
  }
  switch (t) {
    case token::kByte:
      pc += 1;
      return TokenClass::kValue;
    case token::kWord:
      pc += 2;
      return TokenClass::kValue;
    case token::kDword:
      pc += 4;
      return TokenClass::kValue;
    case token::kLogicalAnd:
    case token::kLogicalOr:
      return TokenClass::kLogical;
    case token::kOpen:
      return TokenClass::kOpen;
    case token::kClose:
      return TokenClass::kClose;
    case token::kEnd:
      return TokenClass::kEnd;
    default:
      // Relies on the comparison tokens being contiguous from kEq to kLe; whatever is left over
      // counts as arithmetic.
      return t >= token::kEq && t <= token::kLe ? TokenClass::kComparison : TokenClass::kArithmetic;
  }
}

// The shape the evaluator expects: values joined by arithmetic (a leading "+" or "-"
// is a sign), "[ ]" around a part, one comparison per clause, clauses joined by logical
// operators; a statement is one variable, "=", and a value.
std::string TokenProblem(const Bytes& code, ExpressionMode mode) {
  // Walks the tokens as a small state machine: `want_value` says whether a value or an operator
  // must come next, `compared` whether the current clause has its comparison, and `depth` how many
  // brackets are open. The first violation ends the walk.
  const bool statement = mode == ExpressionMode::kStatement;
  if (statement) {
    if (code.empty() || code[0] >= token::kByte) return Sjis("代入先の変数がない");
    // The target variable fills bytes 0 and 1, so "=" must be byte 2; "V1 + 2 = 3" fails here
    // because that byte is kAdd.
    if (code.size() < 3 || code[2] != token::kEq) return Sjis("代入先のあとに = がない");
  }
  bool want_value = true;  // the next token must begin a value
  bool signed_value = false;
  bool compared = false;
  int depth = 0;
  size_t pc = 0;
  for (;;) {
    // Taken before NextToken moves `pc`, since the class alone does not tell "+" from "*" or "="
    // from "<".
    const uint8_t raw = pc < code.size() ? code[pc] : token::kEnd;
    switch (NextToken(code, pc)) {
      case TokenClass::kValue:
        if (!want_value) return Sjis("値と値の間に演算子がない");
        want_value = false;
        break;
      case TokenClass::kArithmetic:
        if (want_value) {
          // One sign may open a value, so "-3" passes while "--3" and "*3" are refused.
          if (signed_value || (raw != token::kAdd && raw != token::kSub)) return Sjis("演算子が続いている");
          signed_value = true;
          break;
        }
        want_value = true;
        signed_value = false;
        break;
      case TokenClass::kComparison:
        if (want_value) return Sjis("比較の左に値がない");
        if (compared) return Sjis("比較が二つ続いている");
        if (statement && raw != token::kEq) return Sjis("代入は = で書く");
        compared = true;
        want_value = true;
        signed_value = false;
        break;
      case TokenClass::kLogical:
        if (statement) return Sjis("代入に && や || は使えない");
        if (want_value || !compared) return Sjis("&& や || の前に比較がない");
        if (depth != 0) return Sjis("[ ] が閉じていない");
        // Each clause needs a comparison of its own: "V1 = 1 && V2" reaches the end with this
        // still false and is reported.
        compared = false;
        want_value = true;
        signed_value = false;
        break;
      case TokenClass::kOpen:
        if (!want_value) return Sjis("値と [ の間に演算子がない");
        ++depth;
        signed_value = false;
        break;
      case TokenClass::kClose:
        if (want_value) return Sjis("] の前に値がない");
        if (--depth < 0) return Sjis("] に対応する [ がない");
        break;
      case TokenClass::kEnd:
        // With `pc` at 1 or less the end token was the very first one, so the text held no tokens
        // at all.
        if (want_value) return Sjis(pc <= 1 ? "中身がない" : "途中で終わっている");
        if (depth != 0) return Sjis("[ ] が閉じていない");
        if (!compared) return Sjis("比較がない");
        return {};
    }
  }
}

}  // namespace

size_t CompileExpression(std::string_view text, Bytes& out, ErrorReporter& reporter) {
  return Compile(text, out, reporter, nullptr);
}

std::string ExpressionProblem(std::string_view text, ExpressionMode mode) {
  ErrorReporter scratch;  // range reports come from the compile itself
  Bytes code;
  std::string problem;
  const size_t stop = Compile(text, code, scratch, &problem);
  // The shape is checked only when every character was understood; otherwise the tokens already
  // lack what was skipped, and a shape message would mislead.
  if (problem.empty()) problem = TokenProblem(code, mode);
  if (problem.empty()) return {};
  std::string_view read = text.substr(0, std::min(stop, CommentStart(text)));
  const size_t first = read.find_first_not_of(" \t");
  read = first == std::string_view::npos ? std::string_view() : read.substr(first);
  // On an empty view the search gives npos, and adding 1 wraps to 0, so the view stays empty.
  read = read.substr(0, read.find_last_not_of(" \t") + 1);
  return problem + ": " + std::string(read);
}

namespace {

bool Compare(uint8_t comparison, int32_t left, int32_t right) {
  switch (comparison) {
    case token::kEq:
      return left == right;
    case token::kNe:
      return left != right;
    case token::kGt:
      return left > right;
    case token::kGe:
      return left >= right;
    case token::kLt:
      return left < right;
    case token::kLe:
      return left <= right;
    default:
      return false;
  }
}

// Works in 64 bits, where even a product of two 32-bit values fits and -2147483648 / -1 does not
// overflow, then keeps the low 32 bits. Dividing by zero, or taking the remainder, gives 0 instead
// of trapping.
int32_t Apply(uint8_t op, int32_t a, int32_t b) {
  const int64_t x = a;
  const int64_t y = b;
  int64_t r = 0;
  switch (op) {
    case token::kAdd:
      r = x + y;
      break;
    case token::kSub:
      r = x - y;
      break;
    case token::kMul:
      r = x * y;
      break;
    case token::kDiv:
      r = y == 0 ? 0 : x / y;
      break;
    case token::kMod:
      r = y == 0 ? 0 : x % y;
      break;
    case token::kAnd:
      r = x & y;
      break;
    case token::kOr:
      r = x | y;
      break;
    default:
      r = x + y;
      break;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(r)));
}

}  // namespace

bool EvaluateExpression(ExpressionMode mode, std::span<const uint8_t> code, size_t& pc, Variables& vars,
                        ErrorReporter& reporter) {
  constexpr int kMaxTokens = 256;
  const bool statement = mode == ExpressionMode::kStatement;
  int32_t left = 0;
  int32_t right = 0;
  uint8_t op = 0;
  uint8_t comparison = 0;
  int decision = -1;  // -1 none, 0 false, 1 true
  bool has_target = false;
  uint16_t target = 0;
  auto next = [&]() -> uint8_t { return pc < code.size() ? code[pc++] : token::kEnd; };

  for (int count = 0; count < kMaxTokens; ++count) {
    uint8_t t = next();
    if (t == token::kEnd) break;
    // A value with no operator before it is added to the zero its side starts from, so a leading 5
    // is computed as 0 + 5.
    if (op == 0) op = token::kAdd;
    int32_t value = 0;
    if (t < token::kByte) {
      uint16_t var = static_cast<uint16_t>((t << 8) | next());
      // In a statement the first variable is only remembered as the place to write; later ones are
      // read. "V1 = V1 + 1" with V1 at 4 therefore builds 5 on the right.
      if (statement && !has_target) {
        has_target = true;
        target = var;
        continue;
      }
      value = vars.Read(var, reporter);
    } else if (t == token::kByte) {
      value = next();
    } else if (t == token::kWord) {
      // The low byte is read in its own statement because C++ does not fix the order in which the
      // operands of "|" are evaluated. The int16_t cast restores the sign: bytes FF FF give -1.
      uint8_t lo = next();
      value = static_cast<int16_t>(lo | (next() << 8));
    } else if (t == token::kDword) {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(next()) << (8 * i);
      value = static_cast<int32_t>(v);
    } else if ((t >= token::kAdd && t <= token::kMod)) {
      op = t;
      continue;
    } else if (t >= token::kEq && t <= token::kLe) {
      // From here values build up in `right`, and resetting the operator makes its first value an
      // addition to zero.
      comparison = t;
      op = token::kAdd;
      continue;
    } else if (t == token::kLogicalAnd || t == token::kLogicalOr) {
      // A logical operator judges the clause before it. A false clause before "&&" or a true one
      // before "||" settles a decision; otherwise it is left as it was. The loop goes on
      // regardless, so that `pc` still moves on to the end token for the caller.
      bool result = Compare(comparison, left, right);
      if (t == token::kLogicalAnd && !result) decision = 0;
      if (t == token::kLogicalOr && result) decision = 1;
      left = right = 0;
      comparison = 0;
      op = 0;
      continue;
    } else {  // "[" zeroes the value being built; "]" only ends a group
      if (t == token::kOpen) (comparison != 0 ? right : left) = 0;
      op = 0;
      continue;
    }
    int32_t& side = comparison != 0 ? right : left;
    side = Apply(op, side, value);
  }

  if (statement) {
    if (!has_target || comparison != token::kEq) {
      reporter.Report(ErrorKind::kRuntime, Sjis("式がおかしい"));
      return false;
    }
    vars.Write(target, right, reporter);
    return false;
  }
  // With V1 at 0, "V1 = 1 && V2 = 2" is decided as false by the first clause. With V1 at 1 nothing
  // is decided, and the last clause gives the answer below.
  if (decision >= 0) return decision == 1;
  // Reached when the last clause has no comparison, as with a bare "V1" or empty text.
  if (comparison == 0) {
    reporter.Report(ErrorKind::kRuntime, Sjis("式がおかしい"));
    return false;
  }
  return Compare(comparison, left, right);
}

bool EvaluateConditionText(std::string_view text, Variables& vars, ErrorReporter& reporter) {
  Bytes code;
  // The stop offset is ignored, so whatever follows a "@", "!" or ")" has no effect. Range reports
  // from compiling and problems from evaluating go to the same reporter.
  CompileExpression(text, code, reporter);
  size_t pc = 0;
  return EvaluateExpression(ExpressionMode::kCondition, code, pc, vars, reporter);
}

}  // namespace tsu
