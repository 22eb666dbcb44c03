// Movie playback benchmarks: one 1280x720 MPEG-1 frame brought on screen by the kit,
// against bare libavcodec and swscale on the same file and a copy of the frame's bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ratio_reporter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "base/files.h"
#include "kit/headless/headless_kit.h"
#include "kit/movie/test_movie.h"

namespace tsu {
namespace {

constexpr int kW = 1280;
constexpr int kH = 720;
constexpr int kFrames = 100;
constexpr uint32_t kFrameMs = 40;

// The movie, written once to a temporary file that is removed at exit.
struct MovieFile {
  std::string path;
  MovieFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tsumugi-bench-XXXXXX.mpg").string();
    int fd = mkstemps(pattern.data(), 4);
    if (fd >= 0) close(fd);
    path = pattern;
    std::string error;
    auto bytes = EncodeTestMovie({.width = kW, .height = kH, .frames = kFrames, .fps = 25, .sound = true}, &error);
    if (!bytes || !WriteFileAtomic(path, *bytes)) std::fprintf(stderr, "cannot make the movie: %s\n", error.c_str());
  }
  ~MovieFile() { std::filesystem::remove(path); }
};

const std::string& MoviePath() {
  static const MovieFile file;
  return file.path;
}

// The kit playing the movie: each step is one frame of clock and one look at the picture.
void BM_KitMovieFrame(benchmark::State& state) {
  HeadlessKit kit;
  Handle h = kit.OpenMovie(MoviePath());
  if (h == kNoHandle) return state.SkipWithError("cannot open the movie");
  kit.PlayMovie(h);
  for (auto _ : state) {
    kit.AdvanceClock(kFrameMs);
    if (kit.MovieState(h) == 0) {
      kit.SeekMovie(h, 0);
      kit.PlayMovie(h);
    }
    benchmark::DoNotOptimize(kit.Graph(h)->pixels.data());
  }
}

// The same work with FFmpeg alone: read, decode and convert every frame, rewinding at the end.
void BM_BareFfmpegFrame(benchmark::State& state) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, MoviePath().c_str(), nullptr, nullptr) < 0) return state.SkipWithError("open");
  avformat_find_stream_info(format, nullptr);
  const AVCodec* decoder = nullptr;
  int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
  codec->thread_count = 1;
  avcodec_open2(codec, decoder, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* scale =
      sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH);
  uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(pixels.data()), nullptr, nullptr, nullptr};
  int dst_stride[4] = {kW * 4, 0, 0, 0};
  auto next = [&] {
    for (;;) {
      int r = avcodec_receive_frame(codec, frame);
      if (r == 0) return true;
      if (r == AVERROR_EOF) return false;
      if (av_read_frame(format, packet) < 0) {
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
      av_packet_unref(packet);
    }
  };
  for (auto _ : state) {
    if (!next()) {
      av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE);
      avcodec_flush_buffers(codec);
      next();
    }
    sws_scale(scale, frame->data, frame->linesize, 0, kH, dst, dst_stride);
    benchmark::DoNotOptimize(pixels.data());
  }
  sws_freeContext(scale);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
}

// The least a new frame can cost: copying its pixels once.
void BM_CopyFrame(benchmark::State& state) {
  std::vector<uint32_t> from(static_cast<size_t>(kW) * kH, 0x80808080u), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(from[0]));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_CopyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareFfmpegFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KitMovieFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tsu

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tsu::MoviePath();
  tsu::bench::RatioReporter reporter(tsu::bench::RatioReporter::Clock::Cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.Ratio("kit movie frame / bare libavcodec + swscale", "BM_KitMovieFrame", "BM_BareFfmpegFrame", 1.1);
  reporter.Ratio("kit movie frame / memcpy of the frame", "BM_KitMovieFrame", "BM_CopyFrame");
  benchmark::Shutdown();
  return 0;
}
