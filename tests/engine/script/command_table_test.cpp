// The command table: every keyword the compiler accepts reaches its own row, and once an
// engine is built every row either runs through a registered handler or reports itself
// once per engine.
#include "engine/script/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/script/compiler.h"
#include "engine/script/interpreter.h"
#include "support/script_title.h"

namespace tsu {
namespace {

using testing::ScriptRun;
using Sources = std::map<std::string, std::string>;

// "@KEYWORD 1", the operand after the keyword's own space when it has one.
std::string CommandLine(const CommandRow& row) {
  return "@" + std::string(row.keyword) + (row.keyword.ends_with(' ') ? "1" : " 1");
}

std::vector<const CommandRow*> KeywordRows() {
  std::vector<const CommandRow*> rows;
  for (const CommandRow& row : CommandRows()) {
    if (!row.keyword.empty()) rows.push_back(&row);
  }
  return rows;
}

TEST(CommandTable, EveryKeywordCompilesToItsOwnRow) {
  // An earlier row whose keyword begins a later one would take its lines.
  for (const CommandRow* row : KeywordRows()) {
    SCOPED_TRACE(CommandLine(*row));
    // A choice header needs its block.
    std::string source = CommandLine(*row) + "\n{\n<a\n}\n";
    ErrorReporter reporter;
    CompileResult result = CompileScript("t", {{"_DEF", ""}, {"T", source}}, {}, reporter);
    ASSERT_TRUE(result.ok());
    const Bytes& code = result.image.code;
    ASSERT_GE(code.size(), 5u);
    EXPECT_EQ(code[3], OpByte(row->opcode));
    if (row->encoding == OperandEncoding::kSubText || row->encoding == OperandEncoding::kSubByteFourWords) {
      EXPECT_EQ(code[4], row->sub);
    }
    for (const auto& line : reporter.lines()) EXPECT_EQ(line.find("Syntax"), std::string::npos) << line;
  }
}

TEST(CommandTable, RowsAgreeWithTheirOpcodes) {
  std::set<std::string_view> keywords;
  for (const CommandRow& row : CommandRows()) {
    SCOPED_TRACE(std::string(row.keyword));
    EXPECT_EQ(row.keyword.empty(), row.encoding == OperandEncoding::kLine);
    if (!row.keyword.empty()) {
      EXPECT_TRUE(keywords.insert(row.keyword).second) << "keyword listed twice";
    }
    // Rows sharing an opcode share its handler, so they belong to one family.
    const CommandRow* first = FindCommandRow(OpByte(row.opcode));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->family, row.family);
  }
  EXPECT_EQ(FindCommandRow(0x0B), nullptr);  // never produced
  EXPECT_EQ(CommandName(*FindCommandRow(OpByte(Op::kBg))), "BG");
}

TEST(CommandTable, EveryRowHasAHandlerOrReportsOnce) {
  // Each command without a handler runs twice; a message after them shows the script got
  // through.
  std::string script;
  std::set<std::string> unhandled;
  {
    ScriptRun probe(Sources{{"_start", "@GAME\n"}});
    const CommandHandlers& handlers = probe.engine->interpreter().commands();
    for (const CommandRow& row : CommandRows()) {
      SCOPED_TRACE(std::string(row.keyword));
      const bool handled = handlers.Has(OpByte(row.opcode));
      // The interpreter's and graphics' rows are all run.
      if (row.family == CommandFamily::kScript || row.family == CommandFamily::kDisplay) {
        EXPECT_TRUE(handled);
      }
      if (handled) continue;
      unhandled.insert(std::string(CommandName(*FindCommandRow(OpByte(row.opcode)))));
      script += CommandLine(row) + "\n" + CommandLine(row) + "\n";
    }
  }
  // Once every row has its handler, the report is watched on the screen rows, whose
  // handlers the engines below drop.
  std::vector<Op> dropped;
  if (unhandled.empty()) {
    for (const CommandRow& row : CommandRows()) {
      if (row.family != CommandFamily::kScreens) continue;
      dropped.push_back(row.opcode);
      unhandled.insert(std::string(CommandName(*FindCommandRow(OpByte(row.opcode)))));
      script += CommandLine(row) + "\n" + CommandLine(row) + "\n";
    }
  }
  ASSERT_FALSE(unhandled.empty());
  script += "done\n@GAME\n";

  // Each engine keeps its own record of what it reported.
  for (int engine = 0; engine < 2; ++engine) {
    ScriptRun run(Sources{{"_start", script}});
    for (Op op : dropped) run.engine->interpreter().commands().Register(op, {});
    ASSERT_TRUE(run.Boot());
    run.Frames(3);
    ASSERT_EQ(run.messages, std::vector<std::string>{"done"});
    std::multiset<std::string> reported;
    for (const auto& line : run.engine->reporter().lines()) {
      std::string text = SjisToUtf8(line);
      size_t at = text.find("未実装の命令: ");
      if (at != std::string::npos) reported.insert(text.substr(at + std::string_view("未実装の命令: ").size()));
    }
    EXPECT_EQ(reported, std::multiset<std::string>(unhandled.begin(), unhandled.end()));
  }
}

}  // namespace
}  // namespace tsu
