// Fuzzes the debug adapter's message reader: any bytes, fed in pieces of any size, give
// whole JSON objects, malformed messages with a reason, or a broken framing with a reason;
// every message read writes out as JSON that reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/debug/dap_reader.h"
#include "engine/debug/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0] % 64 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  tsu::DapReader reader;
  for (size_t at = 0; at <= bytes.size(); at += piece) {
    reader.Feed(bytes.substr(at, piece));
    for (;;) {
      tsu::Json message;
      std::string error;
      const auto result = reader.Next(message, error);
      if (result == tsu::DapReader::Result::kNone) break;
      if (result == tsu::DapReader::Result::kBroken) {
        if (error.empty() || !reader.broken()) std::abort();
        return 0;
      }
      if (result == tsu::DapReader::Result::kMalformed) {
        if (error.empty()) std::abort();
        continue;
      }
      if (!message.is_object()) std::abort();
      const std::string text = message.Dump();
      std::string again_error;
      auto again = tsu::Json::Parse(text, &again_error);
      if (!again || again->Dump() != text) std::abort();
    }
  }
  return 0;
}
