// Builds a whole title folder from a source tree: configuration, scripts, pictures,
// sounds, music and movies, rebuilding only what changed since the last build.
#pragma once

#include <map>
#include <string>

#include "base/files.h"

namespace tsu::tool {

struct TitleBuildOptions {
  fs::path source;                               // the source tree
  fs::path out;                                  // the title folder
  std::map<std::string, std::string> variables;  // ${NAME} in the manifest
  int jobs = 0;                                  // encoding threads; 0 is one per core
  bool dev = false;                              // marks the title for development runs
  bool unicode = false;                          // sets the configuration's unicode_text switch
};

struct TitleBuildResult {
  bool ok = false;
  bool up_to_date = false;  // nothing was written
  int built = 0;            // title files made anew
  int kept = 0;             // title files taken over unchanged
};

// Reports go to standard error (compile reports in the compiler's FILE(LINE) form, the
// rest as "tsumugi-tool: FILE: ..."). On failure the title folder is left as it was.
TitleBuildResult BuildTitle(const TitleBuildOptions& options);

// The manifest's name inside the source tree.
inline constexpr const char* kManifestName = "manifest.txt";
// Where the build keeps what it knows about the last build, inside the title folder.
inline constexpr const char* kBuildStateFolder = ".tsumugi-build";

}  // namespace tsu::tool
