// Renderer benchmarks: alpha OVER of a frame and a typical scene against pixman doing the
// same compositing, and a rule-mask draw against a memcpy of the frame, each measured in
// the same run; ratios print at the end.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kit/render/draw.h"
#include "ratio_reporter.h"

namespace tsu::render {
namespace {

// Times Draw and DrawRuleMask beside pixman and memcpy working on frames of the same size. The
// pictures live in one Fixture that Data() builds once; the benchmarks borrow its pixels and draw
// into its single frame, whose contents carry over between iterations. DrawScene and
// BM_ScenePixman each spell out the scene's layers, so a change to one layout has to be made in
// the other. main builds the fixture, runs the registered benchmarks through RatioReporter, then
// asks for ratios by function name.
constexpr int kW = 1280;
constexpr int kH = 720;

// Colours not above their alpha, so the same bytes are valid premultiplied pixels for pixman.
Image RandomAlphaFrame(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  Image img(w, h);
  for (Pixel& p : img.pixels) {
    const uint32_t v = rng();
    const uint32_t a = v >> 24;
    // Three bytes of v are scaled by a, its top byte. For v = 0x80FF40C0, a is 128 and the
    // channels become 96, 32 and 128, none above a.
    p = MakePixel(static_cast<uint8_t>((v & 0xFF) * a / 255), static_cast<uint8_t>(((v >> 8) & 0xFF) * a / 255),
                  static_cast<uint8_t>(((v >> 16) & 0xFF) * a / 255), static_cast<uint8_t>(a));
  }
  return img;
}

Image OpaqueFrame(int w, int h) {
  Image img(w, h, false);
  for (int y = 0; y < h; ++y) {
    // The casts keep the low 8 bits, so the ramps start again every 256 columns and rows.
    for (int x = 0; x < w; ++x) img.At(x, y) = MakePixel(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 90);
  }
  return img;
}

// A standing figure: an opaque ellipse with a soft rim of a few pixels, transparent around.
Image Sprite(int w, int h) {
  Image img(w, h);
  const double cx = w / 2.0, cy = h / 2.0, rx = w * 0.4, ry = h * 0.48;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
      // The distance is normalised, so scaling by rx makes the rim 3 px along the horizontal axis
      // only. At 400 x 720, rx is 160 and ry 345.6, which stretches it to about 6.5 px at the top
      // and bottom. A point at distance 0.99 gets edge 0.53 and alpha 136.
      const double edge = (1.0 - std::sqrt(dx * dx + dy * dy)) * rx / 3.0;  // rim 3 px wide
      const int a = edge <= 0 ? 0 : edge >= 1 ? 255 : static_cast<int>(edge * 255);
      img.At(x, y) = MakePixel(static_cast<uint8_t>(x), 150, static_cast<uint8_t>(y), static_cast<uint8_t>(a));
    }
  }
  return img;
}

// The message window: translucent body, opaque frame.
Image WindowPicture(int w, int h) {
  Image img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool frame = x < 6 || y < 6 || x >= w - 6 || y >= h - 6;
      img.At(x, y) = MakePixel(20, 30, 60, frame ? 255 : 180);
    }
  }
  return img;
}

// A glyph cell: anti-aliased strokes on a transparent cell.
Image Glyph(int w, int h, int n) {
  Image img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Distances to a vertical, a horizontal and a diagonal stroke; n shifts the first two, so
      // neighbouring glyphs differ. For n = 0 the vertical one is opaque in columns 7 to 9, then
      // fades through 160 and 60 to 0 at column 12.
      const int d1 = std::abs(x - 8 - (n % 5)), d2 = std::abs(y - 20 - (n % 7)), d3 = std::abs(x + y - 40);
      const int d = std::min({d1, d2, d3});
      const int a = d <= 1 ? 255 : d == 2 ? 160 : d == 3 ? 60 : 0;
      img.At(x, y) = MakePixel(255, 255, 255, static_cast<uint8_t>(a));
    }
  }
  return img;
}

struct Fixture {
  Image frame{kW, kH, false};
  Image over_src = RandomAlphaFrame(kW, kH, 1);
  Image background = OpaqueFrame(kW, kH);
  std::vector<Image> sprites;
  Image window = WindowPicture(kW, 200);
  std::vector<Image> glyphs;
  Image rule_src = OpaqueFrame(kW, kH);
  Mask rule{kW, kH};

  Fixture() {
    for (int i = 0; i < 5; ++i) sprites.push_back(Sprite(400, kH));
    for (int i = 0; i < 200; ++i) glyphs.push_back(Glyph(36, 46, i));
    // A diagonal wipe with some grain, as rule pictures usually are.
    std::mt19937 rng(3);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        // The ramp ends at 1998 * 224 / 2000 = 223 and the grain adds at most 31, so v peaks at
        // 254 and the cast to a byte loses nothing.
        const int v = (x + y) * 224 / (kW + kH) + static_cast<int>(rng() % 32);
        rule.values[static_cast<size_t>(y) * kW + x] = static_cast<uint8_t>(v);
      }
    }
  }

  // Counts source pixels, transparent and overlapped ones included: 2,948,800 for this scene,
  // about 3.2 frames. Both scene benchmarks report their throughput from it, so their rates
  // compare directly.
  size_t SceneBytes() const {
    size_t n = background.pixels.size() + window.pixels.size();
    for (const Image& s : sprites) n += s.pixels.size();
    for (const Image& g : glyphs) n += g.pixels.size();
    return n * sizeof(Pixel);
  }
};

Fixture& Data() {
  static Fixture fixture;  // built once, read-only apart from the frame drawn into
  return fixture;
}

void BM_FrameMemcpy(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    std::memcpy(f.frame.pixels.data(), f.over_src.pixels.data(), f.frame.pixels.size() * sizeof(Pixel));
    // Makes the compiler treat the frame as read here, so the stores of an iteration cannot be
    // dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.frame.pixels.size() * sizeof(Pixel)));
}

void BM_FrameOver(benchmark::State& state) {
  Fixture& f = Data();
  // Has to match the constant alpha of the mask in BM_FrameOverPixman, or the two benchmarks blend
  // differently.
  const DrawParams p{128};
  for (auto _ : state) {
    Draw(f.frame.View(), f.frame.View().Bounds(), f.over_src.View(), 0, 0, p);
    benchmark::ClobberMemory();
  }
}

void BM_FrameOverPixman(benchmark::State& state) {
  Fixture& f = Data();
  // pixman works in the fixture's own buffers and takes the stride in bytes. Wrapping them happens
  // before the loop and is not timed.
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, f.over_src.pixels.data(), kW * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, f.frame.pixels.data(), kW * 4);
  // pixman colours have 16 bits a channel; 257 spreads 8 bits over them, so 255 would become 65535
  // and 128 becomes 0x8080.
  const pixman_color_t half{0, 0, 0, 128 * 257};
  pixman_image_t* mask = pixman_image_create_solid_fill(&half);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(mask);
  pixman_image_unref(dst);
  pixman_image_unref(src);
}

// Draws back to front: the background spans the frame and hides the previous iteration, then come
// sprites, window and glyphs. Everything lies inside the frame, so clipping removes nothing: the
// last sprite ends at 880 + 400 = 1280, and the glyph rows end at y = 386, above the window at
// 520.
void DrawScene(Fixture& f) {
  const Surface screen = f.frame.View();
  const Rect clip = screen.Bounds();
  const DrawParams p;
  Draw(screen, clip, f.background.View(), 0, 0, p);
  for (int i = 0; i < 5; ++i) Draw(screen, clip, f.sprites[static_cast<size_t>(i)].View(), i * 220, 0, p);
  Draw(screen, clip, f.window.View(), 0, kH - 200, p);
  for (int i = 0; i < 200; ++i) {
    Draw(screen, clip, f.glyphs[static_cast<size_t>(i)].View(), 40 + (i % 30) * 40, 40 + (i / 30) * 50, p);
  }
}

// The same scene composed by pixman: each picture OVER the frame at its place.
void BM_ScenePixman(benchmark::State& state) {
  Fixture& f = Data();
  auto image = [](Image& im) {
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, im.width, im.height, im.pixels.data(), im.width * 4);
  };
  struct Layer {
    pixman_image_t* image;
    int x, y, w, h;
  };
  // The wrappers are made once and in drawing order, so the loop times compositing alone; they are
  // released after it.
  std::vector<Layer> layers;
  auto add = [&](Image& im, int x, int y) { layers.push_back({image(im), x, y, im.width, im.height}); };
  add(f.background, 0, 0);
  for (int i = 0; i < 5; ++i) add(f.sprites[static_cast<size_t>(i)], i * 220, 0);
  add(f.window, 0, kH - 200);
  for (int i = 0; i < 200; ++i) add(f.glyphs[static_cast<size_t>(i)], 40 + (i % 30) * 40, 40 + (i / 30) * 50);
  pixman_image_t* dst = image(f.frame);
  for (auto _ : state) {
    for (const Layer& l : layers) {
      pixman_image_composite32(PIXMAN_OP_OVER, l.image, nullptr, dst, 0, 0, 0, 0, l.x, l.y, l.w, l.h);
    }
    benchmark::ClobberMemory();
  }
  pixman_image_unref(dst);
  for (const Layer& l : layers) pixman_image_unref(l.image);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.SceneBytes()));
}

void BM_Scene(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    DrawScene(f);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.SceneBytes()));
}

void BM_RuleMask(benchmark::State& state) {
  Fixture& f = Data();
  const DrawParams p;
  for (auto _ : state) {
    DrawRuleMask(f.frame.View(), f.frame.View().Bounds(), f.rule_src.View(), 0, 0, f.rule, 128, 64, p);
    benchmark::ClobberMemory();
  }
}

// The function names double as the keys main passes to Ratio, so a rename has to be made in both
// places.
BENCHMARK(BM_FrameMemcpy);
BENCHMARK(BM_FrameOver);
BENCHMARK(BM_FrameOverPixman);
BENCHMARK(BM_ScenePixman);
BENCHMARK(BM_Scene);
BENCHMARK(BM_RuleMask);

// Keeps each benchmark's time per iteration for the summary.

}  // namespace
}  // namespace tsu::render

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tsu::render::Data();
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  // A benchmark left out by a filter has no stored time, and its ratio line is then not printed. A
  // missed goal shows only in the text; the exit status stays 0.
  reporter.Ratio("alpha OVER frame / pixman OVER", "BM_FrameOver", "BM_FrameOverPixman", 1.1);
  reporter.Ratio("scene / pixman scene", "BM_Scene", "BM_ScenePixman", 1.1);
  reporter.Ratio("rule-mask frame / memcpy frame", "BM_RuleMask", "BM_FrameMemcpy", 6.0);
  benchmark::Shutdown();
  return 0;
}
