// Fuzzes the configuration record: parsing, and the exact dump-then-build round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/config/engine_config.h"
#include "formats/config_text.h"

// Dumps arbitrary bytes as configuration text, builds that text back and aborts unless the record
// matches.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tsu::ByteSpan input(data, size);
  auto config = tsu::ParseEngineConfiguration(input);
  (void)config;
  std::string text = tsu::DumpConfigRecord(input);
  auto built = tsu::BuildConfigRecord(text);
  // The expected record is 4096 bytes whatever the input: 10 bytes must come back followed by 4086
  // zeros, and longer input is cut.
  tsu::Bytes expected(4096, 0);
  for (size_t i = 0; i < size && i < expected.size(); ++i) expected[i] = data[i];
  if (!built.ok() || built.record != expected) std::abort();
  return 0;
}
