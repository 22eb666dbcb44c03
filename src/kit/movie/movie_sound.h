// A movie file's sound stream decoded by FFmpeg for the mixer.
#pragma once

#include <memory>
#include <string>

#include "kit/audio/sound_decoder.h"

namespace tsu {

// The sound of the movie at `path_utf8`, as 44100 Hz 16-bit stereo (converted by
// libswresample), timed like the movie's picture: frame 0 is the picture's start, so a
// sound stream that starts late is preceded by silence. nullptr when the file has no
// sound that decodes. It reads the file on its own, apart from the picture's decoder.
std::unique_ptr<audio::SoundDecoder> OpenMovieSound(const std::string& path_utf8);

}  // namespace tsu
