// Retained frames against drawing at once: the same draws give the same back buffer frame
// after frame, whatever changes between frames; a frame that draws the last one's picture
// changes nothing, and one that moves a small picture changes only where it was and is.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kit/frame_record.h"
#include "kit/headless/headless_kit.h"
#include "kit/render/image.h"

namespace tsu {
namespace {

using render::MakePixel;

// Two kits fed the same draws, one with retained frames.
struct Pair {
  HeadlessKit direct;
  HeadlessKit retained;
  Pair() {
    EXPECT_TRUE(direct.Start(KitSetup{}));
    EXPECT_TRUE(retained.Start(KitSetup{}));
    retained.SetRetainedFrames(true);
  }
  template <typename F>
  void Both(F f) {
    f(direct);
    f(retained);
  }
  // Presents both; true when the pictures agree.
  bool Present() {
    direct.Present();
    retained.Present();
    return direct.BackBuffer().pixels == retained.BackBuffer().pixels;
  }
};

render::Image Picture(int w, int h, uint32_t seed, bool alpha) {
  render::Image image(w, h, true);
  std::mt19937 random(seed);
  for (auto& p : image.pixels) p = alpha ? static_cast<render::Pixel>(random()) : random() | 0xFF000000u;
  return image;
}

TEST(RetainedFrames, RandomFramesPaintTheSamePixelsAsDrawingAtOnce) {
  Pair kits;
  std::vector<Handle> graphs[2];
  for (HeadlessKit* kit : {&kits.direct, &kits.retained}) {
    auto& g = graphs[kit == &kits.retained];
    g.push_back(kit->MakeGraph(Picture(640, 480, 1, false)));
    for (int i = 0; i < 5; ++i) g.push_back(kit->MakeGraph(Picture(30 + 20 * i, 40 + 10 * i, 2 + i, true)));
  }
  std::mt19937 random(7);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  // Each frame: the background (opaque, or not at all), then some of a few draws that stay
  // or change from frame to frame; now and then a picture's pixels change or it is read.
  struct Draw {
    int kind, graph, x, y, blend, w, h;
  };
  std::vector<Draw> scene(8);
  auto reshape = [&](Draw& d) {
    d = {pick(6),        1 + pick(5),   pick(700) - 30, pick(540) - 30, pick(4) == 0 ? 255 : pick(256),
         pick(200) - 20, pick(200) - 20};
  };
  for (Draw& d : scene) reshape(d);
  int unchanged = 0;
  for (int frame = 0; frame < 300; ++frame) {
    if (pick(3) == 0) reshape(scene[static_cast<size_t>(pick(8))]);
    const int background = pick(10);  // 0: none (the frame blends onto the last), 1: cleared
    const int read_at = pick(12);     // the back buffer captured after this draw
    const bool rewrite = pick(15) == 0;
    kits.Both([&](HeadlessKit& kit) {
      const auto& g = graphs[&kit == &kits.retained];
      kit.SetBlend(255);
      kit.SetBrightness(255, 255, 255);
      if (background == 1) kit.ClearScreen(MakePixel(0, 0, 30));
      if (background > 1) kit.DrawGraph(0, 0, g[0], false);
      for (size_t i = 0; i < scene.size(); ++i) {
        const Draw& d = scene[i];
        kit.SetBlend(d.blend);
        switch (d.kind) {
          case 0:
            kit.DrawGraph(d.x, d.y, g[static_cast<size_t>(d.graph)]);
            break;
          case 1:
            kit.DrawPartGraph(d.x, d.y, {5, 5, d.w, d.h}, g[static_cast<size_t>(d.graph)]);
            break;
          case 2:
            kit.DrawStretchGraph({d.x, d.y, d.w, d.h}, g[static_cast<size_t>(d.graph)]);
            break;
          case 3:
            kit.DrawBox({d.x, d.y, d.w, d.h}, MakePixel(static_cast<uint8_t>(d.blend), 90, 20));
            break;
          case 4:
            kit.DrawRotaGraph(d.x, d.y, 0.7, d.w * 0.01, g[static_cast<size_t>(d.graph)]);
            break;
          default:
            kit.DrawGraph(d.x, d.y, g[static_cast<size_t>(d.graph)], false);
            break;
        }
        if (static_cast<int>(i) == read_at) {
          const Handle shot = kit.MakeScreenCapture({10, 10, 64, 64});
          kit.SetBlend(128);
          kit.DrawGraph(300, 200, shot);
          kit.DeleteGraph(shot);
        }
      }
      if (rewrite) {
        // A picture already drawn this frame changes: what was drawn keeps its old pixels.
        render::Image* image = kit.Graph(g[3]);
        for (auto& p : image->pixels) p ^= 0x00FF00FFu;
      }
    });
    const int changed_before = kits.retained.ChangedFrames();
    ASSERT_TRUE(kits.Present()) << "frame " << frame;
    if (kits.retained.ChangedFrames() == changed_before) ++unchanged;
  }
  EXPECT_EQ(kits.direct.ChangedFrames(), kits.direct.FinishedFrames());
  EXPECT_GT(unchanged, 10);  // frames that drew the last one's picture again
}

TEST(RetainedFrames, TheSameFrameChangesNothingAndAMovedIconOnlyItsTwoPlaces) {
  HeadlessKit kit;
  ASSERT_TRUE(kit.Start(KitSetup{}));
  kit.SetRetainedFrames(true);
  const Handle bg = kit.MakeGraph(Picture(640, 480, 3, false));
  const Handle icon = kit.MakeGraph(Picture(16, 16, 4, true));
  struct Case {
    Point icon_at;
    bool same_as_before;
  };
  // The frame drawn before the table's first: the icon at (100, 100).
  kit.DrawGraph(0, 0, bg, false);
  kit.DrawGraph(100, 100, icon);
  kit.Present();
  for (const Case& c : {Case{{100, 100}, true}, Case{{120, 100}, false}, Case{{120, 100}, true}}) {
    const int changed = kit.ChangedFrames();
    kit.DrawGraph(0, 0, bg, false);
    kit.DrawGraph(c.icon_at.x, c.icon_at.y, icon);
    kit.Present();
    EXPECT_EQ(kit.ChangedFrames() == changed, c.same_as_before) << c.icon_at.x;
  }
  // The area a move changes, and a frame that leaves pixels unset changes everything.
  const Size screen{640, 480};
  std::vector<DrawCommand> a(2), b(2);
  for (auto* list : {&a, &b}) {
    (*list)[0].op = DrawCommand::Op::kClear;
    Bounded((*list)[0], screen, {});
    (*list)[1].op = DrawCommand::Op::kPart;
    (*list)[1].graph = 1;
    (*list)[1].part = {0, 0, 16, 16};
  }
  a[1].dest = {100, 100, 0, 0};
  b[1].dest = {120, 104, 0, 0};
  Bounded(a[1], screen, {16, 16});
  Bounded(b[1], screen, {16, 16});
  EXPECT_EQ(ChangedArea(a, b, screen), (Rect{100, 100, 36, 20}));
  EXPECT_TRUE(ChangedArea(a, a, screen).empty());
  EXPECT_TRUE(CoversScreen(a, screen));
  EXPECT_FALSE(CoversScreen({a[1]}, screen));
}

TEST(RetainedFrames, ScreensCoveredByPiecesAreToldFromScreensWithAGap) {
  const Size screen{100, 80};
  auto box = [&](Rect r) {
    DrawCommand c;
    c.op = DrawCommand::Op::kBox;
    c.dest = r;
    Bounded(c, screen, {});
    return c;
  };
  struct Case {
    std::vector<Rect> boxes;
    bool covers;
  };
  for (const Case& c : {Case{{{0, 0, 100, 80}}, true}, Case{{{0, 0, 100, 40}, {0, 40, 60, 40}, {60, 40, 40, 40}}, true},
                        Case{{{0, 0, 100, 40}, {0, 41, 100, 39}}, false}, Case{{{-50, -50, 300, 300}}, true},
                        Case{{{0, 0, 50, 80}, {51, 0, 49, 80}}, false}}) {
    std::vector<DrawCommand> draws;
    for (const Rect& r : c.boxes) draws.push_back(box(r));
    EXPECT_EQ(CoversScreen(draws, screen), c.covers) << c.boxes.size();
  }
}

}  // namespace
}  // namespace tsu
