// Screen effects through headless titles: the shake's offsets and its hold of the script,
// the scroll's frames and its early end, the manga symbols' frames, anchors and hold of
// the script and the reading, and what a saved game gives back of them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/graphics/screen_effects.h"
#include "engine/saves/saves.h"
#include "engine/text/message_window.h"
#include "support/graphics_title.h"

namespace tsu::testing {
namespace {

using Sources = std::map<std::string, std::string>;
using render::MakePixel;
using render::Pixel;

constexpr Pixel kRed = MakePixel(255, 0, 0), kGreen = MakePixel(0, 255, 0), kBlue = MakePixel(0, 0, 255),
                kBlack = MakePixel(0, 0, 0), kWhite = MakePixel(255, 255, 255);
// Appended to the start scripts so that a script which has run its part circles here for good; the
// title goes on presenting frames while a test looks at the result.
const std::string kIdle = ":IDLE\n@GAME\n@GO IDLE\n";

// A picture whose pixels a function gives.
struct Drawn {
  std::string name;
  int w = 0, h = 0;
  std::function<Pixel(int x, int y)> at;
};

// The title's picture archive holds these pictures instead (before the boot).
void WritePictures(GraphicsRun& run, const std::vector<Drawn>& pictures) {
  std::vector<Bytes> encoded;
  for (const Drawn& p : pictures) {
    // The cast comes before the multiplication so that the product is computed as size_t and not
    // as int.
    std::vector<uint32_t> pixels(static_cast<size_t>(p.w) * p.h);
    for (int y = 0; y < p.h; ++y) {
      for (int x = 0; x < p.w; ++x) pixels[static_cast<size_t>(y) * p.w + x] = p.at(x, y);
    }
    encoded.push_back(*EncodePicture(p.w, p.h, pixels));
  }
  std::vector<ArchivePackEntry> entries;
  for (size_t i = 0; i < pictures.size(); ++i) entries.push_back({pictures[i].name, encoded[i]});
  WriteFileAtomic(run.dir.path() / "tl_gra.tal", *PackEngineArchive(ArchiveKind::Pictures, entries));
}

Drawn Solid(std::string name, int w, int h, Pixel colour) {
  return {std::move(name), w, h, [colour](int, int) { return colour; }};
}

// 640 × 960: the top half red, the bottom half blue.
Drawn Tall() {
  // Two screens high, which gives a scroll 480 rows to travel, and coloured by halves, so that one
  // pixel tells which half is in view.
  return {"TALL", 640, 960, [](int, int y) { return y < 480 ? kRed : kBlue; }};
}

// The cast to a reference throws when another class fills the role, so a test cannot go on with
// the wrong object.
ScreenEffects& EffectsOf(GraphicsRun& run) { return dynamic_cast<ScreenEffects&>(run.engine->roles().effects()); }

// Frames until `done` holds, at most `limit`; the count, or -1.
int FramesUntil(GraphicsRun& run, const std::function<bool()>& done, int limit = 200) {
  // The condition is tested before each frame, so one that already holds gives 0 and runs no
  // frame. Callers check for at least 0 to tell success from running out of frames.
  for (int i = 0; i < limit; ++i) {
    if (done()) return i;
    run.Frames(1);
  }
  // One more test after the last frame, so that a condition first met by that frame counts as met
  // at the limit.
  return done() ? limit : -1;
}

// The symbol rules the tests start by name. DROP goes through two drawings and then loops without
// end. HOLD stands at a fixed point, waits and ends with E, which frees its slot. QUAKE turns the
// continuous shake on with Q1 and off with Q0, then halts on H and keeps its slot. WRONG asks for
// DEVOTE and holds an instruction that does not exist, for the error reports.
const std::string kManpu =
    "#RULE_ETC\n"
    ":DROP\n"
    "TYPE:TOP\n"
    "GRA_C:DR,2\n"
    "1,2,[0,~,]\n"
    ":$DROP\n"
    "GRA:MK\n"
    "1,[0,~,]\n"
    ":HOLD\n"
    "TYPE:ABS,DEVOTE\n"
    "GRA:MK\n"
    "X100,Y100,1,W10,E\n"
    ":QUAKE\n"
    "GRA:MK\n"
    "Q1,W6,Q0,H\n"
    ":WRONG\n"
    "TYPE:DEVOTE\n"
    "GRA:MK\n"
    "P1,Z9\n";

struct EffectsTitle : GraphicsRun {
  explicit EffectsTitle(const std::string& start, const testing::ConfigPatches& patches = {})
      : GraphicsRun({{"_start", start}, {"_manpu", kManpu}}, {}, patches) {
    // The pictures must be in place before Boot below. Their sizes and colours differ where a test
    // has to tell them apart: MK is 20 wide and DR1 only 10, and the two DR drawings differ in
    // colour.
    WritePictures(*this,
                  {Solid("BACK", 640, 480, kRed), Tall(), Solid("A", 40, 100, kWhite), Solid("B", 60, 200, kWhite),
                   Solid("DR1", 10, 10, kGreen), Solid("DR2", 10, 10, kBlue), Solid("MK", 20, 20, kRed)});
    // An EXPECT, since gtest's ASSERT macros return from the function and cannot stand in a
    // constructor. A failed boot is recorded, but the test's body still runs.
    EXPECT_TRUE(Boot());
  }
  ScreenEffects& effects() { return EffectsOf(*this); }
};

// --- Shake ---------------------------------------------------------------------------------

TEST(Effects, ShakeOffsetsDecayEveryThreeFramesAndEnd) {
  struct Case {
    int mode, amplitude, ms;
    bool skipping;
    std::vector<int> first;  // the moving axis, frame by frame
    int frames;
  };
  // With N counts of three frames each, the offset is amplitude * remaining / N cut to a whole
  // number, positive while the remaining count is even. N is the duration over 10: 100 ms gives 10
  // counts, so 30 frames, and amplitude 4 goes from 4 to -(4 * 9 / 10) = -3. The defaults give
  // amplitude 10 and N = 8, so the second value is -(10 * 7 / 8) = -8.
  const Case cases[] = {
      // Mode byte 0, amplitude 0, duration 0: ±10 pixels over 24 frames, the sign by the count.
      {0, 0, 0, false, {10, 10, 10, -8, -8, -8, 7, 7, 7, -6, -6, -6, 5, 5, 5, -3, -3, -3, 2, 2, 2, -1, -1, -1}, 24},
      {1, 4, 100, false, {4, 4, 4, -3, -3, -3}, 30},  // vertical, ten counts
      {0, 0, 0, true, {10, 10, 10, -7, -7, -7}, 12},  // skipping halves the count
      {0, 6, 5, false, {6, 6, 6, -3, -3, -3}, 6},     // a count of 0 becomes 2
  };
  EffectsTitle run("@BG BACK,0\n" + kIdle);
  for (const Case& c : cases) {
    // Set for each case, also to false, because the cases share one title and the skipping case
    // would otherwise leave the mode on for the next one.
    run.engine->SetSkipMode(c.skipping);
    ScreenShake shake;
    shake.Start(*run.engine, c.mode, c.amplitude, c.ms);
    EXPECT_EQ(run.engine->shell().playback_state, 1);
    std::vector<int> moved;
    int frames = 0;
    // The bound of 1000 keeps a shake that never ends from hanging the test; the frame count below
    // then fails instead.
    while (shake.holding() && frames < 1000) {
      // Asking for the offsets is what moves the shake on by one frame. The loop therefore
      // presents nothing and must ask exactly once a pass.
      const ShakeOffsets o = shake.Offsets(*run.engine);
      EXPECT_EQ(c.mode == 1 ? o.shake.x : o.shake.y, 0);
      moved.push_back(c.mode == 1 ? o.shake.y : o.shake.x);
      ++frames;
    }
    EXPECT_EQ(frames, c.frames) << c.ms;
    // Cut to the length of the listed start. A shake that ended too early is padded with zeros
    // here, and so differs from the list.
    moved.resize(c.first.size());
    EXPECT_EQ(moved, c.first) << c.ms;
    EXPECT_EQ(shake.mode(), ScreenShake::kNone);
    EXPECT_EQ(run.engine->shell().playback_state, 0);
    const ShakeOffsets after = shake.Offsets(*run.engine);
    EXPECT_EQ(after.shake.x + after.shake.y + after.extra.x + after.extra.y, 0);
  }
}

TEST(Effects, RandomShakeStaysInsideItsDecayingAmplitude) {
  EffectsTitle run("@BG BACK,0\n" + kIdle);
  ScreenShake shake;
  shake.Start(*run.engine, 2, 8, 40);  // N = 4
  for (int frame = 0; shake.holding(); ++frame) {
    // The bound falls with the count, every three frames: 8, 6, 4, 2. It does not reach 0 inside
    // the loop, as the shake ends after frame 11.
    const int bound = 8 * (4 - frame / 3) / 4;
    const ShakeOffsets o = shake.Offsets(*run.engine);
    EXPECT_LE(std::abs(o.shake.x), bound) << frame;
    EXPECT_LE(std::abs(o.shake.y), bound) << frame;
  }
}

TEST(Effects, TheShakeMovesTheComposedBackgroundAndHoldsTheScript) {
  EffectsTitle run("@BG BACK,0\n@SHAKE 0,20,100\n!V2 = 1\n" + kIdle);
  run.Frames(1);
  ASSERT_TRUE(run.effects().ShakeRunning(*run.engine));
  // +20 on the first three frames: the background starts 20 pixels to the right.
  EXPECT_EQ(run.At(5, 200), kBlack);
  EXPECT_EQ(run.At(25, 200), kRed);
  // The fourth frame begins the second count: 20 * 9 / 10 = 18 pixels to the left, which uncovers
  // columns 622 to 639.
  run.Frames(3);
  EXPECT_EQ(run.At(635, 200), kBlack);  // -18: the right edge uncovered
  EXPECT_EQ(run.V(2), 0);
  const int more = FramesUntil(run, [&] { return run.V(2) == 1; });
  // 100 ms makes 30 frames and four have passed, so 26 remain; the upper bound leaves the script
  // two more to reach its next line.
  EXPECT_GE(more, 26);
  EXPECT_LE(more, 28);
  EXPECT_EQ(run.At(5, 200), kRed);
  EXPECT_EQ(run.At(635, 200), kRed);
}

TEST(Effects, ScriptRunsOnDuringAShakeWhenSystemValue12SaysSo) {
  // 1000 ms makes 100 counts or 300 frames, so after three frames the shake is far from its end
  // and V2 can only be set by a script that did not wait.
  EffectsTitle run("!S12 = 2\n@BG BACK,0\n@SHAKE 0,20,1000\n!V2 = 1\n" + kIdle);
  run.Frames(3);
  EXPECT_EQ(run.V(2), 1);
  EXPECT_TRUE(run.effects().ShakeRunning(*run.engine));
}

// --- Scroll --------------------------------------------------------------------------------

TEST(Effects, ScrollRunsDistanceOverSpeedFramesAndLeavesTheEndView) {
  struct Case {
    int direction, speed_code;
    Pixel first, last_bottom, background;
    int frames;
  };
  // The way is 960 - 480 = 480 rows. Code 3 moves 8 rows a frame, 480 / 8 = 60 frames; code 5
  // moves 32, 480 / 32 = 15. The pixel a frame of code 0 further down fits the same doubling.
  const Case cases[] = {
      {0, 3, kBlue, kBlue, kRed, 60},  // down from the bottom half, 8 pixels a frame
      {2, 5, kRed, kBlue, kBlue, 15},  // up from the top half, 32 pixels a frame
  };
  for (const Case& c : cases) {
    // V1 is set just before @GAME gives up the step, so the test can stop there and have the
    // scroll begin in the very next pass of the loop.
    EffectsTitle run("@BG BACK,0\n!V1 = 1\n@GAME\n@SCROLL TALL," + std::to_string(c.direction) + "," +
                     std::to_string(c.speed_code) + "\n!V2 = 1\n" + kIdle);
    ASSERT_GE(FramesUntil(run, [&] { return run.V(1) == 1; }), 0);
    std::vector<Pixel> tops, bottoms;  // rows 10 and 475 of each presented frame
    // The hook has to be in place before the loop runs, because the whole scroll is presented
    // inside one LoopOnce and its frames cannot be looked at from outside.
    run.kit.OnPresent([&](int, const render::Image& screen) {
      // The top byte is forced to opaque so that the comparison with the colour constants depends
      // on red, green and blue alone.
      tops.push_back(screen.At(320, 10) | 0xFF000000u);
      bottoms.push_back(screen.At(320, 475) | 0xFF000000u);
    });
    const int before = run.kit.PresentedFrames();
    run.engine->LoopOnce();  // the frame whose step runs the scroll
    ASSERT_EQ(run.V(2), 1);
    EXPECT_EQ(run.kit.PresentedFrames() - before, c.frames + 1) << c.direction;
    // Guards the index size() - 2 below, which would wrap round to a huge number with fewer than
    // two frames.
    ASSERT_GE(tops.size(), 2u);
    EXPECT_EQ(tops.front(), c.first) << c.direction;
    // The last frame of the scroll itself, one step short of the end. Going down, the view is
    // still at row 8, so screen row 475 shows picture row 483, which is blue; at the end view it
    // would be red.
    EXPECT_EQ(bottoms[bottoms.size() - 2], c.last_bottom) << c.direction;
    EXPECT_EQ(tops.back(), c.background) << c.direction;  // the composed frame after it
    EXPECT_EQ(run.g().background().name, "TALL");
  }
}

TEST(Effects, APressDuringTheScrollEndsItOnTheEndView) {
  EffectsTitle run("@BG BACK,0\n!V1 = 1\n@GAME\n@SCROLL TALL,0,0\n!V2 = 1\n" + kIdle);
  ASSERT_GE(FramesUntil(run, [&] { return run.V(1) == 1; }), 0);
  const int start = run.kit.PresentedFrames();
  // Both events are queued ahead and tied to presented frames, since the test gets no turn between
  // the frames of a running scroll.
  run.kit.QueueEvent({.frame = start + 10, .kind = InputEvent::Kind::Down, .x = 5, .y = 5, .buttons = 1});
  run.kit.QueueEvent({.frame = start + 12, .kind = InputEvent::Kind::Up, .x = 5, .y = 5, .buttons = 1});
  run.engine->LoopOnce();
  ASSERT_EQ(run.V(2), 1);
  EXPECT_LT(run.kit.PresentedFrames() - start, 15);  // 480 frames at a pixel a frame otherwise
  EXPECT_EQ(run.At(320, 10), kRed);
  EXPECT_EQ(run.At(320, 470), kRed);
}

TEST(Effects, AScrollOfAPictureNoTallerThanTheScreenEndsAtOnce) {
  // BACK is exactly as high as the screen, so there is no way to travel and only the composed
  // frame is presented. TALL is shown first so that the background's change of name can be seen.
  EffectsTitle run("@BG TALL,0\n!V1 = 1\n@GAME\n@SCROLL BACK,0,3\n!V2 = 1\n" + kIdle);
  ASSERT_GE(FramesUntil(run, [&] { return run.V(1) == 1; }), 0);
  const int before = run.kit.PresentedFrames();
  run.engine->LoopOnce();
  EXPECT_EQ(run.V(2), 1);
  EXPECT_EQ(run.kit.PresentedFrames() - before, 1);
  EXPECT_EQ(run.g().background().name, "BACK");
}

// --- Manga symbols -------------------------------------------------------------------------

TEST(Effects, AMangaSymbolStepsItsFramesOnTheTopOfItsSprite) {
  EffectsTitle run("@SPR A,B,0\n@MANPU DROP,1\n!V1 = 1\n" + kIdle);
  ASSERT_GE(FramesUntil(run, [&] { return run.V(1) == 1; }), 0);
  const ManpuSlot& slot = run.effects().manga().slots()[1];
  const SpriteSlot& sprite = run.g().slots()[1];
  ASSERT_EQ(slot.state, ManpuSlot::kRunning);
  EXPECT_EQ(slot.name, "DROP");
  // The symbol in slot 1 takes its place from the sprite in slot 1: the middle of its width, at
  // its top edge.
  EXPECT_EQ(slot.anchor.x, sprite.left_x + sprite.width / 2);
  EXPECT_EQ(slot.anchor.y, sprite.top_y);
  ASSERT_EQ(slot.machine.frame, 1);
  EXPECT_EQ(run.At(slot.anchor.x, slot.anchor.y), kGreen);  // in front of the sprite
  run.Frames(1);
  EXPECT_EQ(slot.machine.frame, 1);
  run.Frames(1);  // the default wait of two frames has passed
  EXPECT_EQ(slot.machine.frame, 2);
  EXPECT_EQ(run.At(slot.anchor.x, slot.anchor.y), kBlue);
  run.Frames(20);  // the endless loop keeps the slot running on frame 2
  EXPECT_EQ(slot.state, ManpuSlot::kRunning);
  EXPECT_EQ(slot.machine.frame, 2);
}

TEST(Effects, WhileSkippingTheDollarSectionStandsIn) {
  EffectsTitle run(kIdle);
  // Skipping is switched on before the symbol starts, as the start is where its section is chosen.
  run.engine->SetSkipMode(true);
  run.effects().StartMangaSymbol(*run.engine, "DROP", 2);
  const ManpuSlot& slot = run.effects().manga().slots()[2];
  // $DROP uses one drawing where DROP uses two, so the number of frames already tells the sections
  // apart.
  ASSERT_EQ(slot.frames.size(), 1u);
  EXPECT_EQ(slot.frames[0].width, 20);  // MK, not DR1
}

TEST(Effects, ADevotedSymbolHoldsTheScriptUntilItsEnd) {
  EffectsTitle run("@MANPU HOLD,0\n!V1 = 1\n" + kIdle);
  run.Frames(3);
  EXPECT_TRUE(run.effects().BlockingMangaRunning(*run.engine));
  EXPECT_EQ(run.V(1), 0);
  EXPECT_EQ(run.At(100, 100), kRed);  // frame 1 centred on (100, 100)
  const int more = FramesUntil(run, [&] { return run.V(1) == 1; });
  // The rule waits ten frames and three have passed; the bounds are loose so that a frame more or
  // less at the start and end does not matter.
  EXPECT_GT(more, 5);
  EXPECT_LT(more, 15);
  EXPECT_EQ(run.effects().manga().slots()[0].state, ManpuSlot::kFree);
  EXPECT_EQ(run.At(100, 100), kBlack);
}

TEST(Effects, DevoteOutsideSlotZeroAndBadInstructionsAreReported) {
  EffectsTitle run("@MANPU WRONG,3\n!V1 = 1\n" + kIdle);
  ASSERT_GE(FramesUntil(run, [&] { return run.V(1) == 1; }), 0);
  // DEVOTE counts only in slot 0. In slot 3 it is reported and dropped: the symbol still starts,
  // but the script is not held, which is why V1 was reached above.
  EXPECT_TRUE(run.Reported("漫符エラー:DEVOTE"));
  EXPECT_TRUE(run.Reported("漫符エラー:P1,Z9"));
  EXPECT_FALSE(run.effects().BlockingMangaRunning(*run.engine));
  run.Frames(3);  // the E stored for Z9 frees the slot
  EXPECT_EQ(run.effects().manga().slots()[3].state, ManpuSlot::kFree);
}

TEST(Effects, AManpTagHoldsTheReadingWhileTheSymbolHoldsTheScript) {
  EffectsTitle run("前[MANP HOLD,0]後\n!V1 = 1\n" + kIdle);
  const MessagePage& page = dynamic_cast<MessageWindow&>(run.engine->roles().message_window()).page();
  ASSERT_GE(FramesUntil(run, [&] { return run.effects().BlockingMangaRunning(*run.engine); }), 0);
  run.Frames(2);
  ASSERT_FALSE(page.items().empty());
  // The counter is above 0 while a character has yet to appear and 0 once it is shown.
  EXPECT_GT(page.items().back().counter, 0);  // the character after the tag waits
  EXPECT_TRUE(run.effects().BlockingMangaRunning(*run.engine));
  ASSERT_GE(FramesUntil(run, [&] { return !run.effects().BlockingMangaRunning(*run.engine); }), 0);
  ASSERT_GE(FramesUntil(
                run, [&] { return page.items().back().counter == 0; }, 60),
            0);
}

TEST(Effects, TheQuakeInstructionShakesOnlyThePlainBackgroundWithoutHolding) {
  EffectsTitle run("@BG BACK,0\n@MANPU QUAKE,2\n!V1 = 1\n" + kIdle);
  ASSERT_GE(FramesUntil(run, [&] { return run.V(1) == 1; }), 0);
  // A continuous shake runs without holding anything: ShakeRunning stays false and the playback
  // state 0 although its mode is set.
  EXPECT_EQ(run.effects().shake().mode(), ScreenShake::kContinuous);
  EXPECT_FALSE(run.effects().ShakeRunning(*run.engine));
  EXPECT_EQ(run.engine->shell().playback_state, 0);
  // After the six frames of W6, Q0 stops the shake and H halts the symbol, which leaves the slot
  // halted and not free.
  ASSERT_GE(FramesUntil(
                run, [&] { return run.effects().manga().slots()[2].state == ManpuSlot::kHalted; }, 30),
            0);
  EXPECT_EQ(run.effects().shake().mode(), ScreenShake::kNone);
}

// --- Saved games ---------------------------------------------------------------------------

const testing::ConfigPatches kSaveConfig{
    {"title_id", "T"}, {"window_caption", "C"}, {"thumbnail_size", {16, 12}}, {"save_columns", 5}, {"save_rows", 2}};

TEST(Effects, ALoadRestartsTheSavedSymbolsAndTheScrolledView) {
  EffectsTitle run("!S1 = 1\n@SPR A,B,0\n@MANPU DROP,1\n@SCROLL TALL,2,5\n!V1 = 1\n" + kIdle, kSaveConfig);
  ASSERT_GE(FramesUntil(run, [&] { return run.V(1) == 1; }), 0);
  EXPECT_EQ(run.At(320, 10), kBlue);  // the bottom half the scroll ended on
  Saves& saves = dynamic_cast<Saves&>(run.engine->roles().saves());
  ASSERT_TRUE(saves.SaveSlot(*run.engine, 1));
  auto bytes = ReadFileBytes(Saves::SlotPath(*run.engine, 1));
  ASSERT_TRUE(bytes);
  // The thumbnail's size is passed in to read the file and has to agree with thumbnail_size in
  // kSaveConfig.
  auto file = ParseSlotFile(*bytes, 16, 12);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->header.manga[1], "DROP");

  // Effects and background are changed before the load, so that what is found afterwards comes
  // from the saved file and is not left over from the first play.
  run.effects().ResetEffects(*run.engine);
  run.g().ShowBackground(*run.engine, "BACK", -1);
  ASSERT_TRUE(saves.LoadSlot(*run.engine, 1));
  run.Frames(40);  // the load's transition
  const ManpuSlot& slot = run.effects().manga().slots()[1];
  EXPECT_EQ(slot.state, ManpuSlot::kRunning);
  EXPECT_EQ(slot.name, "DROP");
  const SpriteSlot& sprite = run.g().slots()[1];
  EXPECT_EQ(slot.anchor.x, sprite.left_x + sprite.width / 2);  // anchored on the restored sprite
  EXPECT_EQ(run.g().background().name, "TALL");
  EXPECT_EQ(run.At(320, 10), kBlue);
  EXPECT_EQ(run.S(SystemValue::kScrollViewY), 0);
}

}  // namespace
}  // namespace tsu::testing
