// A face at one size, queried the way the message font is: text metrics, and one character
// at a time as a 65-level grey bitmap with its black box and glyph origin, or drawn white on
// black into a 32-bit picture (the plain path some players switch to).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kit/font/font_catalog.h"
#include "kit/font/glyph_raster.h"
#include "kit/render/image.h"

namespace tsu {

struct TextMetrics {
  int ascent = 0;   // pixels above the baseline
  int descent = 0;  // pixels below it
  int height = 0;   // ascent + descent
};

struct GlyphOutline {
  int black_box_width = 0;  // the inked box
  int black_box_height = 0;
  int origin_x = 0;             // left edge of the box, right of the pen
  int origin_y = 0;             // top edge of the box, above the baseline
  int advance = 0;              // pen advance in pixels
  int pitch = 0;                // black_box_width rounded up to a multiple of 4
  std::vector<uint8_t> levels;  // pitch × black_box_height grey levels 0-64
};

// A rendered 256-level coverage bitmap (rows `pitch` bytes apart, negative upwards, as
// FreeType gives them) as 65 grey levels with its box, origin and advance.
GlyphOutline GreyLevels(const uint8_t* buffer, int pitch, int width, int rows, int left, int top, int advance);

// The pixel size a font of `size` gets on a display of `dpi`: size × 96 / dpi, as titles
// ask for it (at least 1).
int ScaledFontSize(int size, int dpi);

class OutlineFont {
 public:
  // `pixel_size` is the em height; bold thickens the outlines as a synthetic bold does.
  OutlineFont(const FontFace& face, int pixel_size, bool bold);
  ~OutlineFont();
  OutlineFont(const OutlineFont&) = delete;
  OutlineFont& operator=(const OutlineFont&) = delete;

  bool available() const;
  int pixel_size() const { return pixel_size_; }
  TextMetrics Metrics() const;

  // The character of a Shift-JIS code (single byte < 0x100, else lead << 8 | trail), nullopt
  // when the face has no glyph for it. A blank character has an empty box and no levels.
  std::optional<GlyphOutline> Outline(uint16_t sjis_code);

  // Draws the character white (anti-aliased grey, alpha untouched) with the pen's top-left,
  // the ascent line, at (x, y) of a picture cleared to black by the caller; cut at its edges.
  // False when nothing was drawn.
  bool DrawCharacter(uint16_t sjis_code, render::Image& target, int x, int y);

 private:
  struct Face;
  bool Load(uint16_t sjis_code);  // renders into the face's glyph slot

  std::unique_ptr<Face> face_;
  SjisCodeConverter converter_;
  int pixel_size_;
  bool bold_;
};

}  // namespace tsu
