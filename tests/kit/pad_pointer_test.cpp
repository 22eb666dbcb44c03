// The gamepad's pointer: jumps between controls, glides and settles, maps its buttons.
#include "kit/pad_pointer.h"

#include <gtest/gtest.h>

#include "kit/headless/input_script.h"

namespace tsu {
namespace {

// Feeds PadPointer button and stick states, then checks the point that Step returns for a given
// pointer position, or nullopt when the pointer should stay put. The tests pass the position in on
// each call, so a result moves nothing until it is handed to the next Step. Tap releases the
// button before Step runs, so a press has to be remembered until then. The last test covers the
// text form of the same buttons in input scripts.
void Tap(PadPointer& pad, PadButton b) {
  pad.Press(b, true);
  pad.Press(b, false);
}

TEST(PadPointerTest, DpadJumpsToTheControlMostNearlyThatWay) {
  PadPointer pad;
  // A row of three buttons and one below the middle one.
  pad.SetControls({{0, 0, 100, 40}, {200, 0, 100, 40}, {400, 0, 100, 40}, {200, 200, 100, 40}});
  // Expected points are control centres. From (600, 300), left picks (250, 220) although (450, 20)
  // is closer, because that one lies more up than left.
  struct Case {
    Point from;
    PadButton button;
    std::optional<Point> to;
  } cases[] = {
      {{50, 20}, PadButton::kRight, Point{250, 20}},   {{250, 20}, PadButton::kRight, Point{450, 20}},
      {{450, 20}, PadButton::kRight, std::nullopt},  // nothing further: stays
      {{250, 20}, PadButton::kDown, Point{250, 220}},  {{450, 20}, PadButton::kDown, Point{250, 220}},
      {{250, 220}, PadButton::kUp, Point{250, 20}},  // straight above beats the nearer corner
      {{600, 300}, PadButton::kLeft, Point{250, 220}},
  };
  // One pad serves all cases, so each Step must use up its tap, even when it finds no target.
  for (const Case& c : cases) {
    Tap(pad, c.button);
    EXPECT_EQ(pad.Step(c.from), c.to) << c.from.x << "," << c.from.y;
  }
}

TEST(PadPointerTest, WithoutControlsTheDpadStepsInsideTheScreen) {
  PadPointer pad;
  pad.SetScreen({640, 480});
  Tap(pad, PadButton::kLeft);
  EXPECT_EQ(pad.Step({100, 100}), (Point{84, 100}));
  Tap(pad, PadButton::kUp);
  // A step is 16 pixels, so 5 - 16 is clamped to 0.
  EXPECT_EQ(pad.Step({5, 5}), (Point{5, 0}));
}

TEST(PadPointerTest, StickGlidesThenSettlesOnTheControlUnderIt) {
  PadPointer pad;
  pad.SetScreen({600, 400});
  pad.SetControls({{100, 0, 50, 30}});
  pad.SetStick(0.1, -0.1);  // inside the dead zone
  EXPECT_EQ(pad.Step({90, 10}), std::nullopt);
  pad.SetStick(1.0, 0);
  EXPECT_EQ(pad.Step({90, 10}), (Point{100, 10}));  // a sixtieth of the width a frame
  EXPECT_EQ(pad.Step({100, 10}), (Point{110, 10}));
  pad.SetStick(0, 0);
  // The centre is 100 + 50 / 2, 0 + 30 / 2.
  EXPECT_EQ(pad.Step({110, 10}), (Point{125, 15})) << "settles on the centre";
  EXPECT_EQ(pad.Step({125, 15}), std::nullopt);
}

TEST(PadPointerTest, ButtonsStandForTheMouseAndReleaseLetsGo) {
  PadPointer pad;
  pad.Press(PadButton::kA, true);
  pad.Press(PadButton::kStart, true);
  pad.Press(PadButton::kRightShoulder, true);
  Tap(pad, PadButton::kLeftShoulder);
  Tap(pad, PadButton::kLeftShoulder);
  EXPECT_EQ(pad.Buttons(), 1 | 2);
  EXPECT_TRUE(pad.SkipHeld());
  EXPECT_EQ(pad.TakeWheel(), 2);
  // Taking the wheel count also clears it.
  EXPECT_EQ(pad.TakeWheel(), 0);
  // Still waiting for a Step when Release comes, which must drop it.
  pad.Press(PadButton::kDown, true);
  pad.Release();  // unplugged
  EXPECT_EQ(pad.Buttons(), 0);
  EXPECT_FALSE(pad.SkipHeld());
  EXPECT_EQ(pad.Step({10, 10}), std::nullopt);
}

TEST(PadPointerTest, InputFileNamesPadButtons) {
  const InputScript ok = ParseInputScript("3 pad rb down\n4 pad start up\n");
  ASSERT_EQ(ok.error, "");
  // Stops here on a wrong count, since the checks below index both events.
  ASSERT_EQ(ok.events.size(), 2u);
  EXPECT_EQ(ok.events[0].kind, InputEvent::Kind::Pad);
  EXPECT_EQ(ok.events[0].key, static_cast<int>(PadButton::kRightShoulder));
  EXPECT_TRUE(ok.events[0].on);
  EXPECT_FALSE(ok.events[1].on);
  // An unknown button, a missing state and an unknown state.
  for (const char* bad : {"1 pad z down\n", "1 pad a\n", "1 pad a sideways\n"}) {
    const InputScript s = ParseInputScript(bad);
    EXPECT_NE(s.error, "") << bad;
    EXPECT_EQ(s.error_line, 1);
  }
}

}  // namespace
}  // namespace tsu
