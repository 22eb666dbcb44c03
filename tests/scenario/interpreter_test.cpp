// Whole scripts compiled with our compiler and run headless: control flow, calls, waits,
// read marks and the halting errors.
#include <gtest/gtest.h>

#include "engine/config/settings_store.h"
#include "engine/script/interpreter_story.h"
#include "support/script_title.h"

namespace tsu {
namespace {

using testing::ScriptRun;
using Sources = std::map<std::string, std::string>;

TEST(Interpreter, IfElseAndLoopsFollowTheirBlocks) {
  ScriptRun run(Sources{{"_start",
                         "!V1 = 0\n"
                         "@LOOP V1 < 3\n{\n!V1 = V1 + 1\n}\n"
                         "@IF V1 = 2\n{\n!V2 = 1\n}\n@ELSE\n{\n!V2 = 2\n}\n"
                         "@IF V1 = 9 !V3 = 1\n@ELSE !V3 = 5\n"
                         "@IF V1 = 3 !V4 = 7\n@ELSE !V4 = 8\n"
                         "@STOP\n@GAME\n"}});
  ASSERT_TRUE(run.Boot());
  run.Frames(3);
  EXPECT_EQ(run.V(1), 3);
  EXPECT_EQ(run.V(2), 2);  // the false IF's block was skipped, the ELSE block ran
  EXPECT_EQ(run.V(3), 0);  // a false IF with a single statement skips the ELSE too
  EXPECT_EQ(run.V(4), 7);
  EXPECT_EQ(run.engine->interpreter().block_depth(), 0);
}

TEST(Interpreter, CallReturnsAndCall2ResumesInTheSameFrame) {
  ScriptRun run(
      Sources{{"_start", "!V1 = 1\n@CALL SUB:PART\n!V3 = V2 + 1\n@CALL2 HELPER\n!V5 = V4 + 1\n@GAME\n@GAME\n"},
              {"sub", "!V9 = 99\n:PART\n!V2 = 2\n@RETURN\n"},
              {"helper", "!V4 = 4\n@RETURN\n"}});
  ASSERT_TRUE(run.Boot());
  run.Frames(1);
  EXPECT_EQ(run.V(9), 0);  // started at the label
  EXPECT_EQ(run.V(2), 2);
  // RETURN ends the step; the caller goes on in the next frame.
  run.Frames(1);
  EXPECT_EQ(run.V(3), 3);
  EXPECT_EQ(run.V(5), 5);  // the CALL2 script ran and slot 0 resumed within one frame
  EXPECT_EQ(run.engine->interpreter().call_depth(), 0);
  EXPECT_FALSE(run.engine->interpreter().call2_active());
}

TEST(Interpreter, ReturnWithoutACallerHalts) {
  ScriptRun run(Sources{{"_start", "!V1 = 1\n"}});
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Halted);
  ASSERT_FALSE(run.engine->reporter().lines().empty());
  EXPECT_NE(SjisToUtf8(run.engine->reporter().lines().back()).find("ネストエラーでリターンできない"),
            std::string::npos);
  // A halted engine keeps presenting frames.
  int frames = run.kit.PresentedFrames();
  run.Frames(3);
  EXPECT_EQ(run.kit.PresentedFrames(), frames + 3);
}

TEST(Interpreter, CallsDeeperThanTenFramesAreRefused) {
  ScriptRun run(Sources{{"_start", "@CALL DEEP\n@GAME\n"}, {"deep", "!V1 = V1 + 1\n@CALL DEEP\n@GAME\n"}});
  ASSERT_TRUE(run.Boot());
  run.Frames(1);
  EXPECT_EQ(run.engine->interpreter().call_depth(), 10);
  EXPECT_EQ(run.V(1), 10);
  EXPECT_GT(run.engine->reporter().count(), 0u);
}

TEST(Interpreter, GoJumpsAndAMissingLabelGoesOn) {
  ScriptRun run(Sources{{"_start", "@GO NOWHERE\n!V1 = 1\n@GO THERE\n!V2 = 1\n:THERE\n!V3 = 1\n@GAME\n"}});
  ASSERT_TRUE(run.Boot());
  run.Frames(1);
  EXPECT_EQ(run.V(1), 1);
  EXPECT_EQ(run.V(2), 0);
  EXPECT_EQ(run.V(3), 1);
  EXPECT_NE(SjisToUtf8(run.engine->reporter().lines().back()).find("ラベル:NOWHERE"), std::string::npos);
}

TEST(Interpreter, WaitsHoldTheStoryUntilAClick) {
  ScriptRun run(Sources{{"_start", "一行目\n二行目\n@CLICK\n!V1 = 1\n@GAME\n"}});
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  EXPECT_EQ(run.messages, (std::vector<std::string>{"一行目"}));
  EXPECT_EQ(run.engine->shell().wait_state, WaitState::PageWait);
  // A click while the line is still appearing shows the rest of it; the waits take the
  // clicks after that.
  run.Frames(60);
  run.Click();
  run.Frames(1);
  EXPECT_EQ(run.messages.size(), 2u);
  run.Frames(60);
  run.Click();
  run.Frames(1);
  EXPECT_EQ(run.engine->shell().wait_state, WaitState::ClickWait);
  run.Click();
  run.Frames(1);
  EXPECT_EQ(run.V(1), 1);
}

TEST(Interpreter, SystemValue10EndsTheStepAfterEveryStatement) {
  ScriptRun run(Sources{{"_start", "!S10 = 1\n!V1 = 1\n!V2 = 1\n@GAME\n"}});
  ASSERT_TRUE(run.Boot());
  run.Frames(1);
  EXPECT_EQ(run.V(1), 0);
  run.Frames(1);
  EXPECT_EQ(run.V(1), 1);
  EXPECT_EQ(run.V(2), 0);
}

TEST(Interpreter, SleepHoldsTheStoryForItsTime) {
  ScriptRun run(Sources{{"_start", "@SLEEP 100\n!V1 = 1\n@GAME\n"}});
  ASSERT_TRUE(run.Boot());
  run.Frames(7);
  EXPECT_EQ(run.V(1), 0);
  run.Frames(2);
  EXPECT_EQ(run.V(1), 1);
}

TEST(Interpreter, FlagSetWritesRangesAndLists) {
  ScriptRun run(Sources{{"_start",
                         "!V10 = 4\n!F11 = 1\n"
                         "@FLAGSET V,10,12,0\n@FLAGSET F,10,12,0\n@FLAGSET V,20,21,6\n"
                         "@FLAGSET2 S,5,1,2,3\n@FLAGSET2 E,7,1,0,1\n@GAME\n"}});
  ASSERT_TRUE(run.Boot());
  run.Frames(1);
  Variables& v = run.engine->vars();
  EXPECT_EQ(v.V(10), 4);  // value 0 leaves V unchanged
  EXPECT_FALSE(v.F(11));  // but clears flags
  EXPECT_EQ(v.V(20), 6);
  EXPECT_EQ(v.V(21), 6);
  EXPECT_EQ(v.S(4), 0);
  EXPECT_EQ(v.S(5), 1);
  EXPECT_EQ(v.S(6), 2);
  EXPECT_EQ(v.S(7), 3);
  EXPECT_EQ(v.S(8), 0);
  EXPECT_TRUE(v.E(7));
  EXPECT_FALSE(v.E(8));
  EXPECT_TRUE(v.E(9));
}

TEST(Interpreter, ReadMarksStopSkippingAtUnreadText) {
  ScriptRun run(Sources{{"_start", "!G65 = 0\n既読\n未読\n@GAME\n"}});
  ASSERT_TRUE(run.Boot());
  Interpreter& in = run.engine->interpreter();
  const int64_t base = in.slot(0).line_base;
  in.SetRead(base + 1, true);  // the first message line was read before
  run.engine->SetSkipMode(true);
  run.Frames(1);
  EXPECT_TRUE(run.engine->shell().skip_mode);
  EXPECT_EQ(run.engine->vars().S(809), 1);
  run.Frames(2);
  EXPECT_FALSE(run.engine->shell().skip_mode);
  EXPECT_EQ(run.engine->vars().S(809), 0);
  EXPECT_TRUE(in.IsRead(base + 2));
}

TEST(Interpreter, ChoiceHeadersTakeTheirBranch) {
  ScriptRun run(Sources{{"_start",
                         "!V9 = 2\n"
                         "@SELECT V9\n{\n<(V1=5)one\n{\n!V2 = 1\n}\n<two\n{\n!V2 = 2\n}\n}\n"
                         "@SWITCH\n{\n<(V1=5)one\n{\n!V3 = 1\n}\n<(V1=0)two\n{\n!V3 = 2\n}\n}\n"
                         "@SELECT V0\n{\n<first\n{\n!V4 = 1\n}\n<second\n{\n!V4 = 2\n}\n}\n"
                         "!V5 = 1\n@GAME\n"}});
  ASSERT_TRUE(run.Boot());
  run.Frames(1);
  EXPECT_EQ(run.V(2), 2);  // the preset variable chose the second option, its condition aside
  EXPECT_EQ(run.V(3), 2);  // SWITCH took the first option whose condition holds
  // A list for the player: the story waits in the choice mode.
  EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Choice);
  ASSERT_EQ(run.engine->interpreter().choices().size(), 2u);
  EXPECT_EQ(SjisToUtf8(run.engine->interpreter().choices()[1].text), "SECOND");
  EXPECT_EQ(run.V(5), 0);
}

TEST(Interpreter, AutoplayTakesTheFirstOption) {
  ScriptRun run(
      Sources{{"_start", "@SELECT V0\n{\n<first\n{\n!V4 = 1\n}\n<second\n{\n!V4 = 2\n}\n}\n!V5 = 1\n@GAME\n"}}, {},
      /*autoplay=*/true);
  ASSERT_TRUE(run.Boot());
  run.Frames(1);
  EXPECT_EQ(run.V(4), 1);
  EXPECT_EQ(run.V(5), 1);
  EXPECT_EQ(run.engine->interpreter().block_depth(), 0);
}

TEST(Logs, SequenceLogRecordsTheCallPathAndOnlyWhenSwitchedOn) {
  for (bool on : {true, false}) {
    ScriptRun run(Sources{{"_start", "@CALL A\n@GAME\n"}, {"a", "@CALL B\n@GAME\n"}, {"b", "@GAME\n"}});
    SettingsStore store(run.dir.path() / "settings");
    if (on) {
      ASSERT_TRUE(store.WriteInt(kMakerKey, kMakerSection, "TL_LOG_SEQ", 1));
    }
    // Start-up presents 13 frames; the 14th runs the calls, before B returns.
    run.engine->Run([&] { return run.kit.PresentedFrames() < 14; });
    auto log = ReadFileBytes(run.dir.path() / "_LOG_SEQ.TXT");
    ASSERT_EQ(log.has_value(), on);
    if (on) {
      EXPECT_EQ(std::string(log->begin(), log->end()), "_start\n_START→A\n_START→A→B\n");
    }
    EXPECT_FALSE(std::filesystem::exists(run.dir.path() / "_LOG_ERR.TXT"));
  }
}

TEST(Interpreter, WebOpensOnlyWebAddresses) {
  ScriptRun run(Sources{{"_start", "@WEB https://example.org/a?b=1\n@WEB file:///etc/passwd\n@GAME\n"}});
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  EXPECT_EQ(run.kit.OpenedUrls(), (std::vector<std::string>{"https://example.org/a?b=1"}));
  EXPECT_GT(run.engine->reporter().count(), 0u);
}

TEST(Interpreter, TheDebugBreakHoldsTheStoryUntilAClick) {
  ScriptRun run(Sources{{"_start", "@WATCH 32,0\n!V1 = V1 + 1\n@WATCH 32,0\n!V1 = V1 + 1\n@GAME\n"}});
  ASSERT_TRUE(run.Boot());
  run.Frames(3);
  EXPECT_EQ(run.V(1), 0);  // armed by the first step: nothing more runs
  run.Click();
  run.Frames(1);
  EXPECT_EQ(run.V(1), 1);  // runs until it arms the break again
  run.Frames(2);
  EXPECT_EQ(run.V(1), 1);
}

TEST(Interpreter, BlocksDeeperThanTenLevelsHalt) {
  std::string open5;
  for (int i = 0; i < 5; ++i) open5 += "@IF V0 = 0\n{\n";
  ScriptRun run(Sources{{"_start", open5 + "@CALL SUB\n}\n}\n}\n}\n}\n@GAME\n"},
                        {"sub", open5 + "@IF V0 = 0\n{\n!V1 = 1\n}\n}\n}\n}\n}\n}\n@RETURN\n"}});
  ASSERT_TRUE(run.Boot());
  run.Frames(1);
  EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Halted);
  EXPECT_EQ(run.V(1), 0);
  EXPECT_NE(SjisToUtf8(run.engine->reporter().lines().back()).find("ブロックネストエラー。停止します。"),
            std::string::npos);
}

TEST(Interpreter, ABlockCloseWithoutAnOpenBlockHalts) {
  ScriptRun run(Sources{{"_start", "@IF V0 = 1\n{\n:IN\n!V1 = V1 + 1\n}\n@GO IN\n"}});
  ASSERT_TRUE(run.Boot());
  run.Frames(1);
  EXPECT_EQ(run.V(1), 1);
  EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Halted);
}

// Steps that each take 13 ms, so the frame's 12 ms budget allows one step.
struct SlowSteps : InterpreterStory {
  Step RunScriptStep(EngineContext& e) override {
    static_cast<HeadlessKit&>(e.kit()).AdvanceClock(13);
    return InterpreterStory::RunScriptStep(e);
  }
};

TEST(Interpreter, ARemarkRunsTheNextStepBeyondTheBudget) {
  ScriptRun run(Sources{{"_start", "!V1 = 1\n#note\n!V2 = 1\n!V3 = 1\n@GAME\n"}});
  ASSERT_TRUE(run.Boot());
  run.engine->roles().Install(std::make_unique<SlowSteps>());
  run.Frames(1);
  EXPECT_EQ(run.V(1), 1);
  EXPECT_EQ(run.V(2), 0);
  run.Frames(1);
  EXPECT_EQ(run.V(2), 1);  // the remark's run-on took the statement after it into this frame
  EXPECT_EQ(run.V(3), 0);
}

TEST(Interpreter, BreakLeavesTheChoiceBlockButNotALoop) {
  ScriptRun run(Sources{{"_start",
                         "!V9 = 1\n@SELECT V9\n{\n<one\n{\n!V1 = 1\n@BREAK\n!V1 = 2\n}\n<two\n{\n!V1 = 3\n}\n}\n"
                         "!V2 = 1\n@GAME\n"}});
  ASSERT_TRUE(run.Boot());
  run.Frames(1);
  EXPECT_EQ(run.V(1), 1);
  EXPECT_EQ(run.V(2), 1);
  EXPECT_EQ(run.engine->interpreter().block_depth(), 0);
}

TEST(Interpreter, AStartWithAMissingLabelStartsAtTheBeginning) {
  ScriptRun run(Sources{{"_start", "@JMP OTHER:NOWHERE\n@GAME\n"}, {"other", "!V1 = 1\n:THERE\n!V2 = 1\n@GAME\n"}});
  ASSERT_TRUE(run.Boot());
  run.Frames(1);
  EXPECT_EQ(run.V(1), 1);
  EXPECT_EQ(run.V(2), 1);
  EXPECT_NE(SjisToUtf8(run.engine->reporter().lines().back()).find("ラベル:NOWHERE"), std::string::npos);
}

TEST(Interpreter, StartingAMissingScriptReports) {
  ScriptRun run(Sources{{"_start", "@JMP NOSUCH\n!V1 = 1\n@GAME\n"}});
  ASSERT_TRUE(run.Boot());
  run.Frames(1);
  EXPECT_EQ(run.V(1), 1);
  EXPECT_NE(SjisToUtf8(run.engine->reporter().lines().back()).find("スクリプト(NOSUCH)がない"), std::string::npos);
}

// A failed CALL2 reports the missing entry and the command's own failure, as CALL does,
// and the story goes on in slot 0 without a CALL2 left standing.
TEST(Interpreter, CallingAMissingScriptWritesBothReports) {
  for (const char* command : {"@CALL NOPE", "@CALL2 NOPE"}) {
    SCOPED_TRACE(command);
    ScriptRun run(Sources{{"_start", std::string(command) + "\n!V1 = 1\n@GAME\n"}});
    ASSERT_TRUE(run.Boot());
    const size_t at_start = run.engine->reporter().lines().size();  // the start-up's own reports
    run.Frames(1);
    EXPECT_EQ(run.V(1), 1);
    EXPECT_EQ(run.engine->vars().S(852), 0);
    std::vector<std::string> lines;
    for (size_t i = at_start; i < run.engine->reporter().lines().size(); ++i) {
      lines.push_back(SjisToUtf8(run.engine->reporter().lines()[i]));
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("スクリプトNOPEがない"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("スクリプト(NOPE)がない"), std::string::npos) << lines[1];
  }
}

TEST(Interpreter, MissingStartScriptEndsTheProgramWithAMessage) {
  ScriptRun run(Sources{{"other", "@GAME\n"}});
  // A start that cannot begin is a failed run (standard error names the script).
  EXPECT_EQ(run.engine->Run(), 1);
  ASSERT_EQ(run.kit.MessageBoxes().size(), 1u);
  EXPECT_NE(run.kit.MessageBoxes()[0].find("起動に必要なファイルがみつかりません。"), std::string::npos);
}

}  // namespace
}  // namespace tsu
