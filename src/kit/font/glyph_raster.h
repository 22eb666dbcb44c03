// One character at a time through FreeType into 8-bit coverage, for atlases built cell by cell.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tsu {

// Converts single Shift-JIS (CP932) codes to Unicode with one converter kept open, because
// opening a converter per character costs more than rendering it.
class SjisCodeConverter {
 public:
  SjisCodeConverter();
  ~SjisCodeConverter();
  SjisCodeConverter(const SjisCodeConverter&) = delete;
  SjisCodeConverter& operator=(const SjisCodeConverter&) = delete;

  // The code point of a single-byte code (< 0x100) or a double-byte code (lead << 8 | trail);
  // nullopt when CP932 assigns nothing to it.
  std::optional<char32_t> ToCodePoint(uint16_t code) const;

 private:
  void* handle_;  // iconv_t, kept opaque so the header stays free of <iconv.h>
};

// A rendered glyph borrowed from the rasteriser; valid until its next render.
struct GlyphCoverage {
  const uint8_t* rows = nullptr;  // first row of width bytes, rows `pitch` bytes apart
  int width = 0;
  int height = 0;
  int pitch = 0;
  int left = 0;     // first column, right of the pen
  int top = 0;      // first row, below the face's ascent line
  int advance = 0;  // pen advance in pixels
};

// A FreeType bitmap (rows `pitch` bytes apart, negative upwards) as coverage.
GlyphCoverage CoverageOf(const uint8_t* buffer, int pitch, int width, int rows, int left, int top, int advance);

// A face at a fixed pixel size (em height), rendered anti-aliased with the default hinting.
class GlyphRaster {
 public:
  GlyphRaster(const std::string& font_file, int pixel_size);
  ~GlyphRaster();
  GlyphRaster(const GlyphRaster&) = delete;
  GlyphRaster& operator=(const GlyphRaster&) = delete;

  bool available() const;
  int pixel_size() const { return pixel_size_; }
  int Ascent() const;

  // nullopt when the face has no glyph for the character or rendering fails.
  std::optional<GlyphCoverage> Render(char32_t code_point);
  std::optional<GlyphCoverage> RenderSjis(uint16_t code);

  // Renders with the pen's top-left (the ascent line) at (0, 0) of a grey square of
  // width × height bytes, cutting what falls outside; the square is written only where the
  // glyph lies and is not cleared first. False when nothing was rendered.
  bool RenderInto(char32_t code_point, std::span<uint8_t> square, int width, int height);
  bool RenderSjisInto(uint16_t code, std::span<uint8_t> square, int width, int height);

 private:
  struct Face;
  std::unique_ptr<Face> face_;
  SjisCodeConverter converter_;
  int pixel_size_;
};

}  // namespace tsu
