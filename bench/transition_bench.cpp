// Transition benchmarks on a 1280 x 720 headless engine: a crossfade frame against pixman
// compositing the same two pictures, and a rule-mask frame against a one-frame memcpy.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/files.h"
#include "engine/shell/engine.h"
#include "kit/headless/headless_kit.h"
#include "ratio_reporter.h"

namespace tsu {
namespace {

constexpr int kW = 1280;
constexpr int kH = 720;

void Gradient(render::Image& image, int shift) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      image.At(x, y) =
          render::MakePixel(static_cast<uint8_t>(x + shift), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ y));
    }
  }
}

// A booted engine whose screen holds a composed frame, and a diagonal rule picture with
// some grain, as rule pictures usually are.
struct Bench {
  std::filesystem::path dir;
  HeadlessKit kit;
  std::unique_ptr<Engine> engine;
  render::Image old_screen{kW, kH, false};
  render::Image new_screen{kW, kH, false};
  Handle rule = kNoHandle;

  Bench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tsumugi-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    Bytes record(4096, 0);
    record[0x208] = 3;  // 1280 x 720
    WriteFileAtomic(dir / "_CONFIG.TAL", record);
    EngineOptions options;
    options.settings_root = dir / "settings";
    engine = std::make_unique<Engine>(kit, dir, options);
    engine->roles().Install(std::make_unique<NullStoryRole>());  // no start-up
    if (!engine->Boot()) std::abort();
    Gradient(old_screen, 0);
    Gradient(new_screen, 100);
    rule = kit.CreateSoftImage(kW, kH, false);
    std::mt19937 rng(3);
    render::Image* r = kit.SoftImage(rule);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const auto v = static_cast<uint8_t>((x + y) * 224 / (kW + kH) + static_cast<int>(rng() % 32));
        r->At(x, y) = render::MakePixel(v, v, v);
      }
    }
    engine->transitions().SetRuleMask(*engine, rule);
  }
  ~Bench() {
    engine.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // The old screen is captured, the new one composed.
  void Start(int n) {
    kit.Screen().pixels = old_screen.pixels;
    engine->transitions().Start(*engine, n);
    kit.Screen().pixels = new_screen.pixels;
  }
};

Bench& Data() {
  static Bench bench;
  return bench;
}

// Runs the transition `n` frame after frame, starting it again whenever it ends.
void RunTransition(benchmark::State& state, int n) {
  Bench& b = Data();
  Transitions& t = b.engine->transitions();
  b.Start(n);
  for (auto _ : state) {
    if (!t.running()) {
      state.PauseTiming();
      b.Start(n);
      state.ResumeTiming();
    }
    t.Draw(*b.engine);
    benchmark::ClobberMemory();
  }
}

// Crossfade 3: 63 frames of blends from 251 down to 3.
void BM_CrossfadeFrame(benchmark::State& state) { RunTransition(state, 3); }

// Rule type 7: soft edge, 63 frames over the whole sweep of the rule.
void BM_RuleMaskFrame(benchmark::State& state) { RunTransition(state, 7); }

void BM_CrossfadePixman(benchmark::State& state) {
  Bench& b = Data();
  b.Start(3);
  render::Image* capture = b.kit.Graph(b.engine->transitions().capture());
  render::Image& screen = b.kit.Screen();
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, capture->pixels.data(), kW * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, screen.pixels.data(), kW * 4);
  // The same blend levels the crossfade runs through, one solid mask each.
  std::vector<pixman_image_t*> masks;
  for (int level = 251; level >= 0; level -= 4) {
    const pixman_color_t alpha{0, 0, 0, static_cast<uint16_t>(level * 257)};
    masks.push_back(pixman_image_create_solid_fill(&alpha));
  }
  size_t i = 0;
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, masks[i], dst, 0, 0, 0, 0, 0, 0, kW, kH);
    i = (i + 1) % masks.size();
    benchmark::ClobberMemory();
  }
  for (pixman_image_t* mask : masks) pixman_image_unref(mask);
  pixman_image_unref(dst);
  pixman_image_unref(src);
}

void BM_FrameMemcpy(benchmark::State& state) {
  Bench& b = Data();
  render::Image& screen = b.kit.Screen();
  for (auto _ : state) {
    std::memcpy(screen.pixels.data(), b.new_screen.pixels.data(), screen.pixels.size() * sizeof(render::Pixel));
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_FrameMemcpy);
BENCHMARK(BM_CrossfadeFrame);
BENCHMARK(BM_CrossfadePixman);
BENCHMARK(BM_RuleMaskFrame);

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tsu::Data();
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Ratio("crossfade frame / pixman over", "BM_CrossfadeFrame", "BM_CrossfadePixman", 1.1);
  reporter.Ratio("rule-mask frame / memcpy frame", "BM_RuleMaskFrame", "BM_FrameMemcpy", 6.0);
  benchmark::Shutdown();
  return 0;
}
