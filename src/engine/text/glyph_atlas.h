// The engine's own glyph pictures: for every character of the Shift-JIS repertoire a grey
// glyph plane and a soft outline (halo) plane, rendered once through the outline font and
// kept in "_FONTSET.TAL" so later starts skip the rendering; big glyphs rendered on
// demand; the shared hiragana pictures; and the routines that draw strings into pictures.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/font/font_catalog.h"
#include "kit/kit.h"
#include "kit/large_buffer.h"
#include "kit/render/image.h"

namespace tsu {

class OutlineFont;

// What the atlas is rendered with (from the start-up's font choice and the settings).
struct GlyphFont {
  FontFace face;          // the installed face standing in for the chosen name
  std::string face_name;  // the chosen name (Shift-JIS), as stored in the font-set file
  int size = 0;           // s: the message font size (base size + FONT_ADJ), kept to 1-200
  int dpi = 96;
  bool bold = false;       // FONT_BOLD
  int y_adjust = 0;        // FONT_Y_ADJ
  bool primitive = false;  // FONT_PRIMITIVE: the plain drawing path
  bool heart = false;      // the configuration's heart option: 0x819F from the built-in heart
  // Gaiji: double-byte codes drawn from pictures, each a picture of its own.
  std::vector<std::pair<uint16_t, render::Image>> gaiji;
};

class GlyphAtlas {
 public:
  static constexpr int kCellCount = 9264;
  static constexpr int kHiraganaFirst = 0x829F, kHiraganaLast = 0x82F1;
  static constexpr int kMinSize = 1, kMaxSize = 200;  // keeps a cell inside the 64 KiB planes
  static constexpr const char* kFileName = "_FONTSET.TAL";
  static constexpr int kHeaderBytes = 128, kNameBytes = 120;

  GlyphAtlas();
  ~GlyphAtlas();
  GlyphAtlas(const GlyphAtlas&) = delete;
  GlyphAtlas& operator=(const GlyphAtlas&) = delete;

  // The atlas cell of a Shift-JIS code (single byte < 0x100, else lead << 8 | trail); -1
  // for codes without a glyph.
  static int Index(uint16_t code);

  // The font-set file beside the title if it matches `font` (cell sizes, 120-byte name),
  // else renders every cell and writes the file (atomically; a failed write leaves no file
  // and the atlas usable; a rendering ended by a quit signal writes nothing). True when the
  // atlas came from the file.
  bool LoadOrBuild(const std::filesystem::path& title_dir, const GlyphFont& font);
  // Only the reading half: true when the file matched `font` and every cell was read.
  bool Load(const std::filesystem::path& title_dir, const GlyphFont& font);
  // Renders every cell (also after the configuration screen changed the font). False when a
  // quit signal (SIGTERM, SIGINT) ended it first: the cells past that point are not rendered.
  bool Build(const GlyphFont& font);
  // Writes the font-set file of the current atlas; false (and no file) when it fails.
  bool Write(const std::filesystem::path& title_dir) const;

  bool built() const { return cells_.data() != nullptr; }
  int cell_width() const { return cell_width_; }           // cw = s + 12
  int cell_height() const { return cell_height_; }         // ch = s + 22
  std::span<const uint8_t> GlyphPlane(int index) const;    // cw × ch
  std::span<const uint8_t> OutlinePlane(int index) const;  // cw × ch

  // The picture of one character: B = G = R = glyph, A = outline, of the cell size; with
  // `big_size` > 0 the character rendered at that font size, (size + 12) × (size + 20).
  render::Image GlyphImage(uint16_t code, int big_size = 0);
  // The same character drawn for a screen `scale` times the size: rendered at the scaled
  // font size into a picture of the scaled cell, its baseline where the scaled cell's falls.
  // Empty where the atlas cannot render again (no face file, the plain drawing path).
  render::Image SharpGlyphImage(uint16_t code, int big_size, double scale);
  // The bounds of the inked pixels (non-zero outline: the picture's alpha) of a code's cell
  // picture, worked out once per cell; empty for a blank cell or a code without a glyph.
  Rect InkedArea(uint16_t code);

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
  // How a picture of `size` that DrawTextToImage (`centred`: DrawCenteredText) filled with
  // `text` looks at another scale, for the kit's sharp text; empty where the atlas cannot
  // render again. The atlas must outlive the picture.
  SharpSource SharpText(std::string text, int x, int y, Size size, int pitch, render::Pixel colour, bool centred);
  void DrawSizedText(std::string_view text, int x, int y, render::Image& image, render::Pixel colour, int size,
                     int pitch);

 private:
  // A glyph's pair of planes of width × height.
  struct Planes {
    uint8_t* glyph;
    uint8_t* outline;
    int width;
    int height;
  };
  void RenderGlyph(OutlineFont& font, int ascent, uint16_t code, int size, Planes target);
  // A big glyph into the big-glyph planes; their width and height follow the size.
  Planes RenderBig(uint16_t code, int size);
  OutlineFont* BigFont(int size);
  // The message font at its own size, and at the size of the last sharp glyph.
  OutlineFont& CellFont();
  OutlineFont& SharpFont(int size);
  Planes CellPlanes(int index) const;

  GlyphFont font_;
  int cell_width_ = 0;
  int cell_height_ = 0;
  size_t cell_bytes_ = 0;
  LargeBuffer cells_;        // kCellCount cells of two planes each
  std::vector<Rect> inked_;  // per cell, worked out on first use (width -1 until then)
  std::array<Handle, kHiraganaLast - kHiraganaFirst + 1> hiragana_{};
  std::array<Handle, kHiraganaLast - kHiraganaFirst + 1> hiragana_soft_{};
  Kit* hiragana_kit_ = nullptr;
  std::vector<uint8_t> big_planes_;  // glyph and outline planes of the last big glyph
  std::vector<uint8_t> scratch_;     // the halo's middle passes
  std::unique_ptr<OutlineFont> big_font_;
  int big_font_size_ = 0;
  std::unique_ptr<OutlineFont> cell_font_;
  std::unique_ptr<OutlineFont> sharp_font_;
  int sharp_font_size_ = 0;
  render::Image work_;  // the plain path draws characters here
};

// The number of bytes of `text` without its bracketed tags.
int PlainTextLength(std::string_view text);

// The building blocks of a glyph, exposed for their tests.
//
// Places 65-level rasteriser output (rows `pitch` apart) at (left, top) of a plane,
// value v becoming min(4v, 255); what falls outside the plane is cut.
void PlaceGlyphLevels(std::span<const uint8_t> levels, int pitch, int width, int height, int left, int top,
                      uint8_t* plane, int plane_width, int plane_height);
// One pass of the soft outline: a weighted 3 × 3 sum of `source` scaled by weight / 2048,
// capped at 255, written to `destination` everywhere but the outermost rows and columns.
void HaloPass(const uint8_t* source, uint8_t* destination, int width, int height, int weight);

// Gaiji: every double-byte character of the "_system" definitions' "GAIJI" text, and the
// picture that draws it ("GAIJI_" and the code in four upper-case hexadecimal digits).
std::vector<uint16_t> GaijiCodes(std::string_view text);
std::string GaijiPictureName(uint16_t code);

}  // namespace tsu
