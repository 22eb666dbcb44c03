// What reaches the player's entry point: every exception is shown with what is known of it
// and ends the player with a failure status.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_title.h"

namespace tsu::testing {
namespace {

enum class Kind { kEngine, kStandard, kOther };

struct ThrowingDisplay : NullDisplayRole {
  Kind kind;
  explicit ThrowingDisplay(Kind k) : kind(k) {}
  void ComposeFrame(EngineContext&) override {
    if (kind == Kind::kEngine) throw EngineError("broken");
    if (kind == Kind::kStandard) throw std::out_of_range("slot 9");
    throw 42;
  }
};

TEST(EntryErrors, AnyExceptionIsShownAndEndsWithStatusOne) {
  struct Case {
    Kind kind;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {Kind::kEngine, {": broken"}},
      {Kind::kStandard, {"内部エラー", "std::out_of_range", "slot 9"}},
      {Kind::kOther, {"内部エラー", "(int)"}},
  };
  for (const Case& c : cases) {
    TitleRun run;
    run.engine->roles().Install(std::make_unique<NullStoryRole>());  // no start-up: the title has no archives
    run.engine->roles().Install(std::make_unique<ThrowingDisplay>(c.kind));
    EXPECT_EQ(run.engine->Run(), 1);
    ASSERT_EQ(run.kit.MessageBoxes().size(), 1u);
    const std::string& box = run.kit.MessageBoxes()[0];
    for (const auto& part : c.shown) EXPECT_NE(box.find(part), std::string::npos) << box;
  }
}

// The player's own records are still written after the error was shown.
TEST(EntryErrors, ShutDownStepsRunAfterAnError) {
  TitleRun run;
  run.engine->roles().Install(std::make_unique<NullStoryRole>());
  run.engine->roles().Install(std::make_unique<ThrowingDisplay>(Kind::kEngine));
  bool before_shut_down = false;
  EXPECT_EQ(run.engine->Run({}, [&] { before_shut_down = true; }), 1);
  EXPECT_TRUE(before_shut_down);
}

// A damaged configuration is refused before anything is opened, naming the field.
TEST(EntryErrors, DamagedConfigurationIsShownAndEndsWithStatusOne) {
  TitleRun run({{"screen_preset", 4}, {"screen_width", 800}, {"screen_height", -3}});
  EXPECT_EQ(run.engine->Run(), 1);
  ASSERT_EQ(run.kit.MessageBoxes().size(), 1u);
  EXPECT_NE(run.kit.MessageBoxes()[0].find("screen_height = -3 is out of range"), std::string::npos)
      << run.kit.MessageBoxes()[0];
  EXPECT_EQ(run.kit.PresentedFrames(), 0);
}

}  // namespace
}  // namespace tsu::testing
