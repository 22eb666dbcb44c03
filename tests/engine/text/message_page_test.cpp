// The message page on a booted headless engine: layout and line breaking, tags and their
// actions, reveal timing, drawing, the page limits and the backlog records.
#include "engine/text/message_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/values.h"
#include "engine/graphics/graphics.h"
#include "engine/script/interpreter_story.h"
#include "engine/script/variables.h"
#include "engine/text/glyph_atlas.h"
#include "kit/font/font_catalog.h"
#include "kit/render/draw.h"
#include "support/script_title.h"

namespace tsu::testing {
namespace {

using Patches = testing::ConfigPatches;
constexpr Point kOrigin{100, 80};  // where the text area is on the screen
// The pitch is the width of one full-width character, so a line holds 5 × 2 = 10 half-width cells
// of 12 pixels. The font size goes to both the shared atlas and the engine configuration, and the
// two have to agree for the expected cell sizes to hold.
constexpr int kCharsPerLine = 5, kPitch = 24, kLineHeight = 30, kFontSize = 24;

// Stands in for the window around the page and records what the page asks of it. The sound,
// effects and battle stubs below write into the same calls list, so one comparison checks the
// order across all of them.
struct Host : PageHost {
  // Starts false, so the first message finds no window and the page asks for one. OpenWindowAtOnce
  // then sets it, which is why later messages add no second "open".
  bool shown = false;
  std::vector<std::string> calls;
  std::vector<int> waits;
  bool WindowShown(EngineContext&) override { return shown; }
  void OpenWindowAtOnce(EngineContext&) override {
    shown = true;
    calls.push_back("open");
  }
  void ShowName(EngineContext&, const std::string& name) override { calls.push_back("name " + SjisToUtf8(name)); }
  void HideNameBox(EngineContext&) override { calls.push_back("hide name"); }
  void HideKeptNameBox(EngineContext&) override { calls.push_back("hide kept name"); }
  // Kept apart from calls, so tests that compare the whole call list need not account for the
  // waits.
  void SetAutoWait(EngineContext&, int bytes) override { waits.push_back(bytes); }
  void PageClosed(EngineContext&) override { calls.push_back("closed"); }
};

// Holds a reference to the Host's call list rather than a list of its own, so the host has to
// exist before this stub is made and for as long as it records.
struct Sound : SoundRole {
  std::vector<std::string>& calls;
  // Tests switch this to keep a [U CV] hold waiting or to let it go.
  bool voice = false;
  explicit Sound(std::vector<std::string>& c) : calls(c) {}
  bool VoicePlaying(EngineContext&) override { return voice; }
  void PlayVoice(EngineContext&, const std::string& name) override { calls.push_back("voice " + name); }
  void PlayTextSound(EngineContext&, const std::string& name) override { calls.push_back("effect " + name); }
  void StopEffects(EngineContext&) override { calls.push_back("stop effects"); }
};

struct Effects : EffectsRole {
  std::vector<std::string>& calls;
  // While true, the item of a [MANP] tag keeps holding the text after it.
  bool manga = false;
  explicit Effects(std::vector<std::string>& c) : calls(c) {}
  void StartMangaSymbol(EngineContext&, const std::string& name, int n) override {
    calls.push_back("manga " + name + " " + std::to_string(n));
  }
  bool BlockingMangaRunning(EngineContext&) override { return manga; }
};

struct Battle : BattleRole {
  std::vector<std::string>& calls;
  explicit Battle(std::vector<std::string>& c) : calls(c) {}
  void ApplyDamage(EngineContext&, int a, int b) override {
    calls.push_back("damage " + std::to_string(a) + " " + std::to_string(b));
  }
};

// One atlas for every test: rendering all its cells takes a while.
GlyphAtlas& SharedAtlas() {
  // A function-local static runs the lambda on the first call only. Each PageRun shares the
  // result, so a test must not rebuild or alter the atlas.
  static const std::unique_ptr<GlyphAtlas> atlas = [] {
    auto a = std::make_unique<GlyphAtlas>();
    GlyphFont font;
    FontCatalog catalog = FontCatalog::Scan();
    // The face is copied into the font because the catalog is local to the lambda. With no
    // fallback face the font keeps its default one.
    if (const FontFace* face = catalog.Fallback()) font.face = *face;
    font.size = kFontSize;
    a->Build(font);
    return a;
  }();
  return *atlas;
}

// A booted title with a page in a window 5 full-width characters wide.
struct PageRun : ScriptRun {
  Host host;
  // Members are built in declaration order, and the page is constructed with host, so host must
  // stay declared above it.
  MessagePage page{SharedAtlas(), host};
  // Borrowed pointers: the constructor moves ownership of both stubs to the engine's roles and
  // keeps these only so that tests can flip their flags.
  Sound* sound = nullptr;
  Effects* effects = nullptr;

  // The script only loops on its own label and carries no text, so what the page holds comes from
  // the test's own calls. The patches reach the configuration before the title boots.
  explicit PageRun(const Patches& patches = {}) : ScriptRun({{"_start", ":IDLE\n@GAME\n@GO IDLE\n"}}, patches) {
    EXPECT_TRUE(Boot());
    auto s = std::make_unique<Sound>(host.calls);
    // Taken before the move below, which leaves the unique_ptr empty.
    sound = s.get();
    auto f = std::make_unique<Effects>(host.calls);
    effects = f.get();
    engine->roles().Install(std::move(s));
    engine->roles().Install(std::move(f));
    engine->roles().Install(std::make_unique<Battle>(host.calls));
    Variables& v = engine->vars();
    v.S(SystemValue::kCharsPerLine) = kCharsPerLine;
    v.S(SystemValue::kCharPitch) = kPitch;
    v.S(SystemValue::kLineHeight) = kLineHeight;
    v.S(SystemValue::kLinesPerPage) = 4;
    // The backlog takes a page only with this value set; BacklogIsFedOnlyInTheStoryWithText clears
    // it to show that.
    v.S(SystemValue::kGameContext) = 1;
    // Tests that measure the reveal lower this to 127 or another speed before they add text.
    v.G(GlobalValue::kTextSpeed) = 255;
    engine->config().message_font_size = kFontSize;
  }
  // Converts to Shift_JIS, the encoding the page works in, so byte counts in the expectations are
  // two for each full-width character.
  void Say(const std::string& utf8, uint32_t colour = 0xFFFFFF) { page.BeginMessage(*engine, Sjis(utf8), colour); }
  // One DrawMessageItems call is one frame: it advances the reveal counters and runs pending
  // actions as well as drawing, so the frame count matters even where no pixel is looked at.
  void Draw(int frames = 1) {
    for (int i = 0; i < frames; ++i) page.DrawMessageItems(*engine, kOrigin, 255);
  }
  std::vector<Point> GlyphPositions() const {
    std::vector<Point> at;
    for (const MessageItem& item : page.items()) {
      // Kind 1 marks tags. Ruby and enlarged characters carry their own size, while a normal glyph
      // has size 0, so only normal characters are collected.
      if (item.kind == 0 && item.size == 0) at.push_back(item.position);
    }
    return at;
  }
};

// Columns count half-width cells, so full-width characters stand at even columns. Cell(2, 1) is x
// = 2 × 24 / 2 = 24 and y = 30 + 12 = 42; the 12 is the offset of the first row.
Point Cell(int column, int line) { return {column * kPitch / 2, line * kLineHeight + 12}; }

TEST(MessagePage, LineBreakingKeepsClosingMarksOffTheLineStart) {
  struct Case {
    const char* name;
    const char* text;
    bool indent;
    std::vector<Point> cells;
  };
  // A closing mark may hang at column 10 only when nothing follows it; with か after it, お moves
  // down too and the first row ends at column 6. Indented rows start at column 2 and so hold four
  // characters, but a leading bracket takes the margin and its row holds five. The control code's
  // literal is split because \x01b would be read as a single hex escape.
  const Case cases[] = {
      {"wraps at the margin",
       "あいうえおか",
       false,
       {Cell(0, 0), Cell(2, 0), Cell(4, 0), Cell(6, 0), Cell(8, 0), Cell(0, 1)}},
      {"the last cell's character goes down with the closing mark after it",
       "あいうえお。か",
       false,
       {Cell(0, 0), Cell(2, 0), Cell(4, 0), Cell(6, 0), Cell(0, 1), Cell(2, 1), Cell(4, 1)}},
      {"a closing mark that ends the line stands past the margin",
       "あいうえお。",
       false,
       {Cell(0, 0), Cell(2, 0), Cell(4, 0), Cell(6, 0), Cell(8, 0), Cell(10, 0)}},
      {"half-width characters take one cell", "ab\\nc", false, {Cell(0, 0), Cell(1, 0), Cell(0, 1)}},
      {"indented dialogue: a bracket starts at the margin",
       "「あいうえおか",
       true,
       {Cell(0, 0), Cell(2, 0), Cell(4, 0), Cell(6, 0), Cell(8, 0), Cell(2, 1), Cell(4, 1)}},
      {"indented dialogue: other characters start indented",
       "あいうえおか",
       true,
       {Cell(2, 0), Cell(4, 0), Cell(6, 0), Cell(8, 0), Cell(2, 1), Cell(4, 1)}},
      {"control codes take their cells without an item",
       "a\x01"
       "b",
       false,
       {Cell(0, 0), Cell(2, 0)}},
  };
  for (const Case& c : cases) {
    // The indent is a configuration switch, so each case boots a title of its own.
    PageRun run(Patches{{"message_text_switch", c.indent ? 1 : 0}});
    run.Say(c.text);
    EXPECT_EQ(run.GlyphPositions(), c.cells) << c.name;
  }
}

// The rows of normal-size glyphs as laid out: each glyph's character at its cell, blanks
// between, trailing blanks dropped.
std::vector<std::string> Rows(const PageRun& run) {
  std::vector<std::string> rows;
  for (const MessageItem& item : run.page.items()) {
    if (item.kind != 0 || item.size != 0) continue;
    // The inverse of Cell: y = 42 gives (42 - 12) / 30 = row 1, and x = 24 gives 24 × 2 / 24 =
    // column 2.
    const auto row = static_cast<size_t>((item.position.y - 12) / kLineHeight);
    const auto column = static_cast<size_t>(item.position.x * 2 / kPitch);
    if (rows.size() <= row) rows.resize(row + 1);
    // Filling with blanks up to the glyph's column makes gaps in the layout appear as blanks,
    // whether or not a blank made an item.
    if (rows[row].size() <= column) rows[row].resize(column + 1, ' ');
    // Keeps only the low byte, so the rows can be read for single-byte text alone; double-byte
    // lines are compared through GlyphPositions.
    rows[row][column] = static_cast<char>(item.character);
  }
  // For a row with no other character find_last_not_of gives npos, and npos + 1 wraps to 0, so the
  // whole row is erased.
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  return rows;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
    // The last word has no blank after it: find gives npos, which min turns into the end of the
    // text. Starting each round with find_first_not_of means that runs of blanks yield no empty
    // words.
    const size_t end = std::min(text.find(' ', at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// English lines of 20 to 200 characters against windows of two widths: with the single-byte
// text switch no word that fits on a row is cut, and each row takes every word that fits;
// without it the rows are the typewriter cut of today, every row full to the margin.
TEST(MessagePage, SingleByteTextWrapsWordsAtBlanks) {
  const std::string passage =
      "The quartermaster counted the supplies twice before he let anyone near the wagons, and "
      "even then he watched the road with the patience of a man who had been robbed before. "
      "Sylvie laughed at him from the box seat, swinging her boots over the side as the mules "
      "leaned into the long climb toward the pass.";
  for (int on : {0, 1}) {
    PageRun run(Patches{{"single_byte_text", on}});
    for (int chars_per_line : {13, 20}) {
      // A full-width character spans two cells, so 13 characters leave 26 cells for single-byte
      // text.
      const size_t cells = 2 * static_cast<size_t>(chars_per_line);
      run.engine->vars().S(SystemValue::kCharsPerLine) = chars_per_line;
      for (size_t length : {20, 45, 80, 120, 160, 200}) {
        // Cuts at the last blank at or before the length, so a line ends with a whole word and no
        // blank. Length 20 finds the blank at index 17 and gives "The quartermaster".
        const std::string line = passage.substr(0, passage.rfind(' ', length));
        const std::string where = std::to_string(chars_per_line) + " wide, " + std::to_string(line.size()) + " long";
        run.page.RenderTextLines(*run.engine, {line}, 0xFFFFFF);
        const std::vector<std::string> rows = Rows(run);
        if (on == 0) {
          std::vector<std::string> cut;
          // The expected rows are plain slices of the line. Their trailing blanks are dropped
          // because Rows drops them too, while a blank at the start of a slice stays in both.
          for (size_t at = 0; at < line.size(); at += cells) {
            std::string row = line.substr(at, cells);
            row.erase(row.find_last_not_of(' ') + 1);
            cut.push_back(row);
          }
          EXPECT_EQ(rows, cut) << where;
          continue;
        }
        std::vector<std::string> words;
        for (size_t r = 0; r < rows.size(); ++r) {
          EXPECT_LE(rows[r].size(), cells) << where << ", row " << r;
          EXPECT_NE(rows[r].front(), ' ') << where << ", row " << r;
          for (std::string& w : Words(rows[r])) words.push_back(std::move(w));
          if (r + 1 < rows.size()) {
            // The next row's first word, with a blank before it, must not have fitted here. With
            // 26 cells "The quartermaster counted" takes 25, and 25 + 1 + 3 for "the" is 29. The
            // passage has no hyphens, so blanks are the only places to break.
            EXPECT_GT(rows[r].size() + 1 + Words(rows[r + 1]).front().size(), cells) << where << ", row " << r;
          }
        }
        // Comparing the words of all the rows with those of the line shows that none was cut, lost
        // or moved.
        EXPECT_EQ(words, Words(line)) << where;
      }
    }
  }
}

// Rows of ten cells: a row may end after a hyphen; a word longer than a row is cut at the
// margin; the blank at the margin does not start the next row; tags inside a word count
// nothing; double-byte text keeps its rules.
TEST(MessagePage, SingleByteTextBreaksAfterHyphensAndInsideOverlongWords) {
  struct Case {
    const char* text;
    std::vector<std::string> rows;
  };
  // "go well-known" needs 13 cells, but "go well-" takes 8 and may end the row. The overlong word
  // starts in the 6 cells left after "see " instead of on a new row. "efg" alone would fit behind
  // "abcd", but the word goes on past the tag and 4 + 1 + 6 = 11 cells is too many. The line break
  // ends a word, so "ab" is measured without "cdef" and stays on the first row.
  const Case cases[] = {
      {"go well-known", {"go well-", "known"}},  {"see https://example.com/a", {"see https:", "//example.", "com/a"}},
      {"abcdefghij klm", {"abcdefghij", "klm"}}, {"abcd efg[C F00]hij", {"abcd", "efghij"}},
      {"xyzw ab\\ncdef", {"xyzw ab", "cdef"}},
  };
  PageRun off;
  PageRun on(Patches{{"single_byte_text", 1}});
  for (const Case& c : cases) {
    on.page.RenderTextLines(*on.engine, {c.text}, 0xFFFFFF);
    EXPECT_EQ(Rows(on), c.rows) << c.text;
  }
  // The run without the switch supplies the expected positions here, so this checks that the
  // switch leaves double-byte layout alone, not what that layout is.
  for (const char* japanese : {"あいうえおか", "あいうえお。か", "あいうえ「お"}) {
    off.page.RenderTextLines(*off.engine, {Sjis(japanese)}, 0xFFFFFF);
    on.page.RenderTextLines(*on.engine, {Sjis(japanese)}, 0xFFFFFF);
    EXPECT_EQ(on.GlyphPositions(), off.GlyphPositions()) << japanese;
  }
}

TEST(MessagePage, LinesFollowOnAndPlaceTheClickIcon) {
  PageRun run;
  run.Say("あい");
  run.Say("う");
  EXPECT_EQ(run.GlyphPositions(), (std::vector<Point>{Cell(0, 0), Cell(2, 0), Cell(0, 1)}));
  // The icon goes to the row after the last one written: two rows are in use, so y = 2 × 30 + 12 =
  // 72.
  EXPECT_EQ(run.engine->vars().S(SystemValue::kClickIconY), 2 * kLineHeight + 12);
  EXPECT_EQ(run.host.waits, (std::vector<int>{4, 2}));  // each line's bytes
  EXPECT_EQ(run.page.lines(), (std::vector<std::string>{Sjis("あい"), Sjis("う")}));
  // The kept name box is hidden before the window is opened, so this call comes ahead of "open".
  EXPECT_EQ(run.host.calls.front(), "hide kept name");
  EXPECT_TRUE(run.host.shown);
}

// In this mode the byte counts of the lines are added up instead of being handed to the host: 4
// for the two kana and 3 for "abc". Taking the sum also clears it, hence the 0 on the second call.
TEST(MessagePage, AccumulatedWaitsGoToTheNextClick) {
  PageRun run(Patches{{"text_wait_mode", 1}});
  run.Say("あい");
  run.Say("abc");
  EXPECT_TRUE(run.host.waits.empty());
  EXPECT_EQ(run.page.TakeAccumulatedWait(), 7);
  EXPECT_EQ(run.page.TakeAccumulatedWait(), 0);
}

TEST(MessagePage, TagsBecomeActionsAndLayoutChanges) {
  PageRun run;
  run.Say(
      "[CV v1][SE s1][BG b1,3][FACE f1,2][SPR e1,1,0][MANP m1,2][NAME "
      "n1][DAM 1,2][FLASH 3,4][SHAKE 5,6]"
      "[U][U CV][U SE][SEOFF][P][=][W 50][FOO 1][U XX]");
  // One entry for each of the first ten tags, in reading order; the kind numbers do not follow
  // that order. Names come out in upper case and a missing number is 0.
  const std::vector<PageAction> table = {{2, "V1", 0, 0}, {3, "S1", 0, 0}, {5, "B1", 3, 0}, {4, "F1", 2, 0},
                                         {1, "E1", 1, 0}, {9, "M1", 2, 0}, {8, "N1", 0, 0}, {200, "", 1, 2},
                                         {6, "", 3, 4},   {7, "", 5, 6}};
  ASSERT_EQ(run.page.action_count(), static_cast<int>(table.size()));
  for (size_t i = 0; i < table.size(); ++i) {
    // Actions are numbered from 1, which leaves the table index one behind.
    const PageAction& a = run.page.action(static_cast<int>(i) + 1);
    EXPECT_EQ(a.kind, table[i].kind) << i;
    EXPECT_EQ(a.name, table[i].name) << i;
    EXPECT_EQ(a.a, table[i].a) << i;
    EXPECT_EQ(a.b, table[i].b) << i;
  }
  std::vector<int> codes;
  for (const MessageItem& item : run.page.items()) {
    EXPECT_EQ(item.kind, 1);
    codes.push_back(item.code);
  }
  // Codes 1 to 10 are the actions' numbers in the table. The seven tags from [U] to [W 50] need no
  // table entry and carry fixed codes from 100 up. [FOO 1] and [U XX] are not known tags and leave
  // no item, so [W 50] is the last one.
  EXPECT_EQ(codes, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100, 101, 102, 103, 104, 105, 106}));
  EXPECT_EQ(run.page.items().back().counter, 50);
}

TEST(MessagePage, ColourSizeAndStyleTagsApplyToTheFollowingCharacters) {
  PageRun run;
  run.Say("a[C F0Z]b[E 3]c[F 2]d[F 9]e[abc", 0x102030);
  const auto& items = run.page.items();
  ASSERT_EQ(items.size(),
            7u);  // the unclosed "[" takes "a" with it and leaves "bc"
  EXPECT_EQ(items[0].colour, 0x102030u);
  // Each digit of the tag gives the high half of a channel: F is F0 and 0 is 00. The Z is not a
  // hex digit and comes out as FF.
  EXPECT_EQ(items[1].colour, 0xF000FFu);
  EXPECT_EQ(items[2].style, 3);
  EXPECT_EQ(items[3].size, kFontSize * 2);
  // A character of double size is raised by 24 × 3 / 2 = 36 pixels, so on the first row it stands
  // at 12 - 36 = -24.
  EXPECT_EQ(items[3].position, (Point{Cell(3, 0).x, Cell(3, 0).y - kFontSize * 3 / 2}));
  EXPECT_EQ(items[4].size, 0);                       // a mode outside 0-3 is the normal size
  EXPECT_EQ(items[4].position, Cell(3 + 1 + 2, 0));  // "d" took 1 + 2 cells
  EXPECT_EQ(items[5].character, 'b');
  EXPECT_EQ(items[6].character, 'c');
}

TEST(MessagePage, RubyStandsAboveWithoutMovingTheColumn) {
  PageRun run;
  run.Say("あ[~か な]い", 0x00FF00);
  const auto& items = run.page.items();
  ASSERT_EQ(items.size(), 4u);  // あ, か, な, い: the blank makes no item
  // The ruby's line is 7 pixels above its row: 0 - 7 + 12 = 5.
  const int ruby_y = 0 * kLineHeight - 7 + 12;
  EXPECT_EQ(items[1].position, (Point{Cell(2, 0).x + 0, ruby_y}));
  // Ruby advances 5 pixels a byte. か fills bytes 0 and 1 and the blank byte 2, so な starts 3 × 5 =
  // 15 pixels in, although the blank itself makes no item.
  EXPECT_EQ(items[2].position, (Point{Cell(2, 0).x + 3 * 5, ruby_y}));  // byte 4 of the ruby
  EXPECT_EQ(items[1].size, 10 * 4 / 5);
  EXPECT_EQ(items[1].colour, 0x00FF00u);
  // The ruby starts at the column of the character after the tag and leaves that column as it was,
  // so い stands right under か.
  EXPECT_EQ(items[3].position, Cell(2, 0));
}

TEST(MessagePage, RevealFollowsTheTextSpeed) {
  PageRun run;
  // Set before EndMessagePage, because the starting value of the accumulator depends on the speed
  // at that moment.
  run.engine->vars().G(GlobalValue::kTextSpeed) = 127;
  run.page.EndMessagePage(*run.engine);  // the accumulator starts at 255 for this speed
  run.Say("あい[S 255]うえ");
  const auto& items = run.page.items();
  ASSERT_EQ(items.size(), 4u);
  // At speed 127 these are 128 / 3 + 2 = 44 and 31 + 8 = 39. The first character starts at 255 +
  // 44 = 299 and the second at 343, so later characters finish later.
  const int grow = (255 - 127) / 3 + 2, step = 127 / 4 + 8;
  EXPECT_EQ(items[0].counter, 255 + grow);
  EXPECT_EQ(items[1].counter, 255 + 2 * grow);
  EXPECT_EQ(items[2].counter,
            255 + 2 * grow);  // [S 255]: the accumulator stands still
  EXPECT_EQ(items[0].step, step);
  EXPECT_EQ(items[2].step, 255);
  run.Draw();
  EXPECT_EQ(items[0].counter, 255 + grow - step);
  EXPECT_TRUE(run.page.IsTextAppearing());
  // Leaves ample room: the longest countdown, 343 in steps of 39, is over after nine frames.
  run.Draw(20);
  for (const MessageItem& item : items) EXPECT_EQ(item.counter, 0);
  EXPECT_FALSE(run.page.IsTextAppearing());
}

// [S 255] gives the characters after it a step of 255 and stops the accumulator from growing, so a
// single frame takes each counter to zero even though the speed is 127.
TEST(MessagePage, InstantSpeedShowsThePageInOneFrame) {
  PageRun run;
  run.page.EndMessagePage(*run.engine);
  run.engine->vars().G(GlobalValue::kTextSpeed) = 127;
  run.Say("[S 255]あいう");
  run.Draw();
  for (const MessageItem& item : run.page.items()) EXPECT_EQ(item.counter, 0);
}

TEST(MessagePage, WaitTagHoldsAboutOneFramePerSixteenMilliseconds) {
  PageRun run;
  run.Say("あ[W 1000]い");
  ASSERT_EQ(run.page.items().size(), 3u);
  int frames = 0;
  // The limit keeps the loop from running for ever if the wait does not end; the exact count is
  // checked after it.
  while (run.page.IsTextAppearing() && frames < 1000) {
    run.Draw();
    ++frames;
  }
  EXPECT_EQ(frames, 64);  // "あ" and the wait's start, 62 more for the wait, then "い"
}

TEST(MessagePage, ActionsRunInReadingOrderAndHold) {
  PageRun run;
  run.sound->voice = true;
  // Each tag that is kept has an item of its own, so [U CV] is item 3 and [MANP] item 6 in the
  // checks below.
  run.Say("[NAME 名前]あ[CV v1][U CV]い[SEOFF][MANP m,2]う");
  run.Draw(10);
  EXPECT_EQ(run.host.calls, (std::vector<std::string>{"hide kept name", "open", "name 名前", "voice V1"}));
  EXPECT_EQ(run.page.items()[3].counter, 1);  // [U CV] holds while the voice plays
  run.sound->voice = false;
  run.effects->manga = true;
  run.Draw(10);
  EXPECT_EQ(run.page.items()[3].counter, 0);
  EXPECT_EQ(run.host.calls.back(), "manga M 2");
  // Once its action has run, the tag's own item turns into a hold, so no separate item is needed
  // to keep う back.
  EXPECT_EQ(run.page.items()[6].code, page_action::kHoldManga);
  EXPECT_EQ(run.page.items()[6].counter, 1);  // holds while the effect holds the script
  EXPECT_TRUE(run.page.IsTextAppearing());
  run.effects->manga = false;
  run.Draw(3);
  EXPECT_EQ(run.page.items()[6].counter, 0);
  EXPECT_FALSE(run.page.IsTextAppearing());
}

TEST(MessagePage, LatchWaitsForAClick) {
  PageRun run;
  run.Say("あ[=]い");
  run.Draw(10);
  EXPECT_EQ(run.page.latch(), 1);
  // The latch keeps its item's counter at 1, and with it the text counts as still appearing until
  // ReleaseLatch, however many frames are drawn.
  EXPECT_EQ(run.page.items()[1].counter, 1);
  EXPECT_TRUE(run.page.IsTextAppearing());
  run.page.ReleaseLatch();
  run.Draw(3);
  EXPECT_EQ(run.page.latch(), 0);
  EXPECT_EQ(run.page.items()[1].counter, 0);
  EXPECT_FALSE(run.page.IsTextAppearing());
}

TEST(MessagePage, NewPageTagStartsOverAndHidesWhatCameBefore) {
  PageRun run;
  run.Say("あい[P]う");
  // The tag itself is item 2, so item 3 is う, laid out from the top left again while the earlier
  // items stay in the list. Drawing then starts at item 3, which is what hides them.
  EXPECT_EQ(run.page.items()[3].position, Cell(0, 0));
  run.Draw(5);
  EXPECT_EQ(run.page.first_drawn(), 3);
  EXPECT_EQ(run.host.calls.back(), "hide name");
}

TEST(MessagePage, ShowAllTextPassesOverActionsNotYetRun) {
  PageRun run;
  run.Say("[SE s]あ[CV v]");
  run.page.ShowAllText();
  EXPECT_FALSE(run.page.IsTextAppearing());
  run.Draw(5);
  // The text was shown before any frame was drawn, so neither the effect nor the voice had run,
  // and the five frames afterwards do not make up for it.
  EXPECT_EQ(run.host.calls, (std::vector<std::string>{"hide kept name", "open"}));
}

TEST(MessagePage, VoicesAreNotPlayedWhileSkipping) {
  PageRun run;
  run.engine->SetSkipMode(true);
  run.Say("[CV v][SE s]");
  run.Draw(5);
  EXPECT_EQ(run.host.calls.back(), "effect S");
  // Counted over the whole list, since the last call alone would not show a voice played before
  // the effect.
  EXPECT_EQ(std::count(run.host.calls.begin(), run.host.calls.end(), "voice V"), 0);
}

TEST(MessagePage, TagSpritesReplaceOnePositionAndShowTheLayout) {
  PageRun run;
  run.Say("[SPR A,1,0]");
  run.Draw(3);
  Graphics& g = run.engine->graphics();
  EXPECT_EQ(g.sprite_names()[1], "A");
  EXPECT_EQ(g.sprite_count(), 2);
}

// The rectangle of the pixels that differ between two frames.
Rect ChangedBounds(const render::Image& before, const render::Image& after) {
  // The box starts inside out, so two equal pictures leave x1 at 0 and give the empty rectangle.
  // The right and bottom edges are exclusive, hence the + 1 below. Both pictures must have the
  // same size.
  int x0 = after.width, y0 = after.height, x1 = 0, y1 = 0;
  for (int y = 0; y < after.height; ++y) {
    for (int x = 0; x < after.width; ++x) {
      if (before.At(x, y) == after.At(x, y)) continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x + 1);
      y1 = std::max(y1, y + 1);
    }
  }
  return x1 > x0 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

// The rectangle of a picture's pixels that are not clear.
Rect AlphaBounds(const render::Image& image) {
  return ChangedBounds(render::Image(image.width, image.height, true, 0), image);
}

bool Inside(Rect inner, Rect outer) { return outer.Intersect(inner) == inner; }

TEST(MessagePage, GlyphsAreDrawnInTheirColourAtTheWindowAlpha) {
  PageRun run;
  run.Say("■", 0x40C080);
  const Point origin{100, 50};
  run.kit.ClearScreen(render::MakePixel(0, 0, 255));
  // Taken after the clear and before the page draws, so that both pictures start from the same
  // background.
  render::Image expected = run.kit.Screen();
  run.page.DrawMessageItems(*run.engine, origin, 200);
  render::Image glyph = SharedAtlas().GlyphImage(0x81A1);
  render::DrawParams params;
  // The window's alpha becomes the blend and the message colour becomes the brightness of each
  // channel, so the shared glyph picture itself is not recoloured.
  params.blend = 200;
  params.bright_r = 0x40;
  params.bright_g = 0xC0;
  params.bright_b = 0x80;
  const Point at{origin.x + Cell(0, 0).x, origin.y + Cell(0, 0).y};
  render::Draw(expected.View(), expected.View().Bounds(), glyph.View(), at.x, at.y, params);
  EXPECT_EQ(run.kit.Screen().pixels, expected.pixels);
  // Guards against a match between two pictures with nothing drawn: the middle of the square must
  // no longer show the background.
  EXPECT_NE(run.kit.Screen().At(at.x + glyph.width / 2, at.y + glyph.height / 2), render::MakePixel(0, 0, 255));
}

TEST(MessagePage, AppearanceStylesMoveAndScaleTheGlyphWhileItAppears) {
  // The counter starts at 299 as in RevealFollowsTheTextSpeed and loses 39 a frame: 299 - 5 × 39 =
  // 104, so the glyph is caught part of the way through its appearance.
  const int frames = 5,
            h = 299 - frames * (127 / 4 + 8);  // the counter of the first character then
  const int cw = kFontSize + 12, ch = kFontSize + 22;
  struct Case {
    int tag_style;
    int default_style;
  };
  // The last case checks the fallback: a tag style of 0 means the default style, here 4.
  const Case cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {0, 4}};
  for (const Case& c : cases) {
    PageRun run;
    run.engine->vars().G(GlobalValue::kTextSpeed) = 127;
    run.engine->vars().S(SystemValue::kDefaultTextStyle) = c.default_style;
    run.Say("[E " + std::to_string(c.tag_style) + "]■");
    // Four frames are drawn and wiped, so that the comparison holds the fifth frame alone and not
    // the traces of the glyph's earlier places.
    run.Draw(frames - 1);
    run.kit.ClearScreen(render::MakePixel(0, 0, 255));
    const render::Image blank = run.kit.Screen();
    run.Draw();
    ASSERT_EQ(run.page.items()[0].counter, h);
    const Rect ink = AlphaBounds(SharedAtlas().GlyphImage(0x81A1));
    const Rect cell{kOrigin.x + Cell(0, 0).x, kOrigin.y + Cell(0, 0).y, cw, ch};
    const int style = c.tag_style != 0 ? c.tag_style : c.default_style;
    const Rect drawn = ChangedBounds(blank, run.kit.Screen());
    const std::string name = "style " + std::to_string(style);
    switch (style) {
      case 0:
        EXPECT_EQ(drawn, (Rect{cell.x + ink.x, cell.y + ink.y, ink.w, ink.h})) << name;
        break;
      case 1: {  // dropped by h × ch / 255 rows, cut at the cell's bottom
        // 104 × 46 / 255 gives 18 rows.
        const int drop = h * ch / 255;
        EXPECT_EQ(drawn, (Rect{cell.x + ink.x, cell.y + drop + ink.y, ink.w, ch - drop - ink.y})) << name;
        break;
      }
      case 2: {  // the columns from h × cw / 255 on, at the cell's left
        // 104 × 36 / 255 gives column 14. What is left moves to the cell's left edge, so ink that
        // starts further right is shifted by 14 as well.
        const int from = h * cw / 255;
        EXPECT_EQ(drawn, (Rect{cell.x + std::max(ink.x - from, 0), cell.y + ink.y, ink.right() - std::max(ink.x, from),
                               ink.h}))
            << name;
        break;
      }
      case 7:
        EXPECT_TRUE(drawn.empty()) << name;
        break;
      default: {  // about the cell's centre: smaller while growing, larger while shrinking
        // With the counter at 104, style 3 is drawn at 255 - 104 = 151, below the full size of
        // 255, and styles 4, 5 and 6 at 359, 463 and 567. For style 3 the halves come to 36 × 151
        // / 255 / 2 = 10 and 13, an area of 20 × 26 about the centre.
        const int scale = style == 3 ? 255 - h : h * (style - 3) + 255;
        const int half_w = cw * scale / 255 / 2, half_h = ch * scale / 255 / 2;
        const Rect area{cell.x + cw / 2 - half_w, cell.y + ch / 2 - half_h, half_w * 2, half_h * 2};
        EXPECT_TRUE(Inside(drawn, area)) << name;
        if (style == 3) {
          // Two pixels of slack, here and in the other branch, allow for rounding at the scaled
          // edges.
          EXPECT_LE(drawn.w, ink.w * scale / 255 + 2) << name;
        } else {
          EXPECT_GE(drawn.w, ink.w * scale / 255 - 2) << name;
        }
        break;
      }
    }
  }
}

TEST(MessagePage, ExcessItemsAndActionsAreDropped) {
  PageRun run;
  std::string line;
  for (int i = 0; i < 25; ++i) line += "[SE x]";
  for (int i = 0; i < 2500; ++i) line += "a";
  line += "[W 5]";
  run.page.BeginMessage(*run.engine, line, 0xFFFFFF);
  EXPECT_EQ(run.page.action_count(), MessagePage::kMaxActions);
  ASSERT_EQ(static_cast<int>(run.page.items().size()), MessagePage::kMaxItems);
  // Tags past the action limit leave no item either, so the first letter comes right after the
  // last action that was kept.
  EXPECT_EQ(run.page.items()[MessagePage::kMaxActions].kind, 0);
  EXPECT_EQ(run.page.items().back().kind, 0);  // the last [W] did not fit
  run.Draw(3);
  EXPECT_EQ(std::count(run.host.calls.begin(), run.host.calls.end(), "effect X"),
            3);  // one action per frame
}

TEST(MessagePage, ClosedPagesFeedTheBacklog) {
  PageRun run;
  run.page.SetSpeaker(Sjis("花子"));
  run.Say("[cv V01]「こんにちは」[CV V02][S 100]");
  run.Say("");
  run.Say("[cv v03]二行目");
  run.page.EndMessagePage(*run.engine);
  const BacklogRecords& log = run.page.backlog();
  ASSERT_EQ(log.text.size(), 1u);
  // Tags are taken out of the text, and the empty message between the two lines adds no blank
  // line.
  EXPECT_EQ(log.text[0], Sjis("「こんにちは」\n二行目"));
  // The voices of both [cv] tags follow the speaker's name, spelled as in the text; the [CV V02]
  // after the first line's words is not recorded.
  EXPECT_EQ(log.speaker[0], Sjis("花子,V01,v03"));
  EXPECT_EQ(log.sprites[0], "");
  EXPECT_TRUE(run.page.lines().empty());
  EXPECT_TRUE(run.page.items().empty());
  EXPECT_EQ(run.host.calls.back(), "closed");
}

TEST(MessagePage, BacklogIsFedOnlyInTheStoryWithText) {
  struct Case {
    const char* name;
    int context;
    EngineMode mode;
    const char* text;
    size_t records;
  };
  // Each case changes one condition of the first: the context, the engine mode, or a line that
  // holds nothing but tags.
  const Case cases[] = {{"story", 1, EngineMode::Game, "あ", 1},
                        {"no story", 0, EngineMode::Game, "あ", 0},
                        {"battle", 1, EngineMode::Battle, "あ", 0},
                        {"tags only", 1, EngineMode::Game, "[cv a][W 10]", 0}};
  for (const Case& c : cases) {
    PageRun run;
    run.engine->vars().S(SystemValue::kGameContext) = c.context;
    run.engine->shell().SetEngineMode(c.mode);
    run.Say(c.text);
    run.page.EndMessagePage(*run.engine);
    EXPECT_EQ(run.page.backlog().text.size(), c.records) << c.name;
  }
}

TEST(MessagePage, BacklogRecordsTheScreenAndSprites) {
  PageRun run;
  Variables& v = run.engine->vars();
  run.engine->graphics().sprite_names() = {"A", "B", "", "", ""};
  // The record takes only as many names as this count, so the three empty ones do not appear in
  // it, and the sprites line follows as the last value.
  run.engine->graphics().set_sprite_count(2);
  run.engine->graphics().record().sprites_line = 12;
  v.S(SystemValue::kBackgroundKind) = 2;
  v.S(SystemValue::kZoom) = 512;
  v.S(SystemValue::kZoomTx) = 256;
  v.S(SystemValue::kZoomTy) = -256;
  run.Say("あ");
  run.page.EndMessagePage(*run.engine);
  EXPECT_EQ(run.page.backlog().sprites[0], "A,B,12");
  EXPECT_EQ(run.page.backlog().screen[0], run.engine->graphics().background().name + ",512,256,-256");
}

TEST(MessagePage, TheThreeHundredAndFirstRecordDropsTheOldestFifty) {
  PageRun run;
  for (int i = 0; i < 301; ++i) {
    run.Say(std::to_string(i));
    run.page.EndMessagePage(*run.engine);
  }
  const BacklogRecords& log = run.page.backlog();
  // The 301st page brings the lists to 301 entries and 50 go at once, leaving 251 that run from
  // "50" to "300". The four lists belong together by index, so they have to shrink alike.
  EXPECT_EQ(log.text.size(), 251u);
  EXPECT_EQ(log.screen.size(), 251u);
  EXPECT_EQ(log.sprites.size(), 251u);
  EXPECT_EQ(log.speaker.size(), 251u);
  EXPECT_EQ(log.text.front(), "50");
  EXPECT_EQ(log.text.back(), "300");
}

TEST(MessagePage, RenderedLinesShowAtOnceWithoutActions) {
  PageRun run;
  // Set to 0 to show that the speed plays no part here: the counters are already zero before a
  // frame is drawn, and the [SE] tag is passed over without an action.
  run.engine->vars().G(GlobalValue::kTextSpeed) = 0;
  run.page.RenderTextLines(*run.engine, {Sjis("あ[SE s]い"), Sjis("う")}, 0xFFFFFF);
  EXPECT_FALSE(run.page.IsTextAppearing());
  EXPECT_EQ(run.GlyphPositions(), (std::vector<Point>{Cell(0, 0), Cell(2, 0), Cell(0, 1)}));
  for (const MessageItem& item : run.page.items()) EXPECT_EQ(item.counter, 0);
  run.Draw(3);
  EXPECT_EQ(run.page.action_count(), 0);
  EXPECT_EQ(run.page.lines().size(), 2u);
}

TEST(MessagePage, AutoAdvanceValueSwitchesAutoModeOn) {
  PageRun run;
  run.engine->vars().S(SystemValue::kAutoAdvance) = 3;
  run.Say("あ");
  EXPECT_TRUE(run.engine->shell().auto_mode);
  EXPECT_EQ(run.engine->shell().auto_level, 3);
}

TEST(MessagePage, NamesAreSubstitutedFullWidthFirst) {
  PageRun run;
  run.engine->config().names = {Sjis("＄１さん"), "N1", "N2", "N3"};
  InterpreterStory story;
  // $0 brings in the first name, which itself contains ＄１. That it ends as N1さん shows that text
  // put in for one number is still searched for the next.
  EXPECT_EQ(story.SubstituteNames(*run.engine, Sjis("$0と＄１と$1")), Sjis("N1さんとN1とN1"));
}

// The revealed glyphs kept in one picture give the pixels the glyphs drawn one by one give:
// frame by frame over a changing background, while glyphs appear (plain, dropping and
// shrinking ones, colours, neighbours whose cells overlap), the window fades and moves,
// and the page is cleared and filled again.
TEST(MessagePage, TheRevealedLayerDrawsWhatTheGlyphsDrawOneByOne) {
  // A pitch with the glyphs' ink apart, and one so tight that neighbours share pixels.
  for (const int pitch : {kFontSize + 4, kFontSize - 6}) {
    PageRun layered, single;
    // The second run, with the layer off, is the reference. Everything after this is done to both
    // runs alike, so a difference can only come from the layer.
    single.page.SetRevealedLayer(false);
    for (PageRun* run : {&layered, &single}) {
      run->engine->vars().G(GlobalValue::kTextSpeed) = 200;
      run->engine->vars().S(SystemValue::kCharPitch) = pitch;
    }
    auto say = [&](const std::string& text, uint32_t colour) {
      for (PageRun* run : {&layered, &single}) run->Say(text, colour);
    };
    say("吾輩は猫である。[E 1]名前はまだ無い。", 0xFFFFFF);
    say("どこで[E 4]生れ[E 0]たかとんと見当がつかぬ。", 0x40C080);
    int most_layered = 0;
    for (int frame = 0; frame < 90; ++frame) {
      // Closing the page in mid-run must drop the kept picture too, or the old text would show
      // under the new one.
      if (frame == 50) {
        for (PageRun* run : {&layered, &single}) run->page.EndMessagePage(*run->engine);
        say("何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。", 0xFFC0C0);
      }
      if (frame == 70) say("吾輩はここで始めて人間というものを見た。", 0xFFFFFF);
      // Falls by 25 a frame from 255 at frame 30 to 30 at frame 39, is 0 from 40 to 44, then
      // returns to 255 at once, so the kept picture has to serve at changing alphas.
      const int alpha = frame < 30 ? 255 : frame < 40 ? 255 - (frame - 30) * 25 : frame < 45 ? 0 : 255;
      const Point origin{kOrigin.x + (frame >= 60 ? 7 : 0), kOrigin.y + (frame >= 80 ? -3 : 0)};
      for (PageRun* run : {&layered, &single}) {
        // A new colour and alpha each frame, so a picture that had taken in any of the background
        // would differ on the next one. The red value passes 255 at frame 86 and wraps in the
        // cast.
        run->kit.ClearScreen(render::MakePixel(static_cast<uint8_t>(frame * 3), static_cast<uint8_t>(255 - frame * 2),
                                               90, static_cast<uint8_t>(255 - frame)));
        run->page.DrawMessageItems(*run->engine, origin, alpha);
      }
      ASSERT_EQ(layered.kit.Screen().pixels, single.kit.Screen().pixels) << "pitch " << pitch << ", frame " << frame;
      most_layered = std::max(most_layered, layered.page.LayeredItems());
      EXPECT_EQ(single.page.LayeredItems(), 0);
    }
    EXPECT_GT(most_layered, 10) << "pitch " << pitch;  // the pictures were in use, not only the glyphs
  }
}
}  // namespace
}  // namespace tsu::testing
