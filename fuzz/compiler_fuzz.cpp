// Fuzzes the script compiler: any source (the first bytes up to a NUL also serve as the
// "_DEF" file) compiles or stops without crashing, and a finished compile keeps the
// format's limits and frames its records exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/script/compiler.h"
#include "engine/script/expression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  std::string_view def = split == std::string_view::npos ? std::string_view() : input.substr(0, split);
  std::string_view source = split == std::string_view::npos ? input : input.substr(split + 1);
  tsu::SourceTable table{{"_DEF", std::string(def)}, {"F", std::string(source)}};
  for (uint8_t mode = 0; mode < 3; ++mode) {
    tsu::CompileOptions options;
    options.text_wait_mode = mode;
    options.name_bracket_mode = static_cast<uint8_t>(size % 3);
    options.keep_text_case = (size / 3) % 2 == 1;  // the single-byte text switch
    tsu::ErrorReporter reporter;
    tsu::CompileResult result = tsu::CompileScript("F", table, options, reporter);
    if (!result.ok()) continue;
    const auto& code = result.image.code;
    if (code.size() >= tsu::kScriptCodeCapacity || result.image.label_names.size() > tsu::kScriptLabelCapacity ||
        result.image.label_names.size() != result.image.label_offsets.size()) {
      std::abort();
    }
    size_t pos = 0;
    while (pos < code.size()) pos += 3u + (pos + 2 < code.size() ? code[pos + 2] : 0u);
    if (pos != code.size()) std::abort();
    if (!result.ImageBytes()) std::abort();
  }
  // The same bytes as an expression, compiled and evaluated both ways.
  tsu::ErrorReporter reporter;
  static tsu::Variables vars;  // 180 KB of banks: kept off the stack
  tsu::Bytes code;
  tsu::CompileExpression(source, code, reporter);
  size_t pc = 0;
  tsu::EvaluateExpression(tsu::ExpressionMode::kCondition, code, pc, vars, reporter);
  pc = 0;
  tsu::EvaluateExpression(tsu::ExpressionMode::kStatement, code, pc, vars, reporter);
  return 0;
}
