// Fuzzes the configuration text form: any text builds or fails with a line, and what
// builds dumps and builds again to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/config_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto built = tsu::BuildConfigRecord(text);
  if (!built.ok()) {
    if (built.error_line <= 0 || built.error.empty()) std::abort();
    return 0;
  }
  auto again = tsu::BuildConfigRecord(tsu::DumpConfigRecord(built.record));
  if (!again.ok() || again.record != built.record) std::abort();
  return 0;
}
