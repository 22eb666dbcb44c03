// Glyph atlas rendering, the font-set file, big glyphs, hiragana pictures and text drawing.
#include "engine/text/glyph_atlas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/bytes.h"
#include "base/files.h"
#include "base/sjis.h"
#include "base/utf8.h"
#include "engine/text/glyph_cache.h"
#include "engine/text/line_break.h"
#include "kit/font/outline_font.h"
#include "kit/quit_signal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tsu {
namespace {

// In Shift-JIS this is the code of the black diamond. RenderGlyph gives it the heart's shape only
// when the font asks for a heart and is not drawn by the primitive path.
constexpr uint16_t kHeartCode = 0x819F;
constexpr uint16_t kWideSpace = 0x8140;
constexpr int kHeartSide = 64;
// A glyph bitmap never grows beyond the 64 KiB outline buffer it is read into.
constexpr size_t kMaxGlyphBytes = 65536;
constexpr int kWorkSide = 256;
// The primitive drawing is copied from this row of the work picture on, so its first four rows
// never reach the glyph plane.
constexpr int kPrimitiveRowSkip = 4;
constexpr int kTopMargin = 6;
// Fixed top row for shapes that have no baseline of their own, namely gaiji pictures and the
// heart. Four rows is also as far as the halo's four passes spread.
constexpr int kPictureTop = 4;

// The cell measures go into the first two header bytes of the font-set file, and Load compares
// them. Changing either formula makes Load refuse the files written before, and a new atlas is
// built.
int CellWidth(int size) { return size + 12; }
int CellHeight(int size) { return size + 22; }
// Big glyphs use their own box, two rows lower than a cell of the same size: size 24 gives 36 × 44
// here against 36 × 46 in the atlas. Code that takes either kind must pick the matching pair.
int BigWidth(int size) { return size + 12; }
int BigHeight(int size) { return size + 20; }
int ClampSize(int size) { return std::clamp(size, GlyphAtlas::kMinSize, GlyphAtlas::kMaxSize); }

// The built-in heart: a white heart on black, anti-aliased by 4 × 4 supersampling of
// (x² + y² − 1)³ ≤ x² y³.
const std::array<uint8_t, kHeartSide * kHeartSide>& HeartPicture() {
  // Computed once, at the first call, and shared from then on.
  static const std::array<uint8_t, kHeartSide* kHeartSide> picture = [] {
    std::array<uint8_t, kHeartSide * kHeartSide> p{};
    for (int py = 0; py < kHeartSide; ++py) {
      for (int px = 0; px < kHeartSide; ++px) {
        int inside = 0;
        for (int sy = 0; sy < 4; ++sy) {
          for (int sx = 0; sx < 4; ++sx) {
            // The 64 pixels span 2.3 units: x runs from −1.15 to 1.15, and y from 1.2 at the top
            // row down to −1.1, since picture rows grow downwards while the curve's y grows
            // upwards.
            const double x = (px + (sx + 0.5) / 4) / kHeartSide * 2.3 - 1.15;
            const double y = 1.2 - (py + (sy + 0.5) / 4) / kHeartSide * 2.3;
            const double q = x * x + y * y - 1;
            if (q * q * q - x * x * y * y * y <= 0) ++inside;
          }
        }
        // Sixteen samples map to 0..255: all inside gives 255, eight inside gives 8 × 255 / 16 =
        // 127.
        p[static_cast<size_t>(py) * kHeartSide + px] = static_cast<uint8_t>(inside * 255 / 16);
      }
    }
    return p;
  }();
  return picture;
}

// The heart resampled to a box: rows by nearest row, columns mixing the source column
// before, at and after the sampling point by tenths of a pixel (weights 10 − t, 10, t).
std::vector<uint8_t> HeartLevels(int box_width, int box_height) {
  const auto& heart = HeartPicture();
  std::vector<uint8_t> out(static_cast<size_t>(box_width) * box_height);
  for (int r = 0; r < box_height; ++r) {
    const uint8_t* row = heart.data() + static_cast<size_t>(r * kHeartSide / box_height) * kHeartSide;
    for (int k = 0; k < box_width; ++k) {
      // For a box 48 wide, column 5 samples at 5 × 640 / 48 = 66 tenths, so source column 6 with t
      // = 6. The weights are then 4, 10 and 6, which add up to 20 for every t, so the result stays
      // within 0..255. At the picture's edges the missing neighbour is replaced by the edge column
      // itself.
      const int tenths = k * kHeartSide * 10 / box_width;
      const int col = tenths / 10, t = tenths % 10;
      const int before = row[std::max(col - 1, 0)], at = row[col], after = row[std::min(col + 1, kHeartSide - 1)];
      out[static_cast<size_t>(r) * box_width + k] =
          static_cast<uint8_t>((before * (10 - t) + at * 10 + after * t) / 20);
    }
  }
  return out;
}

// A gaiji picture by nearest neighbour, its blue channel as the glyph's levels.
std::vector<uint8_t> PictureLevels(const render::Image& picture, int width, int height) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height, 0);
  // An empty picture gives a blank glyph of the asked size instead of reading pixels that do not
  // exist.
  if (picture.width <= 0 || picture.height <= 0) return out;
  for (int r = 0; r < height; ++r) {
    for (int k = 0; k < width; ++k) {
      out[static_cast<size_t>(r) * width + k] =
          render::PixelB(picture.At(k * picture.width / width, r * picture.height / height));
    }
  }
  return out;
}

// Calls fn(code, bytes) for each character of Shift-JIS text until fn returns false or a
// NUL byte; a lead byte with nothing after it stands alone.
template <typename Fn>
void WalkCodes(std::string_view text, Fn&& fn) {
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == 0) return;
    uint16_t code = b;
    int bytes = 1;
    // The trail byte is only checked for NUL, not for the Shift-JIS trail range. A lead byte
    // before a NUL is passed on as a one-byte code, and the next round ends the walk.
    if (IsSjisLead(b) && i + 1 < text.size() && text[i + 1] != 0) {
      code = static_cast<uint16_t>((b << 8) | static_cast<unsigned char>(text[i + 1]));
      bytes = 2;
    }
    // The third argument is the character's byte offset in the text, which callers use to skip
    // tags and to look up pens.
    if (!fn(code, bytes, i)) return;
    i += static_cast<size_t>(bytes);
  }
}

// The end of a tag that opens at `open` (one past its "]"), or the end of the text when the
// tag is never closed; a "]" that is the second byte of a character does not close it.
size_t TagEnd(std::string_view text, size_t open) {
  // This stays the answer when the walk finds no closing bracket, also when a NUL byte cuts it
  // short. `open` must be the index of an existing character, or taking the substring throws.
  size_t end = text.size();
  WalkCodes(text.substr(open + 1), [&](uint16_t code, int, size_t at) {
    if (code != ']') return true;
    // Offsets in the walk count from the byte after the "[". In "a[C F00]b" the tag opens at 1 and
    // "]" is at 5 of the rest, so the end is 1 + 1 + 5 + 1 = 8, the index of "b".
    end = open + 1 + at + 1;
    return false;
  });
  return end;
}

// Calls fn(code, cells, at) for each character until fn returns false or a NUL byte: the
// Shift-JIS codes of WalkCodes (a character's bytes are its cells), or for UTF-8 text each
// code point (U+FFFD for an ill-formed byte) with the cells it takes.
template <typename Fn>
void WalkText(std::string_view text, bool utf8, Fn&& fn) {
  if (!utf8) {
    WalkCodes(text, [&](uint16_t code, int bytes, size_t at) { return fn(char32_t{code}, bytes, at); });
    return;
  }
  for (size_t i = 0; i < text.size();) {
    if (text[i] == 0) return;
    const Utf8Char c = DecodeUtf8(text, i);
    if (!fn(c.code, CharacterCells(c.code), i)) return;
    i += static_cast<size_t>(c.length);
  }
}

}  // namespace

// Merges a glyph into a picture by OR, so neighbouring cells that overlap add to each other
// instead of erasing what was drawn before. The glyph plane goes to the colour channels and the
// outline plane to alpha. The alpha of `colour` is ignored.
void OrPlanes(const uint8_t* glyph, const uint8_t* outline, int width, int height, int x, int y, render::Image& image,
              render::Pixel colour) {
  const render::Pixel tint = colour & 0x00FFFFFFu;
  // Clips the glyph's own columns and rows to the picture. A glyph 36 wide at x = −5 starts with
  // its column 5, and one wholly outside leaves an empty range.
  const int c0 = std::max(0, -x), c1 = std::min(width, image.width - x);
  const int r0 = std::max(0, -y), r1 = std::min(height, image.height - y);
  for (int r = r0; r < r1; ++r) {
    const uint8_t* g = glyph + static_cast<size_t>(r) * width;
    const uint8_t* o = outline + static_cast<size_t>(r) * width;
    render::Pixel* row = &image.At(0, y + r);
    for (int c = c0; c < c1; ++c) {
      // The level is masked with the tint bit by bit, not multiplied by it: a full level of 0xFF
      // gives exactly the tint, while level 0x90 with a tint channel of 0xF0 gives 0x90.
      row[x + c] |= ((g[c] * 0x010101u) & tint) | (static_cast<render::Pixel>(o[c]) << 24);
    }
  }
}

namespace {

// Reads up to three hex digits, one for each of red, green and blue, and keeps the alpha of
// `colour`. A digit is multiplied by 16, so "F08" gives F0, 00 and 80. A missing or unreadable
// digit gives 255, so full brightness comes from a non-digit and never from "F".
render::Pixel TagColour(std::string_view digits, render::Pixel colour) {
  auto channel = [&](size_t i) -> uint32_t {
    const char d = i < digits.size() ? digits[i] : ' ';
    if (d >= '0' && d <= '9') return static_cast<uint32_t>(d - '0') * 16;
    if (d >= 'A' && d <= 'F') return static_cast<uint32_t>(d - 'A' + 10) * 16;
    if (d >= 'a' && d <= 'f') return static_cast<uint32_t>(d - 'a' + 10) * 16;
    return 255;
  };
  return (colour & 0xFF000000u) | (channel(0) << 16) | (channel(1) << 8) | channel(2);
}

// One row of a 3 × 3 blur with gain. The caller must keep `from` at 1 or more and `to` at most the
// row length less 1, because each column reads both neighbours. Corner values are halved one by
// one before the sum, and the SSE2 path has to round the same way to give equal bytes.
void HaloRowScalar(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, int from, int to,
                   int weight) {
  for (int x = from; x < to; ++x) {
    const int sum = up[x - 1] / 2 + up[x] + up[x + 1] / 2 + mid[x - 1] + 2 * mid[x] + mid[x + 1] + down[x - 1] / 2 +
                    down[x] + down[x + 1] / 2;
    // With weight 512 the sum is divided by 4. A lone pixel of 255 becomes 510 / 4 = 127, its four
    // direct neighbours 63 and its diagonal ones 31. The weights add up to 8, so a flat area is
    // doubled at weight 512 and grows by half at 384. The limit 0x80000 is 256 << 11, the first
    // value that would not fit a byte.
    const int v = weight * sum;
    out[x] = v < 0x80000 ? static_cast<uint8_t>(v >> 11) : 255;
  }
}

#if defined(__SSE2__)
// The sum splits by rows: a/2 + b + c/2 above, d + 2e + f on the row, g/2 + h + i/2 below.
// Each source row's two partial sums (as the row above or below, and as the middle row) are
// made once in 16-bit lanes and slide down a 16-column strip.
struct RowSums {
  __m128i side_lo, side_hi;  // left/2 + right/2 + centre
  __m128i mid_lo, mid_hi;    // left + 2 centre + right
};

// Reads 18 bytes, from row[-1] to row[16], so the strip needs one more column on either side. The
// largest sums are 509 for a side row and 1020 for the middle one; all three rows together reach
// 2038, well within 16 bits.
inline RowSums SumsOfRow(const uint8_t* row) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low7 = _mm_set1_epi8(0x7F);
  auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  // SSE2 has no byte shift, so pairs of bytes are shifted as 16-bit words. The mask removes the
  // bit that falls from the upper byte into the top of the lower one.
  auto half = [&](__m128i v) { return _mm_and_si128(_mm_srli_epi16(v, 1), low7); };
  const __m128i left = load(row - 1), centre = load(row), right = load(row + 1);
  // Two halved neighbours add up to at most 254, so they share a byte lane.
  const __m128i halves = _mm_add_epi8(half(left), half(right));
  const __m128i c_lo = _mm_unpacklo_epi8(centre, zero), c_hi = _mm_unpackhi_epi8(centre, zero);
  RowSums s;
  s.side_lo = _mm_add_epi16(_mm_unpacklo_epi8(halves, zero), c_lo);
  s.side_hi = _mm_add_epi16(_mm_unpackhi_epi8(halves, zero), c_hi);
  s.mid_lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(left, zero), _mm_unpacklo_epi8(right, zero)),
                           _mm_add_epi16(c_lo, c_lo));
  s.mid_hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(left, zero), _mm_unpackhi_epi8(right, zero)),
                           _mm_add_epi16(c_hi, c_hi));
  return s;
}

// One strip of sixteen columns from x over rows y0 … y1 − 1: (sum × weight) >> 11 is the
// high half of sum × (weight × 32), which packing caps at 255 exactly where v reaches
// 0x80000.
inline void HaloStrip(const uint8_t* source, uint8_t* destination, int width, int x, int y0, int y1, __m128i scale) {
  // The rows y0 − 1 and y1 are read as well, so the region must leave a border row above and
  // below.
  RowSums above = SumsOfRow(source + static_cast<size_t>(y0 - 1) * width + x);
  RowSums here = SumsOfRow(source + static_cast<size_t>(y0) * width + x);
  for (int y = y0; y < y1; ++y) {
    const RowSums below = SumsOfRow(source + static_cast<size_t>(y + 1) * width + x);
    const __m128i lo = _mm_add_epi16(_mm_add_epi16(above.side_lo, here.mid_lo), below.side_lo);
    const __m128i hi = _mm_add_epi16(_mm_add_epi16(above.side_hi, here.mid_hi), below.side_hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + static_cast<size_t>(y) * width + x),
                     _mm_packus_epi16(_mm_mulhi_epu16(lo, scale), _mm_mulhi_epu16(hi, scale)));
    // The partial sums move up one row, so each step down the strip has to sum only one new source
    // row.
    above = here;
    here = below;
  }
}
#endif

}  // namespace

// --- Building blocks ---------------------------------------------------------------------

void PlaceGlyphLevels(std::span<const uint8_t> levels, int pitch, int width, int height, int left, int top,
                      uint8_t* plane, int plane_width, int plane_height) {
  // Clips the box to the plane, so `left` and `top` may be negative. Inside the clipped box the
  // plane is overwritten, not merged.
  const int c0 = std::max(0, -left), c1 = std::min(width, plane_width - left);
  const int r0 = std::max(0, -top), r1 = std::min(height, plane_height - top);
  for (int r = r0; r < r1; ++r) {
    const size_t from = static_cast<size_t>(r) * pitch;
    // Stops at the first row that the levels do not cover up to the last visible column, so a
    // short buffer is never read past its end. The maximum with 0 is for a box wholly left of the
    // plane, where c1 is negative.
    if (from + static_cast<size_t>(std::max(c1, 0)) > levels.size()) break;
    const uint8_t* src = levels.data() + from;
    uint8_t* dst = plane + static_cast<size_t>(top + r) * plane_width + left;
    // Scales levels of 0..64 to bytes: 10 becomes 40, and 64 would be 256 and is held at 255.
    // Pictures that come in with levels of 0..255 go through the same step, so anything from 64 up
    // in them is full ink.
    for (int c = c0; c < c1; ++c) dst[c] = static_cast<uint8_t>(std::min(src[c] * 4, 255));
  }
}

namespace {

// The halo over rows y0 … y1 − 1 and columns x0 … x1 − 1, all inside the border.
void HaloRegion(const uint8_t* source, uint8_t* destination, int width, int x0, int y0, int x1, int y1, int weight) {
#if defined(__SSE2__)
  // Below 2048, weight × 32 fits an unsigned 16-bit lane. The cast to int16_t keeps the bits, and
  // the multiplication reads them as unsigned. Regions narrower than a strip take the scalar loop.
  if (x1 - x0 >= 16 && weight >= 0 && weight < 2048) {
    const __m128i scale = _mm_set1_epi16(static_cast<int16_t>(weight * 32));
    // The last strip is moved back to end at the region's last column; overlapping columns
    // get the same values again.
    for (int x = x0;; x += 16) {
      x = std::min(x, x1 - 16);
      HaloStrip(source, destination, width, x, y0, y1, scale);
      if (x == x1 - 16) break;
    }
    return;
  }
#endif
  for (int y = y0; y < y1; ++y) {
    const uint8_t* up = source + static_cast<size_t>(y - 1) * width;
    HaloRowScalar(up, up + width, up + 2 * width, destination + static_cast<size_t>(y) * width, x0, x1, weight);
  }
}

}  // namespace

void HaloPass(const uint8_t* source, uint8_t* destination, int width, int height, int weight) {
  // Every pixel needs all eight neighbours, so a plane with a side below 3 has nothing to compute.
  // In larger ones the one-pixel border of the destination is left as it was.
  if (width < 3 || height < 3) return;
  HaloRegion(source, destination, width, 1, 1, width - 1, height - 1, weight);
}

// Collects the two-byte codes that have an atlas cell, without repeats and in the order of their
// first appearance. One-byte characters are passed over, and a NUL byte ends the text.
std::vector<uint16_t> GaijiCodes(std::string_view text) {
  std::vector<uint16_t> codes;
  WalkCodes(text, [&](uint16_t code, int bytes, size_t) {
    if (bytes == 2 && GlyphAtlas::Index(code) >= 0 && std::find(codes.begin(), codes.end(), code) == codes.end()) {
      codes.push_back(code);
    }
    return true;
  });
  return codes;
}

std::string GaijiPictureName(uint16_t code) {
  char name[16];
  std::snprintf(name, sizeof name, "GAIJI_%04X", code);
  return name;
}

// Counts cells, not characters: two for a double-byte character, one for a single-byte one, none
// for a tag. "[C F00]" followed by one kana and "b" gives 3.
int PlainTextLength(std::string_view text) {
  int length = 0;
  size_t skip_to = 0;
  WalkText(text, Utf8Text(), [&](char32_t code, int bytes, size_t at) {
    // The walk cannot jump ahead, so the characters inside a tag are still visited and are ignored
    // until its end offset is reached.
    if (at < skip_to) return true;
    if (code == '[') {
      skip_to = TagEnd(text, at);
      return true;
    }
    length += bytes;
    return true;
  });
  return length;
}

// --- The atlas ---------------------------------------------------------------------------

Rect InkedBounds(const uint8_t* plane, int width, int height) {
  // The bounds start inside out, so the first inked pixel sets all four. A plane without ink
  // leaves x1 at 0 and gives the empty rectangle.
  int x0 = width, y0 = height, x1 = 0, y1 = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = plane + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      if (row[x] == 0) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x + 1);
      y0 = std::min(y0, y);
      y1 = y + 1;
    }
  }
  return x1 > x0 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

GlyphAtlas::GlyphAtlas() {
  hiragana_.fill(kNoHandle);
  hiragana_soft_.fill(kNoHandle);
}

GlyphAtlas::~GlyphAtlas() = default;

// Maps a code to its cell, or to −1 when it has none. Single bytes 0x20..0xDF take cells 0 to 191.
// Each lead byte then takes 189 cells, one for each trail 0x40..0xFC, including 0x7F, which Build
// leaves blank. The constants close the gaps: 0x8140 is 64 + 129 × 189 − 24253 = 192, 0x9FFC is
// 6050 and 0xE040 is 6051. The font-set file stores cells in this order, so the numbering is part
// of its format.
int GlyphAtlas::Index(uint16_t code) {
  if (code < 0x100) return code >= 0x20 && code < 0xE0 ? code - 32 : -1;
  const int lead = code >> 8, trail = code & 0xFF;
  if (trail < 0x40 || trail > 0xFC) return -1;
  if (lead >= 0x81 && lead <= 0x9F) return trail + lead * 189 - 24253;
  if (lead >= 0xE0 && lead <= 0xEF) return trail + lead * 189 - 36349;
  return -1;
}

// A cell holds the glyph plane followed by the outline plane, each cell_bytes_ / 2 long. Nothing
// is checked here: callers must have an atlas and an index from 0 to kCellCount − 1.
GlyphAtlas::Planes GlyphAtlas::CellPlanes(int index) const {
  uint8_t* cell = cells_.data() + static_cast<size_t>(index) * cell_bytes_;
  return {cell, cell + cell_bytes_ / 2, cell_width_, cell_height_};
}

std::span<const uint8_t> GlyphAtlas::GlyphPlane(int index) const {
  if (!cells_.data() || index < 0 || index >= kCellCount) return {};
  return {CellPlanes(index).glyph, cell_bytes_ / 2};
}

std::span<const uint8_t> GlyphAtlas::OutlinePlane(int index) const {
  if (!cells_.data() || index < 0 || index >= kCellCount) return {};
  return {CellPlanes(index).outline, cell_bytes_ / 2};
}

// Keeps one font, the last size used, and another size replaces it, so a pointer from an earlier
// call does not outlive that. The size is the only key: whatever changes font_ must also reset
// big_font_.
OutlineFont* GlyphAtlas::BigFont(int size) {
  if (!big_font_ || big_font_size_ != size) {
    big_font_ = std::make_unique<OutlineFont>(font_.face, ScaledFontSize(size, font_.dpi), font_.bold);
    big_font_size_ = size;
  }
  return big_font_.get();
}

// Made on first need and kept without a size key; Build and Load drop it when they take a new
// font.
OutlineFont& GlyphAtlas::CellFont() {
  if (!cell_font_)
    cell_font_ = std::make_unique<OutlineFont>(font_.face, ScaledFontSize(font_.size, font_.dpi), font_.bold);
  return *cell_font_;
}

// Has its own slot beside BigFont because SharpGlyphImage needs a big glyph's font at its own size
// and at the scaled size; with one slot the two would replace each other on every glyph.
OutlineFont& GlyphAtlas::SharpFont(int size) {
  if (!sharp_font_ || sharp_font_size_ != size) {
    sharp_font_ = std::make_unique<OutlineFont>(font_.face, ScaledFontSize(size, font_.dpi), font_.bold);
    sharp_font_size_ = size;
  }
  return *sharp_font_;
}

// One character into a pair of cleared planes: the rasteriser's levels (or the heart, a
// gaiji picture, the plain drawing) placed by the top offset rule, then the soft outline.
void GlyphAtlas::RenderGlyph(OutlineFont& font, int ascent, uint16_t code, int size, Planes target) {
  // Size 0 means an atlas cell at font_.size, anything above 0 a big glyph. The two differ in how
  // far Meiryo is raised: at size 24 a cell's glyph goes up 8 rows, a big one 3.
  const bool big = size > 0;
  static const std::string kMeiryo = Sjis("メイリオ");
  const bool meiryo = font_.face_name == kMeiryo;
  const int lift = big ? size / 8 : font_.size / 3;
  const auto gaiji =
      std::find_if(font_.gaiji.begin(), font_.gaiji.end(), [&](const auto& g) { return g.first == code; });

  // `levels` is only a view of `picture` or of the outline's own buffer. Both are declared out
  // here so that they live until the placing at the end.
  std::vector<uint8_t> picture;
  std::span<const uint8_t> levels;
  int pitch = 0, width = 0, height = 0, left = 0, top = 0;
  std::optional<GlyphOutline> outline;
  // A gaiji picture comes before every other source for its code. In a 36 × 46 cell it is scaled
  // to 28 × 36 and covers rows 4 to 39, which leaves room on the right and below for the halo.
  if (gaiji != font_.gaiji.end()) {
    width = pitch = std::max(target.width - 8, 0);
    height = std::max(target.height - 10, 0);
    picture = PictureLevels(gaiji->second, width, height);
    levels = picture;
    top = kPictureTop;
  } else if (font_.primitive) {
    if (work_.width != kWorkSide) work_ = render::Image(kWorkSide, kWorkSide, false);
    // The work picture is shared by all characters, so the previous one must be painted over
    // before the next is drawn.
    std::fill(work_.pixels.begin(), work_.pixels.end(), 0xFF000000u);
    if (!font.DrawCharacter(code, work_, 0, 0)) return;
    width = pitch = target.width;
    height = target.height;
    picture.resize(static_cast<size_t>(width) * height);
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c)
        picture[static_cast<size_t>(r) * width + c] = render::PixelB(work_.At(c, r + kPrimitiveRowSkip));
    }
    levels = picture;
  } else {
    outline = font.Outline(code);
    if (!outline || outline->levels.empty() || outline->levels.size() > kMaxGlyphBytes) {
      // A character without a usable outline leaves the planes as cleared. The heart goes on,
      // since it brings its own shape.
      if (!(font_.heart && code == kHeartCode)) return;
    }
    if (outline) {
      levels = outline->levels;
      pitch = outline->pitch;
      width = outline->black_box_width;
      height = outline->black_box_height;
      left = outline->origin_x;
      // Puts the baseline at ascent + 6 − y_adjust rows from the top. With ascent 22, origin_y 18
      // and y_adjust 1 the box starts at row 22 − 18 − 1 + 6 = 9.
      top = ascent - outline->origin_y - font_.y_adjust + kTopMargin;
    }
    if (meiryo) top -= lift;
    if (font_.heart && code == kHeartCode) {
      // The heart fills the box of the glyph it replaces and keeps that glyph's left offset.
      // Without such a box it becomes a square of the font's pixel size.
      if (width <= 0 || height <= 0) width = height = font.pixel_size();
      picture = HeartLevels(width, height);
      levels = picture;
      pitch = width;
      top = kPictureTop;
    }
  }
  PlaceWithHalo(levels, pitch, width, height, left, top, target.glyph, target.outline, target.width, target.height,
                scratch_);
}

void PlaceWithHalo(std::span<const uint8_t> levels, int pitch, int width, int height, int left, int top, uint8_t* glyph,
                   uint8_t* outline, int plane_width, int plane_height, std::vector<uint8_t>& scratch) {
  // A glyph that would rise above the plane is moved down whole instead of losing its top rows.
  // `left` is not adjusted, so a negative one cuts columns off. The halo must be given the same
  // corrected `top`.
  top = std::max(top, 0);
  if (width <= 0 || height <= 0) return;
  PlaceGlyphLevels(levels, pitch, width, height, left, top, glyph, plane_width, plane_height);
  HaloAround(glyph, outline, plane_width, plane_height, left, top, width, height, scratch);
}

void HaloAround(const uint8_t* glyph, uint8_t* outline, int plane_width, int plane_height, int left, int top, int width,
                int height, std::vector<uint8_t>& scratch) {
  // Four passes spread the ink by at most four pixels; everywhere else every pass gives 0,
  // which the cleared planes already hold. Pass k reaches k pixels past the glyph, so it
  // covers only that much: what lies beyond is 0 in its source and gives 0.
  if (std::max(1, left - 4) >= std::min(plane_width - 1, left + width + 4) ||
      std::max(1, top - 4) >= std::min(plane_height - 1, top + height + 4)) {
    return;
  }
  // The buffer is reused from glyph to glyph. It must be all 0 here, because passes 2 and 4 read
  // one pixel beyond what the pass before them wrote.
  scratch.assign(static_cast<size_t>(plane_width) * plane_height, 0);
  const uint8_t* source = glyph;
  for (int reach = 1; reach <= 4; ++reach) {
    // The passes swap planes, scratch on odd ones and `outline` on even ones, so the number of
    // passes must stay even for the result to end in `outline`.
    uint8_t* destination = reach % 2 == 1 ? scratch.data() : outline;
    // The region grows by one pixel a pass and stays inside the plane's border. For a glyph at
    // left 0 and 10 wide, pass 1 covers columns 1 to 10 and pass 4 columns 1 to 13. The first pass
    // doubles flat areas, the later ones raise them by half, so the halo fills up quickly near the
    // ink.
    const int x0 = std::max(1, left - reach), x1 = std::min(plane_width - 1, left + width + reach);
    const int y0 = std::max(1, top - reach), y1 = std::min(plane_height - 1, top + height + reach);
    if (x0 < x1 && y0 < y1) HaloRegion(source, destination, plane_width, x0, y0, x1, y1, reach == 1 ? 512 : 384);
    source = destination;
  }
}

// Switches from the fixed atlas to glyphs looked up by code point. The cells are released, so
// methods that test cells_.data() then answer with nothing, and the text methods go through
// unicode_. The cache is made from font_ after its size has been clamped.
void GlyphAtlas::UseUnicodeGlyphs(const GlyphFont& font) {
  cells_ = LargeBuffer();
  inked_.clear();
  big_font_.reset();
  font_ = font;
  font_.size = ClampSize(font.size);
  unicode_ = std::make_unique<GlyphCache>(font_);
  cell_width_ = unicode_->cell_width();
  cell_height_ = unicode_->cell_height();
  cell_bytes_ = 0;
}

// Renders the whole atlas for a font. Fonts held for the old face are dropped first, because their
// slots do not notice a changed face. The result is false only when a quit signal ended the work.
bool GlyphAtlas::Build(const GlyphFont& font) {
  unicode_.reset();
  font_ = font;
  font_.size = ClampSize(font.size);
  big_font_.reset();
  cell_font_.reset();
  sharp_font_.reset();
  cell_width_ = CellWidth(font_.size);
  cell_height_ = CellHeight(font_.size);
  cell_bytes_ = static_cast<size_t>(cell_width_) * cell_height_ * 2;
  // A rebuild at the same size keeps the memory. Each cell is cleared just before it is
  // rendered (the codes come in increasing cell order), so the atlas is written once; codes
  // the loops skip and glyphs the face lacks stay blank.
  if (cells_.size() != kCellCount * cell_bytes_ || cells_.read_only()) cells_ = LargeBuffer(kCellCount * cell_bytes_);
  inked_.clear();
  int cleared = 0;
  auto clear_to = [&](int end) {
    // Cells below `cleared` may already hold glyphs and must not be wiped. Skipped cells are
    // cleared together with the next rendered one: after 0x7E (cell 94) comes 0xA1 (cell 129),
    // which clears cells 95 to 129.
    if (end <= cleared) return;
    std::memset(cells_.data() + static_cast<size_t>(cleared) * cell_bytes_, 0,
                static_cast<size_t>(end - cleared) * cell_bytes_);
    cleared = end;
  };

  OutlineFont outline_font(font_.face, ScaledFontSize(font_.size, font_.dpi), font_.bold);
  const int ascent = outline_font.Metrics().ascent;
  // A quit signal ends a long build (a big font takes seconds); the atlas is left unfinished.
  int rendered = 0;
  bool stopped = false;
  auto render = [&](int code) {
    // The signal is looked at once in 256 glyphs. After a stop the loops still run to their end,
    // but each call returns at once.
    if (stopped || (++rendered % 256 == 0 && QuitSignal() != 0)) {
      stopped = true;
      return;
    }
    const int index = Index(static_cast<uint16_t>(code));
    clear_to(index + 1);
    RenderGlyph(outline_font, ascent, static_cast<uint16_t>(code), 0, CellPlanes(index));
  };
  for (int code = 0x20; code <= 0x7E; ++code) render(code);
  for (int code = 0xA1; code <= 0xDF; ++code) render(code);
  for (int lead = 0x81; lead <= 0xEF; ++lead) {
    // Lead values 0xA0 to 0xDF are not double-byte leads, so the loop goes straight from 0x9F to
    // 0xE0.
    if (lead == 0xA0) lead = 0xE0;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail != 0x7F) render(lead << 8 | trail);
    }
  }
  // Also runs after a stop, so that cells not reached are blank and do not keep an older font's
  // glyphs.
  clear_to(kCellCount);
  return !stopped;
}

bool GlyphAtlas::Load(const std::filesystem::path& title_dir, const GlyphFont& font) {
  const int size = ClampSize(font.size);
  const int cw = CellWidth(size), ch = CellHeight(size);
  std::array<uint8_t, kHeaderBytes> expected{};
  // The expected header has to be made exactly as Write makes it: cell width, cell height, then
  // the face name cut to kNameBytes. For size 24 it begins with 36 and 46. A name that is too long
  // is cut the same way on both sides and still matches.
  expected[0] = static_cast<uint8_t>(cw);
  expected[1] = static_cast<uint8_t>(ch);
  std::memcpy(expected.data() + 2, font.face_name.data(), std::min<size_t>(font.face_name.size(), kNameBytes));

  const std::filesystem::path path = title_dir / kFileName;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::array<uint8_t, kHeaderBytes> header{};
  const bool matches = std::fread(header.data(), 1, header.size(), file) == header.size() &&
                       std::memcmp(header.data(), expected.data(), 2 + kNameBytes) == 0;
  std::fclose(file);
  if (!matches) return false;
  // The cells are mapped rather than read: a start touches the pages of the glyphs it draws
  // and no more, and nothing is copied or cleared. A file cut short is not taken.
  const size_t bytes = static_cast<size_t>(cw) * ch * 2;
  LargeBuffer cells = LargeBuffer::MapFile(path, kHeaderBytes, kCellCount * bytes);
  if (!cells.data()) return false;

  // Members change only after the file has passed every check, so a failed Load leaves the present
  // atlas as it was.
  font_ = font;
  font_.size = size;
  big_font_.reset();
  cell_font_.reset();
  sharp_font_.reset();
  cell_width_ = cw;
  cell_height_ = ch;
  cell_bytes_ = bytes;
  cells_ = std::move(cells);
  // The inked areas were measured on the old cells and have to be measured again.
  inked_.clear();
  return true;
}

bool GlyphAtlas::Write(const std::filesystem::path& title_dir) const {
  if (!built()) return false;
  std::array<uint8_t, kHeaderBytes> header{};
  header[0] = static_cast<uint8_t>(cell_width_);
  header[1] = static_cast<uint8_t>(cell_height_);
  std::memcpy(header.data() + 2, font_.face_name.data(), std::min<size_t>(font_.face_name.size(), kNameBytes));
  const std::array<ByteSpan, 2> parts = {ByteSpan(header), ByteSpan(cells_.data(), cells_.size())};
  return WriteFileAtomic(title_dir / kFileName, parts);
}

bool GlyphAtlas::LoadOrBuild(const std::filesystem::path& title_dir, const GlyphFont& font) {
  // The result tells whether the file was used, not whether there is an atlas: a successful build
  // also returns false.
  if (Load(title_dir, font)) return true;
  if (!Build(font)) return false;  // stopped by a quit signal: nothing half-made is written
  // A folder that cannot take the file keeps the atlas in memory only.
  Write(title_dir);
  return false;
}

GlyphAtlas::Planes GlyphAtlas::RenderBig(uint16_t code, int size) {
  size = ClampSize(size);
  const int w = BigWidth(size), h = BigHeight(size);
  // The returned planes point into this one buffer, so the next RenderBig overwrites them and
  // callers must use them first. A code without a cell, or a font without a file, gives blank
  // planes of the full size.
  big_planes_.assign(static_cast<size_t>(w) * h * 2, 0);
  const Planes planes{big_planes_.data(), big_planes_.data() + static_cast<size_t>(w) * h, w, h};
  if (Index(code) >= 0 && !font_.face.file.empty()) {
    OutlineFont* font = BigFont(size);
    RenderGlyph(*font, font->Metrics().ascent, code, size, planes);
  }
  return planes;
}

render::Image GlyphAtlas::GlyphImage(uint16_t code, int big_size) {
  Planes planes{};
  if (big_size > 0) {
    planes = RenderBig(code, big_size);
  } else {
    if (!cells_.data()) return {};
    const int index = Index(code);
    // A code without a cell gives a fully transparent picture of cell size, so callers can tell it
    // from a missing atlas, which gives an empty one.
    if (index < 0) return render::Image(cell_width_, cell_height_, true, 0);
    planes = CellPlanes(index);
  }
  render::Image image(planes.width, planes.height, true, 0);
  const size_t n = static_cast<size_t>(planes.width) * planes.height;
  for (size_t i = 0; i < n; ++i) {
    image.pixels[i] = planes.glyph[i] * 0x010101u | static_cast<render::Pixel>(planes.outline[i]) << 24;
  }
  return image;
}

render::Image GlyphAtlas::SharpGlyphImage(uint16_t code, int big_size, double scale) {
  const bool big = big_size > 0;
  // A Unicode title's glyphs come from its cache, whose text stays scaled.
  if (unicode_ || font_.face.file.empty() || font_.primitive || !(scale > 0 && scale <= 16) || Index(code) < 0)
    return {};
  if (!big && !built()) return {};
  const int base = big ? ClampSize(big_size) : font_.size;
  const int w = big ? BigWidth(base) : cell_width_, h = big ? BigHeight(base) : cell_height_;
  const int out_w = static_cast<int>(std::lround(w * scale)), out_h = static_cast<int>(std::lround(h * scale));
  // The font is rasterised at the scaled size instead of stretching the cell: size 24 at scale 1.5
  // uses a 36 font for a 54 × 69 picture. The clamp can hold the font size back while the picture
  // still grows.
  const int size = ClampSize(static_cast<int>(std::lround(base * scale)));
  if (out_w < 3 || out_h < 3) return {};
  // The baseline of the cell at its own size, scaled, against where the scaled font puts it.
  static const std::string kMeiryo = Sjis("メイリオ");
  const bool meiryo = font_.face_name == kMeiryo;
  const int native_ascent = big ? BigFont(base)->Metrics().ascent : CellFont().Metrics().ascent;
  const int native_lift = meiryo ? (big ? base / 8 : font_.size / 3) : 0;
  OutlineFont& font = SharpFont(size);
  const int ascent = font.Metrics().ascent;
  const int native_base = native_ascent - font_.y_adjust + kTopMargin - native_lift;
  // RenderGlyph gets a size above 0 and so applies the big-glyph lift of size / 8, even for an
  // atlas cell whose native lift is a third. Both baselines therefore have to follow RenderGlyph's
  // rules exactly.
  const int scaled_base = ascent - font_.y_adjust + kTopMargin - (meiryo ? size / 8 : 0);
  // The margin and y_adjust do not scale with the font, so the baselines differ. With ascent 21,
  // no adjustment and scale 2, the native baseline 27 belongs at 54, while an ascent of 42 puts it
  // at 48: the glyph moves down 6 rows.
  const int dy = static_cast<int>(std::lround(native_base * scale)) - scaled_base;
  // A negative shift moves the glyph up, so that many more rows are rendered below to fill the
  // bottom of the picture.
  const int rows = out_h + std::max(0, -dy);
  std::vector<uint8_t> planes(static_cast<size_t>(out_w) * rows * 2, 0);
  const Planes target{planes.data(), planes.data() + static_cast<size_t>(out_w) * rows, out_w, rows};
  RenderGlyph(font, ascent, code, size, target);
  render::Image image(out_w, out_h, true, 0);
  for (int y = 0; y < out_h; ++y) {
    const int from = y - dy;
    if (from < 0 || from >= rows) continue;
    const uint8_t* glyph = target.glyph + static_cast<size_t>(from) * out_w;
    const uint8_t* outline = target.outline + static_cast<size_t>(from) * out_w;
    render::Pixel* row = image.pixels.data() + static_cast<size_t>(y) * out_w;
    for (int x = 0; x < out_w; ++x) row[x] = glyph[x] * 0x010101u | static_cast<render::Pixel>(outline[x]) << 24;
  }
  return image;
}

Rect GlyphAtlas::InkedArea(uint16_t code) {
  const int index = Index(code);
  if (!cells_.data() || index < 0) return {};
  // A width of −1 marks a cell not measured yet. Cells are measured one at a time when asked for,
  // so a mapped atlas does not have all its pages read.
  if (inked_.empty()) inked_.assign(kCellCount, Rect{0, 0, -1, 0});
  Rect& known = inked_[static_cast<size_t>(index)];
  if (known.w >= 0) return known;
  const uint8_t* outline = CellPlanes(index).outline;
  known = InkedBounds(outline, cell_width_, cell_height_);
  return known;
}

// --- Shared hiragana pictures ------------------------------------------------------------

void GlyphAtlas::MakeHiraganaImages(Kit& kit, int mode) {
  // Mode 0 makes both sets without deleting anything, so a second call with the same kit is turned
  // into mode 2, which deletes the old pictures first. Mode 1 keeps the soft images and only makes
  // the graphs again from them.
  if (mode == 0 && hiragana_kit_ == &kit && hiragana_soft_[0] != kNoHandle) mode = 2;
  hiragana_kit_ = &kit;
  for (size_t i = 0; i < hiragana_.size(); ++i) {
    const auto code = static_cast<uint16_t>(kHiraganaFirst + i);
    if (mode != 0 && hiragana_[i] != kNoHandle) kit.DeleteGraph(hiragana_[i]);
    if (mode != 1) {
      if (mode == 2 && hiragana_soft_[i] != kNoHandle) kit.DeleteSoftImage(hiragana_soft_[i]);
      hiragana_soft_[i] = cells_.data() ? kit.AdoptSoftImage(GlyphImage(code)) : kNoHandle;
    }
    hiragana_[i] = hiragana_soft_[i] != kNoHandle ? kit.MakeGraph(hiragana_soft_[i]) : kNoHandle;
    if (hiragana_[i] != kNoHandle) {
      // The callback holds a pointer to this atlas, which must therefore stay in place as long as
      // the kit may call it.
      kit.SetSharpSource(hiragana_[i], [this, code](double scale) { return SharpGlyphImage(code, 0, scale); });
    }
  }
}

Handle GlyphAtlas::HiraganaGraph(uint16_t code) const {
  if (code < kHiraganaFirst || code > kHiraganaLast) return kNoHandle;
  return hiragana_[code - kHiraganaFirst];
}

// --- Text into pictures ------------------------------------------------------------------

std::optional<GlyphAtlas::Planes> GlyphAtlas::DrawnPlanes(char32_t code) const {
  if (unicode_) {
    const GlyphCache::Cell c = unicode_->Find(code);
    if (c.box.empty()) return std::nullopt;
    // A cached glyph covers only its box, so the box's offset within the cell goes along as left
    // and top. The casts only fit the type of Planes; the text methods just read through it.
    return Planes{const_cast<uint8_t*>(c.glyph), const_cast<uint8_t*>(c.outline), c.box.w, c.box.h, c.box.x, c.box.y};
  }
  const int index = Index(static_cast<uint16_t>(code));
  if (index < 0) return std::nullopt;
  return CellPlanes(index);
}

SingleByteAdvances GlyphAtlas::FaceAdvances(int pitch, int size) const {
  SingleByteAdvances a;
  a.pitch = pitch;
  a.em = ScaledFontSize(size > 0 ? size : font_.size, font_.dpi);
  a.bold = font_.bold;
  if (font_.face.file.empty() || font_.primitive) return a;
  // The shaper depends on the font file and face index, not on size or weight, so it is kept
  // across those. The pointer handed out belongs to the atlas and ends when another face is
  // measured.
  if (!shaper_ || shaper_->font_file() != font_.face.file || shaper_->index() != font_.face.index) {
    shaper_ = std::make_unique<TextShaper>(font_.face.file, font_.face.index);
  }
  a.shaper = shaper_.get();
  return a;
}

TextPens GlyphAtlas::Pens(std::string_view text, int pitch, int size, bool skip_tags) const {
  TextPens pens;
  // One pen for each byte, so a character is found by its byte offset, and one more for the end of
  // the text.
  pens.at.assign(text.size() + 1, 0);
  const SingleByteAdvances advances = FaceAdvances(pitch, size);
  std::vector<int64_t> run;
  int64_t pen = 0;  // 1/64 pixels
  size_t i = 0;
  auto mark = [&](size_t from, size_t to) {
    // Pens are added up in 1/64 pixels and rounded only here, so fractions do not pile up along
    // the line: a pen of 100 is 1.56 pixels and is stored as 2.
    for (size_t k = from; k < to; ++k) pens.at[k] = static_cast<int>((pen + 32) >> 6);
  };
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (skip_tags && b == '[') {
      const size_t end = TagEnd(text, i);
      // The bytes of a tag all get the current pen, and the pen does not move, so tags take no
      // width.
      mark(i, end);
      i = end;
      continue;
    }
    if (IsSjisLead(b) && i + 1 < text.size()) {
      mark(i, i + 2);
      pen += int64_t{pitch} * 64;
      i += 2;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !IsSjisLead(static_cast<unsigned char>(text[end])) && !(skip_tags && text[end] == '['))
      ++end;
    if (end == i) end = i + 1;  // a lead byte with nothing after it
    // Neighbouring single-byte characters are measured as one run, and one advance for each byte
    // is read back. Runs end at double-byte characters and at skipped tags.
    advances.Measure(text.substr(i, end - i), run);
    for (size_t k = i; k < end; ++k) {
      mark(k, k + 1);
      pen += run[k - i];
    }
    i = end;
  }
  mark(text.size(), text.size() + 1);
  pens.width = pens.at.back();
  return pens;
}

namespace {

// The characters of a text as DrawTextToImage (or, centred, DrawCenteredText) places them
// in a picture `width` wide: place(code, left, colour) for each, Shift-JIS codes or, with
// `utf8`, code points. With `pens` (shaped single-byte text) the characters stand at the
// pens instead of the cells.
template <typename Place>
void WalkPlaced(std::string_view text, bool utf8, int x, int width, int pitch, bool centred, render::Pixel colour,
                const TextPens& pens, Place place) {
  if (centred) {
    const int text_width = pens.at.empty() ? pitch * PlainTextLength(text) / 2 : pens.width;
    // Centred text that is too wide is not drawn at all, while text from the left is cut at the
    // first character that does not fit. At pitch 24, five cells are 60 pixels wide and start at
    // 70 in a picture of 200.
    if (text_width > width) return;
    x = (width - text_width) / 2;
  }
  int cells = 0;
  size_t skip_to = 0;
  WalkText(text, utf8, [&](char32_t code, int n, size_t at) {
    if (centred && at < skip_to) return true;
    if (centred && code == '[') {
      skip_to = TagEnd(text, at);
      const std::string_view tag = text.substr(at + 1, skip_to - at - 1);
      // The tag text still includes its "]", so two digits are enough: "C F0]" has five
      // characters, and the bracket is read as a blue of 255. The colour holds until the next such
      // tag. Other tags are left out without effect.
      if (tag.size() >= 5 && (tag[0] == 'C' || tag[0] == 'c') && tag[1] == ' ')
        colour = TagColour(tag.substr(2, 3), colour);
      return true;
    }
    const auto [left, end] = pens.Place(x, pitch, cells, at, n);
    // Ends the whole walk, so a narrower character further on is not pulled into the gap.
    if (end > width) return false;
    place(code, left, colour);
    cells += n;
    return true;
  });
}

}  // namespace

void GlyphAtlas::DrawTextToImage(std::string_view text, int x, int y, render::Image& image, int pitch,
                                 render::Pixel colour) const {
  if (!built()) return;
  // Only Shift-JIS text is shaped. Empty pens make the characters stand on the fixed grid of
  // cells.
  const TextPens pens = shaping_ && !unicode_ ? Pens(text, pitch) : TextPens{};
  WalkPlaced(text, unicode_ != nullptr, x, image.width, pitch, false, colour, pens,
             [&](char32_t code, int left, render::Pixel c) {
               if (const std::optional<Planes> p = DrawnPlanes(code))
                 OrPlanes(p->glyph, p->outline, p->width, p->height, left + p->left, y + p->top, image, c);
             });
}

void GlyphAtlas::DrawCenteredText(std::string_view text, int y, render::Image& image, int pitch,
                                  render::Pixel colour) const {
  if (!built()) return;
  // Tags are skipped in the pens because WalkPlaced drops them when centring; otherwise the width
  // would include them and the text would sit off centre.
  const TextPens pens = shaping_ && !unicode_ ? Pens(text, pitch, 0, true) : TextPens{};
  WalkPlaced(text, unicode_ != nullptr, 0, image.width, pitch, true, colour, pens,
             [&](char32_t code, int left, render::Pixel c) {
               if (const std::optional<Planes> p = DrawnPlanes(code))
                 OrPlanes(p->glyph, p->outline, p->width, p->height, left + p->left, y + p->top, image, c);
             });
}

// Sharp text is the Shift-JIS atlas's: a Unicode title's text stays scaled.
SharpSource GlyphAtlas::SharpText(std::string text, int x, int y, Size size, int pitch, render::Pixel colour,
                                  bool centred) {
  if (!built() || unicode_ || font_.face.file.empty() || font_.primitive) return {};
  TextPens pens = shaping_ ? Pens(text, pitch, 0, centred) : TextPens{};
  // The callback owns copies of the text and pens, since it may run long after this call. It also
  // holds a pointer to this atlas, which must outlive it.
  return [this, text = std::move(text), pens = std::move(pens), x, y, size, pitch, colour, centred](double scale) {
    render::Image image(static_cast<int>(std::lround(size.w * scale)), static_cast<int>(std::lround(size.h * scale)),
                        true, 0);
    const int top = static_cast<int>(std::lround(y * scale));
    // The walk uses the unscaled width, pitch and pens, so the same characters fit as in the
    // ordinary picture. Only the result is scaled: a left of 30 at scale 1.5 becomes 45.
    WalkPlaced(text, false, x, size.w, pitch, centred, colour, pens, [&](char32_t code32, int left, render::Pixel c) {
      const auto code = static_cast<uint16_t>(code32);
      if (Index(code) < 0) return;
      const render::Image glyph = SharpGlyphImage(code, 0, scale);
      const int at = static_cast<int>(std::lround(left * scale));
      const render::Pixel tint = c & 0x00FFFFFFu;
      for (int r = std::max(0, -top); r < glyph.height && top + r < image.height; ++r) {
        for (int col = std::max(0, -at); col < glyph.width && at + col < image.width; ++col) {
          const render::Pixel p = glyph.At(col, r);
          image.At(at + col, top + r) |= (p & tint) | (p & 0xFF000000u);
        }
      }
    });
    return image;
  };
}

void GlyphAtlas::DrawSizedText(std::string_view text, int x, int y, render::Image& image, render::Pixel colour,
                               int size, int pitch) {
  if (font_.face.file.empty() || size <= 0) return;
  colour |= 0xFF000000u;
  const TextPens pens = shaping_ && !unicode_ ? Pens(text, pitch, size) : TextPens{};
  int cells = 0;
  WalkText(text, unicode_ != nullptr, [&](char32_t code, int n, size_t byte) {
    const auto [at, end] = pens.Place(x, pitch, cells, byte, n);
    if (end > image.width) return false;
    // Counted before the checks for blanks below, so spaces and characters without a glyph still
    // take up their room.
    cells += n;
    if (unicode_) {
      if (code <= ' ' || code == 0x3000) return true;
      const GlyphCache::BigPlanes p = unicode_->RenderBig(code, size);
      OrPlanes(p.glyph, p.outline, p.width, p.height, at, y, image, colour);
      return true;
    }
    if (code == kWideSpace || Index(static_cast<uint16_t>(code)) < 0) return true;
    const Planes p = RenderBig(static_cast<uint16_t>(code), size);
    // Must come before the next RenderBig, which reuses the planes.
    OrPlanes(p.glyph, p.outline, p.width, p.height, at, y, image, colour);
    return true;
  });
}

}  // namespace tsu
