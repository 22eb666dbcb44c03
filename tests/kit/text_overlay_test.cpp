// Text drawn at the output's resolution: whatever the frame draws around and over recorded
// text, the back buffer painted afterwards holds the pixels drawing without the overlay
// gives, and a sampled output shows everything but the sharp text as the scaled back
// buffer would.
#include "kit/text_overlay.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/headless/headless_kit.h"

namespace tsu {
namespace {

using render::Image;
using render::MakePixel;

// The screen size of every kit here. The coordinates in the cases are laid out for it, and both
// sides scale by 1.5 to whole numbers, 96 by 72.
constexpr int kW = 64, kH = 48;

// A glyph-like picture: a dark halo around a light cross.
Image TextPicture() {
  Image image(12, 14, true, 0);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // The stroke wins where both hold, so the cross is opaque and runs to the picture's edges.
      // Pixels in neither stay 0, fully transparent, which gives the text all three kinds of
      // alpha.
      const bool stroke = x == 5 || x == 6 || y == 7;
      const bool halo = x >= 3 && x <= 8 && y >= 2 && y <= 12;
      image.At(x, y) = stroke ? MakePixel(230, 230, 230, 255) : halo ? MakePixel(0, 0, 0, 120) : 0;
    }
  }
  return image;
}

// With alpha, column 0 is transparent and each column adds 20 until the byte wraps: column 12 has
// 240, column 13 has 4. Neighbouring columns thus blend very differently, and a draw one pixel off
// shows up in a comparison.
Image Pattern(int w, int h, bool alpha, int seed) {
  Image image(w, h, alpha);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      image.At(x, y) = MakePixel(static_cast<uint8_t>(x * 9 + seed), static_cast<uint8_t>(y * 13),
                                 static_cast<uint8_t>((x ^ y) * 7 + seed), alpha ? static_cast<uint8_t>(x * 20) : 255);
    }
  }
  return image;
}

// Handles belong to the kit that made them, so each kit in a test needs its own set from Make.
struct Pictures {
  Handle text = kNoHandle, text2 = kNoHandle, background = kNoHandle, sprite = kNoHandle, cover = kNoHandle;
};

// A frame: a background, two lines of text, then what a case draws over them.
using Over = std::function<void(Kit&, const Pictures&)>;

void DrawFrame(Kit& kit, const Pictures& p, const Over& over) {
  kit.SetBlend(255);
  kit.DrawGraph(0, 0, p.background, false);
  // Pieces 9 wide at steps of 9 abut without overlapping, from x 4 to 48. Even pieces come from
  // text2 and odd ones from text, so neighbours have different handles.
  for (int i = 0; i < 5; ++i) kit.DrawPartGraph(4 + 9 * i, 4, Rect{2, 1, 9, 13}, i % 2 ? p.text : p.text2);
  kit.SetBlend(200);
  // Pictures 12 wide at steps of 5 overlap each other, and rows 15 and 16 also lie over the bottom
  // of the line above, so the order of the text draws matters.
  for (int i = 0; i < 6; ++i) kit.DrawGraph(6 + 5 * i, 15, p.text);  // halos over strokes
  kit.SetBlend(255);
  over(kit, p);
}

// Both kits get the same pixels; only the sources differ. text and text2 look alike but are
// separate graphs, so a case can delete one and leave the other.
Pictures Make(Kit& kit, bool sharp_sources) {
  Pictures p;
  p.background = kit.MakeGraph(Pattern(kW, kH, false, 3));
  p.text = kit.MakeGraph(TextPicture());
  p.text2 = kit.MakeGraph(TextPicture());
  p.sprite = kit.MakeGraph(Pattern(20, 16, true, 40));
  p.cover = kit.MakeGraph(Pattern(40, 30, false, 90));
  if (sharp_sources) {
    // An empty rendering: the text is sampled like any picture, so the output can be
    // compared with the scaled back buffer pixel for pixel.
    kit.SetSharpSource(p.text, [](double) { return Image(); });
    kit.SetSharpSource(p.text2, [](double) { return Image(); });
  }
  return p;
}

struct Case {
  const char* name;
  Over over;
};

std::vector<Case> Cases() {
  return {
      {"nothing over the text", [](Kit&, const Pictures&) {}},
      {"a translucent box over part of it",
       [](Kit& kit, const Pictures&) {
         kit.SetBlend(128);
         // Rows 2 to 13 meet only the upper line, and columns 10 to 29 cut through its pieces.
         kit.DrawBox({10, 2, 20, 12}, MakePixel(0, 0, 90));
       }},
      {"a picture with alpha over it", [](Kit& kit, const Pictures& p) { kit.DrawGraph(15, 8, p.sprite); }},
      {"an opaque picture covering some of it whole",
       [](Kit& kit, const Pictures& p) { kit.DrawGraph(0, 0, p.cover, false); }},
      {"a stretched picture over it",
       [](Kit& kit, const Pictures& p) {
         kit.DrawStretchGraph({8, 6, 30, 9}, p.sprite);
       }},
      {"a turned picture over it", [](Kit& kit, const Pictures& p) { kit.DrawRotaGraph(20, 12, 1.0, 0.5, p.sprite); }},
      {"a capture of the screen drawn back",
       [](Kit& kit, const Pictures&) {
         // The captured area holds text drawn earlier in the frame, so the capture has to include
         // that text even while it is held back from the back buffer.
         const Handle shot = kit.MakeScreenCapture({0, 0, 30, 20});
         kit.SetBlend(100);
         kit.DrawGraph(20, 20, shot);
       }},
      {"the screen cleared and text drawn again",
       [](Kit& kit, const Pictures& p) {
         // Text drawn before the clear must not reappear; only the one drawn after it may show.
         kit.ClearScreen(MakePixel(10, 20, 30));
         kit.DrawGraph(30, 30, p.text);
       }},
      {"a text picture deleted after its draw", [](Kit& kit, const Pictures& p) { kit.DeleteGraph(p.text2); }},
  };
}

// Nearest scaling of the whole back buffer: the sampled output's picture.
Image Scaled(const Image& screen, int w, int h) {
  Image out(w, h, false, 0);
  render::DrawParams copy;
  copy.use_alpha = false;
  render::DrawStretch(out.View(), out.View().Bounds(), screen.View(), screen.View().Bounds(), {0, 0, w, h}, copy);
  return out;
}

// Counts pixels whose colour differs. Setting the alpha byte on both sides keeps it out of the
// comparison. Both images must have the same size, as the index runs over the pixels of a.
int Differing(const Image& a, const Image& b) {
  int n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) n += (a.pixels[i] | 0xFF000000u) != (b.pixels[i] | 0xFF000000u);
  return n;
}

TEST(TextOverlay, BackBufferIsTheOneDrawingWithoutItGives) {
  for (const bool sampled : {true, false}) {
    for (const Case& c : Cases()) {
      HeadlessKit plain, sharp;
      plain.Start({kW, kH, false, "plain"});
      sharp.Start({kW, kH, false, "sharp"});
      const Pictures pp = Make(plain, false), ps = Make(sharp, true);
      // The scale is set before the frame is drawn, since only text drawn while it is on can be
      // held back.
      sharp.SetSharpScale(1.5, sampled);
      ASSERT_TRUE(sharp.SharpText());
      DrawFrame(plain, pp, c.over);
      DrawFrame(sharp, ps, c.over);
      EXPECT_EQ(Differing(plain.Screen(), sharp.Screen()), 0) << c.name << (sampled ? ", sampled" : ", filtered");
    }
  }
}

TEST(TextOverlay, SampledOutputShowsWhatTheScaledBackBufferShows) {
  constexpr int kOutW = 96, kOutH = 72;  // 1.5 times
  for (const Case& c : Cases()) {
    HeadlessKit plain, sharp;
    plain.Start({kW, kH, false, "plain"});
    sharp.Start({kW, kH, false, "sharp"});
    const Pictures pp = Make(plain, false), ps = Make(sharp, true);
    sharp.SetSharpScale(1.5, true);
    DrawFrame(plain, pp, c.over);
    DrawFrame(sharp, ps, c.over);
    const Image expected = Scaled(plain.Screen(), kOutW, kOutH);
    // BackBuffer still lacks the held text, which ComposeSharpText then has to supply along with
    // whatever was drawn over it.
    Image shown = Scaled(sharp.BackBuffer(), kOutW, kOutH);
    sharp.ComposeSharpText(shown.View(), {0, 0, kOutW, kOutH}, {0, 0, kOutW, kOutH});
    EXPECT_EQ(Differing(expected, shown), 0) << c.name;
  }
}

TEST(TextOverlay, TurningItOffPaintsWhatItHolds) {
  HeadlessKit plain, sharp;
  plain.Start({kW, kH, false, "plain"});
  sharp.Start({kW, kH, false, "sharp"});
  const Pictures pp = Make(plain, false), ps = Make(sharp, true);
  sharp.SetSharpScale(1.25, true);
  DrawFrame(plain, pp, [](Kit&, const Pictures&) {});
  DrawFrame(sharp, ps, [](Kit&, const Pictures&) {});
  // Without this difference the last check would pass even if no text had ever been held.
  EXPECT_NE(Differing(plain.BackBuffer(), sharp.BackBuffer()), 0);  // the text is held back
  sharp.SetSharpScale(0, true);
  EXPECT_FALSE(sharp.SharpText());
  EXPECT_EQ(Differing(plain.BackBuffer(), sharp.BackBuffer()), 0);
}

// Both sides must be the same whole multiple: 1280 by 720 is twice the width but 1.5 times the
// height, and 1281 by 961 is one pixel past double.
TEST(TextOverlay, WholeScalesAreLeftToScaling) {
  const struct {
    Size picture;
    bool whole;
  } cases[] = {{{640, 480}, true},  {{1280, 960}, true},  {{1920, 1440}, true}, {{960, 720}, false},
               {{480, 360}, false}, {{1280, 720}, false}, {{1281, 961}, false}};
  for (const auto& c : cases) EXPECT_EQ(WholeScale(c.picture, {640, 480}), c.whole) << c.picture.w;
}

}  // namespace
}  // namespace tsu
