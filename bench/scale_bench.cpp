// Smooth window scaling: the presenter's own bilinear pass enlarging a 1280x720 frame to
// 1920x1080, against SDL's software linear stretch and pixman's bilinear filter in the
// same run.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <vector>

#include "kit/render/image.h"
#include "kit/sdl/blit.h"
#include "ratio_reporter.h"

namespace {

// Enlarges one shared source frame with three scalers, all writing into the same destination
// buffer. Data() owns both frames, and the SDL and pixman versions wrap those pixels without
// copying, so the frames must outlive the wrappers. Wrappers are set up and released outside the
// timed loops, leaving only the scaling itself to be measured.
constexpr int kSrcW = 1280;
constexpr int kSrcH = 720;
constexpr int kDstW = 1920;
constexpr int kDstH = 1080;

struct Frames {
  tsu::render::Image src{kSrcW, kSrcH, false};
  tsu::render::Image dst{kDstW, kDstH, false};
  Frames() {
    for (int y = 0; y < kSrcH; ++y) {
      for (int x = 0; x < kSrcW; ++x) {
        // The products wrap at 256: x = 37 gives 259, stored as 3. Neighbouring pixels therefore
        // differ across the whole frame and the filters have something to blend.
        src.At(x, y) = tsu::render::MakePixel(static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 3),
                                              static_cast<uint8_t>((x ^ y) & 255));
      }
    }
  }
};

Frames& Data() {
  static Frames frames;
  return frames;
}

void BM_ScaleOwn(benchmark::State& state) {
  Frames& f = Data();
  // Lives outside the loop so that whatever storage it gains can serve the following iterations
  // too.
  std::vector<int> columns;
  for (auto _ : state) {
    tsu::BlitFiltered(f.src.View(), f.dst.View(), tsu::Rect{0, 0, kDstW, kDstH}, columns);
    benchmark::DoNotOptimize(f.dst.pixels.data());
  }
  // One item is one destination pixel, 1920 * 1080 = 2073600 per iteration, counted alike in all
  // three benchmarks.
  state.SetItemsProcessed(state.iterations() * kDstW * kDstH);
}
BENCHMARK(BM_ScaleOwn)->Unit(benchmark::kMillisecond);

void BM_ScaleSdlLinear(benchmark::State& state) {
  Frames& f = Data();
  // SDL does not take ownership of pixels passed in this way, so SDL_FreeSurface below frees only
  // the surface header. The pitch is in bytes.
  SDL_Surface* src =
      SDL_CreateRGBSurfaceWithFormatFrom(f.src.pixels.data(), kSrcW, kSrcH, 32, kSrcW * 4, SDL_PIXELFORMAT_ARGB8888);
  SDL_Surface* dst =
      SDL_CreateRGBSurfaceWithFormatFrom(f.dst.pixels.data(), kDstW, kDstH, 32, kDstW * 4, SDL_PIXELFORMAT_ARGB8888);
  if (src == nullptr || dst == nullptr) {
    state.SkipWithError("SDL surfaces");
    return;
  }
  for (auto _ : state) {
    // Null rectangles select the whole of each surface. Both surfaces share one pixel format
    // because the stretch does not convert between formats.
    SDL_SoftStretchLinear(src, nullptr, dst, nullptr);
    benchmark::DoNotOptimize(f.dst.pixels.data());
  }
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
  state.SetItemsProcessed(state.iterations() * kDstW * kDstH);
}
BENCHMARK(BM_ScaleSdlLinear)->Unit(benchmark::kMillisecond);

void BM_ScalePixmanBilinear(benchmark::State& state) {
  Frames& f = Data();
  // The x8 format ignores the top byte, so no alpha takes part.
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kSrcW, kSrcH, f.src.pixels.data(), kSrcW * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kDstW, kDstH, f.dst.pixels.data(), kDstW * 4);
  pixman_transform_t t;
  // Pixman's transform maps destination to source, so the factor is 1280 / 1920, about 0.667, and
  // not 1.5. In 16.16 fixed point it is 43690.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(static_cast<double>(kSrcW) / kDstW),
                              pixman_double_to_fixed(static_cast<double>(kSrcH) / kDstH));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  // Samples beyond the border repeat the edge pixel. Without this they would count as transparent
  // and darken the outer rows and columns.
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kDstW, kDstH);
    benchmark::DoNotOptimize(f.dst.pixels.data());
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations() * kDstW * kDstH);
}
BENCHMARK(BM_ScalePixmanBilinear)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Fills the source frame before the first benchmark runs.
  Data();
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Ratio("smooth 1280x720->1920x1080 / SDL linear stretch", "BM_ScaleOwn", "BM_ScaleSdlLinear", 1.0);
  reporter.Ratio("smooth 1280x720->1920x1080 / pixman bilinear", "BM_ScaleOwn", "BM_ScalePixmanBilinear", 1.0);
  benchmark::Shutdown();
  return 0;
}
