// The message page: message lines with their inline tags turned into items laid out in the
// window's text area (one per visible character, one per tag that acts when the reading
// reaches it), revealed over the frames, and handed to the backlog when the page closes.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/rect.h"
#include "kit/kit.h"

namespace tsu {

class EngineContext;
class GlyphAtlas;

// What the page asks of the window it is shown in.
class PageHost {
 public:
  virtual ~PageHost() = default;
  virtual bool WindowShown(EngineContext&) = 0;
  virtual void OpenWindowAtOnce(EngineContext&) = 0;
  // The name box: [NAME] shows it, [P] and a new message hide a kept one.
  virtual void ShowName(EngineContext&, const std::string& name_sjis) = 0;
  virtual void HideNameBox(EngineContext&) = 0;
  virtual void HideKeptNameBox(EngineContext&) = 0;
  // The end of a message line: the auto-advance wait for its length in bytes.
  virtual void SetAutoWait(EngineContext&, int bytes) = 0;
  // CLS closed the page: a name drawn inside the window goes with it, a name box is kept
  // until the next message.
  virtual void PageClosed(EngineContext&) {}
};

// A window that is always shown and asks nothing of the page: for pages laid out at once
// (the backlog's), benchmarks and tests.
class QuietPageHost : public PageHost {
 public:
  bool WindowShown(EngineContext&) override { return true; }
  void OpenWindowAtOnce(EngineContext&) override {}
  void ShowName(EngineContext&, const std::string&) override {}
  void HideNameBox(EngineContext&) override {}
  void HideKeptNameBox(EngineContext&) override {}
  void SetAutoWait(EngineContext&, int) override {}
};

struct MessageItem {
  uint8_t kind = 0;          // 0 glyph, 1 action
  int code = 0;              // action: 1–19 (the page's action table) or 100–107 (built in)
  Point position;            // inside the text area
  uint32_t colour = 0;       // 0xRRGGBB
  int size = 0;              // 0 normal cell, else the font size of a big glyph
  int counter = 0;           // reveal counter: invisible while ≥ 256, shown at 0
  int step = 0;              // per-frame decrease while this item leads
  int style = 0;             // appearance style 0–6; 0 = system value 23
  Handle graph = kNoHandle;  // the glyph's picture in its colour (owned unless shared)
  bool shared = false;       // a shared hiragana picture
  uint16_t character = 0;
  char32_t code_point = 0;  // a Unicode title's character (drawn from the glyph cache)
  Rect ink;                 // the picture's pixels that are not clear
  int row = 0;              // the page row a glyph stands on; -1 for ruby above it
};

struct PageAction {
  int kind = 0;  // 1 sprite, 2 voice, 3 sound effect, 4 face, 5 background, 6 flash, 7 shake, 8 name,
                 // 9 manga symbol, 200 damage
  std::string name;
  int a = 0;
  int b = 0;
};

// The four lists the backlog screen reads, one record per closed page.
struct BacklogRecords {
  std::deque<std::string> text;
  std::deque<std::string> screen;
  std::deque<std::string> sprites;
  std::deque<std::string> speaker;  // name "," voice list
};

// Built-in action codes of the items (the page's own action table uses 1–19).
namespace page_action {
constexpr int kHoldSound = 100, kHoldVoice = 101, kHoldEffect = 102, kStopEffects = 103, kNewPage = 104, kLatch = 105,
              kWait = 106, kHoldManga = 107;
}

// A page holds at most kMaxItems items and kMaxActions table actions. What does not fit is
// dropped where it is met: a character past the item table still takes its cells (the
// layout goes on, nothing is drawn), a tag past either table does nothing. So a hostile
// line costs bounded memory and the reading never waits on an action that was not kept.
class MessagePage {
 public:
  static constexpr int kMaxItems = 2000;
  static constexpr int kMaxActions = 19;
  static constexpr int kMaxBacklogRecords = 300;
  static constexpr int kBacklogDropCount = 50;

  MessagePage(GlyphAtlas& atlas, PageHost& host) : atlas_(atlas), host_(host) {}
  ~MessagePage();

  // One message line (after SubstituteNames) in its colour.
  void BeginMessage(EngineContext& ctx, std::string_view line_sjis, uint32_t colour);
  // CLS: the page to the backlog, then empty.
  void EndMessagePage(EngineContext& ctx);
  // One frame of the reveal, in the order the window's frame takes it: AdvanceMessageItems
  // steps the items and finds the action item the reading reached; DrawMessageItems draws
  // the items shown up to it at `origin` (the text area's top-left on the screen) with the
  // window's text alpha; RunReachedAction runs that action (a tag's voice, picture, name
  // ...), whose pictures the rest of the frame shows; DrawRevealedLayer draws the revealed
  // layer when it ends the frame's text. The draws only read.
  void AdvanceMessageItems(EngineContext& ctx);
  void DrawMessageItems(EngineContext& ctx, Point origin, int alpha) const;
  void RunReachedAction(EngineContext& ctx);
  void DrawRevealedLayer(EngineContext& ctx, Point origin, int alpha) const;
  // The four in one (tests, benchmarks, the backlog's pages).
  void RevealFrame(EngineContext& ctx, Point origin, int alpha);
  // Lays out lines at once, fully shown, no actions run (backlog, previews, viewers).
  void RenderTextLines(EngineContext& ctx, const std::vector<std::string>& lines, uint32_t colour);
  void ShowAllText();
  bool IsTextAppearing() const { return appearing_; }
  // A click while the [=] latch holds lets it go on.
  void ReleaseLatch();
  int latch() const { return latch_; }
  // The NAME command's speaker, recorded with the page in the backlog.
  void SetSpeaker(const std::string& name_sjis) { speaker_ = name_sjis; }
  const std::string& speaker() const { return speaker_; }
  // The voices of the page's lower-case "[cv" tags, gathered when the page closes.
  const std::string& voices() const { return voices_; }
  void RecordVoice(std::string_view name) {
    if (!voices_.empty()) voices_ += ',';
    voices_ += name;
  }
  // A loaded game's page: the voices its record will carry.
  void SetVoices(const std::string& voices_sjis) { voices_ = voices_sjis; }
  // The message bytes since the last click wait when message lines accumulate their waits
  // (the window's click wait passes them to SetAutoWait), then 0.
  int TakeAccumulatedWait() {
    int n = accumulated_wait_;
    accumulated_wait_ = 0;
    return n;
  }
  // Remakes the items' pictures (the kit lost its pictures or the font changed).
  void RemakeGraphs(EngineContext& ctx);
  int first_drawn() const { return first_drawn_; }
  // The action of a table code 1–19 (an empty action for any other code).
  const PageAction& action(int code) const;
  int action_count() const { return action_count_; }

  // Revealed glyphs are kept composed in one picture and blended with one draw a frame;
  // off, every glyph is drawn on its own (the same pixels; for tests and benchmarks).
  void SetRevealedLayer(bool on);
  // Items the last frame drew through that picture.
  int LayeredItems() const { return layer_.first < 0 ? 0 : static_cast<int>(layer_.end) - layer_.first; }

  const std::vector<MessageItem>& items() const { return items_; }
  const std::vector<std::string>& lines() const { return lines_; }  // the page's lines as received
  // The text of each row of the page on the screen as laid out (Shift-JIS, in drawing
  // order, ruby left out): where the lines broke.
  std::vector<std::string> Rows() const;
  const BacklogRecords& backlog() const { return backlog_; }
  BacklogRecords& backlog() { return backlog_; }

 private:
  GlyphAtlas& atlas_;
  PageHost& host_;
  std::vector<MessageItem> items_;
  std::array<PageAction, kMaxActions> actions_{};
  std::vector<std::string> lines_;
  BacklogRecords backlog_;
  bool appearing_ = false;

  struct Layout;
  Layout ReadLayout(EngineContext& ctx) const;
  int BaseSpeed(EngineContext& ctx) const;
  bool Skipping(EngineContext& ctx) const;
  void ClearItems(EngineContext& ctx);
  void LayOutLine(EngineContext& ctx, std::string_view line, uint32_t colour, bool render);
  // A Unicode title's line (message_page_unicode.cpp): UTF-8 walked by characters, rows
  // broken by the Unicode line-breaking rules.
  void LayOutUnicodeLine(EngineContext& ctx, const Layout& layout, std::string_view line, uint32_t colour, bool render);
  void PlaceUnicodeRuby(EngineContext& ctx, const Layout& layout, std::string_view ruby, uint32_t colour, bool render);
  // The width of the word that begins at `at` (up to a blank, a character that is not a
  // single-byte letter, or just after a hyphen), in the size in force, in layout units.
  int64_t WordCells(const Layout& layout, std::string_view line, size_t at) const;
  // The shaped advance of the single-byte character at `at` in layout units, from the run
  // of single-byte characters it belongs to (shaped once as the layout enters the run).
  int64_t SingleAdvance(const Layout& layout, std::string_view line, size_t at);
  // The text area's x of a layout column.
  int PenX(const Layout& layout, int64_t column) const;
  void RunTag(EngineContext& ctx, const Layout& layout, std::string_view tag, uint32_t line_colour, bool render);
  void PlaceRuby(EngineContext& ctx, const Layout& layout, std::string_view ruby, uint32_t colour, bool render);
  // `code_point` non-zero: a Unicode title's character, `code` then unused.
  void PlaceCharacter(EngineContext& ctx, const Layout& layout, uint16_t code, bool render, char32_t code_point = 0);
  void AddGlyph(EngineContext& ctx, uint16_t code, Point at, uint32_t colour, int big_size, int speed, bool render,
                char32_t code_point = 0);
  void AddAction(int code, int counter, int step);
  void AddTableAction(PageAction action, int step);
  // The reveal step of what comes next: the speed in force.
  int StepFor(const Layout& layout) const;
  // Runs an action item that was reached; true when it holds the reading.
  bool RunAction(EngineContext& ctx, size_t index);
  void MakeItemGraph(Kit& kit, MessageItem& item);
  void DrawItem(Kit& kit, const MessageItem& item, Point origin, int blend, int h, int style) const;
  void RecordBacklog(EngineContext& ctx);

  // The fully shown glyphs from first_drawn_ on, in order, copied into pictures of the
  // text area's inked part: each inked pixel into the first picture not inked there yet.
  // Blended in order, the pictures give each pixel its glyphs' blends in the glyphs' order,
  // the pixels the glyphs' own blends give. A glyph that would need a fourth picture (or
  // has a style that scales it) ends the layer, the rest drawn on its own.
  struct RevealedLayer {
    static constexpr int kPictures = 3;
    struct Picture {
      Handle graph = kNoHandle;
      std::vector<int> row_x0, row_x1;  // each row's inked span
    };
    std::array<Picture, kPictures> pictures;
    std::vector<uint8_t> depth;  // per pixel: the pictures inked there
    Rect bounds;                 // of the pictures, in the text area
    int first = -1;              // the first_drawn_ it holds items from
    size_t end = 0;              // items [first, end) are in it
    bool closed = false;         // an item that cannot go in came: the rest draws on its own
  };
  void ResetLayer();
  bool AddToLayer(Kit& kit, const MessageItem& item, int style);
  bool GrowLayer(Kit& kit, Rect at);
  void DrawLayer(Kit& kit, Point origin, int alpha) const;

  Kit* kit_ = nullptr;  // the kit that holds the items' pictures
  int action_count_ = 0;
  int line_ = 0;
  // In layout units: half-width cells, or 1/64 pixels when single-byte text is shaped (a
  // half-width cell is then 32 × the pitch).
  int64_t column_ = 0;
  size_t run_begin_ = 0, run_end_ = 0;  // the shaped run of the line being laid out
  std::vector<int64_t> run_advances_;
  int text_indent_ = 0;
  uint32_t colour_ = 0xFFFFFF;
  int speed_override_ = 0;
  int style_ = 0;
  int size_mode_ = 0;
  int accumulator_ = 255;
  int lead_step_ = 0;
  int first_drawn_ = 0;
  // What the frame's advance left for its draws: the items to draw one by one in order
  // (item -1: the revealed layer, where it ended), whether the layer still ends the text,
  // and the action item reached (-1: none).
  struct PlannedDraw {
    int item = -1;
    int h = 0;
    int style = 0;
  };
  std::vector<PlannedDraw> planned_;
  bool layer_ends_frame_ = false;
  int reached_action_ = -1;
  int latch_ = 0;
  int accumulated_wait_ = 0;
  std::string speaker_;
  std::string voices_;
  bool use_layer_ = true;
  RevealedLayer layer_;
};

}  // namespace tsu
