// The configuration text form: errors name their line, dump then build is exact.
#include "formats/config_text.h"

#include <gtest/gtest.h>

#include <random>

#include "base/sjis.h"
#include "formats/config_record.h"

namespace tsu {
namespace {

// Each check reads the finished record at a fixed offset, so a field that moves or changes width
// fails here even if text and record still agree with each other.
TEST(ConfigTextTest, BuildsNamedFields) {
  auto r = BuildConfigRecord(
      "# comment\n"
      "window_caption = \"つむぎ \\\"#\\\" \\x81\"  # 0x040\n"
      "screen_preset = 3\n"
      "screen_width = -2\n"
      "text_colours = 0xFFFFFF, 0, 0, 0, 0, 0, 0, 0x123456\n"
      "rect_072 = 1, 2, 3, 4\n"
      "raw 0x100 = 0A ff\n");
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.record.size(), kConfigRecordBytes);
  // The quoted text is converted to Shift-JIS, but the \x81 escape must arrive as that single
  // byte. The # inside the quotes belongs to the caption, while the one after the closing quote
  // starts a comment.
  const std::string caption = Sjis("つむぎ") + " \"#\" \x81";
  EXPECT_EQ(std::string(r.record.begin() + 0x40, r.record.begin() + 0x40 + caption.size()), caption);
  EXPECT_EQ(r.record[0x40 + caption.size()], 0);
  EXPECT_EQ(r.record[0x208], 3);
  // Negative values are stored in two's complement: -2 becomes 65536 - 2 = 0xFFFE.
  EXPECT_EQ(LoadU16(&r.record[0x200]), 0xFFFE);
  EXPECT_EQ(LoadU32(&r.record[0x720]), 0xFFFFFFu);
  // Eight colours of four bytes each start at 0x720, so the last one sits at 0x720 + 7 * 4 =
  // 0x73C.
  EXPECT_EQ(LoadU32(&r.record[0x73C]), 0x123456u);
  EXPECT_EQ(LoadU16(&r.record[0x2E0 + 6]), 4);
  EXPECT_EQ(r.record[0x100], 0x0A);
  EXPECT_EQ(r.record[0x101], 0xFF);
}

TEST(ConfigTextTest, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    int line;
    const char* mentions;
  };
  // Blank lines count towards the line number, and a repeated key is reported where it appears the
  // second time. 0xFFF is the last valid raw offset, so one byte would fit there but the second
  // runs past the end.
  const Case cases[] = {
      {"screen_preset = 1\nno_such_key = 3\n", 2, "no_such_key"},
      {"\n\nscreen_preset = 256\n", 3, "out of range"},
      {"screen_width = wide\n", 1, "wide"},
      {"key_disable = 1, 2\n", 1, "6 values"},
      {"title_id = unquoted\n", 1, "quotes"},
      {"registry_key = \"0123456789012345678901234567890123\"\n", 1, "holds 32"},
      {"screen_preset = 1\nscreen_preset = 2\n", 2, "twice"},
      {"window_caption = \"\\q\"\n", 1, "escape"},
      {"just words\n", 1, "name = value"},
      {"raw 0x1000 = 00\n", 1, "raw offset"},
      {"raw 0xFFF = 00 00\n", 1, "past the end"},
  };
  for (const auto& c : cases) {
    auto r = BuildConfigRecord(c.text);
    EXPECT_EQ(r.error_line, c.line) << c.text;
    EXPECT_NE(r.error.find("line " + std::to_string(c.line) + ":"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(c.mentions), std::string::npos) << r.error;
  }
}

TEST(ConfigTextTest, DumpThenBuildIsExactForRandomRecords) {
  std::mt19937 rng(11);
  // Odd rounds fill the record with random bytes, even rounds leave about three bytes in four
  // zero. The fixed seed gives the same records on each run.
  for (int round = 0; round < 20; ++round) {
    Bytes record(kConfigRecordBytes);
    // Mostly random, sometimes sparse, so texts both end early and fill their width.
    for (auto& b : record) b = static_cast<uint8_t>(round % 2 ? rng() : (rng() % 4 ? 0 : rng()));
    std::string text = DumpConfigRecord(record);
    auto r = BuildConfigRecord(text);
    ASSERT_TRUE(r.ok()) << r.error;
    // The whole record is compared, so bytes behind a text's terminator and bytes outside the
    // named fields must survive the dump too.
    EXPECT_EQ(r.record, record) << "round " << round;
  }
}

TEST(ConfigTextTest, ReadableDumpOfATypicalRecord) {
  auto built = BuildConfigRecord("window_caption = \"つむぎ デモ\"\nscreen_preset = 3\n");
  ASSERT_TRUE(built.ok());
  std::string text = DumpConfigRecord(built.record);
  EXPECT_NE(text.find("window_caption = \"つむぎ デモ\"  # 0x040 text[64]\n"), std::string::npos);
  EXPECT_NE(text.find("screen_preset = 3  # 0x208 uint8\n"), std::string::npos);
  EXPECT_EQ(text.find("\nraw "), std::string::npos) << "named fields cover a record built from names\n" << text;
}

TEST(ConfigRecordTest, FieldsDoNotOverlapAndFitTheRecord) {
  // The end of the previous field is carried along, so the list must stay sorted by offset. Gaps
  // between fields are allowed.
  size_t end = 0;
  for (const auto& f : ConfigFields()) {
    EXPECT_GE(f.offset, end) << f.name;
    end = f.offset + f.ByteSize();
    EXPECT_LE(end, kConfigRecordBytes) << f.name;
  }
}

}  // namespace
}  // namespace tsu
