// The viewer: the extras room's pages (picture galleries with their full-screen browser,
// the scene-replay list, plain lists, the music player and the character viewer), their
// hover, clicks, scrolling and drawing.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/screen.h"
#include "engine/screens/viewer/room_pictures.h"
#include "engine/screens/viewer/viewer_definitions.h"

namespace tsu {

class EngineContext;
struct ReplayOrigin;

// Seen, locked or complete: the state of an entry.
enum class EntryState { kAbsent = 0, kLocked = 1, kPartly = 2, kComplete = 3 };

class Viewer {
 public:
  using SceneStarter = std::function<bool(EngineContext&, const std::string& target, const ReplayOrigin& origin)>;
  // Whether gallery picture `name` (marks removed, upper case) has been seen.
  using SeenTest = std::function<bool(EngineContext&, const std::string& name)>;
  Viewer(RoomText& text, SceneStarter start_scene, SeenTest seen)
      : text_(text), start_scene_(std::move(start_scene)), seen_(std::move(seen)) {}

  void SetData(ViewerData data) { data_ = std::move(data); }
  const ViewerData& data() const { return data_; }

  // Opens page `page` (0: the page shown last). False (reported) when the page is not
  // defined; nothing changes then.
  bool Open(EngineContext& ctx, int page);
  // Leaves the viewer for the story (the exit button and the right click).
  void Close(EngineContext& ctx);
  // Frees the pictures without leaving the mode (a replay starts).
  void FreePictures(EngineContext& ctx);
  void Hover(EngineContext& ctx);
  void Click(EngineContext& ctx, int bits);
  void Wheel(EngineContext& ctx, int delta);
  void Update(EngineContext& ctx);
  void Draw(EngineContext& ctx);

  int page_number() const { return page_ ? page_->number : 0; }
  int subpage() const { return subpage_; }
  int hovered() const { return hovered_; }
  EntryState state(int entry) const { return states_[static_cast<size_t>(entry)]; }
  // Seen pictures and pictures (gallery), or open and all entries (replay) of the page.
  std::pair<int, int> completion() const { return {done_, total_}; }
  bool browsing() const { return browser_.open; }
  const std::string& browsed_picture() const { return browser_.name; }
  int music_track() const { return track_; }
  // The character viewer's message (name, then text lines), as shown.
  const std::vector<std::string>& message() const { return message_; }
  Rect EntryRect(int entry) const;

 private:
  const std::array<ViewerEntry, kViewerEntries>& Entries() const;
  void BuildPage(EngineContext& ctx);
  void ShowSubpage(EngineContext& ctx, int n);
  int HitTest(EngineContext& ctx) const;
  void ClickEntry(EngineContext& ctx, int entry);
  void StepTrack(EngineContext& ctx, int direction, bool limited);
  bool TrackListed(EngineContext& ctx, int track) const;
  void OpenBrowser(EngineContext& ctx, int entry);
  bool BrowseNext(EngineContext& ctx);
  void CloseBrowser(EngineContext& ctx);
  void DrawCaptionFor(EngineContext& ctx);
  void ReadMessageFile(EngineContext& ctx);
  void BuildCharacter(EngineContext& ctx);
  void PlayTrack(EngineContext& ctx, int track);

  RoomText& text_;
  SceneStarter start_scene_;
  SeenTest seen_;
  ViewerData data_;
  const ViewerPage* page_ = nullptr;
  int last_page_ = 1;
  std::map<int, int> last_subpage_;
  int subpage_ = 0;
  std::array<EntryState, kViewerEntries> states_{};
  std::array<std::pair<int, int>, kViewerEntries> counts_{};
  int done_ = 0, total_ = 0;
  int hovered_ = 0;
  bool hidden_ = false;
  int scroll_ = 0, scroll_target_ = 0;

  RoomPicture background_;
  RoomPicture overlay_;  // the hovered entry's caption
  std::array<RoomPicture, kViewerEntries> thumbnails_;
  RoomPicture plate_locked_, plate_open_;

  struct Browser {
    bool open = false;
    int entry = 0;
    int index = -1;
    std::string name;  // upper case, marks removed
    std::string mark;
    RoomPicture picture;
    Point offset;
    int zoom = 1000;  // per mille
  } browser_;

  int context_at_open_ = 0;  // GameContext when the viewer was opened, given back on closing
  int track_ = 0;            // the music player's remembered track, 0 none
  bool paused_ = false;

  // Character viewer.
  int character_ = 0, body_ = 0, face_ = 0;
  RoomPicture character_picture_;
  std::vector<std::string> message_;
  std::filesystem::file_time_type message_time_{};
  bool message_file_seen_ = false;
  int message_check_ = 0;
};

// The mode screen of the viewer.
class ViewerScreen : public Screen {
 public:
  InputResult MouseDown(EngineContext& ctx, int bits) override;
  InputResult MouseUp(EngineContext&, int) override { return InputResult::kAbsorbed; }
  bool MouseMove(EngineContext& ctx) override;
  InputResult Wheel(EngineContext& ctx, int delta) override;
  void Update(EngineContext& ctx) override;
  void Draw(EngineContext& ctx) override;
  void Close(EngineContext& ctx) override;
};

}  // namespace tsu
