// The selection tree: a three-level scene browser (chapters, routes on pages, scenes)
// whose locked entries are masked, and whose scenes start as replays.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/screen.h"
#include "engine/screens/seltree/seltree_definitions.h"
#include "engine/screens/viewer/room_pictures.h"

namespace tsu {

class EngineContext;
struct ReplayOrigin;

class SelectionTree {
 public:
  // Hovered ids beside the shown entries 1–50.
  static constexpr int kExit = 100, kPreviousPage = 101, kNextPage = 102, kFirstPageButton = 103;

  // Starts the scene of an entry as a replay that comes back to `origin`; false when it
  // could not start.
  using SceneStarter = std::function<bool(EngineContext&, const std::string& target, const ReplayOrigin& origin)>;
  SelectionTree(RoomText& text, SceneStarter start_scene) : text_(text), start_scene_(std::move(start_scene)) {}

  // Reads "seltree" and opens the screen at level 0, or at `place` (the tree's place of a
  // replay or of CONTINUE). With `unlock_all` every listed E flag is set and nothing opens.
  // False when there is no "seltree".
  bool Open(EngineContext& ctx, bool unlock_all, const ReplayOrigin* place);
  void Hover(EngineContext& ctx);
  void Click(EngineContext& ctx, int bits);
  void Draw(EngineContext& ctx);
  void Close(EngineContext& ctx);

  int level() const { return level_; }
  int page() const { return page_; }
  int page_count() const { return page_count_; }
  int hovered() const { return hovered_; }
  // The shown entries as indexes into the definitions.
  const std::vector<int>& shown() const { return shown_; }
  const TreeDefinitions& definitions() const { return defs_; }
  bool unlocked(int entry) const { return unlocked_[static_cast<size_t>(entry)]; }
  // The hit rectangle of shown entry i (from 0).
  Rect EntryRect(int i) const;

 private:
  void Build(EngineContext& ctx);
  // The entry index where the chosen chapter's current page starts, and the chapter's.
  int ChapterEntry(int n) const;
  int PageStart(int chapter_entry, int page) const;
  void FreePictures(EngineContext& ctx);
  Rect ButtonRect(Point at, const RoomPicture& p) const { return {at.x, at.y, p.image.width, p.image.height}; }

  RoomText& text_;
  SceneStarter start_scene_;
  TreeDefinitions defs_;
  std::vector<bool> unlocked_;
  std::vector<int> scenes_, open_scenes_;
  int level_ = 0, chapter_ = 0, route_ = 0, page_ = 0, page_count_ = 0;
  std::vector<int> shown_;
  int hovered_ = 0;
  RoomPicture background_, hover_, click_, mask_;
  RoomPicture exit_, exit_hover_, left_, left_hover_, right_, right_hover_;
  std::array<RoomPicture, kTreePageButtons> page_pictures_, page_hover_pictures_;
};

// The mode screen of the tree.
class SelectionTreeScreen : public Screen {
 public:
  InputResult MouseDown(EngineContext& ctx, int bits) override;
  InputResult MouseUp(EngineContext&, int) override { return InputResult::kTaken; }
  bool MouseMove(EngineContext& ctx) override;
  InputResult Wheel(EngineContext&, int) override { return InputResult::kAbsorbed; }
  void Draw(EngineContext& ctx) override;
  void Close(EngineContext& ctx) override;
};

}  // namespace tsu
