// Self-voicing in a headless title: plain lines are read, voiced lines are not, and the
// hovered choice is read as the pointer reaches it.
#include "engine/access/self_voicing.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "support/script_title.h"

namespace tsu::testing {
namespace {

using Sources = std::map<std::string, std::string>;

struct VoicedRun : ScriptRun {
  std::vector<std::string> said;
  int hushed = 0;
  SelfVoicing voicing{[this](std::string_view s) { said.emplace_back(s); }, [this] { ++hushed; }};

  explicit VoicedRun(const std::string& script) : ScriptRun(Sources{{"_start", script}}) {
    engine->SetMessageObserver([this](const std::string& line) { voicing.OnMessageLine(line); });
  }
  void Step(int frames) {
    for (int i = 0; i < frames; ++i) {
      Frames(1);
      voicing.Frame(*engine);
    }
  }
  void ClickThrough() {
    Step(60);
    Click();
    Step(60);
    Click();
    Step(2);
  }
};

TEST(SelfVoicing, ReadsPlainLinesAndLeavesVoicedOnesToTheirVoice) {
  VoicedRun run("一行目です\n@CLS\n[cv V01]声のある行\n@CLS\n三行目\n@GAME\n");
  ASSERT_TRUE(run.Boot());
  run.Step(2);
  EXPECT_EQ(run.said, (std::vector<std::string>{"一行目です"}));
  run.ClickThrough();
  run.ClickThrough();
  EXPECT_EQ(run.said, (std::vector<std::string>{"一行目です", "三行目"}));
  EXPECT_GE(run.hushed, 1) << "the voiced line silences what was being read";
}

TEST(SelfVoicing, ReadsTheChoiceThePointerReaches) {
  VoicedRun run("@SELECT\n{\n<はい\n{\n!V1 = 1\n}\n<いいえ\n{\n!V1 = 2\n}\n}\n@GAME\n");
  ASSERT_TRUE(run.Boot());
  run.Step(60);
  ASSERT_EQ(run.engine->shell().engine_mode, EngineMode::Choice);
  EXPECT_TRUE(run.said.empty());
  // Walk the pointer down the screen until it has crossed both buttons.
  for (int y = 0; y < 480; y += 4) {
    run.kit.QueueEvent({.frame = run.kit.PresentedFrames() + 1, .kind = InputEvent::Kind::Move, .x = 320, .y = y});
    run.Step(1);
  }
  EXPECT_EQ(run.said, (std::vector<std::string>{"はい", "いいえ"}));
}

TEST(SelfVoicing, FindsVoiceTagsInEitherCaseButNotInsideTwoByteCharacters) {
  EXPECT_TRUE(LineHasVoice("[cv A01]x"));
  EXPECT_TRUE(LineHasVoice(Sjis("あ[CV A01]い")));
  EXPECT_FALSE(LineHasVoice("[cvA01]"));
  EXPECT_FALSE(LineHasVoice(Sjis("ただの行")));
  // 0x81 0x5B is a two-byte character whose trail byte is '['.
  EXPECT_FALSE(LineHasVoice(std::string("\x81[cv x]", 7)));
}

}  // namespace
}  // namespace tsu::testing
