// The kept decoded sounds and the decoder that plays them.
#include "kit/audio/decoded_sounds.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

namespace tsu::audio {
namespace {

// Keeps Ogg files decoded in memory so that opening the same bytes again skips the decoding. Open
// looks a file up by hash and content; on a miss it decodes the whole sound, hands it to Keep,
// which evicts the least recently used entries over the budget, and returns a decoder over the
// shared samples. Each such decoder has its own position and shares ownership of the samples, so
// an evicted sound lives on while one still plays it. The mutex guards the entries, the use
// counter and the byte total, but is not held while decoding.
class DecodedSoundDecoder final : public SoundDecoder {
 public:
  explicit DecodedSoundDecoder(std::shared_ptr<const DecodedSound> sound)
      : sound_(std::move(sound)), frames_(static_cast<int64_t>(sound_->samples.size()) / sound_->channels) {}

  int Rate() const override { return sound_->rate; }
  int Channels() const override { return sound_->channels; }
  int64_t Frames() const override { return frames_; }

  // Counts in frames: a stereo buffer of 5 samples takes 2 frames, and 0 means the end.
  size_t Read(std::span<int16_t> out) override {
    const auto n = static_cast<size_t>(std::min<int64_t>(out.size() / sound_->channels, frames_ - pos_));
    std::memcpy(out.data(), sound_->samples.data() + pos_ * sound_->channels, n * sound_->channels * sizeof(int16_t));
    pos_ += static_cast<int64_t>(n);
    return n;
  }

  // A position past the end is clamped to it, so the next Read gives 0.
  bool Seek(int64_t frame) override {
    if (frame < 0) return false;
    pos_ = std::min(frame, frames_);
    return true;
  }

 private:
  std::shared_ptr<const DecodedSound> sound_;
  int64_t frames_;
  int64_t pos_ = 0;
};

size_t HashOf(const Bytes& file) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
}

bool IsOgg(const Bytes& file) { return file.size() >= 4 && std::memcmp(file.data(), "OggS", 4) == 0; }

}  // namespace

std::unique_ptr<SoundDecoder> OpenDecodedSound(std::shared_ptr<const DecodedSound> sound) {
  if (!sound || sound->channels < 1 || sound->channels > 2) return nullptr;
  return std::make_unique<DecodedSoundDecoder>(std::move(sound));
}

std::unique_ptr<SoundDecoder> DecodedSounds::Open(Bytes file) {
  if (!IsOgg(file)) return OpenSoundDecoder(std::move(file));
  const size_t hash = HashOf(file);
  {
    std::lock_guard lock(mutex_);
    for (Entry& e : entries_) {
      // The hash only spares most byte comparisons; equal content decides.
      if (e.hash == hash && e.file == file) {
        e.last_use = ++uses_;
        return OpenDecodedSound(e.sound);
      }
    }
  }
  // Passes a copy, since the bytes are needed again as the entry's key or for the reopening below.
  auto decoder = OpenSoundDecoder(file);
  if (!decoder) return nullptr;
  const int64_t frames = decoder->Frames();
  const auto channels = static_cast<size_t>(decoder->Channels());
  if (frames <= 0 || static_cast<uint64_t>(frames) * channels * sizeof(int16_t) > max_sound_bytes_) return decoder;
  // Decoded in full; a file that gives other than its headers' length (damage, a chain
  // cut at a change of layout) keeps the decoder, which handles it as it plays.
  auto sound = std::make_shared<DecodedSound>();
  sound->rate = decoder->Rate();
  sound->channels = decoder->Channels();
  sound->samples.resize(static_cast<size_t>(frames) * channels);
  size_t got = 0;
  while (got < static_cast<size_t>(frames)) {
    const size_t n = decoder->Read(std::span(sound->samples).subspan(got * channels));
    if (n == 0) break;
    got += n;
  }
  int16_t extra[2];
  // One more frame is asked for to catch a stream longer than its headers say. The decoder has
  // been read from by now, so a fresh one is returned.
  if (got != static_cast<size_t>(frames) || decoder->Read(std::span(extra, channels)) != 0) {
    return OpenSoundDecoder(std::move(file));
  }
  std::shared_ptr<const DecodedSound> kept = std::move(sound);
  {
    std::lock_guard lock(mutex_);
    Keep(Entry{hash, std::move(file), kept, ++uses_});
  }
  return OpenDecodedSound(std::move(kept));
}

// Call with mutex_ held. An entry over the whole budget is refused first, so the loop stops before
// evicting the new one, which has the highest last_use. With a budget of 100 and 80 kept, adding
// 30 makes 110; dropping an oldest entry of 40 leaves 70.
void DecodedSounds::Keep(Entry entry) {
  if (entry.Size() > budget_bytes_) return;
  kept_bytes_ += entry.Size();
  entries_.push_back(std::move(entry));
  while (kept_bytes_ > budget_bytes_) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const Entry& a, const Entry& b) { return a.last_use < b.last_use; });
    kept_bytes_ -= oldest->Size();
    entries_.erase(oldest);
  }
}

size_t DecodedSounds::KeptBytes() const {
  std::lock_guard lock(mutex_);
  return kept_bytes_;
}

size_t DecodedSounds::KeptSounds() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace tsu::audio
