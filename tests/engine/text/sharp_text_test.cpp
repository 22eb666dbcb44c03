// Text at a window scale of 1.5: the sharp path (glyphs rendered at the scaled size, drawn
// at the window's resolution) against text rendered natively at the target size, and
// today's path (text drawn at the game's size and scaled with the picture) against the
// same reference. Measured by SSIM over the text and by how evenly identical strokes come
// out wherever they fall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "engine/text/glyph_atlas.h"
#include "kit/font/kit_font.h"
#include "kit/font/outline_font.h"
#include "kit/headless/headless_kit.h"

namespace tsu {
namespace {

using render::Image;

constexpr int kSize = 20, kPitch = 29;  // an odd pitch puts the glyphs at every phase
constexpr int kW = 200, kH = 40, kOutW = 300, kOutH = 60;
constexpr double kScale = 1.5;
constexpr render::Pixel kBackground = render::MakePixel(60, 60, 120);

GlyphFont Font() {
  GlyphFont font;
  font.face = FontFace{Sjis("IPAゴシック"), FindFontFile("IPAGothic:lang=ja"), 0, {}};
  font.face_name = Sjis("ＭＳ ゴシック");
  font.size = kSize;
  return font;
}

std::vector<uint16_t> Codes(const std::string& sjis) {
  std::vector<uint16_t> codes;
  for (size_t i = 0; i + 1 < sjis.size(); i += 2) {
    codes.push_back(static_cast<uint16_t>(static_cast<uint8_t>(sjis[i]) << 8 | static_cast<uint8_t>(sjis[i + 1])));
  }
  return codes;
}

Image Scaled(const Image& screen) {
  Image out(kOutW, kOutH, false, 0);
  render::DrawParams copy;
  copy.use_alpha = false;
  render::DrawStretch(out.View(), out.View().Bounds(), screen.View(), screen.View().Bounds(), {0, 0, kOutW, kOutH},
                      copy);
  return out;
}

// The text as the window shows it: drawn at the game's size, then scaled (today), or
// recorded and drawn at the window's resolution (sharp).
Image Shown(GlyphAtlas& atlas, const std::vector<uint16_t>& codes, bool sharp) {
  HeadlessKit kit;
  kit.Start({kW, kH, false, ""});
  kit.ClearScreen(kBackground);
  if (sharp) kit.SetSharpScale(kScale, true);
  for (size_t i = 0; i < codes.size(); ++i) {
    const Handle g = kit.MakeGraph(atlas.GlyphImage(codes[i], kSize));
    kit.SetSharpSource(g, [&atlas, code = codes[i]](double s) { return atlas.SharpGlyphImage(code, kSize, s); });
    kit.DrawGraph(4 + kPitch * static_cast<int>(i), 2, g);
  }
  Image out = Scaled(kit.BackBuffer());
  kit.ComposeSharpText(out.View(), {0, 0, kOutW, kOutH}, {0, 0, kOutW, kOutH});
  return out;
}

// The reference: the glyphs rendered at 1.5 times the size, drawn where the scaled layout puts
// their cells, the baseline where the scaled cell has it.
Image Native(GlyphAtlas& atlas, const std::vector<uint16_t>& codes) {
  const GlyphFont font = Font();
  const int ascent = OutlineFont(font.face, kSize, false).Metrics().ascent;
  const int big = static_cast<int>(kSize * kScale);
  const int big_ascent = OutlineFont(font.face, big, false).Metrics().ascent;
  const int dy = static_cast<int>(std::lround((ascent + 6) * kScale)) - (big_ascent + 6);
  Image out(kOutW, kOutH, false, kBackground);
  for (size_t i = 0; i < codes.size(); ++i) {
    const Image glyph = atlas.GlyphImage(codes[i], big);
    const int x = static_cast<int>(std::lround((4 + kPitch * static_cast<int>(i)) * kScale));
    render::Draw(out.View(), out.View().Bounds(), glyph.View(), x, static_cast<int>(std::lround(2 * kScale)) + dy, {});
  }
  return out;
}

std::vector<double> Luma(const Image& image) {
  std::vector<double> l(image.pixels.size());
  for (size_t i = 0; i < l.size(); ++i) {
    const render::Pixel p = image.pixels[i];
    l[i] = 0.299 * render::PixelR(p) + 0.587 * render::PixelG(p) + 0.114 * render::PixelB(p);
  }
  return l;
}

// Mean SSIM of the luminance over 8 x 8 windows, 4 apart.
double Ssim(const Image& a, const Image& b) {
  const std::vector<double> x = Luma(a), y = Luma(b);
  const double c1 = 6.5025, c2 = 58.5225;  // (0.01 * 255)^2, (0.03 * 255)^2
  double sum = 0;
  int windows = 0;
  for (int wy = 0; wy + 8 <= a.height; wy += 4) {
    for (int wx = 0; wx + 8 <= a.width; wx += 4) {
      double mx = 0, my = 0;
      for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
          mx += x[static_cast<size_t>((wy + j) * a.width + wx + i)];
          my += y[static_cast<size_t>((wy + j) * a.width + wx + i)];
        }
      }
      mx /= 64;
      my /= 64;
      double vx = 0, vy = 0, cov = 0;
      for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
          const double dx = x[static_cast<size_t>((wy + j) * a.width + wx + i)] - mx;
          const double dy = y[static_cast<size_t>((wy + j) * a.width + wx + i)] - my;
          vx += dx * dx;
          vy += dy * dy;
          cov += dx * dy;
        }
      }
      vx /= 63;
      vy /= 63;
      cov /= 63;
      sum += ((2 * mx * my + c1) * (2 * cov + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2));
      ++windows;
    }
  }
  return sum / windows;
}

// How much light the strokes crossing the middle row of each glyph's band give (the green
// level above the background's, summed): a stroke sampled one column wider or narrower
// shows in it, and identical glyphs give identical sums wherever they fall.
std::vector<int> StrokeWidths(const Image& image, size_t glyphs) {
  std::vector<int> widths;
  const int row = static_cast<int>(std::lround((2 + kSize * 0.6) * kScale));
  for (size_t g = 0; g < glyphs; ++g) {
    const int x0 = static_cast<int>(std::lround((4 + kPitch * static_cast<int>(g)) * kScale));
    const int x1 = x0 + static_cast<int>(std::lround(kPitch * kScale));
    int light = 0;
    for (int x = x0; x < std::min(x1, image.width); ++x) {
      light += std::max(0, render::PixelG(image.At(x, row)) - render::PixelG(kBackground));
    }
    widths.push_back(light);
  }
  return widths;
}

int Spread(const std::vector<int>& v) {
  return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
}

TEST(SharpText, IsCloserToNativeTextThanScaledText) {
  if (Font().face.file.empty()) GTEST_SKIP() << "IPAGothic is not installed";
  GlyphAtlas atlas;
  atlas.Build(Font());
  const std::vector<uint16_t> codes = Codes(Sjis("永遠の言葉を"));
  const Image native = Native(atlas, codes);
  const double today = Ssim(Shown(atlas, codes, false), native);
  const double sharp = Ssim(Shown(atlas, codes, true), native);
  std::printf("SSIM against native text at 1.5x: scaled %.4f, sharp %.4f\n", today, sharp);
  EXPECT_GT(sharp, 0.97);
  EXPECT_GT(sharp - today, 0.1);
}

TEST(SharpText, KeepsIdenticalStrokesEvenWhereverTheyFall) {
  if (Font().face.file.empty()) GTEST_SKIP() << "IPAGothic is not installed";
  GlyphAtlas atlas;
  atlas.Build(Font());
  const std::vector<uint16_t> codes = Codes(Sjis("川川川川川川"));
  const std::vector<int> today = StrokeWidths(Shown(atlas, codes, false), codes.size());
  const std::vector<int> sharp = StrokeWidths(Shown(atlas, codes, true), codes.size());
  const std::vector<int> native = StrokeWidths(Native(atlas, codes), codes.size());
  std::printf("stroke light of six identical kanji at 1.5x, spread: scaled %d of %d, sharp %d, native %d\n",
              Spread(today), today[0], Spread(sharp), Spread(native));
  EXPECT_GE(Spread(today), today[0] / 10);  // a stroke a column wider or narrower
  EXPECT_EQ(Spread(sharp), 0);
  EXPECT_EQ(sharp, native);
}

}  // namespace
}  // namespace tsu
