// The glyph atlas against its fair references in the same run: building every cell (with
// the soft outline) against a bare FreeType loop over the same codes at the same size, and
// a start-up from a valid font-set file against one read of that file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ft2build.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "atlas_codes.h"
#include "base/sjis.h"
#include "engine/text/glyph_atlas.h"
#include "kit/font/glyph_raster.h"
#include "kit/font/kit_font.h"
#include "kit/font/outline_font.h"
#include "kit/headless/headless_kit.h"
#include "kit/large_buffer.h"
#include "ratio_reporter.h"

namespace tsu {
namespace {

namespace fs = std::filesystem;

constexpr int kFontSize = 24;  // a 1280 × 720 title's usual message size

GlyphFont BenchFont(const std::string& font_file) {
  GlyphFont font;
  font.face = FontFace{Sjis("IPAゴシック"), font_file, 0, {}};
  font.face_name = Sjis("ＭＳ ゴシック");
  font.size = kFontSize;
  return font;
}

// The first build of a start: a new atlas each time, its memory fresh from the system.
void BM_BuildAtlas(benchmark::State& state, const GlyphFont& font) {
  for (auto _ : state) {
    GlyphAtlas atlas;
    atlas.Build(font);
    benchmark::DoNotOptimize(atlas.GlyphPlane(400).data());
  }
}

// A rebuild after the configuration screen changed the face: the memory is kept.
void BM_RebuildAtlas(benchmark::State& state, const GlyphFont& font) {
  GlyphAtlas atlas;
  atlas.Build(font);
  for (auto _ : state) {
    atlas.Build(font);
    benchmark::DoNotOptimize(atlas.GlyphPlane(400).data());
  }
}

// Opens the face and renders every character to FreeType's own 8-bit slot, nothing more.
void BM_BareFreeType(benchmark::State& state, const std::string& font_file) {
  BareFreeTypeLoop(state, font_file, ScaledFontSize(kFontSize, 96));
}

// Start-up with a valid file: the read and the shared hiragana pictures. (One atlas for
// every round: its pictures replace the last round's in the kit, and a read always goes
// into new memory.)
void BM_StartupWithFile(benchmark::State& state, const GlyphFont& font, const fs::path& dir) {
  HeadlessKit kit;
  GlyphAtlas atlas;
  for (auto _ : state) {
    if (!atlas.LoadOrBuild(dir, font)) {
      state.SkipWithError("the font-set file was not read");
      break;
    }
    atlas.MakeHiraganaImages(kit, 0);
    benchmark::DoNotOptimize(atlas.GlyphPlane(400).data());
  }
}

// The whole file with one read into memory of the same kind the atlas gets.
void BM_ReadFileOnce(benchmark::State& state, const fs::path& file) {
  for (auto _ : state) {
    const int fd = open(file.c_str(), O_RDONLY);
    struct stat st {};
    fstat(fd, &st);
    const auto size = static_cast<size_t>(st.st_size);
    LargeBuffer buffer(size);
    const ssize_t got = read(fd, buffer.data(), size);
    close(fd);
    if (got != static_cast<ssize_t>(size)) {
      state.SkipWithError("short read");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
}

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  // Every start is a new process whose large buffers come fresh from the system, not
  // recycled warm from the heap of an earlier round.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string font_file = tsu::FindFontFile("IPAGothic:lang=ja");
  if (font_file.empty()) {
    std::fprintf(stderr, "no Japanese Gothic face installed\n");
    return 1;
  }
  const tsu::GlyphFont font = tsu::BenchFont(font_file);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tsumugi-glyph-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    tsu::GlyphAtlas atlas;
    atlas.LoadOrBuild(dir, font);
  }
  benchmark::RegisterBenchmark("BM_BuildAtlas", tsu::BM_BuildAtlas, font)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_RebuildAtlas", tsu::BM_RebuildAtlas, font)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_BareFreeType", tsu::BM_BareFreeType, font_file)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_StartupWithFile", tsu::BM_StartupWithFile, font, dir)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ReadFileOnce", tsu::BM_ReadFileOnce, dir / tsu::GlyphAtlas::kFileName)
      ->Unit(benchmark::kMillisecond);
  // Process CPU time (the kernel's share of a read included): the machine is shared.
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Ratio("BuildAtlas vs bare FreeType:", "BM_BuildAtlas", "BM_BareFreeType", 1.5);
  reporter.Ratio("rebuild (memory kept) vs bare FreeType:", "BM_RebuildAtlas", "BM_BareFreeType");
  reporter.Ratio("start-up with the file vs one read of it:", "BM_StartupWithFile", "BM_ReadFileOnce", 1.3);
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
