// The clock of one movie: play, pause, seek and the end, on the kit's millisecond tick.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kit/audio/mixer.h"
#include "kit/movie/movie_decoder.h"
#include "kit/render/image.h"

namespace tsu {

// A movie on show in a picture. Its position runs with the tick while it plays; the picture
// follows the position whenever Update is called, so a movie nobody draws costs nothing.
// Its sound plays on a channel of the mixer, which runs on its own as the output pulls it;
// it starts, pauses and seeks with the picture, and Update brings it back to the picture's
// position when the two drift apart (the clock jumped, or the device's clock differs).
class MoviePlayer {
 public:
  // nullptr when the file cannot be played. `picture` gets the movie's size and first frame.
  // The sound, when the file has one, plays through `mixer`, which must outlive the player.
  static std::unique_ptr<MoviePlayer> Open(const std::string& path_utf8, render::Image& picture, audio::Mixer* mixer);
  ~MoviePlayer();
  MoviePlayer(const MoviePlayer&) = delete;
  MoviePlayer& operator=(const MoviePlayer&) = delete;

  void Play(uint32_t now);
  void Pause(uint32_t now);
  void Seek(int ms, uint32_t now);
  // Brings the position and the picture up to date; a movie that reached its end stops.
  // True when `picture` changed.
  bool Update(uint32_t now, render::Image& picture);
  bool Playing() const { return playing_; }
  int Volume() const { return volume_; }
  void SetVolume(int volume);

 private:
  MoviePlayer(std::unique_ptr<MovieDecoder> decoder, audio::Mixer* mixer, Handle channel)
      : decoder_(std::move(decoder)), mixer_(mixer), channel_(channel) {}
  int64_t Position(uint32_t now) const {
    return playing_ ? position_ + static_cast<uint32_t>(now - since_) : position_;
  }

  std::unique_ptr<MovieDecoder> decoder_;
  audio::Mixer* mixer_;
  Handle channel_;  // the sound's channel in the mixer, kNoHandle without sound
  bool playing_ = false;
  int64_t position_ = 0;  // ms into the movie at tick `since_`
  uint32_t since_ = 0;
  int volume_ = 255;
};

}  // namespace tsu
