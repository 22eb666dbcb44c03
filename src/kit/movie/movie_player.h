// The clock of one movie: play, pause, seek and the end, on the kit's millisecond tick.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kit/movie/movie_decoder.h"
#include "kit/render/image.h"

namespace tsu {

// A movie on show in a picture. Its position runs with the tick while it plays; the picture
// follows the position whenever Update is called, so a movie nobody draws costs nothing.
// Its sound is read and dropped for now: it is to play on the effect channel once the kit
// mixes sound, at the stored volume.
class MoviePlayer {
 public:
  // nullptr when the file cannot be played. `picture` gets the movie's size and first frame.
  static std::unique_ptr<MoviePlayer> Open(const std::string& path_utf8, render::Image& picture);

  void Play(uint32_t now);
  void Pause(uint32_t now);
  void Seek(int ms, uint32_t now);
  // Brings the position and the picture up to date; a movie that reached its end stops.
  void Update(uint32_t now, render::Image& picture);
  bool Playing() const { return playing_; }
  int Volume() const { return volume_; }
  void SetVolume(int volume) { volume_ = volume < 0 ? 0 : volume > 255 ? 255 : volume; }

 private:
  explicit MoviePlayer(std::unique_ptr<MovieDecoder> decoder) : decoder_(std::move(decoder)) {}
  int64_t Position(uint32_t now) const {
    return playing_ ? position_ + static_cast<uint32_t>(now - since_) : position_;
  }

  std::unique_ptr<MovieDecoder> decoder_;
  bool playing_ = false;
  int64_t position_ = 0;  // ms into the movie at tick `since_`
  uint32_t since_ = 0;
  int volume_ = 255;
};

}  // namespace tsu
