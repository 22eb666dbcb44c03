// The glyph atlas: cell indices, the level and halo rules, the font-set file, pictures
// standing in for characters, and the routines that draw text into pictures.
#include "engine/text/glyph_atlas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/sjis.h"
#include "kit/font/kit_font.h"
#include "kit/font/outline_font.h"
#include "kit/headless/headless_kit.h"
#include "kit/quit_signal.h"
#include "support/temp_title.h"

namespace tsu {
namespace {

using render::Image;
using render::Pixel;

// Checks the glyph atlas from its parts up to whole pictures: code to cell index, level scaling,
// the halo filter, tag-free text length, then cells, drawn text and the font-set file. The
// expected pictures are put together from the atlas's own glyph images, so the drawing tests check
// position, colour and clipping, while the cell tests check the glyph images themselves. The tests
// that need real glyphs depend on an installed Japanese Gothic face and are skipped when the
// search for it returns an empty name.
std::string GothicFile() { return FindFontFile("IPAGothic:lang=ja"); }

// The glyphs come from the face, while face_name is the name the font-set file stores and
// compares, so a test can change one without the other. A size n gives cells of n + 12 by n + 22.
GlyphFont TestFont(int size) {
  GlyphFont font;
  font.face = FontFace{Sjis("IPAゴシック"), GothicFile(), 0, {}};
  font.face_name = Sjis("ＭＳ ゴシック");
  font.size = size;
  return font;
}

// An empty plane counts as having no ink.
bool HasInk(std::span<const uint8_t> plane) {
  return std::any_of(plane.begin(), plane.end(), [](uint8_t v) { return v != 0; });
}

// What one character drawn at (x, y) adds to a picture: glyph AND colour, outline as alpha.
void OrExpected(Image& expected, const Image& glyph, int x, int y, Pixel colour) {
  for (int r = 0; r < glyph.height; ++r) {
    for (int c = 0; c < glyph.width; ++c) {
      if (x + c < 0 || x + c >= expected.width || y + r < 0 || y + r >= expected.height) continue;
      const Pixel p = glyph.At(c, r);
      // OR lets overlapping cells merge instead of the later one erasing the earlier: at size 12 a
      // cell is 24 wide, but half-width characters can stand 12 apart. The alpha of the colour is
      // ignored.
      expected.At(x + c, y + r) |= (p & colour & 0x00FFFFFFu) | (p & 0xFF000000u);
    }
  }
}

TEST(GlyphAtlasIndex, FollowsTheCodeRanges) {
  const struct {
    uint16_t code;
    // Single bytes map to code - 32. From 0x8140 on each lead byte has 189 cells, trail bytes 0x40
    // to 0xFC, so 0x8240 is 192 + 189 = 381. The 31 lead bytes 0x81 to 0x9F end at 6050, and
    // 0xE040 follows directly. Codes outside the ranges give -1.
    int index;
  } cases[] = {{0x20, 0},      {0x41, 33},     {0xA1, 129},    {0xDF, 191},  {0x8140, 192},
               {0x9FFC, 6050}, {0xE040, 6051}, {0xEFFC, 9074}, {0x1F, -1},   {0xE0, -1},
               {0x813F, -1},   {0x81FD, -1},   {0xA040, -1},   {0xF040, -1}, {0x8240, 381}};
  for (const auto& c : cases) EXPECT_EQ(GlyphAtlas::Index(c.code), c.index) << std::hex << c.code;
}

TEST(GlyphLevels, FourTimesTheLevelCappedAndCutAtTheEdges) {
  const std::vector<uint8_t> levels = {64, 63, 0, 1, 0, 0, 0, 0,  // pitch 4, three rows of 3
                                       16, 65, 2, 0};
  std::vector<uint8_t> plane(4 * 3, 9);
  PlaceGlyphLevels(levels, 4, 3, 2, 1, 1, plane.data(), 4, 3);
  EXPECT_EQ(plane, (std::vector<uint8_t>{9, 9, 9, 9, 9, 255, 252, 0, 9, 0, 0, 0}));
  std::vector<uint8_t> cut(2 * 2, 0);
  PlaceGlyphLevels(levels, 4, 3, 3, -1, -1, cut.data(), 2,
                   2);  // only rows 1-2, columns 1-2 land
  EXPECT_EQ(cut, (std::vector<uint8_t>{0, 0, 255, 8}));
}

TEST(HaloPass, MatchesTheWeightedSumAndLeavesTheBorder) {
  std::mt19937 random(7);
  // The inner widths run from 1 to 59 and include 15, 16 and 17, so a filter that works in blocks
  // of 16 is checked below, at and above one block.
  for (int width : {3, 4, 17, 18, 19, 33, 36, 61}) {
    for (int weight : {512, 384}) {
      const int height = 5;
      std::vector<uint8_t> source(static_cast<size_t>(width) * height);
      // About a third of the pixels are forced to 255 so that sums beyond the cap occur. The fixed
      // seed makes the data the same on each run.
      for (auto& v : source) v = static_cast<uint8_t>(random() % 3 == 0 ? 255 : random() % 256);
      // The marker value shows whether the filter touches the border, which it must leave as it
      // found it.
      std::vector<uint8_t> out(source.size(), 0x5A);
      HaloPass(source.data(), out.data(), width, height, weight);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const uint8_t got = out[static_cast<size_t>(y) * width + x];
          if (y == 0 || x == 0 || y == height - 1 || x == width - 1) {
            EXPECT_EQ(got, 0x5A) << "border written at " << x << "," << y << " width " << width;
            continue;
          }
          auto s = [&](int dx, int dy) {
            return static_cast<int>(source[static_cast<size_t>(y + dy) * width + x + dx]);
          };
          // The corners are halved one by one, before adding, and each loses its fraction: 255 / 2
          // counts as 127. Halving their sum instead would give other results.
          const int sum = s(-1, -1) / 2 + s(0, -1) + s(1, -1) / 2 + s(-1, 0) + 2 * s(0, 0) + s(1, 0) + s(-1, 1) / 2 +
                          s(0, 1) + s(1, 1) / 2;
          const int v = weight * sum;
          // 0x80000 shifted right by 11 is 256, the first value that no longer fits a byte. With
          // weight 512 a lone pixel of 255 gives 512 × 510 >> 11 = 127 at its own place.
          ASSERT_EQ(got, v < 0x80000 ? v >> 11 : 255) << x << "," << y << " width " << width << " weight " << weight;
        }
      }
    }
  }
}

TEST(Gaiji, CodesAndPictureNames) {
  // Double-byte codes are listed once, in order of first appearance; the half-width letter is left
  // out, and so is the lone lead byte at the end.
  EXPECT_EQ(GaijiCodes(Sjis("①亜a①") + "\x81"), (std::vector<uint16_t>{0x8740, 0x889F}));
  EXPECT_EQ(GaijiPictureName(0x889F), "GAIJI_889F");
}

TEST(PlainTextLength, CountsBytesOutsideTags) {
  const struct {
    std::string text;
    // Lengths are bytes, so a full-width character counts 2. The text with the NUL needs the
    // constructor with a length, since a plain literal would end at the NUL.
    int length;
  } cases[] = {{"abc", 3},
               {"a[W 100]b", 2},
               {Sjis("あ[C f00]い"), 4},
               {"ab[cd", 2},                    // an unclosed tag runs to the end
               {Sjis("[ソ]x"), 1},              // ソ's second byte is "]" and does not close it
               {std::string("ab\0cd", 5), 2}};  // a NUL ends the text
  for (const auto& c : cases) EXPECT_EQ(PlainTextLength(c.text), c.length) << SjisToUtf8(c.text);
}

// One atlas from the Gothic face at size 12, with the heart and a gaiji picture for 亜.
class GlyphAtlasTest : public ::testing::Test {
 protected:
  static constexpr int kSize = 12;
  // The atlas is built once for all tests of the fixture because it renders thousands of cells.
  // Without the font it stays null, and SetUp then skips each test.
  static void SetUpTestSuite() {
    if (GothicFile().empty()) return;
    GlyphFont font = TestFont(kSize);
    font.heart = true;
    Image gaiji(2, 2, true, 0);
    gaiji.At(0, 0) = gaiji.At(0, 1) = 0xFF0000FFu;  // left column blue
    // The pictures must be in the font before Build, which puts them into the cells.
    font.gaiji.emplace_back(0x889F, std::move(gaiji));
    atlas_ = std::make_unique<GlyphAtlas>();
    atlas_->Build(font);
  }
  // Frees the atlas when the suite ends instead of leaving it to static destruction.
  static void TearDownTestSuite() { atlas_.reset(); }
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so the bodies can use the atlas
    // without a null check.
    if (!atlas_) GTEST_SKIP() << "no Japanese Gothic face installed";
  }
  static GlyphAtlas& atlas() { return *atlas_; }
  static inline std::unique_ptr<GlyphAtlas> atlas_;
};

TEST_F(GlyphAtlasTest, CellsAndTheirPlanes) {
  GlyphAtlas& a = atlas();
  EXPECT_EQ(a.cell_width(), kSize + 12);
  EXPECT_EQ(a.cell_height(), kSize + 22);
  // Half-width katakana fill cells 129-191; the codes between the ranges stay empty.
  for (int code = 0xA1; code <= 0xDF; ++code) EXPECT_TRUE(HasInk(a.GlyphPlane(code - 32))) << std::hex << code;
  // These codes have a valid index, 0x80 for instance is cell 96, so an empty plane here means an
  // empty cell and not a refused code.
  for (int code : {0x20, 0x80, 0xA0, 0x817F, 0x8540}) {
    EXPECT_FALSE(HasInk(a.GlyphPlane(GlyphAtlas::Index(static_cast<uint16_t>(code))))) << std::hex << code;
  }
  EXPECT_TRUE(HasInk(a.GlyphPlane(GlyphAtlas::Index(0x82A0))));
  EXPECT_TRUE(HasInk(a.GlyphPlane(GlyphAtlas::Index(0xEAA4))));  // the last kanji row
  // The outline's outermost rows and columns stay 0 in every cell, and it covers the ink.
  const int w = a.cell_width(), h = a.cell_height();
  // Millions of pixels are compared, so the checks are fatal and the first wrong pixel ends the
  // test.
  for (int i = 0; i < GlyphAtlas::kCellCount; ++i) {
    const auto glyph = a.GlyphPlane(i), outline = a.OutlinePlane(i);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t o = outline[static_cast<size_t>(y) * w + x];
        // The zero border matches the halo filter, which does not write the outermost pixels;
        // glyph ink inside it must have some outline.
        if (y == 0 || x == 0 || y == h - 1 || x == w - 1) {
          ASSERT_EQ(o, 0) << "cell " << i << " at " << x << "," << y;
        } else if (glyph[static_cast<size_t>(y) * w + x] != 0) {
          ASSERT_NE(o, 0) << "cell " << i << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(GlyphAtlasTest, OutlineIsFourHaloPassesOfTheGlyph) {
  GlyphAtlas& a = atlas();
  const int w = a.cell_width(), h = a.cell_height();
  std::vector<uint8_t> scratch(static_cast<size_t>(w) * h), outline(scratch.size());
  for (int i = 0; i < GlyphAtlas::kCellCount; ++i) {
    std::fill(scratch.begin(), scratch.end(), 0);
    std::fill(outline.begin(), outline.end(), 0);
    HaloPass(a.GlyphPlane(i).data(), scratch.data(), w, h, 512);
    HaloPass(scratch.data(), outline.data(), w, h, 384);
    HaloPass(outline.data(), scratch.data(), w, h, 384);
    HaloPass(scratch.data(), outline.data(), w, h, 384);
    ASSERT_TRUE(std::equal(outline.begin(), outline.end(), a.OutlinePlane(i).begin())) << "cell " << i;
  }
}

TEST_F(GlyphAtlasTest, HeartAndGaijiReplaceTheFontsGlyphs) {
  GlyphAtlas& a = atlas();
  const int w = a.cell_width();
  auto row_ink = [&](std::span<const uint8_t> plane, int y) {
    return HasInk(plane.subspan(static_cast<size_t>(y) * w, static_cast<size_t>(w)));
  };
  // The heart takes the cell of 0x819F and starts at row 4, the same top offset as the gaiji box.
  const auto heart = a.GlyphPlane(GlyphAtlas::Index(0x819F));
  for (int y = 0; y < 4; ++y) EXPECT_FALSE(row_ink(heart, y)) << y;
  EXPECT_TRUE(row_ink(heart, 4));
  // 亜 from a two-column picture: its left half blue 255, stretched over (cw − 8) × (ch −
  // 10) at (0, 4).
  const auto gaiji = a.GlyphPlane(GlyphAtlas::Index(0x889F));
  const int box_w = w - 8, box_h = a.cell_height() - 10;
  for (int y = 0; y < a.cell_height(); ++y) {
    for (int x = 0; x < w; ++x) {
      // At size 12 the cell is 24 by 34 and the box 16 by 24, so the blue column covers x 0 to 7
      // and y 4 to 27. The clear right column must leave zeros.
      const bool inside = y >= 4 && y < 4 + box_h && x < box_w / 2;
      ASSERT_EQ(gaiji[static_cast<size_t>(y) * w + x], inside ? 255 : 0) << x << "," << y;
    }
  }
}

TEST_F(GlyphAtlasTest, GlyphImagesFromCellsAndBigGlyphs) {
  GlyphAtlas& a = atlas();
  const int index = GlyphAtlas::Index(0x82A0);
  const Image image = a.GlyphImage(0x82A0);
  ASSERT_EQ(image.width, a.cell_width());
  ASSERT_EQ(image.height, a.cell_height());
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const Pixel p = image.pixels[i];
    const uint8_t g = a.GlyphPlane(index)[i];
    // The glyph level is repeated in the three colour bytes and the outline becomes the alpha:
    // level 0x80 with outline 0xFF gives 0xFF808080.
    ASSERT_EQ(p, (g * 0x010101u) | (static_cast<Pixel>(a.OutlinePlane(index)[i]) << 24)) << i;
  }
  // With a size given, the glyph is drawn at that size in a cell of its own, 30 + 12 by 30 + 22,
  // apart from the atlas cells.
  const Image big = a.GlyphImage(0x82A0, 30);
  EXPECT_EQ(big.width, 42);
  EXPECT_EQ(big.height, 50);
  EXPECT_TRUE(std::any_of(big.pixels.begin(), big.pixels.end(), [](Pixel p) { return (p & 0xFF) != 0; }));
  EXPECT_TRUE(std::all_of(big.pixels.begin(), big.pixels.begin() + big.width, [](Pixel p) { return p == 0; }));
  // A code without a cell gives a clear picture of the usual size, so callers need no special
  // case.
  const Image none = a.GlyphImage(0xF040);
  EXPECT_EQ(none.width, a.cell_width());
  EXPECT_TRUE(std::all_of(none.pixels.begin(), none.pixels.end(), [](Pixel p) { return p == 0; }));
}

TEST_F(GlyphAtlasTest, TextIntoPictures) {
  GlyphAtlas& a = atlas();
  const Pixel colour = 0xFF40C0F0u;
  const std::string text = "A" + Sjis("あ") + "B";
  // Characters at x + pitch × half-width cells / 2; the one that would pass the width stops
  // the text.
  const struct {
    int width;
    int drawn;
  } cases[] = {{80, 3}, {52, 2}, {40, 1}};
  // A character is drawn while x plus its advance stays within the width. B would end at 41 + 12 =
  // 53, so a width of 52 drops it, and あ would end at 17 + 24 = 41, so 40 drops that too.
  for (const auto& c : cases) {
    Image got(c.width, 40, true, 0), expected(c.width, 40, true, 0);
    a.DrawTextToImage(text, 5, 3, got, 24, colour);
    const uint16_t codes[] = {'A', 0x82A0, 'B'};
    const int xs[] = {5, 17, 41};
    for (int k = 0; k < c.drawn; ++k) OrExpected(expected, a.GlyphImage(codes[k]), xs[k], 3, colour);
    EXPECT_EQ(got.pixels, expected.pixels) << "width " << c.width;
  }

  // Centred by its plain length; the colour tag turns the rest red; too wide draws nothing.
  Image centred(100, 40, true, 0), expected(100, 40, true, 0);
  a.DrawCenteredText("x[c F00]" + Sjis("あ") + "[W 1]", 2, centred, 20, colour);
  // Without the tags the text has 3 bytes, 30 pixels at pitch 20, so it starts at 35 and あ follows
  // at 45. The colour digit F becomes 0xF0, not 0xFF.
  OrExpected(expected, a.GlyphImage('x'), (100 - 30) / 2, 2, colour);
  OrExpected(expected, a.GlyphImage(0x82A0), (100 - 30) / 2 + 10, 2, 0xFFF00000u);
  EXPECT_EQ(centred.pixels, expected.pixels);
  // One pixel less than the 30 needed: the text is left out whole rather than cut.
  Image narrow(29, 40, true, 0);
  a.DrawCenteredText("x" + Sjis("あ"), 2, narrow, 20, colour);
  EXPECT_TRUE(std::all_of(narrow.pixels.begin(), narrow.pixels.end(), [](Pixel p) { return p == 0; }));

  // Big glyphs: the full-width space only advances; alpha comes from the outline even for a
  // transparent colour.
  Image sized(80, 60, true, 0), sized_expected(80, 60, true, 0);
  a.DrawSizedText(Sjis("　あ"), 0, 1, sized, 0x00FFFFFFu, 20, 24);
  OrExpected(sized_expected, a.GlyphImage(0x82A0, 20), 24, 1, 0xFFFFFFFFu);
  EXPECT_EQ(sized.pixels, sized_expected.pixels);
}

// The shared pictures must equal the glyph images in all three modes. The handles belong to this
// test's kit while the atlas lives on, so another test has to make them again with its own kit.
TEST_F(GlyphAtlasTest, SharedHiraganaPictures) {
  GlyphAtlas& a = atlas();
  HeadlessKit kit;
  for (int mode : {0, 1, 2}) {
    a.MakeHiraganaImages(kit, mode);
    for (uint16_t code : {uint16_t{0x829F}, uint16_t{0x82A0}, uint16_t{0x82F1}}) {
      const Handle h = a.HiraganaGraph(code);
      ASSERT_NE(h, kNoHandle) << "mode " << mode;
      ASSERT_NE(kit.Graph(h), nullptr);
      EXPECT_EQ(kit.Graph(h)->pixels, a.GlyphImage(code).pixels);
    }
  }
  // 0x8340 lies outside the hiragana and 0x82F2 is the code right after the last one, so neither
  // has a picture.
  EXPECT_EQ(a.HiraganaGraph(0x8340), kNoHandle);
  EXPECT_EQ(a.HiraganaGraph(0x82F2), kNoHandle);
}

// The settings that move or replace the rasteriser's glyph, against a plain build.
TEST(GlyphAtlasFont, VerticalAdjustMeiryoLiftAndThePlainPath) {
  if (GothicFile().empty()) GTEST_SKIP() << "no Japanese Gothic face installed";
  constexpr int kSize = 9;
  const int w = kSize + 12, h = kSize + 22;
  const int a = GlyphAtlas::Index('A');
  GlyphAtlas plain;
  plain.Build(TestFont(kSize));
  const auto base = plain.GlyphPlane(a);
  const auto first_ink_row = [&](std::span<const uint8_t> plane) {
    int r = 0;
    while (r < h && !HasInk(plane.subspan(static_cast<size_t>(r) * w, static_cast<size_t>(w)))) ++r;
    return r;
  };
  ASSERT_GE(first_ink_row(base), 3);
  ASSERT_LT(first_ink_row(base), h);

  // FONT_Y_ADJ and the Meiryo lift (s / 3) move the glyph up by their rows.
  const struct {
    const char* what;
    int y_adjust;
    const char* face_name;
    int up;
  } cases[] = {{"FONT_Y_ADJ 2", 2, "ＭＳ ゴシック", 2},
               {"FONT_Y_ADJ -1", -1, "ＭＳ ゴシック", -1},
               {"Meiryo", 0, "メイリオ", 3}};
  for (const auto& c : cases) {
    GlyphFont font = TestFont(kSize);
    font.y_adjust = c.y_adjust;
    font.face_name = Sjis(c.face_name);
    GlyphAtlas moved;
    moved.Build(font);
    const auto glyph = moved.GlyphPlane(a);
    EXPECT_EQ(first_ink_row(glyph), first_ink_row(base) - c.up) << c.what;
    for (int r = std::max(0, c.up); r < std::min(h, h + c.up); ++r) {
      ASSERT_TRUE(std::equal(base.begin() + r * w, base.begin() + (r + 1) * w, glyph.begin() + (r - c.up) * w))
          << c.what << " row " << r;
    }
  }

  // FONT_PRIMITIVE: the character drawn white on black, the cell taken from four rows down.
  GlyphFont font = TestFont(kSize);
  font.primitive = true;
  GlyphAtlas primitive;
  primitive.Build(font);
  OutlineFont drawn(font.face, ScaledFontSize(kSize, 96), false);
  Image work(256, 256, false, 0xFF000000u);
  ASSERT_TRUE(drawn.DrawCharacter('A', work, 0, 0));
  const auto glyph = primitive.GlyphPlane(a);
  ASSERT_TRUE(HasInk(glyph));
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      ASSERT_EQ(glyph[static_cast<size_t>(r) * w + c], std::min(4 * render::PixelB(work.At(c, r + 4)), 255))
          << c << "," << r;
    }
  }
}

// The font-set file: header, cells in index order, and what makes a start rebuild it.
TEST(FontSetFile, ReadWhenItMatchesElseRebuilt) {
  if (GothicFile().empty()) GTEST_SKIP() << "no Japanese Gothic face installed";
  testing::TempDir dir;
  const fs::path file = dir.path() / "_FONTSET.TAL";
  GlyphAtlas first;
  // False means the atlas was built and not read, which is expected here because the folder is
  // still empty.
  EXPECT_FALSE(first.LoadOrBuild(dir.path(), TestFont(8)));
  // A cell at size 8 is 20 by 30 and has two planes of one byte per pixel, 1200 bytes in all.
  const size_t cell_bytes = 20 * 30 * 2;
  auto bytes = ReadFileBytes(file);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 128 + GlyphAtlas::kCellCount * cell_bytes);
  EXPECT_EQ((*bytes)[0], 20);
  EXPECT_EQ((*bytes)[1], 30);
  // The name takes 13 bytes in Shift-JIS and ends with a NUL. Its field starts at byte 2 and has
  // room for 120 bytes, up to byte 121.
  EXPECT_EQ(std::string(bytes->begin() + 2, bytes->begin() + 2 + 14), Sjis("ＭＳ ゴシック") + '\0');
  EXPECT_TRUE(std::all_of(bytes->begin() + 122, bytes->begin() + 128, [](uint8_t b) { return b == 0; }));
  const int a_index = GlyphAtlas::Index(0x82A0);
  // The glyph plane opens its cell in the file, directly after the 128-byte header and the cells
  // before it.
  EXPECT_TRUE(std::equal(first.GlyphPlane(a_index).begin(), first.GlyphPlane(a_index).end(),
                         bytes->begin() + 128 + a_index * cell_bytes));

  // Longer than the 120 bytes of the name field, so the file can hold only its beginning.
  const std::string long_name(130, 'F');
  const struct {
    const char* what;
    int size;
    std::string name;
    size_t keep_bytes;  // the file cut to this length first (0: whole)
    bool header_noise;  // bytes 122-127 not zero
    bool loaded;
  } cases[] = {
      {"same font", 8, Sjis("ＭＳ ゴシック"), 0, false, true},
      {"header bytes 122-127 ignored", 8, Sjis("ＭＳ ゴシック"), 0, true, true},
      {"short file", 8, Sjis("ＭＳ ゴシック"), 128 + cell_bytes, false, false},
      {"FONT_ADJ + 1 changes the cell size", 9, Sjis("ＭＳ ゴシック"), 0, false, false},
      {"another face name", 8, Sjis("ＭＳ 明朝"), 0, false, false},
      {"long name written", 8, long_name, 0, false, false},
      {"compared on its first 120 bytes", 8, long_name.substr(0, 120) + "XYZ", 0, false, true},
  };
  for (const auto& c : cases) {
    // The cut leaves the header and one cell, so the header still matches and the length has to
    // give the file away.
    if (c.keep_bytes != 0) fs::resize_file(file, c.keep_bytes);
    if (c.header_noise) {
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(122);
      f.write("noise!", 6);
    }
    GlyphFont font = TestFont(c.size);
    font.face_name = c.name;
    GlyphAtlas atlas;
    EXPECT_EQ(atlas.LoadOrBuild(dir.path(), font), c.loaded) << c.what;
    EXPECT_EQ(atlas.cell_width(), c.size + 12) << c.what;
    // Loaded or rebuilt, the atlas must end up usable and the file on disk must fit the font asked
    // for.
    EXPECT_TRUE(HasInk(atlas.GlyphPlane(a_index))) << c.what;
    EXPECT_EQ(fs::file_size(file), 128 + GlyphAtlas::kCellCount * static_cast<size_t>(c.size + 12) * (c.size + 22) * 2)
        << c.what;
    EXPECT_EQ(ReadFileBytes(file)->at(0), c.size + 12) << c.what;
  }
}

// A loaded atlas is a view of the file: rebuilding it at the same size (the configuration
// screen's font change) writes into memory of its own, and the file rewritten under it
// changes neither.
TEST(FontSetFile, ALoadedAtlasRebuildsAndOutlivesTheFilesReplacement) {
  if (GothicFile().empty()) GTEST_SKIP() << "no Japanese Gothic face installed";
  testing::TempDir dir;
  const fs::path file = dir.path() / "_FONTSET.TAL";
  EXPECT_FALSE(GlyphAtlas().LoadOrBuild(dir.path(), TestFont(8)));
  const auto written = ReadFileBytes(file);
  ASSERT_TRUE(written);
  GlyphAtlas atlas;
  ASSERT_TRUE(atlas.Load(dir.path(), TestFont(8)));
  const int a_index = GlyphAtlas::Index(0x82A0);
  const auto plane = atlas.GlyphPlane(a_index);
  const std::vector<uint8_t> before(plane.begin(), plane.end());

  GlyphFont bold = TestFont(8);
  bold.bold = true;
  ASSERT_TRUE(atlas.Build(bold));
  const auto rebuilt = atlas.GlyphPlane(a_index);
  EXPECT_FALSE(std::equal(before.begin(), before.end(), rebuilt.begin()));
  EXPECT_EQ(*ReadFileBytes(file), *written);

  GlyphAtlas loaded;
  ASSERT_TRUE(loaded.Load(dir.path(), TestFont(8)));
  ASSERT_TRUE(atlas.Write(dir.path()));  // replaced by a rename while `loaded` maps the old one
  const auto kept = loaded.GlyphPlane(a_index);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), kept.begin()));
}

TEST(FontSetFile, AFolderThatRefusesTheFileKeepsTheAtlas) {
  if (GothicFile().empty()) GTEST_SKIP() << "no Japanese Gothic face installed";
  testing::TempDir dir;
  // A folder in the file's place: the rename cannot replace it.
  fs::create_directories(dir.path() / "_FONTSET.TAL" / "inside");
  // The second title folder does not exist, so there the file cannot even be created.
  for (const fs::path& title : {dir.path(), dir.path() / "missing"}) {
    GlyphAtlas atlas;
    EXPECT_FALSE(atlas.LoadOrBuild(title, TestFont(8)));
    // The atlas must be complete in memory although Write fails.
    EXPECT_TRUE(atlas.built());
    EXPECT_TRUE(HasInk(atlas.GlyphPlane(GlyphAtlas::Index(0x82A0))));
    EXPECT_FALSE(atlas.Write(title));
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
  // Nothing else may remain: no temporary file from the failed rename, and no folder made for the
  // missing title.
  EXPECT_EQ(left, std::vector<std::string>{"_FONTSET.TAL"});
  EXPECT_TRUE(fs::is_directory(dir.path() / "_FONTSET.TAL"));
}

// SIGTERM while the cells render (a big font takes seconds): the rendering ends within a few
// hundred glyphs, and the half-made atlas is not written, so the next start builds it anew.
TEST(FontSetFile, AQuitSignalEndsTheBuildAndWritesNothing) {
  if (GothicFile().empty()) GTEST_SKIP() << "no Japanese Gothic face installed";
  testing::TempDir dir;
  CatchQuitSignals();
  std::raise(SIGTERM);
  GlyphAtlas atlas;
  const bool loaded = atlas.LoadOrBuild(dir.path(), TestFont(8));
  const int signal = QuitSignal();
  ClearQuitSignal();
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  EXPECT_EQ(signal, SIGTERM);
  EXPECT_FALSE(loaded);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_TRUE(atlas.Build(TestFont(8)));  // with no signal noted, the build is whole
}

}  // namespace
}  // namespace tsu

namespace tsu {
namespace {

// Under the single-byte text switch the text routines place single-byte characters at the
// proportional face's shaped pens (a run's kerning included), double-byte ones a pitch
// apart, and centre by the shaped width.
TEST(GlyphAtlasShaping, TextRoutinesAdvanceSingleByteCharactersByTheFacesWidths) {
  const std::string file = FindFontFile("IPAPGothic:lang=ja");
  ASSERT_FALSE(file.empty());
  GlyphFont font = TestFont(12);
  font.face = FontFace{Sjis("IPA Pゴシック"), file, 0, {}};
  GlyphAtlas a;
  a.Build(font);
  a.SetSingleByteShaping(true);
  ASSERT_TRUE(a.FaceAdvances(20).proportional());
  std::vector<int64_t> run;
  a.FaceAdvances(20).Measure("iW", run);
  const int w_at = static_cast<int>((run[0] + 32) >> 6);
  const int kana_at = static_cast<int>((run[0] + run[1] + 32) >> 6);
  EXPECT_LT(w_at, 6) << "a narrow i";  // half the pitch would be 10
  const Pixel colour = 0xFFFFFFFFu;
  Image got(120, 40, true, 0), expected(120, 40, true, 0);
  a.DrawTextToImage("iW" + Sjis("あ") + "i", 5, 3, got, 20, colour);
  OrExpected(expected, a.GlyphImage('i'), 5, 3, colour);
  OrExpected(expected, a.GlyphImage('W'), 5 + w_at, 3, colour);
  OrExpected(expected, a.GlyphImage(0x82A0), 5 + kana_at, 3, colour);
  OrExpected(expected, a.GlyphImage('i'), 5 + kana_at + 20, 3, colour);
  EXPECT_EQ(got.pixels, expected.pixels);

  const int width = a.TextWidth("iW" + Sjis("あ"), 20);
  EXPECT_EQ(width, kana_at + 20);
  Image centred(100, 40, true, 0), centred_expected(100, 40, true, 0);
  a.DrawCenteredText("i[c F00]W" + Sjis("あ"), 2, centred, 20, colour);
  const int x = (100 - width) / 2;
  OrExpected(centred_expected, a.GlyphImage('i'), x, 2, colour);
  OrExpected(centred_expected, a.GlyphImage('W'), x + w_at, 2, 0xFFF00000u);
  OrExpected(centred_expected, a.GlyphImage(0x82A0), x + kana_at, 2, 0xFFF00000u);
  EXPECT_EQ(centred.pixels, centred_expected.pixels);

  // Switched off, the same atlas keeps its cells.
  a.SetSingleByteShaping(false);
  Image cells(120, 40, true, 0), cells_expected(120, 40, true, 0);
  a.DrawTextToImage("iW", 0, 0, cells, 20, colour);
  OrExpected(cells_expected, a.GlyphImage('i'), 0, 0, colour);
  OrExpected(cells_expected, a.GlyphImage('W'), 10, 0, colour);
  EXPECT_EQ(cells.pixels, cells_expected.pixels);
}

}  // namespace
}  // namespace tsu
