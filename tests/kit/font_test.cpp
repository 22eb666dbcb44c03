// The Japanese face list, the Windows face stand-ins and the message font's glyph bitmaps.
#include <gtest/gtest.h>

#include <numeric>

#include "base/sjis.h"
#include "kit/font/font_catalog.h"
#include "kit/font/outline_font.h"

namespace tsu {
namespace {

// Only the main name is converted to Shift-JIS; the other names are stored as given, which suits
// the ASCII ones used here.
FontFace Face(const char* name_utf8, const char* file, std::vector<std::string> other = {}) {
  return FontFace{Sjis(name_utf8), file, 0, std::move(other)};
}

// The list gives the Windows names that can be served first, then the installed Japanese faces in
// catalog order. The face whose name starts with "@" and the one without a Japanese name are left
// out.
TEST(FontCatalog, ListsJapaneseNamesAndTheWindowsFacesThatHaveAStandIn) {
  FontCatalog catalog({Face("IPAゴシック", "g.ttf", {"IPAGothic"}), Face("IPA明朝", "m.ttf", {"IPAMincho"}),
                       Face("@IPAゴシック", "v.ttf"), Face("DejaVu Sans", "d.ttf")});
  std::vector<std::string> names = catalog.Names();
  for (std::string& n : names) n = SjisToUtf8(n);
  EXPECT_EQ(names, (std::vector<std::string>{"ＭＳ 明朝", "ＭＳ Ｐ明朝", "ＭＳ ゴシック", "ＭＳ Ｐゴシック", "メイリオ",
                                             "IPAゴシック", "IPA明朝"}));
}

// Each Windows name goes to the closest installed style: the proportional gothic and メイリオ to
// ipagp.ttf, the fixed gothic to ipag.ttf. Both mincho names share ipam.ttf, the only mincho here.
// A face also answers to its other name, while 游明朝 gets nothing although a mincho is installed.
TEST(FontCatalog, ResolvesNamesToInstalledFaces) {
  FontCatalog catalog({Face("IPAゴシック", "ipag.ttf", {"IPAGothic"}),
                       Face("IPAPゴシック", "ipagp.ttf", {"IPAPGothic"}), Face("IPA明朝", "ipam.ttf", {"IPAMincho"})});
  struct Case {
    const char* name;
    const char* file;  // nullptr: nothing matches
  } cases[] = {
      {"ＭＳ 明朝", "ipam.ttf"},        {"ＭＳ Ｐ明朝", "ipam.ttf"}, {"ＭＳ ゴシック", "ipag.ttf"},
      {"ＭＳ Ｐゴシック", "ipagp.ttf"}, {"メイリオ", "ipagp.ttf"},   {"IPA明朝", "ipam.ttf"},
      {"IPAGothic", "ipag.ttf"},        {"游明朝", nullptr},         {"", nullptr},
  };
  for (const Case& c : cases) {
    const FontFace* face = catalog.Resolve(Sjis(c.name));
    if (!c.file) {
      EXPECT_EQ(face, nullptr) << c.name;
    } else {
      ASSERT_NE(face, nullptr) << c.name;
      EXPECT_EQ(face->file, c.file) << c.name;
    }
  }
  ASSERT_NE(catalog.Fallback(), nullptr);
  EXPECT_EQ(catalog.Fallback()->file, "ipag.ttf");
}

TEST(FontCatalog, AGothicFaceOfAnotherFamilyStandsInWhenNoKnownOneIsInstalled) {
  FontCatalog catalog({Face("さざなみゴシック", "sazanami-gothic.ttf")});
  ASSERT_NE(catalog.Resolve(Sjis("ＭＳ ゴシック")), nullptr);
  // A gothic face never stands in for a mincho name, even when it is the only face there is.
  EXPECT_EQ(catalog.Resolve(Sjis("ＭＳ 明朝")), nullptr);
  EXPECT_FALSE(catalog.Contains(Sjis("ＭＳ 明朝")));
  EXPECT_EQ(FontCatalog().Fallback(), nullptr);
}

// Reads the fonts of the machine it runs on and fails without the IPA faces, whereas the
// OutlineFontTest cases skip when no face resolves.
TEST(FontCatalog, TheInstalledIpaFacesAreListedByTheirJapaneseNames) {
  FontCatalog catalog = FontCatalog::Scan();
  ASSERT_FALSE(catalog.empty()) << "no Japanese face installed (fonts-ipafont-gothic)";
  EXPECT_TRUE(catalog.Contains(Sjis("IPAゴシック")));
  EXPECT_TRUE(catalog.Contains(Sjis("IPA明朝")));
  const FontFace* mincho = catalog.Resolve(Sjis("ＭＳ 明朝"));
  ASSERT_NE(mincho, nullptr);
  EXPECT_EQ(SjisToUtf8(mincho->name), "IPA明朝");
  const FontFace* gothic = catalog.Resolve(Sjis("ＭＳ ゴシック"));
  ASSERT_NE(gothic, nullptr);
  EXPECT_EQ(SjisToUtf8(gothic->name), "IPAゴシック");
}

class OutlineFontTest : public testing::Test {
 protected:
  void SetUp() override {
    catalog_ = FontCatalog::Scan();
    face_ = catalog_.Resolve(Sjis("ＭＳ ゴシック"));
    // A skip in SetUp keeps the test body from running, so the tests may dereference face_ without
    // checking it.
    if (!face_) GTEST_SKIP() << "no Japanese face installed";
  }
  FontCatalog catalog_;
  const FontFace* face_ = nullptr;
};

// Adds up the coverage levels, 0 to 64 per pixel, as a measure of how heavy a glyph is.
int Ink(const GlyphOutline& g) { return std::accumulate(g.levels.begin(), g.levels.end(), 0); }

TEST_F(OutlineFontTest, GlyphsComeAs65LevelBitmapsInTheirBlackBox) {
  OutlineFont font(*face_, 24, false);
  ASSERT_TRUE(font.available());
  const TextMetrics m = font.Metrics();
  EXPECT_GT(m.ascent, 12);
  EXPECT_EQ(m.height, m.ascent + m.descent);

  // Characters are passed as Shift-JIS codes, two-byte ones with the lead byte high.
  std::optional<GlyphOutline> kanji = font.Outline(0x8ABF);  // 漢
  ASSERT_TRUE(kanji);
  EXPECT_EQ(kanji->pitch % 4, 0);
  EXPECT_GE(kanji->pitch, kanji->black_box_width);
  // Rows are padded to a multiple of 4 bytes, so the buffer is sized by the pitch and not by the
  // box width.
  EXPECT_EQ(kanji->levels.size(), static_cast<size_t>(kanji->pitch * kanji->black_box_height));
  EXPECT_GT(kanji->black_box_width, 16);
  EXPECT_LE(kanji->black_box_height, 24);
  EXPECT_GT(kanji->origin_y, 12);  // the box's top lies well above the baseline
  EXPECT_LE(kanji->origin_y, m.ascent);
  EXPECT_EQ(*std::max_element(kanji->levels.begin(), kanji->levels.end()), 64);

  std::optional<GlyphOutline> space = font.Outline(0x8140);  // the full-width blank
  ASSERT_TRUE(space);
  // A blank has an empty box yet still an advance, so it moves the text on without drawing.
  EXPECT_EQ(space->black_box_width * space->black_box_height, 0);
  EXPECT_GT(space->advance, 20);
  EXPECT_FALSE(font.Outline(0x85A0));  // a code CP932 leaves empty
}

TEST_F(OutlineFontTest, BoldThickensTheStrokes) {
  OutlineFont plain(*face_, 24, false), bold(*face_, 24, true);
  // Bold must carry over a tenth more ink: for a plain sum of 5000, more than 5500.
  EXPECT_GT(Ink(*bold.Outline(0x82A0)), Ink(*plain.Outline(0x82A0)) * 11 / 10);  // あ
}

TEST_F(OutlineFontTest, ThePlainPathDrawsWhiteOnBlackAndKeepsAlpha) {
  OutlineFont font(*face_, 24, false);
  render::Image target(8, 40, true, 0x7F000000u);  // narrower than the glyph: cut at the edge
  ASSERT_TRUE(font.DrawCharacter('W', target, 0, 4));
  bool inked = false;
  // Each pixel must keep the alpha 0x7F it was filled with and have equal red, green and blue. At
  // least one must reach full white, or the glyph was not really drawn.
  for (render::Pixel p : target.pixels) {
    EXPECT_EQ(p >> 24, 0x7Fu);
    EXPECT_TRUE((p & 0xFF) == ((p >> 8) & 0xFF) && (p & 0xFF) == ((p >> 16) & 0xFF));
    inked |= (p & 0xFF) == 0xFF;
  }
  EXPECT_TRUE(inked);
  EXPECT_TRUE(font.DrawCharacter('W', target, -30, -30));  // wholly outside: nothing written, no fault
}

TEST(OutlineFont, SizesScaleByTheDisplaysDpi) {
  // The size shrinks as the DPI grows, by 96 / dpi with the fraction dropped: 24 * 96 / 120 = 19.2
  // gives 19. A DPI of 0 leaves the size unchanged.
  EXPECT_EQ(ScaledFontSize(24, 96), 24);
  EXPECT_EQ(ScaledFontSize(24, 120), 19);
  EXPECT_EQ(ScaledFontSize(24, 144), 16);
  EXPECT_EQ(ScaledFontSize(24, 0), 24);
}

}  // namespace
}  // namespace tsu
