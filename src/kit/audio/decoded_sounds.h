// Short sounds decoded once: effects, voices and loops kept as PCM, so a loop that comes
// round again or a sound played many times costs no more decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kit/audio/sound_decoder.h"

namespace tsu::audio {

// A whole file's frames at its own rate and channel count, interleaved.
struct DecodedSound {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;
};

// Plays decoded frames as the file's decoder would: the same frames, the same seeks.
std::unique_ptr<SoundDecoder> OpenDecodedSound(std::shared_ptr<const DecodedSound> sound);

// Ogg Vorbis files whose decoded frames fit `max_sound_bytes` are decoded in full when
// first opened and kept, keyed by the file's bytes, while the kept sounds fit
// `budget_bytes` (the least recently opened go first; a playing sound keeps its own
// frames). Longer files (music), damaged ones and other kinds keep their streaming
// decoder. Called from one thread at a time.
class DecodedSounds {
 public:
  static constexpr size_t kMaxSoundBytes = size_t{1} << 20;  // 6 s of 44.1 kHz stereo
  static constexpr size_t kBudgetBytes = size_t{4} << 20;

  explicit DecodedSounds(size_t max_sound_bytes = kMaxSoundBytes, size_t budget_bytes = kBudgetBytes)
      : max_sound_bytes_(max_sound_bytes), budget_bytes_(budget_bytes) {}

  // What OpenSoundDecoder gives, from the kept frames where it can.
  std::unique_ptr<SoundDecoder> Open(Bytes file);

  size_t KeptBytes() const;
  size_t KeptSounds() const;

 private:
  struct Entry {
    size_t hash = 0;
    Bytes file;  // to tell two files of one hash apart
    std::shared_ptr<const DecodedSound> sound;
    uint64_t last_use = 0;
    size_t Size() const { return file.size() + sound->samples.size() * sizeof(int16_t); }
  };
  void Keep(Entry entry);

  const size_t max_sound_bytes_;
  const size_t budget_bytes_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  size_t kept_bytes_ = 0;
  uint64_t uses_ = 0;
};

}  // namespace tsu::audio
