// Movie sound: demuxing of the sound stream, decoding by libavcodec and conversion by
// libswresample to the mixer's format, with seeking to a frame of the picture's clock.
#include <algorithm>
#include <vector>

#include "kit/movie/av_handles.h"
#include "kit/movie/ffmpeg/movie_av.h"

extern "C" {
#include <libswresample/swresample.h>
}

namespace tsu {
namespace {

constexpr int kRate = 44100;
// Silence put before a sound stream that starts late is capped here, in frames: a stream
// with a wild first time stamp should not play a minute of nothing.
constexpr int64_t kMaxLeadIn = kRate * 2;
// How far before a seek's target decoding starts, in frames.
constexpr int64_t kSeekLeadIn = kRate / 5;

struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct ResampleFreer {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

class MovieSound final : public audio::SoundDecoder {
 public:
  bool Open(const std::string& path) {
    if (!packet_ || !frame_) return false;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
    format_.reset(format);
    if (avformat_find_stream_info(format, nullptr) < 0) return false;
    const AVCodec* decoder = nullptr;
    stream_ = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream_ < 0 || !decoder) return false;
    AVStream* st = format->streams[stream_];
    codec_.reset(avcodec_alloc_context3(decoder));
    if (!codec_ || avcodec_parameters_to_context(codec_.get(), st->codecpar) < 0) return false;
    codec_->thread_count = 1;
    if (avcodec_open2(codec_.get(), decoder, nullptr) < 0) return false;
    time_base_ = st->time_base;
    // The picture's clock starts at the video stream's first time stamp.
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0 && format->streams[video]->start_time != AV_NOPTS_VALUE) {
      origin_ = av_rescale_q(format->streams[video]->start_time, format->streams[video]->time_base, {1, kRate});
    } else if (st->start_time != AV_NOPTS_VALUE) {
      origin_ = av_rescale_q(st->start_time, time_base_, {1, kRate});
    }
    target_ = 0;
    return true;
  }

  int Rate() const override { return kRate; }
  int Channels() const override { return 2; }

  size_t Read(std::span<int16_t> out) override {
    const size_t want = out.size() / 2;
    size_t done = 0;
    while (done < want) {
      if (pending_at_ < pending_.size()) {
        const size_t n = std::min(want - done, (pending_.size() - pending_at_) / 2);
        std::copy_n(pending_.begin() + static_cast<ptrdiff_t>(pending_at_), n * 2, out.begin() + 2 * done);
        pending_at_ += n * 2;
        done += n;
        continue;
      }
      if (!DecodeMore()) break;
    }
    return done;
  }

  bool Seek(int64_t frame) override {
    if (frame < 0) return false;
    // Seeking lands on a packet boundary at best, and the packet there may be cut: from a
    // little before the target, the sound up to it is decoded and dropped (see Align).
    const int64_t ts = av_rescale_q(origin_ + std::max<int64_t>(0, frame - kSeekLeadIn), {1, kRate}, time_base_);
    if (av_seek_frame(format_.get(), stream_, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format_.get(), -1, 0, AVSEEK_FLAG_BYTE) < 0) {
      ended_ = true;
      return false;
    }
    avcodec_flush_buffers(codec_.get());
    resample_.reset();
    pending_.clear();
    pending_at_ = 0;
    input_done_ = flushed_ = ended_ = false;
    target_ = frame;
    return true;
  }

 private:
  // Decodes one more piece of sound into `pending_`. False at the end.
  bool DecodeMore() {
    pending_.clear();
    pending_at_ = 0;
    while (!ended_) {
      const int r = avcodec_receive_frame(codec_.get(), frame_.get());
      if (r == 0) {
        const bool ok = Convert();
        av_frame_unref(frame_.get());
        if (!ok) break;
        if (!pending_.empty()) return true;
        continue;
      }
      if (r != AVERROR(EAGAIN) || input_done_) {
        // The decoder is drained: what the resampler still holds comes last.
        if (!flushed_ && resample_) {
          flushed_ = true;
          Drain();
          if (!pending_.empty()) return true;
        }
        break;
      }
      if (av_read_frame(format_.get(), packet_.get()) < 0) {
        input_done_ = true;
        avcodec_send_packet(codec_.get(), nullptr);
        continue;
      }
      if (packet_->stream_index == stream_) avcodec_send_packet(codec_.get(), packet_.get());
      av_packet_unref(packet_.get());
    }
    ended_ = true;
    return false;
  }

  bool Convert() {
    AVFrame* f = frame_.get();
    if (!resample_) {
      SwrContext* s = nullptr;
      AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
      if (swr_alloc_set_opts2(&s, &stereo, AV_SAMPLE_FMT_S16, kRate, &f->ch_layout,
                              static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0) {
        return false;
      }
      resample_.reset(s);
      if (swr_init(s) < 0) return false;
      in_rate_ = f->sample_rate;
    }
    // A stream that changes its layout half way is cut there.
    if (f->sample_rate != in_rate_) return false;
    const int room = swr_get_out_samples(resample_.get(), f->nb_samples);
    if (room < 0) return false;
    pending_.resize(static_cast<size_t>(room) * 2);
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(pending_.data())};
    const int n = swr_convert(resample_.get(), dst, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (n < 0) return false;
    pending_.resize(static_cast<size_t>(n) * 2);
    Align(f->best_effort_timestamp, f->nb_samples);
    return true;
  }

  void Drain() {
    const int room = swr_get_out_samples(resample_.get(), 0);
    if (room <= 0) return;
    pending_.resize(static_cast<size_t>(room) * 2);
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(pending_.data())};
    const int n = swr_convert(resample_.get(), dst, room, nullptr, 0);
    pending_.resize(static_cast<size_t>(std::max(n, 0)) * 2);
  }

  // After a seek (and at the start) the first sound decoded is set against the frame asked
  // for: frames before it are dropped, a gap before the stream's start is filled with
  // silence, so that the sound keeps to the picture's clock.
  void Align(int64_t pts, int nb_samples) {
    if (target_ < 0 || pts == AV_NOPTS_VALUE) return;
    const int64_t at = av_rescale_q(pts, time_base_, {1, kRate}) - origin_;
    const int64_t end = at + av_rescale(nb_samples, kRate, in_rate_);
    if (end <= target_) {
      pending_.clear();  // wholly before the target: keep looking
      return;
    }
    if (at < target_) {
      const size_t drop = std::min(pending_.size() / 2, static_cast<size_t>(target_ - at));
      pending_at_ = drop * 2;
    } else if (at > target_) {
      const size_t silence = static_cast<size_t>(std::min(at - target_, kMaxLeadIn));
      pending_.insert(pending_.begin(), silence * 2, 0);
    }
    target_ = -1;
  }

  std::unique_ptr<AVFormatContext, FormatCloser> format_;
  av::CodecPtr codec_;
  av::PacketPtr packet_{av_packet_alloc()};
  av::FramePtr frame_{av_frame_alloc()};
  std::unique_ptr<SwrContext, ResampleFreer> resample_;
  int stream_ = -1;
  int in_rate_ = 0;
  AVRational time_base_{1, 1000};
  int64_t origin_ = 0;   // the picture's start, in frames of kRate on the stream's clock
  int64_t target_ = -1;  // the frame the next sound must start at, -1 when in step
  std::vector<int16_t> pending_;
  size_t pending_at_ = 0;
  bool input_done_ = false;
  bool flushed_ = false;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<audio::SoundDecoder> OpenAvMovieSound(const std::string& path_utf8) {
  auto sound = std::make_unique<MovieSound>();
  return sound->Open(path_utf8) ? std::move(sound) : nullptr;
}

}  // namespace tsu
