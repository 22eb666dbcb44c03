// One frame of a full message page (200 revealed glyphs) against one full-frame memcpy at
// 1280×720, the cheapest thing a frame can do with every pixel.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "engine/config/engine_config.h"
#include "engine/core/values.h"
#include "engine/script/variables.h"
#include "engine/shell/engine.h"
#include "engine/text/glyph_atlas.h"
#include "engine/text/message_page.h"
#include "kit/font/font_catalog.h"
#include "kit/headless/headless_kit.h"
#include "page_fixture.h"
#include "ratio_reporter.h"

namespace tsu {
namespace {

// Times the drawing of an already laid-out page of text and sets it against copying one frame.
// main finds a font and builds one glyph atlas, then runs both benchmarks under a RatioReporter,
// which keeps the CPU times that the closing lines compare. The constants here are shared by font,
// layout and frame, so both timings belong to the same screen size.
constexpr int kWidth = 1280, kHeight = 720, kFontSize = 24;
constexpr int kLines = 8, kCharsPerLine = 25;  // 200 glyphs

using Host = bench::NullPageHost;

std::vector<std::string> PageLines() { return bench::PageLines(kLines, kCharsPerLine); }

// An engine on `kit` with the page's text area: 25 characters a line at the font's size.
std::unique_ptr<Engine> PageEngine(HeadlessKit& kit) {
  return bench::PageEngine(kit, kWidth, kHeight, kFontSize, kCharsPerLine);
}

// With `single`, every glyph is blended on its own instead of the revealed glyphs' one
// picture (what the page did before it kept that picture).
void DrawMessagePage(benchmark::State& state, GlyphAtlas& atlas, bool single) {
  HeadlessKit kit;
  auto engine = PageEngine(kit);
  Host host;
  MessagePage page(atlas, host);
  page.SetRevealedLayer(!single);
  page.RenderTextLines(*engine, PageLines(), 0xFFFFFF);
  int glyphs = 0;
  for (const MessageItem& item : page.items()) glyphs += item.kind == 0 ? 1 : 0;
  if (glyphs != kLines * kCharsPerLine) state.SkipWithError("the page does not hold 200 glyphs");
  for (auto _ : state) {
    page.DrawMessageItems(*engine, {100, 420}, 255);
    benchmark::DoNotOptimize(kit.Screen().pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * glyphs);
}

void BM_DrawMessageItems(benchmark::State& state, GlyphAtlas& atlas) { DrawMessagePage(state, atlas, false); }
void BM_DrawMessageGlyphByGlyph(benchmark::State& state, GlyphAtlas& atlas) { DrawMessagePage(state, atlas, true); }

// Laying out one 200-character line (no pictures made): English with the single-byte text
// switch (words kept whole at the margin) against the Japanese page's text and the same
// English without it.
void LayOutLine(benchmark::State& state, GlyphAtlas& atlas, bool english, bool wrap_words) {
  HeadlessKit kit;
  auto engine = PageEngine(kit);
  engine->config().single_byte_text = wrap_words ? 1 : 0;
  std::string line;
  if (english) {
    const std::string words = "The quartermaster counted the well-known supplies twice before the wagons left. ";
    while (line.size() < 200) line += words;
    line.resize(200);
  } else {
    for (const std::string& l : PageLines()) line += l;
    line.resize(400);  // 200 double-byte characters
  }
  Host host;
  MessagePage page(atlas, host);
  for (auto _ : state) {
    page.BeginMessage(*engine, line, 0xFFFFFF);
    benchmark::DoNotOptimize(page.items().data());
    page.EndMessagePage(*engine);
  }
}

void BM_LayOutEnglishWords(benchmark::State& state, GlyphAtlas& atlas) { LayOutLine(state, atlas, true, true); }
void BM_LayOutEnglishCells(benchmark::State& state, GlyphAtlas& atlas) { LayOutLine(state, atlas, true, false); }
void BM_LayOutJapanese(benchmark::State& state, GlyphAtlas& atlas) { LayOutLine(state, atlas, false, false); }

void BM_FrameMemcpy(benchmark::State& state) {
  std::vector<uint32_t> from(static_cast<size_t>(kWidth) * kHeight, 0x80808080u);
  std::vector<uint32_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tsu::GlyphAtlas atlas;
  if (!tsu::bench::BuildPageAtlas(atlas, tsu::kFontSize)) return 1;
  benchmark::RegisterBenchmark("BM_DrawMessageItems", tsu::BM_DrawMessageItems, std::ref(atlas))
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_DrawMessageGlyphByGlyph", tsu::BM_DrawMessageGlyphByGlyph, std::ref(atlas))
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_FrameMemcpy", tsu::BM_FrameMemcpy)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_LayOutEnglishWords", tsu::BM_LayOutEnglishWords, std::ref(atlas))
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_LayOutEnglishCells", tsu::BM_LayOutEnglishCells, std::ref(atlas))
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_LayOutJapanese", tsu::BM_LayOutJapanese, std::ref(atlas))
      ->Unit(benchmark::kMicrosecond);
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Rate("message page:", "BM_DrawMessageItems", "glyphs");
  reporter.Ratio("200 revealed glyphs vs a 1280x720 memcpy:", "BM_DrawMessageItems", "BM_FrameMemcpy", 0.25);
  reporter.Ratio("the same, glyph by glyph:", "BM_DrawMessageGlyphByGlyph", "BM_FrameMemcpy");
  reporter.Ratio("200 English characters wrapped by words vs 200 Japanese ones:", "BM_LayOutEnglishWords",
                 "BM_LayOutJapanese");
  reporter.Ratio("the same English wrapped by words vs in cells:", "BM_LayOutEnglishWords", "BM_LayOutEnglishCells");
  benchmark::Shutdown();
  return 0;
}
