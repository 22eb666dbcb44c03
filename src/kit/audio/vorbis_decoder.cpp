// Ogg Vorbis files decoded by libvorbisfile from memory.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kit/audio/sound_decoder.h"

namespace tsu::audio {
namespace {

// libvorbisfile reads through these callbacks, so the file never has to be on disk.
struct MemoryFile {
  Bytes bytes;
  // Stays between 0 and bytes.size(), since both callbacks below keep it there; the subtraction in
  // ReadMemory relies on that, as it is unsigned.
  size_t pos = 0;
};

size_t ReadMemory(void* into, size_t size, size_t count, void* source) {
  auto* f = static_cast<MemoryFile*>(source);
  if (size == 0) return 0;
  // Whole items only: with 10 bytes left, a size of 4 and a count of 5, n is 2 and the last 2
  // bytes stay unread.
  const size_t n = std::min(count, (f->bytes.size() - f->pos) / size);
  std::memcpy(into, f->bytes.data() + f->pos, n * size);
  f->pos += n * size;
  return n;
}

int SeekMemory(void* source, ogg_int64_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(source);
  const int64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<int64_t>(f->pos)
                                            : static_cast<int64_t>(f->bytes.size());
  const int64_t to = base + offset;
  // The end itself is a valid position, because libvorbisfile seeks there to learn the file's
  // length.
  if (to < 0 || to > static_cast<int64_t>(f->bytes.size())) return -1;
  f->pos = static_cast<size_t>(to);
  return 0;
}

long TellMemory(void* source) { return static_cast<long>(static_cast<MemoryFile*>(source)->pos); }

class VorbisDecoder final : public SoundDecoder {
 public:
  explicit VorbisDecoder(Bytes file) { file_.bytes = std::move(file); }
  ~VorbisDecoder() override {
    if (open_) ov_clear(&vf_);
  }

  bool Open() {
    const ov_callbacks callbacks{ReadMemory, SeekMemory, nullptr, TellMemory};
    // libvorbisfile keeps the address of file_, so the decoder must stay where it is from here on.
    if (ov_open_callbacks(&file_, &vf_, nullptr, 0, callbacks) != 0) return false;
    // Set before the layout checks, so that a file refused below is still cleared by the
    // destructor.
    open_ = true;
    const vorbis_info* info = ov_info(&vf_, -1);
    if (!info || info->channels < 1 || info->channels > 2 || info->rate < 1000 || info->rate > 384000) return false;
    rate_ = static_cast<int>(info->rate);
    channels_ = info->channels;
    return true;
  }

  int Rate() const override { return rate_; }
  int Channels() const override { return channels_; }

  size_t Read(std::span<int16_t> out) override {
    const size_t want = out.size() / channels_;
    size_t got = 0;
    int holes = 0;
    while (got < want && !ended_) {
      int section = 0;
      const size_t bytes = (want - got) * channels_ * sizeof(int16_t);
      // One call gives at most about a packet's worth, hence the loop. The arguments ask for
      // little-endian, 2-byte, signed samples, and the cap keeps the byte count within an int.
      const long r = ov_read(&vf_, reinterpret_cast<char*>(out.data() + got * channels_),
                             static_cast<int>(std::min<size_t>(bytes, 1 << 20)), 0, 2, 1, &section);
      // OV_HOLE is negative, so the eighth gap within one Read falls through to the next test and
      // ends the sound.
      if (r == OV_HOLE && ++holes < 8) continue;  // a gap in the data: go on after it
      if (r <= 0) {
        ended_ = true;
        break;
      }
      // A chained file whose later part has another layout is cut there.
      const vorbis_info* info = ov_info(&vf_, section);
      // The frames just decoded are left out of `got`, so the caller never counts them.
      if (!info || info->channels != channels_ || info->rate != rate_) {
        ended_ = true;
        break;
      }
      // ov_read counts bytes: 4096 of them in stereo are 1024 frames.
      got += static_cast<size_t>(r) / (channels_ * sizeof(int16_t));
    }
    return got;
  }

  bool Seek(int64_t frame) override {
    if (frame < 0) return false;
    const ogg_int64_t total = ov_pcm_total(&vf_, -1);
    // Going past the end succeeds, and ended_ makes the next Read give 0 until a Seek back into
    // the file clears it.
    if (total >= 0 && frame >= total) {
      ended_ = true;
      return true;
    }
    ended_ = ov_pcm_seek(&vf_, frame) != 0;
    return !ended_;
  }

  int64_t Frames() const override {
    const ogg_int64_t total = ov_pcm_total(const_cast<OggVorbis_File*>(&vf_), -1);
    return total >= 0 ? total : -1;
  }

 private:
  MemoryFile file_;
  OggVorbis_File vf_{};
  bool open_ = false;
  bool ended_ = false;
  int rate_ = 0;
  int channels_ = 0;
};

}  // namespace

std::unique_ptr<SoundDecoder> OpenVorbisDecoder(Bytes file) {
  auto decoder = std::make_unique<VorbisDecoder>(std::move(file));
  return decoder->Open() ? std::move(decoder) : nullptr;
}

}  // namespace tsu::audio
