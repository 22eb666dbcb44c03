// The save and load screen: one screen with a save tab and a load tab, pages of slot panels
// (date, time, chapter title, thumbnail), the latest-save mark, page buttons and arrows,
// and the delete, copy and move modes, drawn from the title's pictures over a frozen
// picture of the game.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/rect.h"
#include "engine/core/screen.h"
#include "kit/kit.h"
#include "kit/render/image.h"

namespace tsu {

class CaptionAtlas;

inline constexpr int kSaveLoadSlots = 200;

// The panel texts of one save description: "yyyy/mm/dd hh:mm:ss\n" and the chapter title,
// whose "\N" separates lines. Lines are cut to `width` bytes (0: no cut) without splitting
// a double-byte character; at most ten.
struct SlotCaption {
  std::string date;
  std::string time;
  std::vector<std::string> title_lines;
};
SlotCaption SplitSlotDescription(const std::string& description_sjis, int width);

class SaveLoadScreen : public Screen {
 public:
  // The controls by their hover numbers (page buttons are 1 … pages, panels 100 + i).
  enum Control : int {
    kDelete = 21,
    kClose = 22,
    kPreviousPage = 23,
    kNextPage = 24,
    kCopy = 25,
    kMove = 26,
    kSaveTab = 27,
    kLoadTab = 28,
    kFirstPanel = 100,
  };
  enum SubMode : int { kNormal = 0, kDeleting, kCopyFrom, kMoveFrom, kCopyTo, kMoveTo };
  // `how`: kLoadMode opens the load tab; kFromMenu skips the opening transition.
  static constexpr int kLoadMode = 1, kFromMenu = 2;

  bool Open(EngineContext& ctx, int how) override;
  InputResult MouseDown(EngineContext& ctx, int bits) override;
  InputResult MouseUp(EngineContext&, int) override { return InputResult::kPass; }
  bool MouseMove(EngineContext& ctx) override;
  InputResult Wheel(EngineContext&, int) override { return InputResult::kAbsorbed; }
  // The page's picture is painted again when the page or what it shows changed.
  void Advance(EngineContext& ctx) override;
  void Draw(EngineContext& ctx) override;
  void Close(EngineContext& ctx) override;
  bool CoversGame() const override { return open_; }

  // Leaves the screen as its close button does.
  void Leave(EngineContext& ctx);

  // For tests, scripted input and the state dump.
  bool open() const { return open_; }
  bool load_mode() const { return load_mode_; }
  int page() const { return page_; }
  int pages() const { return pages_; }
  int sub_mode() const { return sub_mode_; }
  int source() const { return source_; }
  int hovered() const { return hovered_; }
  int latest() const { return latest_; }
  int per_page() const { return per_page_; }
  bool shown_as_saved(int slot) const;
  const std::string& description(int slot) const { return descriptions_[static_cast<size_t>(slot - 1)]; }
  // Screen rectangles (without the picture offset); empty when the control is absent.
  Rect PanelRect(EngineContext& ctx, int index) const;
  Rect ControlRect(EngineContext& ctx, int control) const;
  // The slot of a panel of the current page.
  int SlotOf(int index) const { return page_ * per_page_ + index + 1; }

 private:
  struct Picture {
    Handle graph = kNoHandle;
    bool loaded() const { return graph != kNoHandle; }
  };

  bool LoadPictures(EngineContext& ctx);
  void FreePictures(EngineContext& ctx);
  void FreeGraph(EngineContext& ctx, Handle& graph);
  const render::Image* Decoded(EngineContext& ctx, const std::string& name);
  void MakeBackdrops(EngineContext& ctx);
  Handle LitPiece(EngineContext& ctx, int control, Rect r);
  void FreeLitPieces(EngineContext& ctx);
  void Light(EngineContext& ctx, int control, Point origin);  // the control drawn lit
  void ReadSlots(EngineContext& ctx);
  void ReadSlot(EngineContext& ctx, int slot);
  void ShowPage(EngineContext& ctx, int page);
  void DrawPanel(EngineContext& ctx, int index);
  void PaintPage(EngineContext& ctx);
  void DrawPanelAt(EngineContext& ctx, int index, Point at, bool hovered);
  void DrawPanelText(EngineContext& ctx, const std::string& text, Point at, int size, render::Image& into,
                     render::Pixel colour);
  void RedrawSlot(EngineContext& ctx, int slot);
  void SetPreview(EngineContext& ctx, int slot);
  int ControlAt(EngineContext& ctx) const;
  bool PanelHoverable(int slot) const;
  bool IsRotationPage(EngineContext& ctx, int page) const;
  void ClickPanel(EngineContext& ctx, int index);
  void SwitchMode(EngineContext& ctx, bool load);
  void SaveInto(EngineContext& ctx, int slot);
  void AfterFileChange(EngineContext& ctx);

  // Decoded pictures stay between openings: a title's pictures do not change while it runs.
  std::map<std::string, render::Image> decoded_;
  Picture hover_, latest_mark_;
  render::Image game_;                // the game picture, frozen at opening
  Handle backdrop_ = kNoHandle;       // the base over the game picture
  std::map<int, Handle> lit_pieces_;  // by control: the "on" layer over the game, its rectangle only
  std::vector<Picture> panels_;
  // The page as it stands when nothing is hovered: the backdrop with the page's button and
  // the tab lit, the panels and the latest mark. Painted again only when one of them changes
  // (`page_content_` counts the changes of panels and backdrops), so that a frame is one
  // copy of it plus what the mouse lights.
  Handle page_picture_ = kNoHandle;
  int page_content_ = 0;
  std::array<int, 4> painted_page_{-1, -1, -1, -1};  // page, latest, mode, content
  Picture preview_;
  int preview_slot_ = 0;

  bool open_ = false;
  bool load_mode_ = false;
  int page_ = 0;
  int pages_ = 10;
  int per_page_ = 1;
  int sub_mode_ = kNormal;
  int source_ = 0;
  int hovered_ = 0;
  int latest_ = 0;
  int save_page_ = 0;  // remembered between openings
  int load_page_ = 0;
  std::array<std::string, kSaveLoadSlots> descriptions_{};
};

}  // namespace tsu
