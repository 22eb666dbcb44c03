// The display commands end to end: sprite layout values, objects, face, overlay, zoom,
// the snapshot and the set dumps, through small headless titles.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/graphics/graphics.h"
#include "formats/engine_archive.h"
#include "formats/picture.h"
#include "kit/movie/test_movie.h"
#include "support/graphics_title.h"
#include "support/movie_title.h"

namespace tsu::testing {
namespace {

using Sources = std::map<std::string, std::string>;
using render::MakePixel;
using render::Pixel;

// Booted at once: these tests need nothing else in the title.
struct TitleWithPictures : GraphicsRun {
  TitleWithPictures(const Sources& sources, const std::vector<Picture>& pictures) : GraphicsRun(sources, pictures) {
    EXPECT_TRUE(Boot());
  }
};

constexpr Pixel kRed = MakePixel(255, 0, 0), kGreen = MakePixel(0, 255, 0), kBlue = MakePixel(0, 0, 255),
                kBlack = MakePixel(0, 0, 0);
const std::string kIdle = ":IDLE\n@GAME\n@GO IDLE\n";

TEST(GraphicsCommands, SpriteLayoutValuesLandInTheirSystemValues) {
  TitleWithPictures run({{"_start", "@SET_SPR Y,5,,7\n@SET_SPR A,100,200\n@SET_SPR X,1,2,3,4,5,6\n" + kIdle}}, {});
  run.Frames(1);
  // The three-sprite Y offsets start at 55 + 3; an empty field keeps its entry.
  EXPECT_EQ(run.S(58), 5);
  EXPECT_EQ(run.S(59), 0);
  EXPECT_EQ(run.S(60), 7);
  EXPECT_EQ(run.S(170), 100);
  EXPECT_EQ(run.S(171), 200);
  EXPECT_EQ(run.S(172), 255);
  EXPECT_EQ(run.S(70), 320);  // six values have no layout: nothing written
  run.g().SetSpriteLayout(*run.engine, 3, {});
  EXPECT_EQ(run.S(58), 0);
  EXPECT_EQ(run.S(170), 255);
  EXPECT_EQ(run.S(71), 320 - 200);
}

TEST(GraphicsCommands, BackgroundClearsSpritesButBackgroundKeepDoesNot) {
  TitleWithPictures run({{"_start", "@SPR A,0\n@BGKEEP B,0\n!V1 = 1\n@GAME\n@BG B,0\n!V2 = 1\n" + kIdle}},
                        {{"A", 40, 100, kRed}, {"B", 640, 480, kBlue}});
  run.Frames(1);
  ASSERT_EQ(run.V(1), 1);
  EXPECT_EQ(run.g().sprite_count(), 1);
  EXPECT_EQ(run.At(320, 470), kRed);
  for (int i = 0; i < 3 && run.V(2) == 0; ++i) run.Frames(1);  // the slide runs its own frames
  ASSERT_EQ(run.V(2), 1);
  EXPECT_EQ(run.g().sprite_count(), 0);
  EXPECT_EQ(run.At(320, 470), kBlue);
}

TEST(GraphicsCommands, ObjectsPlaceSetSlideAndRemove) {
  TitleWithPictures run({{"_start",
                          "@OBJ_SET 3,OB,100,50,0\n@OBJ_SET 32,OB,0,0,0\n!V5 = 30\n@OBJ 3,V5,60,128\n!V1 = 1\n@GAME\n"
                          "@OBJ_MOV 3,160,200,60,0\n!V2 = 1\n@GAME\n@OBJ_DEL -1\n!V3 = 1\n" +
                              kIdle}},
                        {{"OB", 10, 10, kGreen}});
  run.Frames(1);
  ASSERT_EQ(run.V(1), 1);
  const int base = SystemValue::kObjects + 3 * kObjectFields;
  EXPECT_EQ(run.S(base), 2);
  EXPECT_EQ(run.S(base + 1), 30);
  EXPECT_EQ(run.S(base + 2), 60);
  EXPECT_EQ(run.S(base + 3), 128);
  EXPECT_EQ(run.g().objects()[3].name, "OB");
  for (int i = 0; i < kObjectSlots; ++i)
    EXPECT_EQ(run.S(SystemValue::kObjects + i * kObjectFields), i == 3 ? 2 : 0) << i;
  for (int i = 0; i < 3 && run.V(2) == 0; ++i) run.Frames(1);  // the slide runs its own frames
  ASSERT_EQ(run.V(2), 1);
  EXPECT_EQ(run.S(base + 1), 200);
  EXPECT_EQ(run.S(base + 3), 255);
  EXPECT_EQ(run.At(205, 65), kGreen);
  run.Frames(1);
  ASSERT_EQ(run.V(3), 1);
  EXPECT_EQ(run.S(base), 0);
  EXPECT_EQ(run.At(205, 65), kBlack);
}

TEST(GraphicsCommands, FaceSitsOnTheWindowAndOverlayFollowsItsPosition) {
  // The face is drawn with the message window, which is shown.
  TitleWithPictures run(
      {{"_start", "@TW_SET 1\n!S184 = 20\n!S185 = 300\n@FACE FC,0\n@BG RED,0\n@OVR S00FF,0\n" + kIdle}},
      {{"FC", 30, 40, kGreen}, {"RED", 640, 480, kRed}});
  run.Frames(1);
  // Left alignment at base X 0; bottom alignment on the window's top (no window picture).
  EXPECT_EQ(run.g().face().left_x, 0);
  EXPECT_EQ(run.g().face().top_y, 300 - 40);
  // The overlay S00FF is blue at alpha 0xF0 over the background at position 0, under the face...
  EXPECT_EQ(run.At(10, 280), kGreen);
  EXPECT_EQ(run.At(100, 100), MakePixel(15, 0, 226));
  // ... and over the face at position 2.
  run.S(SystemValue::kOverlayPosition) = 2;
  run.Frames(1);
  EXPECT_EQ(run.At(10, 280), MakePixel(0, 15, 226));
}

TEST(GraphicsCommands, ZoomedBackgroundIsDrawnAroundItsCentre) {
  TitleWithPictures run({{"_start", "@BGZOOM 2000,0,160,120\n@BG QUAD,0\n" + kIdle}}, {{"QUAD", 320, 240, kRed}});
  run.Frames(2);
  EXPECT_EQ(run.S(SystemValue::kBackgroundKind), kBgZoomed);
  // Centre (160, 120) of a 320 x 240 picture at 200 % fills the 640 x 480 screen.
  EXPECT_EQ(run.At(0, 0), kRed);
  EXPECT_EQ(run.At(639, 479), kRed);
}

TEST(GraphicsCommands, SnapshotHoldsBackgroundAndSpritesWithoutTheOrigin) {
  TitleWithPictures run({{"_start", "@BG SF00,0\n@SPR A,0\n" + kIdle}}, {{"A", 40, 100, kBlue}});
  run.engine->input().picture_offset = {80, 0};
  run.Frames(1);
  Handle snap = run.g().ComposeSnapshot(*run.engine);
  const render::Image* image = run.kit.SoftImage(snap);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 640);
  // A colour background fills; solid pixels blend as (255 × c) >> 8.
  EXPECT_EQ(image->At(10, 10) & 0xFFFFFFu, MakePixel(0xF0, 0, 0) & 0xFFFFFFu);
  EXPECT_EQ(image->At(320, 470) & 0xFFFFFFu, MakePixel(0, 0, 254) & 0xFFFFFFu);
}

TEST(GraphicsCommands, BackgroundSetDumpWritesOnePicturePerSet) {
  TitleWithPictures run(
      {{"_start", "@MAINTENANCE 0\n!V1 = 1\n" + kIdle}, {"_bgset", "#RULE\n#ROOM\nBASE\nLAMP,2,2\n#END\n"}},
      {{"BASE", 8, 8, kRed}, {"LAMP", 2, 2, kGreen}});
  run.Frames(1);
  ASSERT_EQ(run.V(1), 0);  // the dump ends the step
  run.Frames(1);
  EXPECT_EQ(run.V(1), 1);
  auto bytes = ReadFileBytes(run.dir.path() / "BMP" / "#ROOM.BMP");
  ASSERT_TRUE(bytes.has_value());
}

// System value 12 decides whether the story waits for a running transition (here one whose
// flag is 2): 0 and 1 wait for the whole fade, 2 and above run the next line on the fade's
// second frame while it goes on.
TEST(GraphicsCommands, SystemValue12DecidesWhetherTheStoryWaitsForATransition) {
  struct Case {
    int s12;
    bool waits;
  };
  for (const Case c : {Case{0, true}, Case{1, true}, Case{2, false}, Case{3, false}}) {
    SCOPED_TRACE(c.s12);
    TitleWithPictures run({{"_start", "!S12 = " + std::to_string(c.s12) + "\n@BG SF0D,2\n@BGKEEP SFFD,0\n" + kIdle}},
                          {});
    int fade_frame = 0;  // frames of the fade seen so far
    int keep_frame = 0;  // the fade frame on which the second line had run, 0: not yet
    for (int i = 0; i < 40 && keep_frame == 0; ++i) {
      const bool fading = run.engine->transitions().running();
      run.Frames(1);
      if (fading || run.engine->transitions().running()) ++fade_frame;
      if (run.g().background().name == "SFFD") keep_frame = fade_frame;
    }
    ASSERT_NE(keep_frame, 0);
    if (c.waits) {
      EXPECT_GE(keep_frame, 16);
      EXPECT_FALSE(run.engine->transitions().running());
    } else {
      EXPECT_EQ(keep_frame, 2);
      EXPECT_TRUE(run.engine->transitions().running());
    }
  }
}

TEST(GraphicsCommands, AMovieAnimationThatCannotOpenEndsAtOnce) {
  TitleWithPictures run({{"_start", "@ANIM NOMOVIE,0\n!V1 = 1\n" + kIdle}}, {});
  run.engine->config().anim_type = 0;
  run.Frames(1);
  EXPECT_FALSE(run.g().movie_animation_running());
  EXPECT_EQ(run.V(1), 0);  // ANIM ends the step
  run.Frames(1);
  EXPECT_EQ(run.V(1), 1);
}

TEST(GraphicsCommands, AMovieFromTheTitlesArchivePlaysAsTheBackground) {
  ScriptRun run({{"_start", "@BG_ANIM MOVIETEST,0\n" + kIdle}});
  WriteTestMovieArchive(run.dir.path(), "MOVIETEST", 25);
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  EXPECT_EQ(run.engine->vars().S(SystemValue::kBackgroundKind), 4);
  const std::vector<Pixel> first = run.kit.Screen().pixels;
  run.Frames(10);  // 160 ms: four movie frames later
  EXPECT_NE(run.kit.Screen().pixels, first);
}

}  // namespace
}  // namespace tsu::testing
