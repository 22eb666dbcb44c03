// Decoding one second of 44.1 kHz stereo WADY music against real time (the engine decodes
// a second per refill, every frame may have to) and against copying the same bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

#include "formats/wady.h"
#include "ratio_reporter.h"

namespace tsu {
namespace {

constexpr uint32_t kRate = 44100;
constexpr size_t kSecond = 2 * kRate;  // bytes, and samples, of one second of stereo

// One second of a chord with a moving melody, encoded: the mix of delta and set bytes
// music gives.
Bytes OneSecond() {
  std::vector<int16_t> samples;
  for (size_t i = 0; i < kRate; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double melody = 523.25 * (1 + (i / 11025) * 0.125);
    for (int c = 0; c < 2; ++c) {
      double v = std::sin(2 * std::numbers::pi * 261.63 * t) + std::sin(2 * std::numbers::pi * 329.63 * t) +
                 (c + 1) * 0.5 * std::sin(2 * std::numbers::pi * melody * t);
      samples.push_back(static_cast<int16_t>(std::lround(7000 * v)));
    }
  }
  auto encoded = EncodeWady(samples, 2, kRate, {.scale = 3});
  if (!encoded) std::abort();
  return Bytes(encoded->stream.begin() + kWadyHeaderSize, encoded->stream.end());
}

const Bytes& Data() {
  static const Bytes data = OneSecond();
  return data;
}

void BM_DecodeOneSecond(benchmark::State& state) {
  const Bytes& in = Data();
  std::vector<int16_t> out(in.size());
  WadyDecoder decoder(3, 2);
  for (auto _ : state) {
    decoder.Decode(in, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Seconds of sound per second: the speed as a multiple of real time.
  state.SetItemsProcessed(state.iterations());
}

void BM_MemcpyOneSecond(benchmark::State& state) {
  const Bytes& in = Data();
  Bytes out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_DecodeOneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyOneSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("one second of 44.1 kHz stereo: %zu bytes in, %zu samples out\n", tsu::kSecond, tsu::kSecond);
  tsu::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Rate("decode, seconds of sound per second (x real time)", "BM_DecodeOneSecond", "s", 500);
  reporter.Ratio("decode / memcpy of the same bytes", "BM_DecodeOneSecond", "BM_MemcpyOneSecond");
  benchmark::Shutdown();
  return 0;
}
