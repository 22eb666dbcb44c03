// Single-byte runs shaped by HarfBuzz: the face's own advances, kerning between letters,
// one advance per byte, and half an em from a fixed-pitch face.
#include "kit/font/text_shaper.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "kit/font/kit_font.h"

namespace tsu::testing {
namespace {

int64_t Sum(std::span<const int32_t> units) { return std::accumulate(units.begin(), units.end(), int64_t{0}); }

TEST(TextShaper, ProportionalFacesGiveEachLetterItsWidthAndKernPairs) {
  // DejaVu Sans comes with fontconfig on Debian and kerns "AV"; IPA P Gothic is the
  // proportional stand-in the engine picks for single-byte titles.
  for (const char* pattern : {"DejaVu Sans", "IPAPGothic:lang=ja"}) {
    const std::string file = FindFontFile(pattern);
    ASSERT_FALSE(file.empty()) << pattern;
    TextShaper shaper(file);
    ASSERT_TRUE(shaper.available()) << file;
    const std::string run = "iiiiMMMM";
    const std::vector<int32_t> units(shaper.RunUnits(run).begin(), shaper.RunUnits(run).end());
    ASSERT_EQ(units.size(), run.size());
    EXPECT_LT(units[0], units[4]) << pattern;
    EXPECT_EQ(units[0], units[3]) << pattern;
    if (std::string(pattern) == "DejaVu Sans") {
      const int64_t apart = Sum(shaper.RunUnits("A")) + Sum(shaper.RunUnits("V"));
      EXPECT_LT(Sum(shaper.RunUnits("AV")), apart) << "kerning";
    }
    // Ligatures stay apart: "fi" keeps two advances.
    const std::vector<int32_t> fi(shaper.RunUnits("fi").begin(), shaper.RunUnits("fi").end());
    EXPECT_GT(fi[0], 0);
    EXPECT_GT(fi[1], 0);
  }
}

TEST(TextShaper, RunsAreShapedOnceAndFixedFacesGiveHalfAnEm) {
  TextShaper shaper(FindFontFile("IPAGothic:lang=ja"));
  ASSERT_TRUE(shaper.available());
  shaper.RunUnits("Well met, traveller.");
  shaper.RunUnits("Well met, traveller.");
  EXPECT_EQ(shaper.shaped(), 1);
  // A run longer than any window's line is shaped each time, not kept.
  const std::string hostile(5000, 'a');
  EXPECT_EQ(shaper.RunUnits(hostile).size(), hostile.size());
  shaper.RunUnits(hostile);
  EXPECT_EQ(shaper.shaped(), 3);
  // A face whose letters are half an em wide gives half the em whatever the pitch.
  for (int pitch : {24, 27, 30}) {
    SingleByteAdvances advances{&shaper, 24, pitch, false};
    std::vector<int64_t> out;
    advances.Measure("Hi, you! (Half-width: \xB1\xB2)", out);
    for (int64_t a : out) EXPECT_EQ(a, 12 * 64) << pitch;
    EXPECT_EQ(advances.Width("abcd"), 48);
  }
}

TEST(TextShaper, UnreadableFacesMeasureHalfThePitch) {
  TextShaper missing("/nonexistent/face.ttf");
  EXPECT_FALSE(missing.available());
  SingleByteAdvances advances{&missing, 24, 26, false};
  EXPECT_FALSE(advances.proportional());
  EXPECT_EQ(advances.Width("abcd"), 52);
  std::vector<int32_t> units(missing.RunUnits("ab").begin(), missing.RunUnits("ab").end());
  EXPECT_EQ(units, (std::vector<int32_t>{0, 0}));
}

}  // namespace
}  // namespace tsu::testing
