// Decompiling: compiled script images back to source text that the compiler turns into the
// same bytes, shared by `tsumugi-tool decompile`, its tests and its fuzzer.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/files.h"
#include "engine/script/compiler.h"

namespace tsu::tool {

// What the compiler lost (comments, spacing, the letter case it upper-cased, definitions
// already substituted) cannot come back; the source is a canonical one: one line per
// source line, commands written with their keyword, a space and comma-separated operands,
// expressions with a space between tokens, definition files as rule-mode lines.

// Each function below reads the text as UTF-8 when `options.utf8_text` is set (a Unicode
// title's scripts), as Shift-JIS otherwise.

// The source (Shift-JIS, lines ended by CR LF) of one compiled image, or nullopt with
// `error` set to "offset N: what is wrong" (N counts from the start of the image) when the
// image is damaged or holds something no source line compiles to. The source is not
// checked against the compiler here; see CheckRoundTrip.
std::optional<std::string> DecompileImage(ByteSpan image, const CompileOptions& options, std::string* error);

// Compiles `source` as script `name` with `def_source` as its "_DEF" and compares the
// result with `image`. nullopt when they are the same bytes, else what differs ("offset N
// ...", or the compiler's report).
std::optional<std::string> CheckRoundTrip(std::string_view name, std::string_view source, std::string_view def_source,
                                          ByteSpan image, const CompileOptions& options);

struct CompiledScriptInput {
  std::string name;   // Shift-JIS, upper-cased, without extension ("_DEF" for the definitions)
  std::string shown;  // how errors name it (UTF-8): "tl_scr.tal:NAME" or a file name
  ByteSpan image;
};

struct DecompiledScript {
  std::string name;    // as given
  std::string source;  // Shift-JIS
};

struct DecompileOutcome {
  std::vector<DecompiledScript> scripts;  // those that decompiled and compile back to their bytes
  std::vector<std::string> errors;        // "SHOWN: offset N: ..." (UTF-8), one for each script left out
};

// Decompiles a set of images (a title's scripts) and, with `check`, compiles each source
// back and compares (see CheckRoundTrip), with the "_DEF" of the set (decompiled) as the
// global definitions, or an empty one when the set has none.
DecompileOutcome DecompileScripts(std::span<const CompiledScriptInput> inputs, const CompileOptions& options,
                                  bool check = true);

// The compiled scripts of script archives, kept with the files they lie in.
struct ScriptInputs {
  std::vector<Bytes> files;
  std::vector<CompiledScriptInput> scripts;
  std::vector<std::string> errors;  // files and entries that could not be read (UTF-8)
};

// Every entry of a script archive into `in` (what cannot be read into its errors).
void AddScriptArchive(const fs::path& path, ScriptInputs& in);
// A title folder's script archives (tl_scr*.tal, in name order) into `in`, and the path of
// its "_CONFIG.TAL" ("" when it has none); false with an error in `in` when the folder
// cannot be read or holds no script archive.
bool AddTitleScripts(const fs::path& folder, ScriptInputs& in, std::string* config_path);

// The file a script of that (Shift-JIS) name is written to inside the output folder:
// "NAME.S" in UTF-8, or nullopt for a name that is empty, is "." or "..", holds a path
// separator or a control character, or has no UTF-8 form, so no entry name can lead a
// write out of the folder.
std::optional<std::string> SourceFileName(const std::string& sjis_name);

// The UTF-8 form of a Shift-JIS source, the same as SjisToUtf8 gives, when every character
// of it converts back to the same bytes; else nullopt and `bad_line` (1-based) names the
// first line with one that does not (an invalid byte, a code with two forms). In a Unicode
// scope (ScopedUtf8Text) the text is UTF-8 already and comes back as it is unless a byte of
// it is ill-formed.
std::optional<std::string> SjisToUtf8Exact(std::string_view sjis, size_t* bad_line = nullptr);

}  // namespace tsu::tool
