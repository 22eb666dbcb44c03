// A Unicode title's text: UTF-8 laid out by the Unicode line-breaking rules, glyphs from the
// glyph cache with fontconfig's fallback faces, and ill-formed bytes drawn as U+FFFD.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "engine/core/values.h"
#include "engine/script/variables.h"
#include "engine/text/glyph_atlas.h"
#include "engine/text/glyph_cache.h"
#include "engine/text/line_break.h"
#include "engine/text/message_page.h"
#include "kit/font/font_catalog.h"
#include "kit/font/kit_font.h"
#include "kit/font/unicode_font.h"
#include "support/script_title.h"

namespace tsu::testing {
namespace {

constexpr int kPitch = 24, kLineHeight = 30, kFontSize = 24;

using NoWindow = QuietPageHost;

GlyphFont MessageFont() {
  GlyphFont font;
  FontCatalog catalog = FontCatalog::Scan();
  if (const FontFace* face = catalog.Fallback()) font.face = *face;
  font.size = kFontSize;
  return font;
}

// The sources are compiled as a Unicode title's: UTF-8 kept.
struct Utf8Sources {
  ScopedUtf8Text encoding{true};
};

// A booted Unicode title and a page over a glyph cache.
struct UnicodeRun : Utf8Sources, ScriptRun {
  GlyphAtlas atlas;
  NoWindow host;
  MessagePage page{atlas, host};

  explicit UnicodeRun(int chars_per_line)
      : ScriptRun({{"_start", ":IDLE\n@GAME\n@GO IDLE\n"}}, ConfigPatches{{"unicode_text", 1}}) {
    EXPECT_TRUE(Boot());
    EXPECT_TRUE(Utf8Text());
    atlas.UseUnicodeGlyphs(MessageFont());
    Variables& v = engine->vars();
    v.S(SystemValue::kCharsPerLine) = chars_per_line;
    v.S(SystemValue::kCharPitch) = kPitch;
    v.S(SystemValue::kLineHeight) = kLineHeight;
    v.S(SystemValue::kLinesPerPage) = 8;
    v.G(GlobalValue::kTextSpeed) = 255;
    engine->config().message_font_size = kFontSize;
  }

  // The rows as laid out, UTF-8: a blank wherever a cell is left empty between glyphs.
  std::vector<std::string> Rows(const std::string& line) {
    page.RenderTextLines(*engine, {line}, 0xFFFFFF);
    std::vector<std::string> rows;
    std::vector<int> next_cell;
    for (const MessageItem& item : page.items()) {
      if (item.kind != 0 || item.size != 0) continue;
      const auto row = static_cast<size_t>((item.position.y - 12) / kLineHeight);
      const int cell = item.position.x * 2 / kPitch;
      if (rows.size() <= row) rows.resize(row + 1), next_cell.resize(row + 1, 0);
      if (cell > next_cell[row]) rows[row] += ' ';
      rows[row] += EncodeUtf8(item.code_point);
      next_cell[row] = cell + CharacterCells(item.code_point);
    }
    return rows;
  }
};

// Rows of ten cells: Korean keeps its words (and a Latin word inside it) whole as Latin
// does; Chinese and Japanese break between characters, a closing mark never starting a row
// (the character before it goes down with it).
TEST(UnicodeText, RowsBreakByTheUnicodeRules) {
  struct Case {
    const char* text;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"안녕하세요 Tsumugi 씨", {"안녕하세요", "Tsumugi 씨"}},
      {"나는 Tsumugi를 좋아해", {"나는", "Tsumugi를", "좋아해"}},
      {"我们今天去公园。你呢？", {"我们今天去", "公园。你", "呢？"}},
      {"我们今天去。好", {"我们今天", "去。好"}},
      {"あいうえおか", {"あいうえお", "か"}},
      {"そうです、「はい」。", {"そうです、", "「はい」。"}},
      {"はい、そうですね。", {"はい、そう", "ですね。"}},
  };
  UnicodeRun run(5);
  for (const Case& c : cases) {
    const std::vector<std::string> rows = run.Rows(c.text);
    EXPECT_EQ(rows, c.rows) << c.text;
    for (const std::string& row : rows) {
      for (const char* closing : {"。", "？", "」", "、"}) EXPECT_FALSE(row.starts_with(closing)) << c.text;
    }
  }
}

// A face without Hangul (DejaVu Sans) draws it from another installed face through
// fontconfig; kept to the one face, it has no glyph.
TEST(UnicodeText, AFaceWithoutHangulFallsBack) {
  const std::string dejavu = FindFontFile("DejaVu Sans");
  ASSERT_FALSE(dejavu.empty()) << "fonts-dejavu-core is not installed";
  const FontFace face{"DejaVu Sans", dejavu, 0, {}};
  UnicodeFont alone(face, kFontSize, false, false);
  ASSERT_TRUE(alone.available());
  EXPECT_TRUE(alone.Outline(U'A').has_value());
  EXPECT_FALSE(alone.Outline(U'한').has_value()) << "DejaVu Sans has Hangul after all";

  UnicodeFont font(face, kFontSize, false);
  EXPECT_EQ(font.FaceFileFor(U'A'), dejavu);
  const std::string hangul = font.FaceFileFor(U'한');
  EXPECT_FALSE(hangul.empty()) << "no installed face has Hangul (scripts/setup-deps installs fonts-noto-cjk)";
  EXPECT_NE(hangul, dejavu);
  EXPECT_TRUE(font.Outline(U'한').has_value());

  GlyphFont glyphs;
  glyphs.face = face;
  glyphs.size = kFontSize;
  GlyphCache cache(glyphs);
  EXPECT_FALSE(cache.InkedArea(U'한').empty());
  EXPECT_FALSE(cache.InkedArea(U'Ж').empty());
  EXPECT_FALSE(cache.InkedArea(U'语').empty());
  EXPECT_TRUE(cache.InkedArea(U' ').empty());
}

// Ill-formed bytes (a stray continuation, a cut sequence, an overlong form, a lone lead at
// the end) are each one U+FFFD, drawn; the tags and characters around them stay.
TEST(UnicodeText, IllFormedBytesDrawTheReplacementCharacter) {
  UnicodeRun run(20);
  run.page.RenderTextLines(*run.engine,
                           {"a\x80"
                            "b\xE3\x81[C F00]c\xC0\xAF"
                            "d\xF0"},
                           0xFFFFFF);
  std::u32string drawn;
  for (const MessageItem& item : run.page.items()) {
    if (item.kind != 0) continue;
    drawn += item.code_point;
    if (item.code_point == kReplacementCharacter) {
      EXPECT_NE(item.graph, kNoHandle) << "U+FFFD is drawn";
    }
  }
  EXPECT_EQ(drawn, U"a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFDd\uFFFD");
}

// A Unicode title plays its UTF-8 lines: the text hook gets them as written.
TEST(UnicodeText, ATitleShowsItsLinesAsUtf8) {
  struct Title : Utf8Sources, ScriptRun {
    Title()
        : ScriptRun({{"_start", "@GAME\n안녕, Tsumugi.\n我们今天去公园。\n"}}, ConfigPatches{{"unicode_text", 1}}) {}
  } title;
  ASSERT_TRUE(title.Boot());
  for (int i = 0; i < 4; ++i) {
    title.Frames(10);
    title.Click();
  }
  ASSERT_GE(title.messages.size(), 2u);
  EXPECT_EQ(title.messages[0], "안녕, Tsumugi.");
  EXPECT_EQ(title.messages[1], "我们今天去公园。");
}

}  // namespace
}  // namespace tsu::testing
