// MPEG audio files (MP3, and layers I and II) decoded by libmpg123 from memory.
#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "kit/audio/sound_decoder.h"

namespace tsu::audio {
namespace {

// Decodes MPEG audio held in memory by giving libmpg123 read and seek callbacks over the bytes.
// Opening comes first: it limits the output to 16-bit mono or stereo, attaches the callbacks and
// takes the rate and channel count that hold for the whole sound. Reading and seeking then share
// one end flag, which stops further decoding until a seek succeeds.
struct MemoryFile {
  Bytes bytes;
  size_t pos = 0;
};

// Returns 0 once the bytes are used up, which the library takes as the end of the file. SeekMemory
// keeps pos within the size, so the subtraction cannot wrap.
ssize_t ReadMemory(void* source, void* into, size_t count) {
  auto* f = static_cast<MemoryFile*>(source);
  const size_t n = std::min(count, f->bytes.size() - f->pos);
  std::memcpy(into, f->bytes.data() + f->pos, n);
  f->pos += n;
  return static_cast<ssize_t>(n);
}

off_t SeekMemory(void* source, off_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(source);
  const off_t base = whence == SEEK_SET   ? 0
                     : whence == SEEK_CUR ? static_cast<off_t>(f->pos)
                                          : static_cast<off_t>(f->bytes.size());
  const off_t to = base + offset;
  // The position just past the last byte is allowed, as a seek to the end with offset 0 lands
  // there. A refused seek leaves pos alone.
  if (to < 0 || to > static_cast<off_t>(f->bytes.size())) return -1;
  f->pos = static_cast<size_t>(to);
  return to;
}

struct HandleFreer {
  void operator()(mpg123_handle* h) const {
    mpg123_close(h);
    mpg123_delete(h);
  }
};

class Mp3Decoder final : public SoundDecoder {
 public:
  explicit Mp3Decoder(Bytes file) { file_.bytes = std::move(file); }

  bool Open() {
    // Older libraries want this once per process; newer ones ignore it.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    handle_.reset(mpg123_new(nullptr, nullptr));
    mpg123_handle* h = handle_.get();
    if (!h) return false;
    // Damaged data is no reason to write to the terminal.
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clears the library's default formats, so that only those added below can come out.
    mpg123_format_none(h);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    // The reader has to be in place before the handle is opened. No cleanup callback is given,
    // because file_ belongs to this object.
    if (mpg123_replace_reader_handle(h, ReadMemory, SeekMemory, nullptr) != MPG123_OK) return false;
    if (mpg123_open_handle(h, &file_) != MPG123_OK) return false;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK) return false;
    if (encoding != MPG123_ENC_SIGNED_16 || channels < 1 || channels > 2 || rate < 1000) return false;
    rate_ = static_cast<int>(rate);
    channels_ = channels;
    return true;
  }

  int Rate() const override { return rate_; }
  int Channels() const override { return channels_; }

  size_t Read(std::span<int16_t> out) override {
    const size_t frame_bytes = channels_ * sizeof(int16_t);
    // Rounded down to whole frames: room for 7 samples in stereo asks for 3 frames, 12 bytes.
    const size_t want = out.size() / channels_ * frame_bytes;
    size_t got = 0;
    auto* into = reinterpret_cast<unsigned char*>(out.data());
    while (got < want && !ended_) {
      size_t done = 0;
      const int r = mpg123_read(handle_.get(), into + got, want - got, &done);
      // Counted before the result is looked at, since the call that reports the end may still have
      // delivered bytes.
      got += done;
      if (r == MPG123_NEW_FORMAT) {
        // A stream that changes its layout half way is cut there.
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(handle_.get(), &rate, &channels, &encoding);
        if (rate != rate_ || channels != channels_) ended_ = true;
      } else if (r != MPG123_OK || done == 0) {
        ended_ = true;
      }
    }
    // A frame cut in half at the end is dropped.
    return got / frame_bytes;
  }

  bool Seek(int64_t frame) override {
    if (frame < 0) return false;
    // A successful seek clears the end flag, so a sound that ran out can loop; a failed one makes
    // the next Read give 0.
    ended_ = mpg123_seek(handle_.get(), static_cast<off_t>(frame), SEEK_SET) < 0;
    return !ended_;
  }

 private:
  MemoryFile file_;
  // Declared after file_ and so destroyed before it: the handle is closed while the bytes it reads
  // still exist.
  std::unique_ptr<mpg123_handle, HandleFreer> handle_;
  bool ended_ = false;
  int rate_ = 0;
  int channels_ = 0;
};

}  // namespace

std::unique_ptr<SoundDecoder> OpenMp3Decoder(Bytes file) {
  auto decoder = std::make_unique<Mp3Decoder>(std::move(file));
  // When opening fails, the decoder is destroyed here together with its handle and the bytes.
  return decoder->Open() ? std::move(decoder) : nullptr;
}

}  // namespace tsu::audio
