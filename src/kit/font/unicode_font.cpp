// FreeType faces by code point, fallbacks in fontconfig's order of preference.
#include "kit/font/unicode_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include "kit/font/kit_font.h"

namespace tsu {

// Destroying an FT_Library also discards the faces still open in it, so each Face that belongs to
// it has to be gone before this runs.
struct UnicodeFont::Library {
  FT_Library library = nullptr;
  ~Library() {
    if (library) FT_Done_FreeType(library);
  }
};

// A null `face` stands for a file that could not be opened. Such an entry keeps its place in
// faces_, so positions stay fixed and the file is not tried again.
struct UnicodeFont::Face {
  FT_Face face = nullptr;
  std::string file;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

namespace {

// A face of `file` at the pixel size, or null.
FT_Face OpenFace(FT_Library library, const std::string& file, int index, int pixel_size) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, file.c_str(), index, &face) != 0) return nullptr;
  // A width of 0 means the same as the height. A bitmap-only face without a strike of this size
  // fails here, and the face is released before returning null.
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size)) != 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  return face;
}

}  // namespace

UnicodeFont::UnicodeFont(const FontFace& face, int pixel_size, bool bold, bool fallback)
    : fallback_(fallback), pixel_size_(pixel_size), bold_(bold) {
  auto library = std::make_unique<Library>();
  // On either failure library_ stays null and faces_ empty; FaceFor tests library_ before it
  // touches faces_.front().
  if (pixel_size <= 0 || FT_Init_FreeType(&library->library) != 0) return;
  library_ = std::move(library);
  auto first = std::make_unique<Face>();
  first->file = face.file;
  if (!face.file.empty()) first->face = OpenFace(library_->library, face.file, face.index, pixel_size);
  // The entry goes in even when the file did not open, so faces_[0] exists whenever library_ does.
  // available() is then false, yet the fallbacks can still supply glyphs.
  faces_.push_back(std::move(first));
}

UnicodeFont::~UnicodeFont() {
  for (Candidate& c : candidates_) {
    if (c.charset) FcCharSetDestroy(static_cast<FcCharSet*>(c.charset));
  }
  faces_.clear();  // before the library they belong to
}

bool UnicodeFont::available() const { return !faces_.empty() && faces_.front()->face != nullptr; }

TextMetrics UnicodeFont::Metrics() const {
  if (!available()) return {};
  const FT_Size_Metrics& m = faces_.front()->face->size->metrics;
  TextMetrics t;
  // FreeType gives these in 1/64 pixel with the descender negative, and adding 32 before the shift
  // rounds to the nearest pixel. An ascender of 1126 gives 18, a descender of -282 gives 4, and
  // the height is 22.
  t.ascent = static_cast<int>((m.ascender + 32) >> 6);
  t.descent = static_cast<int>((-m.descender + 32) >> 6);
  t.height = t.ascent + t.descent;
  return t;
}

// Every installed face, in the order fontconfig prefers for a sans-serif text, each with its
// character set; opened only when a character needs it.
void UnicodeFont::ListFallbacks() {
  // Set before anything can fail, so a missing configuration costs one attempt and not one for
  // each missing character.
  listed_ = true;
  FcConfig* config = SharedFontConfig();
  if (!config) return;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  if (!pattern) return;
  // FcFontSort expects a pattern that has been through both substitutions; without them the user's
  // font preferences would not shape the order.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  // FcFalse turns trimming off, so a font stays listed even when earlier ones already cover its
  // characters.
  FcFontSet* fonts = FcFontSort(config, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  if (!fonts) return;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    FcCharSet* charset = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch) continue;
    Candidate c;
    c.file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &c.index);
    // The file name and character set belong to the font set destroyed below, so the name is
    // copied and the set gets a reference of its own, which the destructor gives back.
    c.charset = FcCharSetCopy(charset);
    candidates_.push_back(std::move(c));
  }
  FcFontSetDestroy(fonts);
}

// Tries the chosen face first, then the candidates in their listed order, and writes `glyph` only
// on success. The returned pointer stays good as faces_ grows, because the vector holds pointers
// to the faces.
UnicodeFont::Face* UnicodeFont::FaceFor(char32_t code, unsigned* glyph) {
  if (!library_) return nullptr;
  unsigned found = 0;
  // Glyph index 0 is FreeType's answer for a character the face lacks.
  auto has = [&](FT_Face face) { return face && (found = FT_Get_Char_Index(face, code)) != 0; };
  Face* first = faces_.front().get();
  if (has(first->face)) {
    if (glyph) *glyph = found;
    return first;
  }
  if (!fallback_) return nullptr;
  if (!listed_) ListFallbacks();
  for (Candidate& c : candidates_) {
    // The character set answers without opening the font file, so only faces that claim the
    // character are loaded.
    if (!FcCharSetHasChar(static_cast<FcCharSet*>(c.charset), code)) continue;
    if (c.opened < 0) {
      auto face = std::make_unique<Face>();
      face->file = c.file;
      face->face = OpenFace(library_->library, c.file, c.index, pixel_size_);
      // The place is recorded even if the open failed: `has` then rejects the null face, and the
      // search moves on to the next candidate.
      c.opened = static_cast<int>(faces_.size());
      faces_.push_back(std::move(face));
    }
    Face* face = faces_[static_cast<size_t>(c.opened)].get();
    if (has(face->face)) {
      if (glyph) *glyph = found;
      return face;
    }
  }
  return nullptr;
}

std::string UnicodeFont::FaceFileFor(char32_t code) {
  const Face* face = FaceFor(code);
  return face ? face->file : std::string();
}

// The result points into the glyph slot of the face, which the next load on that face overwrites,
// so it must be used before another glyph is asked for.
std::optional<GlyphCoverage> UnicodeFont::Coverage(char32_t code) {
  unsigned glyph = 0;  // looked up once, by the face search
  Face* f = FaceFor(code, &glyph);
  if (!f) return std::nullopt;
  FT_Face face = f->face;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) return std::nullopt;
  // Emboldening works on the outline and so must come before rendering. It also widens the advance
  // read below.
  if (bold_ && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Embolden(face->glyph);
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  // A blank glyph has no rows and passes with its advance alone. An embedded one-bit bitmap is
  // refused, since the coverage is read as one byte a pixel.
  if (bm.rows != 0 && bm.pixel_mode != FT_PIXEL_MODE_GRAY) return std::nullopt;
  return CoverageOf(bm.buffer, bm.pitch, static_cast<int>(bm.width), static_cast<int>(bm.rows), slot->bitmap_left,
                    slot->bitmap_top, static_cast<int>((slot->advance.x + 32) >> 6));
}

std::optional<GlyphOutline> UnicodeFont::Outline(char32_t code) {
  const std::optional<GlyphCoverage> c = Coverage(code);
  if (!c) return std::nullopt;
  return GreyLevels(c->rows, c->pitch, c->width, c->height, c->left, c->top, c->advance);
}

}  // namespace tsu
