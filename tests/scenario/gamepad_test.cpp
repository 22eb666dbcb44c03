// A gamepad player in a headless title: the d-pad walks the pointer over a choice's
// buttons and the system menu's items, A clicks, Start opens the menu, scripted through
// the input file's `pad` lines.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/screens/system/system_screens.h"
#include "engine/shell/state_dump.h"
#include "kit/headless/input_script.h"
#include "support/graphics_title.h"

namespace tsu::testing {
namespace {

using Sources = std::map<std::string, std::string>;
const std::string kIdle = "!V5 = 1\n:IDLE\n@GAME\n@GO IDLE\n";

// Runs the lines of an input file, their frame numbers counted from the next frame.
void Play(ScriptRun& run, const std::string& lines, int then_frames = 2) {
  const InputScript script = ParseInputScript(lines);
  ASSERT_EQ(script.error, "") << "line " << script.error_line;
  const int base = run.kit.PresentedFrames();
  int last = 0;
  for (InputEvent ev : script.events) {
    last = ev.frame;
    ev.frame += base;
    run.kit.QueueEvent(ev);
  }
  run.Frames(last + then_frames);
}

std::vector<Rect> ChoiceRects(ScriptRun& run) {
  const std::string dump = DumpStateJson(*run.engine);
  std::vector<Rect> rects;
  const std::regex rect(R"("rect": \[(-?\d+), (-?\d+), (-?\d+), (-?\d+)\])");
  for (auto it = std::sregex_iterator(dump.begin(), dump.end(), rect); it != std::sregex_iterator(); ++it) {
    const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]);
    rects.push_back({x, y, std::stoi((*it)[3]) - x, std::stoi((*it)[4]) - y});
  }
  return rects;
}

Point Centre(const Rect& r) { return {r.x + r.w / 2, r.y + r.h / 2}; }

TEST(Gamepad, DpadWalksTheChoiceButtonsAndAChoosesTheOneUnderThePointer) {
  ScriptRun run(Sources{{"_start", "@SELECT\n{\n<one\n{\n!V1 = 1\n}\n<two\n{\n!V1 = 2\n}\n}\n" + kIdle}});
  ASSERT_TRUE(run.Boot());
  run.Frames(60);
  ASSERT_EQ(run.engine->shell().engine_mode, EngineMode::Choice);
  const std::vector<Rect> rects = ChoiceRects(run);
  ASSERT_EQ(rects.size(), 2u);
  Play(run, "1 move 0 0\n2 pad down down\n3 pad down up\n");
  EXPECT_EQ(run.kit.MousePosition(), Centre(rects[0]));
  Play(run, "1 pad down down\n2 pad down up\n3 pad down down\n4 pad down up\n");
  EXPECT_EQ(run.kit.MousePosition(), Centre(rects[1])) << "the last button: further down stays there";
  Play(run, "1 pad up down\n2 pad up up\n3 pad down down\n4 pad down up\n5 pad a down\n6 pad a up\n");
  EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Game);
  EXPECT_EQ(run.V(1), 2);
}

TEST(Gamepad, StartOpensTheSystemMenuWhoseEnabledItemsTheDpadWalks) {
  GraphicsRun run(Sources{{"_start", "!S1 = 1\n" + kIdle}}, {});
  ASSERT_TRUE(run.Boot());
  run.Frames(3);
  auto& sys = run.engine->system_screens();
  Play(run, "1 move 100 120\n2 pad start down\n3 pad start up\n");
  ASSERT_EQ(sys.menu_style(), 1);
  ASSERT_EQ(sys.menu_rect(), (Rect{100, 120, 80, 82}));
  ASSERT_FALSE(sys.menu_item_enabled(2)) << "skipping unread text is off";
  // 窓消, then オート: スキップ is passed over.
  const int expected_hover[] = {1, 3};
  for (int item : expected_hover) {
    Play(run, "1 pad down down\n2 pad down up\n");
    EXPECT_EQ(sys.menu_hovered(), item);
  }
  Play(run, "1 pad a down\n2 pad a up\n");
  EXPECT_EQ(sys.menu_style(), 0);
  EXPECT_TRUE(run.engine->shell().auto_mode);
  // B is the right button: it ends auto mode as a right click does.
  Play(run, "1 pad b down\n2 pad b up\n");
  EXPECT_FALSE(run.engine->shell().auto_mode);
  EXPECT_EQ(sys.menu_style(), 0);
}

}  // namespace
}  // namespace tsu::testing
