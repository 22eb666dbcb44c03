// The Unicode glyph cache against its references in the same run: the first use of 3,000
// distinct glyphs (Hangul and ideographs) against a bare FreeType render of the same code
// points; drawing a page of cached glyphs against the same page from the Shift-JIS atlas
// (cells of one size); and the memory the 3,000 glyphs take against the atlas's.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "base/utf8.h"
#include "engine/text/glyph_atlas.h"
#include "engine/text/glyph_cache.h"
#include "kit/font/kit_font.h"
#include "kit/font/outline_font.h"
#include "kit/render/image.h"
#include "ratio_reporter.h"

namespace tsu {
namespace {

constexpr int kFontSize = 24;  // as the atlas benchmark
constexpr int kDistinct = 3000;
constexpr int kPageGlyphs = 200;

// 2,000 Hangul syllables and 1,000 ideographs.
std::vector<char32_t> DistinctCodePoints() {
  std::vector<char32_t> out;
  for (char32_t c = 0xAC00; out.size() < 2000; ++c) out.push_back(c);
  for (char32_t c = 0x4E00; out.size() < kDistinct; ++c) out.push_back(c);
  return out;
}

GlyphFont BenchFont(const std::string& file) {
  GlyphFont font;
  font.face = FontFace{"Noto Sans CJK", file, 0, {}};
  font.face_name = "Noto Sans CJK";
  font.size = kFontSize;
  return font;
}

// Every glyph's first use: a new cache each round, each glyph rendered into its cell.
void BM_CacheFirstUse(benchmark::State& state, const GlyphFont& font) {
  const std::vector<char32_t> codes = DistinctCodePoints();
  for (auto _ : state) {
    GlyphCache cache(font);
    for (char32_t c : codes) benchmark::DoNotOptimize(cache.Find(c).glyph);
  }
  state.SetItemsProcessed(state.iterations() * kDistinct);
}

// The face opened and each code point rendered to FreeType's own slot, nothing more.
void BM_BareFreeTypeRender(benchmark::State& state, const std::string& file) {
  const std::vector<char32_t> codes = DistinctCodePoints();
  for (auto _ : state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, file.c_str(), 0, &face) != 0) {
      state.SkipWithError("face does not open");
      break;
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ScaledFontSize(kFontSize, 96)));
    unsigned ink = 0;
    for (char32_t c : codes) {
      if (FT_Load_Char(face, c, FT_LOAD_RENDER) == 0) ink += face->glyph->bitmap.rows;
    }
    benchmark::DoNotOptimize(ink);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  state.SetItemsProcessed(state.iterations() * kDistinct);
}

// A page of 200 glyphs drawn into a picture, ten rows of twenty.
template <typename Draw>
void DrawPage(benchmark::State& state, const std::vector<std::string>& rows, Draw&& draw) {
  render::Image image(20 * kFontSize + 24, 10 * (kFontSize + 22), true, 0);
  for (auto _ : state) {
    for (size_t r = 0; r < rows.size(); ++r) draw(rows[r], static_cast<int>(r) * (kFontSize + 22), image);
    benchmark::DoNotOptimize(image.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kPageGlyphs);
}

// The same page through a Unicode title's atlas, which draws from its glyph cache.
void BM_CachedGlyphs(benchmark::State& state, const GlyphAtlas* unicode) {
  std::vector<std::string> rows(10);
  const std::vector<char32_t> codes = DistinctCodePoints();
  for (int i = 0; i < kPageGlyphs; ++i)
    rows[static_cast<size_t>(i / 20)] += EncodeUtf8(codes[static_cast<size_t>(i * 7)]);
  DrawPage(state, rows, [&](const std::string& row, int y, render::Image& image) {
    unicode->DrawTextToImage(row, 0, y, image, kFontSize, 0xFFFFFFFFu);
  });
}

void BM_AtlasCells(benchmark::State& state, const GlyphAtlas* atlas) {
  std::vector<std::string> rows(10);
  for (int i = 0; i < kPageGlyphs; ++i) {
    const int code = 0x889F + (i % 90) + (i / 90) * 0x100;  // first-level kanji
    rows[static_cast<size_t>(i / 20)] += static_cast<char>(code >> 8);
    rows[static_cast<size_t>(i / 20)] += static_cast<char>(code & 0xFF);
  }
  DrawPage(state, rows, [&](const std::string& row, int y, render::Image& image) {
    atlas->DrawTextToImage(row, 0, y, image, kFontSize, 0xFFFFFFFFu);
  });
}

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string file = tsu::FindFontFile("Noto Sans CJK KR");
  if (file.find("NotoSansCJK") == std::string::npos) {
    std::fprintf(stderr, "Noto Sans CJK is not installed (scripts/setup-deps installs fonts-noto-cjk)\n");
    return 1;
  }
  const tsu::GlyphFont font = tsu::BenchFont(file);
  tsu::GlyphAtlas atlas;
  atlas.Build(font);
  tsu::GlyphAtlas unicode;
  unicode.UseUnicodeGlyphs(font);
  for (char32_t c : tsu::DistinctCodePoints()) unicode.unicode_glyphs()->Find(c);
  const double cache_bytes = static_cast<double>(unicode.unicode_glyphs()->MemoryBytes());
  const double atlas_bytes =
      static_cast<double>(tsu::GlyphAtlas::kCellCount) * atlas.cell_width() * atlas.cell_height() * 2;

  benchmark::RegisterBenchmark("BM_CacheFirstUse", tsu::BM_CacheFirstUse, font)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_BareFreeTypeRender", tsu::BM_BareFreeTypeRender, file)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_CachedGlyphs", tsu::BM_CachedGlyphs, &unicode)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_AtlasCells", tsu::BM_AtlasCells, &atlas)->Unit(benchmark::kMicrosecond);
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Ratio("first use of a glyph vs bare FreeType render:", "BM_CacheFirstUse", "BM_BareFreeTypeRender", 1.2);
  reporter.Ratio("a cached glyph drawn vs an atlas cell:", "BM_CachedGlyphs", "BM_AtlasCells", 1.05);
  const double memory = cache_bytes / atlas_bytes;
  std::printf("%-48s %6.2fx  (%.1f MB vs %.1f MB; goal <= 1x) %s\n", "memory of 3,000 glyphs vs the atlas:", memory,
              cache_bytes / 1e6, atlas_bytes / 1e6, memory <= 1 ? "ok" : "MISSED");
  benchmark::Shutdown();
  return 0;
}
