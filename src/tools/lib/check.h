// tsumugi-tool check: every script of a source tree (compiled as the build compiles it) or
// of a title folder, with every name a script uses looked up the way the engine looks it
// up, and the mistakes that compile but show nothing at run time.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/files.h"
#include "formats/script_envelope.h"

namespace tsu::tool {

enum class Severity { kError, kWarning };

struct CheckProblem {
  std::string file;  // as the author names it (UTF-8), relative to the checked folder
  int line = 0;      // 1-based; 0 when the problem is the file itself
  int column = 0;    // 1-based, in characters; 0 with line 0
  Severity severity = Severity::kError;
  std::string text;   // UTF-8
  bool name = false;  // a name the title does not hold: a warning with --allow-missing
  // What `build` tells in its own words when it meets it (compile reports, configuration
  // and manifest lines, unreadable sources), so that it is not said twice.
  bool build_reports = false;
};

struct CheckOptions {
  bool allow_missing = false;                    // names the title lacks are warnings
  std::map<std::string, std::string> variables;  // ${NAME} in the manifest
};

struct CheckReport {
  std::vector<CheckProblem> problems;  // by file, line and column
  size_t errors() const;
  size_t warnings() const { return problems.size() - errors(); }
};

// What a title holds, by the names the engine looks up (Shift-JIS, upper case).
struct TitleNames {
  std::set<std::string> pictures;  // engine pictures and JPEGs by entry name
  std::set<std::string> loose;     // kit paths of the loose-picture archives
  std::set<std::string> voices;    // kit paths of the voice archives ("A001.OGG")
  std::set<std::string> effects;   // kit paths of effect archives 1 to 3
  std::set<std::string> bgm;       // entries of "tl_bgm.tal" ("M01")
  std::set<std::string> ogm;       // entries of "tl_ogm.tal"
  std::set<std::string> movies;    // entries of "tl_anim.tal"
  bool has_bgm = false;
  bool has_ogm = false;
};

// One script to check: a source (UTF-8, as the build reads it) or a compiled image.
struct CheckScript {
  std::string name;   // upper-cased Shift-JIS script name
  std::string shown;  // the file as reports name it
  std::optional<std::string> source_utf8;
  std::optional<ScriptImage> image;
};

struct CheckInput {
  std::vector<CheckScript> scripts;
  TitleNames names;
  Bytes config;                     // the configuration record; empty when there is none
  std::string config_shown;         // the file it came from
  std::string config_text;          // its text form, when checked from a source tree (for lines)
  std::vector<CheckProblem> found;  // problems met while gathering (file names, ignored files)
};

// Gathers a source tree (the folders and manifest `build` reads) or a title folder (one
// that holds "_CONFIG.TAL" or "tl_scr.tal"). nullopt, with `error`, when neither.
std::optional<CheckInput> GatherCheckInput(const fs::path& path, const CheckOptions& options, std::string* error);
// The same for a folder that is a source tree whatever it holds (the build's SRC).
std::optional<CheckInput> GatherSourceTree(const fs::path& path, const CheckOptions& options, std::string* error);

// Reads the names a title folder's archives hold.
TitleNames ReadTitleNames(const fs::path& title);

// Compiles or reads every script and reports what the title will not do as written.
CheckReport RunCheck(const CheckInput& input, const CheckOptions& options);

// "FILE:LINE:COLUMN: error: TEXT" (line and column 1 for a problem of the whole file).
std::string FormatProblem(const CheckProblem& problem);
// {"problems": [{"file", "line", "column", "severity", "message"}...], "errors", "warnings"}
std::string FormatReportJson(const CheckReport& report);

}  // namespace tsu::tool
