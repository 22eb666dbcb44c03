// Caption atlas building and the two caption drawing paths.
#include "engine/caption/caption.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <unordered_map>

#include "base/sjis.h"
#include "base/utf8.h"
#include "kit/font/kit_font.h"
#include "kit/font/unicode_font.h"

namespace tsu {
namespace {

// Turns Shift-JIS characters into grey squares and stamps them into pictures, in two ways.
// BuildCaptionAtlas renders a table of 16 x 16 cells once, and DrawCaption looks characters up in
// it through CaptionCellIndex. DrawCaptionLarge instead rasterises one character at a time into
// the square its LargeCaptionFont owns. Both split the text with WalkCodes and clip and colour
// with WriteGrey. An atlas whose font was unavailable keeps zero greys, so drawing from it changes
// no pixel.
constexpr int kCaptionPointSize = 12;

// Walks Shift-JIS text as the drawing paths do, a character at a time; the column counts
// bytes (2 for codes from 0x8140 on). A NUL byte ends the text. A Unicode title's text is
// walked by code points (an ill-formed byte is U+FFFD), the column counting half-width
// cells, and ends before a character that would pass `max_columns`.
template <typename Fn>
void WalkCodes(std::string_view text, Fn&& fn, int max_columns = std::numeric_limits<int>::max()) {
  int column = 0;
  if (Utf8Text()) {
    for (size_t at = 0; at < text.size();) {
      const Utf8Char c = DecodeUtf8(text, at);
      if (c.code == 0) break;
      const int cells = CharacterCells(c.code);
      if (column + cells > max_columns) break;
      fn(c.code, column);
      column += cells;
      at += static_cast<size_t>(c.length);
    }
    return;
  }
  for (const SjisChar& c : SjisChars(text)) {
    const uint16_t code = c.code();
    if (code == 0) break;
    fn(code, column);
    column += code >= 0x8140 ? 2 : 1;
  }
}

// Writes a grey square into the picture at (x, y): g != 0 gives (g, g, g, g) AND colour.
void WriteGrey(const uint8_t* grey, int square_width, int square_height, int x, int y, render::Image& image,
               render::Pixel colour) {
  // Clipping narrows the loops: x = -3 starts at column 3 of the square, and a square wholly
  // outside gives an empty range.
  const int c0 = std::max(0, -x), c1 = std::min(square_width, image.width - x);
  const int r0 = std::max(0, -y), r1 = std::min(square_height, image.height - y);
  for (int r = r0; r < r1; ++r) {
    const uint8_t* src = grey + static_cast<size_t>(r) * square_width;
    render::Pixel* row = &image.At(0, y + r);
    for (int c = c0; c < c1; ++c) {
      // The multiply repeats g in all four bytes: 0x80 with colour 0xFFFF0000 writes 0x80800000,
      // replacing the pixel without blending.
      if (const uint32_t g = src[c]) row[x + c] = (g * 0x01010101u) & colour;
    }
  }
}

// Captions of single-byte text in the face's widths: each run of single-byte characters
// shaped as one, double-byte characters 16 pixels; what would end past `room` is left out.
void DrawShapedCaption(const CaptionAtlas& atlas, const SingleByteAdvances& advances, std::string_view text, int x,
                       int y, render::Image& image, render::Pixel colour, int room) {
  struct Placed {
    uint16_t code;
    int64_t advance;  // 1/64 pixels
  };
  std::vector<Placed> placed;
  std::string run;
  std::vector<int64_t> widths;
  size_t run_from = 0;
  auto end_run = [&] {
    advances.Measure(run, widths);
    for (size_t k = 0; k < run.size(); ++k) placed[run_from + k].advance = widths[k];
    run.clear();
  };
  WalkCodes(text, [&](char32_t wide_code, int) {
    const auto code = static_cast<uint16_t>(wide_code);
    if (code < 0x100) {
      if (run.empty()) run_from = placed.size();
      run += static_cast<char>(code);
      placed.push_back({code, 0});
      return;
    }
    if (!run.empty()) end_run();
    placed.push_back({code, int64_t{CaptionAtlas::kCellSize} * 64});
  });
  if (!run.empty()) end_run();
  int64_t pen = 0;
  for (const Placed& p : placed) {
    if (pen + p.advance > int64_t{room} * 64) return;
    const int cell = CaptionCellIndex(p.code);
    if (cell >= 0) {
      WriteGrey(atlas.Cell(cell).data(), CaptionAtlas::kCellSize, CaptionAtlas::kCellSize,
                x + static_cast<int>((pen + 32) >> 6), y, image, colour);
    }
    pen += p.advance;
  }
}

}  // namespace

// A Unicode title's caption glyphs, each rendered on first use into a cell of the atlas's.
class CaptionGlyphs {
 public:
  CaptionGlyphs(const std::string& font_file, int pixel_size, bool fallback)
      : raster_(font_file, pixel_size), font_(FontFace{"", font_file, 0, {}}, pixel_size, false, fallback) {}

  bool available() const { return raster_.available(); }

  // The cell of a character: from the face as the atlas renders it, else from the face
  // that has it, placed on the same baseline; U+FFFD for one no face has.
  const uint8_t* Cell(char32_t code) {
    if (auto found = cells_.find(code); found != cells_.end()) return found->second.data();
    if (cells_.size() >= kMaxCells) cells_.clear();  // hostile text cannot make the store grow unbounded
    std::array<uint8_t, CaptionAtlas::kCellBytes> cell{};
    const int n = CaptionAtlas::kCellSize;
    if (!raster_.RenderInto(code, cell, n, n)) {
      if (const std::optional<GlyphCoverage> c = font_.Coverage(code)) {
        const int top = raster_.Ascent() - c->top;
        for (int r = std::max(0, -top); r < c->height && top + r < n; ++r) {
          for (int k = std::max(0, -c->left); k < c->width && c->left + k < n; ++k) {
            cell[static_cast<size_t>(top + r) * n + c->left + k] = c->rows[static_cast<ptrdiff_t>(r) * c->pitch + k];
          }
        }
      } else if (code != kReplacementCharacter) {
        std::copy_n(Cell(kReplacementCharacter), cell.size(), cell.begin());
      }
    }
    return cells_.emplace(code, cell).first->second.data();
  }

 private:
  static constexpr size_t kMaxCells = 8192;  // 2 MB
  GlyphRaster raster_;
  UnicodeFont font_;
  std::unordered_map<char32_t, std::array<uint8_t, CaptionAtlas::kCellBytes>> cells_;
};

int CaptionCellIndex(uint16_t code) {
  if (code < 0x100) return code >= 32 && code < 224 ? code - 32 : -1;
  const int lead = code >> 8, trail = code & 0xFF;
  if (trail < 0x40 || trail > 0xFC) return -1;
  // Rows hold 189 trail values from 0x40, so 0x8140 lands right after the single bytes: 129 * 189
  // + 64 - 24445 = 0.
  if (lead >= 0x81 && lead <= 0x9F) return CaptionAtlas::kSingleByteCells + lead * 189 + trail - 24445;
  // Continues the rows without a hole: 0x9FFC has offset 5858, and 0xE040 has 224 * 189 + 64 -
  // 36541 = 5859.
  if (lead >= 0xE0 && lead <= 0xEF) return CaptionAtlas::kSingleByteCells + lead * 189 + trail - 36541;
  return -1;
}

int CaptionPixelSize(int point_size, int dpi) {
  if (dpi <= 0) dpi = 96;
  // The work font's size is an integer, so the scaled size truncates before the display
  // turns points into pixels (rounded, as the platform's MulDiv does).
  const int scaled = point_size * 96 / dpi;
  // 12 points at 96 dpi give (1152 + 36) / 72 = 16; at 120 dpi the scaled size truncates to 9 and
  // the result is 15.
  return (scaled * dpi + 36) / 72;
}

std::string DefaultCaptionFontFile() { return FindFontFile("IPAGothic:lang=ja"); }

CaptionAtlas BuildCaptionAtlas(const std::string& font_file, int dpi, bool shaped, bool unicode, bool fallback) {
  CaptionAtlas atlas;
  if (unicode) {
    auto glyphs = std::make_shared<CaptionGlyphs>(font_file, CaptionPixelSize(kCaptionPointSize, dpi), fallback);
    atlas.set_built(glyphs->available());
    atlas.set_unicode(std::move(glyphs));
    return atlas;
  }
  GlyphRaster raster(font_file, CaptionPixelSize(kCaptionPointSize, dpi));
  if (!raster.available()) return atlas;
  if (shaped) atlas.set_shaper(std::make_shared<TextShaper>(font_file), raster.pixel_size());
  const int n = CaptionAtlas::kCellSize;
  auto render = [&](uint16_t code) { raster.RenderSjisInto(code, atlas.Cell(CaptionCellIndex(code)), n, n); };
  for (uint16_t s = 32; s <= 126; ++s) render(s);
  for (uint16_t s = 161; s <= 223; ++s) render(s);
  for (int lead : {0x81, 0xE0}) {
    const int last = lead == 0x81 ? 0x9F : 0xEF;
    for (int l = lead; l <= last; ++l) {
      for (int t = 0x40; t <= 0xFC; ++t) {
        if (t != 0x7F) render(static_cast<uint16_t>((l << 8) | t));
      }
    }
  }
  atlas.set_built(true);
  return atlas;
}

void DrawCaption(const CaptionAtlas& atlas, std::string_view text, int x, int y, render::Image& image,
                 render::Pixel colour, int width) {
  const int limit = std::max(0, width / 8 - 2);
  if (CaptionGlyphs* glyphs = atlas.unicode()) {
    if (!atlas.built()) return;
    const ScopedUtf8Text encoding(true);
    WalkCodes(
        text,
        [&](char32_t code, int column) {
          if (code < 32) return;
          WriteGrey(glyphs->Cell(code), CaptionAtlas::kCellSize, CaptionAtlas::kCellSize, x + 8 * column, y, image,
                    colour);
        },
        limit);
    return;
  }
  text = text.substr(0, std::min(text.size(), static_cast<size_t>(limit)));
  if (const SingleByteAdvances advances = atlas.advances(); advances.proportional()) {
    DrawShapedCaption(atlas, advances, text, x, y, image, colour, limit * 8);
    return;
  }
  WalkCodes(text, [&](char32_t code, int column) {
    const int cell = CaptionCellIndex(static_cast<uint16_t>(code));
    if (cell < 0) return;
    WriteGrey(atlas.Cell(cell).data(), CaptionAtlas::kCellSize, CaptionAtlas::kCellSize, x + 8 * column, y, image,
              colour);
  });
}

void DrawCaption(const CaptionAtlas& atlas, std::string_view text, int x, int y, render::Image* image,
                 render::Pixel colour, int width) {
  if (image) DrawCaption(atlas, text, x, y, *image, colour, width);
}

// square_ is sized from square_width_ and square_height_, so those members must stay declared
// before it.
LargeCaptionFont::LargeCaptionFont(const std::string& font_file, int message_font_size, int dpi)
    : size_(message_font_size),
      square_width_(std::max(0, message_font_size + 12)),
      square_height_(std::max(0, message_font_size + 20)),
      raster_(font_file, CaptionPixelSize(message_font_size, dpi)),
      square_(static_cast<size_t>(square_width_) * square_height_) {}

void DrawCaptionLarge(LargeCaptionFont& font, std::string_view text, int x, int y, render::Image& image,
                      render::Pixel colour, int advance) {
  if (!font.available()) return;
  const bool unicode = Utf8Text();
  WalkCodes(text, [&](char32_t code, int column) {
    if (code < 32) return;
    std::fill(font.square_.begin(), font.square_.end(), uint8_t{0});
    const bool drawn = unicode ? font.raster_.RenderInto(code, font.square_, font.square_width_, font.square_height_)
                               : font.raster_.RenderSjisInto(static_cast<uint16_t>(code), font.square_,
                                                             font.square_width_, font.square_height_);
    if (!drawn) return;
    const int px = static_cast<int>(std::lround(x + column * advance * 2.0 / 3.0));
    WriteGrey(font.square_.data(), font.square_width_, font.square_height_, px, y, image, colour);
  });
}

}  // namespace tsu
