// Reads a movie file through FFmpeg and turns its video frames into 32-bit pictures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kit/render/image.h"

namespace tsu {

// One opened movie file. Any container and codec FFmpeg reads will do; titles ship MPEG-1
// program streams. Packets of the other streams (the sound) are read past and dropped.
class MovieDecoder {
 public:
  // nullptr when the file cannot be opened, holds no video stream or no decodable frame.
  static std::unique_ptr<MovieDecoder> Open(const std::string& path_utf8);
  ~MovieDecoder();
  MovieDecoder(const MovieDecoder&) = delete;
  MovieDecoder& operator=(const MovieDecoder&) = delete;

  int Width() const;
  int Height() const;
  // Nominal length of one frame in milliseconds.
  int FrameMs() const;

  // Brings `picture` (converted to its own size) to the frame on show at `ms` from the start:
  // the last frame starting at or before `ms`, or the first frame for earlier times. Frames
  // passed over are decoded (their successors need them) but never converted; far behind,
  // the decoder jumps to the nearest key frame instead. Returns true when `picture` changed.
  bool ShowAt(int64_t ms, render::Image& picture);
  // True when, as of the last ShowAt(ms), the stream has ended and `ms` lies past the end of
  // the last frame.
  bool EndedAt(int64_t ms) const;

 private:
  struct State;
  explicit MovieDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace tsu
