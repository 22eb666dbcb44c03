// Fuzzes the title build's manifest: any text gives rules or errors naming their line, and
// every rule it accepts names a title file, a kind and its sources.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/lib/build_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto result = tsu::tool::ParseManifest(text, {{"gen", "/made"}});
  for (const auto& e : result.errors) {
    if (!e.starts_with("line ")) std::abort();
  }
  for (const auto& r : result.rules) {
    if (r.output.empty() || r.line <= 0) std::abort();
    if (r.kind != tsu::tool::BuildKind::kNone && r.sources.empty()) std::abort();
    for (const auto& s : r.sources) {
      if (s.find("${") != std::string::npos) std::abort();
    }
  }
  return 0;
}
