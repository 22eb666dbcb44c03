// A story frame shown at 1.5 times in a 1920x1080 window: a 1280x720 background, a
// translucent message box and a page of 200 revealed glyphs, composed and scaled to the
// window as the SDL presenter does. Today's frame scales the text with the picture; the
// sharp frame records the text and draws it at the window's resolution from glyphs rendered
// at 1.5 times the font size. Both sampled (the default when enlarged) and filtered.
#include <benchmark/benchmark.h>

#include <cstdio>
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
#include "kit/sdl/blit.h"
#include "page_fixture.h"
#include "ratio_reporter.h"

namespace tsu {
namespace {

constexpr int kWidth = 1280, kHeight = 720, kOutW = 1920, kOutH = 1080, kFontSize = 24;
constexpr int kLines = 8, kCharsPerLine = 25;  // 200 glyphs

using Host = bench::NullPageHost;

std::vector<std::string> PageLines() { return bench::PageLines(kLines, kCharsPerLine); }

render::Image Background() {
  render::Image bg(kWidth, kHeight, false);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      bg.At(x, y) = render::MakePixel(static_cast<uint8_t>(x * 255 / kWidth), static_cast<uint8_t>(y * 255 / kHeight),
                                      static_cast<uint8_t>((x + y) & 255));
    }
  }
  return bg;
}

void Frame(benchmark::State& state, GlyphAtlas& atlas, bool sharp, bool filtered) {
  HeadlessKit kit;
  auto owned = bench::PageEngine(kit, kWidth, kHeight, kFontSize, kCharsPerLine);
  Engine& engine = *owned;
  Host host;
  MessagePage page(atlas, host);
  page.RenderTextLines(engine, PageLines(), 0xFFFFFF);
  const Handle background = kit.MakeGraph(Background());
  render::Image window(kOutW, kOutH, false);
  const Rect picture{0, 0, kOutW, kOutH};
  std::vector<int> columns;
  kit.SetSharpScale(sharp ? 1.5 : 0, !filtered);
  for (auto _ : state) {
    kit.SetBlend(255);
    kit.DrawGraph(0, 0, background, false);
    kit.SetBlend(160);
    kit.DrawBox({60, 400, 1160, 300}, render::MakePixel(0, 0, 40));
    kit.SetBlend(255);
    page.DrawMessageItems(engine, {100, 420}, 255);
    if (filtered) {
      BlitFiltered(kit.BackBuffer().View(), window.View(), picture, columns);
    } else {
      BlitScaled(kit.BackBuffer().View(), window.View(), picture, columns);
    }
    if (sharp) kit.ComposeSharpText(window.View(), picture, picture);
    benchmark::DoNotOptimize(window.pixels.data());
    benchmark::ClobberMemory();
  }
}

void BM_FrameScaled(benchmark::State& s, GlyphAtlas& a) { Frame(s, a, false, false); }
void BM_FrameSharp(benchmark::State& s, GlyphAtlas& a) { Frame(s, a, true, false); }
void BM_FrameFiltered(benchmark::State& s, GlyphAtlas& a) { Frame(s, a, false, true); }
void BM_FrameFilteredSharp(benchmark::State& s, GlyphAtlas& a) { Frame(s, a, true, true); }

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tsu::GlyphAtlas atlas;
  if (!tsu::bench::BuildPageAtlas(atlas, tsu::kFontSize)) return 1;
  for (const auto& [name, fn] :
       {std::pair{"BM_FrameScaled", &tsu::BM_FrameScaled}, std::pair{"BM_FrameSharp", &tsu::BM_FrameSharp},
        std::pair{"BM_FrameFiltered", &tsu::BM_FrameFiltered},
        std::pair{"BM_FrameFilteredSharp", &tsu::BM_FrameFilteredSharp}}) {
    benchmark::RegisterBenchmark(name, fn, std::ref(atlas))->Unit(benchmark::kMicrosecond);
  }
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Ratio("1920x1080 frame, sharp text / scaled text (sampled):", "BM_FrameSharp", "BM_FrameScaled", 1.3);
  reporter.Ratio("1920x1080 frame, sharp text / scaled text (filtered):", "BM_FrameFilteredSharp", "BM_FrameFiltered",
                 1.3);
  benchmark::Shutdown();
  return 0;
}
