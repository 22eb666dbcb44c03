// Compiling a folder's script sources into images, shared by `compile` and the title build.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/files.h"
#include "engine/config/engine_config.h"
#include "engine/debug/source_map.h"
#include "engine/script/compiler.h"
#include "engine/script/error_reporter.h"

namespace tsu::tool {

struct ScriptSource {
  fs::path path;
  std::string stem;   // file name without ".S", as on disk
  std::string name;   // upper-cased Shift-JIS name for the table
  std::string shown;  // how reports name the file (UTF-8)
};

// What the compiler takes from an engine configuration: the text-wait and name-bracket
// modes and the single-byte text switch.
CompileOptions CompileOptionsFor(const EngineConfiguration& config);
// Whether the source tree's config.txt sets unicode_text (its texts then read as UTF-8).
bool SourceTreeIsUnicode(const fs::path& source);
// Whether a built title folder's _CONFIG.TAL sets unicode_text (false without one).
bool TitleIsUnicode(const fs::path& title);

// CompileOptionsFor an engine configuration record (_CONFIG.TAL), as `compile` and
// `decompile` take them with --config; nullopt when the file cannot be read.
std::optional<CompileOptions> ReadCompileOptions(const fs::path& config);
// The options of `compile` and `decompile`: those of the record `config` ("" for none), the
// Unicode switch set as well with `unicode` (--unicode); nullopt when the record cannot be read.
std::optional<CompileOptions> CommandCompileOptions(const std::string& config, bool unicode);

// The X.S (or X.s) files directly in `dir`, sorted by name; nullopt when it cannot be read.
std::optional<std::vector<ScriptSource>> ListScriptSources(const fs::path& dir);

struct CompiledImage {
  const ScriptSource* source = nullptr;
  Bytes bytes;
};

struct ScriptCompileOutcome {
  std::vector<CompiledImage> images;  // in source order; scripts that could not be finished are missing
  std::vector<std::string> messages;  // reports and warnings in the order they came, UTF-8
  size_t errors = 0;                  // reports (not warnings)
  size_t warnings = 0;
  bool missing_def = false;               // no _DEF among the sources: nothing was compiled
  std::optional<std::string> unreadable;  // a source that could not be read: nothing was compiled
};

// A UTF-8 source (a byte order mark dropped) in Shift-JIS; nullopt after reporting, at the
// source `shown`, the first line that is not UTF-8 ("invalid UTF-8 at column C (bytes …)",
// C counted in characters from 1) or that holds a character Shift-JIS has not.
std::optional<std::string> Utf8SourceToSjis(std::string_view text, const std::string& shown, ErrorReporter& reporter);

// Compiles every source with the others as its table. `utf8`: the sources are UTF-8 (a byte
// order mark is dropped) and are converted; a line Shift-JIS cannot hold is reported and the
// file left out.
ScriptCompileOutcome CompileScriptSources(std::span<const ScriptSource> sources, bool utf8,
                                          const CompileOptions& options);

// Where each record of the compiled images came from: the source file (relative to `root`)
// and the 1-based line of the first record of every source line, as the records carry it.
// The images are not touched. Sources whose paths hold a tab or a line break are left out
// and named in `skipped`.
SourceMap MakeSourceMap(std::span<const CompiledImage> images, const fs::path& root, std::vector<std::string>* skipped);

}  // namespace tsu::tool
