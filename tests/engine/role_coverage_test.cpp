// The role coverage: the full engine holds a real subsystem in every role, so no role
// method it calls lands in a null role. Every role method is abstract, so each subsystem
// implements every one of its role's methods (a deliberate no-op says so in its body);
// this test catches a role the engine leaves unattached.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/script_title.h"

namespace tsu::testing {
namespace {

using Names = std::vector<std::string>;

TEST(RoleCoverage, TheFullEngineHoldsARealSubsystemInEveryRole) {
  ScriptRun run(std::map<std::string, std::string>{{"_start", ">ハル\nはじめの行です。\n:IDLE\n@GAME\n@GO IDLE\n"}});
  EXPECT_EQ(run.engine->roles().NullRoles(), Names{}) << "before the start";
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  run.Click();
  run.Frames(2);
  EXPECT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.engine->roles().NullRoles(), Names{}) << "after the start and a page";
}

TEST(RoleCoverage, ARoleLeftToItsNullClassIsNamed) {
  struct Case {
    std::function<void(Roles&)> install;
    Names null;
  };
  const std::vector<Case> cases = {
      {[](Roles& r) { r.Install(std::make_unique<NullSoundRole>()); }, {"SoundRole"}},
      {[](Roles& r) { r.Install(std::make_unique<NullBattleRole>()); }, {"BattleRole"}},
      {[](Roles& r) {
         r.Install(std::make_unique<NullStoryRole>());
         r.Install(std::unique_ptr<RollRole>());  // nothing installed: the null role again
       },
       {"StoryRole", "RollRole"}},
  };
  for (const Case& c : cases) {
    TitleRun run;
    c.install(run.engine->roles());
    EXPECT_EQ(run.engine->roles().NullRoles(), c.null);
  }
}

}  // namespace
}  // namespace tsu::testing
