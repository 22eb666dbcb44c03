// Transitions on the headless kit: how many frames each takes, the skip rules and the
// running flag, the picture each family shows halfway, and the generated rule masks.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/graphics/graphics_display.h"
#include "engine/graphics/rule_mask.h"
#include "support/temp_title.h"

namespace tsu {
namespace {

using render::Pixel;
using testing::TitleRun;

constexpr Pixel kOld = render::MakePixel(255, 0, 0);
constexpr Pixel kNew = render::MakePixel(0, 0, 255);

// The composition stand-in: the new display state is a solid colour, with the running
// transition drawn over it, as the frame composition does last.
class SceneHooks : public GraphicsDisplay {
 public:
  void ComposeFrame(EngineContext& e) override {
    ++composed;
    e.kit().ClearScreen(kNew);
    e.transitions().Advance(e);
    e.transitions().Draw(e);
  }
  int composed = 0;
};

// A configuration record for a w x h screen (no size preset).
testing::ConfigPatches ScreenSize(int w, int h) {
  return {{"screen_preset", 0xFF}, {"screen_width", w}, {"screen_height", h}};
}

struct Fixture {
  TitleRun run;
  SceneHooks* hooks;

  explicit Fixture(int w = 640, int h = 480) : run(ScreenSize(w, h)) {
    auto owned = std::make_unique<SceneHooks>();
    hooks = owned.get();
    run.engine->roles().Install(std::move(owned));
    run.engine->roles().Install(std::make_unique<NullStoryRole>());  // no title: no start-up, no story
    EXPECT_TRUE(run.engine->Boot());
    shell().SetEngineMode(EngineMode::Game);
  }
  Engine& engine() { return *run.engine; }
  Transitions& transitions() { return run.engine->transitions(); }
  ShellState& shell() { return run.engine->shell(); }
  int32_t& S(int i) { return run.engine->vars().S(i); }

  // The old display state is on the screen when the change starts.
  bool Start(int n) {
    run.kit.ClearScreen(kOld);
    return transitions().Start(engine(), n);
  }
  void Compose(int frames) {
    for (int i = 0; i < frames; ++i) hooks->ComposeFrame(engine());
  }
  Pixel At(int x, int y) { return run.kit.Screen().At(x, y); }
  // A grey rule picture whose value at (x, y) is grey(x, y).
  Handle RulePicture(int w, int h, const std::function<int(int, int)>& grey) {
    const Handle soft = run.kit.CreateSoftImage(w, h, false);
    render::Image* image = run.kit.SoftImage(soft);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const auto v = static_cast<uint8_t>(grey(x, y));
        image->At(x, y) = render::MakePixel(v, v, v);
      }
    }
    return soft;
  }
};

// Draws frames with `skip` skipped frames each until the transition ends.
std::vector<int> LevelsUntilEnd(Fixture& f, int skip) {
  std::vector<int> levels;
  while (f.transitions().running() && levels.size() < 1000) {
    f.shell().frame_skip = skip;
    f.transitions().Advance(f.engine());
    f.transitions().Draw(f.engine());
    levels.push_back(f.transitions().level());
  }
  return levels;
}

TEST(Transition, FramesEachNumberTakes) {
  struct Case {
    int n, skip, speed;
    int frames;       // frames (an advance and a draw) up to and including the one that ends it
    int first_level;  // after the first frame
  };
  const Case cases[] = {
      {2, 0, 0, 16, 239},   {2, 1, 0, 8, 223},    {1, 0, 0, 8, 223},   {3, 0, 0, 64, 251},  {130, 0, 0, 18, 283},
      {130, 3, 0, 18, 283}, {5, 0, 0, 16, 239},   {8, 1, 0, 8, 223},   {10, 0, 0, 64, 251}, {10, 1, 0, 22, 243},
      {15, 0, 1, 16, 239},  {24, 0, 4, 256, 254}, {14, 0, 0, 32, 247}, {11, 0, 0, 53, 1},   {11, 0, 1, 18, 1},
      {12, 0, 0, 45, 1},    {17, 0, 0, 20, 1},    {17, 0, 1, 10, 1},   {18, 2, 0, 7, 3},    {50, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.S(11) = c.speed;
    ASSERT_TRUE(f.Start(c.n)) << c.n;
    std::vector<int> levels = LevelsUntilEnd(f, c.skip);
    EXPECT_EQ(static_cast<int>(levels.size()), c.frames) << "transition " << c.n << " skip " << c.skip;
    if (!levels.empty() && c.frames > 1) {
      EXPECT_EQ(levels.front(), c.first_level) << c.n;
    }
    EXPECT_EQ(f.S(11), 0) << "the speed modifier lasts one transition";
    EXPECT_EQ(f.shell().playback_state, 0);
  }
}

TEST(Transition, TimedCrossfadeRunsDownBySeventeen) {
  Fixture f;
  ASSERT_TRUE(f.Start(130));
  EXPECT_EQ(f.transitions().type(), Transitions::kTimedCrossfade);
  EXPECT_EQ(f.transitions().total(), 300);
  std::vector<int> levels = LevelsUntilEnd(f, 0);
  ASSERT_EQ(levels.size(), 18u);
  EXPECT_EQ(levels[16], 300 - 17 * 17);  // 11: the last frame drawn
  EXPECT_EQ(levels[17], 0);              // ended
}

TEST(Transition, RuleSkipConsumesTheSkippedFrames) {
  Fixture f;
  ASSERT_TRUE(f.Start(10));
  f.shell().frame_skip = 3;
  f.transitions().Advance(f.engine());
  EXPECT_EQ(f.transitions().level(), 255 - 28);
  EXPECT_EQ(f.shell().frame_skip, 0);
}

TEST(Transition, SkippingShowsTheChangeAtOnce) {
  struct Case {
    bool skip;
    int g62, s3;
    bool started;
    int flag;
  };
  for (const Case& c : {Case{true, 0, 0, false, 0}, Case{false, 1, 0, false, 0}, Case{true, 1, 1, true, 1},
                        Case{false, 0, 0, true, 2}, Case{false, 0, 1, true, 1}}) {
    Fixture f;
    f.engine().SetSkipMode(c.skip);
    f.engine().vars().G(62) = c.g62;
    f.S(3) = c.s3;
    f.S(19) = 7;
    EXPECT_EQ(f.Start(2), c.started) << "skip " << c.skip << " G62 " << c.g62 << " S3 " << c.s3;
    EXPECT_EQ(f.transitions().running(), c.started);
    EXPECT_EQ(f.shell().playback_state, c.flag);
    EXPECT_EQ(f.S(19), c.started ? 0 : 7);
    EXPECT_EQ(f.transitions().capture() != kNoHandle, c.started);
    EXPECT_FALSE(f.shell().stop_after_step);
  }
}

TEST(Transition, FourPausesLikeVsyncZeroAndMinusOneDoNothing) {
  for (int n : {4, 0, -1}) {
    Fixture f;
    f.engine().SetSkipMode(true);  // the pause happens even while skipping
    f.shell().step_counter1 = 3;
    EXPECT_EQ(f.Start(n), n == 4) << n;
    EXPECT_EQ(f.shell().stop_after_step, n == 4);
    EXPECT_EQ(f.shell().step_counter1, n == 4 ? 0 : 3);
    EXPECT_FALSE(f.transitions().running());
    EXPECT_EQ(f.shell().playback_state, 0);
  }
}

TEST(Transition, EndingReleasesTheCaptureAndTheGeneratedMask) {
  Fixture f(128, 96);
  ASSERT_TRUE(f.Start(15));
  const Handle capture = f.transitions().capture(), soft = f.transitions().generated_soft();
  const render::PalettedImage* grey = f.run.kit.PalettedSoftImage(soft);
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->width, 128);
  EXPECT_EQ(grey->height, 96);
  EXPECT_EQ(grey->palette[200], render::MakePixel(200, 200, 200));
  EXPECT_EQ(f.run.kit.GraphSize(f.transitions().generated_mask()), (Size{128, 96}));
  EXPECT_EQ(f.run.kit.Graph(capture)->At(5, 5), kOld);
  LevelsUntilEnd(f, 0);
  EXPECT_EQ(f.run.kit.Graph(capture), nullptr);
  EXPECT_EQ(f.run.kit.PalettedSoftImage(soft), nullptr);
  EXPECT_EQ(f.transitions().generated_mask(), kNoHandle);
}

TEST(Transition, ALostCaptureEndsTypesOneAndThreeAtOnce) {
  for (int n : {1, 2, 3, 5}) {
    Fixture f(64, 48);
    ASSERT_TRUE(f.Start(n));
    f.transitions().Reset(f.engine());  // the kit dropped its pictures
    f.Compose(1);
    EXPECT_EQ(f.transitions().running(), n == 2 || n == 5) << n;
    EXPECT_EQ(f.At(10, 10), kNew);
  }
}

TEST(Transition, RunFramesRunsWholeFramesUntilTheEnd) {
  Fixture f(64, 48);
  ASSERT_TRUE(f.Start(2));
  f.hooks->composed = 0;
  const int before = f.run.engine->presented_frames();
  f.transitions().RunFrames(f.engine());
  EXPECT_EQ(f.run.engine->presented_frames() - before, 16);
  EXPECT_EQ(f.hooks->composed, 16);
  EXPECT_EQ(f.At(0, 0), kNew);
  EXPECT_EQ(f.shell().playback_state, 0);
}

// --- Each family halfway ---------------------------------------------------------------

struct Probe {
  int x, y;
  Pixel want;
};

void ExpectPixels(Fixture& f, const std::vector<Probe>& probes, const std::string& what) {
  for (const Probe& p : probes) {
    EXPECT_EQ(f.At(p.x, p.y), p.want) << what << " at " << p.x << "," << p.y;
  }
}

TEST(TransitionPicture, CrossfadeBlendsByTheLevel) {
  Fixture f(128, 96);
  ASSERT_TRUE(f.Start(2));
  f.Compose(8);  // level 127
  ExpectPixels(f, {{0, 0, render::MakePixel(127, 0, 128)}, {127, 95, render::MakePixel(127, 0, 128)}}, "crossfade");
  f.Compose(8);
  ExpectPixels(f, {{64, 48, kNew}}, "after");
}

TEST(TransitionPicture, RuleSoftAndHardEdges) {
  // Halfway (border 128) through a rule rising 2 per column: the new screen is in where
  // the rule is dark, the old one stays where it is bright.
  const Pixel half = render::MakePixel(127, 0, 128);
  struct Case {
    const char* what;
    std::function<void(Fixture&, Handle)> start;
    int frames;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"soft", [](Fixture& f, Handle) { f.Start(5); }, 8, {{48, 0, kNew}, {64, 50, half}, {80, 95, kOld}}},
      {"hard", [](Fixture& f, Handle) { f.Start(8); }, 8, {{63, 0, kNew}, {64, 50, kOld}, {0, 95, kNew}}},
      {"mask fade",
       [](Fixture& f, Handle rule) {
         f.run.kit.ClearScreen(kOld);
         f.transitions().MaskFade(f.engine(), 340, rule);
       },
       10,
       {{48, 0, kNew}, {64, 50, half}, {80, 95, kOld}}},
  };
  for (const Case& c : cases) {
    Fixture f(128, 96);
    const Handle rule = f.RulePicture(128, 96, [](int x, int) { return 2 * x; });
    f.transitions().SetRuleMask(f.engine(), rule);
    c.start(f, rule);
    f.Compose(c.frames);
    ExpectPixels(f, c.probes, c.what);
  }
}

TEST(TransitionPicture, RulePictureOfAnotherSizeCoversTheScreen) {
  Fixture f(128, 96);
  const Handle rule = f.RulePicture(2, 1, [](int x, int) { return x * 255; });
  f.transitions().SetRuleMask(f.engine(), rule);
  EXPECT_EQ(f.run.kit.GraphSize(f.transitions().mask_rule()), (Size{128, 96}));
  ASSERT_TRUE(f.Start(8));
  f.Compose(8);
  ExpectPixels(f, {{0, 0, kNew}, {63, 95, kNew}, {64, 0, kOld}, {127, 95, kOld}}, "stretched rule");
}

TEST(TransitionPicture, StripesShrinkBlockByBlock) {
  // After ten frames every block has lost ten lines less its number.
  struct Case {
    int n;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {11, {{21, 5, kOld}, {22, 5, kNew}, {54, 5, kOld}, {55, 5, kNew}, {120, 95, kOld}, {121, 95, kNew}}},
      {13, {{105, 5, kNew}, {106, 5, kOld}, {72, 5, kNew}, {73, 5, kOld}, {0, 95, kNew}, {31, 95, kOld}}},
      {12, {{5, 13, kOld}, {5, 14, kNew}, {127, 38, kOld}, {127, 39, kNew}, {0, 95, kNew}, {0, 72, kOld}}},
  };
  for (const Case& c : cases) {
    Fixture f(128, 96);
    ASSERT_TRUE(f.Start(c.n));
    f.Compose(10);
    ExpectPixels(f, c.probes, "stripes " + std::to_string(c.n));
  }
}

TEST(TransitionPicture, IrisKeepsTheOldScreenOutsideOrInside) {
  // One frame at speed 0: radius 20 for the opening iris, 76 - 20 = 56 for the closing one.
  struct Case {
    int n;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {17,
       {{64, 48, kNew}, {79, 48, kNew}, {89, 48, kOld}, {64, 27, kOld}, {64, 30, kNew}, {0, 0, kOld}, {127, 95, kOld}}},
      {18, {{64, 48, kOld}, {114, 48, kOld}, {124, 48, kNew}, {64, 0, kOld}, {0, 0, kNew}, {127, 95, kNew}}},
  };
  for (const Case& c : cases) {
    Fixture f(128, 96);
    ASSERT_TRUE(f.Start(c.n));
    f.Compose(1);
    ExpectPixels(f, c.probes, "iris " + std::to_string(c.n));
  }
}

// --- Generated masks ---------------------------------------------------------------------

render::PalettedImage Generated(int type, int w, int h) {
  std::mt19937_64 random(1);
  render::PalettedImage image = NewGreyPicture(w, h);
  FillRuleMask(image, type, random);
  return image;
}

int Value(const render::PalettedImage& image, int x, int y) {
  return image.indices[static_cast<size_t>(y) * image.width + x];
}

TEST(RuleMask, FixedTypes) {
  struct Case {
    int type, w, h, x, y, want;
  };
  const Case cases[] = {
      // 0: even rows from the top, the rest mirrored from the bottom.
      {0, 96, 80, 5, 0, 0},
      {0, 96, 80, 5, 2, 6},
      {0, 96, 80, 5, 79, 0},
      {0, 96, 80, 5, 1, 248},
      {0, 96, 80, 5, 78, 248},
      // 1: the same by columns.
      {1, 96, 80, 0, 5, 0},
      {1, 96, 80, 4, 5, 10},
      {1, 96, 80, 95, 5, 0},
      {1, 96, 80, 1, 5, 249},
      // 8: n = 4 diagonals of 40-pixel blocks, cut at the right edge.
      {8, 96, 80, 0, 0, 0},
      {8, 96, 80, 40, 0, 63},
      {8, 96, 80, 0, 40, 63},
      {8, 96, 80, 40, 40, 127},
      {8, 96, 80, 95, 0, 127},
      {8, 96, 80, 95, 79, 191},
      // 8 with rows below the last whole block: they stay 0.
      {8, 96, 90, 10, 85, 0},
      // 9: strips of W / 255 pixels; one column each on screens narrower than 255.
      {9, 96, 80, 0, 0, 0},
      {9, 96, 80, 1, 0, 2},
      {9, 96, 80, 95, 79, 252},
      {9, 640, 8, 3, 0, 0},
      {9, 640, 8, 321, 7, 127},
      {9, 640, 8, 639, 0, 254},
      // Unknown types leave the new picture.
      {10, 96, 80, 50, 50, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Value(Generated(c.type, c.w, c.h), c.x, c.y), c.want)
        << "type " << c.type << " " << c.w << "x" << c.h << " at " << c.x << "," << c.y;
  }
}

TEST(RuleMask, RandomTypes) {
  // 2: noise.
  const auto noise = Generated(2, 96, 80);
  EXPECT_GT(std::set<uint8_t>(noise.indices.begin(), noise.indices.end()).size(), 200u);
  // 3, 4, 5: squares of one grey, the last ones cut at the edges.
  struct Square {
    int type, x0, y0, x1, y1;
  };
  for (const Square& s :
       {Square{3, 0, 0, 3, 3}, Square{4, 16, 16, 31, 31}, Square{5, 64, 64, 95, 79}, Square{5, 0, 0, 63, 63}}) {
    const auto image = Generated(s.type, 96, 80);
    EXPECT_EQ(Value(image, s.x0, s.y0), Value(image, s.x1, s.y1)) << "type " << s.type;
  }
  const auto squares = Generated(5, 96, 80);
  std::set<int> greys;
  for (int y : {0, 64}) {
    for (int x : {0, 64}) greys.insert(Value(squares, x, y));
  }
  EXPECT_GT(greys.size(), 1u);
  // 6: every other row from the bottom, one grey each; the rows between stay 0.
  const auto rows6 = Generated(6, 96, 80);
  EXPECT_EQ(Value(rows6, 0, 79), Value(rows6, 95, 79));
  for (int x : {0, 50, 95}) EXPECT_EQ(Value(rows6, x, 78), 0);
  // 7: every row one grey.
  const auto rows7 = Generated(7, 96, 80);
  std::set<int> row_greys;
  for (int y = 0; y < 80; ++y) {
    EXPECT_EQ(Value(rows7, 0, y), Value(rows7, 95, y)) << y;
    row_greys.insert(Value(rows7, 0, y));
  }
  EXPECT_GT(row_greys.size(), 40u);
}

}  // namespace
}  // namespace tsu
