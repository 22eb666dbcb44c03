// Test movies: the frame pattern, its MPEG-1 encoding through FFmpeg and the bar reader.
#include "kit/movie/test_movie.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "kit/movie/av_handles.h"

namespace tsu {

namespace {

// Frees the muxer and, when it is still open, its in-memory output.
struct OutputFreer {
  void operator()(AVFormatContext* f) const {
    // The pointer is null before avio_open_dyn_buf and again once EncodeTestMovie has taken the
    // bytes, so the buffer is closed here only when encoding stopped in between. Closing hands the
    // buffer over, hence the av_free.
    if (f->pb) {
      uint8_t* data = nullptr;
      avio_close_dyn_buf(f->pb, &data);
      av_free(data);
    }
    avformat_free_context(f);
  }
};

constexpr int kSampleRate = 44100;
constexpr int kToneHz = 440;
constexpr int64_t kVideoMaxBitRate = 20'000'000;

// Rounds down to whole macroblocks: a width of 640 gives 53, then 48; 320 gives 26, then 16.
// Painter and reader both call this, so they agree as long as the picture keeps its encoded width.
int BarWidth(int width) { return std::max(16, width / kTestMovieBars / 16 * 16); }

// Sends one frame (nullptr drains) and writes every packet that comes out.
bool EncodeAndWrite(AVCodecContext* codec, AVStream* stream, AVFormatContext* out, AVFrame* frame) {
  if (avcodec_send_frame(codec, frame) < 0) return false;
  av::PacketPtr packet(av_packet_alloc());
  if (!packet) return false;
  for (;;) {
    // One frame in does not mean one packet out: B-frames wait for a later frame, and a drain can
    // release several. EAGAIN means the encoder wants more input, EOF that the drain is complete;
    // both are success.
    int r = avcodec_receive_packet(codec, packet.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    // The muxer may replace the stream's time base when the header is written, so timestamps are
    // converted from the codec's units for each packet.
    av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    if (av_interleaved_write_frame(out, packet.get()) < 0) return false;
  }
}

av::CodecPtr OpenVideoEncoder(const TestMovieParams& params, AVFormatContext* out) {
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
  if (!encoder) return nullptr;
  av::CodecPtr c(avcodec_alloc_context3(encoder));
  if (!c) return nullptr;
  c->width = params.width;
  c->height = params.height;
  // One tick is one frame, which lets the frame number serve as the timestamp.
  c->time_base = {1, params.fps};
  c->framerate = {params.fps, 1};
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->gop_size = 12;
  c->max_b_frames = 2;
  // A fixed, fine quantiser: the colours stay close to the pattern whatever the size.
  c->flags |= AV_CODEC_FLAG_QSCALE;
  c->global_quality = FF_QP2LAMBDA * 2;
  c->thread_count = 1;
  if (out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c.get(), encoder, nullptr) < 0) return nullptr;
  return c;
}

av::CodecPtr OpenSoundEncoder(AVFormatContext* out) {
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MP2);
  if (!encoder) return nullptr;
  av::CodecPtr c(avcodec_alloc_context3(encoder));
  if (!c) return nullptr;
  c->sample_rate = kSampleRate;
  c->sample_fmt = AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&c->ch_layout, 2);
  c->bit_rate = 128000;
  // One tick is one sample, so FillTone can use the sample index as the timestamp.
  c->time_base = {1, kSampleRate};
  if (out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c.get(), encoder, nullptr) < 0) return nullptr;
  return c;
}

AVStream* AddStream(AVFormatContext* out, AVCodecContext* codec) {
  AVStream* st = avformat_new_stream(out, nullptr);
  // The stream belongs to the muxer context and is freed with it, also when the parameters cannot
  // be copied.
  if (!st || avcodec_parameters_from_context(st->codecpar, codec) < 0) return nullptr;
  st->time_base = codec->time_base;
  return st;
}

// One frame of the tone, stereo, starting at sample `first`.
bool FillTone(AVFrame* frame, int64_t first) {
  // The encoder may still hold a reference to the samples of the last call; this gives the frame a
  // buffer of its own before they are overwritten.
  if (av_frame_make_writable(frame) < 0) return false;
  auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
  for (int i = 0; i < frame->nb_samples; ++i) {
    // Time is counted from the start of the movie, not of the frame, so the sine runs on without a
    // jump between frames.
    double t = static_cast<double>(first + i) / kSampleRate;
    auto v = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * kToneHz * t));
    samples[2 * i] = samples[2 * i + 1] = v;
  }
  frame->pts = first;
  return true;
}

}  // namespace

std::string CheckTestMovieParams(const TestMovieParams& params) {
  // Even sizes are needed because YUV420P stores colour at half the width and height.
  if (params.width < kTestMovieMinWidth || params.height < kTestMovieMinHeight || params.width % 2 ||
      params.height % 2 || params.width > 4094 || params.height > 4094)
    return "the size must be even, at least " + std::to_string(kTestMovieMinWidth) + "x" +
           std::to_string(kTestMovieMinHeight) + " and at most 4094x4094";
  // With 12 bars the limit is 4095 frames, numbered 0 to 4094, so each number fits in the bars.
  if (params.frames < 1 || params.frames >= (1 << kTestMovieBars))
    return "the frame count must be 1 to " + std::to_string((1 << kTestMovieBars) - 1);
  if (params.fps != 24 && params.fps != 25 && params.fps != 30 && params.fps != 50 && params.fps != 60)
    return "the frame rate must be one of MPEG-1's: 24, 25, 30, 50 or 60";
  return {};
}

render::Image TestMovieFrame(const TestMovieParams& params, int n) {
  const int w = params.width, h = params.height;
  render::Image image(w, h, false);
  const int bar = BarWidth(w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Red grows to the right and green downwards, while blue changes with time and wraps every
      // 16 frames: frame 17 gives 272, stored as 16.
      image.At(x, y) = render::MakePixel(static_cast<uint8_t>(x * 255 / w), static_cast<uint8_t>(y * 255 / h),
                                         static_cast<uint8_t>(n * 16));
    }
  }
  // A square that moves 8 pixels a frame.
  const int side = 32, sx = n * 8 % (w - side), sy = kTestMovieBarHeight + 16;
  // The rows are clipped because the square starts at row 48 and a movie of the minimum height,
  // 64, has room for only half of it. Columns need no clipping: the modulo keeps the square inside
  // the width.
  for (int y = sy; y < std::min(h, sy + side); ++y)
    for (int x = sx; x < sx + side; ++x) image.At(x, y) = render::MakePixel(255, 255, 255);
  for (int y = 0; y < kTestMovieBarHeight; ++y) {
    for (int x = 0; x < w; ++x) {
      int i = x / bar;
      // Bar 0 carries bit 11 and bar 11 carries bit 0. Frame 5 (binary 101) therefore lights bars
      // 9 and 11. Columns right of the last bar are grey.
      bool on = i < kTestMovieBars && (n >> (kTestMovieBars - 1 - i)) & 1;
      uint8_t v = i < kTestMovieBars ? (on ? 255 : 0) : 128;
      image.At(x, y) = render::MakePixel(v, v, v);
    }
  }
  return image;
}

int ReadTestMovieFrameNumber(const render::Image& picture) {
  const int bar = BarWidth(picture.width);
  if (picture.width < kTestMovieBars * bar || picture.height < kTestMovieBarHeight) return -1;
  int n = 0;
  for (int i = 0; i < kTestMovieBars; ++i) {
    // Sampled at the middle of the bar, away from the edges where compression mixes neighbouring
    // colours.
    render::Pixel p = picture.At(i * bar + bar / 2, kTestMovieBarHeight / 2);
    int luma = (render::PixelR(p) + render::PixelG(p) + render::PixelB(p)) / 3;
    // Values from 65 to 191 are neither black nor white enough, and one such bar rejects the whole
    // number.
    if (luma > 64 && luma < 192) return -1;
    n = n * 2 + (luma >= 192 ? 1 : 0);
  }
  return n;
}

std::optional<Bytes> EncodeTestMovie(const TestMovieParams& params, std::string* error) {
  auto fail = [&](std::string message) -> std::optional<Bytes> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  if (std::string wrong = CheckTestMovieParams(params); !wrong.empty()) return fail(wrong);
  // FFmpeg's advice on conformance (buffer sizes, clipped coefficients) is no use here.
  av_log_set_level(AV_LOG_ERROR);

  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, "mpeg", nullptr) < 0 || !raw)
    return fail("FFmpeg has no MPEG program stream muxer");
  std::unique_ptr<AVFormatContext, OutputFreer> out(raw);
  av::CodecPtr video = OpenVideoEncoder(params, raw);
  if (!video) return fail("FFmpeg's MPEG-1 video encoder cannot be opened");
  av::CodecPtr sound;
  if (params.sound) {
    sound = OpenSoundEncoder(raw);
    if (!sound) return fail("FFmpeg's MPEG-1 Layer II encoder cannot be opened");
  }
  AVStream* video_stream = AddStream(raw, video.get());
  AVStream* sound_stream = sound ? AddStream(raw, sound.get()) : nullptr;
  if (!video_stream || (sound && !sound_stream)) return fail("cannot add a stream to the movie");
  // The fixed quantiser leaves the rate open; the muxer paces its packs by this bound.
  video_stream->codecpar->bit_rate = kVideoMaxBitRate;
  if (avio_open_dyn_buf(&raw->pb) < 0) return fail("out of memory");
  // Both streams and the output buffer must be in place by now, since the header describes the
  // streams and is written to the buffer.
  if (avformat_write_header(raw, nullptr) < 0) return fail("cannot write the movie's header");

  av::FramePtr picture(av_frame_alloc());
  if (!picture) return fail("out of memory");
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = params.width;
  picture->height = params.height;
  if (av_frame_get_buffer(picture.get(), 0) < 0) return fail("out of memory");
  av::ScalePtr scale(sws_getContext(params.width, params.height, AV_PIX_FMT_BGRA, params.width, params.height,
                                    AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scale) return fail("cannot convert the pattern to YUV");

  av::FramePtr tone;
  int64_t tone_samples = 0;
  if (sound) {
    tone.reset(av_frame_alloc());
    if (!tone) return fail("out of memory");
    tone->format = sound->sample_fmt;
    tone->sample_rate = kSampleRate;
    // The encoder sets its frame size when it is opened, and the tone is cut to exactly that many
    // samples.
    tone->nb_samples = sound->frame_size;
    if (av_channel_layout_copy(&tone->ch_layout, &sound->ch_layout) < 0 || av_frame_get_buffer(tone.get(), 0) < 0)
      return fail("out of memory");
  }

  for (int n = 0; n < params.frames; ++n) {
    render::Image image = TestMovieFrame(params, n);
    // With B-frames the encoder can keep earlier pictures waiting, so the next one must not be
    // drawn over a buffer it still references.
    if (av_frame_make_writable(picture.get()) < 0) return fail("out of memory");
    const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(image.pixels.data()), nullptr, nullptr, nullptr};
    const int src_stride[4] = {image.width * 4, 0, 0, 0};
    sws_scale(scale.get(), src, src_stride, 0, image.height, picture->data, picture->linesize);
    picture->pts = n;
    if (!EncodeAndWrite(video.get(), video_stream, raw, picture.get())) return fail("the video encoder failed");
    // Sound up to the end of this frame, in whole encoder frames.
    int64_t until = static_cast<int64_t>(n + 1) * kSampleRate / params.fps;
    // At 24 fps the first picture ends at sample 1837, so two frames of 1152 samples are written,
    // reaching 2304. The sound thus runs ahead by less than one encoder frame, and the two streams
    // reach the muxer closely interleaved.
    while (sound && tone_samples < until) {
      if (!FillTone(tone.get(), tone_samples)) return fail("out of memory");
      if (!EncodeAndWrite(sound.get(), sound_stream, raw, tone.get())) return fail("the sound encoder failed");
      tone_samples += tone->nb_samples;
    }
  }
  // Both encoders are drained before the trailer, or the frames they still hold would be missing
  // from the end.
  if (!EncodeAndWrite(video.get(), video_stream, raw, nullptr)) return fail("the video encoder failed");
  if (sound && !EncodeAndWrite(sound.get(), sound_stream, raw, nullptr)) return fail("the sound encoder failed");
  if (av_write_trailer(raw) < 0) return fail("cannot finish the movie");

  uint8_t* data = nullptr;
  int size = avio_close_dyn_buf(raw->pb, &data);
  // Cleared because the buffer is already closed; OutputFreer would otherwise close it a second
  // time on return.
  raw->pb = nullptr;
  Bytes bytes(data, data + size);
  av_free(data);
  return bytes;
}

}  // namespace tsu
