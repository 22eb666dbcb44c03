// Fuzzes the reading of a UTF-8 script source: any bytes convert to Shift-JIS or give
// exactly one report naming a line of the source; what converts is stable through UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/sjis.h"
#include "tools/lib/script_compile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tsu::ErrorReporter reporter(tsu::ErrorReporter::Sink::kCollect);
  auto sjis = tsu::tool::Utf8SourceToSjis(text, "F.S", reporter);
  if (sjis.has_value() == (reporter.count() != 0)) std::abort();
  if (!sjis) {
    if (reporter.lines().size() != 1 || !reporter.lines()[0].starts_with("F.S(")) std::abort();
    return 0;
  }
  if (tsu::Utf8ToSjis(tsu::SjisToUtf8(*sjis)) != sjis) std::abort();
  return 0;
}
