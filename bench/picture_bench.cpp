// Picture decoding throughput against zlib inflate of the raw pixels and against LZ4 plus
// the same delta undo, on a generated 1280 × 720 picture with alpha; ratios print at the end.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "formats/picture.h"
#include "ratio_reporter.h"

namespace tsu {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A sprite-like layer: a sky gradient, flat panels, a character silhouette with soft alpha
// edges and transparent surroundings, and a grainy textured band.
std::vector<uint32_t> MakePicture() {
  std::mt19937 rng(20240607);
  std::vector<uint32_t> px(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double fx = static_cast<double>(x) / kWidth;
      double fy = static_cast<double>(y) / kHeight;
      int r = static_cast<int>(40 + 120 * fy + 30 * fx);
      int g = static_cast<int>(90 + 100 * fy);
      int b = static_cast<int>(200 - 60 * fy + 20 * fx);
      int a = 255;
      // Grainy band: low-amplitude noise over the gradient.
      if (y > 470 && y < 610) {
        int n = static_cast<int>(rng() % 9) - 4;
        r += n;
        g += n;
        b += n / 2;
      }
      // Flat panels (a message window and a button row).
      if (y > 600 && x > 80 && x < 1200) {
        r = 20;
        g = 24;
        b = 40;
        a = 200;
      }
      if (y > 40 && y < 90 && x > 1000 && x < 1240) {
        r = 240;
        g = 240;
        b = 250;
        a = 255;
      }
      // Transparent surroundings of a soft-edged ellipse on the left.
      double dx = (x - 360) / 300.0;
      double dy = (y - 330) / 260.0;
      double d = std::sqrt(dx * dx + dy * dy);
      if (x < 700 && y < 600) {
        if (d > 1.0) {
          r = g = b = a = 0;
        } else if (d > 0.97) {
          a = static_cast<int>(255 * (1.0 - d) / 0.03);
        } else {
          r = 230 - static_cast<int>(40 * d);
          g = 190 - static_cast<int>(40 * d);
          b = 170;
        }
      }
      auto c = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      px[static_cast<size_t>(y) * kWidth + x] = c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
    }
  }
  return px;
}

struct Data {
  std::vector<uint32_t> pixels = MakePicture();
  ByteSpan raw{reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * 4};
  Bytes entry = *EncodePicture(kWidth, kHeight, pixels);
  Bytes zlib;
  std::vector<char> lz4;

  Data() {
    uLongf zlen = compressBound(raw.size());
    zlib.resize(zlen);
    compress2(zlib.data(), &zlen, raw.data(), raw.size(), 6);
    zlib.resize(zlen);
    Bytes delta = ApplyDeltaFilter(raw);
    lz4.resize(static_cast<size_t>(LZ4_compressBound(static_cast<int>(delta.size()))));
    int n = LZ4_compress_default(reinterpret_cast<const char*>(delta.data()), lz4.data(),
                                 static_cast<int>(delta.size()), static_cast<int>(lz4.size()));
    lz4.resize(static_cast<size_t>(n));
  }
};

const Data& TheData() {
  static const Data data;
  return data;
}

void BM_DecodePicture(benchmark::State& state) {
  const Data& d = TheData();
  for (auto _ : state) {
    auto picture = DecodePicture(d.entry);
    benchmark::DoNotOptimize(picture->pixels.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.raw.size()));
}

// The same picture packed with one fixed stage combination (header flags).
void BM_DecodePictureStages(benchmark::State& state) {
  const Data& d = TheData();
  PictureEncodeOptions only;
  only.candidates = {static_cast<uint8_t>(state.range(0))};
  const Bytes entry = *EncodePicture(kWidth, kHeight, d.pixels, only);
  for (auto _ : state) {
    auto picture = DecodePicture(entry);
    benchmark::DoNotOptimize(picture->pixels.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.raw.size()));
  state.counters["entry_bytes"] = static_cast<double>(entry.size());
}

// Each reference also makes a fresh output picture, as the decoder does.
void BM_ZlibInflate(benchmark::State& state) {
  const Data& d = TheData();
  for (auto _ : state) {
    std::vector<uint32_t> out(d.pixels.size());
    uLongf len = out.size() * 4;
    uncompress(reinterpret_cast<Bytef*>(out.data()), &len, d.zlib.data(), d.zlib.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.raw.size()));
}

void BM_Lz4PlusDelta(benchmark::State& state) {
  const Data& d = TheData();
  for (auto _ : state) {
    std::vector<uint32_t> out(d.pixels.size());
    std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(out.data()), out.size() * 4);
    LZ4_decompress_safe(d.lz4.data(), reinterpret_cast<char*>(bytes.data()), static_cast<int>(d.lz4.size()),
                        static_cast<int>(bytes.size()));
    UndoDeltaFilter(bytes, bytes);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.raw.size()));
}

BENCHMARK(BM_DecodePicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePictureStages)->Arg(0x00)->Arg(0x40)->Arg(0x80)->Arg(0xC0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4PlusDelta)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the summary.

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const auto& d = tsu::TheData();
  std::printf("picture %dx%d, raw %zu bytes: entry %zu bytes (flags 0x%02X), zlib-6 %zu, LZ4 of delta %zu\n",
              tsu::kWidth, tsu::kHeight, d.raw.size(), d.entry.size(), d.entry[2], d.zlib.size(), d.lz4.size());
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Speedup("DecodePicture vs zlib inflate of raw pixels", "BM_DecodePicture", "BM_ZlibInflate", 4.0);
  reporter.Speedup("DecodePicture vs LZ4 + delta undo", "BM_DecodePicture", "BM_Lz4PlusDelta", 0.8);
  benchmark::Shutdown();
  return 0;
}
