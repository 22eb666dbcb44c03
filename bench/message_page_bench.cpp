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
#include "ratio_reporter.h"

namespace tsu {
namespace {

constexpr int kWidth = 1280, kHeight = 720, kFontSize = 24;
constexpr int kLines = 8, kCharsPerLine = 25;  // 200 glyphs

struct Host : PageHost {
  bool WindowShown(EngineContext&) override { return true; }
  void OpenWindowAtOnce(EngineContext&) override {}
  void ShowName(EngineContext&, const std::string&) override {}
  void HideNameBox(EngineContext&) override {}
  void HideKeptNameBox(EngineContext&) override {}
  void SetAutoWait(EngineContext&, int) override {}
};

// A page of mixed kanji, kana and punctuation, as a story's text area shows it.
std::vector<std::string> PageLines() {
  const std::string sentence = Sjis(
      "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。"
      "何でも薄暗いじめじめした所で");
  std::vector<std::string> lines;
  for (int i = 0; i < kLines; ++i) lines.push_back(sentence.substr(static_cast<size_t>(i % 3) * 4, kCharsPerLine * 2));
  return lines;
}

// With `single`, every glyph is blended on its own instead of the revealed glyphs' one
// picture (what the page did before it kept that picture).
void DrawMessagePage(benchmark::State& state, GlyphAtlas& atlas, bool single) {
  HeadlessKit kit;
  kit.Start({kWidth, kHeight, false, ""});
  EngineOptions options;
  options.settings_root = "/nonexistent/tsumugi-message-page-bench";
  auto engine = std::make_unique<Engine>(kit, std::filesystem::path(), options);
  Variables& v = engine->vars();
  v.S(SystemValue::kCharsPerLine) = kCharsPerLine;
  v.S(SystemValue::kCharPitch) = kFontSize + 4;
  v.S(SystemValue::kLineHeight) = kFontSize + 16;
  engine->config().message_font_size = kFontSize;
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
  tsu::FontCatalog catalog = tsu::FontCatalog::Scan();
  const tsu::FontFace* face = catalog.Fallback();
  if (face == nullptr) {
    std::fprintf(stderr, "no Japanese face installed\n");
    return 1;
  }
  tsu::GlyphFont font;
  font.face = *face;
  font.size = tsu::kFontSize;
  tsu::GlyphAtlas atlas;
  atlas.Build(font);
  benchmark::RegisterBenchmark("BM_DrawMessageItems", tsu::BM_DrawMessageItems, std::ref(atlas))
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_DrawMessageGlyphByGlyph", tsu::BM_DrawMessageGlyphByGlyph, std::ref(atlas))
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_FrameMemcpy", tsu::BM_FrameMemcpy)->Unit(benchmark::kMicrosecond);
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Rate("message page:", "BM_DrawMessageItems", "glyphs");
  reporter.Ratio("200 revealed glyphs vs a 1280x720 memcpy:", "BM_DrawMessageItems", "BM_FrameMemcpy", 0.25);
  reporter.Ratio("the same, glyph by glyph:", "BM_DrawMessageGlyphByGlyph", "BM_FrameMemcpy");
  benchmark::Shutdown();
  return 0;
}
