// PCM WAV files (8-bit unsigned or 16-bit signed, mono or stereo) read straight from the
// bytes. The header's sizes are never trusted past the bytes that are really there.
#include <algorithm>

#include "kit/audio/sound_decoder.h"

namespace tsu::audio {
namespace {

constexpr uint32_t kFmt = 0x20746D66u;   // "fmt "
constexpr uint32_t kData = 0x61746164u;  // "data"
constexpr uint16_t kPcm = 1;
constexpr uint16_t kExtensible = 0xFFFE;

class WavDecoder final : public SoundDecoder {
 public:
  WavDecoder(Bytes file, int rate, int channels, int bytes_per_sample, size_t data_at, size_t frames)
      : file_(std::move(file)),
        rate_(rate),
        channels_(channels),
        bytes_per_sample_(bytes_per_sample),
        data_at_(data_at),
        frames_(frames) {}

  int Rate() const override { return rate_; }
  int Channels() const override { return channels_; }

  size_t Read(std::span<int16_t> out) override {
    const size_t n = std::min(out.size() / channels_, frames_ - std::min(next_, frames_));
    const size_t samples = n * channels_;
    const uint8_t* p = file_.data() + data_at_ + next_ * channels_ * bytes_per_sample_;
    if (bytes_per_sample_ == 1) {
      for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>((p[i] - 128) * 256);
    } else {
      for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>(LoadU16(p + 2 * i));
    }
    next_ += n;
    return n;
  }

  bool Seek(int64_t frame) override {
    if (frame < 0) return false;
    next_ = static_cast<size_t>(std::min<int64_t>(frame, static_cast<int64_t>(frames_)));
    return true;
  }

 private:
  Bytes file_;
  int rate_, channels_, bytes_per_sample_;
  size_t data_at_, frames_;
  size_t next_ = 0;
};

}  // namespace

std::unique_ptr<SoundDecoder> OpenWavDecoder(Bytes file) {
  ByteReader r(file);
  if (r.U32() != 0x46464952u) return nullptr;  // "RIFF"
  r.U32();                                     // the RIFF size, often wrong; the chunks say more
  if (r.U32() != 0x45564157u) return nullptr;  // "WAVE"
  int rate = 0, channels = 0, bits = 0;
  bool have_format = false;
  while (r.ok() && r.remaining() >= 8) {
    const uint32_t id = r.U32();
    const uint32_t size = r.U32();
    const size_t at = r.pos();
    if (id == kFmt) {
      if (size < 16 || r.remaining() < 16) return nullptr;
      const uint16_t tag = r.U16();
      channels = r.U16();
      const uint32_t samples_per_second = r.U32();
      r.U32();  // bytes per second: derived, not trusted
      const uint16_t block = r.U16();
      bits = r.U16();
      if (tag != kPcm && tag != kExtensible) return nullptr;
      if (tag == kExtensible && (size < 40 || r.remaining() < 24 || (r.Skip(8), r.U16()) != kPcm)) return nullptr;
      if (channels < 1 || channels > 2 || (bits != 8 && bits != 16)) return nullptr;
      if (samples_per_second < 1000 || samples_per_second > 384000) return nullptr;
      if (block != channels * bits / 8) return nullptr;
      rate = static_cast<int>(samples_per_second);
      have_format = true;
    } else if (id == kData) {
      if (!have_format) return nullptr;
      // A header that claims more than the file holds gets what the file holds.
      const size_t bytes = std::min<size_t>(size, r.remaining());
      const size_t frame_bytes = static_cast<size_t>(channels) * bits / 8;
      return std::make_unique<WavDecoder>(std::move(file), rate, channels, bits / 8, at, bytes / frame_bytes);
    }
    // Chunks are padded to an even size.
    const size_t next = at + size + (size & 1);
    if (next > file.size()) return nullptr;
    r.Seek(next);
  }
  return nullptr;
}

}  // namespace tsu::audio
