// The streamed-music format WADY: its 48-byte header, the 128-entry delta table, a decoder
// with explicit predictor state and our own encoder.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/bytes.h"

namespace tsu {

constexpr size_t kWadyHeaderSize = 48;
// Rates outside this range are refused as damage rather than played at a strange pitch.
constexpr uint32_t kWadyMinRate = 4000;
constexpr uint32_t kWadyMaxRate = 96000;

// T[0..63] grow from 0 to 1000; T[64] = 0 and T[64 + i] = -T[i].
constexpr std::array<int16_t, 128> kWadyDeltaTable = [] {
  constexpr std::array<int16_t, 64> kUp = {
      0,   2,   4,   6,   8,   10,  12,  15,  18,  21,  24,  28,  32,  36,  40,  44,  49,  54,  59,  64,  70,  76,
      82,  88,  95,  102, 109, 116, 124, 132, 140, 148, 160, 170, 180, 190, 200, 210, 220, 230, 240, 255, 270, 285,
      300, 320, 340, 360, 380, 400, 425, 450, 475, 500, 525, 550, 580, 610, 650, 700, 750, 800, 900, 1000};
  std::array<int16_t, 128> t{};
  for (size_t i = 0; i < 64; ++i) {
    t[i] = kUp[i];
    t[64 + i] = static_cast<int16_t>(-kUp[i]);
  }
  return t;
}();

// The predictor a byte of 0x80 and above sets: its low seven bits << 9, as signed 16 bits.
constexpr int16_t WadySetValue(uint8_t byte) { return static_cast<int16_t>(static_cast<uint16_t>((byte & 0x7F) << 9)); }

struct WadyHeader {
  uint8_t scale = 0;  // multiplier of the delta table
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint32_t data_length = 0;  // bytes after the header
  uint32_t loop_end = 0;     // bytes from the data start; 0 stands for the data length
  uint32_t loop_start = 0;   // bytes from the data start
  int16_t loop_left = 0;     // predictors to restore when the stream wraps to the loop start
  int16_t loop_right = 0;

  // Where the stream wraps, in bytes from the data start.
  uint32_t LoopEnd() const { return loop_end != 0 ? loop_end : data_length; }
};

// Parses and checks the header at the start of a stream of `stream_size` bytes (header
// included; `head` may hold just the first 48 bytes). Refused, with `error` saying why: a
// short header, a magic other than "WADY", a channel count other than 1 or 2, a rate out
// of range, an empty stream or one longer than the bytes there are, lengths that split a
// frame, a loop that is empty or ends past the data, and a wave format block that does
// not describe 16-bit PCM of the same channels and rate.
std::optional<WadyHeader> ParseWadyHeader(ByteSpan head, uint64_t stream_size, std::string* error = nullptr);
// The same for a whole stream held in memory.
inline std::optional<WadyHeader> ParseWadyHeader(ByteSpan stream, std::string* error = nullptr) {
  return ParseWadyHeader(stream, stream.size(), error);
}

// The 48 header bytes for `header`, with the wave format block derived from it.
std::array<uint8_t, kWadyHeaderSize> WriteWadyHeader(const WadyHeader& header);

// Turns data bytes into 16-bit samples, one per byte, interleaved as the bytes are. Keeps
// the predictors and which channel the next byte belongs to between calls, so a stream
// may be decoded in blocks of any size. Built once per stream; decoding allocates nothing.
class WadyDecoder {
 public:
  WadyDecoder(uint8_t scale, int channels);
  explicit WadyDecoder(const WadyHeader& header) : WadyDecoder(header.scale, header.channels) {}

  // Writes in.size() samples to out.
  void Decode(ByteSpan in, int16_t* out);
  void Decode(ByteSpan in, std::span<int16_t> out) { Decode(in.first(std::min(in.size(), out.size())), out.data()); }

  // For the wrap to the loop start: the next byte is a frame's first (left) one again.
  void SetPredictors(int16_t left, int16_t right);

  int16_t left() const { return static_cast<int16_t>(predictor_[0]); }
  int16_t right() const { return static_cast<int16_t>(predictor_[1]); }

 private:
  // predictor' = (predictor & keep_[b]) + add_[b] in 16 bits: keep is 0 for set bytes and
  // all ones for deltas, so both kinds take the same branch-free step.
  std::array<uint16_t, 256> keep_{};
  std::array<uint16_t, 256> add_{};
  std::array<uint16_t, 2> predictor_{};
  int channels_ = 1;
  int next_channel_ = 0;
};

struct WadyEncodeOptions {
  uint8_t scale = 4;
  // In frames (one sample of each channel). A loop end of 0 wraps at the end of the data.
  uint32_t loop_start = 0;
  uint32_t loop_end = 0;
};

struct WadyEncoded {
  Bytes stream;       // header and data
  double snr_db = 0;  // of the decoded sound against the input; +infinity when exact
};

// Encodes interleaved 16-bit samples (`channels` 1 or 2). Each byte is the delta or set
// byte whose predictor comes closest to the input sample (a delta when both are as
// close), from the predictor the decoder will actually hold. The loop-start predictors
// are those the decoder holds on reaching the loop start. nullopt, with `error`, for a
// channel count, rate, scale of 0 or loop outside the sound, or a stream past 4 GiB.
std::optional<WadyEncoded> EncodeWady(std::span<const int16_t> samples, int channels, uint32_t sample_rate,
                                      const WadyEncodeOptions& options, std::string* error = nullptr);

// Signal-to-noise ratio in decibels of `decoded` against `original`: +infinity when they
// are equal, -infinity when the original is silent and they differ.
double SignalToNoiseDb(std::span<const int16_t> original, std::span<const int16_t> decoded);

}  // namespace tsu
