// Range checks of the configuration record: which patches are flagged, and as what.
#include "formats/config_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/config_patches.h"

namespace tsu {
namespace {

using testing::ConfigRecord;

// Keeps the order and any repeats of what CheckConfigRanges reports, so comparing with a list
// checks order and count as well as names.
std::vector<std::string> Fields(const Bytes& record) {
  std::vector<std::string> names;
  for (const auto& p : CheckConfigRanges(record)) names.push_back(p.field);
  return names;
}

TEST(ConfigCheck, ZeroRecordAndShortFilesPass) {
  // Under preset 0 the zero width and height are not held against the record, and zeros in the
  // remaining fields are accepted too.
  EXPECT_TRUE(CheckConfigRanges(Bytes(4096, 0)).empty());
  EXPECT_TRUE(CheckConfigRanges(Bytes{}).empty());
}

TEST(ConfigCheck, FlagsEachFieldOutOfItsRange) {
  using Fs = std::vector<std::string>;
  struct Case {
    // A list value covers consecutive elements from the named index: message_window[6] with {-1,
    // 257} gets both elements 6 and 7 flagged, each under its own index.
    testing::ConfigPatches patches;
    Fs flagged;
  };
  // The upper bound is inclusive: 8192 passes and 8193 is flagged. A font size of 200 fits a width
  // of 320 but not a height of 100, so it is flagged on the small screen.
  const std::vector<Case> cases = {
      // A preset fixes the size whatever screen_width and screen_height hold.
      {{{"screen_width", -5}, {"screen_height", 0}}, {}},
      {{{"screen_preset", 4}, {"screen_width", 800}, {"screen_height", 600}}, {}},
      {{{"screen_preset", 4}, {"screen_width", 0}, {"screen_height", -1}}, {"screen_width", "screen_height"}},
      {{{"screen_preset", 4}, {"screen_width", 8193}, {"screen_height", 8192}}, {"screen_width"}},
      // Cells and grids against the 640 x 480 screen of preset 0.
      {{{"font_size", 255}}, {}},
      {{{"font_size", 200}, {"screen_preset", 4}, {"screen_width", 320}, {"screen_height", 100}}, {"font_size"}},
      {{{"message_window[6]", {-1, 257}}}, {"message_window[6]", "message_window[7]"}},
      {{{"message_window[8]", {641, 480}}}, {"message_window[8]"}},
      {{{"thumbnail_size", {-160, 481}}}, {"thumbnail_size[0]", "thumbnail_size[1]"}},
      {{{"save_panel_size", {100, -2}}}, {"save_panel_size[1]"}},
      {{{"backlog_line_height", -1}}, {"backlog_line_height"}},
      // Pages count from 1; 0 pages means 10.
      {{{"auto_save_page", 10}}, {}},
      {{{"auto_save_page", 11}}, {"auto_save_page"}},
      {{{"save_pages", 3}, {"auto_save_page", 4}}, {"auto_save_page"}},
      {{{"quick_save_page", 3}, {"save_pages", 3}}, {}},
  };
  // The cases carry no names, so the index tells which one failed.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(Fields(ConfigRecord(cases[i].patches)), cases[i].flagged) << "case " << i;
}

TEST(ConfigCheck, TextNamesFieldValueAndRange) {
  const auto problems =
      CheckConfigRanges(ConfigRecord({{"screen_preset", 4}, {"screen_width", 640}, {"screen_height", -3}}));
  // A wrong count must end the test, because the next line reads problems[0]. Width 640 is in
  // range, which leaves only the height.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].Text(), "screen_height = -3 is out of range (1 to 8192: the screen's height in pixels)");
}

}  // namespace
}  // namespace tsu
