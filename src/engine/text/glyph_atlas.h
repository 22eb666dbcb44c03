// The engine's own glyph pictures: for every character of the Shift-JIS repertoire a grey
// glyph plane and a soft outline (halo) plane, rendered once through the outline font and
// kept in "_FONTSET.TAL" so later starts skip the rendering; big glyphs rendered on
// demand; the shared hiragana pictures; and the routines that draw strings into pictures.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/font/font_catalog.h"
#include "kit/kit.h"
#include "kit/render/image.h"

namespace tsu {

// What the atlas is rendered with (from the start-up's font choice and the settings).
struct GlyphFont {
  FontFace face;             // the installed face standing in for the chosen name
  std::string face_name;     // the chosen name (Shift-JIS), as stored in the font-set file
  int size = 0;              // s: the message font size (base size + FONT_ADJ)
  int dpi = 96;
  bool bold = false;         // FONT_BOLD
  int y_adjust = 0;          // FONT_Y_ADJ
  bool primitive = false;    // FONT_PRIMITIVE: the plain drawing path
  bool heart = false;        // the configuration's heart option: 0x819F from the built-in heart
  // Gaiji: double-byte codes drawn from pictures, each a picture of its own.
  std::vector<std::pair<uint16_t, render::Image>> gaiji;
};

class GlyphAtlas {
 public:
  static constexpr int kCellCount = 9264;
  static constexpr int kHiraganaFirst = 0x829F, kHiraganaLast = 0x82F1;

  // The atlas cell of a Shift-JIS code (single byte < 0x100, else lead << 8 | trail); -1
  // for codes without a glyph.
  static int Index(uint16_t code);

  // The font-set file beside the title if it matches `font` (cell sizes, 120-byte name),
  // else renders every cell and writes the file (atomically; a failed write leaves no file
  // and the atlas usable). True when the atlas came from the file.
  bool LoadOrBuild(const std::filesystem::path& title_dir, const GlyphFont& font);
  // Renders every cell (also after the configuration screen changed the font).
  void Build(const GlyphFont& font);

  bool built() const { return !cells_.empty(); }
  int cell_width() const { return cell_width_; }    // cw = s + 12
  int cell_height() const { return cell_height_; }  // ch = s + 22
  std::span<const uint8_t> GlyphPlane(int index) const;    // cw × ch
  std::span<const uint8_t> OutlinePlane(int index) const;  // cw × ch

  // The picture of one character: B = G = R = glyph, A = outline, of the cell size; with
  // `big_size` > 0 the character rendered at that font size, (size + 12) × (size + 20).
  render::Image GlyphImage(uint16_t code, int big_size = 0);

  // The 83 shared hiragana pictures (0x829F–0x82F1) as GraphImages of `kit`: mode 0
  // creates them, 1 remakes only the GraphImages, 2 remakes both after a font change.
  void MakeHiraganaImages(Kit& kit, int mode);
  // The shared picture of a hiragana code, or kNoHandle.
  Handle HiraganaGraph(uint16_t code) const;

  // Text into pictures, OR-ing pixels: B, G, R get the glyph value AND-ed with the
  // colour's, alpha the outline value. Texts are Shift-JIS.
  void DrawTextToImage(std::string_view text, int x, int y, render::Image& image, int pitch,
                       render::Pixel colour) const;
  void DrawCenteredText(std::string_view text, int y, render::Image& image, int pitch, render::Pixel colour) const;
  void DrawSizedText(std::string_view text, int x, int y, render::Image& image, render::Pixel colour, int size,
                     int pitch);

 private:
  int cell_width_ = 0;
  int cell_height_ = 0;
  std::vector<uint8_t> cells_;  // kCellCount cells of two planes each
  std::array<Handle, kHiraganaLast - kHiraganaFirst + 1> hiragana_{};
  // ... rendering state (the font, the big-glyph and scratch planes) as the implementation needs
};

// The number of bytes of `text` without its bracketed tags.
int PlainTextLength(std::string_view text);

}  // namespace tsu
