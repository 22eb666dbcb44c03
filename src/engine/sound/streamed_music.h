// Music in the engine's own compressed stream format, read from the numbered-music
// archive and streamed into a four-second ring of the kit's mixer: each one-second quarter
// that the play position has left is decoded again from the file, wrapping at the
// stream's loop point with the predictors its header gives for the loop start.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "formats/wady.h"

namespace tsu {

class Kit;
using Handle = int32_t;

class StreamedMusic {
 public:
  enum class State { kStopped = 0, kPlaying = 1, kPaused = 2 };
  // Calls of Serve that pass before a started stream is refilled (its first quarters are
  // decoded at the start).
  static constexpr int kRefillDelay = 8;

  StreamedMusic();
  ~StreamedMusic();
  StreamedMusic(const StreamedMusic&) = delete;
  StreamedMusic& operator=(const StreamedMusic&) = delete;

  // True when the kit has a sound device; without one no stream ever starts.
  bool StartDevice(Kit& kit);

  // Starts the stream that begins at `offset` of the archive file; `size` is its entry's
  // size, past which nothing is read. Nothing plays when the header is not a stream's.
  void Start(Kit& kit, const std::filesystem::path& archive, uint32_t offset, uint32_t size);
  // Once a frame: the fade, then the quarters behind the play position. With
  // `silence_after_wrap` the music is heard once: what follows the loop point is silence.
  void Serve(Kit& kit, bool silence_after_wrap);
  void Stop(Kit& kit);
  void Pause(Kit& kit);
  void Resume(Kit& kit);

  // The attenuation (hundredths of a decibel) for the master and music volumes (0..255),
  // the fade and whether the sound must be silent (window inactive, panic picture).
  static int Attenuation(int master, int music, int fade_level, bool silent);
  void SetAttenuation(Kit& kit, int master, int music, bool silent);

  // The fade-out (0..1000 scale): level and step are added each frame; past 1000 it stops.
  void SetFade(int level, int step) {
    fade_level_ = level;
    fade_step_ = step;
  }

  State state() const { return state_; }
  bool playing() const { return state_ == State::kPlaying; }
  Handle handle() const { return ring_; }
  bool short_sound() const { return short_; }
  bool loop_passed() const { return loop_passed_; }
  int fade_level() const { return fade_level_; }
  int attenuation() const { return attenuation_; }
  int next_quarter() const { return next_quarter_; }

 private:
  // Decodes `frames` frames from the read position into `out`, wrapping at the data end
  // (silence instead of samples after the first wrap when asked).
  void DecodeFrames(int16_t* out, size_t frames, bool silence_after_wrap);
  size_t ReadAt(uint64_t position, uint8_t* into, size_t bytes);
  void CloseFile();

  bool device_ = false;
  struct FileCloser {
    void operator()(std::FILE* f) const {
      if (f) std::fclose(f);
    }
  };
  std::unique_ptr<std::FILE, FileCloser> file_;
  WadyHeader header_{};
  WadyDecoder decoder_{1, 2};
  uint64_t read_position_ = 0;
  uint64_t data_start_ = 0;
  uint64_t data_end_ = 0;
  uint64_t loop_start_ = 0;
  size_t quarter_bytes_ = 0;  // one second of decoded sound
  std::vector<uint8_t> compressed_;
  std::vector<int16_t> decoded_;

  Handle ring_ = -1;
  int next_quarter_ = 0;
  int serve_calls_ = 0;
  bool short_ = false;
  bool loop_passed_ = false;
  int fade_level_ = 0;
  int fade_step_ = 0;
  int attenuation_ = 0;
  State state_ = State::kStopped;
};

}  // namespace tsu
