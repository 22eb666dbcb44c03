// The script compiler: one source text (Shift-JIS) to a compiled script image, and the
// rule-mode form that definition files take.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "engine/script/error_reporter.h"
#include "formats/script_envelope.h"

namespace tsu {

// Script sources by upper-cased name (without extension); "_DEF" among them.
using SourceTable = std::map<std::string, std::string, std::less<>>;

struct CompileOptions {
  uint8_t text_wait_mode = 0;     // TextWaitMode: 0 implicit page waits, else none
  uint8_t name_bracket_mode = 0;  // NameBracketMode: 0 off, 1 "【name】" names, 2 whole line
  // The title's single-byte text switch: speaker names, choice options and the texts of the
  // system messages ("_SYS_MES") keep the case they are written in, and strings are shared
  // only by equal text. Off, everything but message lines is upper-cased, as the original.
  bool keep_text_case = false;
  // The title's Unicode switch: the sources' text is UTF-8 and stays so in the image (the
  // caller compiles under ScopedUtf8Text, so no byte is taken for a Shift-JIS lead).
  bool utf8_text = false;
  std::string source_path;  // shown in reports; NAME.S when empty
};

struct CompileResult {
  enum class Status {
    kCompiled,  // the image is complete (reports may still have been made)
    kNotFound,  // the script or "_DEF" is not in the table: nothing to write
    kStopped,   // a limit of the format was exceeded: reported, nothing to write
  };
  Status status = Status::kNotFound;
  ScriptImage image;  // code (without the final 0), labels, strings, line count
  // Lines "FILE(LINE):(WARNING) MESSAGE" (Shift-JIS) for what compiles but will not run as
  // written: a malformed expression, a GO to a label the script does not define. They are
  // not given to the reporter and do not change the image.
  std::vector<std::string> warnings;

  bool ok() const { return status == Status::kCompiled; }
  // The image file's bytes (header, code, label offsets, strings, label names).
  std::optional<Bytes> ImageBytes() const;
};

// Limits of the compiled format.
inline constexpr size_t kMaxChoiceFixups = 100;
inline constexpr int kMaxBlockDepth = 9;
inline constexpr size_t kMaxPayload = 255;
// Substituted lines longer than this stop the compile (definitions can double a line).
inline constexpr size_t kMaxLineBytes = 32768;

// The line of a warning: the compile report's format with "(WARNING)" for "(COMPILE)".
std::string FormatWarningLine(std::string_view where, int line, std::string_view message);

// Compiles script `name` (upper-cased before the look-up) from `sources`. The global
// definitions come from the table's "_DEF". Never throws; any input is safe.
CompileResult CompileScript(std::string_view name, std::string_view source_sjis, const SourceTable& sources,
                            const CompileOptions& options, ErrorReporter& reporter);

// The same, taking the source text from the table.
CompileResult CompileScript(std::string_view name, const SourceTable& sources, const CompileOptions& options,
                            ErrorReporter& reporter);

}  // namespace tsu
