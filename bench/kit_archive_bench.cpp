// Reading a 10 MB entry from a compressed kit archive against reading it from an
// uncompressed one, both through the kit's file layer; the ratio prints at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "base/files.h"
#include "formats/kit_archive.h"
#include "kit/vfs/vfs.h"
#include "ratio_reporter.h"

namespace tsu {
namespace {

constexpr size_t kEntrySize = 10 * 1024 * 1024;

// A picture-like payload: smooth gradients with noisy stretches, about what loose
// bitmaps and raw sounds in a title look like to the compressor.
Bytes Payload() {
  Bytes data(kEntrySize);
  std::mt19937 rng(42);
  for (size_t i = 0; i < data.size(); ++i) {
    const size_t x = i % 3072, y = i / 3072;
    uint8_t v = static_cast<uint8_t>((x / 3 + y) / 4);
    if ((y / 16) % 3 == 0) v = static_cast<uint8_t>(v + (rng() & 7));
    data[i] = v;
  }
  return data;
}

struct Fixture {
  fs::path root;
  size_t compressed_size = 0;
  Fixture() {
    root = fs::temp_directory_path() / ("tsumugi_kit_bench_" + std::to_string(::getpid()));
    fs::create_directories(root);
    std::vector<KitPackFile> files{{"big.bin", Payload()}};
    auto packed = WriteKitArchive(files, {6, true, ""});
    auto plain = WriteKitArchive(files, {6, false, ""});
    if (!packed || !plain || !WriteFileAtomic(root / "packed.tal", *packed) ||
        !WriteFileAtomic(root / "plain.tal", *plain)) {
      std::fprintf(stderr, "cannot write the archives under %s\n", root.c_str());
      std::exit(1);
    }
    compressed_size = packed->size();
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

void Read(benchmark::State& state, const char* path) {
  KitFileSystem vfs(Data().root);
  vfs.SetArchiveExtension("TAL");
  for (auto _ : state) {
    auto bytes = vfs.Read(path);
    if (!bytes || bytes->size() != kEntrySize) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEntrySize));
}

void BM_ReadUncompressed(benchmark::State& state) { Read(state, "plain\\big.bin"); }
void BM_ReadCompressed(benchmark::State& state) { Read(state, "packed\\big.bin"); }

BENCHMARK(BM_ReadUncompressed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCompressed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("10 MiB entry, compressed to %zu bytes\n", tsu::Data().compressed_size);
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Real);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Ratio("compressed read / uncompressed read", "BM_ReadCompressed", "BM_ReadUncompressed", 2.0);
  benchmark::Shutdown();
  return 0;
}
