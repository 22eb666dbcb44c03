// Expression tokens, left-to-right evaluation, the decision rule of "&" and "|", the
// write rules of the banks and out-of-range references.
#include "engine/script/expression.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "base/sjis.h"

namespace tsu {
namespace {

// Checks the path of a script expression from text to stored value. CompileExpression turns text
// into byte tokens, and EvaluateExpression walks them from pc, either assigning to the leading
// variable or returning a comparison result, according to the mode. Both report into an
// ErrorReporter, while the values live in a Variables object. ExpressionProblem judges the text
// alone and returns a message instead. The last tests call Variables directly for range checks and
// random reads, and then run the game reset on it.
TEST(ExpressionTest, CompilesTokens) {
  struct Case {
    std::string_view text;
    // A variable is a two-byte code, high byte first, made of the bank's base plus the number: b3
    // is 10000 + 3 = 0x2713. Constants follow 0xEB, 0xEC or 0xED in one, two or four bytes, low
    // byte first, so 300 = 0x012C is stored as 2C 01. 0xFF ends the code.
    Bytes tokens;
    size_t reports;
  };
  // A bad reference is reported but still leaves tokens behind. Q0 and L100 lose their bank base
  // and become codes 0 and 100, V40000 keeps 40000, and V123456 takes five digits as 12345 and
  // leaves 6 as a constant. In the last row nothing after the first ')' is compiled.
  for (const Case& c : {
           Case{"V1 = 5", {0x00, 0x01, 0xF5, 0xEB, 0x05, 0xFF}, 0},
           Case{"$ff", {0xEB, 0xFF, 0xFF}, 0},
           Case{"300", {0xEC, 0x2C, 0x01, 0xFF}, 0},
           Case{"70000", {0xED, 0x70, 0x11, 0x01, 0x00, 0xFF}, 0},
           Case{"<> => =< >= <= > <", {0xF6, 0xF8, 0xFA, 0xF8, 0xFA, 0xF7, 0xF9, 0xFF}, 0},
           Case{"&& & || | == [ ]", {0xFB, 0xFB, 0xFC, 0xFC, 0xF5, 0xF5, 0xFD, 0xFE, 0xFF}, 0},
           Case{"+-*/%", {0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xFF}, 0},
           Case{"b3 s10 q6 g99 l99 d1 r2 e999 f9999",
                {0x27, 0x13, 0xCF, 0x12, 0xD7, 0x42, 0xD7, 0x3B, 0xD3, 0x53, 0xC7, 0x39, 0xCB, 0x22, 0xC7, 0x37, 0xC3,
                 0x4F, 0xFF},
                0},
           Case{"Q1900", {0xDE, 0xA8, 0xFF}, 0},
           Case{"Q0", {0x00, 0x00, 0xFF}, 1},
           Case{"V40000", {0x9C, 0x40, 0xFF}, 1},
           Case{"V123456", {0x30, 0x39, 0xEB, 0x06, 0xFF}, 1},
           Case{"L100", {0x00, 0x64, 0xFF}, 1},
           Case{"V1=1 ;; V2", {0x00, 0x01, 0xF5, 0xEB, 0x01, 0xFF}, 0},
           Case{"(V1)=(2)", {0x00, 0x01, 0xFF}, 0},
       }) {
    Bytes out;
    ErrorReporter reporter;
    CompileExpression(c.text, out, reporter);
    EXPECT_EQ(out, c.tokens) << c.text;
    EXPECT_EQ(reporter.count(), c.reports) << c.text;
  }
  Bytes out;
  ErrorReporter reporter;
  CompileExpression("V40000", out, reporter);
  EXPECT_EQ(reporter.lines()[0], "(0):(COMPILE) " + Sjis("変数範囲外 V40000"));
  // The return value is the index of the character that stopped the compiling, here '@' at 5 and
  // '!' at 4, so a caller can go on from there.
  EXPECT_EQ(CompileExpression("V1=2 @GO X", out, reporter), 5u);
  EXPECT_EQ(CompileExpression("V1=2!V2=1", out, reporter), 4u);
}

// Keeps one set of variables and one reporter, so values and report counts build up over
// successive calls.
struct Eval {
  std::unique_ptr<Variables> vars = std::make_unique<Variables>();
  ErrorReporter reporter;
  bool Condition(std::string_view text) { return EvaluateConditionText(text, *vars, reporter); }
  void Statement(std::string_view text) {
    Bytes code;
    CompileExpression(text, code, reporter);
    size_t pc = 0;
    // A statement returns false even when it stores a value, and pc must end up past the 0xFF
    // terminator.
    EXPECT_FALSE(EvaluateExpression(ExpressionMode::kStatement, code, pc, *vars, reporter));
    EXPECT_EQ(pc, code.size());
  }
};

TEST(ExpressionTest, NamesWhatIsMalformed) {
  using M = ExpressionMode;
  struct Case {
    M mode;
    std::string_view text;
    std::string problem;  // empty: well formed
  };
  // Each message ends with the whole text. "V1 = (3 +" is named for ending too early, not for its
  // open bracket. A condition has no assignment, so "V1 = 1 = 2" counts as two comparisons in a
  // row.
  const std::vector<Case> cases = {
      {M::kStatement, "V1 = 5", ""},
      {M::kStatement, " V1 = -3 ;; note", ""},
      {M::kStatement, "V2 = [V1 + 2] * $1F", ""},
      {M::kStatement, "V1 = (3 + 4) @X", ""},
      {M::kCondition, "V1 = 1 && V2 <> 2 || F3 >= -1", ""},
      {M::kCondition, "V1=<2 @GO L", ""},
      {M::kStatement, "V1 = (3 +", Sjis("途中で終わっている: V1 = (3 +")},
      {M::kCondition, "V1 =", Sjis("途中で終わっている: V1 =")},
      {M::kCondition, "V1 <", Sjis("途中で終わっている: V1 <")},
      {M::kStatement, "V1 = 3 $ 4", Sjis("$ のあとに16進の数字がない: V1 = 3 $ 4")},
      {M::kStatement, "V1 = 3 4", Sjis("値と値の間に演算子がない: V1 = 3 4")},
      {M::kStatement, "V1 = 3 ^ 4", Sjis("使えない文字 ^: V1 = 3 ^ 4")},
      {M::kStatement, "V = 3", Sjis("変数の番号がない V: V = 3")},
      {M::kStatement, "3 = V1", Sjis("代入先の変数がない: 3 = V1")},
      {M::kStatement, "V1 + 3", Sjis("代入先のあとに = がない: V1 + 3")},
      {M::kStatement, "V1 = 2 * * 3", Sjis("演算子が続いている: V1 = 2 * * 3")},
      {M::kStatement, "V1 = [2 + 3", Sjis("[ ] が閉じていない: V1 = [2 + 3")},
      {M::kCondition, "V1", Sjis("比較がない: V1")},
      {M::kCondition, "V1 && V2 = 1", Sjis("&& や || の前に比較がない: V1 && V2 = 1")},
      {M::kCondition, "V1 = 1 = 2", Sjis("比較が二つ続いている: V1 = 1 = 2")},
      {M::kCondition, "", Sjis("中身がない: ")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpressionProblem(c.text, c.mode), c.problem) << c.text;
  }
}

TEST(ExpressionTest, EvaluatesConditions) {
  struct Case {
    int v1, v2, v3;
    std::string_view text;
    bool result;
    size_t reports;
  };
  // Operators have no precedence: 2 + 3 * 4 is (2 + 3) * 4 = 20. With V1 at 0 and V3 at 3, V2
  // alone decides the three-part condition: 2 gives true and 0 gives false, where C precedence
  // would give true both times. Dividing by zero yields 0 without a report, negative quotients
  // round toward zero, and 65535 * 65537 = 2^32 - 1 wraps to -1.
  for (const Case& c : {
           Case{0, 0, 0, "2 + 3 * 4 = 20", true, 0},
           Case{0, 0, 0, "2 + 3 * 4 = 14", false, 0},
           Case{4, 0, 0, "V1 - 1 = 3", true, 0},
           Case{0, 2, 3, "V1 = 1 & V2 = 2 | V3 = 3", true, 0},
           Case{0, 0, 3, "V1 = 1 & V2 = 2 | V3 = 3", false, 0},
           Case{1, 3, 0, "V1 = 1 & V2 = 2", false, 0},
           Case{1, 2, 0, "V1 = 1 && V2 = 2", true, 0},
           Case{1, 0, 0, "V1 = 1 || V2 = 2", true, 0},
           Case{0, 2, 0, "V1 = 1 | V2 = 2", true, 0},
           Case{5, 0, 0, "V1", false, 1},
           Case{0, 0, 0, "7 / 0 = 0", true, 0},
           Case{0, 0, 0, "7 % 0 = 0", true, 0},
           Case{0, 0, 0, "0 - 7 % 3 = 0 - 1", true, 0},
           Case{0, 0, 0, "0 - 7 / 2 = 0 - 3", true, 0},
           Case{3, 0, 0, "V1 <> 2", true, 0},
           Case{3, 0, 0, "V1 >= 3", true, 0},
           Case{3, 0, 0, "V1 > 3", false, 0},
           Case{3, 0, 0, "V1 =< 3", true, 0},
           Case{3, 0, 0, "V1 < 3", false, 0},
           Case{9, 0, 0, "5 [ V1 = 9", true, 0},
           Case{0, 0, 0, "65535 * 65537 = 0 - 1", true, 0},
       }) {
    Eval e;
    e.vars->V(1) = static_cast<int16_t>(c.v1);
    e.vars->V(2) = static_cast<int16_t>(c.v2);
    e.vars->V(3) = static_cast<int16_t>(c.v3);
    EXPECT_EQ(e.Condition(c.text), c.result) << c.text;
    EXPECT_EQ(e.reporter.count(), c.reports) << c.text;
  }
}

TEST(ExpressionTest, StatementsFollowBankWriteRules) {
  Eval e;
  e.Statement("V1 = 5");
  EXPECT_EQ(e.vars->V(1), 5);
  e.Statement("V2 = V1 * 2 + 1");
  EXPECT_EQ(e.vars->V(2), 11);
  // A V variable keeps 16 bits: 70000 - 65536 = 4464.
  e.Statement("V3 = 70000");
  EXPECT_EQ(e.vars->V(3), 4464);
  // B5 stays at 0, and E5 below stays set once it is 1. Neither ignored write is reported, as the
  // zero count further down shows.
  e.Statement("B5 = 300");
  EXPECT_EQ(e.vars->B(5), 0);
  e.Statement("E5 = 1");
  e.Statement("E5 = 0");
  EXPECT_TRUE(e.vars->E(5));
  e.Statement("F3 = 2");
  EXPECT_TRUE(e.vars->F(3));
  e.Statement("F3 = 0");
  EXPECT_FALSE(e.vars->F(3));
  e.Statement("L5 = 0 - 1");
  EXPECT_EQ(e.vars->L(5), -1);
  e.Statement("S10 = 100000");
  EXPECT_EQ(e.vars->S(10), 100000);
  e.Statement("G99 = 7");
  EXPECT_EQ(e.vars->G(99), 7);
  EXPECT_EQ(e.reporter.count(), 0u);
  // Without '=' after the first variable nothing is stored and one report is made.
  e.Statement("V1 + 5");
  EXPECT_EQ(e.vars->V(1), 5);
  EXPECT_EQ(e.reporter.count(), 1u);
  // As a condition the same text compares instead of assigning.
  EXPECT_TRUE(e.Condition("V1 = 5"));
  EXPECT_FALSE(e.Condition("V1 = 6"));
  EXPECT_EQ(e.vars->V(1), 5);
}

TEST(ExpressionTest, ReadsAndWritesOutOfRange) {
  Variables vars;
  ErrorReporter reporter;
  EXPECT_EQ(vars.ReadOperand(0xFFFF, reporter), -1);
  // The result is the distance from 55100: 65099 gives 9999, while 65100 is reported and reads as
  // 0.
  EXPECT_EQ(vars.ReadOperand(55112, reporter), 12);
  EXPECT_EQ(vars.ReadOperand(65099, reporter), 9999);
  EXPECT_EQ(reporter.count(), 0u);
  // Read takes these codes as the Q bank instead. 57001 is one past Q1900 and 55100 is Q0, so both
  // are reported and read as 0.
  EXPECT_EQ(vars.Read(57001, reporter), 0);
  EXPECT_EQ(vars.Read(55100, reporter), 0);
  EXPECT_EQ(vars.ReadOperand(65100, reporter), 0);
  EXPECT_EQ(reporter.count(), 3u);
  // Out-of-range writes return true and the valid B3 code returns false, so the result is not a
  // success flag.
  EXPECT_TRUE(vars.Write(55100, 1, reporter));
  EXPECT_TRUE(vars.Write(0xFFFF, 1, reporter));
  EXPECT_FALSE(vars.Write(kCodeB + 3, 9, reporter));
  EXPECT_EQ(reporter.count(), 5u);
  EXPECT_EQ(reporter.lines()[0], ".S(0): " + Sjis("変数範囲外エラー"));
  // V40000 written in a script is F0.
  Eval e;
  e.Statement("V40000 = 1");
  EXPECT_TRUE(e.vars->F(0));
  // The end of the code ends the expression: V1 = (nothing) compares with 0.
  size_t pc = 0;
  // The 0xFF terminator is absent, so evaluation must stop at the size of the code and leave pc
  // there.
  Bytes cut{0x00, 0x01, 0xF5};
  EXPECT_TRUE(EvaluateExpression(ExpressionMode::kCondition, cut, pc, vars, reporter));
  EXPECT_EQ(pc, cut.size());
}

TEST(ExpressionTest, RandomBankStaysInRange) {
  Variables vars;
  ErrorReporter reporter;
  std::set<int32_t> seen;
  // Q6 draws from 0 to 5. If the draws are even, the chance that 600 of them miss some value is at
  // most 6 * (5/6)^600, about 2e-47.
  for (int i = 0; i < 600; ++i) {
    int32_t v = vars.Read(VariableCode('Q', 6).value(), reporter);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 5);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(vars.Read(VariableCode('Q', 1).value(), reporter), 0);
}

TEST(ExpressionTest, ResetGameVariables) {
  auto vars = std::make_unique<Variables>();
  ErrorReporter reporter;
  vars->V(5) = 3;
  // These two entries sit on either side of the limit: the reset clears B19999 and keeps B20000.
  vars->B(19999) = 1;
  vars->B(20000) = 2;
  vars->SetE(1, true);
  vars->G(86) = 42;
  vars->G(87) = 43;
  GameResetInputs in;
  in.names_changed = true;
  in.configured_values[9] = 9;
  in.window_layout[11] = 11;
  // The first entry names V7, which takes 42 from G86. The copy has to follow the clearing of V,
  // or V7 would end as 0.
  in.option_variables = {VariableCode('V', 7).value(), 0, VariableCode('S', 900).value(), 0};
  in.default_sprite_layout = [](Variables& v) { v.S(70) = 123; };
  ResetGameVariables(*vars, in, reporter);
  EXPECT_EQ(vars->V(5), 0);
  EXPECT_EQ(vars->B(19999), 0);
  EXPECT_EQ(vars->B(20000), 2);
  EXPECT_TRUE(vars->E(1));
  EXPECT_EQ(vars->S(6), 1);
  EXPECT_EQ(vars->S(7), 1);
  EXPECT_EQ(vars->S(49), 9);
  EXPECT_EQ(vars->S(195), 11);
  EXPECT_EQ(vars->S(70), 123);
  EXPECT_EQ(static_cast<uint32_t>(vars->S(30)), 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<uint32_t>(vars->S(31)), 0xFFC0C0C0u);
  EXPECT_EQ(vars->V(7), 42);
  EXPECT_EQ(vars->S(900), 0);  // the third group takes G88, which is 0
  // One given colour turns off both defaults. S30 becomes 0x123456 with 0xFF in the top byte, and
  // the second colour, left unset, gives 0xFF000000 instead of the earlier 0xFFC0C0C0.
  in.text_colours[0] = 0x123456;
  ResetGameVariables(*vars, in, reporter);
  EXPECT_EQ(static_cast<uint32_t>(vars->S(30)), 0xFF123456u);
  EXPECT_EQ(static_cast<uint32_t>(vars->S(31)), 0xFF000000u);
}

}  // namespace
}  // namespace tsu
