// Finding and loading the movie module on first use, and the kit's movie openers on top of it.
#include "kit/movie/movie_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "kit/movie/movie_sound.h"

#ifndef TSUMUGI_MOVIE_MODULE_FROM_BIN
#define TSUMUGI_MOVIE_MODULE_FROM_BIN "../lib/tsumugi"
#endif

namespace tsu {
namespace {

std::filesystem::path ProgramPath() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

#ifdef TSUMUGI_BUILD_DIR
bool Inside(const std::filesystem::path& path, const std::filesystem::path& dir) {
  const std::string p = path.lexically_normal().string();
  const std::string d = (dir.lexically_normal() / "").string();
  return !dir.empty() && p.compare(0, d.size(), d) == 0;
}
#endif

}  // namespace

const MovieModuleApi* LoadMovieModule(const std::vector<std::string>& candidates, std::string* why) {
  std::string tried;
  for (const std::string& candidate : candidates) {
    if (::access(candidate.c_str(), F_OK) != 0) {
      tried += (tried.empty() ? "" : ", ") + candidate;
      continue;
    }
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* error = dlerror();
      *why = candidate + " does not load: " + (error ? error : "unknown reason");
      return nullptr;
    }
    using Entry = const MovieModuleApi* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, kMovieModuleEntry));
    const MovieModuleApi* api = entry ? entry() : nullptr;
    if (!api || api->version != kMovieModuleVersion || !api->open_decoder || !api->open_sound) {
      *why = candidate + " is not this player's movie module (another build or version)";
      dlclose(handle);
      return nullptr;
    }
    return api;  // kept loaded: decoders it made may live until the process ends
  }
  *why = std::string(kMovieModuleName) + " not found (looked for " + (tried.empty() ? "nothing" : tried) + ")";
  return nullptr;
}

std::vector<std::string> MovieModuleCandidates() {
  if (const char* named = std::getenv(kMovieModuleVariable); named && *named) return {named};
  std::vector<std::string> out;
  const std::filesystem::path exe = ProgramPath();
  if (exe.empty()) return out;
  const std::filesystem::path dir = exe.parent_path();
  out.push_back((dir / kMovieModuleName).string());
  out.push_back((dir / TSUMUGI_MOVIE_MODULE_FROM_BIN / kMovieModuleName).lexically_normal().string());
#ifdef TSUMUGI_BUILD_DIR
  // Tests and benchmarks run from their own folders of the build tree; an installed copy of
  // a program never looks into the tree.
  if (Inside(exe, TSUMUGI_BUILD_DIR))
    out.push_back((std::filesystem::path(TSUMUGI_MOVIE_MODULE_BUILD_DIR) / kMovieModuleName).string());
#endif
  return out;
}

const MovieModuleApi* MovieModule() {
  static std::once_flag once;
  static const MovieModuleApi* api = nullptr;
  std::call_once(once, [] {
#ifdef __EMSCRIPTEN__
    // The browser build has no decoder for them (FFmpeg's): the story goes on without.
    std::fputs("tsumugi: movies are not played in the browser\n", stderr);
    return;
#endif
    std::string why;
    api = LoadMovieModule(MovieModuleCandidates(), &why);
    if (!api) std::fprintf(stderr, "tsumugi: movies cannot play: %s\n", why.c_str());
  });
  return api;
}

std::unique_ptr<MovieDecoder> MovieDecoder::Open(const std::string& path_utf8) {
  const MovieModuleApi* api = MovieModule();
  return std::unique_ptr<MovieDecoder>(api ? api->open_decoder(path_utf8.c_str()) : nullptr);
}

std::unique_ptr<audio::SoundDecoder> OpenMovieSound(const std::string& path_utf8) {
  const MovieModuleApi* api = MovieModule();
  return std::unique_ptr<audio::SoundDecoder>(api ? api->open_sound(path_utf8.c_str()) : nullptr);
}

}  // namespace tsu
