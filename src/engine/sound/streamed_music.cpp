// The streamed-music player: a four-second ring in the kit's mixer, refilled a second at a
// time behind the play position.
#include "engine/sound/streamed_music.h"

#include <algorithm>
#include <cstring>

#include "kit/kit.h"

namespace tsu {

namespace {
constexpr int kQuarters = 4;
constexpr int kSilent = 9999;  // hundredths of a decibel: nothing is heard
}  // namespace

StreamedMusic::StreamedMusic() = default;
StreamedMusic::~StreamedMusic() = default;

// Start and Serve both return at once until this has found a sound device, so it has to run before
// the first Start.
bool StreamedMusic::StartDevice(Kit& kit) {
  device_ = kit.Has(KitFeature::kSound);
  return device_;
}

void StreamedMusic::CloseFile() { file_.reset(); }

// Seeks before each read, so callers need not care where the file was left. A missing file or a
// failed seek gives 0, and the end of the file gives a short count; callers compare the count.
size_t StreamedMusic::ReadAt(uint64_t position, uint8_t* into, size_t bytes) {
  if (!file_ || bytes == 0) return 0;
  if (fseeko(file_.get(), static_cast<off_t>(position), SEEK_SET) != 0) return 0;
  return std::fread(into, 1, bytes, file_.get());
}

void StreamedMusic::Start(Kit& kit, const std::filesystem::path& archive, uint32_t offset, uint32_t size) {
  if (!device_) return;
  fade_level_ = 0;
  // The old ring and file go first, so a failure below leaves the player stopped with nothing
  // open.
  Stop(kit);
  file_.reset(std::fopen(archive.c_str(), "rb"));
  std::array<uint8_t, kWadyHeaderSize> raw{};
  if (size < kWadyHeaderSize || ReadAt(offset, raw.data(), raw.size()) != raw.size()) return CloseFile();
  auto header = ParseWadyHeader(ByteSpan(raw.data(), raw.size()), size);
  if (!header) return CloseFile();
  header_ = *header;

  // A stream never reads past its archive entry: a data length or loop end that claims
  // more ends at the entry's end, and a loop start at or past the end loops the whole.
  data_start_ = uint64_t{offset} + kWadyHeaderSize;
  const uint64_t entry_end = uint64_t{offset} + size;
  const uint64_t length = header_.loop_end != 0 ? header_.loop_end : header_.data_length;
  data_end_ = std::min(data_start_ + length, entry_end);
  loop_start_ = data_start_ + header_.loop_start;
  if (loop_start_ >= data_end_) loop_start_ = data_start_;
  decoder_ = WadyDecoder(header_.scale, header_.channels);

  const size_t channels = header_.channels;
  // One second of 16-bit samples: 44100 Hz stereo gives 176400 bytes, which is 88200 samples. The
  // compressed buffer has as many bytes as the quarter has samples, because each compressed byte
  // decodes to one sample.
  quarter_bytes_ = channels * header_.sample_rate * 2;
  const size_t quarter_samples = quarter_bytes_ / 2;
  compressed_.assign(quarter_samples, 0);
  decoded_.assign(quarter_samples * kQuarters, 0);

  read_position_ = data_start_;
  loop_passed_ = false;
  // A short stream fits the ring whole. It is decoded here once, played without looping, and Serve
  // does not refill it.
  short_ = header_.data_length < uint64_t{4} * header_.sample_rate;
  if (short_) {
    // Played once from a zero-filled ring.
    const size_t samples = std::min<uint64_t>(data_end_ - data_start_, decoded_.size());
    DecodeFrames(decoded_.data(), samples / channels, false);
  } else {
    DecodeFrames(decoded_.data(), quarter_samples / channels * kQuarters, false);
  }

  ring_ = kit.CreateSoundStream(static_cast<int>(header_.sample_rate), header_.channels, quarter_bytes_ * kQuarters);
  kit.WriteSoundStream(ring_, 0, decoded_);
  kit.SetSoundStreamPosition(ring_, 0);
  kit.SetSoundVolume(ring_, 255);
  kit.SetSoundAttenuation(ring_, attenuation_);  // the last one set; the next frame sets it again
  next_quarter_ = 0;
  serve_calls_ = 0;
  state_ = State::kPlaying;
  kit.PlaySoundStream(ring_, !short_);
}

void StreamedMusic::DecodeFrames(int16_t* out, size_t frames, bool silence_after_wrap) {
  const size_t channels = header_.channels;
  size_t samples = frames * channels;
  while (samples > 0) {
    // The wrap is taken when more samples are wanted, not when the last byte is read, so
    // loop_passed_ turns true with the first sample after the loop point.
    if (read_position_ >= data_end_) {
      // The wrap: the loop start's predictors, and on from there.
      loop_passed_ = true;
      decoder_.SetPredictors(header_.loop_left, header_.loop_right);
      read_position_ = loop_start_;
      // Start keeps the loop start below the data end unless the data is empty; then this break
      // prevents an endless loop.
      if (read_position_ >= data_end_) break;
    }
    const size_t chunk = std::min<uint64_t>({samples, data_end_ - read_position_, compressed_.size()});
    const size_t got = ReadAt(read_position_, compressed_.data(), chunk);
    if (got == 0) break;  // the file ends early: silence from here
    decoder_.Decode(ByteSpan(compressed_.data(), got), out);
    // Decoding goes on under the silence, so position and predictors keep advancing. A chunk stops
    // at the data end, so samples before the wrap stay audible.
    if (silence_after_wrap && loop_passed_) std::fill_n(out, got, int16_t{0});
    out += got;
    samples -= got;
    read_position_ += got;
  }
  std::fill_n(out, samples, int16_t{0});
}

void StreamedMusic::Serve(Kit& kit, bool silence_after_wrap) {
  if (!device_ || ring_ < 0 || !file_) return;
  // Level 0 means no fade, so a fade has to be set with a non-zero level. From level 10 with step
  // 10, the hundredth call reaches 1010 and stops the stream.
  if (fade_level_ != 0) {
    fade_level_ += fade_step_;
    if (fade_level_ > 1000) {
      Stop(kit);
      fade_level_ = 0;
    }
    return;
  }
  if (short_) return;
  // With a delay of 8, seven calls only count and the eighth goes on to refill.
  if (serve_calls_ < kRefillDelay - 1) {
    ++serve_calls_;
    return;
  }
  const int playing = static_cast<int>(kit.SoundStreamPosition(ring_) / quarter_bytes_) % kQuarters;
  const size_t quarter_samples = quarter_bytes_ / 2;
  // Refills up to the quarter being played but not that one. With next_quarter_ at 0 and playback
  // in quarter 2, quarters 0 and 1 are rewritten and the loop ends at 2.
  while (next_quarter_ != playing) {
    // The front of decoded_ doubles as scratch space for one quarter.
    int16_t* quarter = decoded_.data();
    DecodeFrames(quarter, quarter_samples / header_.channels, silence_after_wrap);
    kit.WriteSoundStream(ring_, static_cast<size_t>(next_quarter_) * quarter_bytes_,
                         std::span<const int16_t>(quarter, quarter_samples));
    next_quarter_ = (next_quarter_ + 1) % kQuarters;
  }
}

void StreamedMusic::Stop(Kit& kit) {
  if (ring_ >= 0) kit.DeleteSound(ring_);
  ring_ = -1;
  CloseFile();
  state_ = State::kStopped;
}

void StreamedMusic::Pause(Kit& kit) {
  if (ring_ >= 0) kit.StopSound(ring_);
  state_ = State::kPaused;
}

void StreamedMusic::Resume(Kit& kit) {
  if (ring_ >= 0) kit.PlaySoundStream(ring_, true);
  state_ = State::kPlaying;
}

int StreamedMusic::Attenuation(int master, int music, int fade_level, bool silent) {
  // Any numbers in, an attenuation of 0..9999 out: the volumes count 0..255 and the fade 0..1000.
  master = std::clamp(master, 0, 255);
  music = std::clamp(music, 0, 255);
  fade_level = std::clamp(fade_level, 0, 1000);
  int a = 5420 - master * music / 12;
  int f = fade_level != 0 ? a * fade_level / 1000 : 0;
  if (silent) f = kSilent - a;
  if (master == 0 || music == 0) {
    a = kSilent;
    f = 0;
  }
  return a + f;
}

void StreamedMusic::SetAttenuation(Kit& kit, int master, int music, bool silent) {
  // Kept even without a ring, so that the next Start can apply it before playback begins.
  attenuation_ = Attenuation(master, music, fade_level_, silent);
  if (ring_ >= 0) kit.SetSoundAttenuation(ring_, attenuation_);
}

}  // namespace tsu
