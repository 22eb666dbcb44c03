// RIFF WAVE files of 16-bit PCM: what the sound tools read and write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace tsu {

struct WaveSound {
  int channels = 0;
  uint32_t sample_rate = 0;
  std::vector<int16_t> samples;  // interleaved

  size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
};

// Reads the "fmt " and "data" chunks of a RIFF WAVE file (other chunks are skipped).
// Only 16-bit PCM (format tag 1, or the extensible tag with a PCM sub-format) is taken;
// `error` says what else was found. A data chunk cut short keeps the whole frames there.
std::optional<WaveSound> ParseWaveFile(ByteSpan file, std::string* error = nullptr);

// A canonical 44-byte-header 16-bit PCM file.
Bytes WriteWaveFile(const WaveSound& sound);

}  // namespace tsu
