// Movie decoding on FFmpeg: demuxing, video decoding in display order and conversion of
// the frame on show to 32-bit BGRA by swscale.
#include <algorithm>
#include <utility>

#include "kit/movie/av_handles.h"
#include "kit/movie/ffmpeg/movie_av.h"
#include "kit/movie/movie_decoder.h"

namespace tsu {

namespace {

struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

// Further behind the clock than this, playback jumps to a key frame rather than decoding
// every frame in between.
constexpr int64_t kJumpAheadMs = 2000;
// The first step back when a jump landed past its target.
constexpr int64_t kJumpBackMs = 500;
// Within this many frames of the target every frame is decoded; further away the frames no
// other frame depends on are skipped, so a late movie catches up instead of lagging for good.
constexpr int64_t kDecodeAllFrames = 6;

constexpr AVRational kMilliseconds{1, 1000};

struct State {
  std::unique_ptr<AVFormatContext, FormatCloser> format;
  av::CodecPtr codec;
  av::PacketPtr packet{av_packet_alloc()};
  av::ScalePtr scale;
  av::FramePtr current{av_frame_alloc()};
  av::FramePtr pending{av_frame_alloc()};
  int stream = -1;
  AVRational time_base{1, 1000};
  int64_t start_pts = AV_NOPTS_VALUE;
  int frame_ms = 40;

  bool has_current = false;
  bool has_pending = false;
  int64_t current_ms = 0;
  int64_t pending_ms = 0;
  int64_t decoded_ms = 0;    // time of the latest frame out of the decoder
  bool converted = false;    // `current` is what the picture shows
  bool input_done = false;   // every packet read; the decoder was told to drain
  bool output_done = false;  // the decoder gave its last frame
  bool need_key = false;     // after a jump, frames before the next key frame are dropped
  int64_t last_request = -1;

  bool Decode(AVFrame* into, int64_t& ms);
  void JumpTo(int64_t ms);
  bool Convert(render::Image& picture);
};

// Takes the next frame in display order out of the decoder, feeding it packets of the video
// stream; packets of every other stream are dropped here.
bool State::Decode(AVFrame* into, int64_t& ms) {
  while (!output_done) {
    int r = avcodec_receive_frame(codec.get(), into);
    if (r == 0) {
      if (need_key && !into->key_frame) {
        av_frame_unref(into);
        continue;
      }
      need_key = false;
      int64_t pts = into->best_effort_timestamp;
      if (pts == AV_NOPTS_VALUE) {
        ms = decoded_ms + frame_ms;
      } else {
        if (start_pts == AV_NOPTS_VALUE) start_pts = pts;
        ms = av_rescale_q(pts - start_pts, time_base, kMilliseconds);
      }
      decoded_ms = ms;
      return true;
    }
    if (r != AVERROR(EAGAIN) || input_done) {
      output_done = true;
      break;
    }
    if (av_read_frame(format.get(), packet.get()) < 0) {
      input_done = true;
      avcodec_send_packet(codec.get(), nullptr);
      continue;
    }
    // A damaged packet is refused by the decoder, which goes on with the next one.
    if (packet->stream_index == stream) avcodec_send_packet(codec.get(), packet.get());
    av_packet_unref(packet.get());
  }
  return false;
}

// Restarts decoding from a key frame at or before `ms`. Containers such as program streams
// seek by time stamps alone and land after the key frame the target needs; the jump is then
// tried from further back, and in the end from the start of the file.
void State::JumpTo(int64_t ms) {
  for (int64_t back = 0;; back = back ? back * 2 : kJumpBackMs) {
    const int64_t at = ms - back;
    if (at <= 0) {
      av_seek_frame(format.get(), -1, 0, AVSEEK_FLAG_BYTE);
    } else {
      int64_t base = start_pts == AV_NOPTS_VALUE ? 0 : start_pts;
      av_seek_frame(format.get(), stream, base + av_rescale_q(at, kMilliseconds, time_base), AVSEEK_FLAG_BACKWARD);
    }
    avcodec_flush_buffers(codec.get());
    has_current = false;
    input_done = output_done = false;
    need_key = true;
    codec->skip_frame = AVDISCARD_DEFAULT;
    has_pending = Decode(pending.get(), pending_ms);
    if (at <= 0 || (has_pending && pending_ms <= ms)) return;
  }
}

bool State::Convert(render::Image& picture) {
  AVFrame* f = current.get();
  SwsContext* c =
      sws_getCachedContext(scale.release(), f->width, f->height, static_cast<AVPixelFormat>(f->format), picture.width,
                           picture.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  scale.reset(c);
  if (!c) return false;
  uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(picture.pixels.data()), nullptr, nullptr, nullptr};
  int dst_stride[4] = {picture.width * 4, 0, 0, 0};
  sws_scale(c, f->data, f->linesize, 0, f->height, dst, dst_stride);
  return true;
}

class AvMovieDecoder final : public MovieDecoder {
 public:
  explicit AvMovieDecoder(std::unique_ptr<State> state) : s_(std::move(state)) {}
  int Width() const override { return s_->has_current ? s_->current->width : s_->pending->width; }
  int Height() const override { return s_->has_current ? s_->current->height : s_->pending->height; }
  int FrameMs() const override { return s_->frame_ms; }
  bool ShowAt(int64_t ms, render::Image& picture) override;
  bool EndedAt(int64_t ms) const override;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace

std::unique_ptr<MovieDecoder> OpenAvMovieDecoder(const std::string& path_utf8) {
  auto s = std::make_unique<State>();
  if (!s->packet || !s->current || !s->pending) return nullptr;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path_utf8.c_str(), nullptr, nullptr) < 0) return nullptr;
  s->format.reset(format);
  if (avformat_find_stream_info(format, nullptr) < 0) return nullptr;
  const AVCodec* decoder = nullptr;
  s->stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (s->stream < 0 || !decoder) return nullptr;
  AVStream* st = format->streams[s->stream];
  s->codec.reset(avcodec_alloc_context3(decoder));
  if (!s->codec || avcodec_parameters_to_context(s->codec.get(), st->codecpar) < 0) return nullptr;
  // One thread: frames come out as soon as their packets are in, and decoding stays on the
  // caller's thread like the rest of the kit.
  s->codec->thread_count = 1;
  if (avcodec_open2(s->codec.get(), decoder, nullptr) < 0) return nullptr;
  s->time_base = st->time_base;
  s->start_pts = st->start_time;
  AVRational rate = av_guess_frame_rate(format, st, nullptr);
  if (rate.num > 0 && rate.den > 0) s->frame_ms = std::max(1, static_cast<int>(av_rescale(1000, rate.den, rate.num)));
  s->has_pending = s->Decode(s->pending.get(), s->pending_ms);
  if (!s->has_pending || s->pending->width <= 0 || s->pending->height <= 0) return nullptr;
  return std::make_unique<AvMovieDecoder>(std::move(s));
}

bool AvMovieDecoder::ShowAt(int64_t ms, render::Image& picture) {
  State& s = *s_;
  if (ms == s.last_request && s.converted) return false;
  bool backwards = s.has_current && ms < s.current_ms && ms < s.last_request;
  bool far_behind = s.has_current && ms - s.current_ms > kJumpAheadMs;
  s.last_request = ms;
  if (backwards || far_behind) s.JumpTo(ms);
  for (;;) {
    if (!s.has_pending) {
      bool lagging = ms - s.decoded_ms > kDecodeAllFrames * s.frame_ms;
      s.codec->skip_frame = lagging ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
      s.has_pending = s.Decode(s.pending.get(), s.pending_ms);
      if (!s.has_pending) break;
    }
    if (s.has_current && s.pending_ms > ms) break;
    std::swap(s.current, s.pending);
    s.current_ms = s.pending_ms;
    s.has_current = true;
    s.has_pending = false;
    s.converted = false;
    av_frame_unref(s.pending.get());
  }
  if (!s.has_current || s.converted) return false;
  s.converted = s.Convert(picture);
  return s.converted;
}

bool AvMovieDecoder::EndedAt(int64_t ms) const {
  const State& s = *s_;
  return s.output_done && !s.has_pending && s.has_current && ms >= s.current_ms + s.frame_ms;
}

}  // namespace tsu
