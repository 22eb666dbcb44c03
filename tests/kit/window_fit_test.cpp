// The picture's place in windows of many sizes, and mouse positions mapped back.
#include "kit/window_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/player_settings.h"

namespace tsu {
namespace {

// Checks the arithmetic that places a 640x480 picture in a window and maps mouse positions back,
// then the text form of the player's settings. The mapping tests feed the rectangle from
// FitPicture into WindowToGame, so a wrong fit shows up there too. The settings tests parse
// well-formed and malformed text and check the list of recent titles.
constexpr Size kGame{640, 480};

// The expected picture is in window coordinates; its origin goes negative when the picture is
// larger than the area.
struct FitCase {
  Size area;
  ScaleFilter filter;
  Rect picture;
};

// The scale is the smaller of the two side ratios: 1920x1080 gives min(3, 2.25) = 2.25, so
// 1440x1080 with (1920 - 1440) / 2 = 240 to the left. Odd remainders round down, as 639 / 2 = 319
// does. A negative width counts as 0: -5 gives (0 - 160) / 2 = -80.
TEST(WindowFitTest, PictureKeepsItsShapeCentredWithBars) {
  const FitCase cases[] = {
      {{640, 480}, ScaleFilter::kAuto, {0, 0, 640, 480}},
      {{1920, 1080}, ScaleFilter::kSmooth, {240, 0, 1440, 1080}},   // bars left and right
      {{800, 1000}, ScaleFilter::kAuto, {0, 200, 800, 600}},        // bars above and below
      {{1920, 1080}, ScaleFilter::kInteger, {320, 60, 1280, 960}},  // two times, not 2.25
      {{1279, 959}, ScaleFilter::kInteger, {319, 239, 640, 480}},   // just short of twice
      {{320, 300}, ScaleFilter::kInteger, {0, 30, 320, 240}},       // smaller: a filtered fit
      {{100, 50}, ScaleFilter::kSmooth, {-30, -35, 160, 120}},      // never below a quarter
      {{0, 0}, ScaleFilter::kAuto, {-80, -60, 160, 120}},           // no area at all
      {{-5, 300}, ScaleFilter::kInteger, {-80, 90, 160, 120}},
  };
  for (const FitCase& c : cases) {
    EXPECT_EQ(FitPicture(c.area, kGame, c.filter), c.picture)
        << c.area.w << "x" << c.area.h << " " << ScaleFilterName(c.filter);
  }
}

// Sides of zero or less count as 1. A 1x1 game in 300x200 scales by 200 and sits at x = 50, and
// window x 7 over a 5 wide picture gives 7 * 1 / 5 = 1.
TEST(WindowFitTest, DegenerateScreenDividesByNothing) {
  EXPECT_EQ(FitPicture({300, 200}, {0, 0}, ScaleFilter::kInteger), (Rect{50, 0, 200, 200}));
  EXPECT_EQ(WindowToGame({10, 10}, Rect{0, 0, 0, 0}, {0, 0}), (Point{10, 10}));
  EXPECT_EQ(WindowToGame({7, 3}, Rect{0, 0, 5, 5}, {0, -4}), (Point{1, 0}));
}

struct MapCase {
  Size area;
  ScaleFilter filter;
  Point window;
  Point game;
};

// Positions must round down, not toward zero. One pixel into the left bar is -1 * 640 / 1440 =
// -0.44, which has to become -1; truncation would give 0 and hit the game's first column.
// Positions outside the picture are not clamped, so the right edge gives 640.
TEST(WindowFitTest, MouseMapsBackToGamePixels) {
  const MapCase cases[] = {
      {{640, 480}, ScaleFilter::kAuto, {639, 479}, {639, 479}},
      {{1920, 1080}, ScaleFilter::kSmooth, {240, 0}, {0, 0}},  // the picture's corner
      {{1920, 1080}, ScaleFilter::kSmooth, {1679, 1079}, {639, 479}},
      {{1920, 1080}, ScaleFilter::kSmooth, {239, 500}, {-1, 222}},  // on the left bar
      {{1920, 1080}, ScaleFilter::kInteger, {320 + 2 * 100 + 1, 60 + 2 * 50}, {100, 50}},
      {{1920, 1080}, ScaleFilter::kInteger, {1600, 1020}, {640, 480}},  // past the right edge
      {{320, 240}, ScaleFilter::kAuto, {160, 120}, {320, 240}},
      {{100, 50}, ScaleFilter::kSmooth, {-30, -35}, {0, 0}},
  };
  for (const MapCase& c : cases) {
    const Rect picture = FitPicture(c.area, kGame, c.filter);
    EXPECT_EQ(WindowToGame(c.window, picture, kGame), c.game)
        << c.area.w << "x" << c.area.h << " " << ScaleFilterName(c.filter) << " at " << c.window.x << "," << c.window.y;
  }
}

TEST(WindowFitTest, GamePixelCentresRoundTrip) {
  for (Size area : {Size{640, 480}, Size{1920, 1080}, Size{333, 777}, Size{100, 50}}) {
    for (ScaleFilter f : {ScaleFilter::kAuto, ScaleFilter::kInteger}) {
      const Rect picture = FitPicture(area, kGame, f);
      for (Point p : {Point{0, 0}, Point{639, 479}, Point{123, 321}}) {
        // A shrunken picture shows several game pixels in one window pixel.
        const Point back = WindowToGame(GameToWindow(p, picture, kGame), picture, kGame);
        // The division is integral. A 160 wide picture allows 640 / 160 + 1 = 5 pixels of error, a
        // 1440 wide one only 1.
        EXPECT_NEAR(back.x, p.x, kGame.w / picture.w + 1);
        EXPECT_NEAR(back.y, p.y, kGame.h / picture.h + 1);
      }
    }
  }
}

// At equal size even kSmooth does not filter, a shrunken picture is filtered under each setting,
// and at twice the size only kSmooth filters.
TEST(WindowFitTest, FilteringFollowsTheSetting) {
  const Size big{1280, 960};
  const Size small{320, 240};
  EXPECT_FALSE(FilterPicture(kGame, kGame, ScaleFilter::kSmooth));
  EXPECT_FALSE(FilterPicture(big, kGame, ScaleFilter::kAuto));
  EXPECT_TRUE(FilterPicture(big, kGame, ScaleFilter::kSmooth));
  EXPECT_FALSE(FilterPicture(big, kGame, ScaleFilter::kInteger));
  for (ScaleFilter f : {ScaleFilter::kAuto, ScaleFilter::kSmooth, ScaleFilter::kInteger}) {
    EXPECT_TRUE(FilterPicture(small, kGame, f));
    EXPECT_EQ(ScaleFilterFromName(ScaleFilterName(f)), f);
  }
  EXPECT_EQ(NextScaleFilter(NextScaleFilter(NextScaleFilter(ScaleFilter::kSmooth))), ScaleFilter::kSmooth);
}

// The round trip compares whole structs, so a field that is written but not read back fails here
// once its value differs from the default.
TEST(PlayerSettingsTest, ReadsWhatItWritesAndKeepsDefaultsForTheUnknown) {
  PlayerSettings s;
  s.scaling = ScaleFilter::kInteger;
  s.free_resize = true;
  s.sharp_text = false;
  s.clipboard = true;
  s.text_file = "/tmp/lines.txt";
  s.help_menu = true;
  s.rollback = true;
  s.recent = {"/games/b", "/games/a"};
  EXPECT_EQ(ParsePlayerSettings(FormatPlayerSettings(s)), s);
  // Rollback is off unless asked for, in its section or as the file's one line.
  EXPECT_FALSE(ParsePlayerSettings("").rollback);
  EXPECT_TRUE(ParsePlayerSettings("rollback = on\n").rollback);
  EXPECT_FALSE(ParsePlayerSettings("[keys]\nrollback=on\n").rollback);

  // The text mixes line endings, unknown keys, bad values and a repeated and an empty recent
  // entry. The valid hidpi=off among them must still take effect.
  const PlayerSettings odd = ParsePlayerSettings(
      "[window]\r\nscaling = sideways\nhidpi=off\nsharp_text=blurry\nnew_thing=1\n[later]\nscaling=smooth\n"
      "# comment\n[speech]\nenabled=maybe\n[recent]\n1=/x\n2=/x\n3=\n");
  // kAuto shows two things: "sideways" was refused, and the valid value under [later] did not
  // reach the window's setting.
  EXPECT_EQ(odd.scaling, ScaleFilter::kAuto);
  EXPECT_FALSE(odd.hidpi);
  EXPECT_TRUE(odd.sharp_text);
  EXPECT_FALSE(odd.speech);
  EXPECT_EQ(odd.recent, std::vector<std::string>{"/x"});
}

TEST(PlayerSettingsTest, RecentTitlesMostRecentFirstAndBounded) {
  PlayerSettings s;
  for (int i = 0; i < 10; ++i) RememberTitle(s, "/t" + std::to_string(i));
  // Remembering a title again moves it to the front without a second entry, which pushes /t9 to
  // second place.
  RememberTitle(s, "/t5");
  ASSERT_EQ(s.recent.size(), kMaxRecentTitles);
  EXPECT_EQ(s.recent.front(), "/t5");
  EXPECT_EQ(s.recent[1], "/t9");
  EXPECT_EQ(std::count(s.recent.begin(), s.recent.end(), "/t5"), 1);
}

}  // namespace
}  // namespace tsu
