// The rules of a title build: which sources go into which file of the title, from the
// manifest "manifest.txt" of the source tree and the defaults by folder name.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsu::tool {

enum class BuildKind {
  kNone,      // drops a default output
  kConfig,    // the text form to "_CONFIG.TAL"
  kScripts,   // compiled sources to the script archive
  kPictures,  // images to the picture archive
  kJpeg,      // JPEG files to the JPEG archive
  kKit,       // a kit archive: WAV encoded to Ogg, the rest stored as it is
  kBgm,       // WAV encoded to WADY for the numbered-music archive
  kMusic,     // Ogg (WAV encoded) for "tl_ogm.tal"
  kMovies,    // MPEG movies for "tl_anim.tal"
};

std::string_view BuildKindName(BuildKind kind);

struct BuildRule {
  std::string output;  // file name inside the title folder
  BuildKind kind = BuildKind::kNone;
  std::vector<std::string> sources;  // as written, ${NAME} expanded; relative to the source tree
  int scale = 0;                     // bgm: WADY scale, 0 tries several
  float quality = 3;                 // kit and music: Vorbis quality
  int line = 0;                      // manifest line, 0 for a default
};

struct ManifestResult {
  std::vector<BuildRule> rules;
  std::vector<std::string> errors;  // "line N: ..."
};

// Reads the manifest text (UTF-8): one rule a line, `OUTPUT KIND SOURCE... [scale=N]
// [quality=Q]`, `#` comments. `variables` expand ${NAME} in sources.
ManifestResult ParseManifest(std::string_view text, const std::map<std::string, std::string>& variables);

// The default rules, each used when the manifest does not name its output.
std::vector<BuildRule> DefaultRules();

// MUSIC n finds "M%02d" in tl_bgm.tal and "BGM%02d" in tl_ogm.tal. A music source named
// M<number> or BGM<number> (any letter case) becomes the entry of that number in the
// archive it goes to, so that M01.wav and M01.ogg both play as MUSIC 1; other names stay.
std::optional<int> MusicNumber(std::string_view upper);
std::string MusicEntryName(BuildKind kind, int n);

// A source pattern's last part (`*` and `?`) against a file name, ignoring ASCII letter case.
bool MatchSourcePattern(std::string_view pattern, std::string_view name);

// Extensions (lower case, with the dot) a folder source contributes for the kind; empty
// means every file, below subfolders too.
std::vector<std::string_view> FolderExtensions(BuildKind kind);

}  // namespace tsu::tool
