// A movie file's video frames as 32-bit pictures. The decoding itself lives in the movie
// module (FFmpeg), which the kit loads when the first movie opens (kit/movie/movie_module.h).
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
  // nullptr when the file cannot be opened, holds no video stream or no decodable frame,
  // or when the movie module cannot be loaded (said once on standard error).
  static std::unique_ptr<MovieDecoder> Open(const std::string& path_utf8);
  virtual ~MovieDecoder() = default;

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Nominal length of one frame in milliseconds.
  virtual int FrameMs() const = 0;

  // Brings `picture` (converted to its own size) to the frame on show at `ms` from the start:
  // the last frame starting at or before `ms`, or the first frame for earlier times. Frames
  // passed over are decoded (their successors need them) but never converted; far behind,
  // the decoder jumps to the nearest key frame instead. Returns true when `picture` changed.
  virtual bool ShowAt(int64_t ms, render::Image& picture) = 0;
  // True when, as of the last ShowAt(ms), the stream has ended and `ms` lies past the end of
  // the last frame.
  virtual bool EndedAt(int64_t ms) const = 0;
};

}  // namespace tsu
