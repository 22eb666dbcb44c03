// The Unicode glyph cache: cells rendered on first use and kept in blocks.
#include "engine/text/glyph_cache.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/sjis.h"
#include "base/utf8.h"
#include "kit/font/unicode_font.h"

namespace tsu {
namespace {

// Draws Unicode characters into a grey glyph plane and a soft outline plane, and keeps the results
// for later lookups. A lookup goes through a small table of recent codes, then the index, and on a
// miss renders into shared work planes, from which the inked box is copied into an append-only
// block. The work planes must be all zero before each render, so the copy also clears them. Big
// sizes take the same rendering path but are drawn afresh into one reused buffer.
constexpr int kTopMargin = 6;  // as the atlas places a glyph in its cell
constexpr size_t kMaxGlyphBytes = 65536;

}  // namespace

GlyphCache::GlyphCache(const GlyphFont& font, bool fallback) : font_(font), fallback_(fallback) {
  // The clamped size replaces the copied one, so every later use of font_.size sees it. Size 24
  // gives a 36 × 46 cell, 3312 bytes for both planes.
  font_.size = std::clamp(font.size, GlyphAtlas::kMinSize, GlyphAtlas::kMaxSize);
  cell_width_ = font_.size + 12;
  cell_height_ = font_.size + 22;
  cell_bytes_ = static_cast<size_t>(cell_width_) * cell_height_ * 2;
  unicode_font_ =
      std::make_unique<UnicodeFont>(font_.face, ScaledFontSize(font_.size, font_.dpi), font_.bold, fallback);
  ascent_ = unicode_font_->Metrics().ascent;
  index_.reserve(1024);
}

GlyphCache::~GlyphCache() = default;

bool GlyphCache::available() const { return unicode_font_->available(); }

size_t GlyphCache::MemoryBytes() const {
  // The cells, and the table's nodes and buckets as the standard library lays them out.
  return block_bytes_ + cell_bytes_ + index_.size() * (sizeof(std::pair<const char32_t, Cell>) + 2 * sizeof(void*)) +
         index_.bucket_count() * sizeof(void*) +
         inked_.size() * (sizeof(std::pair<const char32_t, Rect>) + 2 * sizeof(void*)) +
         inked_.bucket_count() * sizeof(void*);
}

UnicodeFont* GlyphCache::BigFont(int size) {
  // Only one big size is held, so alternating between two sizes builds a font on every call, and a
  // new size ends the life of the pointer returned before.
  if (!big_font_ || big_font_size_ != size) {
    big_font_ = std::make_unique<UnicodeFont>(font_.face, ScaledFontSize(size, font_.dpi), font_.bold, fallback_);
    big_font_size_ = size;
  }
  return big_font_.get();
}

// As the atlas renders a cell: the levels at the top offset rule, then the soft outline.
Rect GlyphCache::Render(UnicodeFont& font, char32_t code, int size, uint8_t* glyph, uint8_t* outline, int width,
                        int height) {
  if (code < 0x20) return {};
  std::optional<GlyphCoverage> g = font.Coverage(code);
  if (!g) g = font.Coverage(kReplacementCharacter);
  if (!g || g->width <= 0 || g->height <= 0 || static_cast<size_t>(g->width) * g->height > kMaxGlyphBytes) return {};
  static const std::string kMeiryo = Sjis("メイリオ");
  // Size 0 means the message font at its own size, whose ascent was read once in the constructor.
  const int ascent = size > 0 ? font.Metrics().ascent : ascent_;
  int top = ascent - g->top - font_.y_adjust + kTopMargin;
  if (font_.face_name == kMeiryo) top -= size > 0 ? size / 8 : font_.size / 3;
  // A glyph that would start above the cell is pushed down instead of cut; overflow is cut only at
  // the left, right and bottom.
  top = std::max(top, 0);
  // FreeType's 256 levels straight to the cell's: to the atlas's 65 levels, then times 4
  // capped, exactly the values the atlas gets through its 65-level bitmaps.
  static const std::array<uint8_t, 256> kLevel = [] {
    std::array<uint8_t, 256> t{};
    // For example 128 becomes level 32 and then 128, while 255 becomes level 64, and its 256 is
    // capped to 255.
    for (int v = 0; v < 256; ++v)
      t[static_cast<size_t>(v)] = static_cast<uint8_t>(std::min((v * 64 + 127) / 255 * 4, 255));
    return t;
  }();
  const int r0 = std::max(0, -top), r1 = std::min(g->height, height - top);
  // With left -2, c0 is 2, so the first pixel written is column 0 of the cell.
  const int c0 = std::max(0, -g->left), c1 = std::min(g->width, width - g->left);
  for (int r = r0; r < r1; ++r) {
    const uint8_t* src = g->rows + static_cast<ptrdiff_t>(r) * g->pitch;
    uint8_t* dst = glyph + static_cast<size_t>(top + r) * width + g->left;
    for (int c = c0; c < c1; ++c) dst[c] = kLevel[src[c]];
  }
  HaloAround(glyph, outline, width, height, g->left, top, g->width, g->height, scratch_);
  // The halo spreads the ink by at most four pixels.
  const int x0 = std::max(0, g->left - 4), x1 = std::min(width, g->left + g->width + 4);
  const int y0 = std::max(0, top - 4), y1 = std::min(height, top + g->height + 4);
  return x1 > x0 && y1 > y0 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

GlyphCache::Cell GlyphCache::Find(char32_t code) {
  // The last glyphs looked up, by their low bits: a page's characters come back often.
  Recent& recent = recent_[code % kRecent];
  // An unused slot holds code 0, so the pointer test keeps U+0000 from matching it.
  if (recent.code == code && recent.cell) return *recent.cell;
  // The entry stays even when nothing is drawn, so a blank character is not rendered again.
  // Pointers to map elements survive rehashing and nothing is erased, which keeps those in recent_
  // valid.
  const auto [it, added] = index_.try_emplace(code);
  if (added) {
    if (work_.empty()) work_.assign(cell_bytes_, 0);
    uint8_t* glyph = work_.data();
    uint8_t* outline = glyph + cell_bytes_ / 2;
    const Rect box = Render(*unicode_font_, code, 0, glyph, outline, cell_width_, cell_height_);
    const size_t bytes = static_cast<size_t>(box.w) * box.h * 2;
    if (bytes > 0) {
      // Blocks never grow or move, because kept cells point into them; the unused tail of a full
      // one is given up.
      if (blocks_.empty() || block_used_ + bytes > kBlockBytes) {
        blocks_.push_back(std::unique_ptr<uint8_t[]>(new uint8_t[std::max(kBlockBytes, bytes)]));  // not cleared
        block_bytes_ += std::max(kBlockBytes, bytes);
        block_used_ = 0;
      }
      uint8_t* kept = blocks_.back().get() + block_used_;
      block_used_ += bytes;
      // The box's rows out of the planes, which are cleared again for the next glyph.
      for (int plane = 0; plane < 2; ++plane) {
        uint8_t* from = plane == 0 ? glyph : outline;
        for (int y = 0; y < box.h; ++y) {
          uint8_t* row = from + static_cast<size_t>(box.y + y) * cell_width_ + box.x;
          // Outline rows follow all glyph rows: in a 27 × 30 box the outline starts at byte 810.
          std::memcpy(kept + (static_cast<size_t>(plane) * box.h + y) * box.w, row, static_cast<size_t>(box.w));
          std::memset(row, 0, static_cast<size_t>(box.w));
        }
      }
      it->second = {kept, kept + static_cast<size_t>(box.w) * box.h, box};
    }
  }
  recent = {code, &it->second};
  return it->second;
}

GlyphCache::BigPlanes GlyphCache::RenderBig(char32_t code, int size) {
  size = std::clamp(size, GlyphAtlas::kMinSize, GlyphAtlas::kMaxSize);
  const int width = size + 12, height = size + 20;
  big_planes_.assign(static_cast<size_t>(width) * height * 2, 0);
  uint8_t* glyph = big_planes_.data();
  uint8_t* outline = glyph + big_planes_.size() / 2;
  Render(*BigFont(size), code, size, glyph, outline, width, height);
  return {glyph, outline, width, height};
}

render::Image GlyphCache::GlyphImage(char32_t code, int big_size) {
  if (big_size > 0) {
    const BigPlanes p = RenderBig(code, big_size);
    render::Image image(p.width, p.height, true, 0);
    const size_t n = static_cast<size_t>(p.width) * p.height;
    for (size_t i = 0; i < n; ++i) {
      // Glyph 0x80 with outline 0xFF gives 0xFF808080.
      image.pixels[i] = p.glyph[i] * 0x010101u | static_cast<render::Pixel>(p.outline[i]) << 24;
    }
    return image;
  }
  const Cell cell = Find(code);
  render::Image image(cell_width_, cell_height_, true, 0);
  for (int y = 0; y < cell.box.h; ++y) {
    for (int x = 0; x < cell.box.w; ++x) {
      const size_t i = static_cast<size_t>(y) * cell.box.w + x;
      image.At(cell.box.x + x, cell.box.y + y) = cell.glyph[i] * 0x010101u | static_cast<render::Pixel>(cell.outline[i])
                                                                                 << 24;
    }
  }
  return image;
}

Rect GlyphCache::InkedArea(char32_t code) {
  const auto known = inked_.find(code);
  if (known != inked_.end()) return known->second;
  const Cell cell = Find(code);
  Rect inked = cell.box.empty() ? Rect{} : InkedBounds(cell.outline, cell.box.w, cell.box.h);
  // The bounds are relative to the kept box, so its offset is added to get cell coordinates.
  if (!inked.empty()) inked = {inked.x + cell.box.x, inked.y + cell.box.y, inked.w, inked.h};
  inked_.emplace(code, inked);
  return inked;
}

}  // namespace tsu
