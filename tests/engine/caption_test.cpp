// Caption drawing checked by pixels: cell indices, the byte limit, masked colour, edge cuts.
#include "engine/caption/caption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/font/kit_font.h"

namespace tsu {
namespace {

using render::Image;
using render::Pixel;

// Fills the pictures before drawing; a pixel that still holds it counts as not written.
constexpr Pixel kSentinel = 0x12345678;

// A synthetic atlas whose every cell is solid grey g, so extents do not depend on a face.
CaptionAtlas SolidAtlas(uint8_t g) {
  CaptionAtlas atlas;
  for (int i = 0; i < CaptionAtlas::kCellCount; ++i) std::fill(atlas.Cell(i).begin(), atlas.Cell(i).end(), g);
  // Needed because an atlas that is not marked as built draws nothing.
  atlas.set_built(true);
  return atlas;
}

// Number of columns, from the left, that hold any pixel other than the sentinel; -1 if none.
int RightmostWritten(const Image& img) {
  // Holds a column index counted from 0, so one 16-pixel cell drawn at x = 0 gives 15.
  int right = -1;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      if (img.At(x, y) != kSentinel) right = std::max(right, x);
    }
  }
  return right;
}

bool Untouched(const Image& img) { return RightmostWritten(img) == -1; }

bool CellEmpty(const CaptionAtlas& atlas, int cell) {
  for (uint8_t g : atlas.Cell(cell)) {
    if (g != 0) return false;
  }
  return true;
}

// Spells text as numbers, because a hex escape in a literal would swallow a following letter such
// as A as another digit.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(CaptionCellIndex, FollowsTheLeadAndTrailRules) {
  constexpr std::array<std::pair<uint16_t, int>, 16> kCases{{
      {0x20, 0},
      {0x7E, 94},
      {0x7F, 95},
      {0xA0, 128},
      {0xA1, 129},
      {0xDF, 191},
      {0x8140, 192},
      {0x9FFC, 6050},
      {0xE040, 6051},
      {0xEFFC, 9074},
      {0x1F, -1},
      {0xE0, -1},
      {0x813F, -1},
      {0x81FD, -1},
      {0xF040, -1},
      {0xA040, -1},
  }};
  for (const auto& [code, cell] : kCases) EXPECT_EQ(CaptionCellIndex(code), cell) << std::hex << code;
  EXPECT_LT(CaptionCellIndex(0xEFFC), CaptionAtlas::kCellCount);
}

// The results fit a size scaled by 96 / dpi, cut to a whole number and turned into pixels by dpi /
// 72. At 144 that is 8 points and 16 pixels; at 120 it is 9.6, cut to 9, and 15 pixels.
TEST(CaptionPixelSize, TwelveIsSixteenPixelsAtUsualDpi) {
  EXPECT_EQ(CaptionPixelSize(12, 96), 16);
  EXPECT_EQ(CaptionPixelSize(12, 144), 16);
  EXPECT_EQ(CaptionPixelSize(12, 120), 15);  // the scaled point size truncates to 9
}

TEST(CaptionDraw, WidthLimitsTheBytesShown) {
  const CaptionAtlas atlas = SolidAtlas(200);
  struct Case {
    std::string text;
    int width;
    int rightmost;  // last written column: byte column k of the last shown character + 15
  };
  const std::array<Case, 6> cases{{
      {std::string(20, 'A'), 98, 9 * 8 + 15},  // 98 / 8 - 2 = 10 bytes
      {Bytes({0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6, 0x82, 0xA8, 0x82, 0xA9}), 98, 8 * 8 + 15},
      {std::string(20, 'A'), 104, 10 * 8 + 15},  // 11 bytes
      {std::string(20, 'A'), 23, -1},            // 0 bytes
      {std::string(20, 'A'), -50, -1},
      {std::string("AB\0CD", 5), 400, 1 * 8 + 15},  // NUL ends the text
  }};
  for (const Case& c : cases) {
    Image img(200, 20, true, kSentinel);
    DrawCaption(atlas, c.text, 0, 0, img, 0xFFFFFFFF, c.width);
    EXPECT_EQ(RightmostWritten(img), c.rightmost) << c.width << " " << c.text.size();
  }
}

TEST(CaptionDraw, LoneLeadByteAtTheCutIsASingleByteCode) {
  const CaptionAtlas atlas = SolidAtlas(200);
  Image img(200, 20, true, kSentinel);
  // Width 72 allows 7 bytes: three double-byte characters and the lead byte of the fourth,
  // whose single-byte cell (0x82 - 32) is drawn on its own at column 6.
  DrawCaption(atlas, Bytes({0x82, 0xA0, 0x82, 0xA0, 0x82, 0xA0, 0x82, 0xA0}), 0, 0, img, 0xFFFFFFFF, 72);
  // Dropping the lone byte would end the drawing at the third pair, 4 * 8 + 15 = 47, instead of
  // 63.
  EXPECT_EQ(RightmostWritten(img), 6 * 8 + 15);
}

// The grey is repeated in all four bytes and then ANDed with the colour, not multiplied by it.
// With 0xF0F0F00F, 0x90 & 0xF0 stays 0x90 while 0x90 & 0x0F is 0.
TEST(CaptionDraw, MasksTheGreyWithTheColour) {
  const CaptionAtlas atlas = SolidAtlas(0x90);
  constexpr std::array<std::pair<Pixel, Pixel>, 4> kCases{{
      {0xFFFFFFFF, 0x90909090},  // opaque white: alpha and grey g
      {0xFF000000, 0x90000000},  // alpha only: only the alpha of the glyph
      {0x00FF0000, 0x00900000},  // red only
      {0xF0F0F00F, 0x90909000},
  }};
  for (const auto& [colour, expected] : kCases) {
    Image img(16, 16, true, kSentinel);
    DrawCaption(atlas, "A", 0, 0, img, colour, 400);
    // The picture is exactly one cell in size, so each of its pixels must have been written.
    for (Pixel p : img.pixels) ASSERT_EQ(p, expected) << std::hex << colour;
  }
}

// One pixel of the glyph is set, in row 3 and column 5. It replaces the picture's pixel without
// blending, and the zero pixels around it act as holes.
TEST(CaptionDraw, ZeroGreyLeavesThePixel) {
  CaptionAtlas atlas;
  atlas.Cell(CaptionCellIndex('A'))[3 * 16 + 5] = 0x40;
  atlas.set_built(true);
  Image img(16, 16, true, kSentinel);
  DrawCaption(atlas, "A", 0, 0, img, 0xFFFFFFFF, 400);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) EXPECT_EQ(img.At(x, y), (x == 5 && y == 3) ? 0x40404040u : kSentinel);
  }
}

// AB covers 24 columns and 16 rows: the second cell starts 8 pixels on and overlaps the first.
TEST(CaptionDraw, EdgesCutWithoutWrapping) {
  const CaptionAtlas atlas = SolidAtlas(255);
  struct Case {
    int x, y;
    int first_x, last_x, first_y, last_y;  // the written rectangle
  };
  // At x = 30 the text would reach column 53 and is cut at 39. At y = -10 the last 6 rows of the
  // cells remain, rows 0 to 5.
  const std::array<Case, 4> cases{{
      {30, 2, 30, 39, 2, 17},    // right edge at 40
      {-6, 0, 0, 9 + 8, 0, 15},  // left edge: "AB" covers -6 .. 17
      {0, 12, 0, 23, 12, 19},    // bottom edge at 20
      {-4, -10, 0, 19, 0, 5},
  }};
  for (const Case& c : cases) {
    Image img(40, 20, true, kSentinel);
    DrawCaption(atlas, "AB", c.x, c.y, img, 0xFFFFFFFF, 400);
    for (int y = 0; y < img.height; ++y) {
      for (int x = 0; x < img.width; ++x) {
        // Each pixel is checked, not just the extent: a row running past the right edge would
        // otherwise show up at the left of the next row.
        const bool inside = x >= c.first_x && x <= c.last_x && y >= c.first_y && y <= c.last_y;
        ASSERT_EQ(img.At(x, y), inside ? 0xFFFFFFFFu : kSentinel) << c.x << "," << c.y << " at " << x << "," << y;
      }
    }
  }
}

TEST(CaptionDraw, NullPictureAndUnbuiltAtlasDrawNothing) {
  const CaptionAtlas atlas = SolidAtlas(255);
  // The cast picks the overload that takes a pointer.
  DrawCaption(atlas, "A", 0, 0, static_cast<Image*>(nullptr), 0xFFFFFFFF, 400);
  Image img(32, 16, true, kSentinel);
  DrawCaption(CaptionAtlas(), "AB", 0, 0, img, 0xFFFFFFFF, 400);
  EXPECT_TRUE(Untouched(img));
  // A font file that cannot be opened gives an unbuilt atlas, which by the check above draws
  // nothing.
  EXPECT_FALSE(BuildCaptionAtlas("/nonexistent/face.ttf").built());
}

// The rest needs the installed Japanese face.
class CaptionFont : public testing::Test {
 protected:
  // Skipping here also skips the test body, so the tests below can count on a font file name.
  void SetUp() override {
    font_file_ = DefaultCaptionFontFile();
    if (font_file_.empty()) GTEST_SKIP() << "no Japanese Gothic face installed";
  }
  std::string font_file_;
};

TEST_F(CaptionFont, HalfWidthKatakanaComeFromTheirCellsAndGapsStayEmpty) {
  const CaptionAtlas atlas = BuildCaptionAtlas(font_file_);
  ASSERT_TRUE(atlas.built());
  for (int s = 0xA1; s <= 0xDF; ++s) {
    ASSERT_FALSE(CellEmpty(atlas, s - 32)) << s;
    Image img(16, 16, true, 0);
    DrawCaption(atlas, std::string(1, static_cast<char>(s)), 0, 0, img, 0xFFFFFFFF, 400);
    for (int i = 0; i < CaptionAtlas::kCellBytes; ++i) {
      const uint32_t g = atlas.Cell(s - 32)[i];
      ASSERT_EQ(img.pixels[i], g * 0x01010101u) << s << " pixel " << i;
    }
  }
  for (int s = 0x7F; s <= 0xA0; ++s) {
    EXPECT_TRUE(CellEmpty(atlas, s - 32)) << s;
    Image img(16, 16, true, kSentinel);
    DrawCaption(atlas, std::string(1, static_cast<char>(s)), 0, 0, img, 0xFFFFFFFF, 400);
    EXPECT_TRUE(Untouched(img)) << s;
  }
  EXPECT_TRUE(CellEmpty(atlas, CaptionCellIndex(0x8140)));   // the ideographic space
  EXPECT_FALSE(CellEmpty(atlas, CaptionCellIndex(0x82A0)));  // hiragana a
  EXPECT_FALSE(CellEmpty(atlas, CaptionCellIndex(0xE040)));  // a kanji of the second lead range
  EXPECT_FALSE(CellEmpty(atlas, CaptionCellIndex('A')));
}

TEST_F(CaptionFont, AtlasCellIsTheGlyphAtSixteenPixelsFromTheTopLeft) {
  const CaptionAtlas atlas = BuildCaptionAtlas(font_file_);
  // Renders the same codes separately at 16 pixels, as a reference for the cells of the built
  // atlas.
  GlyphRaster raster(font_file_, 16);
  for (uint16_t code : {uint16_t{'A'}, uint16_t{'g'}, uint16_t{0xB1}, uint16_t{0x82A0}, uint16_t{0x88A2}}) {
    std::array<uint8_t, CaptionAtlas::kCellBytes> cell{};
    ASSERT_TRUE(raster.RenderSjisInto(code, cell, 16, 16));
    const auto built = atlas.Cell(CaptionCellIndex(code));
    EXPECT_TRUE(std::equal(cell.begin(), cell.end(), built.begin())) << std::hex << code;
  }
}

TEST_F(CaptionFont, AlphaOnlyColourWritesOnlyTheGlyphAlpha) {
  const CaptionAtlas atlas = BuildCaptionAtlas(font_file_);
  Image img(120, 16, true, kSentinel);
  DrawCaption(atlas, "Caption", 0, 0, img, 0xFF000000, 400);
  int written = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const Pixel p = img.At(x, y);
      // A written pixel cannot be mistaken for the sentinel: its lower three bytes are 0, the
      // sentinel's are not.
      if (p == kSentinel) continue;
      ++written;
      ASSERT_EQ(p & 0x00FFFFFF, 0u);
      // Neighbouring cells overlap by 8 columns. At x = 20, k is 2: the pixel is column 4 of
      // character 2 and column 12 of character 1.
      const int k = x / 8;
      // The cell drawn last over this pixel decides it: character k or k - 1.
      const std::string_view text = "Caption";
      const uint8_t g = k < static_cast<int>(text.size())
                            ? atlas.Cell(CaptionCellIndex(static_cast<uint8_t>(text[k])))[y * 16 + x % 8]
                            : 0;
      const uint8_t g_prev =
          k > 0 ? atlas.Cell(CaptionCellIndex(static_cast<uint8_t>(text[k - 1])))[y * 16 + x % 8 + 8] : 0;
      // Character k is drawn later and wins where its grey is not 0; a zero leaves what character
      // k - 1 put there.
      ASSERT_EQ(p >> 24, g != 0 ? g : g_prev);
    }
  }
  // Keeps the test from passing on a picture where nothing was drawn.
  EXPECT_GT(written, 20);
}

TEST_F(CaptionFont, LargeCaptionPlacesCharactersByTwoThirdsOfTheAdvance) {
  LargeCaptionFont font(font_file_, 24);
  ASSERT_TRUE(font.available());
  Image alone(120, 50, true, 0);
  DrawCaptionLarge(font, "A", 0, 4, alone, 0xFFFFFFFF, 30);
  ASSERT_FALSE(std::all_of(alone.pixels.begin(), alone.pixels.end(), [](Pixel p) { return p == 0; }));
  struct Case {
    std::string text;
    int advance;
    int shift;  // where the final "A" lands
  };
  const std::array<Case, 3> cases{{
      {" A", 10, 7},                             // 6.67 rounds to 7
      {Bytes({0x82, 0xA0, 0x01, 'A'}), 10, 20},  // columns 0, 2 (skipped control), 3
      {"  A", 31, 41},                           // 41.33
  }};
  for (const Case& c : cases) {
    Image img(120, 50, true, 0);
    DrawCaptionLarge(font, c.text, 0, 4, img, 0xFFFFFFFF, c.advance);
    for (int y = 0; y < img.height; ++y) {
      for (int x = c.shift; x < img.width; ++x) {
        if (alone.At(x - c.shift, y) != 0) {
          ASSERT_EQ(img.At(x, y), alone.At(x - c.shift, y)) << c.shift;
        }
      }
    }
  }
  Image cut(10, 10, true, kSentinel);
  DrawCaptionLarge(font, "AAAA", 4, 2, cut, 0xFF000000, 30);  // cut at both edges
  for (Pixel p : cut.pixels) EXPECT_TRUE(p == kSentinel || (p & 0x00FFFFFF) == 0);
}

}  // namespace
}  // namespace tsu

namespace tsu {
namespace {

// The rightmost column a caption writes in a fresh picture.
int CaptionRight(const CaptionAtlas& atlas, std::string_view text) {
  Image image(600, 20);
  std::fill(image.pixels.begin(), image.pixels.end(), kSentinel);
  DrawCaption(atlas, text, 0, 0, image, 0xFFFFFFFF, 600);
  return RightmostWritten(image);
}

// Under the single-byte text switch captions come from the proportional face, shaped: narrow
// letters sit closer than 8 pixels, wide ones further, double-byte text keeps 16 pixels.
TEST(CaptionDraw, ShapedAtlasesSpaceSingleByteLettersByTheFacesWidths) {
  const std::string file = FindFontFile("IPAPGothic:lang=ja");
  ASSERT_FALSE(file.empty());
  const CaptionAtlas plain = BuildCaptionAtlas(file), shaped = BuildCaptionAtlas(file, 96, true);
  ASSERT_TRUE(shaped.advances().proportional());
  EXPECT_FALSE(plain.advances().proportional());
  EXPECT_GE(CaptionRight(plain, "iiiiiiii"), 7 * 8);
  EXPECT_LT(CaptionRight(shaped, "iiiiiiii"), CaptionRight(plain, "iiiiiiii") - 16);
  EXPECT_GT(CaptionRight(shaped, "MMMMMMMM"), CaptionRight(plain, "MMMMMMMM"));
  const std::string kana = "\x82\xA0\x82\xA2";  // あい
  EXPECT_EQ(CaptionRight(shaped, kana), CaptionRight(plain, kana));
}

// The pixels a caption draws on a blank picture, white on transparent black.
Image Caption(const CaptionAtlas& atlas, std::string_view text, int width = 400) {
  Image image(80, 16, true, 0);
  DrawCaption(atlas, text, 0, 0, image, 0xFFFFFFFF, width);
  return image;
}

// The 8-pixel columns [from, from + count) of a caption's picture.
std::vector<Pixel> Columns(const Image& image, int from, int count) {
  std::vector<Pixel> out;
  for (int y = 0; y < image.height; ++y) {
    for (int x = from * 8; x < (from + count) * 8; ++x) out.push_back(image.At(x, y));
  }
  return out;
}

bool Blank(const std::vector<Pixel>& pixels) {
  return std::all_of(pixels.begin(), pixels.end(), [](Pixel p) { return p == 0; });
}

// A Unicode title's captions are UTF-8: a face without Hangul (DejaVu Sans) draws its Latin
// letters as the Shift-JIS atlas of that face does and takes Hangul from another installed
// face, each character as many 8-pixel columns as the cells it takes; the width limit counts
// those columns; an ill-formed byte, and Hangul with the fallback off, are drawn as U+FFFD.
TEST(CaptionDraw, UnicodeCaptionsDrawUtf8FromTheFaceOrAFallback) {
  const std::string dejavu = FindFontFile("DejaVu Sans");
  ASSERT_FALSE(dejavu.empty()) << "fonts-dejavu-core is not installed";
  const CaptionAtlas sjis = BuildCaptionAtlas(dejavu);
  const CaptionAtlas unicode = BuildCaptionAtlas(dejavu, 96, false, true);
  const CaptionAtlas alone = BuildCaptionAtlas(dejavu, 96, false, true, false);
  ASSERT_TRUE(unicode.built());
  EXPECT_FALSE(BuildCaptionAtlas("/nonexistent/face.ttf", 96, false, true).built());

  const Image drawn = Caption(unicode, "가A한");
  EXPECT_FALSE(Blank(Columns(drawn, 0, 2)));                           // 가, two columns
  EXPECT_EQ(Columns(drawn, 2, 1), Columns(Caption(sjis, "A"), 0, 1));  // A, as the atlas draws it
  EXPECT_FALSE(Blank(Columns(drawn, 3, 2)));                           // 한
  EXPECT_NE(Columns(drawn, 0, 2), Columns(drawn, 3, 2));
  EXPECT_EQ(Caption(unicode, "가A한", 8 * (2 + 3)).pixels, Caption(unicode, "가A").pixels);  // 3 columns: 한 left out

  const std::vector<Pixel> replacement = Columns(Caption(unicode, "\xEF\xBF\xBD"), 0, 1);
  EXPECT_EQ(Columns(Caption(unicode, "\xFF"), 0, 1), replacement);
  EXPECT_EQ(Columns(Caption(alone, "한"), 0, 1), replacement);
  EXPECT_NE(Columns(Caption(unicode, "한"), 0, 1), replacement);
}

}  // namespace
}  // namespace tsu
