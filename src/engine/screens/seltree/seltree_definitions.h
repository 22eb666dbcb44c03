// The "seltree" definitions: the selection tree's exit and page buttons, the description
// layout of each level and its entries (chapters, page breaks, routes and scenes).
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "base/rect.h"

namespace tsu {

inline constexpr int kTreeEntryLimit = 700;
inline constexpr int kTreePageButtons = 10;
inline constexpr int kTreeDescLines = 5;

enum class TreeEntryKind { kChapter = 1, kPageBreak = 2, kRoute = 3, kScene = 4 };

struct TreeEntry {
  TreeEntryKind kind = TreeEntryKind::kChapter;
  int flag = 0;  // the E flag that unlocks it
  Point at;
  std::vector<std::string> text;  // description lines (Shift-JIS)
  std::string target;             // pictures of the level it opens, or "script[.label]"
  std::string picture;            // a scene's thumbnail
  Point picture_at;
};

struct TreeDescLine {
  Point offset;
  int size = 0;  // 0 = the default size
};

struct TreeDefinitions {
  Rect exit;  // left, top, right, bottom as a rectangle without size (the picture's size counts)
  Point previous_page, next_page;
  std::array<Point, kTreePageButtons> page_buttons{};
  std::array<std::array<TreeDescLine, kTreeDescLines>, 3> desc{};
  std::vector<TreeEntry> entries;
};

// Reads the stored lines of "seltree". Numeric fields that are missing or not numbers
// read as 0 and are listed in `problems` (Shift-JIS).
TreeDefinitions ReadTreeDefinitions(std::span<const std::string> lines, std::vector<std::string>* problems);

// A field read as a number, with a note in `problems` when it is missing or not one.
int NumericField(std::string_view line, int n, std::vector<std::string>* problems);
// NumericField taken as a coordinate or size (clamped, see ClampCoordinate).
int NumericCoordinate(std::string_view line, int n, std::vector<std::string>* problems);
// Two numeric fields from n taken as a point.
Point NumericPoint(std::string_view line, int n, std::vector<std::string>* problems);

}  // namespace tsu
