// The code points of every character the glyph and caption atlases render, in their
// order, converted before a reference loop is timed.
#pragma once

#include <vector>

#include "kit/font/glyph_raster.h"

namespace tsu {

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

}  // namespace tsu
