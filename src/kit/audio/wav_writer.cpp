// WAV writing: the RIFF header and PCM data, in memory or to a file.
#include "kit/audio/wav_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tsu::audio {
namespace {

// RIFF sizes are 32-bit; a longer run is cut there.
constexpr uint64_t kMaxData = 0xFFFFFFFFull - 36;

// Builds the 44 header bytes with each number little-endian. The RIFF size counts all that follows
// its own field, so 1000 data bytes give 1036; at kMaxData the sum is exactly 0xFFFFFFFF and still
// fits.
Bytes Header(int rate, int channels, int bits, uint64_t data_bytes) {
  const auto size = static_cast<uint32_t>(std::min(data_bytes, kMaxData));
  // Bytes in one frame: 4 for 16-bit stereo, which at 44100 Hz makes 176400 bytes per second.
  const uint32_t block = static_cast<uint32_t>(channels * bits / 8);
  Bytes h(44);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto put16 = [&](size_t at, uint32_t v) {
    h[at] = static_cast<uint8_t>(v);
    h[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  std::memcpy(h.data(), "RIFF", 4);
  put32(4, 36 + size);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);  // PCM
  put16(22, static_cast<uint32_t>(channels));
  put32(24, static_cast<uint32_t>(rate));
  put32(28, static_cast<uint32_t>(rate) * block);
  put16(32, block);
  put16(34, static_cast<uint32_t>(bits));
  std::memcpy(h.data() + 36, "data", 4);
  put32(40, size);
  return h;
}

}  // namespace

Bytes EncodeWav(std::span<const int16_t> samples, int rate, int channels) {
  Bytes out = Header(rate, channels, 16, samples.size() * 2);
  for (int16_t s : samples) {
    out.push_back(static_cast<uint8_t>(s));
    // Low byte first: -2 is 0xFFFE and is stored as FE FF.
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
  }
  return out;
}

Bytes EncodeWav8(std::span<const uint8_t> samples, int rate, int channels) {
  Bytes out = Header(rate, channels, 8, samples.size());
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

// Finishes a file left open, but the result is lost; call Close to learn whether the writing
// worked.
WavFileWriter::~WavFileWriter() { Close(); }

bool WavFileWriter::Open(const std::string& path_utf8, int rate, int channels) {
  Close();
  file_ = std::fopen(path_utf8.c_str(), "wb");
  if (!file_) return false;
  rate_ = rate;
  channels_ = channels;
  data_bytes_ = 0;
  failed_ = false;
  // Holds the place with a data size of 0 until Close writes the real header over the same 44
  // bytes.
  const Bytes header = Header(rate, channels, 16, 0);
  failed_ = std::fwrite(header.data(), 1, header.size(), file_) != header.size();
  return !failed_;
}

void WavFileWriter::Write(std::span<const int16_t> samples) {
  if (!file_ || failed_) return;
  // The file is little-endian, like every machine the player runs on.
  static_assert(std::endian::native == std::endian::little);
  // Once the data reaches kMaxData this is 0, and further samples are dropped without counting as
  // a failure.
  const size_t keep = static_cast<size_t>(std::min<uint64_t>(samples.size() * 2, kMaxData - data_bytes_));
  failed_ = std::fwrite(samples.data(), 1, keep, file_) != keep;
  data_bytes_ += keep;
}

bool WavFileWriter::Close() {
  if (!file_) return false;
  const Bytes header = Header(rate_, channels_, 16, data_bytes_);
  bool ok = !failed_ && std::fseek(file_, 0, SEEK_SET) == 0 &&
            std::fwrite(header.data(), 1, header.size(), file_) == header.size();
  // fclose comes first in the condition so that the file is closed even after an error. It also
  // flushes buffered data, so its own result counts.
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  return ok;
}

}  // namespace tsu::audio
