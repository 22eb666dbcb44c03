// The one symbol the movie module shows: its table of entry points, which the kit looks up
// after loading the module (kit/movie/movie_module.cpp).
#include "kit/movie/ffmpeg/movie_av.h"
#include "kit/movie/movie_module.h"

namespace {

tsu::MovieDecoder* OpenDecoder(const char* path_utf8) { return tsu::OpenAvMovieDecoder(path_utf8).release(); }
tsu::audio::SoundDecoder* OpenSound(const char* path_utf8) { return tsu::OpenAvMovieSound(path_utf8).release(); }

constexpr tsu::MovieModuleApi kApi{tsu::kMovieModuleVersion, &OpenDecoder, &OpenSound};

}  // namespace

extern "C" __attribute__((visibility("default"))) const tsu::MovieModuleApi* tsumugi_movie_module() { return &kApi; }
