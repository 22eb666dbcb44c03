// The "_view" definitions: the keys every viewer page shares, each page's keys and the
// contents of its sub-pages, and the two lists read at start-up from them (the gallery's
// picture names, whose places are the seen marks, and the music list).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/rect.h"

namespace tsu {

inline constexpr int kViewerEntries = 50;
inline constexpr int kViewerMusicLimit = 1000;
inline constexpr int kViewerCharacters = 40;

enum class ViewerType { kGallery = 0, kReplay = 1, kList = 2, kMusic = 3, kCharacters = 4 };

// Ids of what a click or a hover hits, beside entries 1–50.
namespace viewer_id {
constexpr int kNext = 51, kPrev = 52, kExit = 53, kPause = 54, kPlay = 55, kHide = 56, kSpecial1 = 57, kSpecial2 = 58,
              kTrackPrev = 58, kTrackNext = 59, kStop = 60, kHelp = 61;
constexpr int kPageSwitch = 70;  // + page (70 reopens the page shown last)
constexpr int kSubPage = 79;     // + sub-page number from 1
constexpr int kCharacterFirst = 120, kCharacterLast = 136;
}  // namespace viewer_id

struct ViewerButton {
  int id = 0;
  Rect rect;
};

// The content of one entry of a sub-page, by the page's type.
struct ViewerEntry {
  bool used = false;
  std::vector<std::string> pictures;  // gallery: the set, marks kept (the first is the thumbnail)
  int flag = 0;                       // replay: the E flag that unlocks it
  std::string script;                 // replay: "script[.label]"
  std::string caption;
  std::string thumbnail;
  int track = 0;     // music: the track number
  std::string name;  // list and music: the item's name
};

struct ViewerCharacter {
  std::string name;     // shown when unlocked; a locked one shows "？？？"
  std::string picture;  // the selection item's picture (optional)
  int condition = 0;    // the E flag that unlocks it (0 = always)
  std::vector<std::string> bodies, faces;
};

struct ViewerPage {
  int number = 0;
  ViewerType type = ViewerType::kGallery;
  std::string background;
  bool thumbnail_first = false;  // gallery: the first name of a set is only its thumbnail
  int sets = 1;
  int music = 0;
  Size thumbnail{160, 120};
  Rect caption{};
  int caption_size = 0;
  std::string plate_locked, plate_open;
  Point percent_at{-1, -1};
  Point count_offset{-1, -1};
  bool loop = false;
  bool scroll = false;
  std::array<std::optional<Point>, kViewerEntries> positions{};
  std::vector<ViewerButton> buttons;
  std::vector<std::array<ViewerEntry, kViewerEntries>> subpages;
  // Music player: track number → the flag that lists it.
  std::vector<std::pair<int, int>> limited_tracks;
  // Character viewer.
  std::vector<ViewerCharacter> characters;
  Point character_at{0, 0};
  Rect text_window{0, 0, 0, 0};
  std::array<int, 2> select_x{};
  std::array<int, 3> select_y{};
};

struct ViewerTrack {
  int number = 0;
  std::string name;
};

struct ViewerData {
  std::vector<ViewerButton> shared_buttons;
  std::vector<ViewerPage> pages;
  bool has_tracks = false;  // "TRACKS": the file's music player keeps its music playing
  std::vector<std::string> gallery;
  std::vector<ViewerTrack> music;

  const ViewerPage* Page(int number) const;
};

// Removes the browser's marks (↑ ↓ → ← ○ ◎ □) from a picture name.
std::string StripPictureMarks(std::string_view name);

// Reads the stored lines of "_view". Numeric fields that are missing or not numbers read
// as 0 and are listed in `problems` (Shift-JIS).
ViewerData ReadViewerDefinitions(std::span<const std::string> lines, std::vector<std::string>* problems);

}  // namespace tsu
