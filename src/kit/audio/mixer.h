// The kit's mixer: every playing sound summed into one 44100 Hz, 16-bit stereo output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "kit/audio/decoded_sounds.h"
#include "kit/audio/sound_decoder.h"
#include "kit/audio/stereo_source.h"
#include "kit/handle_table.h"

namespace tsu::audio {

// Sounds are numbered like every kit family (from 0, lowest free number first). Besides
// them the mixer has channels of the kit's own (a movie's sound), numbered apart so that
// they never change the numbers the engine sees.
//
// Threads: Mix runs on the output's thread (SDL's audio callback) while the rest is
// called from the main thread; one mutex guards everything. Mix allocates nothing once
// its buffers have grown to the output's block size, and frees nothing: a voice that
// ends a fade is freed by the next call from the main thread.
class Mixer {
 public:
  static constexpr int kVolumeMax = 255;
  static constexpr int kSilentAttenuation = 9999;  // hundredths of a decibel

  Mixer();
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // --- Sounds and streams (the kit's calls of the same names) --------------------------
  Handle AddSound(std::unique_ptr<SoundDecoder> decoder);
  // A sound file of any kind OpenSoundDecoder knows; short ones play from frames decoded
  // once and kept (see DecodedSounds), the same samples their decoder gives.
  Handle AddSoundFile(Bytes file) { return AddSound(decoded_.Open(std::move(file))); }
  const DecodedSounds& Decoded() const { return decoded_; }
  void Play(Handle h, bool loop);
  void Stop(Handle h);
  bool IsPlaying(Handle h) const;
  void SetVolume(Handle h, int volume);
  int Volume(Handle h) const;
  void SetLoopStart(Handle h, int ms);
  void Delete(Handle h);
  void FadeOutAndDelete(Handle h, int ms);
  Handle CreateStream(int rate, int channels, size_t ring_bytes);
  void WriteStream(Handle h, size_t offset_bytes, std::span<const int16_t> samples);
  void PlayStream(Handle h, bool loop);
  size_t StreamPosition(Handle h) const;
  void SetStreamPosition(Handle h, size_t offset_bytes);
  void SetAttenuation(Handle h, int hundredths_db);

  // --- The kit's own channels ------------------------------------------------------
  Handle AddChannel(std::unique_ptr<SoundDecoder> decoder);
  void ResumeChannel(Handle c);  // from where it is
  void PauseChannel(Handle c);
  void SeekChannel(Handle c, int64_t ms);
  void SetChannelVolume(Handle c, int volume);
  // Milliseconds into the channel's sound of the next frame it mixes; -1 unless it plays.
  int64_t ChannelPositionMs(Handle c) const;
  void RemoveChannel(Handle c);

  // --- Output (any thread) ------------------------------------------------------------
  // Writes out.size() / 2 frames of interleaved stereo: every playing sound, clipped.
  void Mix(std::span<int16_t> out);

 private:
  struct Voice;
  static constexpr size_t kBlock = 1024;  // frames mixed at a time
  using Table = std::vector<std::unique_ptr<Voice>>;

  static Handle Insert(Table& table, std::unique_ptr<Voice> voice);
  static Voice* Find(const Table& table, Handle h);
  Voice* Sound(Handle h) const { return Find(sounds_, h); }
  Voice* Channel(Handle h) const { return Find(channels_, h); }
  void FreeFinished();
  void MixBlock(size_t frames);
  size_t Render(Voice& v, size_t frames);
  size_t RenderStream(Voice& v, size_t frames);

  DecodedSounds decoded_;  // main thread only, apart from mutex_
  mutable std::mutex mutex_;
  Table sounds_;
  Table channels_;
  Table fading_;  // faded sounds, no longer numbered
  std::array<int32_t, kBlock * 2> sum_{};
  std::array<int16_t, kBlock * 2> voice_out_{};
};

}  // namespace tsu::audio
