// Compares a headless frame with a picture kept in tests/golden/. TSUMUGI_UPDATE_GOLDEN=1
// writes the picture anew from the frame (and skips the comparison).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "base/files.h"
#include "base/rect.h"
#include "kit/render/image.h"
#include "kit/render/image_io.h"

namespace tsu::testing {

// Another FreeType may round a few edge pixels of the glyphs differently, so pixels may
// differ inside `text_areas`, at most `tolerance` of them; everything else is exact.
inline void ExpectGoldenFrame(const render::Image& frame, const std::string& file,
                              std::initializer_list<Rect> text_areas, int tolerance) {
  const std::filesystem::path golden = std::filesystem::path(TSUMUGI_SOURCE_DIR) / "tests/golden" / file;
  if (const char* update = std::getenv("TSUMUGI_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    ASSERT_TRUE(render::WritePng(golden, frame));
    GTEST_SKIP() << "wrote " << golden;
  }
  auto bytes = ReadFileBytes(golden);
  ASSERT_TRUE(bytes.has_value()) << golden;
  auto expected = render::DecodeImageFile(*bytes);
  ASSERT_TRUE(expected.has_value());
  ASSERT_EQ(expected->width, frame.width);
  ASSERT_EQ(expected->height, frame.height);
  int differing = 0;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      if ((frame.At(x, y) | 0xFF000000u) == (expected->At(x, y) | 0xFF000000u)) continue;
      ++differing;
      bool in_text = false;
      for (const Rect& r : text_areas) in_text = in_text || r.Contains(x, y);
      ASSERT_TRUE(in_text) << file << " differs outside the text at " << x << "," << y;
    }
  }
  EXPECT_LE(differing, tolerance) << file;
}

}  // namespace tsu::testing
