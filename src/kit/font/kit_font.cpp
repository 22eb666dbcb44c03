// FreeType rendering of the kit's text font, with the face found through fontconfig.
#include "kit/font/kit_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "base/sjis.h"

namespace tsu {

// Finds fonts through one fontconfig configuration shared by the process, and draws short
// Shift-JIS texts with a face found that way. A KitFont asks FindFontFile for a path once, when it
// is built, and keeps the FreeType face open. Width and Draw both convert the text to UTF-8,
// decode it and walk it with the same whole-pixel advances, so a measured width agrees with the
// drawn pen movement. A lock guards the loading of the configuration, but not the use callers make
// of the returned pointer.
FcConfig* SharedFontConfig() {
  // Given back at exit, so that leak checkers see every allocation of fontconfig's freed.
  struct Shared {
    std::mutex mutex;
    FcConfig* config = nullptr;
    std::string loaded_for;
    ~Shared() {
      if (config) FcConfigDestroy(config);
    }
  };
  static Shared shared;
  // Held over both the comparison and the load, so two threads arriving first do not both load.
  const std::lock_guard lock(shared.mutex);
  std::string key;
  for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH"}) {
    const char* value = std::getenv(name);
    // The line break keeps the two values apart, so a value moving from one variable to the other
    // changes the key. An unset variable and an empty one give the same key.
    key += std::string(value ? value : "") + '\n';
  }
  // A failed load leaves config null, which never counts as a hit, so the next call tries again.
  if (shared.config && key == shared.loaded_for) return shared.config;
  if (shared.config) FcConfigDestroy(shared.config);
  shared.config = FcInitLoadConfigAndFonts();
  shared.loaded_for = key;
  return shared.config;
}

std::string FindFontFile(const std::string& pattern) {
  FcConfig* config = SharedFontConfig();
  if (!config) return {};
  std::string path;
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
  if (pat) {
    // Both substitutions have to run before FcFontMatch: first the configuration's rules, then
    // defaults for what is still unset.
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    // The match is the closest installed face, so its family can differ from the one asked for.
    FcPattern* match = FcFontMatch(config, pat, &result);
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      // The string belongs to match and must be copied before the pattern is destroyed.
      path = reinterpret_cast<const char*>(file);
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pat);
  }
  return path;
}

namespace {

// Decodes UTF-8 into code points, skipping malformed bytes.
std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the sequence length; 0 marks a byte that cannot start a
    // sequence.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the text is skipped one byte at a time as well, so the loop
    // always moves on and never reads past the end.
    if (len == 0 || i + len > s.size()) {
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload bits. For E3 81 82, len 3 gives the mask 0x0F and cp
    // = 3, then 0xC1, then 0x3042.
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

}  // namespace

struct KitFont::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // Closing the library also frees its faces, so the face has to be released before it.
  ~Face() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

// face_ is set last; any earlier return leaves the font unavailable, and then Width gives 0 and
// Draw does nothing.
KitFont::KitFont(int pixel_size) : pixel_size_(pixel_size) {
  std::string file = FindFontFile("IPAGothic:lang=ja");
  if (file.empty()) file = FindFontFile("sans-serif:lang=ja");
  if (file.empty()) return;
  auto face = std::make_unique<Face>();
  if (FT_Init_FreeType(&face->library) != 0) return;
  if (FT_New_Face(face->library, file.c_str(), 0, &face->face) != 0) return;
  FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(pixel_size));
  face_ = std::move(face);
}

KitFont::~KitFont() = default;

bool KitFont::available() const { return face_ != nullptr; }

// The em size plus a quarter, in whole pixels: 16 gives 20. It does not depend on a face having
// been found.
int KitFont::Height() const { return pixel_size_ + pixel_size_ / 4; }

int KitFont::Width(std::string_view sjis) const {
  if (!face_) return 0;
  int width = 0;
  for (char32_t cp : DecodeUtf8(SjisToUtf8(sjis))) {
    if (FT_Load_Char(face_->face, cp, FT_LOAD_DEFAULT) != 0) continue;
    // The fraction of each advance is dropped per character, just as Draw does. Rounding only the
    // sum here would make the two drift apart.
    width += static_cast<int>(face_->face->glyph->advance.x >> 6);
  }
  return width;
}

void KitFont::Draw(render::Surface dst, Rect clip, int x, int y, std::string_view sjis, render::Pixel colour) const {
  if (!face_) return;
  // After this the clip lies within the surface, so the per-pixel tests below are all that keeps
  // the writes in bounds.
  clip = clip.Intersect(dst.Bounds());
  FT_Face face = face_->face;
  // The caller gives the top of the line, while FreeType places glyphs from the baseline.
  int baseline = y + static_cast<int>(face->size->metrics.ascender >> 6);
  int pen = x;
  for (char32_t cp : DecodeUtf8(SjisToUtf8(sjis))) {
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    int gx = pen + g->bitmap_left;
    int gy = baseline - g->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row) {
      int py = gy + static_cast<int>(row);
      if (py < clip.y || py >= clip.bottom()) continue;
      for (unsigned col = 0; col < bm.width; ++col) {
        int px = gx + static_cast<int>(col);
        if (px < clip.x || px >= clip.right()) continue;
        unsigned a = bm.buffer[row * bm.pitch + col];
        if (a == 0) continue;
        render::Pixel& d = dst.Row(py)[px];
        // Weighted mean with rounding: coverage 255 gives exactly the text colour, and 128 of 255
        // over 0 gives 32767 / 255 = 128.
        auto mix = [a](unsigned s, unsigned t) { return (s * a + t * (255 - a) + 127) / 255; };
        d = render::MakePixel(static_cast<uint8_t>(mix(render::PixelR(colour), render::PixelR(d))),
                              static_cast<uint8_t>(mix(render::PixelG(colour), render::PixelG(d))),
                              static_cast<uint8_t>(mix(render::PixelB(colour), render::PixelB(d))),
                              static_cast<uint8_t>(std::max<unsigned>(a, render::PixelA(d))));
      }
    }
    // Moves on even when the glyph was clipped away, so clipping does not shift later characters.
    pen += static_cast<int>(g->advance.x >> 6);
  }
}

}  // namespace tsu
