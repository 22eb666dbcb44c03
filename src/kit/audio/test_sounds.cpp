// Encoders of test sounds: libvorbisenc for Ogg, libavcodec's libmp3lame for MP3.
#include "kit/audio/test_sounds.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <numbers>

#include "kit/movie/av_handles.h"

namespace tsu::audio {

// Makes sine tones and encodes interleaved 16-bit samples as Ogg Vorbis or MP3, all in memory.
// Both encoders take the samples block by block, drain whatever packets are ready after each
// block, and need an end signal before they give up what they still hold. Vorbis packets are also
// wrapped in Ogg pages, while MP3 packets are simply joined. Samples at the end that do not fill a
// frame for all channels are dropped.
std::vector<int16_t> Tone(int rate, int channels, int frames, double hz, int amplitude) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    // At rate 44100 and 441 Hz a period is 100 frames, so frame 25 holds the peak, `amplitude`
    // itself. The amplitude has to fit int16_t.
    const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate)));
    for (int c = 0; c < channels; ++c) out[static_cast<size_t>(i) * channels + c] = v;
  }
  return out;
}

std::optional<Bytes> EncodeTestOgg(std::span<const int16_t> samples, int rate, int channels, float quality) {
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
    vorbis_info_clear(&info);
    return std::nullopt;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);

  Bytes out;
  ogg_page page;
  auto put_page = [&] {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  };
  ogg_packet header, header_comment, header_code;
  vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
  // The three header packets must come first. The flush after them closes their last page, because
  // Vorbis audio has to begin on a fresh page.
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &header_comment);
  ogg_stream_packetin(&stream, &header_code);
  while (ogg_stream_flush(&stream, &page) != 0) put_page();

  const size_t frames = samples.size() / channels;
  size_t done = 0;
  bool end = false;
  while (!end) {
    const size_t n = std::min<size_t>(1024, frames - done);
    if (n == 0) {
      // Writing zero samples tells libvorbis that the input is over, so it marks its last packet
      // as the end of the stream.
      vorbis_analysis_wrote(&dsp, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i) {
        // Splits the interleaved samples into one float plane per channel; 16384 becomes 0.5 and
        // -32768 becomes -1.0.
        for (int c = 0; c < channels; ++c) buffer[c][i] = samples[(done + i) * channels + c] / 32768.0f;
      }
      vorbis_analysis_wrote(&dsp, static_cast<int>(n));
      done += n;
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
        ogg_stream_packetin(&stream, &packet);
        // Gives a page only once enough data has gathered, so several packets usually share one.
        while (ogg_stream_pageout(&stream, &page) != 0) {
          put_page();
          if (ogg_page_eos(&page)) end = true;
        }
      }
    }
    // With the input over, the loop ends even if no end-of-stream page came out here; the flush
    // below writes what is left.
    if (n == 0) end = true;
  }
  while (ogg_stream_flush(&stream, &page) != 0) put_page();
  ogg_stream_clear(&stream);
  // The block and the DSP state go before `info`, which the DSP state points to.
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

std::optional<Bytes> EncodeTestMp3(std::span<const int16_t> samples, int rate, int channels) {
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MP3);
  if (!encoder) return std::nullopt;
  av::CodecPtr c(avcodec_alloc_context3(encoder));
  if (!c) return std::nullopt;
  c->sample_rate = rate;
  c->sample_fmt = AV_SAMPLE_FMT_S16P;
  av_channel_layout_default(&c->ch_layout, channels);
  c->bit_rate = 64000 * channels;
  c->time_base = {1, rate};
  if (avcodec_open2(c.get(), encoder, nullptr) < 0) return std::nullopt;
  av::FramePtr frame(av_frame_alloc());
  av::PacketPtr packet(av_packet_alloc());
  if (!frame || !packet) return std::nullopt;
  frame->format = c->sample_fmt;
  frame->sample_rate = rate;
  // The encoder sets frame_size when it is opened, so the buffer can only be sized after
  // avcodec_open2.
  frame->nb_samples = c->frame_size;
  if (av_channel_layout_copy(&frame->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
    return std::nullopt;

  Bytes out;
  auto drain = [&]() {
    while (avcodec_receive_packet(c.get(), packet.get()) == 0) {
      out.insert(out.end(), packet->data, packet->data + packet->size);
      av_packet_unref(packet.get());
    }
  };
  const size_t frames = samples.size() / channels;
  for (size_t at = 0; at < frames; at += c->frame_size) {
    // The encoder may still hold a reference to the last buffer; this gives the frame a new one in
    // that case, so the samples being encoded are not overwritten.
    if (av_frame_make_writable(frame.get()) < 0) return std::nullopt;
    const size_t n = std::min<size_t>(c->frame_size, frames - at);
    frame->nb_samples = static_cast<int>(n);
    for (int ch = 0; ch < channels; ++ch) {
      auto* plane = reinterpret_cast<int16_t*>(frame->data[ch]);
      for (size_t i = 0; i < n; ++i) plane[i] = samples[(at + i) * channels + ch];
    }
    frame->pts = static_cast<int64_t>(at);
    if (avcodec_send_frame(c.get(), frame.get()) < 0) return std::nullopt;
    drain();
  }
  // A null frame starts the flush, and the last drain collects the delayed packets.
  avcodec_send_frame(c.get(), nullptr);
  drain();
  return out;
}

}  // namespace tsu::audio
