// Fuzz target: engine archive indexes of every kind, their entries, and compiled-script
// envelopes inside script archives.
#include <cstddef>
#include <cstdint>

#include "formats/engine_archive.h"
#include "formats/script_envelope.h"

// Parses the same input as an index of each archive kind, follows every listed entry to its bytes,
// then reads the whole input as a bare script envelope, whose limits alone are checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tsu::ByteSpan bytes(data, size);
  for (auto kind :
       {tsu::ArchiveKind::Scripts, tsu::ArchiveKind::Pictures, tsu::ArchiveKind::Jpeg, tsu::ArchiveKind::Movies}) {
    auto entries = tsu::ParseArchiveIndex(bytes, kind);
    if (!entries) continue;
    for (const auto& e : *entries) {
      auto entry = tsu::ArchiveEntryBytes(bytes, e);
      if (kind == tsu::ArchiveKind::Scripts && entry) tsu::ParseScriptEnvelope(*entry);
    }
    // Without the empty check, size() - 1 would wrap around and index out of bounds.
    if (!entries->empty()) tsu::FindArchiveEntry(*entries, (*entries)[entries->size() - 1].name);
  }
  auto image = tsu::ParseScriptEnvelope(bytes);
  // Code of exactly kScriptCodeCapacity bytes still passes; a refused envelope skips the check.
  if (image &&
      (image->code.size() > tsu::kScriptCodeCapacity || image->label_names.size() != image->label_offsets.size())) {
    __builtin_trap();
  }
  return 0;
}
