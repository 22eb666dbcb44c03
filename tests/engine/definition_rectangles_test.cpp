// Rectangles and positions read from the definition files: numbers the reader wrapped to
// 32 bits, corners far off any screen and a right before its left give bounded rectangles
// whose later sums cannot overflow, in every reader that takes corners.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/choices/choices.h"
#include "engine/screens/seltree/seltree_definitions.h"
#include "engine/screens/settings/settings_definitions.h"
#include "engine/screens/viewer/viewer_definitions.h"
#include "engine/script/definition_text.h"

namespace tsu {
namespace {

// Passes extreme corner texts through the map, selection tree, viewer and settings readers and
// compares the rectangles they keep. Each test gives ExpectBounded a function that writes the
// corners in its reader's syntax, parses the lines and returns the result, so one table of cases
// serves them all. Numbers wrap to 32 bits first, are then clamped to plus or minus kLimit, and
// only then become a size.
constexpr int kLimit = kDefinitionCoordinateLimit;

// The text holds right and bottom, but the Rect holds width and height: "10,20,110,70" gives 110 -
// 10 = 100 and 70 - 20 = 50. Reversed corners are not swapped, so "100,50,20,10" gives -80 and
// -40.
struct Case {
  std::string corners;  // left, top, right, bottom as written in the file
  Rect expected;
};

// "99999999999" wraps to 1215752191; "-$80000000" is INT32_MIN.
const std::vector<Case> kHostileCorners = {
    {"10,20,110,70", {10, 20, 100, 50}},
    {"2147483647,0,-2147483648,10", {kLimit, 0, -2 * kLimit, 10}},
    {"-2147483648,-2147483648,2147483647,2147483647", {-kLimit, -kLimit, 2 * kLimit, 2 * kLimit}},
    {"99999999999,5,0,0", {kLimit, 5, -kLimit, -5}},
    {"100,50,20,10", {100, 50, -80, -40}},
    {"-$80000000,0,$7FFFFFFF,1", {-kLimit, 0, 2 * kLimit, 1}},
};

// Runs a reader over each case: `read` gives the rectangle it kept for the corners.
void ExpectBounded(const std::function<Rect(const std::string&)>& read) {
  for (const Case& c : kHostileCorners) {
    const Rect r = read(c.corners);
    EXPECT_EQ(r, c.expected) << c.corners;
    // The sums the screens take of a rectangle stay within range.
    EXPECT_LE(std::abs(int64_t{r.right()}) + std::abs(int64_t{r.bottom()}), 4 * int64_t{kLimit}) << c.corners;
  }
}

TEST(DefinitionRectangles, ClickMapRegionsOfBothCornerKinds) {
  for (const char* kind : {"TYPE:0", "TYPE:2"}) {
    ExpectBounded([&](const std::string& corners) {
      // A TYPE:0 region has one field before its corners and a TYPE:2 region starts with them. The
      // std::string is needed because comparing two char pointers would compare addresses.
      const std::string region = std::string(kind) == "TYPE:0" ? "*," + corners : corners;
      const std::vector<std::string> lines = {":M", kind, region, "OBJ,A,B,2147483647,-99999999999"};
      auto map = ReadMapSection(lines, "M");
      // An empty Rect equals none of the expected ones, so a wrong count fails the comparison
      // without indexing a missing element.
      if (!map || map->regions.size() != 1 || map->objects.size() != 1) return Rect{};
      EXPECT_EQ(map->objects[0].at, (Point{kLimit, -kLimit}));
      // A region line without hover numbers takes the top left of its area as the hover position.
      EXPECT_EQ(map->regions[0].hover_at, (Point{map->regions[0].area.x, map->regions[0].area.y}));
      return map->regions[0].area;
    });
  }
  // Wrapping comes before clamping: 4294967295 becomes -1, which is in range and stays, while
  // -2147483648 is clamped to -kLimit.
  const std::vector<std::string> hover = {":M", "TYPE:0", "0,0,0,10,10,4294967295,-2147483648"};
  EXPECT_EQ(ReadMapSection(hover, "M")->regions[0].hover_at, (Point{-1, -kLimit}));
}

TEST(DefinitionRectangles, SelectionTreeExitAndPagePositions) {
  ExpectBounded([](const std::string& corners) {
    std::vector<std::string> problems;
    const TreeDefinitions d = ReadTreeDefinitions(std::vector<std::string>{"EXIT:" + corners}, &problems);
    // Clamping is silent: a corner out of range is not reported as a problem.
    EXPECT_TRUE(problems.empty()) << corners;
    return d.exit;
  });
  std::vector<std::string> problems;
  const TreeDefinitions d = ReadTreeDefinitions(std::vector<std::string>{"PAGE:2147483647,-2147483648"}, &problems);
  EXPECT_EQ(d.previous_page, (Point{kLimit, -kLimit}));
}

TEST(DefinitionRectangles, ViewerButtonsAndTextWindow) {
  ExpectBounded([](const std::string& corners) {
    const std::vector<std::string> lines = {":VIEW_0", "{", "EXIT:" + corners, "TEXTWIN:" + corners, "}"};
    const ViewerData d = ReadViewerDefinitions(lines, nullptr);
    if (d.pages.size() != 1 || d.pages[0].buttons.size() != 1) return Rect{};
    // Both lines carry the same corners, so returning the button's rectangle checks the text
    // window as well.
    EXPECT_EQ(d.pages[0].text_window, d.pages[0].buttons[0].rect);
    return d.pages[0].buttons[0].rect;
  });
}

TEST(DefinitionRectangles, SettingsCornersAndSizes) {
  ExpectBounded([](const std::string& corners) {
    const std::vector<std::string> lines = {"FILTER_PAGE," + corners};
    return ReadSettingsDefinitions(lines).filter_page;
  });
  // FILTER_BUTTON gives a position and a size, not corners: the third number clamps to a width of
  // kLimit, where corners would have given kLimit - kLimit = 0.
  const std::vector<std::string> lines = {"FILTER_BUTTON,2147483647,-2147483648,99999999999,-1,4294967295,7",
                                          "VOL_BAR_SIZE,-99999999999,16", "CFG_OM,2147483647,2147483647,1,0,0"};
  const SettingsDefinitions d = ReadSettingsDefinitions(lines);
  EXPECT_EQ(d.filter_button, (Rect{kLimit, -kLimit, kLimit, -1}));
  EXPECT_EQ(d.filter_button_on, (Point{-1, 7}));
  EXPECT_EQ(d.bar_size, (Size{-kLimit, 16}));  // -99999999999 wraps to -1215752191
  ASSERT_EQ(d.hover_images.size(), 1u);
  // First and count are each clamped to kLimit, so their sum stays far from overflow.
  EXPECT_EQ(d.hover_images[0].first + d.hover_images[0].count, 2 * kLimit);
}

TEST(DefinitionRectangles, CornersAreClampedBeforeTheSizeIsTaken) {
  // Subtracting these 64-bit extremes directly would overflow. Clamped first, the width is kLimit
  // - (-kLimit) = 2 * kLimit.
  EXPECT_EQ(CornersRect(INT64_MIN, INT64_MAX, INT64_MAX, INT64_MIN), (Rect{-kLimit, kLimit, 2 * kLimit, -2 * kLimit}));
  EXPECT_EQ(ClampCoordinate(-kLimit - 1), -kLimit);
  EXPECT_EQ(FieldCoordinate("X,-7", 1), -7);
}

}  // namespace
}  // namespace tsu
