// Sound encoders shared by the single tools and the title build.
#include "tools/lib/sound_encode.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <array>
#include <vector>

namespace tsu::tool {
namespace {

// libvorbis state, cleared in the reverse order of its set-up whatever happens between.
class VorbisEncoder {
 public:
  VorbisEncoder() {
    vorbis_info_init(&info_);
    vorbis_comment_init(&comment_);
  }
  // The flags tell how far Start came: the stream, the block and the analysis state are cleared
  // only after they were set up, while comment_ and info_ come from the constructor and are
  // cleared in any case.
  ~VorbisEncoder() {
    if (stream_started_) ogg_stream_clear(&stream_);
    if (analysis_started_) {
      vorbis_block_clear(&block_);
      vorbis_dsp_clear(&dsp_);
    }
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
  }
  // The libvorbis structures own heap memory and point at one another, so a copy would lead to the
  // same memory being freed twice.
  VorbisEncoder(const VorbisEncoder&) = delete;
  VorbisEncoder& operator=(const VorbisEncoder&) = delete;

  // quality: -0.1 (smallest) to 1.0 (best).
  bool Start(int channels, uint32_t rate, float quality) {
    // The order is fixed: info_ must be filled before the analysis state is made from it, and the
    // analysis state before its block.
    if (vorbis_encode_init_vbr(&info_, channels, static_cast<long>(rate), quality) != 0) return false;
    vorbis_comment_add_tag(&comment_, "ENCODER", "tsumugi-tool");
    if (vorbis_analysis_init(&dsp_, &info_) != 0) return false;
    vorbis_block_init(&dsp_, &block_);
    analysis_started_ = true;
    // A fixed serial number: the same input always gives the same file.
    ogg_stream_init(&stream_, 0x5453554D);
    stream_started_ = true;
    ogg_packet identification, comments, codebooks;
    vorbis_analysis_headerout(&dsp_, &comment_, &identification, &comments, &codebooks);
    // A Vorbis stream has to open with these three packets in this order, or a decoder cannot read
    // the audio that follows.
    ogg_stream_packetin(&stream_, &identification);
    ogg_stream_packetin(&stream_, &comments);
    ogg_stream_packetin(&stream_, &codebooks);
    // The headers end a page of their own, so that audio starts on a fresh page.
    ogg_page page;
    while (ogg_stream_flush(&stream_, &page) != 0) Append(page);
    return true;
  }

  // Feeds the sound in chunks of at most 4096 frames and drains after each, so little piles up
  // inside libvorbis; 10000 frames go in as 4096, 4096 and 1808. It needs a Start that returned
  // true and may be called once, since it ends the stream.
  void Write(const WaveSound& sound) {
    constexpr size_t kChunk = 4096;
    const size_t frames = sound.frames();
    for (size_t at = 0; at < frames; at += kChunk) {
      const size_t n = std::min(kChunk, frames - at);
      float** buffer = vorbis_analysis_buffer(&dsp_, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < sound.channels; ++c) {
          // Samples lie interleaved in the sound, while libvorbis wants an array per channel: in
          // stereo, frame 3 of channel 1 is sample 3 * 2 + 1 = 7. The division scales to floating
          // point, so -32768 becomes -1 and 16384 becomes 0.5.
          buffer[c][i] = sound.samples[(at + i) * sound.channels + c] / 32768.0f;
        }
      }
      vorbis_analysis_wrote(&dsp_, static_cast<int>(n));
      Drain();
    }
    // A count of 0 tells libvorbis that the input has ended. The last Drain then gets the
    // remaining blocks, and the final packet marks the end of the stream.
    vorbis_analysis_wrote(&dsp_, 0);
    Drain();
  }

  const Bytes& bytes() const { return out_; }

 private:
  void Append(const ogg_page& page) {
    out_.insert(out_.end(), page.header, page.header + page.header_len);
    out_.insert(out_.end(), page.body, page.body + page.body_len);
  }
  // Passes everything that is ready through block, analysis, bitrate management, packet and page.
  // A partly filled page stays in stream_ until more packets come; only at the end of the stream
  // is it flushed, as otherwise the tail of the sound would be lost.
  void Drain() {
    while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
      vorbis_analysis(&block_, nullptr);
      vorbis_bitrate_addblock(&block_);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
        ogg_stream_packetin(&stream_, &packet);
        ogg_page page;
        while (ogg_stream_pageout(&stream_, &page) != 0) Append(page);
      }
    }
    ogg_page page;
    if (ogg_stream_eos(&stream_) != 0) {
      while (ogg_stream_flush(&stream_, &page) != 0) Append(page);
    }
  }

  vorbis_info info_;
  vorbis_comment comment_;
  vorbis_dsp_state dsp_;
  vorbis_block block_;
  ogg_stream_state stream_;
  bool analysis_started_ = false;
  bool stream_started_ = false;
  Bytes out_;
};

// Scales tried when none is given: fine steps for quiet sound up to long ones for loud,
// bright sound; the set bytes cover what no delta reaches.
constexpr std::array<uint8_t, 6> kTriedScales = {1, 2, 3, 4, 6, 8};

}  // namespace

std::optional<Bytes> EncodeOgg(const WaveSound& sound, float quality, std::string* error) {
  if (sound.channels != 1 && sound.channels != 2) {
    *error = std::to_string(sound.channels) + " channels (mono or stereo expected)";
    return std::nullopt;
  }
  if (sound.frames() == 0) {
    *error = "it holds no sound";
    return std::nullopt;
  }
  VorbisEncoder encoder;
  // libvorbis counts quality from -0.1 to 1, so the tools' 3 goes in as 0.3.
  if (!encoder.Start(sound.channels, sound.sample_rate, quality / 10)) {
    *error = "the Vorbis encoder takes no " + std::to_string(sound.channels) + "-channel sound at " +
             std::to_string(sound.sample_rate) + " Hz and this quality";
    return std::nullopt;
  }
  encoder.Write(sound);
  return encoder.bytes();
}

std::optional<WadyChoice> EncodeWadyBest(const WaveSound& sound, uint8_t scale, WadyEncodeOptions options,
                                         std::string* error) {
  if (sound.channels != 1 && sound.channels != 2) {
    *error = std::to_string(sound.channels) + " channels (WADY holds mono or stereo)";
    return std::nullopt;
  }
  std::vector<uint8_t> scales(kTriedScales.begin(), kTriedScales.end());
  if (scale != 0) scales = {scale};
  std::optional<WadyChoice> best;
  for (uint8_t s : scales) {
    options.scale = s;
    auto encoded = EncodeWady(sound.samples, sound.channels, sound.sample_rate, options, error);
    if (!encoded) return std::nullopt;
    // Only a strictly better SNR replaces the choice, so on a tie the scale tried earlier stays. A
    // failure at one scale, just above, ends the whole search.
    if (!best || encoded->snr_db > best->snr_db) best = WadyChoice{std::move(encoded->stream), s, encoded->snr_db};
  }
  return best;
}

}  // namespace tsu::tool
