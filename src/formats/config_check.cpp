// Range checks of the configuration record's sizes and counts.
#include "formats/config_check.h"

#include <algorithm>
#include <array>

#include "formats/config_record.h"

namespace tsu {
namespace {

// Wider than any screen a title ships for; a picture of this side is still allocatable.
constexpr int64_t kMaxScreenSide = 8192;

class Checker {
 public:
  explicit Checker(ByteSpan record) : bytes_(kConfigRecordBytes, 0) {
    std::copy_n(record.begin(), std::min(record.size(), kConfigRecordBytes), bytes_.begin());
  }
  int64_t U8(size_t at) const { return bytes_[at]; }
  int64_t I16(size_t at) const { return static_cast<int16_t>(LoadU16(&bytes_[at])); }

  void Expect(std::string field, int64_t value, int64_t min, int64_t max, std::string why) {
    if (value < min || value > max) problems_.push_back({std::move(field), value, min, max, std::move(why)});
  }
  std::vector<ConfigRangeProblem> Take() { return std::move(problems_); }

 private:
  Bytes bytes_;
  std::vector<ConfigRangeProblem> problems_;
};

}  // namespace

std::string ConfigRangeProblem::Text() const {
  return field + " = " + std::to_string(value) + " is out of range (" + std::to_string(min) + " to " +
         std::to_string(max) + ": " + why + ")";
}

std::vector<ConfigRangeProblem> CheckConfigRanges(ByteSpan record) {
  Checker c(record);
  // Presets 0-3 fix the screen size; any other preset takes the record's own width and
  // height, which size every full-screen picture.
  int64_t width = 640, height = 480;
  static constexpr std::array<std::array<int64_t, 2>, 4> kPresets{{{640, 480}, {800, 600}, {1024, 768}, {1280, 720}}};
  if (const int64_t preset = c.U8(0x208); preset < 4) {
    width = kPresets[static_cast<size_t>(preset)][0];
    height = kPresets[static_cast<size_t>(preset)][1];
  } else {
    width = c.I16(0x200);
    height = c.I16(0x202);
    c.Expect("screen_width", width, 1, kMaxScreenSide, "the screen's width in pixels");
    c.Expect("screen_height", height, 1, kMaxScreenSide, "the screen's height in pixels");
    // A side already reported is not held against the fields measured by it.
    if (width < 1 || width > kMaxScreenSide) width = kMaxScreenSide;
    if (height < 1 || height > kMaxScreenSide) height = kMaxScreenSide;
  }

  // The message font is drawn in cells of this size; a glyph taller than the screen has
  // nowhere to go.
  c.Expect("font_size", c.U8(0x206), 0, height, "at most the screen's height");

  // The message window's text grid: characters per line and lines per page size its
  // tables, the pitch and line height its cells.
  c.Expect("message_window[6]", c.I16(0x210 + 2 * 6), 0, 1024, "characters per line");
  c.Expect("message_window[7]", c.I16(0x210 + 2 * 7), 0, 256, "lines per page");
  c.Expect("message_window[8]", c.I16(0x210 + 2 * 8), 0, width, "the character pitch, at most the screen's width");
  c.Expect("message_window[9]", c.I16(0x210 + 2 * 9), 0, height, "the line height, at most the screen's height");

  // The save thumbnail is a picture of its own and sizes every slot file.
  c.Expect("thumbnail_size[0]", c.I16(0x5E0), 0, width, "the thumbnail's width, at most the screen's width");
  c.Expect("thumbnail_size[1]", c.I16(0x5E2), 0, height, "the thumbnail's height, at most the screen's height");
  c.Expect("save_panel_size[0]", c.I16(0x5C0), 0, width, "a save panel's width, at most the screen's width");
  c.Expect("save_panel_size[1]", c.I16(0x5C2), 0, height, "a save panel's height, at most the screen's height");

  // The auto-save and quick-save pages index the pages (from 1; 0 for none).
  const int64_t pages = c.U8(0x5FA) == 0 ? 10 : c.U8(0x5FA);
  const std::string of_pages = "a save page from 1 to save_pages (" + std::to_string(pages) + "), or 0";
  c.Expect("auto_save_page", c.U8(0x5FB), 0, pages, of_pages);
  c.Expect("quick_save_page", c.U8(0x5FC), 0, pages, of_pages);

  c.Expect("backlog_line_height", c.I16(0x718), 0, height, "at most the screen's height");
  return c.Take();
}

}  // namespace tsu
