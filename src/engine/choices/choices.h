// Choice lists and click maps: the buttons of a SELECT, the clickable picture of a
// CLICKMAP read from the "_MAP" definitions, their hover, click and drawing, and the
// screens that hold the story while the player chooses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/rect.h"
#include "engine/core/roles.h"
#include "engine/core/screen.h"
#include "kit/kit.h"
#include "kit/render/image.h"

namespace tsu {

inline constexpr int kMapRegionLimit = 30;
inline constexpr int kMapPartLimit = 29;
inline constexpr int kMapFadeFrames = 16;

// A region of a click map as its "_MAP" line gives it.
struct MapRegion {
  Rect area;           // x, y, w, h on the base picture
  Point hover_at;      // where the hover picture's part is drawn
  int part = 0;        // kind 1: the part picture drawn at the region
  int hover_part = 0;  // kind 1: the part picture drawn at hover_at while hovered
  bool slow_fade = false;
};

// One map section of "_MAP", before its pictures are loaded.
struct MapDefinition {
  int kind = 0;
  std::string base, hover, third;
  std::vector<std::string> parts;  // part 1 first
  bool fade_flag = false;          // kind 2: the "F" letter
  int transition = 1;
  struct Object {
    std::string condition, picture;
    Point at;
  };
  std::vector<Object> objects;
  std::vector<MapRegion> regions;  // the k-th belongs to the k-th option of the block
};

// The section ":NAME" of the "_MAP" lines (cleaned, upper case), or nullopt when the file
// has no such section. Regions past the table size are cut.
std::optional<MapDefinition> ReadMapSection(std::span<const std::string> lines, const std::string& name);

class Choices : public ChoicesRole {
 public:
  // One offered entry: a list's button or a map's region.
  struct Entry {
    std::string text;
    uint32_t target = 0;
    Rect rect;  // x, y, w, h on the screen
    Point hover_at;
    int part = 0, hover_part = 0;
    bool slow_fade = false;
    int fade = 0;
    Handle text_graph = kNoHandle, hover_text_graph = kNoHandle;
    render::Image text_image, hover_text_image;
  };

  Choices() = default;
  ~Choices() override = default;

  // Role.
  void OpenChoices(EngineContext& ctx) override;
  void DrawButtons(EngineContext& ctx) override { DrawChoiceList(ctx); }
  void SnapshotPicture(EngineContext& ctx, render::Image& snap) override;
  void SnapshotButtons(EngineContext& ctx, render::Image& snap) override;
  void RemakeGraphs(EngineContext& ctx, bool lost) override;

  void ShowChoiceList(EngineContext& ctx);
  // False when the map has no section (reported) or no region to offer and no cancel;
  // the mode is then left alone.
  bool ShowClickMap(EngineContext& ctx, const std::string& name);
  void ChoiceHover(EngineContext& ctx);
  // True when the click chose (bit 0 left, bit 1 right).
  bool ChoiceClick(EngineContext& ctx, int bits);
  void CloseChoiceList(EngineContext& ctx);
  void CloseClickMap(EngineContext& ctx);
  void DrawChoiceList(EngineContext& ctx);
  void DrawClickMap(EngineContext& ctx);

  const std::vector<Entry>& entries() const { return entries_; }
  // 1-based, 0 = none.
  int hovered() const { return hovered_; }
  int map_kind() const { return map_kind_; }

 private:
  struct Picture {
    render::Image image;
    Handle graph = kNoHandle;
    bool loaded() const { return image.width > 0 && image.height > 0; }
  };
  void MakeGraph(EngineContext& ctx, Picture& p);
  void FreePicture(EngineContext& ctx, Picture& p);
  void FreeEntries(EngineContext& ctx);
  Picture LoadMapPicture(EngineContext& ctx, const std::string& name);
  // Part picture `index` (from 1) of a map, or null.
  const Picture* PartPicture(int index) const;

  std::vector<Entry> entries_;
  int hovered_ = 0;
  // Click map.
  int map_kind_ = 0;
  std::string map_base_name_;
  Picture base_, hover_, third_;
  std::vector<Picture> parts_;  // part 1 first
};

// The choice list on the mode layer: the message window's buttons first, then the list.
class ChoiceListScreen : public Screen {
 public:
  InputResult MouseDown(EngineContext& ctx, int bits) override;
  bool MouseMove(EngineContext& ctx) override;
  InputResult Wheel(EngineContext& ctx, int delta) override;
  InputResult Key(EngineContext& ctx, KeyAction action) override;
  void Update(EngineContext& ctx) override;
  void Close(EngineContext& ctx) override;
  void Controls(EngineContext& ctx, std::vector<Rect>& out) override;
};

// The click map on the mode layer: it draws the whole screen itself.
class ClickMapScreen : public Screen {
 public:
  InputResult MouseDown(EngineContext& ctx, int bits) override;
  bool MouseMove(EngineContext& ctx) override;
  InputResult Wheel(EngineContext& ctx, int delta) override;
  InputResult Key(EngineContext& ctx, KeyAction action) override;
  void Draw(EngineContext& ctx) override;
  void Close(EngineContext& ctx) override;
  void Controls(EngineContext& ctx, std::vector<Rect>& out) override;
};

}  // namespace tsu
