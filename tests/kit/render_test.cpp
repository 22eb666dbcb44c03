// Tests of the software renderer: blend arithmetic, sampling, rule masks, fills, clipping.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kit/render/draw.h"

namespace tsu::render {
namespace {

std::string Hex(Pixel p) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%08X", p);
  return buf;
}

std::vector<std::string> Rows(const Image& img) {
  std::vector<std::string> rows;
  for (int y = 0; y < img.height; ++y) {
    std::string row;
    for (int x = 0; x < img.width; ++x) row += (x ? " " : "") + Hex(img.At(x, y));
    rows.push_back(row);
  }
  return rows;
}

// A picture whose pixels are told apart by their blue byte: 1, 2, 3, ... row by row.
Image Numbered(int w, int h) {
  Image img(w, h);
  for (int i = 0; i < w * h; ++i) img.pixels[static_cast<size_t>(i)] = MakePixel(0, 0, static_cast<uint8_t>(i + 1));
  return img;
}

// Blue bytes of a picture as a grid, 0 where nothing was drawn.
std::vector<std::vector<int>> Blue(const Image& img) {
  std::vector<std::vector<int>> out(static_cast<size_t>(img.height));
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) out[static_cast<size_t>(y)].push_back(PixelB(img.At(x, y)));
  }
  return out;
}

struct BlendCase {
  Pixel src;
  int blend;
  std::array<uint8_t, 3> bright;
  bool use_alpha;
  Pixel expected;
};

TEST(RenderTest, BlendFormula) {
  const Pixel dst = MakePixel(100, 50, 200, 128);
  const Pixel src = MakePixel(200, 100, 0, 255);
  const std::array<uint8_t, 3> full{255, 255, 255};
  const BlendCase cases[] = {
      {src, 255, full, true, MakePixel(200, 100, 0, 255)},                           // opaque copy
      {src & 0x00FFFFFF, 255, full, true, dst},                                      // transparent skip
      {src, 128, full, true, MakePixel(150, 75, 100, 192)},                          // blend weight
      {MakePixel(200, 100, 0, 128), 255, full, true, MakePixel(150, 75, 100, 192)},  // pixel alpha
      {MakePixel(200, 100, 0, 128), 128, full, true, MakePixel(125, 63, 150, 160)},  // both
      {src, 255, {128, 255, 0}, true, MakePixel(100, 100, 0, 255)},                  // brightness
      {MakePixel(200, 100, 0, 200), 200, {64, 128, 192}, true, MakePixel(69, 50, 77, 206)},
      {src & 0x00FFFFFF, 255, full, false, MakePixel(200, 100, 0, 255)},  // alpha ignored
      {src & 0x00FFFFFF, 128, full, false, MakePixel(150, 75, 100, 192)},
      {MakePixel(200, 100, 0, 1), 100, full, true, dst},  // weight rounds to 0
      {src, 0, full, true, dst},
  };
  for (const BlendCase& c : cases) {
    Image s(1, 1, true, c.src), d(1, 1, true, dst);
    DrawParams p{c.blend, c.bright[0], c.bright[1], c.bright[2], c.use_alpha};
    Draw(d.View(), d.View().Bounds(), s.View(), 0, 0, p);
    EXPECT_EQ(Hex(d.At(0, 0)), Hex(c.expected)) << "src " << Hex(c.src) << " blend " << c.blend;
  }
}

// Long rows take the vector path; single pixels the scalar one. Both must agree.
TEST(RenderTest, RowsMatchSinglePixels) {
  // Runs as long as each kernel's step (sixteen and thirty-two pixels), so that every
  // kernel's shortcuts are hit.
  for (const int run_length : {16, 32}) {
    std::mt19937 rng(7);
    constexpr int kW = 32 * 20 + 7;
    Image src(kW, 1), dst(kW, 1);
    Mask mask(kW, 1);
    for (int x = 0; x < kW; ++x) {
      // Runs: solid through a full mask, clear through an empty one, solid through a random
      // mask, random through a full mask; then a random tail.
      const int run = std::min(x / run_length, 4);
      const uint32_t v = rng();
      const uint8_t a = run == 0 || run == 2 ? 255 : run == 1 ? 0 : static_cast<uint8_t>(v >> 24);
      src.At(x, 0) = (v & 0xFFFFFF) | (static_cast<Pixel>(a) << 24);
      dst.At(x, 0) = rng();
      // From the fifth run on the mask counts through every value.
      const uint8_t ramp = static_cast<uint8_t>(x - 4 * run_length);
      mask.values[static_cast<size_t>(x)] = run == 0 || run == 3 ? 255
                                            : run == 1           ? 0
                                            : run == 2           ? static_cast<uint8_t>(rng())
                                                                 : ramp;
    }
    const DrawParams params[] = {
        {255}, {128}, {255, 255, 255, 255, false}, {77, 255, 255, 255, false}, {200, 30, 140, 250, true}};
    for (const DrawParams& p : params) {
      for (int op = 0; op < 8; ++op) {
        Image whole = dst, single = dst;
        auto draw = [&](Image& into, int x, int w) {
          Rect clip{x, 0, w, 1};
          if (op == 0) Draw(into.View(), clip, src.View(), 0, 0, p);
          if (op == 1) DrawStretch(into.View(), clip, src.View(), src.View().Bounds(), {0, 0, kW, 1}, p);
          if (op >= 2) {
            // Edge widths on both sides of 255 (weighed in registers or through the table).
            constexpr std::array<std::array<int, 2>, 6> kRules = {
                {{100, 40}, {1, 1}, {254, 255}, {128, 7}, {200, 256}, {60, 1000}}};
            const auto [border, range] = kRules[static_cast<size_t>(op - 2)];
            DrawRuleMask(into.View(), clip, src.View(), 0, 0, mask, border, range, p);
          }
        };
        draw(whole, 0, kW);
        for (int x = 0; x < kW; ++x) draw(single, x, 1);
        EXPECT_EQ(Rows(whole), Rows(single)) << "op " << op << " blend " << p.blend << " runs " << run_length;
      }
    }
  }
}

// Rows of every width up to past the short-row limit, against the blend formula worked out
// pixel by pixel here: the vector kernels, their tails and the scalar loop must all give it.
TEST(RenderTest, RowsOfEveryWidthFollowTheFormula) {
  std::mt19937 rng(11);
  auto div255 = [](uint32_t x) { return (x + 127) / 255; };  // round to nearest (x < 65536)
  const DrawParams params[] = {{255}, {128}, {200, 30, 140, 250, true}, {90, 255, 255, 255, false}};
  for (const DrawParams& p : params) {
    for (int w : {1, 3, 4, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 40, 63, 64, 65, 72, 100}) {
      Image src(w, 3), dst(w + 4, 3);
      for (Pixel& px : src.pixels) {
        const uint32_t v = rng();
        const uint32_t kind = rng() % 3;  // clear, solid and partial pixels interleaved
        const uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : v >> 24;
        px = (v & 0xFFFFFF) | (a << 24);
      }
      for (Pixel& px : dst.pixels) px = rng();
      Image expected = dst;
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < w; ++x) {
          const Pixel s = src.At(x, y), d = dst.At(x + 2, y);
          const uint32_t base = p.use_alpha ? s >> 24 : 255;
          const uint32_t a = div255(base * static_cast<uint32_t>(p.blend));
          if (a == 0) continue;
          const std::array<uint32_t, 3> bright{p.bright_b, p.bright_g, p.bright_r};
          Pixel out = (a + div255((d >> 24) * (255 - a))) << 24;
          for (int c = 0; c < 3; ++c) {
            const uint32_t sc = div255(((s >> (8 * c)) & 0xFF) * bright[static_cast<size_t>(c)]);
            out |= div255(sc * a + ((d >> (8 * c)) & 0xFF) * (255 - a)) << (8 * c);
          }
          expected.At(x + 2, y) = out;
        }
      }
      Draw(dst.View(), dst.View().Bounds(), src.View(), 2, 0, p);
      EXPECT_EQ(Rows(dst), Rows(expected)) << "width " << w << " blend " << p.blend;
    }
  }
}

TEST(RenderTest, StretchScalesAndMirrors) {
  const Image src = Numbered(3, 2);  // 1 2 3 / 4 5 6
  struct Case {
    Rect part;
    Rect dest;
    std::vector<std::vector<int>> expected;
  } const cases[] = {
      {{0, 0, 2, 2}, {1, 0, 4, 4}, {{0, 1, 1, 2, 2, 0}, {0, 1, 1, 2, 2, 0}, {0, 4, 4, 5, 5, 0}, {0, 4, 4, 5, 5, 0}}},
      {{0, 0, 3, 2}, {3, 0, -3, 2}, {{3, 2, 1, 0, 0, 0}, {6, 5, 4, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
      {{0, 0, 3, 2}, {0, 2, 3, -2}, {{4, 5, 6, 0, 0, 0}, {1, 2, 3, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
      {{1, 0, 2, 1}, {0, 0, 6, 1}, {{2, 2, 2, 3, 3, 3}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
      // Half a picture shrunk to one pixel: the sample at the pixel centre.
      {{0, 0, 3, 2}, {0, 0, 1, 1}, {{5, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
      // A part reaching past the picture: only the samples inside are drawn.
      {{2, 0, 2, 1}, {0, 0, 4, 1}, {{3, 3, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    Image dst(6, 4, true, 0);
    DrawStretch(dst.View(), dst.View().Bounds(), src.View(), c.part, c.dest, DrawParams{});
    EXPECT_EQ(Blue(dst), c.expected) << c.dest.x << "," << c.dest.y << " " << c.dest.w << "x" << c.dest.h;
  }
}

TEST(RenderTest, RotatesClockwiseAroundCentre) {
  const Image src = Numbered(3, 2);  // 1 2 3 / 4 5 6
  Image dst(16, 16, true, 0);
  DrawRotated(dst.View(), dst.View().Bounds(), src.View(), 10, 10, 2.0, 3.14159265358979 / 2, DrawParams{});
  // Turned a quarter clockwise the picture reads 4 1 / 5 2 / 6 3, each pixel 2x2, centred on (10, 10).
  const std::vector<std::vector<int>> expected = {{4, 4, 1, 1}, {4, 4, 1, 1}, {5, 5, 2, 2},
                                                  {5, 5, 2, 2}, {6, 6, 3, 3}, {6, 6, 3, 3}};
  std::vector<std::vector<int>> got;
  int drawn = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) drawn += dst.At(x, y) != 0;
  }
  for (int y = 7; y < 13; ++y) {
    got.emplace_back();
    for (int x = 8; x < 12; ++x) got.back().push_back(PixelB(dst.At(x, y)));
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(drawn, 24);

  // No turn at scale 1 is a plain draw with the centre at (cx, cy).
  Image plain(8, 8, true, 0), turned(8, 8, true, 0);
  Draw(plain.View(), plain.View().Bounds(), src.View(), 2, 3, DrawParams{});
  DrawRotated(turned.View(), turned.View().Bounds(), src.View(), 3.5, 4.0, 1.0, 0.0, DrawParams{});
  EXPECT_EQ(Rows(turned), Rows(plain));
}

TEST(RenderTest, RuleMaskBorderAndRange) {
  const Image src(5, 1, true, MakePixel(255, 255, 255));
  Mask mask(5, 1);
  mask.values = {0, 64, 128, 192, 255};
  struct Case {
    int border;
    int range;
    std::vector<int> expected;  // blue byte over black
  } const cases[] = {
      {0, 64, {255, 255, 255, 255, 255}},
      {255, 64, {0, 0, 0, 0, 0}},
      {255, 1, {0, 0, 0, 0, 0}},
      // t = 128 * 319 / 255 = 160; w = (m + 64 - 160) * 255 / 64 clamped.
      {128, 64, {0, 0, 127, 255, 255}},
      {128, 1, {0, 0, 255, 255, 255}},
      {128, 255, {0, 63, 127, 191, 254}},
  };
  for (const Case& c : cases) {
    Image dst(5, 1, true, MakePixel(0, 0, 0));
    DrawRuleMask(dst.View(), dst.View().Bounds(), src.View(), 0, 0, mask, c.border, c.range, DrawParams{});
    EXPECT_EQ(Blue(dst)[0], c.expected) << "border " << c.border << " range " << c.range;
  }
  // Only pixels the mask covers are drawn.
  Image dst(5, 2, true, 0);
  DrawRuleMask(dst.View(), dst.View().Bounds(), Image(5, 2, true, MakePixel(0, 0, 9)).View(), 0, 0, Mask(3, 1), 0, 16,
               DrawParams{});
  EXPECT_EQ(Blue(dst), (std::vector<std::vector<int>>{{9, 9, 9, 0, 0}, {0, 0, 0, 0, 0}}));
}

TEST(RenderTest, FillRectBlendsAndBrightens) {
  Image dst(4, 2, true, MakePixel(0, 0, 0));
  // The colour's alpha byte is ignored; the weight is the blend parameter.
  FillRect(dst.View(), dst.View().Bounds(), {-1, 0, 3, 1}, MakePixel(255, 255, 255, 0), DrawParams{128});
  FillRect(dst.View(), dst.View().Bounds(), {2, 1, 9, 9}, MakePixel(200, 100, 50, 0), DrawParams{255, 128, 255, 255});
  EXPECT_EQ(Rows(dst),
            (std::vector<std::string>{"FF808080 FF808080 FF000000 FF000000", "FF000000 FF000000 FF646432 FF646432"}));
}

TEST(RenderTest, CopyRectKeepsAlphaAndOverlaps) {
  Image img = Numbered(4, 1);
  img.At(0, 0) = MakePixel(1, 2, 3, 4);
  CopyRect(img.View(), img.View(), {0, 0, 3, 1}, 1, 0);  // overlapping move right
  EXPECT_EQ(Rows(img)[0], Hex(MakePixel(1, 2, 3, 4)) + " " + Hex(MakePixel(1, 2, 3, 4)) + " " +
                              Hex(MakePixel(0, 0, 2)) + " " + Hex(MakePixel(0, 0, 3)));
}

// Every operation against a per-pixel model of "draw the 2x2 picture at (x, y) within the clip".
TEST(RenderTest, ClipsAtEveryEdge) {
  const Image src = Numbered(2, 2);
  const Mask mask(2, 2, 255);
  struct Case {
    int x, y;
    Rect clip;
  } const cases[] = {
      {-1, -1, {0, 0, 4, 4}},
      {3, -1, {0, 0, 4, 4}},
      {-1, 3, {0, 0, 4, 4}},
      {3, 3, {0, 0, 4, 4}},
      {-2, 0, {0, 0, 4, 4}},
      {4, 0, {0, 0, 4, 4}},
      {0, -2, {0, 0, 4, 4}},
      {0, 4, {0, 0, 4, 4}},
      {1, 1, {2, 2, 9, 9}},
      {1, 1, {-5, -5, 7, 7}},
      {0, 0, {1, 0, 1, 4}},
      {1, 1, {0, 0, 0, 0}},
      {INT_MAX, 0, {0, 0, 4, 4}},
      {INT_MIN, INT_MIN, {0, 0, 4, 4}},
      {2, 2, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
      {1, 1, {1, 1, INT_MAX, INT_MAX}},
  };
  for (const Case& c : cases) {
    Image expected(4, 4, true, 0);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        const int64_t sx = static_cast<int64_t>(x) - c.x, sy = static_cast<int64_t>(y) - c.y;
        const bool in_clip = x >= c.clip.x && y >= c.clip.y && x - static_cast<int64_t>(c.clip.x) < c.clip.w &&
                             y - static_cast<int64_t>(c.clip.y) < c.clip.h;
        if (in_clip && sx >= 0 && sy >= 0 && sx < 2 && sy < 2) expected.At(x, y) = src.At(int(sx), int(sy));
      }
    }
    const bool small = c.x > -100 && c.x < 100 && c.y > -100 && c.y < 100;
    for (int op = 0; op < 6; ++op) {
      if (op == 3 && !small) continue;  // the rotated draw takes a centre in doubles
      Image dst(4, 4, true, 0), want = expected;
      const DrawParams p;
      switch (op) {
        case 0:
          Draw(dst.View(), c.clip, src.View(), c.x, c.y, p);
          break;
        case 1:
          DrawStretch(dst.View(), c.clip, src.View(), {0, 0, 2, 2}, {c.x, c.y, 2, 2}, p);
          break;
        case 2:
          DrawRuleMask(dst.View(), c.clip, src.View(), c.x, c.y, mask, 10, 1, p);
          break;
        case 3:
          DrawRotated(dst.View(), c.clip, src.View(), c.x + 1.0, c.y + 1.0, 1.0, 0.0, p);
          break;
        case 4:
          // A fill of the same rectangle, compared by coverage only.
          FillRect(dst.View(), c.clip, {c.x, c.y, 2, 2}, MakePixel(0, 0, 1), p);
          for (Pixel& e : want.pixels) e = e ? MakePixel(0, 0, 1) : 0;
          break;
        case 5: {
          // A copy knows no clip but the destination's bounds.
          if (c.clip != Rect{0, 0, 4, 4}) continue;
          CopyRect(dst.View(), src.View(), src.View().Bounds(), c.x, c.y);
          break;
        }
      }
      EXPECT_EQ(Rows(dst), Rows(want)) << "op " << op << " at " << c.x << "," << c.y << " clip " << c.clip.x << ","
                                       << c.clip.y << " " << c.clip.w << "x" << c.clip.h;
    }
  }
}

TEST(RenderTest, EmptyAndDegenerateInputsDrawNothing) {
  Image dst(4, 4, true, 0);
  const Image src = Numbered(2, 2);
  const Image none;
  const DrawParams p;
  Draw(dst.View(), dst.View().Bounds(), none.View(), 0, 0, p);
  DrawPart(dst.View(), dst.View().Bounds(), src.View(), {0, 0, 0, 2}, 0, 0, p);
  DrawPart(dst.View(), dst.View().Bounds(), src.View(), {5, 5, 2, 2}, 0, 0, p);
  DrawStretch(dst.View(), dst.View().Bounds(), src.View(), {0, 0, 2, 2}, {0, 0, 0, 4}, p);
  DrawStretch(dst.View(), dst.View().Bounds(), src.View(), {0, 0, -2, 2}, {0, 0, 4, 4}, p);
  DrawRotated(dst.View(), dst.View().Bounds(), src.View(), 2, 2, 0.0, 0.0, p);
  DrawRotated(dst.View(), dst.View().Bounds(), src.View(), 2, 2, std::nan(""), 0.0, p);
  DrawRotated(dst.View(), dst.View().Bounds(), src.View(), 1e300, -1e300, 1e300, 1.0, p);
  DrawRuleMask(dst.View(), dst.View().Bounds(), src.View(), 0, 0, Mask(), 0, 1, p);
  FillRect(dst.View(), dst.View().Bounds(), {0, 0, -3, 4}, MakePixel(1, 1, 1), p);
  CopyRect(dst.View(), none.View(), {0, 0, 4, 4}, 0, 0);
  EXPECT_EQ(Rows(dst), Rows(Image(4, 4, true, 0)));
  // Nothing to draw into.
  Image empty;
  Draw(empty.View(), {0, 0, 100, 100}, src.View(), 0, 0, p);
  FillRect(empty.View(), {0, 0, 100, 100}, {0, 0, 100, 100}, 0, p);
  DrawRotated(empty.View(), {0, 0, 100, 100}, src.View(), 1, 1, 3.0, 1.0, p);
}

}  // namespace
}  // namespace tsu::render
