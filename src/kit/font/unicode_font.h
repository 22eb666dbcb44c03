// The message font of a Unicode title: a face at one size queried by code point, with the
// characters it lacks taken from other installed faces through fontconfig, so a Japanese
// face still draws Hangul, Cyrillic or Chinese when one of those faces is installed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/font/font_catalog.h"
#include "kit/font/glyph_raster.h"
#include "kit/font/outline_font.h"

namespace tsu {

class UnicodeFont {
 public:
  // `pixel_size` is the em height; bold thickens the outlines as the Shift-JIS font does.
  // `fallback` off keeps to the one face (tests, and a measure of the bare face).
  UnicodeFont(const FontFace& face, int pixel_size, bool bold, bool fallback = true);
  ~UnicodeFont();
  UnicodeFont(const UnicodeFont&) = delete;
  UnicodeFont& operator=(const UnicodeFont&) = delete;

  bool available() const;
  int pixel_size() const { return pixel_size_; }
  TextMetrics Metrics() const;  // of the chosen face: every glyph sits on its baseline

  // The glyph of a code point as 65 grey levels (the Shift-JIS font's form), from the chosen
  // face or else the first fallback face that has it; nullopt when no face has one.
  std::optional<GlyphOutline> Outline(char32_t code);
  // The same glyph as FreeType's 256-level coverage, borrowed until the next call (no copy:
  // the glyph cache places it straight into its cell). `top` is above the baseline here.
  std::optional<GlyphCoverage> Coverage(char32_t code);
  // The font file that draws a code point ("" when none), the same search as Outline.
  std::string FaceFileFor(char32_t code);

 private:
  struct Library;
  struct Face;
  Face* FaceFor(char32_t code, unsigned* glyph = nullptr);  // and the glyph index in it
  void ListFallbacks();

  std::unique_ptr<Library> library_;
  std::vector<std::unique_ptr<Face>> faces_;  // [0] the chosen face, then fallbacks opened
  struct Candidate {
    std::string file;
    int index = 0;
    void* charset = nullptr;  // FcCharSet*, owned
    int opened = -1;          // its place in faces_ once opened
  };
  std::vector<Candidate> candidates_;
  bool listed_ = false;
  bool fallback_;
  int pixel_size_;
  bool bold_;
};

}  // namespace tsu
