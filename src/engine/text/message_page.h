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
};

struct MessageItem {
  uint8_t kind = 0;       // 0 glyph, 1 action
  int code = 0;           // action: 1–19 (the page's action table) or 100–107 (built in)
  Point position;         // inside the text area
  uint32_t colour = 0;    // 0xRRGGBB
  int size = 0;           // 0 normal cell, else the font size of a big glyph
  int counter = 0;        // reveal counter: invisible while ≥ 256, shown at 0
  int step = 0;           // per-frame decrease while this item leads
  int style = 0;          // appearance style 0–6; 0 = system value 23
  Handle graph = kNoHandle;  // the glyph's picture (owned unless shared)
  bool shared = false;       // a shared hiragana picture
  uint16_t character = 0;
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

class MessagePage {
 public:
  static constexpr int kMaxItems = 2000;
  static constexpr int kMaxActions = 19;

  MessagePage(GlyphAtlas& atlas, PageHost& host) : atlas_(atlas), host_(host) {}
  ~MessagePage();

  // One message line (after SubstituteNames) in its colour.
  void BeginMessage(EngineContext& ctx, std::string_view line_sjis, uint32_t colour);
  // CLS: the page to the backlog, then empty.
  void EndMessagePage(EngineContext& ctx);
  // One frame of the reveal, drawn at `origin` (the text area's top-left on the screen)
  // with the window's text alpha.
  void DrawMessageItems(EngineContext& ctx, Point origin, int alpha);
  // Lays out lines at once, fully shown, no actions run (backlog, previews, viewers).
  void RenderTextLines(EngineContext& ctx, const std::vector<std::string>& lines, uint32_t colour);
  void ShowAllText();
  bool IsTextAppearing() const { return appearing_; }
  // A click while the [=] latch holds lets it go on.
  void ReleaseLatch();

  const std::vector<MessageItem>& items() const { return items_; }
  const std::vector<std::string>& lines() const { return lines_; }  // the page's lines as received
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
  // ... the rest of the page state (position, column, colour, speed, style, size mode,
  // accumulator, lead step, first drawn item, latch, voices) as the implementation needs
};

}  // namespace tsu
