// Small captions for system screens: a 16-pixel grey atlas built once, drawn into pictures.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/font/glyph_raster.h"
#include "kit/font/text_shaper.h"
#include "kit/render/image.h"

namespace tsu {

class CaptionGlyphs;

// 192 single-byte cells then 189 trail bytes (0x40-0xFC) for each of 48 lead-byte rows,
// 16 x 16 grey levels per cell (0 = empty).
class CaptionAtlas {
 public:
  static constexpr int kCellSize = 16;
  static constexpr int kCellBytes = kCellSize * kCellSize;
  static constexpr int kSingleByteCells = 192;
  static constexpr int kCellCount = kSingleByteCells + 9072;

  CaptionAtlas() : cells_(static_cast<size_t>(kCellCount) * kCellBytes, 0) {}

  std::span<uint8_t> Cell(int index) { return {cells_.data() + static_cast<size_t>(index) * kCellBytes, kCellBytes}; }
  std::span<const uint8_t> Cell(int index) const {
    return {cells_.data() + static_cast<size_t>(index) * kCellBytes, kCellBytes};
  }
  // False until a face was found and rendered; an unbuilt atlas draws nothing.
  bool built() const { return built_; }
  void set_built(bool built) { built_ = built; }

  // Single-byte text shaped by the atlas's face (the single-byte text switch): single-byte
  // characters then advance by the face's widths instead of 8 pixels each.
  void set_shaper(std::shared_ptr<TextShaper> shaper, int em) {
    shaper_ = std::move(shaper);
    em_ = em;
  }
  SingleByteAdvances advances() const { return {shaper_.get(), em_, kCellSize, false}; }

  // A Unicode title's captions (UTF-8): glyphs rendered on first use instead of the cells.
  void set_unicode(std::shared_ptr<CaptionGlyphs> glyphs) { unicode_ = std::move(glyphs); }
  CaptionGlyphs* unicode() const { return unicode_.get(); }

 private:
  std::vector<uint8_t> cells_;
  std::shared_ptr<CaptionGlyphs> unicode_;
  bool built_ = false;
  std::shared_ptr<TextShaper> shaper_;
  int em_ = 0;
};

// Cell of a single-byte code (32 <= code < 224) or a double-byte code with lead byte
// 0x81-0x9F or 0xE0-0xEF and trail byte 0x40-0xFC; -1 for any other code.
int CaptionCellIndex(uint16_t code);

// Pixel height of a font whose point size is first scaled by 96 / dpi (as the work bitmap's
// font is), then set on a dpi-inch display: 16 for the captions' 12 at any usual dpi.
int CaptionPixelSize(int point_size, int dpi);

// The face used when the engine names none.
std::string DefaultCaptionFontFile();

// Renders every single-byte code 32-126 and 161-223 and every double-byte code of the lead
// bytes above (trail 0x7F excepted) at point size 12 into its cell, pen top-left at (0, 0).
// With `shaped`, single-byte text is measured by the face (CaptionAtlas::set_shaper).
// With `unicode` (a Unicode title) no cell is rendered: the captions are UTF-8 and each
// character is rendered when first drawn, in a cell of the same size and placement, from
// the face or else the first installed face that has it (fontconfig); one no face has is
// drawn as U+FFFD. `fallback` off keeps to the face (tests).
CaptionAtlas BuildCaptionAtlas(const std::string& font_file = DefaultCaptionFontFile(), int dpi = 96,
                               bool shaped = false, bool unicode = false, bool fallback = true);

// Draws Shift-JIS text (UTF-8 with a Unicode atlas, each character as many 8-pixel columns
// as it takes half-width cells, at most width / 8 - 2 of them) with its top-left at (x, y),
// at most width / 8 - 2 bytes, 8 pixels per byte (single-byte characters by their shaped widths when the atlas shapes
// them, ending where the next would pass the same margin). Each non-zero grey g writes (g, g, g, g) AND colour
// (0xAARRGGBB); g = 0 leaves the pixel. Cut at the picture's edges, never wrapped. A NUL byte ends the text.
void DrawCaption(const CaptionAtlas& atlas, std::string_view text, int x, int y, render::Image& image,
                 render::Pixel colour, int width);
// For a kit SoftImage handle's picture, which is null when the handle names none.
void DrawCaption(const CaptionAtlas& atlas, std::string_view text, int x, int y, render::Image* image,
                 render::Pixel colour, int width);

// The slower path at the message font size: each character rendered alone into a
// (size + 12) x (size + 20) square, so wide glyphs are cut as the work bitmap cut them.
class LargeCaptionFont {
 public:
  LargeCaptionFont(const std::string& font_file, int message_font_size, int dpi = 96);

  bool available() const { return raster_.available(); }
  int size() const { return size_; }

 private:
  friend void DrawCaptionLarge(LargeCaptionFont& font, std::string_view text, int x, int y, render::Image& image,
                               render::Pixel colour, int advance);
  int size_;
  int square_width_;
  int square_height_;
  GlyphRaster raster_;
  std::vector<uint8_t> square_;  // the work square, reused so drawing does not allocate
};

// Character k (counting bytes, as DrawCaption does; half-width cells in a Unicode title) goes
// to x rounded from x + k * advance * 2 / 3; codes below 32 are skipped; written as
// DrawCaption writes.
void DrawCaptionLarge(LargeCaptionFont& font, std::string_view text, int x, int y, render::Image& image,
                      render::Pixel colour, int advance);

}  // namespace tsu
