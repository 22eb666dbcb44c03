// FreeType rendering of single characters into coverage, with CP932 codes converted by iconv.
#include "kit/font/glyph_raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "base/cp932_table.h"

namespace tsu {

// Turns single character codes into anti-aliased coverage. A Shift-JIS code first passes through
// the converter, then FreeType renders the code point into the face's one glyph slot, and the
// result is either lent out as a view or copied, clipped, into a caller's buffer. As the slot is
// shared, each render overwrites the pixels of the view before it. A converter or face that could
// not be opened is held as null, and the calls that depend on it then report nothing instead of
// failing harder.
SjisCodeConverter::SjisCodeConverter() {
  iconv_t cd = iconv_open("UTF-32LE", "CP932");
  // iconv_open signals failure with -1 and not null; folding it into null leaves one value to test
  // later.
  handle_ = cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd;
}

SjisCodeConverter::~SjisCodeConverter() {
  if (handle_) iconv_close(static_cast<iconv_t>(handle_));
}

std::optional<char32_t> SjisCodeConverter::ToCodePoint(uint16_t code) const {
  // ASCII and half-width katakana are fixed in CP932; only the double-byte table needs iconv.
  if (code < 0x80) return static_cast<char32_t>(code);
  // The half-width block runs parallel in both encodings: 0xB1 is 0x10 past 0xA1 and becomes
  // U+FF71.
  if (code >= 0xA1 && code <= 0xDF) return static_cast<char32_t>(0xFF61 + (code - 0xA1));
#ifdef __EMSCRIPTEN__
  // The browser's iconv has no CP932: our table instead.
  if (code < 0x100) return std::nullopt;
  return Cp932ToCodePoint(code);
#endif
  // The single bytes left over here, 0x80, 0xA0 and 0xE0 to 0xFF, have no character of their own.
  if (code < 0x100 || !handle_) return std::nullopt;
  // Lead byte first, whatever the machine's byte order: 0x82A0 goes in as 0x82, 0xA0.
  std::array<char, 2> in{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  std::array<unsigned char, 8> out{};
  char* in_ptr = in.data();
  char* out_ptr = reinterpret_cast<char*>(out.data());
  size_t in_left = in.size(), out_left = out.size();
  auto cd = static_cast<iconv_t>(handle_);
  const size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a failed call may leave state behind
  // Success means both input bytes were used and exactly one four-byte unit came out.
  if (result == static_cast<size_t>(-1) || in_left != 0 || out.size() - out_left != 4) return std::nullopt;
  // Assembled from little-endian bytes: 42 30 00 00 gives U+3042. The top byte is widened first so
  // that its shift cannot overflow a signed int.
  return static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24));
}

struct GlyphRaster::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // The face must go first, because FT_Done_FreeType also destroys the faces still open in its
  // library.
  ~Face() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

// The face is built in a local and moved to face_ only after every step succeeded, so a non-null
// face_ is open and sized. On an early return ~Face releases whatever was opened.
GlyphRaster::GlyphRaster(const std::string& font_file, int pixel_size) : pixel_size_(pixel_size) {
  if (font_file.empty() || pixel_size <= 0) return;
  auto face = std::make_unique<Face>();
  if (FT_Init_FreeType(&face->library) != 0) return;
  if (FT_New_Face(face->library, font_file.c_str(), 0, &face->face) != 0) return;
  if (FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(pixel_size)) != 0) return;
  face_ = std::move(face);
}

// Defined here because unique_ptr needs the complete Face to destroy it.
GlyphRaster::~GlyphRaster() = default;

bool GlyphRaster::available() const { return face_ != nullptr; }

int GlyphRaster::Ascent() const {
  // FreeType metrics are in 1/64 pixel; adding 32 rounds to the nearest: 864 (13.5 pixels) gives
  // 896 >> 6 = 14.
  return face_ ? static_cast<int>((face_->face->size->metrics.ascender + 32) >> 6) : 0;
}

std::optional<GlyphCoverage> GlyphRaster::Render(char32_t code_point) {
  if (!face_) return std::nullopt;
  FT_Face face = face_->face;
  // A missing character would otherwise render the face's .notdef box.
  const FT_UInt index = FT_Get_Char_Index(face, code_point);
  if (index == 0) return std::nullopt;
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) return std::nullopt;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  // A blank glyph such as a space has no rows and is still a valid result, as its advance matters.
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.rows != 0) return std::nullopt;
  // bitmap_top counts up from the baseline, while top counts down from the ascent line: ascent 14
  // and bitmap_top 12 give top 2.
  return CoverageOf(bm.buffer, bm.pitch, static_cast<int>(bm.width), static_cast<int>(bm.rows), slot->bitmap_left,
                    Ascent() - slot->bitmap_top, static_cast<int>((slot->advance.x + 32) >> 6));
}

GlyphCoverage CoverageOf(const uint8_t* buffer, int pitch, int width, int rows, int left, int top, int advance) {
  GlyphCoverage g;
  g.width = width;
  g.height = rows;
  g.pitch = pitch;
  // With a negative pitch the top row lies last in memory: pitch -4 and 3 rows start at buffer +
  // 8, and adding the pitch then steps down the image. Without rows the buffer is kept, as rows -
  // 1 would be negative.
  g.rows = pitch >= 0 || rows == 0 ? buffer : buffer - static_cast<ptrdiff_t>(pitch) * (rows - 1);
  g.left = left;
  g.top = top;
  g.advance = advance;
  return g;
}

std::optional<GlyphCoverage> GlyphRaster::RenderSjis(uint16_t code) {
  const std::optional<char32_t> cp = converter_.ToCodePoint(code);
  if (!cp) return std::nullopt;
  return Render(*cp);
}

bool GlyphRaster::RenderInto(char32_t code_point, std::span<uint8_t> square, int width, int height) {
  const std::optional<GlyphCoverage> g = Render(code_point);
  if (!g || static_cast<size_t>(width) * std::max(height, 0) > square.size()) return false;
  // The glyph's box cut to the square, in square coordinates. A glyph with top -2 starts at y0 = 0
  // and reads from its own row 2.
  const int y0 = std::max(0, g->top), y1 = std::min(height, g->top + g->height);
  const int x0 = std::max(0, g->left), x1 = std::min(width, g->left + g->width);
  // A glyph that is blank or wholly outside still counts as rendered. The test also keeps the copy
  // below from getting a negative length.
  if (x1 <= x0) return true;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* src = g->rows + static_cast<ptrdiff_t>(y - g->top) * g->pitch + (x0 - g->left);
    std::copy(src, src + (x1 - x0), square.data() + static_cast<size_t>(y) * width + x0);
  }
  return true;
}

bool GlyphRaster::RenderSjisInto(uint16_t code, std::span<uint8_t> square, int width, int height) {
  const std::optional<char32_t> cp = converter_.ToCodePoint(code);
  return cp && RenderInto(*cp, square, width, height);
}

}  // namespace tsu
