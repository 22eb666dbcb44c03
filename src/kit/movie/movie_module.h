// The movie module, "libtsumugi-movie.so": the FFmpeg decoding of movies, kept out of the
// player's start. The kit loads it when the first movie opens; until then none of FFmpeg's
// libraries is mapped.
#pragma once

#include <string>
#include <vector>

#include "kit/audio/sound_decoder.h"
#include "kit/movie/movie_decoder.h"

namespace tsu {

constexpr int kMovieModuleVersion = 1;
constexpr const char* kMovieModuleName = "libtsumugi-movie.so";
// The module's one exported function; it returns its MovieModuleApi.
constexpr const char* kMovieModuleEntry = "tsumugi_movie_module";
// Names the module to load instead of searching for it (tests, unusual installs).
constexpr const char* kMovieModuleVariable = "TSUMUGI_MOVIE_MODULE";

// The module's entry points; both return nullptr when the file does not open, and the
// caller owns what they return.
struct MovieModuleApi {
  int version;  // kMovieModuleVersion of the build that made the module
  MovieDecoder* (*open_decoder)(const char* path_utf8);
  audio::SoundDecoder* (*open_sound)(const char* path_utf8);
};

// The places the module is looked for, in order: the file TSUMUGI_MOVIE_MODULE names when
// it is set; else beside the running program, in the library folder of its installation,
// and, for a program inside the build tree, in the tree's module folder.
std::vector<std::string> MovieModuleCandidates();

// Loads the first of `candidates` that exists. nullptr with `why` set when none exists
// ("libtsumugi-movie.so not found (looked for ...)"), or the one found does not load or is
// not a movie module of this build.
const MovieModuleApi* LoadMovieModule(const std::vector<std::string>& candidates, std::string* why);

// Loads the module on the first call and keeps it for the life of the process. nullptr when
// it cannot be loaded; why is written once to standard error ("movies cannot play: ...").
const MovieModuleApi* MovieModule();

}  // namespace tsu
