// Whole-engine tests of the display layers: titles with solid-colour pictures, checked by
// pixel probes of the composed frame and by the display state.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/graphics/graphics.h"
#include "engine/script/interpreter_story.h"
#include "engine/shell/state_dump.h"
#include "formats/engine_archive.h"
#include "formats/picture.h"
#include "kit/render/image_io.h"
#include "support/graphics_title.h"

namespace tsu::testing {
namespace {

using Sources = std::map<std::string, std::string>;
using render::MakePixel;
using render::Pixel;

// The tests compare exact pixels, so each picture in a title gets its own flat colour and one
// probe tells which layer is on top at that point.
constexpr Pixel kRed = MakePixel(255, 0, 0), kGreen = MakePixel(0, 255, 0), kBlue = MakePixel(0, 0, 255),
                kWhite = MakePixel(255, 255, 255), kBlack = MakePixel(0, 0, 0), kYellow = MakePixel(255, 255, 0),
                kCyan = MakePixel(0, 255, 255), kGrey = MakePixel(128, 128, 128);
// Ends the test scripts: the loop never leaves, and the @GAME inside it gives up the frame on each
// pass, so a test can run as many frames as it likes after the commands above it.
const std::string kIdle = ":IDLE\n@GAME\n@GO IDLE\n";

TEST(GraphicsLayers, ComposedSceneDrawsEveryLayerInOrder) {
  // Background set (base and a lamp part), three sprites (the middle one a set with a
  // part), objects on layers 1 and 2, a translucent overlay colour over the sprites.
  GraphicsRun run({{"_start",
                    "@BG #ROOM,0\n@SPR A,#GIRL,C,0\n@OBJ_SET 0,OB1,10,400,0\n!S200 = 1\n"
                    "!V1 = 1\n@OBJ_SET 1,OB2,600,10,0\n@OVR S0008,0\n" +
                        kIdle},
                   {"_bgset", "#RULE\n#ROOM\nBASE\nLAMP,100,50\n#END\n"},
                   {"_sprset", "#RULE\n#GIRL\nBODY,0,0\nMOUTH,10,20\n#END\n"}},
                  {{"BASE", 640, 480, kGrey},
                   {"LAMP", 20, 20, kYellow},
                   {"A", 40, 100, kRed},
                   {"BODY", 40, 100, kGreen},
                   {"MOUTH", 10, 10, kWhite},
                   {"C", 40, 100, kBlue},
                   {"OB1", 30, 30, kCyan},
                   {"OB2", 20, 20, kBlack}});
  ASSERT_TRUE(run.Boot());
  run.Frames(3);
  ASSERT_EQ(run.V(1), 1);
  EXPECT_EQ(run.g().background().name, "#ROOM");
  // Sprite x centres of the three-sprite layout at 640: 0, 320, 640; feet on the bottom.
  auto dim = [](Pixel p) {  // the overlay S0008: black at alpha 0x80
    auto half = [](int c) { return static_cast<uint8_t>((c * 127 + 127) / 255); };
    return MakePixel(half(render::PixelR(p)), half(render::PixelG(p)), half(render::PixelB(p)));
  };
  EXPECT_EQ(run.At(300, 100), dim(kGrey));
  EXPECT_EQ(run.At(105, 55), dim(kYellow));
  EXPECT_EQ(run.At(5, 470), dim(kRed));      // slot 0, half off the left edge
  EXPECT_EQ(run.At(305, 390), dim(kGreen));  // the set's body at 300..340, 380..480
  EXPECT_EQ(run.At(312, 402), dim(kWhite));  // its part at +10, +20
  EXPECT_EQ(run.At(625, 470), dim(kBlue));
  EXPECT_EQ(run.At(30, 405), dim(kCyan));   // object layer 1 ...
  EXPECT_EQ(run.At(15, 405), dim(kRed));    // ... is under the sprites
  EXPECT_EQ(run.At(605, 15), dim(kBlack));  // layer 2
  EXPECT_EQ(run.S(SystemValue::kObjects + 8 * 0), 1);
  const std::string dump = DumpStateJson(*run.engine);
  EXPECT_NE(dump.find("\"graphics\": {\"background\": {\"name\": \"#ROOM\", \"kind\": 0, \"picture\": \"BASE\", "
                      "\"parts\": [\"LAMP\"]}, \"sprite_count\": 3"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("{\"slot\": 1, \"name\": \"#GIRL\", \"x\": 300, \"y\": 380, \"parts\": 2}"), std::string::npos);
}

TEST(GraphicsLayers, LetterboxBarsFrameTheGameScreen) {
  GraphicsRun run({{"_start", "@BG SFFF,0\n" + kIdle}}, {});
  ASSERT_TRUE(run.Boot());
  // An offset of 80 leaves bars at x 0..79 and 560..639. The probes at 558 and 629 stand on either
  // side of the right bar's edge, and 10 and 100 do the same on the left.
  run.engine->input().picture_offset = {80, 0};
  run.Frames(2);
  EXPECT_EQ(run.At(10, 100), kBlack);
  EXPECT_EQ(run.At(100, 100), MakePixel(0xF0, 0xF0, 0xF0));
  EXPECT_EQ(run.At(639 - 10, 100), kBlack);
  EXPECT_EQ(run.At(639 - 81, 100), MakePixel(0xF0, 0xF0, 0xF0));
}

// A hex digit fills only the high half of its channel, so `a` gives 0xA0 and `F` would give 0xF0.
// Full white therefore needs the digit `g`, which gives 255.
TEST(GraphicsLayers, ColourNamesGiveSolidBackgrounds) {
  struct Case {
    const char* name;
    Pixel colour;
  };
  for (const Case& c : {Case{"S000", kBlack}, Case{"Sggg", kWhite}, Case{"Sabc", MakePixel(0xA0, 0xB0, 0xC0)}}) {
    GraphicsRun run({{"_start", std::string("@BG ") + c.name + ",0\n" + kIdle}}, {});
    ASSERT_TRUE(run.Boot());
    run.Frames(2);
    EXPECT_EQ(run.At(320, 240), c.colour) << c.name;
    EXPECT_EQ(run.At(0, 479), c.colour) << c.name;
  }
}

TEST(GraphicsLayers, MissingPictureAndSetAreReportedAndKeepTheLayer) {
  GraphicsRun run({{"_start", "@BG RED,0\n@BG NOPE,0\n@BG #NOSET,0\n@SPR GHOST,0\n" + kIdle}},
                  {{"RED", 640, 480, kRed}});
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  EXPECT_TRUE(run.Reported("GRA:NOPE がない"));
  EXPECT_TRUE(run.Reported("GRA:#NOSET がない"));
  EXPECT_TRUE(run.Reported("GRA:GHOST がない"));
  EXPECT_EQ(run.At(320, 240), kRed);
  EXPECT_EQ(run.g().slots()[0].part_count, 0);
}

// Filling the 50 places does not move the ring, which still points at entry 0. The 51st picture
// then replaces P0 in place and the ring steps to 1, so the count stays at 50 and P1 is untouched.
TEST(GraphicsLayers, CacheEvictsAtTheRingPositionFromThe51stPicture) {
  std::vector<Picture> pictures;
  for (int i = 0; i <= 50; ++i) pictures.push_back({"P" + std::to_string(i), 4, 4, kRed});
  GraphicsRun run({{"_start", kIdle}}, pictures);
  ASSERT_TRUE(run.Boot());
  for (int i = 0; i < 50; ++i) ASSERT_NE(run.g().LoadPicture(*run.engine, "P" + std::to_string(i)), kNoHandle);
  EXPECT_EQ(run.g().cache().entries().size(), 50u);
  EXPECT_EQ(run.g().cache().ring(), 0);
  run.g().LoadPicture(*run.engine, "P50");
  const auto& entries = run.g().cache().entries();
  ASSERT_EQ(entries.size(), 50u);
  EXPECT_EQ(entries[0].name, "P50");
  EXPECT_EQ(entries[1].name, "P1");
  EXPECT_EQ(run.g().cache().ring(), 1);
  EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [](const auto& e) { return e.name == "P0"; }));
}

TEST(GraphicsLayers, CacheKeepsUnderTheLowMemoryBudget) {
  std::vector<Picture> pictures;
  for (int i = 0; i < 7; ++i) pictures.push_back({"BIG" + std::to_string(i), 1280, 720, kBlue});  // 3600 KiB each
  GraphicsRun run({{"_start", kIdle}}, pictures);
  ASSERT_TRUE(run.Boot());
  run.engine->vars().G(64) = 1;
  for (int i = 0; i < 7; ++i) {
    run.g().LoadPicture(*run.engine, "BIG" + std::to_string(i));
    EXPECT_LE(run.g().cache().total_kib(), kImageCacheLowMemoryKib);
  }
  const auto& entries = run.g().cache().entries();
  EXPECT_EQ(entries.size(), 5u);
  EXPECT_TRUE(
      std::none_of(entries.begin(), entries.end(), [](const auto& e) { return e.name == "BIG0" || e.name == "BIG1"; }));
}

// Cached pictures already have the filter worked into their pixels, so a copy made under one
// filter must not be used under another. Both plain entries go at the next load, and the tinted
// picture is kept under a name other than its own.
TEST(GraphicsLayers, FilterChangeEmptiesTheCacheAndTintsTheNextLoad) {
  GraphicsRun run({{"_start", kIdle}}, {{"RED", 2, 2, kRed}, {"BLUE", 2, 2, kBlue}});
  ASSERT_TRUE(run.Boot());
  run.g().LoadPicture(*run.engine, "RED");
  run.g().LoadPicture(*run.engine, "BLUE");
  ASSERT_EQ(run.g().cache().entries().size(), 2u);
  run.S(SystemValue::kColourFilter) = 0x00FF8000;  // grey tint: red 255, green 128, blue 0
  Handle h = run.g().LoadPicture(*run.engine, "RED");
  ASSERT_EQ(run.g().cache().entries().size(), 1u);
  EXPECT_EQ(run.g().cache().entries()[0].name, "$$$$$");
  // Grey (0 + 0 + 255) / 3 = 85, then 85 × 255 / 256 and 85 × 128 / 256.
  EXPECT_EQ(run.kit.SoftImage(h)->At(0, 0), MakePixel(84, 42, 0));
  run.S(SystemValue::kColourFilter) = 0;
  // The tint is switched off first so that the negative acts alone. Inverting plain red gives (0,
  // 255, 255), whereas inverting the tinted copy left from the load before would give (171, 213,
  // 255).
  run.S(SystemValue::kNegativeFilter) = 1;
  h = run.g().LoadPicture(*run.engine, "RED");
  EXPECT_EQ(run.kit.SoftImage(h)->At(0, 0), MakePixel(0, 255, 255));
}

// A reset of the layers (a load, a new script) keeps the base picture it took down until the
// next background: the same picture shown again is taken back rather than copied anew (a
// mark painted into it shows), but never one made under a filter, and any other background
// lets it go.
TEST(GraphicsLayers, AResetsBasePictureIsTakenBackOnlyWhenItIsTheSameUnfiltered) {
  GraphicsRun run({{"_start", kIdle}}, {{"RED", 640, 480, kRed}, {"BLUE", 640, 480, kBlue}});
  ASSERT_TRUE(run.Boot());
  Graphics& g = run.g();
  auto mark_reset_and_show = [&](const char* name, bool kept = true) {
    const Handle before = g.background().graph;
    run.kit.Graph(before)->At(10, 10) = kWhite;
    g.ResetLayers(*run.engine);
    EXPECT_EQ(run.kit.Graph(before) != nullptr, kept) << name;
    g.ShowBackground(*run.engine, name, -1);
    run.Frames(1);
  };
  g.ShowBackground(*run.engine, "RED", -1);
  mark_reset_and_show("RED");
  EXPECT_EQ(run.At(10, 10), kWhite);
  EXPECT_EQ(run.At(20, 10), kRed);

  mark_reset_and_show("BLUE");
  EXPECT_EQ(run.At(10, 10), kBlue);
  mark_reset_and_show("RED");
  EXPECT_EQ(run.At(10, 10), kRed);

  run.S(SystemValue::kNegativeFilter) = 1;
  g.ShowBackground(*run.engine, "BLUE", -1);
  run.S(SystemValue::kNegativeFilter) = 0;
  mark_reset_and_show("BLUE", false);
  EXPECT_EQ(run.At(10, 10), kBlue);
  EXPECT_EQ(run.At(20, 10), kBlue);
}

TEST(GraphicsLayers, SpriteDashKeepsItsPositionsName) {
  GraphicsRun run({{"_start", "@SPR A,B,C,0\n!V1 = 1\n@GAME\n@SPR D,-,E,0\n" + kIdle}}, {{"A", 40, 100, kRed},
                                                                                         {"B", 40, 100, kGreen},
                                                                                         {"C", 40, 100, kBlue},
                                                                                         {"D", 40, 100, kWhite},
                                                                                         {"E", 40, 100, kYellow}});
  ASSERT_TRUE(run.Boot());
  run.Frames(3);
  const auto& slots = run.g().slots();
  EXPECT_EQ(slots[0].name, "D");
  EXPECT_EQ(slots[1].name, "B");
  EXPECT_EQ(slots[2].name, "E");
  EXPECT_EQ(slots[0].left_x, 0 - 20);
  EXPECT_EQ(slots[1].left_x, 320 - 20);
  EXPECT_EQ(slots[2].left_x, 640 - 20);
  EXPECT_EQ(run.At(320, 470), kGreen);
}

TEST(GraphicsLayers, PlaceCharTurnsShownSpritesIntoChars) {
  GraphicsRun run({{"_start", "@SPR #GIRL,B,0\n@CHAR 7,C,100,-50\n" + kIdle},
                   {"_sprset", "#RULE\n#GIRL\nBODY,0,0\nMOUTH,10,20\n#END\n"}},
                  {{"BODY", 40, 100, kGreen}, {"MOUTH", 10, 10, kWhite}, {"B", 40, 100, kBlue}, {"C", 20, 20, kRed}});
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  EXPECT_EQ(run.g().sprite_count(), -1);
  // The two-sprite layout at 640 puts the sprites at 120 and 520.
  EXPECT_EQ(run.At(110, 402), kGreen);  // the set's body, its part no longer drawn
  EXPECT_EQ(run.At(520, 470), kBlue);
  EXPECT_EQ(run.At(100, 480 - 20 - 50 + 10), kRed);  // top = y + (H - height)
}

TEST(GraphicsLayers, SlideRunsOneNestedFramePerStep) {
  struct Case {
    const char* ms;
    bool skipping;
    int nested;
  };
  for (const Case& c : {Case{"160", false, 10}, Case{"160", true, 2}, Case{"0", false, 0}}) {
    GraphicsRun run({{"_start", std::string("@SPR A,0\n@IN_SPR 0,") + c.ms + ",100,8\n!V1 = 1\n" + kIdle}},
                    {{"A", 40, 100, kRed}});
    ASSERT_TRUE(run.Boot());
    run.engine->SetSkipMode(c.skipping);
    int nested = -1;
    for (int i = 0; i < 5 && run.V(1) == 0; ++i) {
      const int before = run.engine->presented_frames();
      run.engine->LoopOnce();
      nested = std::max(nested, run.engine->presented_frames() - before - 1);
    }
    EXPECT_EQ(nested, c.nested) << c.ms << (c.skipping ? " skipping" : "");
    EXPECT_EQ(run.S(SystemValue::kSpriteDx), 0);
    EXPECT_EQ(run.S(SystemValue::kSpriteAlpha), 255 * 256);
  }
}

TEST(GraphicsLayers, AFileDroppedDuringASlideStartsItsScriptAfterTheSlide) {
  // Notes how far the slide had come when the dropped script started.
  struct WatchedStory : InterpreterStory {
    std::vector<int32_t> alpha_at_start;
    void StartDroppedScript(EngineContext& ctx, const std::string& name) override {
      alpha_at_start.push_back(ctx.vars().S(SystemValue::kSpriteAlpha));
      InterpreterStory::StartDroppedScript(ctx, name);
    }
  };
  GraphicsRun run({{"_start", "@SPR A,0\n@IN_SPR 0,160,100,8\n" + kIdle}, {"SCENE01", "!V2 = 1\n" + kIdle}},
                  {{"A", 40, 100, kRed}});
  auto story = std::make_unique<WatchedStory>();
  WatchedStory* watched = story.get();
  run.engine->roles().Install(std::move(story));
  ASSERT_TRUE(run.Boot());
  // The drop arrives in the third of the slide's ten nested frames.
  run.kit.QueueEvent(
      {.frame = run.kit.PresentedFrames() + 3, .kind = InputEvent::Kind::Drop, .text = "/tmp/Scene01.txt"});
  run.engine->LoopOnce();
  EXPECT_TRUE(watched->alpha_at_start.empty()) << "the dropped script started inside the slide";
  run.Frames(2);
  ASSERT_EQ(watched->alpha_at_start.size(), 1u);
  EXPECT_EQ(watched->alpha_at_start[0], 255 * 256) << "the slide had run to its end";
  EXPECT_EQ(run.V(2), 1);
  EXPECT_EQ(run.engine->interpreter().slot(0).name, "SCENE01");
}

// All three sprites are centred on x 320 and have the same size, so they cover each other fully
// and the probe shows whichever is drawn last.
TEST(GraphicsLayers, OrderModeOneDrawsSlotZeroInFront) {
  GraphicsRun run({{"_start", "!S50 = 1\n@SET_SPR X,320,320,320\n@SPR A,B,C,0\n" + kIdle}},
                  {{"A", 40, 100, kRed}, {"B", 40, 100, kGreen}, {"C", 40, 100, kBlue}});
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  EXPECT_EQ(run.At(320, 450), kRed);
  run.S(SystemValue::kSpriteOrder) = 0;  // 0 2 1: slot 1 last
  run.Frames(1);
  EXPECT_EQ(run.At(320, 450), kGreen);
}

TEST(GraphicsLayers, CharZoomStretchesAroundItsCentre) {
  GraphicsRun run({{"_start", "@CHAR 0,P,320,0\n@ZOOM_SPR 0,200,0\n" + kIdle}}, {{"P", 100, 50, kRed}});
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  // 200 wide centred on 320; 100 high centred on 455.
  EXPECT_EQ(run.At(222, 420), kRed);
  EXPECT_EQ(run.At(417, 420), kRed);
  EXPECT_EQ(run.At(217, 420), kBlack);
  EXPECT_EQ(run.At(423, 420), kBlack);
  // Unzoomed, the picture stands on the bottom edge at y 430..479. Doubled around its centre it
  // starts at y 405, so y 403 is still empty; stretched upwards from its feet it would start at
  // 380 and cover this point.
  EXPECT_EQ(run.At(320, 403), kBlack);
}

TEST(GraphicsLayers, PictureFrameAnimationEndsAtTheMissingFile) {
  GraphicsRun run({{"_start", "@ANIM OP,0\n!V1 = 1\n" + kIdle}}, {}, {{"composition_switches[2]", 15}});
  fs::create_directories(run.dir.path() / "tl_jpg");
  WriteFileAtomic(run.dir.path() / "tl_jpg" / "OP001.JPG", render::EncodeBmp(render::Image(8, 8, false, kRed)));
  WriteFileAtomic(run.dir.path() / "tl_jpg" / "OP002.JPG", render::EncodeBmp(render::Image(8, 8, false, kBlue)));
  ASSERT_TRUE(run.Boot());
  std::vector<Pixel> shown;
  std::vector<int> ticks;
  for (int i = 0; i < 12 && run.V(1) == 0; ++i) {
    run.Frames(1);
    shown.push_back(run.At(320, 240));
    ticks.push_back(static_cast<int>(run.kit.Tick()));
  }
  EXPECT_EQ(run.V(1), 1);
  EXPECT_FALSE(run.g().frame_animation_open());
  EXPECT_EQ(run.engine->shell().playback_state, 0);
  // 15 frames per second: a frame lasts 66 ms, i.e. four or five 16 ms frames.
  const auto reds = std::count(shown.begin(), shown.end(), kRed);
  const auto blues = std::count(shown.begin(), shown.end(), kBlue);
  EXPECT_GE(reds, 4);
  EXPECT_LE(reds, 5);
  EXPECT_GE(blues, 4);
  EXPECT_LE(blues, 5);
}

// Red must fill the screen in the very first frame, where a fade would still show a mixture. The
// record nevertheless keeps the 3 that the script asked for.
TEST(GraphicsLayers, BackgroundWithTransitionUnderG62ShowsAtOnceAsTransitionFour) {
  GraphicsRun run({{"_start", "!G62 = 1\n@BG RED,3\n!V1 = 1\n" + kIdle}}, {{"RED", 640, 480, kRed}});
  ASSERT_TRUE(run.Boot());
  run.Frames(1);
  EXPECT_EQ(run.At(320, 240), kRed);
  EXPECT_EQ(run.g().record().background_transition, 3);
  EXPECT_EQ(run.V(1), 0);  // a transition ends the step
  run.Frames(1);
  EXPECT_EQ(run.V(1), 1);
}

// Skipping: the pages a headless run skips through are composed but only painted when
// something looks at them (an observer of every frame, a `shot` line); the first frame after
// skipping ends is painted whole either way.
TEST(GraphicsLayers, SkippedPagesArePaintedOnlyWhenWatched) {
  enum class Watch { Nothing, EveryFrame, OneShot };
  for (Watch watch : {Watch::Nothing, Watch::EveryFrame, Watch::OneShot}) {
    SCOPED_TRACE(static_cast<int>(watch));
    GraphicsRun run({{"_start", "!G65 = 0\n@BG RED,0\n一\n@BG GREEN,0\n二\n@BG BLUE,0\n三\n" + kIdle}},
                    {{"RED", 640, 480, kRed}, {"GREEN", 640, 480, kGreen}, {"BLUE", 640, 480, kBlue}});
    std::vector<Pixel> shot;
    if (watch == Watch::EveryFrame) run.kit.OnPresent([](int, const render::Image&) {});
    run.kit.OnShot(
        [&](const std::string&, const render::Image& image) { shot.push_back(image.At(10, 10) | 0xFF000000u); });
    ASSERT_TRUE(run.Boot());
    Interpreter& in = run.engine->interpreter();
    in.SetRead(in.slot(0).line_base + 2, true);  // 一 and 二 were read before
    in.SetRead(in.slot(0).line_base + 4, true);
    const Pixel before = run.At(10, 10);
    ASSERT_NE(before, kRed);
    if (watch == Watch::OneShot) {
      run.kit.QueueEvent({.frame = run.kit.PresentedFrames() + 2, .kind = InputEvent::Kind::Shot, .text = "two"});
    }
    run.engine->SetSkipMode(true);
    run.Frames(1);  // 一 on red, skipped
    ASSERT_TRUE(run.engine->shell().skip_mode);
    EXPECT_EQ(run.At(10, 10), watch == Watch::EveryFrame ? kRed : before);
    run.Frames(1);  // 二 on green, skipped
    ASSERT_TRUE(run.engine->shell().skip_mode);
    EXPECT_EQ(run.At(10, 10), watch == Watch::Nothing ? before : kGreen);
    EXPECT_EQ(shot, watch == Watch::OneShot ? std::vector<Pixel>{kGreen} : std::vector<Pixel>{});
    run.Frames(2);  // 三 is unread: skipping ends and the page is painted
    EXPECT_FALSE(run.engine->shell().skip_mode);
    EXPECT_EQ(run.At(10, 10), kBlue);
  }
}

// A transition that starts after unpainted frames starts from the picture as it stands, not
// from a page skipped long ago.
TEST(GraphicsLayers, TransitionAfterUnpaintedFramesCapturesThePictureAsItStands) {
  GraphicsRun run({{"_start", "@BG RED,0\n" + kIdle}}, {{"RED", 640, 480, kRed}});
  ASSERT_TRUE(run.Boot());
  run.Frames(2);
  ASSERT_EQ(run.At(10, 10), kRed);
  // White stands for an outdated screen, and the flag set below says that the screen no longer
  // matches the scene. Starting the transition must paint the red scene first; otherwise it would
  // fade from white and the probe would not read pure red.
  std::ranges::fill(run.kit.Screen().pixels, kWhite);  // what an older run of frames left
  run.engine->shell().frame_unpainted = true;
  ASSERT_TRUE(run.engine->transitions().Start(*run.engine, 1));
  run.Frames(1);
  EXPECT_EQ(run.At(10, 10), kRed);
  EXPECT_FALSE(run.engine->shell().frame_unpainted);
}

}  // namespace
}  // namespace tsu::testing
