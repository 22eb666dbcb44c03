// The backlog's two screens: the message window stepping back through the read pages with
// the game screen rebuilt as it was on each, and the full-screen panel with a scrolling
// text column, a scroll bar and a replay button beside each voiced line.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/rect.h"
#include "engine/core/screen.h"
#include "engine/graphics/graphics.h"
#include "engine/text/message_window.h"
#include "kit/render/image.h"

namespace tsu {

// The parts of one backlog record the screens read.
struct BacklogScreenEntry {
  std::string background;
  int zoom = 0;  // 8.8 fixed point as stored; 0 = not zoomed
  int zoom_x = 0, zoom_y = 0;
};
// The record's screen text: the background name, or name, zoom, centre X, centre Y.
BacklogScreenEntry ParseBacklogScreen(std::string_view text);
// The record's sprite text: the names (a position may be empty) and the script line of the
// last sprite command (an entry that begins with a digit), or 0.
struct BacklogSprites {
  std::vector<std::string> names;
  int line = 0;
};
BacklogSprites ParseBacklogSprites(std::string_view text);
// The panel's line list from the records (oldest first): `blank` empty lines before each,
// a header line ">" speaker "," voices when either is there, then the text wrapped at
// `bytes` bytes per line.
std::vector<std::string> BuildBacklogLines(const BacklogRecords& records, int blank, int bytes);

// Empties the backlog's four lists (a new game, a replay's start, the selection tree); the
// system screens' ClearBacklog comes here.
void ClearBacklogRecords(EngineContext& ctx);

// SubScreen::Backlog: the message window shows one read page at a time.
class BacklogScreen : public Screen {
 public:
  BacklogScreen();
  ~BacklogScreen() override;
  bool Open(EngineContext& ctx, int how) override;
  InputResult MouseDown(EngineContext& ctx, int bits) override;
  InputResult Wheel(EngineContext& ctx, int delta) override;
  // The backlog keys page as the wheel does.
  InputResult Key(EngineContext& ctx, KeyAction action) override;
  void Draw(EngineContext& ctx) override;
  void Close(EngineContext& ctx) override;

  // 1 = the newest record, larger = further back.
  int offset() const { return offset_; }
  const MessagePage* shown_page() const { return page_.get(); }
  // Back (true) or forward one page; forward from the newest closes.
  void Step(EngineContext& ctx, bool back);
  void Leave(EngineContext& ctx);

 private:
  class NullHost;
  // What the screen was before the backlog came up, put back when it leaves.
  struct Saved {
    std::string background;
    std::array<int32_t, 12> zoom{};  // system values 150–161
    std::array<std::string, kSpriteSlots> sprite_names;
    int sprite_count = 0;
    int sprites_line = 0;
    std::array<int32_t, 20> sprite_values{};  // system values 90–109
    struct Char {
      std::string name;
      int x = 0, y = 0, alpha = 255, zoom = 0;
    };
    std::vector<std::pair<int, Char>> chars;
    std::string face;
    MessageWindow::NamePlate name;
    int32_t window_shown = 0;
  };
  void ShowRecord(EngineContext& ctx, size_t index);
  void RestoreScreen(EngineContext& ctx);

  std::unique_ptr<NullHost> host_;
  std::unique_ptr<MessagePage> page_;
  MessageWindow* window_ = nullptr;
  int offset_ = 1;
  Saved saved_;
};

// SubScreen::BacklogPanel: the whole backlog as a scrolling column of lines.
class BacklogPanelScreen : public Screen {
 public:
  static constexpr int kMaxRows = 20;
  // The hovered control.
  static constexpr int kNone = 0, kUp = 1, kDown = 2, kTrack = 3, kExit = 4, kReplay = 10;

  BacklogPanelScreen();
  ~BacklogPanelScreen() override;
  bool Open(EngineContext& ctx, int how) override;
  InputResult MouseDown(EngineContext& ctx, int bits) override;
  InputResult MouseUp(EngineContext& ctx, int bits) override;
  bool MouseMove(EngineContext& ctx) override;
  InputResult Wheel(EngineContext& ctx, int delta) override;
  void Update(EngineContext& ctx) override;
  void Draw(EngineContext& ctx) override;
  void Close(EngineContext& ctx) override;

  // What the tests read.
  int offset() const { return offset_; }
  int hovered() const { return hovered_; }
  int thumb() const { return thumb_; }
  int visible_rows() const { return rows_; }
  bool dragging() const { return dragging_; }
  const std::vector<std::string>& lines() const { return lines_; }
  const std::array<std::string, kMaxRows>& voices() const { return voices_; }
  void Leave(EngineContext& ctx);

 private:
  struct Part {
    std::optional<render::Image> image;
    Handle graph = kNoHandle;
    Size size() const { return image ? Size{image->width, image->height} : Size{}; }
  };
  struct Layout {
    Point bar;
    int track_start = 0, track_end = 0;
    int thumb_x = 0, up_y = 0, down_y = 0, button_x = 0;
    Rect text;
    int line_height = 40;
    int replay_x = 0;
    int blank_lines = 0;
  };
  enum PartId {
    kBase,
    kBar,
    kThumb,
    kUp1,
    kUp2,
    kDown1,
    kDown2,
    kReplay1,
    kReplay2,
    kEnd1,
    kEnd2,
    kLine,
    kHighlight,
    kCanvas,
    kPartCount
  };

  void ReadDefinitions(EngineContext& ctx);
  void LoadPart(EngineContext& ctx, PartId id, const char* name);
  void MakePartGraph(EngineContext& ctx, Part& part);
  void Release(EngineContext& ctx);
  int MaxOffset() const;
  void SetOffset(EngineContext& ctx, int offset);
  void DrawText(EngineContext& ctx);
  void DragTo(EngineContext& ctx, int mouse_y);
  int HitTest(EngineContext& ctx) const;
  void DrawPart(Kit& kit, PartId id, int x, int y) const;

  MessageWindow* window_ = nullptr;
  Layout layout_;
  std::array<Part, kPartCount> parts_{};
  std::array<int, 4> dark_{};  // "BLOG_DARK" r, g, b, alpha
  int type_ = 0;               // "BLOG_TYPE"
  Rect exit_;                  // "BLOG_EXIT"
  std::vector<std::string> lines_;
  std::array<std::string, kMaxRows> voices_;
  int rows_ = 0;
  int offset_ = 1;
  int hovered_ = kNone;
  bool dragging_ = false;
  int thumb_ = 0;
};

}  // namespace tsu
