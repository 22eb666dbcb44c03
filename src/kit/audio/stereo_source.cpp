// Channel and rate conversion of a decoder's frames, pulled by the mixer.
#include "kit/audio/stereo_source.h"

#include <algorithm>
#include <cstring>

namespace tsu::audio {

StereoSource::StereoSource(std::unique_ptr<SoundDecoder> decoder)
    : decoder_(std::move(decoder)), direct_(decoder_->Rate() == kMixRate && decoder_->Channels() == 2) {
  if (!direct_) {
    raw_.resize(kChunk * 2);
    window_.resize((kChunk + 4) * 2);
  }
}

size_t StereoSource::Read(std::span<int16_t> out) {
  if (direct_) return decoder_->Read(out);
  const size_t want = out.size() / 2;
  const int rate = decoder_->Rate();
  if (rate == kMixRate) {
    // Mono at the mixer's rate: each frame twice.
    size_t done = 0;
    while (done < want) {
      const size_t n = decoder_->Read(std::span(raw_).first(std::min(kChunk, want - done)));
      for (size_t i = 0; i < n; ++i) out[2 * (done + i)] = out[2 * (done + i) + 1] = raw_[i];
      done += n;
      if (n == 0) break;
    }
    return done;
  }
  const bool mono = decoder_->Channels() == 1;
  size_t done = 0;
  while (done < want) {
    // Four frames around the position must be at hand, unless the file ends before them.
    while (pos_ + 2 >= base_ + static_cast<int64_t>(len_) && !input_ended_) {
      if (!Refill()) break;
    }
    if (input_ended_ && pos_ >= base_ + static_cast<int64_t>(len_)) break;
    // Where all four are in the window (nearly always), straight from it.
    while (done < want && pos_ - 1 >= std::max(base_, start_) && pos_ + 2 < base_ + static_cast<int64_t>(len_)) {
      const int16_t* p = window_.data() + 2 * (pos_ - 1 - base_);
      const int64_t t = FractionOfMixFrame(num_);
      out[2 * done] = Interpolate(p[0], p[2], p[4], p[6], t);
      out[2 * done + 1] = mono ? out[2 * done] : Interpolate(p[1], p[3], p[5], p[7], t);
      ++done;
      num_ += static_cast<uint32_t>(rate);
      while (num_ >= kMixRate) {
        num_ -= kMixRate;
        ++pos_;
      }
    }
    if (done == want || (pos_ + 2 >= base_ + static_cast<int64_t>(len_) && !input_ended_)) continue;
    // At the first frame after a seek, or the last few of the file.
    const int64_t t = FractionOfMixFrame(num_);
    for (int side = 0; side < 2; ++side) {
      out[2 * done + side] =
          Interpolate(Sample(pos_ - 1, side), Sample(pos_, side), Sample(pos_ + 1, side), Sample(pos_ + 2, side), t);
    }
    ++done;
    num_ += static_cast<uint32_t>(rate);
    while (num_ >= kMixRate) {
      num_ -= kMixRate;
      ++pos_;
    }
  }
  return done;
}

// A frame of the window; before the start it repeats the first, after the end it is silence.
int StereoSource::Sample(int64_t frame, int side) const {
  if (frame < start_) frame = start_;
  const int64_t i = frame - base_;
  if (i < 0 || i >= static_cast<int64_t>(len_)) return 0;
  return window_[2 * i + side];
}

// Drops the frames before the one the interpolation still needs and reads more behind the
// rest. False when nothing more came.
bool StereoSource::Refill() {
  const int64_t keep_from = std::clamp<int64_t>(pos_ - 1, base_, base_ + static_cast<int64_t>(len_));
  const size_t drop = static_cast<size_t>(keep_from - base_);
  if (drop > 0) {
    std::memmove(window_.data(), window_.data() + 2 * drop, (len_ - drop) * 2 * sizeof(int16_t));
    base_ += static_cast<int64_t>(drop);
    len_ -= drop;
  }
  const size_t room = window_.size() / 2 - len_;
  const int channels = decoder_->Channels();
  const size_t n = decoder_->Read(std::span(raw_).first(std::min(room, kChunk) * channels));
  int16_t* to = window_.data() + 2 * len_;
  for (size_t i = 0; i < n; ++i) {
    to[2 * i] = raw_[i * channels];
    to[2 * i + 1] = raw_[i * channels + (channels - 1)];
  }
  len_ += n;
  if (n < std::min(room, kChunk)) input_ended_ = true;
  return n > 0;
}

void StereoSource::SeekMs(int64_t ms) {
  const int64_t frame = std::max<int64_t>(ms, 0) * decoder_->Rate() / 1000;
  const bool ok = decoder_->Seek(frame);
  base_ = pos_ = start_ = frame;
  len_ = 0;
  num_ = 0;
  input_ended_ = !ok;
}

}  // namespace tsu::audio
