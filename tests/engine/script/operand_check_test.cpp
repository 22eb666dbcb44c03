// The typed-operand check: every row of the command table, compiled from sample operands,
// runs its handler under the check, which must find each handler reading exactly the
// operands its row's layout describes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/script/command_table.h"
#include "engine/script/compiler.h"
#include "engine/script/interpreter.h"
#include "engine/script/operand_layout.h"
#include "support/script_title.h"

namespace tsu {
namespace {

using testing::ScriptRun;
using Sources = std::map<std::string, std::string>;
using E = OperandEncoding;

// Sample operand texts of each encoding (several where its layout has branches).
std::vector<std::string> Samples(const CommandRow& row) {
  static const std::map<E, std::vector<std::string>> kSamples = {
      {E::kNone, {""}},
      {E::kBackground, {"PIC,1", "PIC"}},
      {E::kSprites, {"A,B,1", "A", ""}},
      {E::kTransition, {"1", ""}},
      {E::kTransitionZero, {"1", ""}},
      {E::kText, {"NAME"}},
      {E::kTextField, {"NAME"}},
      {E::kTextByte, {"NAME,1"}},
      {E::kTextWord, {"NAME,100"}},
      {E::kTextWordByte, {"NAME,100,1"}},
      {E::kSubText, {"NAME"}},
      {E::kByte, {"1", "0"}},
      {E::kByteNegFF, {"-1", "2"}},
      {E::kWord, {"100", "-5"}},
      {E::kWordByte, {"100,1"}},
      {E::kWordText, {"100,NAME"}},
      {E::kByteWordWord, {"1,10,20"}},
      {E::kByteWordWordWord, {"1,10,20,30"}},
      {E::kByteByte, {"1,2"}},
      {E::kByteTextWordWord, {"1,NAME,10,20"}},
      {E::kByteTextWordWordByte, {"1,NAME,10,20,1"}},
      {E::kByteTextText, {"1,A,B"}},
      {E::kByteDwordDword, {"1,10,20"}},
      {E::kSubByteFourWords, {"1,10,20,30,40"}},
      {E::kFourWords, {"256,10,20,30"}},
      {E::kTransitionText, {"NAME,1", "NAME"}},
      {E::kIf, {"V1 = 0", "V1 = 0 !V2 = 1", "V1 = 0 @SLEEP 1"}},
      {E::kLoop, {"V1 > 0", ""}},
      {E::kUntil, {"CV", "SE", ""}},
      {E::kBring, {"FAST,1,2", "", "SLOW"}},
      {E::kWatch, {"1,V1", "ON", "OFF"}},
      {E::kObjectFields, {"1,2,V3", ""}},
      {E::kScroll, {"NAME,1,2", "NAME,1"}},
      {E::kRollMode, {"1,10,20,0", "1,10,20,8"}},
      {E::kWeb, {"https://example.com/A"}},
      {E::kChangeWindow, {"NAME,1,2,3,4,5,6,7,8,9,10"}},
      {E::kSetSprites, {"X,1,,3", "Y,5", "A,1", "R", "1,2"}},
      {E::kBackgroundMovie, {"!MOVIE,1", "MOVIE"}},
      {E::kFlagSet, {"V,1,3,5", "E,1,1,0"}},
      {E::kFlagSet2, {"F,1,1,0,1", "S,4,7"}},
  };
  auto found = kSamples.find(row.encoding);
  return found == kSamples.end() ? std::vector<std::string>{} : found->second;
}

// The sources that hold every row: one per sample of each keyword, each choice header with
// its block, and the lines that are not commands.
std::vector<std::string> SampleSources() {
  std::vector<std::string> sources;
  for (const CommandRow& row : CommandKeywordRows()) {
    for (const std::string& ops : Samples(row)) {
      const std::string keyword(row.keyword);
      sources.push_back("@" + keyword + (keyword.ends_with(' ') || ops.empty() ? "" : " ") + ops + "\n");
    }
  }
  sources.push_back("@SELECT\n{\n<a\n<(V1 = 0)b\n}\n");
  sources.push_back("@SELECT V3\n{\n<a\n}\n");
  sources.push_back("@CLICKMAP MAP\n{\n<a\n}\n");
  sources.push_back("@SWITCH\n{\n<(V1 = 1)a\n<b\n}\n");
  sources.push_back("@CJMP V1\n{\n<a\n<b\n}\n");
  sources.push_back("}\n");  // a close without its block: a record that does nothing
  sources.push_back(
      "text\n\\\n=\n; remark\n# remark\n!V1 = 1\n:LABEL\n:LABEL\n@IF V1 = 1\n{\nmore\n}\n>$1\n>NAME\n@NOSUCH 1\n\n");
  return sources;
}

TEST(OperandCheck, EveryRowsHandlerReadsItsLayout) {
  ScriptRun run(Sources{{"_start", "@GAME\n"}});
  ASSERT_TRUE(run.Boot());
  Engine& engine = *run.engine;
  CommandHandlers& handlers = engine.interpreter().commands();
  handlers.set_check_operands(true);
  std::set<uint8_t> seen;
  for (const std::string& source : SampleSources()) {
    SCOPED_TRACE(source);
    ErrorReporter compile_reporter;
    CompileResult compiled = CompileScript("T", {{"_DEF", ""}, {"T", source}}, {}, compile_reporter);
    ASSERT_TRUE(compiled.ok());
    const Bytes& code = compiled.image.code;
    // Every record on its own, in a story that stands ready to run it.
    for (size_t pc = 0; pc + 3 <= code.size(); pc += 3 + code[pc + 2]) {
      const uint8_t opcode = code[pc + 2] > 0 ? code[pc + 3] : OpByte(Op::kNothing);
      ScriptSlot& slot = engine.interpreter().slot(0);
      slot.image = compiled.image;
      slot.name = "T";
      slot.pc = static_cast<uint32_t>(pc);
      engine.interpreter().ClearCallStack();
      ShellState& sh = engine.shell();
      sh.SetEngineMode(EngineMode::Game);
      sh.wait_state = WaitState::Running;
      sh.playback_state = 0;
      sh.script_held_by = 0;
      // An IF before this record that did not hold skips it: the skip runs, then the record.
      if (engine.interpreter().block_skip() == 1 && opcode != OpByte(Op::kBlockOpen)) {
        engine.interpreter().RunScriptStep(0);
        slot.pc = static_cast<uint32_t>(pc);
      }
      const size_t before = handlers.checked_records();
      engine.interpreter().RunScriptStep(0);
      if (!handlers.Has(opcode)) continue;
      EXPECT_EQ(handlers.checked_records(), before + 1) << "record at " << pc << " did not run";
      seen.insert(opcode);
    }
  }
  for (const CommandRow& row : CommandRows()) {
    EXPECT_TRUE(seen.count(OpByte(row.opcode)) || !handlers.Has(OpByte(row.opcode)))
        << CommandName(row) << " (opcode " << int{OpByte(row.opcode)} << ")";
  }
  std::vector<std::string> problems;
  for (const std::string& line : engine.reporter().lines()) {
    if (line.find("Operands: ") != std::string::npos) problems.push_back(line);
  }
  EXPECT_EQ(problems, std::vector<std::string>{});
}

TEST(OperandCheck, ReportsAHandlerThatReadsOtherOperands) {
  // A BG handler that reads its string as a number, then stops short; a SEOFF handler that
  // reads past its byte; each reported once, naming the command.
  ScriptRun run(Sources{{"_start", "@BG PIC,1\n@BG PIC,1\n@SEOFF 1\n@GAME\n"}});
  CommandHandlers& handlers = run.engine->interpreter().commands();
  handlers.set_check_operands(true);
  handlers.Register(Op::kBg, [](EngineContext&, CommandArgs& a) {
    a.operands.U8();
    a.operands.U16();
    return Step::kNext;
  });
  handlers.Register(Op::kSeOff, [](EngineContext&, CommandArgs& a) {
    a.operands.U8();
    a.operands.U8();
    return Step::kNext;
  });
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  std::vector<std::string> problems;
  for (const std::string& line : run.engine->reporter().lines()) {
    if (size_t at = line.find("Operands: "); at != std::string::npos) problems.push_back(line.substr(at));
  }
  EXPECT_EQ(problems, (std::vector<std::string>{"Operands: BG read a word where operand 2 is a string",
                                                "Operands: SEOFF read a byte past its operands"}));
}

TEST(OperandCheck, TypesFollowTheRecordsOwnCounts) {
  // A list whose length is an operand, and a tail that one value leaves out.
  auto types = [](E encoding, Bytes bytes) {
    CommandRow row{"X", Op::kSpr, 0, encoding, CommandFamily::kDisplay};
    OperandTypes t = OperandTypesOf(LayoutOf(row), ByteSpan(bytes));
    std::string out;
    for (OperandType type : t.types) out += "BWDTE"[static_cast<int>(type)];
    return out + (t.extra_bytes != 0 ? "+" + std::to_string(t.extra_bytes) : "");
  };
  EXPECT_EQ(types(E::kSprites, {1, 2, 0, 0, 1, 0}), "BBTT");
  EXPECT_EQ(types(E::kSprites, {1, 2, 0, 0}), "BBT");  // the bytes end inside the list
  EXPECT_EQ(types(E::kWatch, {0xFF}), "B");
  EXPECT_EQ(types(E::kWatch, {3, 1, 0}), "BW");
  EXPECT_EQ(types(E::kSetSprites, {3}), "B");
  EXPECT_EQ(types(E::kSetSprites, {0, 1, 5, 0}), "BBW");
  EXPECT_EQ(types(E::kByte, {1, 2}), "B+1");
  EXPECT_EQ(types(E::kIf, {1, 2, 3}), "E");
}

}  // namespace
}  // namespace tsu
