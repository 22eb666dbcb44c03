// The glyphs of a Unicode title: rendered on first use through the Unicode font (with its
// fontconfig fallbacks) into the same pair of planes as a Shift-JIS atlas cell, the same
// grey levels, halo, cell sizes and placement, and kept for the rest of the run.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/rect.h"
#include "engine/text/glyph_atlas.h"
#include "kit/render/image.h"

namespace tsu {

class UnicodeFont;

class GlyphCache {
 public:
  // `fallback` off keeps to the chosen face (tests).
  explicit GlyphCache(const GlyphFont& font, bool fallback = true);
  ~GlyphCache();
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  bool available() const;
  int cell_width() const { return cell_width_; }    // s + 12, as the atlas
  int cell_height() const { return cell_height_; }  // s + 22

  // A cell as kept: only the part of it the glyph and its halo cover (`box`, in the cell),
  // its glyph rows then its outline rows, `box.w` bytes each; the rest of the cell is 0.
  struct Cell {
    const uint8_t* glyph = nullptr;
    const uint8_t* outline = nullptr;
    Rect box;
  };
  // The planes of a code point, rendered on first use; a character no installed face has
  // draws U+FFFD (or nothing when no face has that either).
  Cell Find(char32_t code);

  // As the atlas's: the cell picture (B = G = R glyph, A outline), or with `big_size` the
  // character rendered at that font size, (size + 12) × (size + 20), not kept.
  render::Image GlyphImage(char32_t code, int big_size = 0);
  Rect InkedArea(char32_t code);

  // A character at a font size, (size + 12) × (size + 20), valid until the next call.
  struct BigPlanes {
    const uint8_t* glyph;
    const uint8_t* outline;
    int width;
    int height;
  };
  BigPlanes RenderBig(char32_t code, int size);

  size_t size() const { return index_.size(); }  // glyphs kept
  size_t MemoryBytes() const;                    // what they take

 private:
  static constexpr size_t kBlockBytes = size_t{1} << 20;
  // Renders into cleared planes; the part of them it may have written.
  Rect Render(UnicodeFont& font, char32_t code, int size, uint8_t* glyph, uint8_t* outline, int width, int height);
  UnicodeFont* BigFont(int size);

  GlyphFont font_;
  bool fallback_;
  int cell_width_ = 0;
  int cell_height_ = 0;
  size_t cell_bytes_ = 0;
  int ascent_ = 0;
  std::unique_ptr<UnicodeFont> unicode_font_;
  std::unordered_map<char32_t, Cell> index_;        // code point → its kept cell
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;  // the kept cells, one after another
  size_t block_used_ = 0;                           // bytes taken of the last block
  size_t block_bytes_ = 0;                          // of all blocks
  std::vector<uint8_t> work_;                       // a cell's two planes, cleared between renders
  static constexpr size_t kRecent = 512;
  struct Recent {
    char32_t code = 0;
    const Cell* cell = nullptr;
  };
  std::array<Recent, kRecent> recent_{};
  std::unordered_map<char32_t, Rect> inked_;  // worked out on first asking
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> big_planes_;
  std::unique_ptr<UnicodeFont> big_font_;
  int big_font_size_ = 0;
};

}  // namespace tsu
