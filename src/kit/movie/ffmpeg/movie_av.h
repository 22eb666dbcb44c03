// Inside the movie module: the FFmpeg decoders behind the kit's movie interface.
#pragma once

#include <memory>
#include <string>

#include "kit/audio/sound_decoder.h"
#include "kit/movie/movie_decoder.h"

namespace tsu {

// nullptr when the file cannot be opened, holds no video stream or no decodable frame.
std::unique_ptr<MovieDecoder> OpenAvMovieDecoder(const std::string& path_utf8);
// See OpenMovieSound (kit/movie/movie_sound.h).
std::unique_ptr<audio::SoundDecoder> OpenAvMovieSound(const std::string& path_utf8);

}  // namespace tsu
