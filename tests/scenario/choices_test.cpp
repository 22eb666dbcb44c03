// Choice blocks in the story: the headers that choose by themselves, the list the player
// clicks (its cancel option, its hover), and the click map of the "_MAP" definitions.
#include "engine/choices/choices.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/shell/state_dump.h"
#include "support/graphics_title.h"

namespace tsu::testing {
namespace {

using Sources = std::map<std::string, std::string>;
// V5 = 1 is the mark that the story went on past the block, since no option in these scripts sets
// it. The loop after it keeps the story alive while the test looks at the engine.
const std::string kIdle = "!V5 = 1\n:IDLE\n@GAME\n@GO IDLE\n";
// Long enough for the list's or the map's opening transition to end.
constexpr int kOpeningFrames = 60;

constexpr render::Pixel kRed = render::MakePixel(200, 0, 0), kBlue = render::MakePixel(0, 0, 200),
                        kGreen = render::MakePixel(0, 200, 0), kGrey = render::MakePixel(60, 60, 60);

// The event is stamped with the frame after the ones already presented, and one frame is run to
// deliver it. So events from successive calls land in successive frames, not all in one.
void Queue(ScriptRun& run, InputEvent::Kind kind, Point at, int buttons = 0) {
  run.kit.QueueEvent({.frame = run.kit.PresentedFrames() + 1, .kind = kind, .x = at.x, .y = at.y, .buttons = buttons});
  run.Frames(1);
}

// The pointer is moved first, so the hover is in place before the button goes down. The two extra
// frames let the choice close and its branch run before the caller reads the variables.
void ClickAt(ScriptRun& run, Point at, int buttons = kButtonLeft) {
  Queue(run, InputEvent::Kind::Move, at);
  Queue(run, InputEvent::Kind::Down, at, buttons);
  Queue(run, InputEvent::Kind::Up, at, buttons);
  run.Frames(2);
}

Choices& ChoicesOf(ScriptRun& run) { return run.engine->choices(); }

// The rectangles of the open choice as the state dump gives them.
std::vector<Rect> DumpedRects(ScriptRun& run) {
  const std::string dump = DumpStateJson(*run.engine);
  std::vector<Rect> rects;
  // The pattern takes every "rect" in the dump, in dump order, so callers check the count before
  // they index the result.
  const std::regex rect(R"("rect": \[(-?\d+), (-?\d+), (-?\d+), (-?\d+)\])");
  for (auto it = std::sregex_iterator(dump.begin(), dump.end(), rect); it != std::sregex_iterator(); ++it) {
    // The dump holds left, top, right and bottom, while Rect holds a size. The map row
    // 100,100,200,150 becomes x 100, y 100, w 100, h 50.
    const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]);
    rects.push_back({x, y, std::stoi((*it)[3]) - x, std::stoi((*it)[4]) - y});
  }
  return rects;
}

Point Inside(const Rect& r) { return {r.x + r.w / 2, r.y + r.h / 2}; }

TEST(Choices, HeadersThatChooseByThemselvesShowNothing) {
  struct Case {
    const char* name;
    std::string script;
    int branch;  // V1 after the block; 0 = no branch ran
  };
  // Nothing sets V8, so the condition on the first option fails. A case that still ends with V1 =
  // 1 shows that its header picks by number without asking the condition.
  const std::string options = "{\n<(V8=1)one\n{\n!V1 = 1\n}\n<two\n{\n!V1 = 2\n}\n}\n";
  // SELECT counts its preset from 1 and CJMP counts from 0: V9 = 2 under SELECT and S6 = 1 under
  // CJMP both reach the second option, and V9 = 0 under CJMP reaches the first.
  const std::vector<Case> cases = {
      {"SELECT preset 2, its condition aside", "!V9 = 2\n@SELECT V9\n" + options, 2},
      {"CJMP on 0", "!V9 = 0\n@CJMP V9\n" + options, 1},
      {"CJMP without operand reads S6", "!S6 = 1\n@CJMP\n" + options, 2},
      {"CJMP on -1 leaves the block", "!V9 = 0 - 1\n@CJMP V9\n" + options, 0},
      {"SELECT with nothing to offer and no cancel", "@SELECT\n{\n<(V8=1)one\n{\n!V1 = 1\n}\n}\n", 0},
      {"SWITCH without a passing option", "@SWITCH\n{\n<(V8=1)one\n{\n!V1 = 1\n}\n<(V8=2)two\n{\n!V1 = 2\n}\n}\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own engine, so a V1 left by one case cannot pass for the result of the
    // next.
    ScriptRun run(Sources{{"_start", c.script + kIdle}});
    ASSERT_TRUE(run.Boot());
    run.Frames(3);
    EXPECT_EQ(run.V(1), c.branch);
    EXPECT_EQ(run.V(5), 1);
    EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Game);
    // Depth 0 shows that the block's braces were left properly, also where the whole block was
    // skipped.
    EXPECT_EQ(run.engine->interpreter().block_depth(), 0);
  }
}

TEST(Choices, AClickOnTheSecondButtonRunsTheSecondBranch) {
  ScriptRun run(Sources{
      {"_start", "@SELECT\n{\n<one\n{\n!V1 = 1\n}\n<two\n{\n!V1 = 2\n}\n<(V8=1)three\n{\n!V1 = 3\n}\n}\n" + kIdle}});
  ASSERT_TRUE(run.Boot());
  run.Frames(kOpeningFrames);
  ASSERT_EQ(run.engine->shell().engine_mode, EngineMode::Choice);
  const std::vector<Rect> rects = DumpedRects(run);
  ASSERT_EQ(rects.size(), 2u);  // the third option's condition fails
  EXPECT_LT(rects[0].y + rects[0].h, rects[1].y);
  // The script says "two"; the option's text comes out in capitals.
  EXPECT_NE(DumpStateJson(*run.engine).find("\"text\": \"TWO\""), std::string::npos);
  // The point is in the bottom row of the button, one pixel in from the left, so the click also
  // checks that the dumped rectangle reaches as far as the area that takes clicks.
  ClickAt(run, {rects[1].x + 1, rects[1].y + rects[1].h - 1});
  EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Game);
  EXPECT_EQ(run.V(1), 2);
  EXPECT_EQ(run.V(5), 1);
  EXPECT_EQ(run.engine->interpreter().block_depth(), 0);
  EXPECT_EQ(DumpStateJson(*run.engine).find("\"choice\""), std::string::npos);
}

TEST(Choices, ACancelOptionIsNeverShownAndARightClickTakesIt) {
  for (bool with_cancel : {true, false}) {
    SCOPED_TRACE(with_cancel ? "with CANCEL" : "without");
    // The cancel option stands between the other two, so the list has to leave it out of the
    // middle and still keep the branches apart.
    const std::string cancel = with_cancel ? "<cancel\n{\n!V1 = 9\n}\n" : "";
    ScriptRun run(
        Sources{{"_start", "@SELECT\n{\n<one\n{\n!V1 = 1\n}\n" + cancel + "<two\n{\n!V1 = 2\n}\n}\n" + kIdle}});
    ASSERT_TRUE(run.Boot());
    run.Frames(kOpeningFrames);
    const std::vector<Rect> rects = DumpedRects(run);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(DumpStateJson(*run.engine).find("CANCEL"), std::string::npos);
    // The right click lands on the first button on purpose: V1 = 9 and not 1 shows that the button
    // under the pointer plays no part.
    ClickAt(run, Inside(rects[0]), kButtonRight);
    if (with_cancel) {
      EXPECT_EQ(run.V(1), 9);
      EXPECT_EQ(run.V(5), 1);
      EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Game);
    } else {
      // With no cancel option the right click is ignored and the list stays open.
      EXPECT_EQ(run.V(1), 0);
      EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Choice);
    }
  }
}

TEST(Choices, HoverShowsTheSecondButtonPicture) {
  GraphicsRun run(Sources{{"_start", "@SELECT\n{\n<one\n{\n!V1 = 1\n}\n<two\n{\n!V1 = 2\n}\n}\n" + kIdle}},
                  {{"sys_sel", 200, 30, kRed}, {"sys_sel2", 200, 30, kBlue}});
  ASSERT_TRUE(run.Boot());
  run.Frames(kOpeningFrames);
  const std::vector<Rect> rects = DumpedRects(run);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].w, 200);
  EXPECT_EQ(rects[0].h, 30);
  // The samples lie near the corners because the option's text could cover the picture further in.
  const Point corner1 = {rects[0].x + 1, rects[0].y + 1}, corner2 = {rects[1].x + 1, rects[1].y + 1};
  EXPECT_EQ(run.At(corner1.x, corner1.y), kRed);
  Queue(run, InputEvent::Kind::Move, Inside(rects[0]));
  run.Frames(1);
  // hovered() counts from 1: the pointer is on rects[0].
  EXPECT_EQ(ChoicesOf(run).hovered(), 1);
  EXPECT_NE(DumpStateJson(*run.engine).find("\"hovered\": 1"), std::string::npos);
  EXPECT_EQ(run.At(corner1.x, corner1.y), kBlue);
  EXPECT_EQ(run.At(corner2.x, corner2.y), kRed);
}

// A kind-0 map of two regions over a grey base: the first fades slowly ("*"), the second
// vanishes at once; the chosen region stays on the background after the click.
const std::string kMap =
    "#RULE_MAP_OLD\n"
    ":TOWN\n"
    "TYPE:0\n"
    "GRA:MAP_BASE,MAP_HOVER\n"
    "*,100,100,200,150\n"
    "0,300,100,400,150\n"
    ":OTHER\n"
    "TYPE:0\n";

TEST(Choices, AMarkedRegionFadesOverSixteenFramesAndAnUnmarkedOneAtOnce) {
  GraphicsRun run(
      Sources{{"_start", "@CLICKMAP town\n{\n<a\n{\n!V1 = 1\n}\n<b\n{\n!V1 = 2\n}\n}\n" + kIdle}, {"_map", kMap}},
      {{"MAP_BASE", 640, 480, kGrey}, {"MAP_HOVER", 640, 480, kGreen}});
  ASSERT_TRUE(run.Boot());
  run.Frames(kOpeningFrames);
  ASSERT_EQ(run.engine->shell().engine_mode, EngineMode::ClickMap);
  const std::vector<Rect> rects = DumpedRects(run);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].x, 100);
  EXPECT_EQ(rects[0].w, 100);
  EXPECT_EQ(run.At(150, 120), kGrey);
  const Choices& choices = ChoicesOf(run);
  for (int region : {0, 1}) {
    // The pointer enters the region, which must turn green within that one frame, and then leaves
    // for a spot outside both regions.
    Queue(run, InputEvent::Kind::Move, Inside(rects[static_cast<size_t>(region)]));
    EXPECT_EQ(run.At(Inside(rects[static_cast<size_t>(region)]).x, 120), kGreen);
    Queue(run, InputEvent::Kind::Move, {10, 10});
    run.Frames(3);
    // Leaving takes one frame inside Queue and three more follow, so the marked region has lost 4
    // of its 16 steps and stands at 12. The unmarked one is already at 0.
    EXPECT_EQ(choices.entries()[static_cast<size_t>(region)].fade, region == 0 ? 12 : 0);
  }
  // The second region's turn took five frames, which brought the first fade from 12 to 7; twelve
  // more are enough to end it.
  run.Frames(12);
  EXPECT_EQ(choices.entries()[0].fade, 0);
  EXPECT_EQ(run.At(150, 120), kGrey);

  ClickAt(run, Inside(rects[1]));
  EXPECT_EQ(run.V(1), 2);
  EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Game);
  // The map's closing may run a transition too, so the background is sampled only after the same
  // long wait.
  run.Frames(kOpeningFrames);
  EXPECT_EQ(run.At(350, 120), kGreen);  // the chosen region, left on the background
  EXPECT_EQ(run.At(150, 120), kGrey);
}

TEST(Choices, AMissingMapSectionReportsAndSkipsTheBlock) {
  GraphicsRun run(Sources{{"_start", "@CLICKMAP nowhere\n{\n<a\n{\n!V1 = 1\n}\n}\n" + kIdle}, {"_map", kMap}}, {});
  ASSERT_TRUE(run.Boot());
  run.Frames(3);
  // The section name is reported in capitals, though the script writes it small.
  EXPECT_TRUE(run.Reported("CMAP NOWHEREがない"));
  EXPECT_EQ(run.engine->shell().engine_mode, EngineMode::Game);
  EXPECT_EQ(run.V(1), 0);
  EXPECT_EQ(run.V(5), 1);
  EXPECT_EQ(run.engine->interpreter().block_depth(), 0);
}

TEST(Choices, ReadMapSectionReadsEachKind) {
  const std::vector<std::string> lines = {":A",  "TYPE:1", "GPARTS:B,P1,P2", "GRA:B,H,5", "10,20,2,30,40,1",
                                          ":K2", "TYPE:2", "GRA:B,H,T,XF",   "1,2,11,12", ":EMPTY"};
  // The name is asked for in small letters and still finds ":A".
  auto a = ReadMapSection(lines, "a");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->kind, 1);
  // The first name in GPARTS is not among the parts; the list starts with the second.
  EXPECT_EQ(a->parts, (std::vector<std::string>{"P1", "P2"}));
  // In this kind-1 section the third GRA field is the transition, so the third picture stays
  // empty.
  EXPECT_EQ(a->transition, 5);
  EXPECT_TRUE(a->third.empty());
  ASSERT_EQ(a->regions.size(), 1u);
  EXPECT_EQ(a->regions[0].part, 2);
  EXPECT_EQ(a->regions[0].hover_part, 1);
  EXPECT_EQ(a->regions[0].hover_at.x, 30);
  auto k2 = ReadMapSection(lines, "K2");
  ASSERT_TRUE(k2.has_value());
  EXPECT_EQ(k2->third, "T");
  EXPECT_TRUE(k2->fade_flag);
  // No field of this GRA row is a 4; the transition does not come from a number written there,
  // unlike the 5 of section A.
  EXPECT_EQ(k2->transition, 4);
  ASSERT_EQ(k2->regions.size(), 1u);
  // The row 1,2,11,12 gives corners, so the width is 11 - 1 = 10.
  EXPECT_EQ(k2->regions[0].area.w, 10);
  // The row has no "*", yet the region fades slowly in this section.
  EXPECT_TRUE(k2->regions[0].slow_fade);
  auto empty = ReadMapSection(lines, "EMPTY");
  // A section with a header and no lines is still found and has transition 1; only a name without
  // a header gives no value.
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->transition, 1);
  EXPECT_FALSE(ReadMapSection(lines, "NONE").has_value());
}

}  // namespace
}  // namespace tsu::testing
