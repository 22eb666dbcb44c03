// The readable text form of the configuration record: `name = value` lines (UTF-8),
// converted to and from the 4096-byte record exactly.
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.h"

namespace tsu {

struct ConfigBuildResult {
  Bytes record;        // 4096 bytes when ok
  int error_line = 0;  // 1-based line of the first error, 0 when ok
  std::string error;   // "line N: ..." when not ok

  bool ok() const { return error_line == 0; }
};

// Named fields not given are 0; "raw 0xOFF = HH HH ..." lines set bytes by offset and
// are applied after the named fields.
ConfigBuildResult BuildConfigRecord(std::string_view text_utf8);

// Every named field of the record (the first 4096 bytes, zero-filled when shorter), then
// raw lines for every byte the named fields do not reproduce, so that building the dump
// gives the same bytes.
std::string DumpConfigRecord(ByteSpan record);

}  // namespace tsu
