// Range checks of the configuration record: which patches are flagged, and as what.
#include "formats/config_check.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tsu {
namespace {

Bytes Record(const std::map<size_t, int>& words16) {
  Bytes r(4096, 0);
  for (auto [at, v] : words16) {
    r[at] = static_cast<uint8_t>(v & 0xFF);
    r[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  return r;
}

std::vector<std::string> Fields(const Bytes& record) {
  std::vector<std::string> names;
  for (const auto& p : CheckConfigRanges(record)) names.push_back(p.field);
  return names;
}

TEST(ConfigCheck, ZeroRecordAndShortFilesPass) {
  EXPECT_TRUE(CheckConfigRanges(Bytes(4096, 0)).empty());
  EXPECT_TRUE(CheckConfigRanges(Bytes{}).empty());
}

TEST(ConfigCheck, FlagsEachFieldOutOfItsRange) {
  using Fs = std::vector<std::string>;
  struct Case {
    std::map<size_t, int> words;  // 16-bit values by offset (a uint8 field gets the low byte)
    Fs flagged;
  };
  const std::vector<Case> cases = {
      // A preset fixes the size whatever 0x200/0x202 hold.
      {{{0x200, -5}, {0x202, 0}}, {}},
      {{{0x208, 4}, {0x200, 800}, {0x202, 600}}, {}},
      {{{0x208, 4}, {0x200, 0}, {0x202, -1}}, {"screen_width", "screen_height"}},
      {{{0x208, 4}, {0x200, 8193}, {0x202, 8192}}, {"screen_width"}},
      // Cells and grids against the 640 x 480 screen of preset 0.
      {{{0x206, 255}}, {}},
      {{{0x206, 200}, {0x208, 4}, {0x200, 320}, {0x202, 100}}, {"font_size"}},
      {{{0x210 + 12, -1}, {0x210 + 14, 257}}, {"message_window[6]", "message_window[7]"}},
      {{{0x210 + 16, 641}, {0x210 + 18, 480}}, {"message_window[8]"}},
      {{{0x5E0, -160}, {0x5E2, 481}}, {"thumbnail_size[0]", "thumbnail_size[1]"}},
      {{{0x5C0, 100}, {0x5C2, -2}}, {"save_panel_size[1]"}},
      {{{0x718, -1}}, {"backlog_line_height"}},
      // Pages count from 1; 0 pages means 10.
      {{{0x5FB, 10}}, {}},
      {{{0x5FB, 11}}, {"auto_save_page"}},
      {{{0x5FA, 3 | (4 << 8)}}, {"auto_save_page"}},  // 3 pages, auto saves on page 4
      {{{0x5FC, 3}, {0x5FA, 3}}, {}},
  };
  for (const Case& c : cases) {
    const Bytes record = Record(c.words);
    std::string where;
    for (auto [at, v] : c.words) where += std::to_string(at) + "=" + std::to_string(v) + " ";
    EXPECT_EQ(Fields(record), c.flagged) << where;
  }
}

TEST(ConfigCheck, TextNamesFieldValueAndRange) {
  const auto problems = CheckConfigRanges(Record({{0x208, 4}, {0x200, 640}, {0x202, -3}}));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].Text(), "screen_height = -3 is out of range (1 to 8192: the screen's height in pixels)");
}

}  // namespace
}  // namespace tsu
