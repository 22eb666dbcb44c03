// Caption atlas building against a bare FreeType loop over the same characters, size and hinting.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <string>
#include <vector>

#include "atlas_codes.h"
#include "engine/caption/caption.h"
#include "kit/font/glyph_raster.h"
#include "ratio_reporter.h"

namespace tsu {
namespace {

void BM_BuildCaptionAtlas(benchmark::State& state, const std::string& font_file) {
  for (auto _ : state) {
    CaptionAtlas atlas = BuildCaptionAtlas(font_file);
    benchmark::DoNotOptimize(atlas.Cell(200).data());
  }
}

// Opens the face and renders every character, touching nothing but FreeType's own slot.
void BM_BareFreeType(benchmark::State& state, const std::string& font_file) { BareFreeTypeLoop(state, font_file, 16); }

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string font_file = tsu::DefaultCaptionFontFile();
  if (font_file.empty()) {
    std::fprintf(stderr, "no Japanese Gothic face installed\n");
    return 1;
  }
  benchmark::RegisterBenchmark("BM_BuildCaptionAtlas", tsu::BM_BuildCaptionAtlas, font_file)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_BareFreeType", tsu::BM_BareFreeType, font_file)->Unit(benchmark::kMillisecond);
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Ratio("atlas vs bare FreeType:", "BM_BuildCaptionAtlas", "BM_BareFreeType", 1.2);
  benchmark::Shutdown();
  return 0;
}
