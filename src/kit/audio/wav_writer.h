// PCM WAV files written out: whole in memory, or growing on disk with the sizes filled in
// at the end (the headless mix of a run).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "base/bytes.h"

namespace tsu::audio {

// A 16-bit PCM WAV file holding `samples` (interleaved when stereo).
Bytes EncodeWav(std::span<const int16_t> samples, int rate, int channels);
// The same with 8-bit unsigned samples.
Bytes EncodeWav8(std::span<const uint8_t> samples, int rate, int channels);

class WavFileWriter {
 public:
  WavFileWriter() = default;
  ~WavFileWriter();
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;

  // Starts a 16-bit file at `path_utf8`; false when it cannot be created.
  bool Open(const std::string& path_utf8, int rate, int channels);
  void Write(std::span<const int16_t> samples);
  // Writes the sizes into the header and closes the file; false when anything failed.
  bool Close();

 private:
  std::FILE* file_ = nullptr;
  int rate_ = 0;
  int channels_ = 0;
  uint64_t data_bytes_ = 0;
  bool failed_ = false;
};

}  // namespace tsu::audio
