// The mixer: voices of decoded files, PCM rings filled by the caller and the kit's own
// channels, each with its gain, summed in 32 bits and clipped to 16.
#include "kit/audio/mixer.h"

#include <algorithm>
#include <cmath>

namespace tsu::audio {

// Holds the playing sounds and sums them into blocks of stereo output. The control calls find a
// voice by its handle and change its state under the mutex that Mix also takes. For each block,
// MixBlock has every playing voice render into voice_out_, from its decoder or from its ring, and
// adds the result to sum_ with the voice's gain; Mix then clips the sums into the output. A sound
// that fades out moves to a table of its own, where mixing only marks it finished and a later
// control call frees it.
struct Mixer::Voice {
  std::unique_ptr<StereoSource> source;  // files and channels
  // Streams: a ring of the caller's samples at its own rate and channel count.
  bool is_stream = false;
  std::vector<int16_t> ring;
  int rate = kMixRate;
  int channels = 2;
  size_t ring_frames = 0;
  // Runs from 0 to ring_frames; the top value marks a stream that played to its end without
  // looping.
  int64_t pos = 0;   // the ring's frame under the play position
  uint32_t num = 0;  // and the fraction past it, in 1 / kMixRate

  bool playing = false;
  bool loop = false;
  int volume = kVolumeMax;
  int attenuation = 0;
  int loop_start_ms = 0;
  // Moved on by the frames rendered, and set anew by Play, SeekChannel and each loop.
  int64_t position = 0;    // output frames from the start of the sound (channels)
  int64_t fade_total = 0;  // frames of the fade, 0 when none runs
  int64_t fade_left = 0;
  bool finished = false;  // a fade ended; the main thread frees it

  // The gain in 1/65536: volume / 255 × 10^(-attenuation / 2000).
  int32_t Gain() const {
    // Full volume without attenuation gives exactly 65536, which MixBlock adds without scaling;
    // volume 255 with attenuation 2000 gives a tenth, 6554.
    if (attenuation >= kSilentAttenuation || volume <= 0) return 0;
    const double g = volume / 255.0 * std::pow(10.0, -attenuation / 2000.0);
    return static_cast<int32_t>(std::lround(g * 65536.0));
  }
};

Mixer::Mixer() = default;
Mixer::~Mixer() = default;

// The caller holds the mutex. Numbered tables never shrink, so a handle stays the index of its
// voice: with 0, 1 and 2 in use, deleting 1 makes the next voice 1 again.
Handle Mixer::Insert(Table& table, std::unique_ptr<Voice> voice) {
  auto free = std::find(table.begin(), table.end(), nullptr);
  if (free != table.end()) {
    *free = std::move(voice);
    return static_cast<Handle>(free - table.begin());
  }
  table.push_back(std::move(voice));
  return static_cast<Handle>(table.size() - 1);
}

// Null for a negative number, one past the table or a freed slot, which is how the calls below
// ignore an unknown handle. The pointer holds only while the mutex is held, as another call may
// free the voice.
Mixer::Voice* Mixer::Find(const Table& table, Handle h) {
  if (h < 0 || static_cast<size_t>(h) >= table.size()) return nullptr;
  return table[h].get();
}

void Mixer::FreeFinished() {
  std::erase_if(fading_, [](const auto& v) { return v->finished; });
}

// --- Sounds ---------------------------------------------------------------------------

Handle Mixer::AddSound(std::unique_ptr<SoundDecoder> decoder) {
  if (!decoder) return kNoHandle;
  auto voice = std::make_unique<Voice>();
  // Built before the lock is taken, so the audio thread does not wait for it.
  voice->source = std::make_unique<StereoSource>(std::move(decoder));
  std::lock_guard lock(mutex_);
  FreeFinished();
  return Insert(sounds_, std::move(voice));
}

// Starts again from the beginning, also when already playing; volume, attenuation and loop start
// stay as set.
void Mixer::Play(Handle h, bool loop) {
  std::lock_guard lock(mutex_);
  Voice* v = Sound(h);
  if (!v) return;
  if (v->is_stream) {
    v->pos = 0;
    v->num = 0;
  } else {
    v->source->SeekMs(0);
  }
  v->position = 0;
  v->playing = true;
  v->loop = loop;
}

// Keeps the position, so PlayStream can go on from it, while Play rewinds.
void Mixer::Stop(Handle h) {
  std::lock_guard lock(mutex_);
  if (Voice* v = Sound(h)) v->playing = false;
}

bool Mixer::IsPlaying(Handle h) const {
  std::lock_guard lock(mutex_);
  const Voice* v = Sound(h);
  return v && v->playing;
}

void Mixer::SetVolume(Handle h, int volume) {
  std::lock_guard lock(mutex_);
  if (Voice* v = Sound(h)) v->volume = std::clamp(volume, 0, kVolumeMax);
}

int Mixer::Volume(Handle h) const {
  std::lock_guard lock(mutex_);
  const Voice* v = Sound(h);
  return v ? v->volume : 0;
}

void Mixer::SetLoopStart(Handle h, int ms) {
  std::lock_guard lock(mutex_);
  if (Voice* v = Sound(h)) v->loop_start_ms = std::max(ms, 0);
}

void Mixer::Delete(Handle h) {
  std::lock_guard lock(mutex_);
  FreeFinished();
  if (Sound(h)) sounds_[h].reset();
}

void Mixer::FadeOutAndDelete(Handle h, int ms) {
  std::lock_guard lock(mutex_);
  FreeFinished();
  Voice* v = Sound(h);
  if (!v) return;
  if (v->playing && ms > 0) {
    // 500 ms become 22050 frames. The product is 64-bit because an int would overflow after about
    // 48 seconds.
    v->fade_total = v->fade_left = std::max<int64_t>(1, int64_t{ms} * kMixRate / 1000);
    // The move empties the slot, so the number is free at once while the voice is still heard from
    // fading_.
    fading_.push_back(std::move(sounds_[h]));
  }
  // Frees a sound that was not playing or got no fade time; after the move above the slot is
  // already null.
  sounds_[h].reset();
}

// --- Streams --------------------------------------------------------------------------

Handle Mixer::CreateStream(int rate, int channels, size_t ring_bytes) {
  if (rate < 1000 || rate > 384000 || channels < 1 || channels > 2) return kNoHandle;
  // Only whole frames count: 4098 bytes of stereo make 1024 frames.
  const size_t frames = ring_bytes / (2 * static_cast<size_t>(channels));
  if (frames == 0) return kNoHandle;
  auto voice = std::make_unique<Voice>();
  voice->is_stream = true;
  voice->rate = rate;
  voice->channels = channels;
  voice->ring_frames = frames;
  voice->ring.assign(frames * channels, 0);
  std::lock_guard lock(mutex_);
  FreeFinished();
  return Insert(sounds_, std::move(voice));
}

void Mixer::WriteStream(Handle h, size_t offset_bytes, std::span<const int16_t> samples) {
  std::lock_guard lock(mutex_);
  Voice* v = Sound(h);
  if (!v || !v->is_stream) return;
  const size_t at = offset_bytes / 2;
  if (at >= v->ring.size()) return;
  // A write past the end is cut, not wrapped: in a ring of 2048 samples, offset 4092 is sample
  // 2046 and only two samples fit. The caller writes the rest at offset 0.
  const size_t n = std::min(samples.size(), v->ring.size() - at);
  std::copy_n(samples.begin(), n, v->ring.begin() + static_cast<ptrdiff_t>(at));
}

// Goes on from the current position, unlike Play.
void Mixer::PlayStream(Handle h, bool loop) {
  std::lock_guard lock(mutex_);
  Voice* v = Sound(h);
  if (!v || !v->is_stream) return;
  if (static_cast<size_t>(v->pos) >= v->ring_frames) {
    if (!loop) return;  // at the end of a ring that does not wrap: nothing to play
    v->pos = 0;
  }
  v->playing = true;
  v->loop = loop;
}

size_t Mixer::StreamPosition(Handle h) const {
  std::lock_guard lock(mutex_);
  const Voice* v = Sound(h);
  // Whole frames in bytes, without the fraction: frame 100 of a stereo ring is 400.
  return v && v->is_stream ? static_cast<size_t>(v->pos) * v->channels * 2 : 0;
}

void Mixer::SetStreamPosition(Handle h, size_t offset_bytes) {
  std::lock_guard lock(mutex_);
  Voice* v = Sound(h);
  if (!v || !v->is_stream) return;
  v->pos = static_cast<int64_t>(std::min(offset_bytes / (2 * static_cast<size_t>(v->channels)), v->ring_frames));
  v->num = 0;
}

void Mixer::SetAttenuation(Handle h, int hundredths_db) {
  std::lock_guard lock(mutex_);
  if (Voice* v = Sound(h)) v->attenuation = std::clamp(hundredths_db, 0, kSilentAttenuation);
}

// --- Channels -------------------------------------------------------------------------

Handle Mixer::AddChannel(std::unique_ptr<SoundDecoder> decoder) {
  if (!decoder) return kNoHandle;
  auto voice = std::make_unique<Voice>();
  voice->source = std::make_unique<StereoSource>(std::move(decoder));
  std::lock_guard lock(mutex_);
  return Insert(channels_, std::move(voice));
}

// A new channel is silent until this is called.
void Mixer::ResumeChannel(Handle c) {
  std::lock_guard lock(mutex_);
  if (Voice* v = Channel(c)) v->playing = true;
}

void Mixer::PauseChannel(Handle c) {
  std::lock_guard lock(mutex_);
  if (Voice* v = Channel(c)) v->playing = false;
}

void Mixer::SeekChannel(Handle c, int64_t ms) {
  std::lock_guard lock(mutex_);
  Voice* v = Channel(c);
  if (!v) return;
  ms = std::max<int64_t>(ms, 0);
  v->source->SeekMs(ms);
  // Keeps the reported time in step with the source: 2000 ms is output frame 88200.
  v->position = ms * kMixRate / 1000;
}

void Mixer::SetChannelVolume(Handle c, int volume) {
  std::lock_guard lock(mutex_);
  if (Voice* v = Channel(c)) v->volume = std::clamp(volume, 0, kVolumeMax);
}

int64_t Mixer::ChannelPositionMs(Handle c) const {
  std::lock_guard lock(mutex_);
  const Voice* v = Channel(c);
  return v && v->playing ? v->position * 1000 / kMixRate : -1;
}

void Mixer::RemoveChannel(Handle c) {
  std::lock_guard lock(mutex_);
  if (Channel(c)) channels_[c].reset();
}

// --- Mixing ---------------------------------------------------------------------------

void Mixer::Mix(std::span<int16_t> out) {
  std::lock_guard lock(mutex_);
  while (out.size() >= 2) {
    // sum_ and voice_out_ hold one block, so a request of 2500 frames is mixed as 1024, 1024 and
    // 452.
    const size_t frames = std::min(out.size() / 2, kBlock);
    MixBlock(frames);
    for (size_t i = 0; i < frames * 2; ++i) out[i] = static_cast<int16_t>(std::clamp(sum_[i], -32768, 32767));
    out = out.subspan(frames * 2);
  }
}

void Mixer::MixBlock(size_t frames) {
  std::fill_n(sum_.begin(), frames * 2, 0);
  for (Table* table : {&sounds_, &channels_, &fading_}) {
    for (auto& voice : *table) {
      if (!voice || !voice->playing) continue;
      Voice& v = *voice;
      const size_t n = v.is_stream ? RenderStream(v, frames) : Render(v, frames);
      // Must follow the rendering, as Render may have set the position back for a loop and counts
      // on this addition.
      v.position += static_cast<int64_t>(n);
      const int32_t gain = v.Gain();
      if (v.fade_total == 0) {
        if (gain == 65536) {
          for (size_t i = 0; i < n * 2; ++i) sum_[i] += voice_out_[i];
        } else {
          // Gain is below 65536 here, so the product with a 16-bit sample fits in 32 bits.
          for (size_t i = 0; i < n * 2; ++i) sum_[i] += (voice_out_[i] * gain) >> 16;
        }
        continue;
      }
      // A fade: the gain falls in a straight line to nothing, then the voice is done.
      size_t i = 0;
      for (; i < n && v.fade_left > 0; ++i, --v.fade_left) {
        // With gain 65536 and 11025 of 22050 frames left, g is 32768, half the level. The first
        // frame has the full gain.
        const auto g = static_cast<int32_t>(int64_t{gain} * v.fade_left / v.fade_total);
        sum_[2 * i] += (voice_out_[2 * i] * g) >> 16;
        sum_[2 * i + 1] += (voice_out_[2 * i + 1] * g) >> 16;
      }
      if (v.fade_left == 0) v.playing = false;
      // Also reached when the sound itself ran out before its fade did.
      if (!v.playing) v.finished = true;
    }
  }
}

// Pulls a file's frames into voice_out_, going back to the loop start at its end.
size_t Mixer::Render(Voice& v, size_t frames) {
  size_t done = 0;
  int empty_reads = 0;
  while (done < frames) {
    // A short read means the end of the sound, so the loop either goes back to the loop start or
    // stops.
    const size_t n = v.source->Read(std::span(voice_out_).subspan(done * 2, (frames - done) * 2));
    done += n;
    if (done == frames) break;
    // A sound that gives nothing even from its loop start would loop for ever.
    empty_reads = n == 0 ? empty_reads + 1 : 0;
    // One empty read is normal when the sound ended exactly with the previous block; a second one,
    // after the seek, shows that the loop start gives nothing.
    if (!v.loop || empty_reads >= 2) {
      v.playing = false;
      break;
    }
    v.source->SeekMs(v.loop_start_ms);
    // MixBlock adds the whole block afterwards, so the frames before the loop are taken off here.
    // With a loop start of 1000 ms reached after 300 of 1024 frames, 43800 + 1024 gives 44824,
    // which is 724 frames past the start.
    v.position = int64_t{v.loop_start_ms} * kMixRate / 1000 - static_cast<int64_t>(done);
  }
  return done;
}

// Plays a stream's ring from its position, converting its rate and channels.
size_t Mixer::RenderStream(Voice& v, size_t frames) {
  const int64_t ring = static_cast<int64_t>(v.ring_frames);
  const int step = v.rate;
  // 0 for mono, so both sides read the same sample.
  const int right = v.channels - 1;
  auto at = [&](int64_t frame, int side) -> int {
    // The first frame has no left neighbour: a looping ring lends its last frame, any other
    // repeats its first.
    if (frame < 0) frame = v.loop ? frame + ring : 0;
    if (frame >= ring) {
      if (!v.loop) return 0;
      frame -= ring;
    }
    return v.ring[static_cast<size_t>(frame) * v.channels + (side ? right : 0)];
  };
  size_t i = 0;
  while (i < frames) {
    // At the mixer's own rate the samples are copied without interpolation.
    if (step == kMixRate) {
      voice_out_[2 * i] = v.ring[static_cast<size_t>(v.pos) * v.channels];
      voice_out_[2 * i + 1] = v.ring[static_cast<size_t>(v.pos) * v.channels + right];
      ++v.pos;
    } else {
      const int64_t t = FractionOfMixFrame(v.num);
      for (int side = 0; side < 2; ++side) {
        voice_out_[2 * i + side] =
            Interpolate(at(v.pos - 1, side), at(v.pos, side), at(v.pos + 1, side), at(v.pos + 2, side), t);
      }
      // Each output frame adds the stream's rate, and each full kMixRate moves one ring frame on.
      // At 22050 Hz that is every second output frame; at 96000 Hz the first step moves two frames
      // and leaves 7800.
      v.num += static_cast<uint32_t>(step);
      while (v.num >= kMixRate) {
        v.num -= kMixRate;
        ++v.pos;
      }
    }
    ++i;
    if (v.pos >= ring) {
      if (!v.loop) {
        // Parks the position at the end, which PlayStream tests before it starts the stream again.
        v.pos = ring;
        v.num = 0;
        v.playing = false;
        break;
      }
      v.pos -= ring;
    }
  }
  return i;
}

}  // namespace tsu::audio
