// The fair reference of the atlas benchmarks: a bare FreeType loop rendering every
// character the glyph and caption atlases render, to FreeType's own slot and nothing more.
#pragma once

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "kit/font/glyph_raster.h"

namespace tsu {

// The code points of every character the atlases render, in their order.
inline std::vector<char32_t> AtlasCodePoints() {
  SjisCodeConverter converter;
  std::vector<char32_t> out;
  auto add = [&](int code) {
    if (auto cp = converter.ToCodePoint(static_cast<uint16_t>(code))) out.push_back(*cp);
  };
  for (int s = 0x20; s <= 0x7E; ++s) add(s);
  for (int s = 0xA1; s <= 0xDF; ++s) add(s);
  for (int l = 0x81; l <= 0xEF; ++l) {
    if (l > 0x9F && l < 0xE0) continue;
    for (int t = 0x40; t <= 0xFC; ++t) {
      if (t != 0x7F) add((l << 8) | t);
    }
  }
  return out;
}

// Opens the face at `pixel_size` and renders every atlas character, each round.
inline void BareFreeTypeLoop(benchmark::State& state, const std::string& font_file, int pixel_size) {
  const std::vector<char32_t> code_points = AtlasCodePoints();
  for (auto _ : state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, font_file.c_str(), 0, &face) != 0) {
      state.SkipWithError("face does not open");
      break;
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size));
    unsigned ink = 0;
    for (char32_t cp : code_points) {
      if (FT_Load_Char(face, cp, FT_LOAD_RENDER) == 0) ink += face->glyph->bitmap.rows;
    }
    benchmark::DoNotOptimize(ink);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
}

}  // namespace tsu
