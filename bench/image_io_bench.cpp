// Picture decoding benchmarks: DecodeImageFile on a 1280x720 JPEG and PNG against bare
// libjpeg-turbo and libpng decoding of the same files; ratios print at the end.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "kit/render/image_io.h"
#include "ratio_reporter.h"

namespace tsu::render {
namespace {

// Encodes two generated pictures in memory, one as JPEG and one as PNG, and times DecodeImageFile
// and the plain library on the same bytes. Data() holds the encoded files, built once and then
// only read by the four benchmarks. The bare decoders set up their state and allocate their output
// anew in each round, as a single decode of a file would have to.
constexpr int kW = 1280;
constexpr int kH = 720;

// Smooth shading with grain: compresses like a painted background, not like noise or flat colour.
Image Picture(bool alpha) {
  // The fixed seed gives the same picture on every run. One number is drawn per pixel whatever
  // alpha is, so both pictures have the same grain.
  std::mt19937 rng(5);
  Image img(kW, kH, alpha);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int grain = static_cast<int>(rng() % 9);
      const double wave = 60 * std::sin(x * 0.01) * std::cos(y * 0.013);
      // Red stays between 60 and 188, within the clamp. Green can wrap in the far corner: (1279 +
      // 719) / 8 + 8 = 257 becomes 1. With alpha, the right half steps through partial values,
      // starting at 128 for x = 640 (4480 & 0xFF).
      img.At(x, y) = MakePixel(static_cast<uint8_t>(std::clamp(120 + wave + grain, 0.0, 255.0)),
                               static_cast<uint8_t>((x + y) / 8 + grain), static_cast<uint8_t>(200 - y / 4 + grain),
                               alpha ? static_cast<uint8_t>(x < 640 ? 255 : (x * 7) & 0xFF) : 255);
    }
  }
  return img;
}

Bytes CompressJpeg(const Image& img) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  // Given a null buffer, jpeg_mem_dest lets the library allocate and grow the memory. Pointer and
  // size are final only after jpeg_finish_compress, and the caller then has to free the buffer.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = kW;
  cinfo.image_height = kH;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRA;
  // Depends on in_color_space, so that is set first. It also resets the quality, so
  // jpeg_set_quality has to follow it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The interface takes non-const rows, but the encoder only reads them. jpeg_write_scanlines
    // advances next_scanline, which ends the loop.
    JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<Pixel*>(&img.pixels[cinfo.next_scanline * kW]));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

struct Files {
  Bytes jpeg = CompressJpeg(Picture(false));
  Bytes png = EncodePng(Picture(true));
};

const Files& Data() {
  static const Files files;
  return files;
}

void BM_JpegDecodeImageFile(benchmark::State& state) {
  const Bytes& file = Data().jpeg;
  for (auto _ : state) {
    auto img = DecodeImageFile(file);
    if (!img) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(img);
  }
}

// The bare library: straight to BGRA in a buffer of its own.
void BM_JpegBare(benchmark::State& state) {
  const Bytes& file = Data().jpeg;
  for (auto _ : state) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    // Set after jpeg_read_header, which chooses a default, and before jpeg_start_decompress, which
    // fixes the output size used below.
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    const size_t stride = static_cast<size_t>(cinfo.output_width) * 4;
    // Left uninitialised, so that no zero fill of 5120 * 720 = 3,686,400 bytes is timed.
    auto pixels = std::make_unique_for_overwrite<uint8_t[]>(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = pixels.get() + cinfo.output_scanline * stride;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels.get());
  }
}

void BM_PngDecodeImageFile(benchmark::State& state) {
  const Bytes& file = Data().png;
  for (auto _ : state) {
    auto img = DecodeImageFile(file);
    if (!img) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(img);
  }
}

// libpng's simplified API, which decodes to BGRA in one call.
void BM_PngBare(benchmark::State& state) {
  const Bytes& file = Data().png;
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, file.data(), file.size());
    // Replaces the format found in the file, and must come before PNG_IMAGE_SIZE, which works out
    // the bytes per pixel from it.
    image.format = PNG_FORMAT_BGRA;
    auto pixels = std::make_unique_for_overwrite<uint8_t[]>(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows. No background colour is needed, since the
    // output keeps its alpha.
    if (!png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(pixels.get());
  }
}

BENCHMARK(BM_JpegBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecodeImageFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeImageFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tsu::render

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The first use of Data(): both pictures are drawn and encoded here, before any timing starts.
  std::printf("JPEG %zu bytes, PNG %zu bytes\n", tsu::render::Data().jpeg.size(), tsu::render::Data().png.size());
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Ratio("DecodeImageFile JPEG / bare libjpeg-turbo", "BM_JpegDecodeImageFile", "BM_JpegBare", 1.1);
  reporter.Ratio("DecodeImageFile PNG / bare libpng", "BM_PngDecodeImageFile", "BM_PngBare", 1.1);
  benchmark::Shutdown();
  return 0;
}
