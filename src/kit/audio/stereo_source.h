// A decoder's sound converted to the mixer's format: 44100 Hz, 16-bit stereo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "kit/audio/sound_decoder.h"

namespace tsu::audio {

constexpr int kMixRate = 44100;

// One output frame from four input frames around the play position: a cubic Hermite
// curve through x0 and x1, `t` (in 1/65536) of the way from x0 to x1. Integer arithmetic,
// so the same input gives the same samples on every machine.
inline int16_t Interpolate(int xm1, int x0, int x1, int x2, int64_t t) {
  // The curve's coefficients, each doubled to stay whole.
  const int64_t c1 = x1 - xm1;
  const int64_t c2 = 2 * xm1 - 5 * x0 + 4 * x1 - x2;
  const int64_t c3 = x2 - xm1 + 3 * (x0 - x1);
  const int64_t v = ((((c3 * t) >> 16) + c2) * t >> 16) + c1;
  const int64_t y = x0 + ((v * t + (int64_t{1} << 16)) >> 17);
  return static_cast<int16_t>(y > 32767 ? 32767 : y < -32768 ? -32768 : y);
}

// The fraction num / kMixRate (num below kMixRate) in 1/65536, without a division.
inline int64_t FractionOfMixFrame(uint32_t num) { return static_cast<int64_t>((uint64_t{num} * 6382652534ull) >> 32); }

// Mono is played on both sides; other rates are resampled. A file of n frames at rate r
// gives ceil(n × 44100 / r) frames.
class StereoSource {
 public:
  explicit StereoSource(std::unique_ptr<SoundDecoder> decoder);

  int Rate() const { return decoder_->Rate(); }
  // Fills `out` (interleaved) with up to out.size() / 2 frames; fewer only at the end.
  size_t Read(std::span<int16_t> out);
  // Plays on from `ms` into the file; a point past its end ends it.
  void SeekMs(int64_t ms);

 private:
  static constexpr size_t kChunk = 1024;  // frames read from the decoder at a time
  bool Refill();
  int Sample(int64_t frame, int side) const;

  std::unique_ptr<SoundDecoder> decoder_;
  bool direct_;               // already 44100 Hz stereo
  std::vector<int16_t> raw_;  // the decoder's frames as they come
  // Native-rate stereo frames from frame `base_` on, `len_` of them.
  std::vector<int16_t> window_;
  int64_t base_ = 0;
  size_t len_ = 0;
  bool input_ended_ = false;
  // The play position: frame pos_ plus num_ / kMixRate of the next one.
  int64_t pos_ = 0;
  int64_t start_ = 0;  // where the last seek put it, for the frame before it
  uint32_t num_ = 0;
};

}  // namespace tsu::audio
