// Whole-engine tests of the scrolling roll: scripts that feed it lines, blank lines and
// pictures, checked by the roll's state and by the composed frame.
#include "engine/screens/roll/roll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/core/values.h"
#include "formats/engine_archive.h"
#include "formats/picture.h"
#include "support/golden.h"
#include "support/graphics_title.h"

namespace tsu::testing {
namespace {

using render::MakePixel;
using render::Pixel;

constexpr Pixel kRed = MakePixel(200, 40, 40), kBlue = MakePixel(40, 60, 220);
// A 24-pixel message font, so that the lines have text to draw.
const testing::ConfigPatches kFont24 = {{"font_size", 24}};
// With the refresh rate at 50 the roll's step is 200 per move: a period of 790 (7900)
// lets the script step every 40 frames, one line height of 40.
constexpr int kRefresh = 50;
constexpr int kFramesPerLine = 40;

struct RollRun : GraphicsRun {
  explicit RollRun(const std::string& start, const std::vector<Picture>& pictures = {},
                   const testing::ConfigPatches& patches = kFont24)
      : GraphicsRun({{"_start", start}}, pictures, patches) {}
  // Boots with the roll's time base fixed, before the script's first step.
  void Start() {
    ASSERT_TRUE(Boot());
    S(SystemValue::kRefreshRate) = kRefresh;
  }
  Roll& roll() { return engine->roll(); }
  // The filled line slots, lowest on the screen first.
  std::vector<Roll::Line> Lines() {
    std::vector<Roll::Line> lines;
    for (const Roll::Line& l : roll().lines()) {
      if (l.graph != kNoHandle) lines.push_back(l);
    }
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.y > b.y; });
    return lines;
  }
  EngineMode mode() { return engine->shell().engine_mode; }
};

TEST(Roll, LinesRiseOneLineHeightApartAndABlankLineLeavesAGap) {
  // Lines ending in a backslash have no implicit wait after them: one record, one step each.
  RollRun run("@ROLLMODE 1,320,790,40\nONE\\\nTWO\\\n\nTHREE\\\n:IDLE\n@GO IDLE\n");
  run.Start();
  run.Frames(3 * kFramesPerLine + 10);
  ASSERT_EQ(run.mode(), EngineMode::ScrollRoll);
  EXPECT_EQ(run.S(SystemValue::kMusicOnce), 1);
  EXPECT_EQ(run.roll().line_height(), 40);
  EXPECT_EQ(run.roll().lines().size(), 480u / 40 + 10);
  const auto lines = run.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].y - lines[2].y, 40);      // ONE above TWO
  EXPECT_EQ(lines[0].y - lines[1].y, 2 * 40);  // the blank line between TWO and THREE
  // Entering at 600 on a 480-line screen, a line per frame.
  EXPECT_LT(lines[0].y, Roll::kStartY);
  EXPECT_GT(lines[2].y, Roll::kStartY - 3 * kFramesPerLine - 20);
  // Centred on x 320: 3 bytes × 24 / 2 + 20 = 56 wide; 5 bytes: 80.
  EXPECT_EQ(lines[2].x, 320 - 56 / 2);
  EXPECT_EQ(lines[0].x, 320 - 80 / 2);
  // Alpha climbs by 2 a frame from 1.
  EXPECT_EQ(lines[0].alpha, 1 + 2 * (Roll::kStartY - lines[0].y));
}

TEST(Roll, ThePeriodPacesTheScriptsSteps) {
  // One loop is a line, its page wait, a count and the jump: four steps.
  struct Case {
    int period;
    int frames_per_loop;
  } cases[] = {{0, 4}, {790, kFramesPerLine}, {1590, 2 * kFramesPerLine}};
  for (const Case& c : cases) {
    RollRun run("@ROLLMODE 1,320," + std::to_string(c.period) + ",40\n:L\nLINE\n!V1 = V1 + 1\n@GO L\n");
    run.Start();
    run.Frames(4 * 80 + 2);
    EXPECT_NEAR(run.V(1), 4 * 80 / c.frames_per_loop, 1) << c.period;
  }
}

TEST(Roll, LinesFadeOutNearTheTopAndLeaveAtIt) {
  RollRun run("@ROLLMODE 1,320,30000,40\nTOP\n:IDLE\n@GO IDLE\n");
  run.Start();
  run.Frames(Roll::kStartY - 100);
  const auto lines = run.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LT(lines[0].y, 128);
  EXPECT_EQ(lines[0].alpha, lines[0].y * 2);  // fading out toward the top
  run.Frames(110);
  EXPECT_TRUE(run.Lines().empty());  // gone at y 0
}

TEST(Roll, AClickSpeedsTheRollUpOnlyOnceTheGameWasCleared) {
  for (bool cleared : {false, true}) {
    RollRun run("@ROLLMODE 1,320,30000,40\nLINE\n:IDLE\n@GO IDLE\n");
    run.Start();
    run.engine->vars().SetE(Roll::kClearedFlag, cleared);
    run.Frames(5);
    const int before = run.Lines().at(0).y;
    run.Click();
    run.Frames(1);
    EXPECT_EQ(run.roll().fast(), cleared);
    const int after = run.Lines().empty() ? 0 : run.Lines()[0].y;
    // The click's own frame takes no update; the release's frame and the next do.
    EXPECT_EQ(before - after, cleared ? 2 * Roll::kFastMoves : 2) << cleared;
  }
}

TEST(Roll, SleepHoldsTheLinesForTheRestOfTheRoll) {
  RollRun run("@ROLLMODE 1,320,0,40\nLINE\n@SLEEP 32\n:IDLE\n@GO IDLE\n");
  run.Start();
  run.Frames(10);
  EXPECT_TRUE(run.roll().held());
  const int y = run.Lines().at(0).y;
  run.Frames(20);
  EXPECT_EQ(run.Lines().at(0).y, y);
}

TEST(Roll, RollModeZeroFadesOutAndReturnsToTheGame) {
  // The picture fades in over 255 moves, then the roll ends; the script goes on only in
  // the game.
  std::string wait;
  for (int i = 0; i < 300; ++i) wait += "!V1 = V1 + 1\n";
  RollRun run("@ROLLMODE 1,0,0,40\n@BG BACK,0\n" + wait + "@ROLLMODE 0\n!V2 = 1\n:IDLE\n@GAME\n@GO IDLE\n",
              {{"BACK", 640, 480, kRed}});
  run.Start();
  run.Frames(280);
  ASSERT_EQ(run.roll().ending(), 0) << run.V(1);
  ASSERT_EQ(run.roll().picture(run.roll().current_picture()).alpha, 255);
  EXPECT_EQ(run.At(100, 100), kRed);
  while (run.roll().ending() == 0 && run.mode() == EngineMode::ScrollRoll) run.Frames(1);
  // Half-way the picture is drawn at half strength.
  run.Frames(127);
  const int factor = Roll::kFadeFrames - run.roll().ending() + 1;
  EXPECT_EQ(run.mode(), EngineMode::ScrollRoll);
  EXPECT_EQ(run.V(2), 0);
  EXPECT_NEAR(render::PixelR(run.At(100, 100)), 200 * (factor * 255 / 256) / 255, 2);
  run.Frames(Roll::kFadeFrames - 127);
  EXPECT_EQ(run.mode(), EngineMode::Game);
  EXPECT_EQ(run.S(SystemValue::kMusicOnce), 0);
  EXPECT_EQ(run.engine->shell().wait_state, WaitState::Running);
  // The persistent pictures were reloaded: the cache the roll filled is empty.
  EXPECT_TRUE(run.g().cache().entries().empty());
  run.Frames(3);
  EXPECT_EQ(run.V(2), 1);
}

// A picture with a pattern, so that a cross-fade shows both.
Bytes Stripes(Pixel a, Pixel b, int period) {
  std::vector<uint32_t> pixels(640 * 480);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) pixels[static_cast<size_t>(y) * 640 + x] = ((x + y) / period) % 2 ? a : b;
  }
  return *EncodePicture(640, 480, pixels);
}

TEST(Roll, GoldenFrameOfTwoPicturesCrossFadingBehindTheLines) {
  // A 16-pixel font, lines 20 apart and a step every 20 frames; the second picture comes
  // after ten lines (frame 200), so at frame 300 both pictures are at about half strength.
  std::string lines;
  for (const char* line : {"スタッフ", "", "企画・シナリオ", "糸川 紬", "", "Programming", "Tsumugi Engine", "", "原画",
                           "縫野 綾", "", "音楽", "波形 響", "", "Thank you"}) {
    lines += std::string(line) + (*line ? "\\\n" : "\n");
    if (std::string(line) == "縫野 綾") lines += "@BG TWO,0\n";
  }
  RollRun run("@ROLLMODE 1,320,390,20\n@BG ONE,0\n" + lines + ":IDLE\n@GO IDLE\n", {}, {{"font_size", 16}});
  const Bytes one = Stripes(kRed, MakePixel(240, 200, 120), 40), two = Stripes(kBlue, MakePixel(30, 30, 30), 24);
  const std::vector<ArchivePackEntry> entries{{"ONE", one}, {"TWO", two}};
  WriteFileAtomic(run.dir.path() / "tl_gra.tal", *PackEngineArchive(ArchiveKind::Pictures, entries));
  run.Start();
  run.Frames(300);
  ASSERT_EQ(run.mode(), EngineMode::ScrollRoll);
  ASSERT_GT(run.roll().picture(0).alpha, 0);
  ASSERT_GT(run.roll().picture(1).alpha, 0);
  // Glyph edges may round differently with another FreeType: only in the lines' column.
  ExpectGoldenFrame(run.kit.Screen(), "roll_crossfade.png", {Rect{210, 0, 220, 480}}, 300);
}

}  // namespace
}  // namespace tsu::testing
