// FreeType behind the message font: metrics, 65-level glyph bitmaps and the plain path.
#include "kit/font/outline_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>

namespace tsu {

// Renders single Shift-JIS characters from one face at a fixed size, either as a 65-level bitmap
// with its placement or straight into an image as grey. Both ways go through Load, which leaves
// the finished bitmap in the face's one glyph slot, so it has to be used before the next Load.
// Outline copies the slot into storage of its own, while DrawCharacter reads it in place. The size
// helper scales to 96 dpi and never returns less than 1: 24 at 144 dpi gives 16, and a dpi of 0 or
// less leaves the size as it is.
int ScaledFontSize(int size, int dpi) { return std::max(1, size * 96 / (dpi > 0 ? dpi : 96)); }

struct OutlineFont::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // Order matters: the library would free a face still open, and releasing that face afterwards
  // would free it twice.
  ~Face() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

// face_ receives the opened face only once its size is set, so the other methods need no check
// beyond null. The index selects the face within a collection file.
OutlineFont::OutlineFont(const FontFace& face, int pixel_size, bool bold) : pixel_size_(pixel_size), bold_(bold) {
  if (face.file.empty() || pixel_size <= 0) return;
  auto f = std::make_unique<Face>();
  if (FT_Init_FreeType(&f->library) != 0) return;
  if (FT_New_Face(f->library, face.file.c_str(), face.index, &f->face) != 0) return;
  if (FT_Set_Pixel_Sizes(f->face, 0, static_cast<FT_UInt>(pixel_size)) != 0) return;
  face_ = std::move(f);
}

OutlineFont::~OutlineFont() = default;

bool OutlineFont::available() const { return face_ != nullptr; }

TextMetrics OutlineFont::Metrics() const {
  if (!face_) return {};
  const FT_Size_Metrics& m = face_->face->size->metrics;
  TextMetrics t;
  t.ascent = static_cast<int>((m.ascender + 32) >> 6);
  // FreeType's descender is negative below the baseline, hence the sign change. 880 and -200 in
  // 1/64 pixel give ascent 14, descent 3 and height 17; the height is summed from the rounded
  // parts so that they always add up.
  t.descent = static_cast<int>((-m.descender + 32) >> 6);
  t.height = t.ascent + t.descent;
  return t;
}

// Converts, loads, emboldens and renders in that order. True means the slot holds an 8-bit grey
// bitmap or a blank glyph.
bool OutlineFont::Load(uint16_t sjis_code) {
  if (!face_) return false;
  const std::optional<char32_t> cp = converter_.ToCodePoint(sjis_code);
  if (!cp) return false;
  FT_Face face = face_->face;
  // A missing character would otherwise render the face's .notdef box.
  const FT_UInt index = FT_Get_Char_Index(face, *cp);
  if (index == 0) return false;
  // Loaded without rendering, because emboldening has to change the outline before it becomes
  // pixels. A glyph that comes as an embedded bitmap is not thickened.
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return false;
  if (bold_ && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Embolden(face->glyph);
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap& bm = face->glyph->bitmap;
  return bm.rows == 0 || bm.pixel_mode == FT_PIXEL_MODE_GRAY;
}

std::optional<GlyphOutline> OutlineFont::Outline(uint16_t sjis_code) {
  if (!Load(sjis_code)) return std::nullopt;
  const FT_GlyphSlot slot = face_->face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  return GreyLevels(bm.buffer, bm.pitch, static_cast<int>(bm.width), static_cast<int>(bm.rows), slot->bitmap_left,
                    slot->bitmap_top, static_cast<int>((slot->advance.x + 32) >> 6));
}

GlyphOutline GreyLevels(const uint8_t* buffer, int pitch, int width, int rows, int left, int top, int advance) {
  GlyphOutline g;
  g.black_box_width = width;
  g.black_box_height = rows;
  g.origin_x = left;
  g.origin_y = top;
  g.advance = advance;
  // Rows are padded to a multiple of four bytes: width 13 gives 16, and 16 stays 16. The padding
  // keeps the 0 from assign.
  g.pitch = (g.black_box_width + 3) & ~3;
  g.levels.assign(static_cast<size_t>(g.pitch) * g.black_box_height, 0);
  for (int y = 0; y < g.black_box_height; ++y) {
    // With a negative pitch the top row is last in memory: for 3 rows and pitch -4, y = 0 reads at
    // offset 8 and y = 2 at 0.
    const uint8_t* src = buffer + static_cast<ptrdiff_t>(pitch) * (pitch >= 0 ? y : y - g.black_box_height + 1);
    uint8_t* dst = g.levels.data() + static_cast<size_t>(y) * g.pitch;
    // 256 coverage levels to 65: 255 → 64, rounded to the nearest level.
    for (int x = 0; x < g.black_box_width; ++x) dst[x] = static_cast<uint8_t>((src[x] * 64 + 127) / 255);
  }
  return g;
}

bool OutlineFont::DrawCharacter(uint16_t sjis_code, render::Image& target, int x, int y) {
  if (!Load(sjis_code)) return false;
  const FT_GlyphSlot slot = face_->face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  const int left = x + slot->bitmap_left;
  // y is the top of the line: adding the ascent gives the baseline, and bitmap_top leads up from
  // there to the glyph's first row.
  const int top = y + Metrics().ascent - slot->bitmap_top;
  const int rows = static_cast<int>(bm.rows), cols = static_cast<int>(bm.width);
  // Bounds in glyph coordinates: a top of -3 skips the first three rows. A glyph wholly outside
  // leaves the range empty, and the call still returns true.
  const int r0 = std::max(0, -top), r1 = std::min(rows, target.height - top);
  const int c0 = std::max(0, -left), c1 = std::min(cols, target.width - left);
  for (int r = r0; r < r1; ++r) {
    const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(bm.pitch) * (bm.pitch >= 0 ? r : r - rows + 1);
    render::Pixel* row = &target.At(0, top + r);
    for (int c = c0; c < c1; ++c) {
      const uint32_t v = src[c];
      if (v == 0) continue;
      render::Pixel& p = row[left + c];
      // Keeps the brighter of the two, so where neighbouring glyphs overlap, a faint edge does not
      // darken what is already drawn.
      const uint32_t grey = std::max<uint32_t>(v, p & 0xFF);
      // The multiplication repeats the grey in the three low bytes, 0x80 becoming 0x808080, while
      // the top byte of the pixel stays as it was.
      p = (p & 0xFF000000u) | grey * 0x010101u;
    }
  }
  return true;
}

}  // namespace tsu
